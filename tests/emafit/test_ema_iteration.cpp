#include "emafit/ema_iteration.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "emafit/fit_state.h"
#include "emafit/expected_moments.h"
#include "utilityfuncs/fortran_format.h"
#include "utilityfuncs/run_stop.h"
#include "console_capture.h"

namespace torrenta {
namespace {

struct Moments {
  double mean, var, skew;
};

// Bias-corrected sample moments, computed directly in long double:
// variance sum(d^2)/(n-1), skew n sum(d^3)/((n-1)(n-2) var^1.5).
Moments sample_moments(const std::vector<double>& x) {
  const long double n = x.size();
  long double s = 0;
  for (double v : x) s += v;
  const long double mu = s / n;
  long double s2 = 0, s3 = 0;
  for (double v : x) {
    const long double d = v - mu;
    s2 += d * d;
    s3 += d * d * d;
  }
  const long double var = s2 / (n - 1);
  const long double skew = n * s3 / ((n - 1) * (n - 2) * std::pow(var, 1.5L));
  return {double(mu), double(var), double(skew)};
}

// Runs the fit on exactly known values.
// The number of updates it made goes to *updates when given.
Moments fit_exact(const std::vector<double>& x, double as_mse, double reg_skew, double reg_mse,
                  int* updates = nullptr) {
  double m[3];
  const int made = p3est_ema(int(x.size()), x.data(), x.data(), as_mse, reg_skew, reg_mse, m);
  if (updates != nullptr) *updates = made;
  return {m[0], m[1], m[2]};
}

// ---------------------------------------------------------------------------
// All years exact: every expectation returns the value itself, so the second
// update repeats the first and the fit returns the bias-corrected sample
// moments after two updates.

const std::vector<double> kSkewedUp = {1, 2, 3, 4, 10};
// By hand: mean 4, sum d^2 = 50, sum d^3 = 180; var = 12.5;
// skew = 5*180/(4*3*12.5^1.5) = 1.6970562748477143.
constexpr double kSkewedUpSkew = 1.6970562748477143;

TEST(EmaAllExact, HandCalculatedSample) {
  int updates = 0;
  const Moments m = fit_exact(kSkewedUp, 1.0, 0.0, -99, &updates);
  EXPECT_DOUBLE_EQ(m.mean, 4.0);
  EXPECT_DOUBLE_EQ(m.var, 12.5);
  EXPECT_NEAR(m.skew, kSkewedUpSkew, 1e-14);
  EXPECT_EQ(updates, 2);
}

TEST(EmaAllExact, SampleMomentsInTwoUpdates) {
  const std::vector<std::vector<double>> samples = {
      {2.31, 2.87, 3.02, 2.55, 3.40, 2.98, 3.75, 2.66, 3.11, 2.49, 4.02, 3.20},
      {0.5, 0.51, 0.52, 0.9, 0.53, 0.54},
      {-1.2, 0.3, 2.2, 0.0, 1.1, 5.6, 0.7},
  };
  for (const auto& x : samples) {
    const Moments want = sample_moments(x);
    int updates = 0;
    const Moments got = fit_exact(x, 1.0, 0.0, -99, &updates);
    EXPECT_NEAR(got.mean, want.mean, 1e-14 * std::fabs(want.mean) + 1e-15);
    EXPECT_NEAR(got.var, want.var, 1e-13 * want.var);
    EXPECT_NEAR(got.skew, want.skew, 1e-12);
    EXPECT_EQ(updates, 2);
  }
}

// ---------------------------------------------------------------------------
// The regional-MSE codes.  Sample kSkewedUp, regional skew 0.5, at-site MSE
// 0.1; none of the skews reaches a bound (skxmax = 2*sqrt(12.5)/(4-10) < -1).

TEST(EmaRegionalCode, SkewUsedByCode) {
  struct Case {
    const char* what;
    double reg_mse;
    double want_skew;
  };
  const double rskew = 0.5, as_mse = 0.1;
  const Case cases[] = {
      {"zero: regional skew", 0.0, rskew},
      {"-97.5: regional skew", -97.5, rskew},
      {"-98: at-site skew", -98.0, kSkewedUpSkew},
      {"-99: at-site skew", -99.0, kSkewedUpSkew},
      {"-1e10: at-site skew", -1e10, kSkewedUpSkew},
      {"0.3: weighted", 0.3, (0.5 * 0.1 + kSkewedUpSkew * 0.3) / 0.4},
      {"1e-12: nearly at-site", 1e-12, (0.5 * 0.1 + kSkewedUpSkew * 1e-12) / (0.1 + 1e-12)},
  };
  for (const Case& c : cases) {
    const Moments m = fit_exact(kSkewedUp, as_mse, rskew, c.reg_mse);
    EXPECT_NEAR(m.skew, c.want_skew, 1e-13) << c.what;
    EXPECT_DOUBLE_EQ(m.mean, 4.0) << c.what;
    EXPECT_DOUBLE_EQ(m.var, 12.5) << c.what;
  }
}

// ---------------------------------------------------------------------------
// The skew bound: the largest of the skew, -1.41 and skxmax, the skew at
// which the upper bound mean - 2 sigma/G equals the largest lower bound.

TEST(EmaSkewBound, RegionalSkewBelowTheBounds) {
  struct Case {
    const char* what;
    std::vector<double> x;
    double want_skew;
    double want_skxmax;
  };
  // {1..5}: mean 3, var 2.5, skxmax = 2 sqrt(2.5)/(3 - 5) = -1.58 < -1.41.
  // {1,2,3,4,10}: skxmax = 2 sqrt(12.5)/(4 - 10) = -1.1785 > -1.41.
  const Case cases[] = {
      {"floor", {1, 2, 3, 4, 5}, -1.41, -std::sqrt(2.5)},
      {"skxmax", {1, 2, 3, 4, 10}, -std::sqrt(12.5) / 3.0, -std::sqrt(12.5) / 3.0},
  };
  for (const Case& c : cases) {
    const Moments m = fit_exact(c.x, 1.0, -2.0, 0.0);
    EXPECT_NEAR(m.skew, c.want_skew, 1e-14) << c.what;
    // The bound of the converged moments: the regional skew -2 replaced.
    const double fitted[3] = {m.mean, m.var, -2.0};
    SkewBound bound{};
    momsadj(int(c.x.size()), c.x.data(), fitted, &bound);
    EXPECT_DOUBLE_EQ(bound.sk0, -2.0) << c.what;
    EXPECT_DOUBLE_EQ(bound.sk141, -1.41) << c.what;
    EXPECT_NEAR(bound.skxmax, c.want_skxmax, 1e-14) << c.what;
  }
}

TEST(EmaSkewBound, MomsadjCandidates) {
  struct Case {
    const char* what;
    std::vector<double> ql;
    double m[3];
    double want;
  };
  const Case cases[] = {
      // Every lower bound below the mean (all years censored): skxmax > 0
      // forces a positive skew.  2*0.5/(2 - 1.5) = 2.
      {"all below the mean", {-6.0, 1.0, 1.5, -99.0}, {2.0, 0.25, -0.5}, 2.0},
      // Skew above both: kept.  skxmax = 2*0.5/(2 - 3) = -1.
      {"skew kept", {1.0, 3.0, 2.5}, {2.0, 0.25, 0.3}, 0.3},
      // Skew below the floor and skxmax = 2*0.5/(2 - 2.25) = -4: floor.
      {"floor", {2.25, 1.0}, {2.0, 0.25, -3.0}, -1.41},
      // Skew below the floor, skxmax = 2*0.5/(2 - 3) = -1 above it.
      {"skxmax", {1.0, 3.0}, {2.0, 0.25, -3.0}, -1.0},
  };
  for (const Case& c : cases) {
    SkewBound bound{};
    EXPECT_DOUBLE_EQ(momsadj(int(c.ql.size()), c.ql.data(), c.m, &bound), c.want) << c.what;
    EXPECT_DOUBLE_EQ(bound.sk0, c.m[2]) << c.what;
  }
}

// ---------------------------------------------------------------------------

TEST(EmaDistance, WeightsAndNewerVariance) {
  // (0.5^2)/4 + (2^2)/(10*4^2) + (0.4^2)/100 = 0.0625 + 0.025 + 0.0016.
  const double m1[3] = {1.0, 2.0, 0.5};
  const double m2[3] = {1.5, 4.0, 0.1};
  EXPECT_NEAR(dist_p3(m1, m2), 0.0891, 1e-16);
  EXPECT_EQ(dist_p3(m2, m2), 0.0);
}

// ---------------------------------------------------------------------------
// One update against the expectation step written out in the test: every
// year's conditional moments from mp3, then the mean, the central sums
// (expanded binomially for interval years) and the bias-corrected moments,
// summed in long double.  Many interval years share a lower bound and differ
// in the upper one; some recur far apart and some next to each other.

TEST(EmaUpdate, MatchesDirectExpectationStep) {
  std::vector<double> ql, qu;
  for (int j = 0; j < 2000; ++j) {
    if (j % 50 == 0) {
      const double x = 2.4 + 0.023 * (j / 50);
      ql.push_back(x);
      qu.push_back(x);
    }
    ql.push_back(-99.0);
    qu.push_back(j % 3 == 0 ? 2.9 : 2.0 + 0.0005 * j);
    if (j % 7 == 0) {  // an adjacent repeat
      ql.push_back(ql.back());
      qu.push_back(qu.back());
    }
  }
  const int n = int(ql.size());
  const double mc_old[3] = {3.0, 0.09, 0.3};

  std::vector<long double> e1(n), e2(n), e3(n);
  for (int i = 0; i < n; ++i) {
    double e[3];
    mp3(ql[i], qu[i], mc_old, e, 3);
    e1[i] = e[0];
    e2[i] = e[1];
    e3[i] = e[2];
  }
  long double s1 = 0;
  for (int i = 0; i < n; ++i) s1 += e1[i];
  const long double mu = s1 / n;
  long double se2 = 0, se3 = 0, sc2 = 0, sc3 = 0;
  for (int i = 0; i < n; ++i) {
    if (ql[i] == qu[i]) {
      const long double d = ql[i] - mu;
      se2 += d * d;
      se3 += d * d * d;
    } else {
      sc2 += e2[i] - 2 * mu * e1[i] + mu * mu;
      sc3 += e3[i] - 3 * mu * e2[i] + 3 * mu * mu * e1[i] - mu * mu * mu;
    }
  }
  const long double nn = n;
  const long double var = (nn / (nn - 1) * se2 + sc2) / nn;
  const long double skew =
      (nn * nn / ((nn - 1) * (nn - 2)) * se3 + sc3) / (nn * std::pow(var, 1.5L));

  double m[3];
  moms_p3(n, ql.data(), qu.data(), mc_old, m);
  EXPECT_NEAR(m[0], double(mu), 1e-13);
  EXPECT_NEAR(m[1], double(var), 1e-13);
  EXPECT_NEAR(m[2], double(skew), 1e-11);
}

// The exactly known years take the powers of their values in place of a
// call of mp3: the update must give the same bits either way, from iterates
// near the data and from iterates whose support ends inside the data (the
// exact values beyond the bound, on either side), with and without
// interval years around them.
TEST(EmaUpdate, ExactYearPowersGiveTheBitsOfMp3) {
  std::vector<double> ql, qu;
  for (int j = 0; j < 600; ++j) {
    const double x = 2.0 + 0.0037 * ((j * 137) % 600);
    ql.push_back(x);
    qu.push_back(x);
    if (j % 9 == 0) {  // a censored year and an interval year
      ql.push_back(-99.0);
      qu.push_back(2.6);
      ql.push_back(x - 0.05);
      qu.push_back(x + 0.05);
    }
  }
  const std::vector<std::vector<double>> records_ql = {ql, std::vector<double>(ql.begin(), ql.begin() + 3)};
  const std::vector<std::vector<double>> records_qu = {qu, std::vector<double>(qu.begin(), qu.begin() + 3)};
  const Moments iterates[] = {{0.0, 1.0, 0.0},  {3.1, 0.16, 0.3},   {3.1, 0.16, -0.4},
                              {3.1, 0.01, 2.0}, {2.9, 0.04, -2.5},  {3.0, 1e-6, 0.0},
                              {3.1, 0.16, 1e-9}, {50.0, 4.0, 0.1}};
  for (size_t r = 0; r < records_ql.size(); ++r) {
    const int n = int(records_ql[r].size());
    for (const Moments& it : iterates) {
      const double mc_old[3] = {it.mean, it.var, it.skew};
      double fast[3], full[3];
      moms_p3(n, records_ql[r].data(), records_qu[r].data(), mc_old, fast);
      moms_p3(n, records_ql[r].data(), records_qu[r].data(), mc_old, full, false);
      EXPECT_EQ(std::memcmp(fast, full, sizeof fast), 0)
          << n << " years from (" << it.mean << ", " << it.var << ", " << it.skew << "): " << fast[0]
          << " " << fast[1] << " " << fast[2] << " against " << full[0] << " " << full[1] << " "
          << full[2];
    }
  }
}

// ---------------------------------------------------------------------------
// Records with censored years, against the fixed point of the same EMA
// equations solved offline in 40-digit arithmetic (mpmath: exact truncated
// P3 moments from the regularized incomplete gamma function, iterated until
// the change fell below 1e-35).  The fit stops when its distance is 1e-10,
// which leaves it about 1e-5 of the fixed point in mean and variance and
// about 2e-4 in skew for this record.

TEST(EmaCensored, MatchesFixedPoint) {
  std::vector<double> ql = {2.5, 2.7, 2.9, 3.0, 3.1, 3.2, 3.3, 3.35, 3.4, 3.6,
                            3.8, 4.1, 4.5, 2.8, 3.05, -99, -99, -99, 2.0, 4.0};
  std::vector<double> qu = ql;
  qu[15] = qu[16] = qu[17] = 2.3;
  qu[18] = 2.6;
  qu[19] = 99;
  struct Case {
    const char* what;
    double as_mse, reg_skew, reg_mse;
    Moments want;
  };
  const Case cases[] = {
      {"at-site", 1.0, 0.0, -99,
       {3.0929644735839842487, 0.57816824877755142823, 0.15697627045963075992}},
      {"weighted", 0.1, 0.6, 0.3,
       {3.1020391166185695969, 0.56349715997726930455, 0.35401755480950883117}},
  };
  for (const Case& c : cases) {
    double m[3];
    p3est_ema(int(ql.size()), ql.data(), qu.data(), c.as_mse, c.reg_skew, c.reg_mse, m);
    EXPECT_NEAR(m[0], c.want.mean, 5e-5) << c.what;
    EXPECT_NEAR(m[1], c.want.var, 5e-5) << c.what;
    EXPECT_NEAR(m[2], c.want.skew, 5e-4) << c.what;
  }
}

// ---------------------------------------------------------------------------
// Slow records: five exact values and many years censored below a threshold
// inside the data.  Convergence takes thousands of updates, so from iterate
// 1001 on every iterate is averaged with the five before it, announced by
// four console lines per component.

struct SlowRecord {
  std::vector<double> ql, qu;
};

SlowRecord slow_record(int censored, double threshold) {
  SlowRecord r{{3.0, 3.2, 2.8, 3.4, 2.9}, {3.0, 3.2, 2.8, 3.4, 2.9}};
  for (int i = 0; i < censored; ++i) {
    r.ql.push_back(-99.0);
    r.qu.push_back(threshold);
  }
  return r;
}

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

TEST(EmaCycling, AveragingAnnouncedForEveryIterateAfter1000) {
  const SlowRecord r = slow_record(100, 3.0);
  ConsoleCapture console;
  double m[3];
  const int updates = p3est_ema(int(r.ql.size()), r.ql.data(), r.qu.data(), 1.0, 0.0, -99, m);
  ASSERT_GT(updates, 1000);
  const std::vector<std::string> lines = lines_of(console.text());
  // Iterates 1001 .. updates + 1, three components, four lines each.
  ASSERT_EQ(lines.size(), std::size_t(12) * (updates - 999));
  for (std::size_t l = 0; l < lines.size(); ++l) {
    const int i = 1001 + int(l / 12);
    switch (l % 4) {
      case 0:
        ASSERT_EQ(lines[l], " (EMA): Convergence criteria not met, i = " + std::to_string(i));
        break;
      case 1:
        ASSERT_EQ(lines[l], "  -- Cycling likely: Correction implemented");
        break;
      default:  // the label in 10 characters, the mean in F10.3
        ASSERT_EQ(lines[l].size(), 20u) << lines[l];
        ASSERT_EQ(lines[l].substr(0, 10), " -- M_{i} ");
        ASSERT_EQ(lines[l][16], '.') << lines[l];
    }
  }
  // The last line shows the mean of the iterate before the converged one.
  EXPECT_NEAR(std::stod(lines.back().substr(10)), m[0], 0.0015);
}

TEST(EmaCycling, NoConvergenceAfter20000Updates) {
  const SlowRecord r = slow_record(300, 3.0);
  ConsoleCapture console;
  double m[3];
  try {
    p3est_ema(int(r.ql.size()), r.ql.data(), r.qu.data(), 1.0, 0.0, -99, m);
    FAIL() << "no stop";
  } catch (const RunStop& stop) {
    EXPECT_EQ(stop.status(), kExitFitStop);
  }
  const std::string text = console.text();
  const std::size_t at = text.find("\n  failure to converge in p3_mom\n");
  ASSERT_NE(at, std::string::npos);
  const std::vector<std::string> tail = lines_of(text.substr(at + 1));
  ASSERT_EQ(tail.size(), 22u);
  EXPECT_EQ(tail[0], "  failure to converge in p3_mom");
  EXPECT_EQ(tail[1], " 1 0 1 0 0");  // the start (0, 1, 0), no distance
  // Then iterates 2..10 and 19991..20001: index, three components, distance.
  for (std::size_t l = 2; l < tail.size(); ++l) {
    const int i = l <= 10 ? int(l) : 19991 + int(l) - 11;
    std::istringstream in(tail[l]);
    int index;
    double m1, m2, m3, d;
    ASSERT_TRUE(in >> index >> m1 >> m2 >> m3 >> d) << tail[l];
    EXPECT_EQ(index, i);
    EXPECT_GT(m2, 0.0) << tail[l];
    EXPECT_GT(d, 1e-10) << tail[l];
  }
}

// ---------------------------------------------------------------------------
// Records the iteration cannot work on stop the run with a message naming
// the routine, instead of dividing by zero or iterating on NaN.

TEST(EmaStops, UnusableRecords) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    const char* what;
    std::vector<double> x;
    int n;  // years handed over
    double as_mse, reg_skew, reg_mse;
    const char* message;
  };
  const std::vector<double> ok = {2.1, 2.6, 3.0, 2.4};
  const Case cases[] = {
      {"two years", {2.0, 3.0}, 2, 1.0, 0.0, -99, "(moms_p3)"},
      {"one year", {2.0}, 1, 1.0, 0.0, -99, "(moms_p3)"},
      {"no year", {2.0}, 0, 1.0, 0.0, -99, "(moms_p3)"},
      {"identical values: zero variance", {2.5, 2.5, 2.5, 2.5}, 4, 1.0, 0.0, -99, "(p3est_ema)"},
      {"overflowing values: infinite variance", {1e200, -1e200, 3e200, 0.5}, 4, 1.0, 0.0, -99,
       "(p3est_ema)"},
      {"NaN regional skew", ok, 4, 1.0, nan, 0.0, "(p3est_ema)"},
      {"NaN at-site MSE, weighted skew", ok, 4, nan, 0.2, 0.3, "(p3est_ema)"},
  };
  for (const Case& c : cases) {
    ConsoleCapture console;
    double m[3];
    try {
      p3est_ema(c.n, c.x.data(), c.x.data(), c.as_mse, c.reg_skew, c.reg_mse, m);
      ADD_FAILURE() << c.what << ": no stop";
    } catch (const RunStop& stop) {
      EXPECT_EQ(stop.status(), kExitFitStop) << c.what;
    }
    EXPECT_NE(console.text().find(c.message), std::string::npos) << c.what << console.text();
  }
}

TEST(EmaStops, SampleTooLarge) {
  const std::vector<double> x(kMaxFitYears + 1, 2.0);
  ConsoleCapture console;
  double m[3];
  EXPECT_THROW(p3est_ema(int(x.size()), x.data(), x.data(), 1.0, 0.0, -99, m), RunStop);
  EXPECT_EQ(console.text(), " (moms_p3): sample size too large 25001\n");
}

}  // namespace
}  // namespace torrenta
