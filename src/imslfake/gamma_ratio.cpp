#include "imslfake/gamma_ratio.h"

#include <array>
#include <cmath>
#include <limits>

namespace torrenta {

namespace {

constexpr double kEps = std::numeric_limits<double>::epsilon();
constexpr double kHalfLog2Pi = 0.91893853320467274178;  // ln(2 pi) / 2
constexpr double kSqrt2Pi = 2.50662827463100050242;

// ---- The uniform asymptotic expansion of the incomplete gamma ratios.
//
// Q(a, x) = erfc(eta sqrt(a/2)) / 2 + R, R = exp(-a eta^2/2) / sqrt(2 pi a)
// * sum_k c_k(eta) a^-k, with eta^2 / 2 = u - log(1 + u), u = x/a - 1, and
// eta of the sign of u.  The coefficient functions follow from
// c_0 = 1/u - 1/eta and c_k = c_{k-1}'(eta) / eta + (-1)^k g_k / u, where
// g_k are the coefficients of Stirling's series; g_k is exactly the value
// that removes the pole at eta = 0, so it comes out of the recursion.  The
// c_k are held as Taylor series in eta, built once.

constexpr int kSeriesLength = 48;  // Taylor terms of u(eta)
constexpr int kTerms = 10;         // c_0 .. c_9
constexpr int kCoefLength = kSeriesLength - 2 * kTerms;
constexpr double kTemmeMinShape = 50.0;
constexpr double kTemmeMaxEta = 0.6;
// Outside the expansion's region the series and the continued fraction
// converge within a few hundred terms; this only bounds the work.
constexpr int kMaxTerms = 100000;

using Series = std::array<double, kSeriesLength>;

// r = a * b, truncated.
Series series_mul(const Series& a, const Series& b) {
  Series r{};
  for (int i = 0; i < kSeriesLength; ++i) {
    if (a[i] == 0.0) continue;
    for (int j = 0; i + j < kSeriesLength; ++j) r[i + j] += a[i] * b[j];
  }
  return r;
}

// b^p for a series b with b[0] = 1, by the recurrence of the power of a
// series: n r[n] = sum_k (p k - (n - k)) b[k] r[n - k].
Series series_pow(const Series& b, double p) {
  Series r{};
  r[0] = 1.0;
  for (int n = 1; n < kSeriesLength; ++n) {
    double s = 0.0;
    for (int k = 1; k <= n; ++k) s += (p * k - (n - k)) * b[k] * r[n - k];
    r[n] = s / n;
  }
  return r;
}

struct TemmeCoefficients {
  double c[kTerms][kCoefLength];
};

TemmeCoefficients build_temme_coefficients() {
  // u(eta) by the fixed point u = eta * G(u)^(-1/2), where
  // G(u) = 2 (u - log(1 + u)) / u^2 = sum_n 2 (-1)^n u^n / (n + 2); each pass
  // fixes one more Taylor term.
  Series u{};
  u[1] = 1.0;
  for (int pass = 0; pass < kSeriesLength; ++pass) {
    Series g{};
    Series upow{};
    upow[0] = 1.0;
    for (int n = 0; n < kSeriesLength; ++n) {
      const double coef = 2.0 * ((n % 2) ? -1.0 : 1.0) / (n + 2);
      for (int i = 0; i < kSeriesLength; ++i) g[i] += coef * upow[i];
      upow = series_mul(upow, u);
    }
    const Series f = series_pow(g, -0.5);
    Series next{};
    for (int i = 1; i < kSeriesLength; ++i) next[i] = f[i - 1];
    u = next;
  }
  // s = eta / u, so that 1/u = s / eta.
  Series ratio{};
  for (int i = 0; i + 1 < kSeriesLength; ++i) ratio[i] = u[i + 1];
  const Series s = series_pow(ratio, -1.0);

  TemmeCoefficients t{};
  std::array<double, kSeriesLength> prev{};
  // c_0 = (s - 1) / eta.
  for (int j = 0; j + 1 < kSeriesLength; ++j) prev[j] = s[j + 1];
  int len = kSeriesLength - 1;
  for (int j = 0; j < kCoefLength; ++j) t.c[0][j] = prev[j];
  for (int k = 1; k < kTerms; ++k) {
    // The Stirling coefficient term (-1)^k g_k s / eta cancels the pole
    // prev[1] / eta of c_{k-1}' / eta.
    const double stirling = -prev[1];
    std::array<double, kSeriesLength> next{};
    for (int j = 0; j + 2 < len; ++j) next[j] = (j + 2) * prev[j + 2] + stirling * s[j + 1];
    len -= 2;
    prev = next;
    for (int j = 0; j < kCoefLength; ++j) t.c[k][j] = prev[j];
  }
  return t;
}

const TemmeCoefficients& temme_coefficients() {
  static const TemmeCoefficients t = build_temme_coefficients();
  return t;
}

// eta of the expansion for x = a (1 + u): eta^2 / 2 = -log1pmx(u).
double temme_eta(double u) {
  const double e = std::sqrt(-2.0 * log1pmx(u));
  return u < 0.0 ? -e : e;
}

void temme(double a, double u, double eta, double& p, double& q) {
  const TemmeCoefficients& t = temme_coefficients();
  double sum = 0.0;
  double ak = 1.0;
  for (int k = 0; k < kTerms; ++k) {
    double ck = 0.0;
    for (int j = kCoefLength - 1; j >= 0; --j) ck = ck * eta + t.c[k][j];
    sum += ck * ak;
    ak /= a;
  }
  const double r = std::exp(a * log1pmx(u)) / (kSqrt2Pi * std::sqrt(a)) * sum;
  const double y = eta * std::sqrt(a / 2.0);
  q = 0.5 * std::erfc(y) + r;
  p = 0.5 * std::erfc(-y) - r;
}

// P(a, x) = D * sum_n x^n / ((a + 1) ... (a + n)), D = x^a e^-x / Gamma(a + 1).
double lower_series(double a, double x, double log_d) {
  double term = 1.0;
  double sum = 1.0;
  for (int n = 1; n < kMaxTerms; ++n) {
    term *= x / (a + n);
    sum += term;
    if (term < sum * kEps * 0.5) break;
  }
  return std::exp(log_d) * sum;
}

// Q(a, x) = a D * (the Legendre continued fraction), by the modified Lentz
// method.
double upper_fraction(double a, double x, double log_d) {
  constexpr double tiny = 1e-300;
  double b = x + 1.0 - a;
  double c = 1.0 / tiny;
  double d = 1.0 / b;
  double h = d;
  for (int i = 1; i < kMaxTerms; ++i) {
    const double an = -i * (i - a);
    b += 2.0;
    d = an * d + b;
    if (std::fabs(d) < tiny) d = tiny;
    c = b + an / c;
    if (std::fabs(c) < tiny) c = tiny;
    d = 1.0 / d;
    const double del = d * c;
    h *= del;
    if (std::fabs(del - 1.0) < kEps) break;
  }
  return a * std::exp(log_d) * h;
}

}  // namespace

double log1pmx(double u) {
  if (!(std::fabs(u) <= 0.5)) return std::log1p(u) - u;
  // log(1 + u) = 2 atanh(s), s = u / (2 + u); 2s - u = -u s, so
  // log(1 + u) - u = s (2 s^2 (1/3 + s^2/5 + ...) - u), without cancellation.
  const double s = u / (2.0 + u);
  const double s2 = s * s;
  double term = 1.0;
  double sum = 0.0;
  for (int k = 3; k < 200; k += 2) {
    const double add = term / k;
    sum += add;
    if (add < 1e-17 * sum) break;
    term *= s2;
  }
  return s * (2.0 * s2 * sum - u);
}

double stirlerr(double a) {
  // Upward recursion stirlerr(a) = stirlerr(a + 1) + (a + 1/2) log(1 + 1/a) - 1
  // to where the asymptotic series holds.
  double add = 0.0;
  while (a < 10.0) {
    add += (a + 0.5) * std::log1p(1.0 / a) - 1.0;
    a += 1.0;
  }
  const double r = 1.0 / a;
  const double r2 = r * r;
  const double series =
      r * (1.0 / 12.0 -
           r2 * (1.0 / 360.0 -
                 r2 * (1.0 / 1260.0 -
                       r2 * (1.0 / 1680.0 -
                             r2 * (1.0 / 1188.0 -
                                   r2 * (691.0 / 360360.0 -
                                         r2 * (1.0 / 156.0 - r2 * 3617.0 / 122400.0)))))));
  return series + add;
}

double log_gamma_prefactor(double a, double u) {
  if (u <= -1.0) return -std::numeric_limits<double>::infinity();
  return a * log1pmx(u) - kHalfLog2Pi - 0.5 * std::log(a) - stirlerr(a);
}

void gamma_ratios(double a, double u, double& p, double& q) {
  if (!(a > 0.0 && a < std::numeric_limits<double>::infinity()) || std::isnan(u)) {
    p = q = std::numeric_limits<double>::quiet_NaN();
    return;
  }
  if (u <= -1.0) {
    p = 0.0;
    q = 1.0;
    return;
  }
  if (a >= kTemmeMinShape) {
    const double eta = temme_eta(u);
    if (std::fabs(eta) <= kTemmeMaxEta) {
      temme(a, u, eta, p, q);
      return;
    }
  }
  const double x = a * (1.0 + u);
  const double log_d = log_gamma_prefactor(a, u);
  if (x < a + 1.0) {
    p = lower_series(a, x, log_d);
    q = 1.0 - p;
  } else {
    q = upper_fraction(a, x, log_d);
    p = 1.0 - q;
  }
}

}  // namespace torrenta
