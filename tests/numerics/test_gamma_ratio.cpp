// Incomplete gamma ratios P and Q at x = a (1 + u), log(1 + u) - u and the
// Stirling error term, against tables computed offline with mpmath at 40
// digits by tests/reference/gen_gamma_ratio.py.
#include "numerics/gamma_ratio.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "largest_error.h"

namespace torrenta {
namespace {

struct RatioCase {
  double a, u;
  double p, q;           // 0 stands for a ratio below 1e-300
  double log_prefactor;  // ln(x^a e^-x / Gamma(a + 1))
};
const RatioCase kRatioCases[] = {
#include "numerics/reference/gamma_ratios.inc"
};

struct ValueCase {
  double x, expected;
};
const ValueCase kLog1pmxCases[] = {
#include "numerics/reference/log1pmx.inc"
};
const ValueCase kStirlerrCases[] = {
#include "numerics/reference/stirlerr.inc"
};

struct DscaleCase {
  double s, w;
  double dp;         // d P(W <= w) / ds at fixed w
  double dboundary;  // d/ds ln(sqrt(a) x^a e^-x / Gamma(a + 1))
};
const DscaleCase kDscaleCases[] = {
#include "numerics/reference/gamma_dscale.inc"
};

constexpr double kBelowTable = 1e-300;

std::string where(const RatioCase& c) {
  return "a = " + std::to_string(c.a) + ", u = " + std::to_string(c.u) +
         ", w = " + std::to_string(c.u * std::sqrt(c.a));
}

// Both ratios are driven by the exponent a (log(1 + u) - u), about -w^2 / 2
// at w = u sqrt(a) standard deviations from the centre, whose rounding is
// relative to its size: the ratios' relative error, and the log prefactor's
// absolute error, grow accordingly in the tails.
double tail_tolerance(const RatioCase& c) {
  const double w = c.u * std::sqrt(c.a);
  return 2e-14 * (1.0 + w * w / 2.0);
}

TEST(GammaRatios, BothRatiosKeepTheirRelativeAccuracyAgainstHighPrecision) {
  LargestError worst_rel("largest_relative_error");
  LargestError worst_fraction("largest_error_over_tolerance");
  for (const RatioCase& c : kRatioCases) {
    double p = -1.0, q = -1.0;
    gamma_ratios(c.a, c.u, p, q);
    const double tol = tail_tolerance(c);
    const double got[2] = {p, q};
    const double want[2] = {c.p, c.q};
    const char* names[2] = {"P", "Q"};
    for (int i = 0; i < 2; ++i) {
      if (want[i] == 0.0) {
        EXPECT_GE(got[i], 0.0) << names[i] << " at " << where(c);
        EXPECT_LT(got[i], kBelowTable) << names[i] << " at " << where(c);
        continue;
      }
      const double rel = std::fabs(got[i] - want[i]) / want[i];
      EXPECT_LE(rel, tol) << names[i] << " = " << got[i] << ", reference " << want[i] << " at "
                          << where(c);
      worst_rel.see(rel);
      worst_fraction.see(rel / tol);
    }
  }
}

TEST(GammaRatios, LogPrefactorAgainstHighPrecision) {
  LargestError worst("largest_error_relative_to_one_plus_value");
  for (const RatioCase& c : kRatioCases) {
    const double got = log_gamma_prefactor(c.a, c.u);
    const double err = std::fabs(got - c.log_prefactor);
    EXPECT_LE(err, tail_tolerance(c)) << got << ", reference " << c.log_prefactor << " at "
                                      << where(c);
    worst.see(err / (1.0 + std::fabs(c.log_prefactor)));
  }
}

TEST(GammaRatios, AtOrBelowTheOriginAllMassIsAbove) {
  for (double a : {0.3, 1.0, 44.44, 1e6, 1e12}) {
    for (double u : {-1.0, -1.5, -1e300}) {
      double p = -1.0, q = -1.0;
      gamma_ratios(a, u, p, q);
      EXPECT_EQ(p, 0.0) << "a = " << a << ", u = " << u;
      EXPECT_EQ(q, 1.0) << "a = " << a << ", u = " << u;
    }
  }
}

// The coefficients of the uniform expansion built as Taylor series in
// double arithmetic: u(eta) by the fixed point u = eta * G(u)^(-1/2),
// G(u) = 2 (u - log(1 + u)) / u^2 = sum_n 2 (-1)^n u^n / (n + 2), one pass
// per Taylor term; s = eta / u; c_0 = (s - 1) / eta and
// c_k = c_{k-1}'(eta) / eta + (-1)^k g_k s / eta, g_k being the value that
// cancels the pole.  The program's table must hold these values bit for bit.
namespace temme {

constexpr int kSeriesLength = 48;
constexpr int kTerms = 10;
constexpr int kCoefLength = kSeriesLength - 2 * kTerms;
using Series = std::array<double, kSeriesLength>;

Series mul(const Series& a, const Series& b) {
  Series r{};
  for (int i = 0; i < kSeriesLength; ++i) {
    if (a[i] == 0.0) continue;
    for (int j = 0; i + j < kSeriesLength; ++j) r[i + j] += a[i] * b[j];
  }
  return r;
}

// b^p for b[0] = 1: n r[n] = sum_k (p k - (n - k)) b[k] r[n - k].
Series power(const Series& b, double p) {
  Series r{};
  r[0] = 1.0;
  for (int n = 1; n < kSeriesLength; ++n) {
    double s = 0.0;
    for (int k = 1; k <= n; ++k) s += (p * k - (n - k)) * b[k] * r[n - k];
    r[n] = s / n;
  }
  return r;
}

std::vector<std::vector<double>> coefficients() {
  Series u{};
  u[1] = 1.0;
  for (int pass = 0; pass < kSeriesLength; ++pass) {
    Series g{};
    Series upow{};
    upow[0] = 1.0;
    for (int n = 0; n < kSeriesLength; ++n) {
      const double coef = 2.0 * ((n % 2) ? -1.0 : 1.0) / (n + 2);
      for (int i = 0; i < kSeriesLength; ++i) g[i] += coef * upow[i];
      upow = mul(upow, u);
    }
    const Series f = power(g, -0.5);
    Series next{};
    for (int i = 1; i < kSeriesLength; ++i) next[i] = f[i - 1];
    u = next;
  }
  Series ratio{};
  for (int i = 0; i + 1 < kSeriesLength; ++i) ratio[i] = u[i + 1];
  const Series s = power(ratio, -1.0);
  std::vector<std::vector<double>> c;
  Series prev{};
  for (int j = 0; j + 1 < kSeriesLength; ++j) prev[j] = s[j + 1];
  int len = kSeriesLength - 1;
  c.emplace_back(prev.begin(), prev.begin() + kCoefLength);
  for (int k = 1; k < kTerms; ++k) {
    const double stirling = -prev[1];
    Series next{};
    for (int j = 0; j + 2 < len; ++j) next[j] = (j + 2) * prev[j + 2] + stirling * s[j + 1];
    len -= 2;
    prev = next;
    c.emplace_back(prev.begin(), prev.begin() + kCoefLength);
  }
  return c;
}

}  // namespace temme

TEST(GammaRatios, ExpansionTableIsItsConstructionBitForBit) {
  const std::vector<std::vector<double>> c = temme::coefficients();
  for (int k = 0; k < temme::kTerms; ++k) {
    for (int j = 0; j < temme::kCoefLength; ++j) {
      const double t = temme_coefficient(k, j);
      EXPECT_EQ(std::memcmp(&t, &c[k][j], sizeof t), 0) << "c_" << k << " term " << j << ": " << t
                                                        << " against " << c[k][j];
    }
  }
  // The first terms in closed form: c_0 = -1/3 + eta/12 - ..., c_1 = -1/540 - ...
  EXPECT_NEAR(temme_coefficient(0, 0), -1.0 / 3.0, 1e-16);
  EXPECT_NEAR(temme_coefficient(0, 1), 1.0 / 12.0, 1e-16);
  EXPECT_NEAR(temme_coefficient(1, 0), -1.0 / 540.0, 1e-16);
}

TEST(Log1pmx, AgainstHighPrecisionOverTheWholeRange) {
  LargestError worst("largest_relative_error");
  for (const ValueCase& c : kLog1pmxCases) {
    const double got = log1pmx(c.x);
    const double rel = std::fabs(got - c.expected) / std::fabs(c.expected);
    EXPECT_LE(rel, 1e-15) << "u = " << c.x << ": " << got << ", reference " << c.expected;
    worst.see(rel);
  }
  EXPECT_EQ(log1pmx(-1.0), -std::numeric_limits<double>::infinity());
  EXPECT_EQ(log1pmx(0.0), 0.0);
}

TEST(Stirlerr, AgainstHighPrecision) {
  for (const ValueCase& c : kStirlerrCases) {
    EXPECT_NEAR(stirlerr(c.x), c.expected, 1e-15 + 1e-14 * std::fabs(c.expected)) << "a = " << c.x;
  }
}

// The derivatives in s of the standardized gamma variable's distribution
// function and of its log boundary term, at shapes 0.3 to 1e4 and points
// from the bound's side to far in the upper tail: the uniform expansion's
// derivative, the series' and the continued fraction's along the path.
// Some 4e-14 of itself is seen, 1.5e-13 far in the tails at large shapes
// (where the density's exponent, some hundreds, carries its rounding).
TEST(StdGammaDscale, AgainstHighPrecision) {
  LargestError worst("largest_error_over_tolerance");
  for (const DscaleCase& c : kDscaleCases) {
    const double dp = std_gamma_lower_dscale(c.s, c.w);
    const double tol_p = 5e-13 * std::fabs(c.dp);
    EXPECT_LE(std::fabs(dp - c.dp), tol_p) << "s " << c.s << " w " << c.w << ": " << dp
                                           << ", reference " << c.dp;
    const double db = std_gamma_log_boundary_dscale(c.s, c.w);
    const double tol_b = 1e-13 * std::fabs(c.dboundary) + 1e-15;
    EXPECT_LE(std::fabs(db - c.dboundary), tol_b) << "s " << c.s << " w " << c.w << ": " << db
                                                   << ", reference " << c.dboundary;
    worst.see(std::max(std::fabs(dp - c.dp) / tol_p, std::fabs(db - c.dboundary) / tol_b));
  }
}

// At and below the bound of the support the distribution function is 0 for
// every nearby s.
TEST(StdGammaDscale, ZeroAtAndBelowTheBound) {
  EXPECT_EQ(std_gamma_lower_dscale(0.5, -2.0), 0.0);
  EXPECT_EQ(std_gamma_lower_dscale(0.5, -7.0), 0.0);
}

}  // namespace
}  // namespace torrenta
