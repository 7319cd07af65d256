// Regularised incomplete gamma ratio, gamma distribution function and the
// gamma and chi-square quantiles.
#include "numerics/incomplete_gamma.h"

#include <algorithm>
#include <cmath>

#include "numerics/error_messages.h"
#include "numerics/gamma_functions.h"
#include "numerics/normal_functions.h"
#include "utilityfuncs/fortran_format.h"

namespace torrenta {
namespace {

// Relative accuracy of the series and the continued fraction; 3e-12 is a
// single-precision literal in the published routines.
constexpr double kEps = 3.0e-12f;

// The next iterate of the secant search after (x0, f0) and (x1, f1).  Where
// both residuals are equal (the distribution function is flat there, 0 or 1
// to double precision) the secant has no zero; the search then moves a
// factor 10 towards the quantile instead of dividing by zero and carrying
// an infinite or not-a-number iterate to the end of the search.
double secant_step(double x0, double f0, double x1, double f1) {
  const double step = f1 == f0 ? 0.0 : x1 - f1 * (x1 - x0) / (f1 - f0);
  if (f1 != f0 && std::isfinite(step)) return step;
  return f1 > 0.0 ? x1 / 10.0 : x1 * 10.0;
}

// The series of GSER, 1/a + x/(a(a+1)) + ..., term by term until a term is
// under kEps of the sum or itmax terms are taken; false when it did not
// converge.  At large shapes it runs to thousands of terms.  A function of
// its own, with no call in it: inlined into GSER, whose values must outlive
// the calls after the loop, the compiler kept the sum in memory.
__attribute__((noinline)) bool gamma_series(double a, double x, int itmax, double& sum) {
  double ap = a;
  double total = 1.0 / a;
  double del = total;
  for (int n = 1; n <= itmax; ++n) {
    ap += 1.0;
    del = del * x / ap;
    total += del;
    if (std::fabs(del) < std::fabs(total) * kEps) {
      sum = total;
      return true;
    }
  }
  sum = total;
  return false;
}

}  // namespace

// Numerical Recipes (first edition) GAMMP: the series below a + 1, the
// continued fraction above.
double gammp(double a, double x) {
  if (x < 0.0) {
    console({"GAMMP: X < 0"});
    return 0.0;
  }
  if (a <= 0.0 || x > a + 20.0 * std::sqrt(a)) {
    console({"GAMMP: A ", a, " X ", x});
    return 1.0;
  }
  double gln = 0.0;
  if (x < a + 1.0) {
    double gamser = 0.0;
    gser(gamser, a, x, gln);
    return gamser;
  }
  double gammcf = 0.0;
  gcf(gammcf, a, x, gln);
  return 1.0 - gammcf;
}

void gser(double& gamser, double a, double x, double& gln) {
  constexpr int itmax = 10000;
  gln = gammln(a);
  if (x <= 0.0) {
    if (x < 0.0) console({"GSER: X < 0", x, " A", a});
    gamser = 0.0;
    return;
  }
  double sum = 0.0;
  if (!gamma_series(a, x, itmax, sum)) console({"GSER: A,X,ITMAX", a, x, itmax});
  gamser = sum * std::exp(-x + a * std::log(x) - gln);
}

void gcf(double& gammcf, double a, double x, double& gln) {
  constexpr int itmax = 100000;
  gln = gammln(a);
  // Legendre continued fraction by the renormalised recurrence.
  double gold = 0.0, g = 0.0;
  double a0 = 1.0, a1 = x, b0 = 0.0, b1 = 1.0, fac = 1.0;
  bool converged = false;
  for (int n = 1; n <= itmax && !converged; ++n) {
    const double an = n;
    const double ana = an - a;
    a0 = (a1 + a0 * ana) * fac;
    b0 = (b1 + b0 * ana) * fac;
    const double anf = an * fac;
    a1 = x * a0 + anf * a1;
    b1 = x * b0 + anf * b1;
    if (a1 != 0.0) {
      fac = 1.0 / a1;
      g = b1 * fac;
      converged = std::fabs((g - gold) / g) < kEps;
      gold = g;
    }
  }
  if (!converged) {
    console({"GCF: A,X,ITMAX", a, x, itmax});
    console({"A too large, ITMAX too small"});
  }
  gammcf = std::exp(-x + a * std::log(x) - gln) * g;
}

double dgamdf(double x, double a) {
  // Shapes from alim[0] to alim[1] blend linearly from the incomplete gamma
  // ratio to the Wilson-Hilferty approximation.
  constexpr double alim[2] = {1.0e6, 1.1e6};
  const double x2 = x > 0.0 ? x : 0.0;
  if (a <= 0.0) {
    console({"DGAMDF:  A = ", a});
    return 1.0;
  }
  if (x > a + 20.0 * std::sqrt(a)) return 1.0;
  double arg1 = 0.0;  // incomplete gamma ratio
  double arg2 = 0.0;  // Wilson-Hilferty value
  if (a <= alim[1]) arg1 = gammp(a, x2);
  if (a >= alim[0]) {
    const double z = -((9.0 * a - 1.0) -
                       9.0 * std::pow(a, 0.6666666666666666) * std::pow(x2, 0.3333333333333333)) /
                     (3.0 * std::sqrt(a));
    arg2 = dnordf(z);
  }
  const double w = std::clamp((a - alim[0]) / (alim[1] - alim[0]), 0.0, 1.0);
  return (1.0 - w) * arg1 + w * arg2;
}

double dchiin(double p, double nu) {
  if (p > 0.0 && p < 1.0) {
    double x1 = 0.0;
    int ier = 0;
    mgaminv(nu / 2.0, p, x1, ier);
    return 2.0 * x1;
  }
  return p <= 0.0 ? 0.0 : 1e99;
}

void mgaminv(double b, double prob, double& xt, int& ier) {
  constexpr int kMaxIterates = 1000;
  constexpr double zm = 1e-9;     // smallest distance of prob from 0 and 1
  constexpr double tol = 1e-9;    // relative tolerance on the probability
  constexpr double delta = 1e-5;  // first step and smallest start
  double x[kMaxIterates];
  double f[kMaxIterates];
  if (!(prob > 1.0 - zm || prob < zm)) {
    // Secant search from the Wilson-Hilferty quantile; iterate i is x[i-1].
    const double xn = dnorin(prob);
    const double rt = xn / (3.0 * std::pow(b, 1.0 / 6.0)) - 1.0 / (9.0 * std::pow(b, 2.0 / 3.0)) +
                      std::pow(b, 1.0 / 3.0);
    const double rti = rt * rt * rt;
    x[0] = std::max(rti + (rti + 1.0) * delta, delta);
    f[0] = dgamdf(x[0], b) - prob;
    x[1] = std::max(rti, delta / 10.0);
    for (int i = 2; i <= kMaxIterates - 1; ++i) {
      f[i - 1] = dgamdf(x[i - 1], b) - prob;
      if (std::fabs(f[i - 1]) <= prob * tol) {
        xt = x[i - 1];
        ier = 0;
        return;
      }
      x[i] = std::max(secant_step(x[i - 2], f[i - 2], x[i - 1], f[i - 1]), x[i - 1] / 10.0);
    }
  }
  xt = prob * 1e99;
  console({"ERROR IN MGAMINV: P = ", prob});
  note_library_error("MGAMINV (gamma quantile)");
  ier = 129;
}

}  // namespace torrenta
