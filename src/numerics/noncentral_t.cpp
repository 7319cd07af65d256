// Noncentral t distribution function and its three auxiliaries.
#include "numerics/noncentral_t.h"

#include <cmath>

namespace torrenta {
namespace {

// Single-precision literals of the published noncentral t algorithm, widened
// to double (AS 243, Lenth 1989).
const double kR2pi = static_cast<double>(0.79788456080286535588f);    // sqrt(2/pi)
const double kAlnrpi = static_cast<double>(0.57236494292470008707f);  // ln sqrt(pi)
const double kItrmax = static_cast<double>(100.1f);                   // term limit
constexpr double kErrmax = 1e-6;                                       // truncation target

// Log-gamma rational approximations, AS 245 (Macleod 1989): entries 1-5 are
// the numerator coefficients of x^0..x^4, entries 6-9 the monic denominator's
// x^0..x^3.
constexpr double kR1[9] = {-2.66685511495,  -24.4387534237, -21.9698958928,
                           11.1667541262,   3.13060547623,  0.607771387771,
                           11.9400905721,   31.4690115749,  15.234687407};
constexpr double kR2[9] = {-78.3359299449, -142.046296688, 137.519416416,
                           78.6994924154,  4.16438922228,  47.066876606,
                           313.399215894,  263.505074721,  43.3400022514};
constexpr double kR3[9] = {-212159.572323, 230661.510616,  27464.7644705,
                           -40262.1119975, -2296.6072978,  -116328.495004,
                           -146025.937511, -24235.7409629, -570.691009324};
// AS 245 Stirling correction: numerator in 1/x^2 (entries 1-3), monic
// quadratic denominator (entries 4-5).
constexpr double kR4[5] = {0.279195317918525, 0.4917317610505968, 0.0692910599291889,
                           3.350343815022304, 6.012459259764103};
constexpr double kAlr2pi = 0.918938533204673;  // ln sqrt(2 pi)
constexpr double kXlge = 5.1e6;
constexpr double kXlgst = 1e305;

// Normal tail area, AS 66 (Hill 1973), Hill's published values.
constexpr double kP = 0.398942280444;
constexpr double kQ = 0.399903438504;
constexpr double kR = 0.398942280385;
constexpr double kA1 = 5.75885480458;
constexpr double kA2 = 2.62433121679;
constexpr double kA3 = 5.92885724438;
constexpr double kB1 = -29.8213557808;
constexpr double kB2 = 48.6959930692;
constexpr double kC1 = -3.8052e-8;
constexpr double kC2 = 3.98064794e-4;
constexpr double kC3 = -0.151679116635;
constexpr double kC4 = 4.8385912808;
constexpr double kC5 = 0.742380924027;
constexpr double kC6 = 3.99019417011;
constexpr double kD1 = 1.00000615302;
constexpr double kD2 = 1.98615381364;
constexpr double kD3 = 5.29330324926;
constexpr double kD4 = -15.1508972451;
constexpr double kD5 = 30.789933034;
constexpr double kLtone = 7.0;
constexpr double kUtzero = 18.66;
constexpr double kCon = 1.28;

// Incomplete beta convergence tolerance, AS 63.
constexpr double kAcu = 1e-15;

// Quartic over monic quartic with a nine-entry table r.
double rational9(const double* r, double y) {
  return ((((r[4] * y + r[3]) * y + r[2]) * y + r[1]) * y + r[0]) /
         ((((y + r[8]) * y + r[7]) * y + r[6]) * y + r[5]);
}

}  // namespace

double tnc(double t, double df, double delta, int& ifault) {
  double result = 0.0;
  ifault = 2;
  if (df <= 0.0) return result;
  ifault = 0;
  double del = delta;
  bool negdel = false;
  if (!(t >= 0.0)) {
    negdel = true;
    del = -del;
  }
  // Guenther's twin series.
  double en = 1.0;
  // t*t overflows for |t| beyond 1e154; the ratio is then 1, not inf/inf.
  const double x = std::isinf(t * t) ? 1.0 : t * t / (t * t + df);
  if (!(x <= 0.0)) {
    const double lambda = del * del;
    double p = 0.5 * std::exp(-0.5 * lambda);
    double q = kR2pi * p * del;
    double s = 0.5 - p;
    double a = 0.5;
    const double b = 0.5 * df;
    const double rxb = std::pow(1.0 - x, b);
    const double albeta = kAlnrpi + alngam(b, ifault) - alngam(a + b, ifault);
    double xodd = betain(x, a, b, albeta, ifault);
    double godd = 2.0 * rxb * std::exp(a * std::log(x) - albeta);
    double xeven = 1.0 - rxb;
    double geven = b * x * rxb;
    result = p * xodd + q * xeven;
    double errbd;
    do {
      a = a + 1.0;
      xodd = xodd - godd;
      xeven = xeven - geven;
      godd = godd * x * (a + b - 1.0) / a;
      geven = geven * x * (a + b - 0.5) / (a + 0.5);
      p = p * lambda / (2.0 * en);
      q = q * lambda / (2.0 * en + 1.0);
      s = s - p;
      en = en + 1.0;
      result = result + p * xodd + q * xeven;
      errbd = 2.0 * s * (xodd - godd);
    } while (errbd > kErrmax && en <= kItrmax);
  }
  ifault = 1;
  if (en > kItrmax) return result;
  ifault = 0;
  result = result + alnorm(del, true);
  if (negdel) result = 1.0 - result;
  return result;
}

double alngam(double xvalue, int& ifault) {
  ifault = 2;
  if (xvalue >= kXlgst) return 0.0;
  ifault = 1;
  if (xvalue <= 0.0) return 0.0;
  ifault = 0;
  double x = xvalue;
  if (x < 1.5) {
    double result;
    double y;
    if (x < 0.5) {
      result = -std::log(x);
      y = x + 1.0;
      if (y == 1.0) return result;  // x below the rounding unit
    } else {
      result = 0.0;
      y = x;
      x = (x - 0.5) - 0.5;
    }
    return result + x * rational9(kR1, y);
  }
  if (x < 4.0) return ((x - 1.0) - 1.0) * rational9(kR2, x);
  if (x < 12.0) return rational9(kR3, x);
  const double y = std::log(x);
  double result = x * (y - 1.0) - 0.5 * y + kAlr2pi;
  if (x > kXlge) return result;
  const double x1 = 1.0 / x;
  const double x2 = x1 * x1;
  result += x1 * ((kR4[2] * x2 + kR4[1]) * x2 + kR4[0]) / ((x2 + kR4[4]) * x2 + kR4[3]);
  return result;
}

double betain(double x, double p, double q, double beta, int& ifault) {
  double result = x;
  ifault = 1;
  if (p <= 0.0 || q <= 0.0) return result;
  ifault = 2;
  if (x < 0.0 || x > 1.0) return result;
  ifault = 0;
  if (x == 0.0 || x == 1.0) return result;

  // Soper's reduction formulae, on the tail where the series converges best.
  double psq = p + q;
  double cx = 1.0 - x;
  const bool indx = p < psq * x;
  double xx, pp, qq;
  if (indx) {
    xx = cx;
    cx = x;
    pp = q;
    qq = p;
  } else {
    xx = x;
    pp = p;
    qq = q;
  }
  double term = 1.0;
  double ai = 1.0;
  result = 1.0;
  // Switch counter: the integer part of qq + cx*(p + q), kept in a double so
  // that huge shapes cannot overflow an integer.
  double ns = std::trunc(qq + cx * psq);
  double rx = xx / cx;
  double temp = qq - ai;
  if (ns == 0.0) rx = xx;
  for (;;) {
    term = term * temp * rx / (pp + ai);
    result = result + term;
    const double aterm = std::fabs(term);
    if (aterm <= kAcu && aterm <= kAcu * result) break;
    ai = ai + 1.0;
    ns = ns - 1.0;
    if (ns >= 0.0) {
      temp = qq - ai;
      if (ns == 0.0) rx = xx;
    } else {
      temp = psq;
      psq = psq + 1.0;
    }
  }
  result = result * std::exp(pp * std::log(xx) + (qq - 1.0) * std::log(cx) - beta) / pp;
  if (indx) result = 1.0 - result;
  return result;
}

double alnorm(double x, bool upper) {
  bool up = upper;
  double z = x;
  if (z < 0.0) {
    up = !up;
    z = -z;
  }
  double tail = 0.0;
  if (z <= kLtone || (up && z <= kUtzero)) {
    const double y = 0.5 * z * z;
    if (z > kCon) {
      tail = kR * std::exp(-y) /
             (z + kC1 +
              kD1 / (z + kC2 + kD2 / (z + kC3 + kD3 / (z + kC4 + kD4 / (z + kC5 + kD5 / (z + kC6))))));
    } else {
      tail = 0.5 - z * (kP - kQ * y / (y + kA1 + kB1 / (y + kA2 + kB2 / (y + kA3))));
    }
  }
  return up ? tail : 1.0 - tail;
}

}  // namespace torrenta
