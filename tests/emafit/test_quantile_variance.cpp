// Variance of a quantile and of its standard error.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "emafit/fit_state.h"
#include "emafit/quantile_variance.h"
#include "largest_error.h"
#include "utilityfuncs/fortran_format.h"

namespace torrenta {
namespace {

// Standardized Pearson Type III quantiles K(q, G) and dK/dG, from the
// regularized incomplete gamma function inverted in 40-digit mpmath
// (K = (G/2) gammaincinv(4/G^2, q) - 2/G for G > 0, the reflection for
// G < 0; dK/dG by mpmath.diff), offline.  q are single-precision values.
struct P3Quantile {
  double q, g, k, dk_dg;
};
constexpr P3Quantile kP3[] = {
    {0.9900000095367432, 0.5, 2.6857219807208164, 0.69886625970169031},
    {0.9900000095367432, -0.5, 1.9547232828332141, 0.74553138764776764},
    {0.05000000074505806, 0.5, -1.4910108116614879, 0.32984078941156612},
};

TEST(Mcadj, ChangesOneElement) {
  const double m[3] = {1.0, 2.0, 3.0};
  struct Case {
    int i;
    double lo[3], hi[3];
  };
  const Case cases[] = {{1, {0.75, 2.0, 3.0}, {1.25, 2.0, 3.0}},
                        {2, {1.0, 1.75, 3.0}, {1.0, 2.25, 3.0}},
                        {3, {1.0, 2.0, 2.75}, {1.0, 2.0, 3.25}}};
  for (const Case& c : cases) {
    double lo[3], hi[3];
    mcadj(m, c.i, 0.25, lo, hi);
    for (int k = 0; k < 3; ++k) {
      EXPECT_EQ(lo[k], c.lo[k]) << "i " << c.i << " k " << k;
      EXPECT_EQ(hi[k], c.hi[k]) << "i " << c.i << " k " << k;
    }
  }
}

TEST(Jacq2, GradientOfTheQuantile) {
  for (const P3Quantile& c : kP3) {
    const double var = 0.09, sd = 0.3;
    const double mc[3] = {3.1, var, c.g};
    double jac[3];
    jacq2(c.q, mc, jac);
    EXPECT_EQ(jac[0], 1.0);
    EXPECT_NEAR(jac[1], c.k / (2.0 * sd), 1e-8 * std::fabs(c.k)) << "G " << c.g << " q " << c.q;
    EXPECT_NEAR(jac[2], sd * c.dk_dg, 1e-6 * sd * std::fabs(c.dk_dg)) << "G " << c.g;
  }
}

// A record with no censoring: two rows whose thresholds lie far outside the
// distribution.  The covariance of (mean, variance) is then that of sample
// moments: Var(mean) = s2/N, Cov = G s^3/N, Var(variance) = s^4 (2 + 1.5 G^2)/N.
struct Uncensored {
  double nobs[3] = {30.0, 20.0, -1.0};
  double tl[2] = {-99.0, -99.0};
  double tu[2] = {99.0, 99.0};
  static constexpr int kRows = 2;
  static constexpr double kN = 50.0;
};

TEST(VarEma, RegionalSkewTakenAsExact) {
  for (const P3Quantile& c : kP3) {
    Uncensored t;
    const double var = 0.09, sd = 0.3, g = c.g, n = Uncensored::kN;
    const double mc[3] = {3.1, var, g};
    double yp = 0.0, cv[4];
    var_ema(Uncensored::kRows, t.nobs, t.tl, t.tu, mc, c.q, 0.0, yp, cv);

    EXPECT_NEAR(yp, 3.1 + sd * c.k, 1e-8);
    const double s11 = var / n, s12 = g * var * sd / n, s22 = var * var * (2.0 + 1.5 * g * g) / n;
    const double a = c.k / (2.0 * sd);  // d yp / d variance
    const double v_yp = s11 + 2.0 * a * s12 + a * a * s22;
    EXPECT_NEAR(cv[0], v_yp, 1e-6 * v_yp) << "G " << g << " q " << c.q;
    EXPECT_NEAR(cv[0], var / n * (1.0 + g * c.k + c.k * c.k / 2.0 * (1.0 + 0.75 * g * g)),
                1e-6 * v_yp);
    // Syp = sqrt(v_yp) moves only with the variance: dSyp/dvariance = Syp / (2 var).
    // The central difference of Syp carries a relative error of about
    // (step / variance)^2 / 8, some 1.4e-4 here.
    const double b = std::sqrt(v_yp) / (2.0 * var);
    EXPECT_NEAR(cv[2], (s12 + a * s22) * b, 5e-4 * std::fabs((s12 + a * s22) * b));
    EXPECT_NEAR(cv[1], cv[2], 1e-10 * std::fabs(cv[2]));
    EXPECT_NEAR(cv[3], b * b * s22, 1e-3 * b * b * s22);
  }
}

TEST(VarEma, RegionalSkewVarianceAdds) {
  // g_r_mse = -0.3: the regional skew is used with variance 0.3, independent
  // of the mean and variance, so Var(yp) gains (sd dK/dG)^2 * 0.3.
  for (const P3Quantile& c : kP3) {
    Uncensored t0, t1;
    const double mc[3] = {3.1, 0.09, c.g};
    double yp = 0.0, cv0[4], cv1[4];
    var_ema(Uncensored::kRows, t0.nobs, t0.tl, t0.tu, mc, c.q, 0.0, yp, cv0);
    var_ema(Uncensored::kRows, t1.nobs, t1.tl, t1.tu, mc, c.q, -0.3, yp, cv1);
    const double dyp_dg = 0.3 * c.dk_dg;
    EXPECT_NEAR(cv1[0] - cv0[0], dyp_dg * dyp_dg * 0.3, 1e-5 * dyp_dg * dyp_dg * 0.3)
        << "G " << c.g;
  }
}

TEST(VarEma, WritesTheTotalCount) {
  struct Case {
    double n1, n2, total;
  };
  // The running total is truncated toward zero at every row.
  const Case cases[] = {{30.0, 20.0, 50.0}, {30.7, 20.6, 50.0}, {1.0, 2.9, 3.0}};
  for (const Case& c : cases) {
    Uncensored t;
    t.nobs[0] = c.n1;
    t.nobs[1] = c.n2;
    const double mc[3] = {3.1, 0.09, 0.5};
    double yp = 0.0, cv[4];
    var_ema(Uncensored::kRows, t.nobs, t.tl, t.tu, mc, 0.9, 1e10, yp, cv);
    EXPECT_EQ(t.nobs[2], c.total) << c.n1 << " + " << c.n2;
  }
}

// A table with a historical period: 40 years under a threshold of 3.9,
// 60 systematic years.
struct Historic {
  double nobs[3] = {40.0, 60.0, 0.0};
  double tl[2] = {3.9, -99.0};
  double tu[2] = {99.0, 99.0};
};

// At skews near 0.01 the truncated moments of censored rows lose most of
// their digits, so the floor is shown on the uncensored table.
void covariance_at(double skew, double* cv, double* yp) {
  Uncensored t;
  const double mc[3] = {3.4, 0.08, skew};
  var_ema(Uncensored::kRows, t.nobs, t.tl, t.tu, mc, 0.98, 0.3025, *yp, cv);
}

TEST(VarEma, SkewHeldAwayFromZero) {
  struct Case {
    double skew, evaluated_at;
  };
  const Case cases[] = {{0.0, 0.01},    {-0.0, -0.01},  {0.004, 0.01},
                        {-0.0099, -0.01}, {0.01, 0.01}, {-0.01, -0.01}};
  for (const Case& c : cases) {
    double cv[4], cv_at[4], yp, yp_at;
    covariance_at(c.skew, cv, &yp);
    covariance_at(c.evaluated_at, cv_at, &yp_at);
    EXPECT_EQ(std::memcmp(cv, cv_at, sizeof cv), 0) << "skew " << c.skew;
  }
  // Above 0.01 the skew is used as it is.
  double cv[4], cv_floor[4], yp;
  covariance_at(0.0101, cv, &yp);
  covariance_at(0.01, cv_floor, &yp);
  EXPECT_NE(cv[0], cv_floor[0]);
}

TEST(VarEma, QuantileVarianceIsTheSquareOfSypf) {
  const double mean = 3.4, var = 0.08, g = 0.35, q = 0.98, rmse = 0.3025;
  Historic t;
  const double mc_in[3] = {mean, var, g};
  double yp = 0.0, cv[4];
  var_ema(2, t.nobs, t.tl, t.tu, mc_in, q, rmse, yp, cv);

  Historic c;
  c.nobs[2] = 100.0;
  const double tl[2] = {c.tl[0] - mean, c.tl[1] - mean};
  const double tu[2] = {c.tu[0] - mean, c.tu[1] - mean};
  double mc[3] = {0.0, var, g};
  const double s = sypf(2, c.nobs, tl, tu, mc, rmse, q);
  EXPECT_NEAR(cv[0], s * s, 1e-13 * cv[0]);
}

TEST(VarEma, RepeatedCallsFollowEveryInput) {
  // Results for the same inputs are reused between calls; any changed input
  // must give the result of a fresh computation, and the first inputs again
  // their first result.
  struct Inputs {
    Historic t;
    double mc[3] = {3.4, 0.08, 0.35};
    double q = 0.98;
    double rmse = 0.3025;
  };
  auto covariance = [](Inputs in, double* cv) {
    double yp = 0.0;
    var_ema(2, in.t.nobs, in.t.tl, in.t.tu, in.mc, in.q, in.rmse, yp, cv);
  };
  const Inputs base;
  double cv_base[4];
  covariance(base, cv_base);
  std::vector<Inputs> changed(7, base);
  changed[0].t.tl[0] = 3.95;
  changed[1].t.tu[1] = 5.0;
  changed[2].t.nobs[0] = 41.0;
  changed[3].mc[1] = 0.081;
  changed[4].mc[2] = 0.36;
  changed[5].rmse = 0.3;
  changed[6].mc[0] = 3.45;  // moves the centred thresholds
  for (size_t k = 0; k < changed.size(); ++k) {
    double cv[4], cv_again[4];
    covariance(changed[k], cv);
    EXPECT_NE(cv[0], cv_base[0]) << "change " << k;
    EXPECT_NE(cv[3], cv_base[3]) << "change " << k;
    covariance(base, cv_again);
    EXPECT_EQ(std::memcmp(cv_again, cv_base, sizeof cv), 0) << "change " << k;
  }
}

TEST(Sypf, NonPositiveVarianceWritesTheBlockAndGoesOn) {
  // Negative year counts give a negative variance.
  const double nobs[2] = {-50.0, -50.0};
  const double tl[2] = {-99.0, 0.0};
  const double tu[2] = {99.0, 0.0};
  double mc[3] = {0.0, 0.09, 0.5};
  std::ostringstream out;
  set_console_stream(&out);
  const double s = sypf(1, nobs, tl, tu, mc, 0.0, 0.99);
  set_console_stream(nullptr);
  EXPECT_TRUE(std::isnan(s));
  std::vector<std::string> lines;
  std::istringstream in(out.str());
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  ASSERT_EQ(lines.size(), 12u);
  const char* starts[] = {"============", "sypf:", "mc", "tl", "tu", "rmse",
                          "q", "jacq2", "s_mc", "s_mc", "s_mc", "============"};
  for (size_t i = 0; i < lines.size(); ++i) {
    EXPECT_EQ(lines[i].rfind(std::string(" ") + starts[i], 0), 0u) << lines[i];
  }
}

// The same quantiles for skews from 0.0011 to 2 of either sign at the fifteen
// probabilities of the frequency table, from
// tests/reference/gen_p3_quantiles.py (mpmath, 40 digits).  From the
// single-precision 0.001 up the quantile is the gamma form alone, so the
// skew derivative is sd dK/dG.
constexpr P3Quantile kP3Table[] = {
#include "probfun/reference/p3_quantiles.inc"
};

TEST(Jacq2, SkewDerivativeOfTheGammaQuantileAgainstHighPrecision) {
  const double var = 0.09;
  const double sd = std::sqrt(var);
  LargestError worst("largest_relative_error");
  for (const P3Quantile& c : kP3Table) {
    if (c.g == 0.0) continue;  // zero skew is not a gamma form
    const double mc[3] = {0.0, var, c.g};
    double jac[3];
    jacq2(c.q, mc, jac);
    const double want = sd * c.dk_dg;
    const double err = std::fabs(jac[2] - want);
    EXPECT_LE(err, 1e-9 * std::fabs(want) + 1e-12)
        << "G " << c.g << " q " << c.q << ": " << jac[2] << ", reference " << want;
    worst.see(err / std::fabs(want));
  }
}

}  // namespace
}  // namespace torrenta
