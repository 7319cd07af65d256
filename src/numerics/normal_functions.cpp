// Standard normal distribution function and its inverse.
#include "numerics/normal_functions.h"

#include <cmath>
#include <limits>

#include "utilityfuncs/fortran_format.h"

namespace torrenta {

double dnordf(double x) {
  constexpr double c = 0.7071068f;  // 1/sqrt(2) as a single-precision literal
  return 1.0 - erfcc(x * c) / 2.0;
}

// Numerical Recipes ERFCC, Chebyshev fit with fractional error below
// 1.2e-7; its coefficients are single-precision literals.
double erfcc(double x) {
  constexpr double a[10] = {-1.26551223f, 1.00002368f,  .37409196f,  .09678418f,  -.18628806f,
                            .27886807f,   -1.13520398f, 1.48851587f, -.82215223f, .17087277f};
  const double z = std::fabs(x);
  const double t = 1.0 / (1.0 + 0.5 * z);
  double ans = 0.0;
  if (z < 15.0) {
    const double poly =
        a[1] + t * (a[2] + t * (a[3] + t * (a[4] + t * (a[5] + t * (a[6] + t * (a[7] + t * (a[8] + t * a[9])))))));
    ans = t * std::exp(-z * z + a[0] + t * poly);
  }
  return x >= 0.0 ? ans : 2.0 - ans;
}

double dnorin(double p) {
  // The quantile outside (0, 1) is taken as its limit, -inf or +inf; the
  // routine then holds no result from an earlier call.
  const float p2 = static_cast<float>(p);
  float ppf = 0.0f;
  if (p2 <= 0.0f) ppf = -std::numeric_limits<float>::infinity();
  if (p2 >= 1.0f) ppf = std::numeric_limits<float>::infinity();
  norppf(p2, ppf);
  return ppf;
}

// DATAPAC NORPPF: the Odeh-Evans rational approximation (Applied Statistics
// AS 70), in single precision throughout.
void norppf(float p, float& ppf) {
  constexpr float p0 = -.322232431088f, p1 = -1.0f, p2 = -.342242088547f,
                  p3 = -.204231210245e-1f, p4 = -.453642210148e-4f;
  constexpr float q0 = .993484626060e-1f, q1 = .588581570495f, q2 = .531103462366f,
                  q3 = .103537752850f, q4 = .38560700634e-2f;
  if (p <= 0.0f || p >= 1.0f) {
    console({"***** FATAL ERROR--THE FIRST  INPUT ARGUMENT TO THE NORPPF SUBROUTINE IS OUTSIDE "
             "THE ALLOWABLE (0,1) INTERVAL *****"});
    console_text(fwrite("(' ***** THE VALUE OF THE ARGUMENT IS ',E15.8,' *****')", {p}));
    return;
  }
  if (p == 0.5f) {
    ppf = 0.0f;
    return;
  }
  const float r = p > 0.5f ? 1.0f - p : p;
  const float t = std::sqrt(-2.0f * std::log(r));
  const float anum = p0 + t * (p1 + t * (p2 + t * (p3 + t * p4)));
  const float aden = q0 + t * (q1 + t * (q2 + t * (q3 + t * q4)));
  ppf = t + anum / aden;
  if (p < 0.5f) ppf = -ppf;
}

}  // namespace torrenta
