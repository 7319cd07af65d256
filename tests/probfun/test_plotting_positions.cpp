// Tests of the Hirsch-Stedinger plotting positions and the stable ordering.
#include "probfun/plotting_positions.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <sstream>
#include <vector>

#include "utilityfuncs/fortran_format.h"
#include "utilityfuncs/run_stop.h"

namespace torrenta {
namespace {

// Ratios formed in single precision, widened to double (float32 division
// done offline with numpy): 7/10, 3/5, 2/7.
constexpr double kR7of10 = 0.699999988079071;
constexpr double kR3of5 = 0.6000000238418579;
constexpr double kR2of7 = 0.2857142984867096;

// The expected vectors hold zero-based indices into x, not sorted values. Ties must come out in
// index order: {2, 1, 2, 1, 2} gives 1, 3 for the ones and then 0, 2, 4 for the twos.
TEST(Porder, StableAscendingOrder) {
  struct Case {
    std::vector<double> x;
    std::vector<int> expected;
  };
  const std::vector<Case> cases = {
      {{}, {}},
      {{5.0}, {0}},
      {{1.0, 2.0, 2.0, 3.0}, {0, 1, 2, 3}},
      {{3.0, 1.0, 2.0}, {1, 2, 0}},
      {{5.0, 4.0, 3.0, 2.0, 1.0}, {4, 3, 2, 1, 0}},
      {{2.0, 1.0, 2.0, 1.0, 2.0}, {1, 3, 0, 2, 4}},
      {{1.0, 1.0, 0.0, 1.0}, {2, 0, 1, 3}},
      {{-99.0, 6.0, -99.0, 1.0, 7.0, 2.0, 3.0}, {0, 2, 3, 5, 6, 1, 4}},
      {{4.0, 8.0, 2.0, 6.0, 1.0, 3.0, 7.0, 5.0}, {4, 2, 5, 0, 7, 3, 6, 1}},
  };
  for (const Case& c : cases) {
    // No valid index is -1, so a slot that porder leaves unwritten fails the comparison.
    std::vector<int> ix(c.x.size(), -1);
    porder(c.x.data(), static_cast<int>(c.x.size()), ix.data());
    EXPECT_EQ(ix, c.expected);
  }
}

// The order by an ordered search tree (equal values go right), taken as the
// reference for porder: the in-order walk of the tree.
std::vector<int> tree_order(const std::vector<double>& x) {
  // Nodes are numbered from 1 so that 0 can mean "no child"; node j stands for x[j - 1].
  const int n = static_cast<int>(x.size());
  std::vector<int> left(n + 1, 0), right(n + 1, 0), order;
  for (int j = 2; j <= n; ++j) {
    int node = 1;
    for (;;) {
      // The reference lets the assignment below link the new node straight into its parent. Nodes
      // are inserted in index order, so sending ties right makes the walk meet them later, which
      // is what makes this order stable.
      int& child = x[j - 1] >= x[node - 1] ? right[node] : left[node];
      if (child == 0) {
        child = j;
        break;
      }
      node = child;
    }
  }
  // An explicit stack replaces recursion because sorted or all-equal records turn the tree into a
  // single chain as deep as the record is long.
  std::vector<int> stack;
  // An empty record starts at 0 with an empty stack, so the walk is skipped and the order stays
  // empty.
  int node = n > 0 ? 1 : 0;
  while (node != 0 || !stack.empty()) {
    for (; node != 0; node = left[node]) stack.push_back(node);
    node = stack.back();
    stack.pop_back();
    order.push_back(node - 1);
    node = right[node];
  }
  return order;
}

// Records drawn from a few values (ties everywhere, as thresholds give),
// from many values, sorted, reversed and all equal; the order must be the
// tree's, index for index.
TEST(Porder, SameOrderAsSearchTree) {
  struct Draw {
    int n;
    int distinct;  // 0: continuous values
  };
  const std::vector<Draw> draws = {{2, 1}, {3000, 1}, {17, 2}, {300, 3}, {1000, 7}, {5000, 2},
                                   {999, 0}, {4000, 0}, {kMaxPlotYears, 40}};
  // The fixed seed repeats the records from run to run. Another standard library may draw
  // different ones, which does no harm because the expected order is computed from each record.
  std::mt19937_64 gen(19);
  for (const Draw& d : draws) {
    std::vector<double> x(static_cast<size_t>(d.n));
    // The bounds of uniform_int_distribution must not be reversed, so the maximum with 0 covers
    // distinct = 0, where level is built but not drawn from.
    std::uniform_int_distribution<int> level(0, std::max(d.distinct - 1, 0));
    std::normal_distribution<double> value(3.5, 0.3);
    // Steps of 0.5 from -99 are exact in binary, so repeated levels are true ties: 3 distinct
    // values are -99, -98.5 and -98.
    for (double& v : x) v = d.distinct > 0 ? -99.0 + 0.5 * level(gen) : value(gen);
    std::vector<std::vector<double>> variants = {x, x, x};
    std::sort(variants[1].begin(), variants[1].end());
    // Sorting through reverse iterators leaves the record in descending order.
    std::sort(variants[2].rbegin(), variants[2].rend());
    for (const std::vector<double>& v : variants) {
      std::vector<int> ix(v.size(), -1);
      porder(v.data(), static_cast<int>(v.size()), ix.data());
      EXPECT_EQ(ix, tree_order(v)) << d.n << " values, " << d.distinct << " distinct";
    }
  }
}

TEST(Porder, TooManyValuesStops) {
  std::vector<double> x(kMaxPlotYears + 1, 1.0);
  std::vector<int> ix(x.size());
  std::ostringstream out;
  set_console_stream(&out);
  EXPECT_THROW(porder(x.data(), static_cast<int>(x.size()), ix.data()), RunStop);
  // The stream must be detached before out is destroyed. EXPECT_THROW records a failure without
  // leaving the test, so this line is still reached.
  set_console_stream(nullptr);
  EXPECT_NE(out.str().find("10000"), std::string::npos);
}

TEST(Shellsort, SortsAscending) {
  const std::vector<std::vector<double>> cases = {
      {}, {1.0}, {2.0, 1.0}, {3.0, -1.0, 2.0, -1.0, 0.5}, {9, 8, 7, 6, 5, 4, 3, 2, 1, 0, -1}};
  const std::vector<std::vector<double>> expected = {
      {}, {1.0}, {1.0, 2.0}, {-1.0, -1.0, 0.5, 2.0, 3.0}, {-1, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9}};
  for (size_t i = 0; i < cases.size(); ++i) {
    std::vector<double> x = cases[i];
    shellsort(x.data(), static_cast<int>(x.size()));
    EXPECT_EQ(x, expected[i]);
  }
}

// Band counts: thresholds 0 and 5; the value 7 has threshold 0 but lies in
// the band above 5; two years are censored at 5.
TEST(Arrange, GroupsCountsByBandAndAccumulates) {
  // Years 0 and 2 lie below their threshold of 5 and are censored. The observed values 1, 2, 3
  // fall in the band from 0 to 5 and 6, 7 above it, so nd is {3, 2}. Nothing lies below 0, while
  // the two censored years and 1, 2, 3 lie below 5, so nb is {0, 5}.
  const std::vector<double> x = {-99.0, 6.0, -99.0, 1.0, 7.0, 2.0, 3.0};
  const std::vector<double> xd = {5.0, 5.0, 5.0, 0.0, 0.0, 0.0, 0.0};
  int nt = 0, nval = 0;
  std::vector<int> nd(7, -1), nb(7, -1);
  std::vector<double> y(7, 0.0);
  arrange(x.data(), xd.data(), 7, nt, nd.data(), nb.data(), nval, y.data());
  EXPECT_EQ(nt, 2);
  EXPECT_EQ(nval, 5);
  EXPECT_EQ(std::vector<int>(nd.begin(), nd.begin() + 2), (std::vector<int>{3, 2}));
  EXPECT_EQ(std::vector<int>(nb.begin(), nb.begin() + 2), (std::vector<int>{0, 5}));
  EXPECT_EQ(std::vector<double>(y.begin(), y.begin() + 5), (std::vector<double>{1, 2, 3, 6, 7}));
}

TEST(Arrange, ValueEqualToThresholdIsObservedAndEmptyRecordHasNoGroups) {
  const double x[] = {5.0, 4.0, 6.0};
  const double xd[] = {5.0, 5.0, 5.0};
  int nt = 0, nval = 0, nd[3], nb[3];
  double y[3];
  arrange(x, xd, 3, nt, nd, nb, nval, y);
  EXPECT_EQ(nt, 1);
  EXPECT_EQ(nval, 2);
  EXPECT_EQ(nb[0], 1);
  // nt and nval still hold 1 and 2 from the call before, so the zeros below show that an empty
  // record resets them.
  arrange(x, xd, 0, nt, nd, nb, nval, y);
  EXPECT_EQ(nt, 0);
  EXPECT_EQ(nval, 0);
}

// Positions by year, hand-worked from the band formulas with the single-
// precision ratios above.
TEST(Ppfit, PositionsByYear) {
  struct Case {
    const char* name;
    std::vector<double> x;
    std::vector<double> xd;
    std::vector<double> expected;
  };
  // Each ratio is the share of years reaching the upper threshold, for example r = 2 observed
  // above 5 out of 2 + 5. In the last case 6 is the lower of two values above 5 and gets (1 - r) +
  // r / 3, about 0.81, while 1 is the lowest of three below and gets (1 - r) / 4, about 0.18.
  // Ratios in double would miss the 1e-15 tolerance by far.
  const double p = kR7of10, q = kR3of5, r = kR2of7;
  const std::vector<Case> cases = {
      {"one threshold, nothing censored: Weibull r/(n+1)", {3, 1, 2}, {0, 0, 0}, {0.75, 0.25, 0.5}},
      {"equal values keep their year order", {2, 1, 2, 2}, {0, 0, 0, 0}, {0.4, 0.2, 0.6, 0.8}},
      {"one threshold, 3 censored and 7 observed",
       {12, 1, 10, 16, 2, 11, 15, 3, 13, 14},
       {5, 5, 5, 5, 5, 5, 5, 5, 5, 5},
       {(1 - p) + p * 3 / 8, (1 - p) * 1 / 4, (1 - p) + p * 1 / 8, (1 - p) + p * 7 / 8, (1 - p) * 2 / 4,
        (1 - p) + p * 2 / 8, (1 - p) + p * 6 / 8, (1 - p) * 3 / 4, (1 - p) + p * 4 / 8, (1 - p) + p * 5 / 8}},
      {"no observed value between the two thresholds",
       {-1, 7, 3, 6, 8},
       {0, 0, 5, 5, 5},
       {(1 - q) / 2, (1 - q) + q * 2 / 4, (1 - q) / 2, (1 - q) + q * 1 / 4, (1 - q) + q * 3 / 4}},
      {"two thresholds, observed values in both bands",
       {-99, 6, -99, 1, 7, 2, 3},
       {5, 5, 5, 0, 0, 0, 0},
       {(1 - r) / 3, (1 - r) + r / 3, 2 * (1 - r) / 3, (1 - r) / 4, (1 - r) + 2 * r / 3, (1 - r) / 2,
        3 * (1 - r) / 4}},
  };
  for (const Case& c : cases) {
    const int n = static_cast<int>(c.x.size());
    double mu = 0, sigma = 0;
    std::vector<double> ppall(n, -1.0), xsynth(n, -1.0);
    ppfit(n, c.x.data(), c.xd.data(), mu, sigma, ppall.data(), xsynth.data());
    for (int i = 0; i < n; ++i) {
      EXPECT_NEAR(ppall[i], c.expected[i], 1e-15) << c.name << ", year " << i;
    }
  }
}

// The single-precision ratio shows: with 0.7 in double the third position
// would be 0.5625 exactly.
TEST(Ppfit, BandRatioIsSinglePrecision) {
  const double x[] = {12, 1, 10, 16, 2, 11, 15, 3, 13, 14};
  const double xd[] = {5, 5, 5, 5, 5, 5, 5, 5, 5, 5};
  double mu, sigma, ppall[10], xsynth[10];
  ppfit(10, x, xd, mu, sigma, ppall, xsynth);
  // The position equals 1 - 5p/8, so the 1.2e-8 by which the float ratio falls short of 0.7 raises
  // it by about 7.5e-9, far more than the 4 units in the last place that EXPECT_DOUBLE_EQ allows.
  EXPECT_DOUBLE_EQ(ppall[0], (1 - kR7of10) + kR7of10 * 3 / 8);
  EXPECT_NE(ppall[0], 0.5625);
}

// mu, sigma and the censored years' companion values; references from
// scipy (norm.ppf, least squares of ln y on z) computed offline.
TEST(Ppfit, FittedLineAndSyntheticValues) {
  const double x[] = {12, 1, 10, 16, 2, 11, 15, 3, 13, 14};
  const double xd[] = {5, 5, 5, 5, 5, 5, 5, 5, 5, 5};
  double mu, sigma, ppall[10], xsynth[10];
  ppfit(10, x, xd, mu, sigma, ppall, xsynth);
  EXPECT_NEAR(mu, 2.4241413848142366, 1e-6);
  EXPECT_NEAR(sigma, 0.2887364293195495, 1e-6);
  struct Synth {
    int year;
    double z;  // normal quantile of the year's position
  };
  // The three censored years have positions 0.3 * r / 4, that is 0.075, 0.15 and 0.225, and z is
  // the normal quantile of each.
  for (const Synth& s : {Synth{1, -1.4395314498849905}, Synth{4, -1.0364333639298176},
                         Synth{7, -0.7554149965494539}}) {
    // The line is fitted to logarithms, so the companion value is exp(mu + sigma * z). Year 1 gets
    // about 7.45, which is not clipped to its threshold of 5.
    EXPECT_NEAR(std::log(xsynth[s.year]), 2.4241413848142366 + 0.2887364293195495 * s.z, 2e-6);
  }
  // Observed years must come back exactly as given, hence no tolerance.
  for (int i : {0, 2, 3, 5, 6, 8, 9}) EXPECT_EQ(xsynth[i], x[i]);
}

TEST(Ppsolve, LeastSquaresLineAndDegenerateCases) {
  // z = -0.6744897501960817, 0, +0.67448975 (scipy); w = 1, 2, 3.
  const double y[] = {std::exp(1.0), std::exp(2.0), std::exp(3.0)};
  // The quantiles are symmetric about 0, so mu is the mean of 1, 2, 3 and sigma is 1 / 0.67449 =
  // 1.4826.
  const double pp[] = {0.25, 0.5, 0.75};
  double mu = 0, sigma = 0;
  ppsolve(y, pp, 3, mu, sigma);
  EXPECT_NEAR(mu, 2.0, 1e-6);
  EXPECT_NEAR(sigma, 1.482602218505602, 1e-6);
  // A slope needs two distinct quantiles. mu and sigma enter the loop finite from the fit above,
  // so the checks also show that ppsolve overwrites them.
  for (int nval : {0, 1}) {
    ppsolve(y, pp, nval, mu, sigma);
    EXPECT_FALSE(std::isfinite(mu)) << nval;
    EXPECT_FALSE(std::isfinite(sigma)) << nval;
  }
}

TEST(Ppfit, AllCensoredGivesPositionsAndNonFiniteLine) {
  const double x[] = {1, 2, 3};
  const double xd[] = {5, 5, 5};
  double mu, sigma, ppall[3], xsynth[3];
  ppfit(3, x, xd, mu, sigma, ppall, xsynth);
  // B(1) = 3, A(1) = 0: pe(1) = 0, censored years get r/4.
  EXPECT_DOUBLE_EQ(ppall[0], 0.25);
  EXPECT_DOUBLE_EQ(ppall[1], 0.5);
  EXPECT_DOUBLE_EQ(ppall[2], 0.75);
  // With no observed value the fit has no points, yet the positions above are still filled in.
  EXPECT_FALSE(std::isfinite(mu));
  EXPECT_FALSE(std::isfinite(sigma));
}

}  // namespace
}  // namespace torrenta
