#include "emafit/skew_mse.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace torrenta {
namespace {

struct Table {
  std::vector<double> nobs, tl, tu;  // nobs holds the rows and the total
  int rows() const { return int(tl.size()); }
};

Table make_table(const std::vector<double>& counts, const std::vector<double>& tl,
                 const std::vector<double>& tu) {
  Table t{counts, tl, tu};
  double total = 0;
  for (double c : counts) total += c;
  t.nobs.push_back(total);
  return t;
}

double mse(const Table& t, double mean, double var, double skew) {
  const double mc[3] = {mean, var, skew};
  return mseg_all(t.rows(), t.nobs.data(), t.tl.data(), t.tu.data(), mc);
}

// Thresholds far beyond the distribution: no censoring.
Table uncensored(double n) { return make_table({n}, {-99.0}, {99.0}); }
// A record with a censored early period below 2.7.
Table censored() { return make_table({30, 20}, {-99.0, 2.7}, {99.0, 99.0}); }

// ---------------------------------------------------------------------------
// Uncensored records: the covariance of the moment estimators is that of the
// sample non-central moments, (1/N)(mn(i+j) - mn(i)mn(j)), and the skew MSE
// its delta-method image.  Reference values computed offline with mpmath
// (40 digits): population P3 raw moments from the gamma form, the Jacobian of
// (mean, variance, skew) in (E X, E X^2, E X^3) by numerical differentiation,
// for the double inputs shown.

TEST(SkewMse, UncensoredAgainstDeltaMethod) {
  struct Case {
    const char* what;
    double n, mean, var, skew;
    double want;
  };
  const Case cases[] = {
      {"positive skew", 40, 3.0, 0.09, 0.5, 0.2091796875},
      {"negative skew", 25, 2.0, 0.16, -0.4, 0.29952000000000000682},
      // Inside the band: interpolated between the skews -g0 and +g0, whose
      // values agree here (the uncensored skew MSE is even in the skew).
      {"zero skew", 40, 3.0, 0.09, 0.0, 0.15090074990292034708},
      {"skew 0.03", 40, 3.0, 0.09, 0.03, 0.15090074990292034708},
  };
  for (const Case& c : cases) {
    // Near the band the gamma form of the sixth moment (shape 4/g0^2 = 1000)
    // cancels about ten digits; elsewhere the value holds to 1e-9.
    const double tol = std::fabs(c.skew) > 0.1 ? 1e-9 : 2e-6;
    EXPECT_NEAR(mse(uncensored(c.n), c.mean, c.var, c.skew), c.want, tol * c.want) << c.what;
  }
}

TEST(SkewMse, SplittingARowLeavesItUnchanged) {
  const double whole = mse(censored(), 3.0, 0.09, 0.4);
  const Table split = make_table({12, 18, 20}, {-99.0, -99.0, 2.7}, {99.0, 99.0, 99.0});
  EXPECT_NEAR(mse(split, 3.0, 0.09, 0.4), whole, 1e-12 * whole);
}

// ---------------------------------------------------------------------------
// The band |skew| <= g0: linear interpolation between the values at -g0 and
// +g0, continuous with the direct evaluation outside.

TEST(SkewMseBand, ContinuousAtTheBandEdges) {
  const Table t = censored();
  struct Case {
    const char* what;
    double edge;
  };
  const Case cases[] = {{"+g0", kSkewBandHalf}, {"-g0", -kSkewBandHalf}};
  // The covariance is smooth in the skew, so the interpolation at the edge
  // and the direct evaluation just outside agree to far better than 1e-8;
  // the two edge values differ by more than 1 percent, so taking the wrong
  // one fails.
  for (const Case& c : cases) {
    const double outside = std::nextafter(c.edge, 2.0 * c.edge);  // direct evaluation
    const double at_edge = mse(t, 3.0, 0.09, c.edge);             // interpolation, w = 0 or 1
    EXPECT_NEAR(at_edge, mse(t, 3.0, 0.09, outside), 1e-8 * at_edge) << c.what;
  }
  EXPECT_GT(std::fabs(mse(t, 3.0, 0.09, kSkewBandHalf) - mse(t, 3.0, 0.09, -kSkewBandHalf)),
            0.01 * mse(t, 3.0, 0.09, kSkewBandHalf));
  EXPECT_EQ(2.0 * kSkewBandHalf, kSkewBandFull);
}

TEST(SkewMseBand, LinearInsideTheBand) {
  const Table t = censored();
  const double lo = mse(t, 3.0, 0.09, -kSkewBandHalf);
  const double hi = mse(t, 3.0, 0.09, kSkewBandHalf);
  ASSERT_GT(std::fabs(hi - lo), 0.01 * hi);  // the censored table is not even in the skew
  struct Case {
    double skew, w;
  };
  const Case cases[] = {{0.0, 0.5}, {kSkewBandHalf / 2, 0.75}, {-kSkewBandHalf / 2, 0.25}};
  for (const Case& c : cases) {
    EXPECT_NEAR(mse(t, 3.0, 0.09, c.skew), (1 - c.w) * lo + c.w * hi, 1e-13 * hi) << c.skew;
  }
}

TEST(SkewMseBand, IndependentOfTheMean) {
  const Table t = censored();
  for (double skew : {0.4, -0.25, 0.01, -kSkewBandHalf}) {
    const double base = mse(t, 3.0, 0.09, skew);
    for (double shift : {1.7, -2.5}) {
      Table moved = t;
      for (double& x : moved.tl) x += shift;
      for (double& x : moved.tu) x += shift;
      EXPECT_NEAR(mse(moved, 3.0 + shift, 0.09, skew), base, 1e-11 * base)
          << "skew " << skew << " shift " << shift;
    }
  }
}

// ---------------------------------------------------------------------------

// Delta method at E X = 3, E X^2 = 9.09, E X^3 = 27.8235 (doubles) with a
// general symmetric s_mn; reference J s_mn J^T computed offline with mpmath
// (Jacobian by numerical differentiation of the conversion to central
// moments, 40 digits).
TEST(MomentCovariance, DeltaMethodReference) {
  const double mn[3] = {3.0, 9.09, 27.8235};
  const double s_mn[9] = {0.002, 0.0003, 0.0001, 0.0003, 0.0005, 0.0036, 0.0001, 0.0036, 0.2};
  const double want[9] = {0.0020000000000000000416, -0.011700000000000000276,
                          1.9812037037037123289,    -0.011700000000000000276,
                          0.068900000000000001825,  -11.612722222222272926,
                          1.9812037037037123289,    -11.612722222222272926,
                          2199.3090706447369966};
  double mc[3], s_mc[9];
  mn2m_var(mn, s_mn, mc, s_mc);
  for (int k = 0; k < 9; ++k) EXPECT_NEAR(s_mc[k], want[k], 1e-11 * std::fabs(want[k])) << k;
  EXPECT_NEAR(mc[0], 3.0, 1e-15);
  EXPECT_NEAR(mc[1], 0.089999999999999857891, 1e-16);
  EXPECT_NEAR(mc[2], 0.50000000000002013204, 1e-11);  // third moment cancels 4 digits
}

// ---------------------------------------------------------------------------
// Regional-skew weighting.  Uncensored record of 40 years, mc = (3, 0.09,
// 0.5); at-site covariance from the same offline delta-method computation:
// s11 = 0.00225, s12 = 0.0003375, s13 = 0, s22 = 0.0004809375,
// s23 = 0.0035859375, s33 = 0.2091796875 (the at-site skew MSE).

TEST(RegSkew, WeightByRegionalCode) {
  const double s11 = 0.00225, s12 = 0.0003375, s22 = 0.0004809375, s23 = 0.0035859375,
               s33 = 0.2091796875;
  struct Case {
    const char* what;
    double g_r_mse;
    double w;  // weight of the at-site skew
  };
  const Case cases[] = {
      {"below -98: at-site", -100.0, 1.0},
      {"just below -98: at-site", -98.000001, 1.0},
      {"-98: regional", -98.0, 0.0},
      {"-0.3: regional with variance 0.3", -0.3, 0.0},
      {"0: regional, exact", 0.0, 0.0},
      {"equal to the at-site MSE", s33, 0.5},
      {"station option 1e10", 1e10, 1e10 / (s33 + 1e10)},
  };
  const Table t = uncensored(40);
  for (const Case& c : cases) {
    double mc[3] = {3.0, 0.09, 0.5};
    double s[9];
    regskew(t.rows(), t.nobs.data(), t.tl.data(), t.tu.data(), mc, c.g_r_mse, s);
    const double tol = 1e-6;  // the delta method at mean 3 loses about 8 digits
    EXPECT_NEAR(s[0], s11, tol * s11) << c.what;
    EXPECT_NEAR(s[1], s12, tol * s12) << c.what;
    EXPECT_NEAR(s[3], s12, tol * s12) << c.what;
    EXPECT_NEAR(s[4], s22, tol * s22) << c.what;
    EXPECT_EQ(s[2], s[6]) << c.what;
    EXPECT_EQ(s[5], s[7]) << c.what;
    EXPECT_NEAR(s[6], 0.0, 1e-8) << c.what;
    EXPECT_NEAR(s[7], c.w * s23, tol * s23) << c.what;
    const double want33 = c.w * c.w * s33 + std::fabs(c.g_r_mse) * (1 - c.w) * (1 - c.w);
    EXPECT_NEAR(s[8], want33, tol * s33) << c.what;
    // The moments come back as mn2m(m2mn(mc)).
    EXPECT_NEAR(mc[0], 3.0, 1e-14) << c.what;
    EXPECT_NEAR(mc[1], 0.09, 1e-13) << c.what;
    EXPECT_NEAR(mc[2], 0.5, 1e-10) << c.what;
  }
}

TEST(RegSkew, RegionalOnlyZeroesSkewCovariancesExactly) {
  const Table t = censored();
  for (double g_r_mse : {0.0, -0.3, -98.0}) {
    double mc[3] = {3.0, 0.09, 0.5};
    double s[9];
    regskew(t.rows(), t.nobs.data(), t.tl.data(), t.tu.data(), mc, g_r_mse, s);
    EXPECT_EQ(s[6], 0.0) << g_r_mse;
    EXPECT_EQ(s[7], 0.0) << g_r_mse;
    EXPECT_EQ(s[2], 0.0) << g_r_mse;
    EXPECT_EQ(s[5], 0.0) << g_r_mse;
    EXPECT_EQ(s[8], std::fabs(g_r_mse)) << g_r_mse;
  }
}

}  // namespace
}  // namespace torrenta
