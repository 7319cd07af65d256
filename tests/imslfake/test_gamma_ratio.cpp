// Incomplete gamma ratios P and Q at x = a (1 + u), log(1 + u) - u and the
// Stirling error term, against tables computed offline with mpmath at 40
// digits by tests/reference/gen_gamma_ratio.py.
#include "imslfake/gamma_ratio.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>

#include "largest_error.h"

namespace torrenta {
namespace {

struct RatioCase {
  double a, u;
  double p, q;           // 0 stands for a ratio below 1e-300
  double log_prefactor;  // ln(x^a e^-x / Gamma(a + 1))
};
const RatioCase kRatioCases[] = {
#include "imslfake/reference/gamma_ratios.inc"
};

struct ValueCase {
  double x, expected;
};
const ValueCase kLog1pmxCases[] = {
#include "imslfake/reference/log1pmx.inc"
};
const ValueCase kStirlerrCases[] = {
#include "imslfake/reference/stirlerr.inc"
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

}  // namespace
}  // namespace torrenta
