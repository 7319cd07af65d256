#include "emafit/low_outliers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "emafit/fit_state.h"
#include "utilityfuncs/fortran_format.h"
#include "utilityfuncs/run_stop.h"
#include "console_capture.h"

namespace torrenta {
namespace {

struct Years {
  std::vector<double> ql, qu, tl, tu;
  LowOutlierPass pass{};  // of the pass that made these years
  int n() const { return int(ql.size()); }
};

// Systematic years: exact values with thresholds (-99, 99).
Years exact_years(const std::vector<double>& x) {
  Years y;
  for (double v : x) {
    y.ql.push_back(v);
    y.qu.push_back(v);
    y.tl.push_back(-99.0);
    y.tu.push_back(99.0);
  }
  return y;
}

// One pass into separate output arrays.
Years run_pass(const Years& in, double gbthrsh0, double reg_skew = 0.0, double reg_mse = -99.0) {
  Years out = in;
  out.pass = gbtest(in.n(), in.ql.data(), in.qu.data(), in.tl.data(), in.tu.data(), gbthrsh0, reg_skew,
         reg_mse, out.ql.data(), out.qu.data(), out.tl.data(), out.tu.data());
  return out;
}

// The same pass with the outputs in the input arrays.
Years run_pass_in_place(Years y, double gbthrsh0, double reg_skew = 0.0, double reg_mse = -99.0) {
  y.pass = gbtest(y.n(), y.ql.data(), y.qu.data(), y.tl.data(), y.tu.data(), gbthrsh0, reg_skew, reg_mse,
         y.ql.data(), y.qu.data(), y.tl.data(), y.tu.data());
  return y;
}

void expect_same_years(const Years& a, const Years& b, const char* what) {
  for (int i = 0; i < a.n(); ++i) {
    EXPECT_EQ(a.ql[i], b.ql[i]) << what << " year " << i;
    EXPECT_EQ(a.qu[i], b.qu[i]) << what << " year " << i;
    EXPECT_EQ(a.tl[i], b.tl[i]) << what << " year " << i;
    EXPECT_EQ(a.tu[i], b.tu[i]) << what << " year " << i;
  }
}

// ---------------------------------------------------------------------------
// A user threshold above -6 replaces the test.

TEST(GbUserThreshold, RecodingTable) {
  const double t50 = std::log10(50.0);
  struct Case {
    const char* what;
    Years in;
    double gbthrsh0;
    Years want;
    int nlow;
  };
  const double l30 = std::log10(30.0), l40 = std::log10(40.0), l60 = std::log10(60.0),
               l80 = std::log10(80.0);
  const Case cases[] = {
      // Peaks 30, 40, 60, 80 with threshold 50: the two below become
      // intervals [-6, log10 50]; every perception threshold is raised to at
      // least log10 50 (the last year's threshold 2 is already higher).
      {"30 40 60 80 below 50",
       {{l30, l40, l60, l80}, {l30, l40, l60, l80}, {-99, 0.5, -99, 2.0}, {99, 99, 3.0, 99}},
       t50,
       {{-6, -6, l60, l80}, {t50, t50, l60, l80}, {t50, t50, t50, 2.0}, {99, 99, 3.0, 99}},
       2},
      // A value equal to the threshold stays exact.
      {"equal to the threshold",
       {{l30, l40, l60}, {l30, l40, l60}, {-99, -99, -99}, {99, 99, 99}},
       l40,
       {{-6, l40, l60}, {l40, l40, l60}, {l40, l40, l40}, {99, 99, 99}},
       1},
      // A negligible flow (at or below -6) and an interval wholly below the
      // threshold are recoded and counted; an interval reaching above it is
      // kept.
      {"negligible flow and intervals",
       {{-7, -99, 1.0, l60}, {-7, 1.0, 2.5, l60}, {-99, -99, -99, -99}, {99, 99, 99, 99}},
       t50,
       {{-6, -6, 1.0, l60}, {t50, t50, 2.5, l60}, {t50, t50, t50, t50}, {99, 99, 99, 99}},
       2},
  };
  for (const Case& c : cases) {
    const Years got = run_pass(c.in, c.gbthrsh0);
    EXPECT_EQ(got.pass.nlow, c.nlow) << c.what;
    EXPECT_EQ(got.pass.gbcrit, c.gbthrsh0) << c.what;
    EXPECT_EQ(got.pass.gbthresh, c.gbthrsh0) << c.what;
    expect_same_years(got, c.want, c.what);
    expect_same_years(run_pass_in_place(c.in, c.gbthrsh0), c.want, c.what);
  }
}

TEST(GbUserThreshold, SecondPassFindsNothing) {
  const double t50 = std::log10(50.0);
  Years y = exact_years({std::log10(30.0), std::log10(40.0), std::log10(60.0)});
  y = run_pass_in_place(y, t50);
  ASSERT_EQ(y.pass.nlow, 2);
  EXPECT_EQ(run_pass_in_place(y, t50).pass.nlow, 0);
}

// ---------------------------------------------------------------------------
// Too few exact values: no test, nothing recoded, critical value and
// threshold -99.

TEST(GbInadequate, FiveExactValues) {
  struct Case {
    const char* what;
    double gbthrsh0;
  };
  // -6 itself is not a user threshold (the comparison is strict).
  const Case cases[] = {{"no user threshold", -99.0}, {"threshold -6", -6.0}};
  // Five exact values above -6, two negligible ones (not in the sample),
  // three intervals; n = 10.
  Years in = exact_years({2.0, 2.5, -6.0, 3.0, 2.2, -8.0, 2.7});
  for (double qu : {1.0, 2.0, 1.5}) {
    in.ql.push_back(-99);
    in.qu.push_back(qu);
    in.tl.push_back(qu);
    in.tu.push_back(99);
  }
  in.tl[0] = -150.0;  // raised to the critical value -99
  Years want = in;
  want.tl[0] = -99.0;
  for (const Case& c : cases) {
    ConsoleCapture console;
    const Years got = run_pass(in, c.gbthrsh0);
    EXPECT_EQ(console.text(), " inadequate data for grubbs-beck test 11\n") << c.what;
    EXPECT_EQ(got.pass.gbcrit, -99.0) << c.what;
    EXPECT_EQ(got.pass.gbthresh, -99.0) << c.what;
    EXPECT_EQ(got.pass.nlow, 0) << c.what;
    expect_same_years(got, want, c.what);
  }
}

// ---------------------------------------------------------------------------
// The test itself.

TEST(GbTest, CriticalDeviate) {
  // K_N = (3.345 sqrt(log10 N) - 0.9043) - 0.4046 log10 N with the widened
  // single-precision constants; by hand for N = 10 (log10 N = 1):
  // 3.3450000286102295 - 0.9042999744415283 - 0.40459999442100525.
  EXPECT_NEAR(gb_deviate(10), 2.0361000597476959, 1e-15);
}

// Ten exact values, one far below the rest.  All years exact, so the EMA fit
// gives the bias-corrected sample moments: mean 2.8, variance 3.75/9 (by
// hand), and gbcrit = 2.8 - sqrt(3.75/9)*2.0361000597476959 = 1.48573.  The
// threshold is the smallest value above it, 2.8, which itself stays exact.
TEST(GbTest, TenValuesOneLowOutlier) {
  const std::vector<double> x = {3.0, 3.1, 2.9, 3.2, 2.8, 3.05, 2.95, 3.15, 2.85, 1.0};
  const Years in = exact_years(x);
  const double want_crit = 2.8 - std::sqrt(3.75 / 9.0) * 2.0361000597476959;
  struct Case {
    const char* what;
    double reg_skew, reg_mse;
  };
  // With exact data the skew option cannot move the mean and variance.
  const Case cases[] = {{"at-site", 0.0, -99.0}, {"weighted", -0.3, 0.3}, {"regional", 0.4, 0.0}};
  for (const Case& c : cases) {
    const Years got = run_pass(in, -99.0, c.reg_skew, c.reg_mse);
    EXPECT_NEAR(got.pass.gbcrit, want_crit, 1e-13) << c.what;
    EXPECT_EQ(got.pass.gbthresh, 2.8) << c.what;
    EXPECT_EQ(got.pass.nlow, 1) << c.what;
    Years want = in;
    want.ql[9] = -6.0;
    want.qu[9] = 2.8;
    for (double& t : want.tl) t = got.pass.gbcrit;
    expect_same_years(got, want, c.what);
    expect_same_years(run_pass_in_place(in, -99.0, c.reg_skew, c.reg_mse), want, c.what);
  }
}

// ---------------------------------------------------------------------------

TEST(GbCompress, RowsInOrderOfFirstAppearance) {
  // (a, b), (a, b), (c, d), (a, b): rows (3, a, b) and (1, c, d), total 4.
  const double tl[] = {1.5, 1.5, -99.0, 1.5};
  const double tu[] = {99.0, 99.0, 99.0, 99.0};
  int nt = -1;
  double nobs[100], tl2[99], tu2[99];
  compress2(4, tl, tu, nt, nobs, tl2, tu2);
  ASSERT_EQ(nt, 2);
  EXPECT_EQ(nobs[0], 3.0);
  EXPECT_EQ(tl2[0], 1.5);
  EXPECT_EQ(tu2[0], 99.0);
  EXPECT_EQ(nobs[1], 1.0);
  EXPECT_EQ(tl2[1], -99.0);
  EXPECT_EQ(tu2[1], 99.0);
  EXPECT_EQ(nobs[2], 4.0);
}

TEST(GbCompress, PairsDifferingInOneBoundAreDistinct) {
  const double tl[] = {1.0, 1.0, 2.0};
  const double tu[] = {3.0, 4.0, 3.0};
  int nt = 0;
  double nobs[100], tl2[99], tu2[99];
  compress2(3, tl, tu, nt, nobs, tl2, tu2);
  EXPECT_EQ(nt, 3);
  EXPECT_EQ(nobs[3], 3.0);
}

// ---------------------------------------------------------------------------
// Capacities: a clear message and a stop, never an overrun.

TEST(GbCapacity, TableAndSampleLimits) {
  {
    // 99 distinct pairs fit the fit's table; 100 do not.
    std::vector<double> tl(100), tu(100, 99.0);
    for (int i = 0; i < 100; ++i) tl[i] = i;
    int nt = 0;
    std::vector<double> nobs(101, -1.0), tl2(100, -1.0), tu2(100, -1.0);
    compress2(99, tl.data(), tu.data(), nt, nobs.data(), tl2.data(), tu2.data());
    EXPECT_EQ(nt, 99);
    EXPECT_EQ(nobs[99], 99.0);
    ConsoleCapture console;
    EXPECT_THROW(compress2(100, tl.data(), tu.data(), nt, nobs.data(), tl2.data(), tu2.data()),
                 RunStop);
    EXPECT_NE(console.text().find("(compress2)"), std::string::npos);
    EXPECT_EQ(tl2[99], -1.0);  // nothing written past the table
  }
  {
    // 10001 exact values exceed the test sample.
    std::vector<double> x(10001);
    for (int i = 0; i < 10001; ++i) x[i] = 2.0 + 1e-4 * i;
    const Years in = exact_years(x);
    ConsoleCapture console;
    try {
      run_pass(in, -99.0);
      ADD_FAILURE() << "no stop";
    } catch (const RunStop& stop) {
      EXPECT_EQ(stop.status(), kExitFitStop);
    }
    EXPECT_NE(console.text().find("(gbtest)"), std::string::npos);
  }
}

}  // namespace
}  // namespace torrenta
