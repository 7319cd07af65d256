// The variance of the standard error of a quantile for a record of small
// spread: 30 exactly known peaks within 10 percent of each other have a
// log10 standard deviation near 0.012, and a variance step sized like a
// standard deviation would reach below zero.
#include <gtest/gtest.h>

#include <cmath>

#include "emafit/quantile_variance.h"

namespace torrenta {
namespace {

// One threshold row of 30 years that sees every flow.  With the regional
// skew taken as exact (regional MSE 0) the skew carries no variance, and for
// a table without censoring the moment covariance is the one of 30
// independent values: Var(mean) = v/n, Cov(mean, v) = g v sd / n,
// Var(v) = v^2 (2 + 1.5 g^2) / n, and Syp = sqrt(Var(yp)) grows as the
// square root of the variance, so dSyp/dv = Syp / (2 v) exactly.
TEST(VarEmaLowSpread, FiniteAndCloseToTheClosedForm) {
  // q, skew, the standardized quantile K(q, g) (mpmath, 40 digits, from the
  // regularized incomplete gamma function inverted).
  struct Case {
    double q, g, k;
  };
  const Case cases[] = {{0.9900000095367432, 0.5, 2.6857219807208164},
                        {0.05000000074505806, 0.5, -1.4910108116614879}};
  for (const double sd : {0.01, 0.004}) {
    for (const Case& c : cases) {
      double nobs[2] = {30.0, -1.0};
      const double tl[1] = {-99.0};
      const double tu[1] = {99.0};
      const double var = sd * sd, n = 30.0;
      const double mc[3] = {3.5, var, c.g};
      double yp = 0.0, cv[4];
      var_ema(1, nobs, tl, tu, mc, c.q, 0.0, yp, cv);
      for (double x : cv) ASSERT_TRUE(std::isfinite(x)) << "sd " << sd << " q " << c.q;

      const double s12 = c.g * var * sd / n, s22 = var * var * (2.0 + 1.5 * c.g * c.g) / n;
      const double a = c.k / (2.0 * sd);
      const double v_yp = var / n + 2.0 * a * s12 + a * a * s22;
      EXPECT_NEAR(cv[0], v_yp, 1e-6 * v_yp);
      // A central difference of a square root with a step of a quarter of the
      // variance is low by about (1/4)^2 / 8, under 1 percent.
      const double b = std::sqrt(v_yp) / (2.0 * var);
      EXPECT_NEAR(cv[2], (s12 + a * s22) * b, 0.02 * std::fabs((s12 + a * s22) * b));
      EXPECT_NEAR(cv[3], b * b * s22, 0.03 * b * b * s22);
    }
  }
}

// Without censoring and with the skew exact, Syp = sqrt(c v) for a constant
// c, so the central difference of Syp in the variance with a step r v is
// known in closed form for any r: (sqrt(1 + r) - sqrt(1 - r)) / (2 r) times
// Syp / v.  The step is the method's, r = 0.05 sqrt(2 v / N) / v, wherever
// that leaves the lower point a positive variance (sd above sqrt(0.005 / N),
// 0.01291 for N = 30); below, it falls back to r = 1/4 and var_ema says so.
TEST(VarEmaLowSpread, VarianceStepIsTheMethodsWhereverItIsDefined) {
  const double n = 30.0, g = 0.5, q = 0.9900000095367432, k = 2.6857219807208164;
  const double bound = std::sqrt(0.005 / n);
  struct Case {
    double sd;
    bool fallback;
  };
  const Case cases[] = {{0.004, true},          {0.999 * bound, true}, {1.001 * bound, false},
                        {0.02, false},          {0.05, false},         {0.3, false}};
  for (const Case& c : cases) {
    double nobs[2] = {n, -1.0};
    const double tl[1] = {-99.0};
    const double tu[1] = {99.0};
    const double var = c.sd * c.sd;
    const double mc[3] = {3.5, var, g};
    double yp = 0.0, cv[4];
    const bool fallback = var_ema(1, nobs, tl, tu, mc, q, 0.0, yp, cv);
    EXPECT_EQ(fallback, c.fallback) << "sd " << c.sd;

    const double s12 = g * var * c.sd / n, s22 = var * var * (2.0 + 1.5 * g * g) / n;
    const double a = k / (2.0 * c.sd);
    const double v_yp = var / n + 2.0 * a * s12 + a * a * s22;
    const double r = c.fallback ? 0.25 : 0.05 * std::sqrt(2.0 * var / n) / var;
    const double b = std::sqrt(v_yp) / var * (std::sqrt(1.0 + r) - std::sqrt(1.0 - r)) / (2.0 * r);
    EXPECT_NEAR(cv[2], (s12 + a * s22) * b, 1e-6 * std::fabs((s12 + a * s22) * b)) << "sd " << c.sd;
    EXPECT_NEAR(cv[3], b * b * s22, 2e-6 * b * b * s22) << "sd " << c.sd;
  }
}

}  // namespace
}  // namespace torrenta
