// The multiple Grubbs-Beck test: the approximation's moments, p-values and
// critical values against the method's published and independently
// integrated values, the relation of w_1 to the single test, invariances,
// and the two sweeps on hand-built samples.
#include "emafit/mgbt.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include <boost/math/distributions/normal.hpp>
#include <boost/math/distributions/students_t.hpp>

#include "emafit/low_outliers.h"

namespace torrenta {
namespace {

// --- Published values (Cohn et al. 2013, worked values) --------------------

TEST(MgbtMoments, PublishedValuesAtTheFirstPercentOfTheSecondRank) {
  // n = 58, k = 2, xi = -3.561143: printed to 7 significant digits.
  const TruncatedNormalMoments t = truncated_normal_moments(-3.561143);
  EXPECT_NEAR(t.e[2], 0.9974952, 5e-8);
  const SampleMomentLaw s = sample_moment_law(58, 2, -3.561143);
  EXPECT_NEAR(s.mean_m, 0.0007033727, 5e-11);
  EXPECT_NEAR(s.var_m, 0.01781241, 5e-9);
  EXPECT_NEAR(s.c2, 0.9974947, 5e-8);
  EXPECT_NEAR(s.var_s2, 0.03574786, 5e-9);
}

TEST(MgbtMoments, PublishedValuesAtTheMedian) {
  const SampleMomentLaw s = sample_moment_law(58, 2, 0.0);
  EXPECT_NEAR(s.mean_m, 0.7978846, 5e-8);  // sqrt(2/pi)
  EXPECT_NEAR(s.mean_s, 0.5989138, 5e-8);
  EXPECT_NEAR(s.var_m, 0.006488933, 5e-10);
  EXPECT_NEAR(s.cov_m_s, 0.003279548, 5e-10);
  EXPECT_NEAR(s.var_s, 0.004682506, 5e-10);
}

// The truncated-normal recursion against closed forms at xi = 1:
// E1 = H, E2 = 1 + xi H, E3 = (2 + xi^2) H, E4 = 3 + (3 xi + xi^3) H.
TEST(MgbtMoments, RecursionMatchesClosedForms) {
  for (double xi : {-2.0, 0.0, 1.0, 6.0}) {
    const TruncatedNormalMoments t = truncated_normal_moments(xi);
    const double h = t.e[1];
    EXPECT_NEAR(t.e[2], 1.0 + xi * h, 1e-12 * (1.0 + xi * xi)) << xi;
    EXPECT_NEAR(t.e[3], (2.0 + xi * xi) * h, 1e-12 * (1.0 + std::fabs(std::pow(xi, 3)))) << xi;
    EXPECT_NEAR(t.e[4], 3.0 + (3.0 * xi + xi * xi * xi) * h, 1e-11 * (1.0 + std::pow(xi, 4))) << xi;
    EXPECT_GT(t.c2, 0.0) << xi;
  }
  // Far in the upper tail the hazard approaches xi + 1/xi.
  EXPECT_NEAR(truncated_normal_moments(40.0).e[1], 40.0 + 1.0 / 40.0, 1e-4);
}

// --- p-values ---------------------------------------------------------------

struct PCase {
  int n, k;
  double eta, p, tol;  // tol: half a unit in the printed last digit
};

class MgbtPvalue : public ::testing::TestWithParam<PCase> {};

TEST_P(MgbtPvalue, MatchesTheTightlyIntegratedValue) {
  const PCase& c = GetParam();
  EXPECT_NEAR(mgbt_pvalue(c.n, c.k, c.eta), c.p, c.tol) << "n " << c.n << " k " << c.k;
}

INSTANTIATE_TEST_SUITE_P(
    Reference, MgbtPvalue,
    ::testing::Values(PCase{58, 2, -3.561143, 0.0010002, 5e-8},  // published, tight integration
                      PCase{58, 1, -3.0756, 0.099419, 5e-7}, PCase{58, 10, -2.0, 0.039615, 5e-7},
                      PCase{20, 5, -2.0502, 0.099997, 5e-7}, PCase{50, 25, -1.6468, 0.099971, 5e-7},
                      PCase{100, 20, -1.5, 0.708267, 5e-7}, PCase{30, 15, -1.0, 0.951058, 5e-7}));

// p-values over ranks 1 .. n/2 and n = 10 .. 10,000 against an independent
// 20-digit integration (tests/reference/gen_mgbt_pvalues.py): the fixed
// rules hold 1e-9, a thousandth of the printed digit.
struct PRef {
  int n, k;
  double eta, p;
};

TEST(MgbtPvalue, MatchesTheHighPrecisionIntegrationOverTheGrid) {
  const PRef rows[] = {
#include "mgbt_pvalue_reference.inc"
  };
  for (const PRef& r : rows) EXPECT_NEAR(mgbt_pvalue(r.n, r.k, r.eta), r.p, 1e-9) << "n " << r.n << " k " << r.k;
}

// The published critical value eta_2(0.001) at n = 58 came from a loose
// quadrature (p there is 0.001000002 loose, 0.0010002 tight); the tight root
// lies a few 1e-5 below it.
TEST(MgbtCritical, PublishedRootAtTheSecondRank) {
  EXPECT_NEAR(mgbt_critical(58, 2, 0.001), -3.561143, 1e-4);
}

// Critical values printed to 4 decimals: p is increasing in eta, so the
// root lies in the printed value's rounding interval exactly when p brackets
// alpha at its two ends.  One entry is held to 1e-3 instead: at n = 100,
// k = 1, alpha = 0.005 the printed -4.0751 gives p = 0.0050159 (checked by a
// plain Riemann sum over the order statistic's density, and the conditional
// probabilities by an mpmath integral of the noncentral t), so the root of
// the approximation is -4.0760.
struct CritRow {
  int n;
  double at10[5], at005[5];
};

class MgbtCriticalTable : public ::testing::TestWithParam<CritRow> {};

TEST_P(MgbtCriticalTable, RootsLieInTheirPrintedRoundingIntervals) {
  const CritRow& r = GetParam();
  for (int k = 1; k <= 5; ++k) {
    for (int a = 0; a < 2; ++a) {
      const double alpha = a == 0 ? 0.10 : 0.005;
      const double eta = a == 0 ? r.at10[k - 1] : r.at005[k - 1];
      const double half = r.n == 100 && k == 1 && a == 1 ? 1e-3 : 5e-5;
      EXPECT_LT(mgbt_pvalue(r.n, k, eta - half), alpha) << "n " << r.n << " k " << k << " alpha " << alpha;
      EXPECT_GT(mgbt_pvalue(r.n, k, eta + half), alpha) << "n " << r.n << " k " << k << " alpha " << alpha;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Reference, MgbtCriticalTable,
    ::testing::Values(CritRow{20,
                              {-2.9422, -2.4537, -2.2468, -2.1275, -2.0502},
                              {-4.2975, -3.3942, -3.0512, -2.8804, -2.7913}},
                      CritRow{50,
                              {-3.0470, -2.5675, -2.3501, -2.2153, -2.1199},
                              {-4.0623, -3.2381, -2.8905, -2.6876, -2.5507}},
                      CritRow{100,
                              {-3.1828, -2.7150, -2.4979, -2.3608, -2.2623},
                              {-4.0751, -3.2916, -2.9551, -2.7540, -2.6150}}));

TEST(MgbtCritical, SolvesItsOwnEquation) {
  const double eta = mgbt_critical(30, 3, 0.05);
  EXPECT_NEAR(mgbt_pvalue(30, 3, eta), 0.05, 1e-8);
}

TEST(MgbtPvalue, RisesWithEta) {
  for (int k : {1, 4, 12}) {
    double last = -1.0;
    for (double eta = -6.0; eta <= 1.0; eta += 0.5) {
      const double p = mgbt_pvalue(25, k, eta);
      EXPECT_GE(p, last) << "k " << k << " eta " << eta;
      last = p;
    }
    EXPECT_LT(mgbt_pvalue(25, k, -6.0), 1e-4) << k;
    EXPECT_GT(mgbt_pvalue(25, k, 1.0), 0.99) << k;
  }
}

// --- The first rank and the single Grubbs-Beck test ---------------------------

// w_1 at the single statistic G = (x(1) - mean)/s of all n values:
// G^2 = (n-1)^3 w^2 / (n^2 (n-2) + n (n-1) w^2), solved for w (negative).
double w_of_g(int n, double g) {
  const double nn = n;
  return -std::sqrt(g * g * nn * nn * (nn - 2.0) / ((nn - 1.0) * ((nn - 1.0) * (nn - 1.0) - nn * g * g)));
}

TEST(MgbtFirstRank, SingleTestCriticalValuesGiveTheirTheoreticalLevel) {
  // Printed to 4 decimals.  At n = 149 the approximation gives 0.10023
  // (K_N from its unrounded coefficients gives the same), 2.3e-4 above the
  // printed 0.1000; that row is held to 3e-4.
  struct Row {
    int n;
    double p1, tol;
  };
  for (const Row& r : {Row{10, 0.0954, 5e-5}, Row{20, 0.0979, 5e-5}, Row{30, 0.0987, 5e-5},
                       Row{58, 0.0994, 5e-5}, Row{100, 0.0998, 5e-5}, Row{149, 0.1000, 3e-4}}) {
    const double g = gb_deviate(r.n);
    const double p = mgbt_pvalue(r.n, 1, w_of_g(r.n, g));
    EXPECT_NEAR(p, r.p1, r.tol) << "n " << r.n;
    // Below the Bonferroni bound of the largest of n deviations.
    const double nn = r.n;
    const double t = std::sqrt(nn * (nn - 2.0) * g * g / ((nn - 1.0) * (nn - 1.0) - nn * g * g));
    const boost::math::students_t st(nn - 2.0);
    EXPECT_LT(p, nn * boost::math::cdf(boost::math::complement(st, t))) << "n " << r.n;
  }
  EXPECT_NEAR(gb_deviate(58), 2.824, 5e-4);
}

// w_1 against the single statistic G of the whole sample.
TEST(MgbtStatistic, FirstRankIsAMonotoneFunctionOfTheSingleStatistic) {
  const std::vector<double> x = {1.2, 2.05, 2.3, 2.31, 2.6, 2.7, 2.95, 3.0, 3.4, 3.9, 4.1};
  const int n = static_cast<int>(x.size());
  double mean = 0.0, ss = 0.0;
  for (double v : x) mean += v / n;
  for (double v : x) ss += (v - mean) * (v - mean);
  const double g = (x[0] - mean) / std::sqrt(ss / (n - 1));
  const double w = mgbt_statistics(x)[0];
  const double g2 = std::pow(n - 1.0, 3) * w * w / (n * n * (n - 2.0) + n * (n - 1.0) * w * w);
  EXPECT_NEAR(g * g, g2, 1e-12);
  EXPECT_NEAR(w, w_of_g(n, std::fabs(g)), 1e-12);
}

TEST(MgbtStatistic, UsesOnlyTheValuesAboveTheRank) {
  const std::vector<double> x = {0.0, 1.0, 2.0, 4.0, 6.0};
  const std::vector<double> w = mgbt_statistics(x);
  ASSERT_EQ(w.size(), 2u);
  EXPECT_NEAR(w[0], (0.0 - 3.25) / std::sqrt((5.0625 + 1.5625 + 0.5625 + 7.5625) / 3.0), 1e-14);
  EXPECT_NEAR(w[1], (1.0 - 4.0) / 2.0, 1e-14);  // above: 2, 4, 6
}

// Every rank of a long record whose values sit far from 0 beside their spread
// (log10 flows near 6, spread 0.01), where a one-pass sum of squares would
// lose its digits: against the two-pass sums in long double at each rank.
TEST(MgbtStatistic, LongRecordAgreesWithTwoPassSumsAtEveryRank) {
  std::vector<double> x;
  for (int i = 0; i < 3000; ++i) x.push_back(6.0 + 0.01 * std::sin(0.37 * i) + 1e-5 * i);
  std::sort(x.begin(), x.end());
  const int n = static_cast<int>(x.size());
  const std::vector<double> w = mgbt_statistics(x);
  ASSERT_EQ(w.size(), static_cast<std::size_t>(n / 2));
  double worst = 0.0;
  for (int k = 1; k <= n / 2; ++k) {
    long double mean = 0.0L, ss = 0.0L;
    for (int j = k; j < n; ++j) mean += x[j];
    mean /= n - k;
    for (int j = k; j < n; ++j) ss += (x[j] - mean) * (x[j] - mean);
    const long double ref = (x[k - 1] - mean) / std::sqrt(ss / (n - k - 1));
    worst = std::max(worst, static_cast<double>(std::fabs((w[k - 1] - ref) / ref)));
  }
  EXPECT_LT(worst, 1e-11);
}

// --- The sweeps ---------------------------------------------------------------

TEST(MgbtDecide, SweepTable) {
  struct Case {
    const char* what;
    std::vector<double> p;
    int nzero, k_out, k_in, k_star;
  };
  const Case cases[] = {
      {"nothing significant", {0.5, 0.3, 0.4, 0.6}, 0, 0, 0, 0},
      {"inward run of two", {0.05, 0.09, 0.2, 0.6}, 0, 0, 2, 2},
      {"inward stops at the first miss", {0.05, 0.2, 0.01, 0.6}, 0, 0, 1, 1},
      {"masked: only the outward sweep", {0.3, 0.2, 0.001, 0.6}, 0, 3, 0, 3},
      {"outward takes the highest rank", {0.001, 0.5, 0.5, 0.004}, 0, 4, 1, 4},
      {"the levels themselves are not significant", {0.10, 0.005, 0.5, 0.5}, 0, 0, 0, 0},
      {"inward beyond the outward", {0.001, 0.02, 0.05, 0.5}, 0, 1, 3, 3},
      {"zeros are low", {0.0, 0.0, 0.5, 0.5}, 2, 0, 2, 2},
      {"zeros then an inward run", {0.0, 0.08, 0.5, 0.5}, 1, 0, 2, 2},
      {"outward sweep ignores zero ranks", {0.0, 0.0, 0.5, 0.5}, 2, 0, 2, 2},
      {"more zeros than ranks", {0.0, 0.0}, 3, 0, 3, 3},
  };
  for (const Case& c : cases) {
    const MgbtDecision d = mgbt_decide(c.p, c.nzero);
    EXPECT_EQ(d.k_out, c.k_out) << c.what;
    EXPECT_EQ(d.k_in, c.k_in) << c.what;
    EXPECT_EQ(d.k_star, c.k_star) << c.what;
  }
}

// --- Hand-built samples --------------------------------------------------------

// n log10 flows at the normal scores (Blom) of mean 3 and standard deviation
// 0.25, in year order scrambled by a fixed stride.
std::vector<double> normal_scores(int n) {
  const boost::math::normal_distribution<double> z;
  std::vector<double> x(static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i) {
    const int slot = (i * 7) % n;  // n not a multiple of 7
    x[static_cast<std::size_t>(slot)] = 3.0 + 0.25 * boost::math::quantile(z, (i + 1 - 0.375) / (n + 0.25));
  }
  return x;
}

int index_of_rank(const std::vector<double>& x, int rank) {
  std::vector<int> idx(x.size());
  for (std::size_t i = 0; i < x.size(); ++i) idx[i] = static_cast<int>(i);
  std::stable_sort(idx.begin(), idx.end(), [&](int a, int b) { return x[a] < x[b]; });
  return idx[static_cast<std::size_t>(rank - 1)];
}

MgbtResult test_of(const std::vector<double>& x) {
  return mgbt_test(static_cast<int>(x.size()), x.data(), x.data(), kGbtmin);
}

// Years below the threshold, the ones the fit censors.
std::vector<int> censored_years(const std::vector<double>& x, const MgbtResult& r) {
  std::vector<int> years;
  for (std::size_t i = 0; i < x.size(); ++i)
    if (x[i] < r.threshold) years.push_back(static_cast<int>(i));
  return years;
}

TEST(MgbtSample, NormalScoresHaveNoLowFlood) {
  const std::vector<double> x = normal_scores(40);
  const MgbtResult r = test_of(x);
  ASSERT_TRUE(r.tested);
  EXPECT_EQ(r.decision.k_star, 0);
  EXPECT_EQ(r.threshold, *std::min_element(x.begin(), x.end()));
  EXPECT_EQ(r.ranks.size(), 20u);
  for (std::size_t k = 1; k < r.ranks.size(); ++k) EXPECT_LE(r.ranks[k - 1].x, r.ranks[k].x);
}

// Three nearly equal floods two orders of magnitude down: the outward sweep
// finds all three at rank 3 (and the fourth value is ordinary, so neither
// sweep goes further).
TEST(MgbtSample, ThreeVeryLowFloodsUnderTheOutwardSweep) {
  std::vector<double> x = normal_scores(30);
  for (int rank = 1; rank <= 3; ++rank) x[static_cast<std::size_t>(index_of_rank(x, rank))] = 0.9 + 0.001 * rank;
  const MgbtResult r = test_of(x);
  EXPECT_EQ(r.decision.k_out, 3);
  EXPECT_LE(r.decision.k_in, 3);
  EXPECT_EQ(r.decision.k_star, 3);
  EXPECT_EQ(censored_years(x, r).size(), 3u);
  EXPECT_EQ(r.threshold, x[static_cast<std::size_t>(index_of_rank(x, 4))]);
}

// The lowest value 3.2 standard deviations below the others: significant at
// 0.10 but not at 0.005 (the single test's 10-percent value at n = 30 is near
// 2.6 standard deviations of the whole sample), the second rank ordinary.
TEST(MgbtSample, LowestAloneUnderTheInwardSweep) {
  std::vector<double> x = normal_scores(30);
  x[static_cast<std::size_t>(index_of_rank(x, 1))] = 3.0 - 0.25 * 3.2;
  const MgbtResult r = test_of(x);
  EXPECT_LT(r.ranks[0].p, kMgbtAlphaIn);
  EXPECT_GT(r.ranks[0].p, kMgbtAlphaOut);
  EXPECT_EQ(r.decision.k_out, 0);
  EXPECT_EQ(r.decision.k_in, 1);
  EXPECT_EQ(r.decision.k_star, 1);
}

TEST(MgbtSample, ZeroFlowsAreLowAndBelowTheThreshold) {
  std::vector<double> x = normal_scores(24);
  x[3] = -99.0;  // zero flows as the representation holds them
  x[17] = -99.0;
  const MgbtResult r = test_of(x);
  ASSERT_TRUE(r.tested);
  EXPECT_EQ(r.n, 24);
  EXPECT_EQ(r.nzero, 2);
  EXPECT_GE(r.decision.k_star, 2);
  EXPECT_TRUE(r.ranks[0].zero && r.ranks[1].zero && !r.ranks[2].zero);
  EXPECT_GT(r.threshold, kGbtmin);
  const std::vector<int> low = censored_years(x, r);
  EXPECT_NE(std::find(low.begin(), low.end(), 3), low.end());
  EXPECT_NE(std::find(low.begin(), low.end(), 17), low.end());
}

// The lowest flood appears twice: k* = 1 names one of them, but T = x(2)
// equals it, and values tied with the threshold are kept.
TEST(MgbtSample, TieAtTheThresholdKeepsTheTiedYears) {
  std::vector<double> x = normal_scores(30);
  x[static_cast<std::size_t>(index_of_rank(x, 1))] = 1.8;
  const MgbtResult one = test_of(x);
  ASSERT_EQ(one.decision.k_star, 1);
  x[static_cast<std::size_t>(index_of_rank(x, 2))] = 1.8;
  const MgbtResult r = test_of(x);
  if (r.decision.k_star == 2) {
    EXPECT_GT(r.threshold, 1.8);  // both identified: the threshold is the third value
  } else {
    ASSERT_EQ(r.decision.k_star, 1);
    EXPECT_EQ(r.threshold, 1.8);
    EXPECT_TRUE(censored_years(x, r).empty());
  }
}

// Ten values: five ranks tested, each p-value a probability.
TEST(MgbtSample, TenValues) {
  std::vector<double> x = normal_scores(10);
  x[static_cast<std::size_t>(index_of_rank(x, 1))] = 1.5;
  const MgbtResult r = test_of(x);
  ASSERT_TRUE(r.tested);
  ASSERT_EQ(r.ranks.size(), 5u);
  for (const MgbtRank& k : r.ranks) {
    EXPECT_GE(k.p, 0.0);
    EXPECT_LE(k.p, 1.0);
  }
  EXPECT_LT(r.ranks[0].p, kMgbtAlphaOut);
  EXPECT_GE(r.decision.k_star, 1);
}

TEST(MgbtSample, TooFewPositivePeaksAreNotTested) {
  const std::vector<double> x = {2.0, 2.5, -99.0, 3.0, 2.2, 2.8, -99.0};
  const MgbtResult r = test_of(x);
  EXPECT_FALSE(r.tested);
  EXPECT_EQ(r.nzero, 2);
  EXPECT_TRUE(r.ranks.empty());
}

// Intervals and censored years are not tested; only exact peaks are.
TEST(MgbtSample, OnlyExactPeaksAreTested) {
  std::vector<double> ql = normal_scores(20), qu = ql;
  ql[5] = -99.0;  // year 5 known only to lie below qu[5]
  ql[9] = qu[9] + 0.5;  // and an interval above
  qu[9] += 1.0;
  const MgbtResult r = mgbt_test(20, ql.data(), qu.data(), kGbtmin);
  EXPECT_EQ(r.n, 18);
  for (const MgbtRank& k : r.ranks) EXPECT_TRUE(k.year_index != 5 && k.year_index != 9);
}

// --- Invariances ---------------------------------------------------------------

std::vector<int> identified_years(const std::vector<double>& x) { return censored_years(x, test_of(x)); }

TEST(MgbtInvariance, ScaleAndOrderLeaveTheIdentifiedYearsUnchanged) {
  std::vector<double> x = normal_scores(26);
  x[static_cast<std::size_t>(index_of_rank(x, 1))] = 1.4;
  x[static_cast<std::size_t>(index_of_rank(x, 2))] = 1.9;
  x[static_cast<std::size_t>(index_of_rank(x, 3))] = 2.2;
  const std::vector<int> base = identified_years(x);
  ASSERT_FALSE(base.empty());
  // Every flow times 10: one added to every log10 flow.
  std::vector<double> scaled = x;
  for (double& v : scaled) v += 1.0;
  EXPECT_EQ(identified_years(scaled), base);
  // Reversed and rotated year orders: the same years, by their values.
  for (int shift : {0, 5, 13}) {
    std::vector<double> perm(x.size());
    std::vector<int> where(x.size());
    for (std::size_t i = 0; i < x.size(); ++i) {
      const std::size_t j = (x.size() - 1 - i + shift) % x.size();
      perm[j] = x[i];
      where[i] = static_cast<int>(j);
    }
    std::vector<int> want;
    for (int y : base) want.push_back(where[static_cast<std::size_t>(y)]);
    std::sort(want.begin(), want.end());
    EXPECT_EQ(identified_years(perm), want) << shift;
  }
}

}  // namespace
}  // namespace torrenta
