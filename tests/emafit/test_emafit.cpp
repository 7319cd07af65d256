// The fit pipeline: low-outlier passes, moments, quantiles, limits.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "inputs/data_file.h"
#include "rundata/run_data.h"
#include "inputs/spec_file.h"
#include "emafit/fit_state.h"
#include "emafit/confidence_intervals.h"
#include "emafit/emafit.h"
#include "emafit/low_outliers.h"
#include "emafit/mgbt.h"
#include "emafit/pearson3.h"
#include "emafit/quantile_variance.h"
#include "emafit/skew_mse.h"
#include "utilityfuncs/fortran_format.h"
#include "utilityfuncs/run_stop.h"

namespace torrenta {
namespace {

// 30 log10 peaks drawn from a Pearson Type III variable (numpy, seed 7,
// rounded to 4 decimals).  No value lies below the Grubbs-Beck critical value.
const std::vector<double> kPeaks = {
    3.1754, 3.0955, 3.0451, 3.1929, 3.0349, 3.3265, 3.2066, 3.1663, 2.8194, 2.6961,
    2.7087, 2.8375, 3.2221, 2.575,  3.1607, 2.7768, 3.2191, 2.9509, 2.9512, 3.4576,
    3.1422, 3.194,  3.1977, 2.773,  3.2108, 3.8745, 2.8537, 3.3546, 3.3896, 3.3844};
// Standardized P3 quantile at pq(2) = 0.009999999776482582 for the sample
// skew of kPeaks (0.35366333529522982): 40-digit mpmath inversion of the
// regularized incomplete gamma function, offline (scipy.stats.pearson3.ppf
// agrees to 1e-15).
constexpr double kK001 = -2.0639129133508841;

constexpr double kStationMse = 1e10;  // the station skew option's pseudo-MSE
constexpr double kNoUserThreshold = -99.0;

struct Years {
  std::vector<double> ql, qu, tl, tu;
  int n() const { return static_cast<int>(ql.size()); }
  void exact(double x, double t = -99.0) { add(x, x, t); }
  void censored(double t) { add(-99.0, t, t); }
  void add(double l, double u, double t) {
    ql.push_back(l);
    qu.push_back(u);
    tl.push_back(t);
    tu.push_back(99.0);
  }
};

Years systematic(const std::vector<double>& x) {
  Years y;
  for (double v : x) y.exact(v);
  return y;
}

// A historical period of 40 years under a threshold of 3.7, with two floods
// above it, then the systematic peaks and two very small ones.
Years historic_with_low_outliers() {
  Years y;
  for (int i = 0; i < 40; ++i) {
    if (i == 12) y.exact(3.92, 3.7);
    else if (i == 31) y.exact(3.81, 3.7);
    else y.censored(3.7);
  }
  for (size_t i = 0; i < kPeaks.size(); ++i) {
    y.exact(kPeaks[i]);
    if (i == 9) y.exact(1.2);
    if (i == 20) y.exact(1.0);
  }
  return y;
}

struct Fit {
  double cmoms[6], pq[kNumPq], yp[kNumPq], lo[kNumPq], hi[kNumPq];
  FitState state;
};

Fit run_emafit(const Years& y, double reg_skew, double reg_mse, double gbthrsh0,
               LowOutlierTest test = LowOutlierTest::kGrubbsBeck) {
  Fit f{};
  emafit(f.state, y.n(), y.ql.data(), y.qu.data(), y.tl.data(), y.tu.data(), reg_skew, reg_mse, gbthrsh0,
         f.cmoms, f.pq, f.yp, f.lo, f.hi, test);
  return f;
}

// A state that held a longer fit keeps nothing of it: a fit of a shorter
// record into the same state holds only its own years, and the long record
// fitted once more gives the moments of its first fit bit for bit.
TEST(FitState, ASecondFitKeepsNothingOfTheFirst) {
  const Years long_record = historic_with_low_outliers();
  const Years short_record = systematic(kPeaks);
  ASSERT_GT(long_record.n(), short_record.n());
  Fit first = run_emafit(long_record, -0.1, 0.3025, kNoUserThreshold);
  Fit f{};
  emafit(first.state, short_record.n(), short_record.ql.data(), short_record.qu.data(),
         short_record.tl.data(), short_record.tu.data(), -0.1, 0.3025, kNoUserThreshold, f.cmoms, f.pq,
         f.yp, f.lo, f.hi, LowOutlierTest::kGrubbsBeck);
  const RecodedYears& held = first.state.recoded;
  for (const std::vector<double>* column : {&held.ql, &held.qu, &held.tl, &held.tu})
    EXPECT_EQ(column->size(), static_cast<std::size_t>(short_record.n()));
  EXPECT_EQ(first.state.passes.ngbiter, run_emafit(short_record, -0.1, 0.3025, kNoUserThreshold).state.passes.ngbiter);
  const Fit again = run_emafit(long_record, -0.1, 0.3025, kNoUserThreshold);
  EXPECT_EQ(std::memcmp(first.cmoms, again.cmoms, sizeof first.cmoms), 0);
  EXPECT_EQ(std::memcmp(first.yp, again.yp, sizeof first.yp), 0);
}

double grubbs_beck_deviate(int ns) {
  const double l = std::log10(static_cast<double>(ns));
  return (3.3450000286102295 * std::sqrt(l) - 0.9042999744415283) + l * (-0.40459999442100525);
}

struct SampleMoments {
  double mean, var, skew;
};

// Mean, variance with divisor n - 1, skew n S3 / ((n - 1)(n - 2) s^3).
SampleMoments sample_moments(const std::vector<double>& x) {
  const double n = static_cast<double>(x.size());
  double sum = 0.0;
  for (double v : x) sum += v;
  const double mean = sum / n;
  double s2 = 0.0, s3 = 0.0;
  for (double v : x) {
    s2 += (v - mean) * (v - mean);
    s3 += (v - mean) * (v - mean) * (v - mean);
  }
  const double var = s2 / (n - 1.0);
  return {mean, var, n * s3 / ((n - 1.0) * (n - 2.0) * std::pow(var, 1.5))};
}

class QuietConsole {
 public:
  QuietConsole() { set_console_stream(&out_); }
  ~QuietConsole() { set_console_stream(nullptr); }
  std::string text() const { return out_.str(); }

 private:
  std::ostringstream out_;
};

// ---- Monotone limits

TEST(CiMonotone, AnchoredAtTheEighthEntry) {
  struct Case {
    double in[kNumPq], out[kNumPq];
  };
  const Case cases[] = {
      // Below the anchor: ci(7) = 2.10 above ci(8) = 2.05 comes down to 2.05.
      {{1.0, 1.1, 1.2, 1.3, 1.4, 1.5, 2.10, 2.05, 2.2, 2.3, 2.4, 2.5, 2.6, 2.7, 2.8},
       {1.0, 1.1, 1.2, 1.3, 1.4, 1.5, 2.05, 2.05, 2.2, 2.3, 2.4, 2.5, 2.6, 2.7, 2.8}},
      // Above the anchor: ci(9) = 3.0 below ci(8) = 3.1 rises to 3.1, and so
      // does every later entry below 3.1.
      {{2.0, 2.1, 2.2, 2.3, 2.4, 2.5, 2.6, 3.1, 3.0, 3.05, 3.2, 3.0, 3.3, 3.4, 3.5},
       {2.0, 2.1, 2.2, 2.3, 2.4, 2.5, 2.6, 3.1, 3.1, 3.1, 3.2, 3.2, 3.3, 3.4, 3.5}},
      // A chain below the anchor follows the adjusted neighbour.
      {{5.0, 4.0, 3.0, 2.9, 2.8, 2.7, 2.6, 2.5, 2.6, 2.7, 2.8, 2.9, 3.0, 3.1, 3.2},
       {2.5, 2.5, 2.5, 2.5, 2.5, 2.5, 2.5, 2.5, 2.6, 2.7, 2.8, 2.9, 3.0, 3.1, 3.2}},
  };
  for (const Case& c : cases) {
    double lo[kNumPq], hi[kNumPq];
    std::memcpy(lo, c.in, sizeof lo);
    std::memcpy(hi, c.in, sizeof hi);
    const int changed = ci_monotone(lo, hi);
    for (int i = 0; i < kNumPq; ++i) {
      EXPECT_EQ(lo[i], c.out[i]) << "entry " << i + 1;
      EXPECT_EQ(hi[i], c.out[i]) << "entry " << i + 1;
      // The entries reported as changed are those whose value moved.
      EXPECT_EQ((changed >> i) & 1, c.in[i] != c.out[i] ? 1 : 0) << "entry " << i + 1;
    }
  }
}

// ---- The whole fit, checked independently

TEST(EmaFit, AllSystematicRecordGivesSampleMoments) {
  const Fit f = run_emafit(systematic(kPeaks), -0.1, kStationMse, kNoUserThreshold);
  const SampleMoments s = sample_moments(kPeaks);
  // At-site fit: the bias-corrected sample moments.
  EXPECT_NEAR(f.cmoms[3], s.mean, 1e-13);
  EXPECT_NEAR(f.cmoms[4], s.var, 1e-13);
  EXPECT_NEAR(f.cmoms[5], s.skew, 1e-12);
  // Station skew: the weight of the regional skew is about MSE / 1e10.
  EXPECT_NEAR(f.cmoms[0], s.mean, 1e-13);
  EXPECT_NEAR(f.cmoms[1], s.var, 1e-13);
  EXPECT_NEAR(f.cmoms[2], s.skew, 1e-10);
  EXPECT_EQ(f.pq[1], 0.009999999776482582);
  EXPECT_NEAR(f.yp[1], s.mean + kK001 * std::sqrt(s.var), 1e-8);
  // Limits bracket the quantiles and are non-decreasing.
  for (int i = 0; i < kNumPq; ++i) {
    EXPECT_LT(f.lo[i], f.yp[i]);
    EXPECT_GT(f.hi[i], f.yp[i]);
    if (i > 0) {
      EXPECT_GE(f.lo[i], f.lo[i - 1]);
      EXPECT_GE(f.hi[i], f.hi[i - 1]);
    }
  }
}

// ---- Low-outlier passes

TEST(LowOutlierPasses, NoneFound) {
  const Fit f = run_emafit(systematic(kPeaks), -0.1, kStationMse, kNoUserThreshold);
  const SampleMoments s = sample_moments(kPeaks);
  EXPECT_EQ(f.state.passes.ngbiter, 1);
  EXPECT_EQ(f.state.passes.nlow_v[0], 0);
  EXPECT_NEAR(f.state.passes.gbcrit_v[0], s.mean - std::sqrt(s.var) * grubbs_beck_deviate(30), 1e-12);
  EXPECT_EQ(f.state.passes.gbthresh_v[0], 2.575);  // the smallest peak lies above the critical value
}

TEST(LowOutlierPasses, UserThresholdTakesTwoPasses) {
  const double thr = 2.8;  // five peaks lie below
  const Years y = systematic(kPeaks);
  const Fit f = run_emafit(y, -0.1, kStationMse, thr);
  EXPECT_EQ(f.state.passes.ngbiter, 2);
  EXPECT_EQ(f.state.passes.nlow_v[0], 5);
  EXPECT_EQ(f.state.passes.gbcrit_v[0], thr);
  EXPECT_EQ(f.state.passes.gbthresh_v[0], thr);
  EXPECT_EQ(f.state.passes.nlow_v[1], 0);
  // The recoded data stay in the working copy.
  for (int i = 0; i < y.n(); ++i) {
    if (kPeaks[i] < thr) {
      EXPECT_EQ(f.state.recoded.ql[i], -6.0);
      EXPECT_EQ(f.state.recoded.qu[i], thr);
    } else {
      EXPECT_EQ(f.state.recoded.ql[i], kPeaks[i]);
      EXPECT_EQ(f.state.recoded.qu[i], kPeaks[i]);
    }
    EXPECT_EQ(f.state.recoded.tl[i], thr);
  }
}

TEST(LowOutlierPasses, FoundByTheTest) {
  std::vector<double> x = kPeaks;
  x.push_back(1.2);
  x.push_back(1.0);
  const Fit f = run_emafit(systematic(x), -0.1, kStationMse, kNoUserThreshold);
  const SampleMoments s = sample_moments(x);
  EXPECT_EQ(f.state.passes.ngbiter, 2);
  EXPECT_EQ(f.state.passes.nlow_v[0], 2);
  EXPECT_NEAR(f.state.passes.gbcrit_v[0], s.mean - std::sqrt(s.var) * grubbs_beck_deviate(32), 1e-12);
  EXPECT_EQ(f.state.passes.gbthresh_v[0], 2.575);
  EXPECT_EQ(f.state.passes.nlow_v[1], 0);
  EXPECT_EQ(f.state.recoded.ql[30], -6.0);
  EXPECT_EQ(f.state.recoded.qu[31], 2.575);
}

// ---- The multiple Grubbs-Beck test in place of the passes

void expect_same_fit(const Fit& a, const Fit& b) {
  for (int i = 0; i < 6; ++i) EXPECT_EQ(a.cmoms[i], b.cmoms[i]) << "moment " << i;
  for (int i = 0; i < kNumPq; ++i) {
    EXPECT_EQ(a.yp[i], b.yp[i]) << i;
    EXPECT_EQ(a.lo[i], b.lo[i]) << i;
    EXPECT_EQ(a.hi[i], b.hi[i]) << i;
  }
}

// The historical record with its two very small floods and a zero year: one
// test over the exact peaks; the years below its threshold T become
// (-6, T), the lower thresholds below T are raised to it, and the fit is the
// one a user threshold T gives.
TEST(MultipleGbFit, RecodesBelowItsThresholdAndFitsAsAUserThreshold) {
  Years y = historic_with_low_outliers();
  y.exact(-99.0);  // a zero flow
  const Years in = y;
  const Fit f = run_emafit(y, -0.1, kStationMse, kNoUserThreshold, LowOutlierTest::kMultipleGrubbsBeck);
  ASSERT_TRUE(f.state.mgbt.tested);
  EXPECT_EQ(f.state.mgbt.n, 35);  // 2 historic, 30 systematic, 2 small, 1 zero
  EXPECT_EQ(f.state.mgbt.nzero, 1);
  EXPECT_GE(f.state.mgbt.decision.k_star, 3);
  const double t = f.state.mgbt.threshold;
  EXPECT_GE(t, 2.575);  // the smallest ordinary peak is kept or censored, never the floor
  EXPECT_EQ(f.state.passes.ngbiter, 1);
  EXPECT_EQ(f.state.passes.gbthresh_v[0], t);
  int below = 0;
  for (int i = 0; i < y.n(); ++i) {
    if (in.qu[i] < t) {
      ++below;
      EXPECT_EQ(f.state.recoded.ql[i], -6.0) << i;
      EXPECT_EQ(f.state.recoded.qu[i], t) << i;
    } else {
      EXPECT_EQ(f.state.recoded.ql[i], in.ql[i]) << i;
      EXPECT_EQ(f.state.recoded.qu[i], in.qu[i]) << i;
    }
    EXPECT_EQ(f.state.recoded.tl[i], std::max(in.tl[i], t)) << i;
    EXPECT_EQ(f.state.recoded.tu[i], in.tu[i]) << i;
  }
  EXPECT_GE(below, 3);
  EXPECT_EQ(f.state.passes.nlow_v[0], below);
  const Fit as_user = run_emafit(in, -0.1, kStationMse, t);
  expect_same_fit(f, as_user);
}

// A user threshold replaces the multiple test as it replaces the passes.
TEST(MultipleGbFit, UserThresholdReplacesTheTest) {
  const Years y = systematic(kPeaks);
  const Fit gb = run_emafit(y, -0.1, kStationMse, 2.8);
  const Fit mgbt = run_emafit(y, -0.1, kStationMse, 2.8, LowOutlierTest::kMultipleGrubbsBeck);
  EXPECT_FALSE(mgbt.state.mgbt.tested);
  EXPECT_EQ(mgbt.state.passes.ngbiter, 2);
  expect_same_fit(gb, mgbt);
}

// Five exact peaks are too few: nothing is recoded.
TEST(MultipleGbFit, TooFewPeaksRecodeNothing) {
  Years y;
  for (double v : {3.1, 2.9, 3.4, 3.0, 1.0}) y.exact(v);
  for (int i = 0; i < 5; ++i) y.censored(3.5);
  const Fit f = run_emafit(y, 0.0, kStationMse, kNoUserThreshold, LowOutlierTest::kMultipleGrubbsBeck);
  EXPECT_FALSE(f.state.mgbt.tested);
  EXPECT_EQ(f.state.passes.nlow_v[0], 0);
  for (int i = 0; i < y.n(); ++i) EXPECT_EQ(f.state.recoded.qu[i], y.qu[i]);
}

// ---- Limits near zero skew

// The limits of emafitb for a final skew G that the generalized skew option
// fixes (the regional skew itself), against the limits computed directly at
// the two edges of the band.
TEST(EmaFitb, LimitsInterpolatedAcrossTheSkewBand) {
  const Years y = historic_with_low_outliers();
  const double eps[1] = {0.95};
  const double pq = 0.9900000095367432;
  struct Case {
    double g, wt;
  };
  const Case cases[] = {{-kSkewBandHalf, 0.0}, {0.0, 0.5}, {kSkewBandHalf, 1.0}};
  for (const Case& c : cases) {
    FitState state;
    double cmoms[6], yp, lo, hi;
    emafitb(state, y.n(), y.ql.data(), y.qu.data(), y.tl.data(), y.tu.data(), c.g, 0.0, 1, eps,
            kNoUserThreshold, pq, cmoms, yp, &lo, &hi);
    ASSERT_EQ(cmoms[2], c.g);

    int nt = 0;
    double nobs[101], tl2[100], tu2[100];
    compress2(y.n(), state.recoded.tl.data(), state.recoded.tu.data(), nt, nobs, tl2, tu2);
    double edge_lo[2], edge_hi[2];
    for (int e = 0; e < 2; ++e) {
      const double m[3] = {cmoms[0], cmoms[1], e == 0 ? -kSkewBandHalf : kSkewBandHalf};
      double yp_e, cv[4];
      var_ema(nt, nobs, tl2, tu2, m, pq, 0.0, yp_e, cv);
      ci_ema_m3(yp_e, cv, 1, eps, &edge_lo[e], &edge_hi[e]);
    }
    EXPECT_DOUBLE_EQ(lo, (1.0 - c.wt) * edge_lo[0] + c.wt * edge_lo[1]) << "G " << c.g;
    EXPECT_DOUBLE_EQ(hi, (1.0 - c.wt) * edge_hi[0] + c.wt * edge_hi[1]) << "G " << c.g;
    if (c.g == 0.0) {
      // The quantile itself is taken at the fitted skew: normal, mean + sd z(pq), z from scipy.stats.norm.ppf.
      EXPECT_NEAR(yp, cmoms[0] + std::sqrt(cmoms[1]) * 2.3263482318637534, 1e-6);
    }
  }
}

// ---- One fit and the fifteen-fold order

// Every result and block member, as raw bits (doubles) and integers.
struct Snapshot {
  std::vector<double> reals;
  std::vector<int> ints;
};

void put(Snapshot& s, const double* a, int n) { s.reals.insert(s.reals.end(), a, a + n); }

Snapshot snapshot(const Fit& f, int n) {
  Snapshot s;
  put(s, f.cmoms, 6);
  for (const double* a : {f.pq, f.yp, f.lo, f.hi}) put(s, a, kNumPq);
  const FitState& fs = f.state;
  put(s, &fs.last_pass.gbcrit, 1);
  put(s, &fs.last_pass.gbthresh, 1);
  put(s, fs.passes.gbcrit_v, kMaxGbPasses);
  put(s, fs.passes.gbthresh_v, kMaxGbPasses);
  for (const std::vector<double>* a : {&fs.recoded.ql, &fs.recoded.qu, &fs.recoded.tl, &fs.recoded.tu})
    put(s, a->data(), n);
  put(s, &fs.at_site_skew_mse, 1);
  s.ints = {fs.last_pass.nlow, fs.passes.ngbiter, fs.limits_adjusted};
  s.ints.insert(s.ints.end(), fs.passes.nlow_v, fs.passes.nlow_v + kMaxGbPasses);
  return s;
}

bool same_bits(const Snapshot& a, const Snapshot& b) {
  return a.ints == b.ints && a.reals.size() == b.reals.size() &&
         std::memcmp(a.reals.data(), b.reals.data(), a.reals.size() * sizeof(double)) == 0;
}

TEST(EmaFit, OneFitEqualsTheFifteenfoldOrder) {
  const Years y = historic_with_low_outliers();
  struct Case {
    double reg_skew, reg_mse;
  };
  // Weighted skew, and a generalized zero skew (the interpolated limits).
  const Case cases[] = {{-0.1, 0.3025}, {0.0, 0.0}};
  for (const Case& c : cases) {
    const Fit single = run_emafit(y, c.reg_skew, c.reg_mse, kNoUserThreshold);
    const Snapshot a = snapshot(single, y.n());
    ASSERT_GE(single.state.passes.ngbiter, 2);
    ASSERT_GT(single.state.passes.nlow_v[0], 0);

    Fit many{};
    emafit_fifteenfold(many.state, y.n(), y.ql.data(), y.qu.data(), y.tl.data(), y.tu.data(), c.reg_skew,
                       c.reg_mse, kNoUserThreshold, many.cmoms, many.pq, many.yp, many.lo,
                       many.hi);
    const Snapshot b = snapshot(many, y.n());
    EXPECT_TRUE(same_bits(a, b)) << "reg_mse " << c.reg_mse;
  }
}

// ---- Extra annual exceedance probabilities

TEST(ExtraQuantiles, OrderedAndNoneRepeated) {
  // 0.01 and 0.002 are standard (as single-precision values); 0.001 is asked twice.
  const ExtraQuantiles x = extra_quantiles({0.001, 0.01, 0.25, 0.002, 0.001, 0.9999, 0.00001});
  EXPECT_EQ(x.aep, (std::vector<double>{0.9999, 0.25, 0.001, 0.00001}));
  ASSERT_EQ(x.pq.size(), 4u);
  for (std::size_t k = 0; k < 4; ++k) EXPECT_EQ(x.pq[k], 1.0 - x.aep[k]);
  EXPECT_TRUE(extra_quantiles({}).pq.empty());
}

// Each extra limit lies between the rows around it, the standard rows stay.
TEST(ExtraQuantiles, MonotoneWithoutMovingAStandardRow) {
  double pq[kNumPq], lo[kNumPq], hi[kNumPq];
  for (int i = 0; i < kNumPq; ++i) pq[i] = kPqd[i], lo[i] = 1.0 + 0.1 * i, hi[i] = 2.0 + 0.1 * i;
  struct Case {
    const char* what;
    std::vector<double> pq, lo_in, lo_out;
  };
  const Case cases[] = {
      {"inside its neighbours: kept", {0.15}, {1.35}, {1.35}},
      {"above the next standard row: lowered to it", {0.15}, {1.9}, {1.4}},
      {"below the standard row before: raised to it", {0.93}, {1.0}, {1.9}},
      {"two between the same rows: the second follows the first", {0.93, 0.95}, {1.95, 1.92}, {1.95, 1.95}},
      {"below every standard row: only lowered", {0.001, 0.002}, {0.5, 1.5}, {0.5, 1.0}},
      {"above every standard row: only raised", {0.999, 0.9995}, {9.0, 1.0}, {9.0, 9.0}},
  };
  for (const Case& c : cases) {
    ExtraQuantiles x;
    x.pq = c.pq, x.ci_low = c.lo_in;
    for (double v : c.lo_in) x.ci_high.push_back(v + 1.0);
    extra_monotone(pq, lo, hi, x);
    for (std::size_t k = 0; k < c.pq.size(); ++k) {
      EXPECT_DOUBLE_EQ(x.ci_low[k], c.lo_out[k]) << c.what << ", row " << k;
      EXPECT_DOUBLE_EQ(x.ci_high[k], c.lo_out[k] + 1.0) << c.what << ", row " << k;
    }
  }
}

// The fit with extra probabilities: the standard rows bit for bit those of
// the fit without them, and each extra row the quantile and limits of the
// single-probability pipeline (emafitb) at its probability, so long as the
// merged limits needed no adjustment there.
TEST(ExtraQuantiles, SameAsAFitForThatProbability) {
  const Years y = historic_with_low_outliers();
  struct Case {
    double reg_skew, reg_mse;
  };
  const Case cases[] = {{-0.1, 0.3025}, {0.0, 0.0}};  // weighted; zero skew (interpolated limits)
  for (const Case& c : cases) {
    const Fit plain = run_emafit(y, c.reg_skew, c.reg_mse, kNoUserThreshold);
    Fit f{};
    ExtraQuantiles x = extra_quantiles({0.001, 0.25, 0.0002, 0.999});
    emafit(f.state, y.n(), y.ql.data(), y.qu.data(), y.tl.data(), y.tu.data(), c.reg_skew, c.reg_mse,
           kNoUserThreshold, f.cmoms, f.pq, f.yp, f.lo, f.hi, LowOutlierTest::kGrubbsBeck, &x);
    for (int i = 0; i < kNumPq; ++i) {
      EXPECT_EQ(f.yp[i], plain.yp[i]) << i;
      EXPECT_EQ(f.lo[i], plain.lo[i]) << i;
      EXPECT_EQ(f.hi[i], plain.hi[i]) << i;
      EXPECT_EQ(f.state.quantile_variance[static_cast<std::size_t>(i)],
                plain.state.quantile_variance[static_cast<std::size_t>(i)]) << i;
    }
    EXPECT_EQ(f.state.limits_adjusted, plain.state.limits_adjusted);
    ASSERT_EQ(x.yp.size(), 4u);
    for (std::size_t k = 0; k < x.pq.size(); ++k) {
      FitState one;
      const double eps[1] = {kConfidenceLevel};
      double cmoms[6], yp = 0.0, lo = 0.0, hi = 0.0;
      emafitb(one, y.n(), y.ql.data(), y.qu.data(), y.tl.data(), y.tu.data(), c.reg_skew, c.reg_mse, 1, eps,
              kNoUserThreshold, x.pq[k], cmoms, yp, &lo, &hi);
      EXPECT_NEAR(x.yp[k], qp3(x.pq[k], f.cmoms), 1e-13) << x.aep[k];
      EXPECT_NEAR(x.yp[k], yp, 1e-12) << x.aep[k];
      EXPECT_NEAR(x.ci_low[k], lo, 1e-10) << x.aep[k];
      EXPECT_NEAR(x.ci_high[k], hi, 1e-10) << x.aep[k];
      EXPECT_GT(x.variance[k], 0.0) << x.aep[k];
    }
  }
}

// ---- The bundled example

TEST(EmaFit, BundledExampleReachesTheEndOfTheFit) {
  // The example's settings without its CSV line (no file is to be created).
  const std::string dir = std::string(TORRENTA_TEST_DIR) + "/../examples/";
  std::ifstream spec_file(dir + "willow_fork.spc");
  std::stringstream settings;
  for (std::string line; std::getline(spec_file, line);) {
    if (line.rfind("CSV", 0) != 0) settings << line << "\n";
  }
  RunSpec spec;
  std::string csv_name;
  read_spec_file(settings, "willow_fork.spc", spec, csv_name);
  derive_spec(spec);
  const std::string data_name = spec.data_filename.substr(0, spec.data_filename.find(' '));
  std::ifstream data_file(dir + data_name);
  DataRecords recs;
  read_data_file(data_file, data_name, recs);
  EmaData ema;
  PeakCounts counts;
  build_ema_data(spec, recs, ema, counts);
  ASSERT_EQ(ema.n, 100);

  Years y;
  y.ql = ema.lql;
  y.qu = ema.lqu;
  y.tl = ema.ltl;
  y.tu = ema.ltu;
  const Fit f = run_emafit(y, spec.skew_gen, spec.skew_mse, spec.lgbthresh0);
  // Log10 peaks of a few thousand cfs: plausible moments, with the weighted
  // skew between the at-site and the regional skew.
  EXPECT_GT(f.cmoms[0], 3.0);
  EXPECT_LT(f.cmoms[0], 4.5);
  EXPECT_GT(f.cmoms[1], 0.005);
  EXPECT_LT(f.cmoms[1], 0.5);
  EXPECT_LE(std::fmin(f.cmoms[5], -0.1), f.cmoms[2] + 1e-12);
  EXPECT_GE(std::fmax(f.cmoms[5], -0.1), f.cmoms[2] - 1e-12);
  EXPECT_GE(f.state.passes.ngbiter, 1);
  for (int i = 0; i < kNumPq; ++i) {
    EXPECT_LT(f.lo[i], f.yp[i]) << i;
    EXPECT_GT(f.hi[i], f.yp[i]) << i;
    if (i > 0) {
      EXPECT_GT(f.yp[i], f.yp[i - 1]) << i;
    }
  }
  // Two floods in 30 historical years exceeded 15000 cfs: the 1-percent flood
  // lies above that threshold.
  EXPECT_GT(f.yp[12], std::log10(15000.0));
}

// ---- Regional skew taken as the skew, with and without its variance

// The 40 systematic log10 peaks of the acceptance record ex_a, every year
// perceived (thresholds -99 and 99).
Years acceptance_record_a() {
  std::ifstream in(std::string(TORRENTA_TEST_DIR) + "/emafit/acceptance/ex_a.dat");
  Years y;
  std::string word;
  int year;
  double flow;
  for (std::string line; std::getline(in, line);) {
    std::istringstream fields(line);
    if (fields >> word >> year >> flow && word == "Q") y.exact(std::log10(flow));
  }
  return y;
}

TEST(EmaFit, RegionalSkewOptionsAgreeWithIndependentResults) {
  struct Row {
    double yp, lo, hi;
  };
  struct Case {
    const char* what;
    double reg_skew, reg_mse;
    Row rows[kNumPq];
  };
  // Reference quantiles and monotone 95-percent limits computed offline with
  // mpmath at 40 digits from the method's formulas with exact functions:
  // sample moments, the Grubbs-Beck critical value as lower threshold, the
  // truncated moments from incomplete gamma integrals, their derivatives by
  // numerical differentiation, the exact Pearson Type III quantile, the t
  // quantile from scipy.  The same computation reproduces the acceptance
  // reference of ex_d (regional skew -0.1 taken as exact) to 4e-14.
  const Case cases[] = {
      {"regional skew -0.1 with variance 0.3025", -0.1, -0.3025,
          {
           {2.819229030984, 2.33446866185, 3.096599070975},
           {2.896580907099, 2.493481458508, 3.12510037081},
           {3.104769698592, 2.859018188507, 3.235648892281},
           {3.213903654217, 3.025103986976, 3.324277309536},
           {3.344343425717, 3.213167000959, 3.456593669925},
           {3.464460822719, 3.355532132213, 3.575977529426},
           {3.588691081817, 3.480727213522, 3.692543350591},
           {3.639618059234, 3.529972668743, 3.741164913003},
           {3.826276287762, 3.72061569261, 3.947076358796},
           {3.947798961862, 3.844237032085, 4.114915728801},
           {4.075386404589, 3.933514953329, 4.308379463631},
           {4.156715699679, 3.971679385628, 4.45203139791},
           {4.229140182464, 3.997975427379, 4.596986666787},
           {4.294819600537, 4.017264625476, 4.743935329012},
           {4.373644097571, 4.035804052012, 4.941996663266},
          }},
      {"regional skew -0.03, in the near-zero band, with variance 0.2", -0.03, -0.2,
          {
           {2.838035732797, 2.416132752897, 3.075783363415},
           {2.911252970605, 2.555113311417, 3.110888275899},
           {3.110340320872, 2.887446114141, 3.235237940478},
           {3.21592588276, 3.044067262756, 3.323662309261},
           {3.3432732706, 3.217912323058, 3.447663813993},
           {3.461686782291, 3.356114911069, 3.565319691901},
           {3.585350001397, 3.483506366142, 3.686077832712},
           {3.636405846498, 3.534010658173, 3.736958579472},
           {3.825397851624, 3.722829193425, 3.946938088459},
           {3.950069756902, 3.844256856344, 4.114528441369},
           {4.082410045398, 3.949719851966, 4.310397594198},
           {4.167569603494, 4.003145401391, 4.449494625009},
           {4.243945742401, 4.043496596143, 4.585560073645},
           {4.313659963109, 4.07531843302, 4.720227633889},
           {4.397907148378, 4.108484166714, 4.897475385084},
          }},
      {"regional skew 0 taken as exact: limits midway across the band", 0.0, 0.0,
          {
           {2.84610408145, 2.612489508366, 3.001411862667},
           {2.917564883735, 2.702223029154, 3.062202915215},
           {3.112770302389, 2.944952730914, 3.230634521435},
           {3.216833586739, 3.072129782044, 3.322651066329},
           {3.342846070999, 3.222649889914, 3.437560667441},
           {3.460515178166, 3.357966887842, 3.550051383689},
           {3.583917833686, 3.492263018454, 3.675477405675},
           {3.63502149151, 3.54527381039, 3.729959922673},
           {3.824989611619, 3.730127399431, 3.944534134498},
           {3.951002044152, 3.844923775047, 4.094734363578},
           {4.085379661861, 3.963300401899, 4.259051817794},
           {4.172188366178, 4.038350291641, 4.366678133872},
           {4.250270883729, 4.105199766981, 4.464174170268},
           {4.321731678166, 4.16596712185, 4.553840142739},
           {4.408332052222, 4.239201152112, 4.662940900427},
          }},
  };
  const Years y = acceptance_record_a();
  ASSERT_EQ(y.n(), 40);
  for (const Case& c : cases) {
    const Fit f = run_emafit(y, c.reg_skew, c.reg_mse, kNoUserThreshold);
    EXPECT_EQ(f.cmoms[2], c.reg_skew) << c.what;
    for (int i = 0; i < kNumPq; ++i) {
      // The quantile at zero skew goes through the single-precision normal
      // quantile; the limits lose a few digits in the truncated moments at
      // small skews (up to about 1e-5).
      EXPECT_NEAR(f.yp[i], c.rows[i].yp, 2e-7) << c.what << ", pq " << f.pq[i];
      EXPECT_NEAR(f.lo[i], c.rows[i].lo, 5e-5) << c.what << ", pq " << f.pq[i];
      EXPECT_NEAR(f.hi[i], c.rows[i].hi, 5e-5) << c.what << ", pq " << f.pq[i];
    }
  }
}

// ---- Stops

TEST(EmaFitStops, TooManyYears) {
  QuietConsole quiet;
  double cmoms[6], pq[kNumPq], yp[kNumPq], lo[kNumPq], hi[kNumPq];
  FitState state;
  try {
    emafit(state, kMaxFitYears + 1, nullptr, nullptr, nullptr, nullptr, 0.0, 1e10, -99.0, cmoms, pq, yp,
           lo, hi);
    FAIL() << "no stop";
  } catch (const RunStop& stop) {
    EXPECT_EQ(stop.status(), kExitFitStop);
  }
  EXPECT_NE(quiet.text().find("sample size too large"), std::string::npos);
}

TEST(EmaFitStops, MoreThan99ThresholdPairs) {
  // 100 years, each with its own lower perception threshold well below the
  // peaks; the user threshold -5 raises none of them.
  Years y;
  for (int i = 0; i < 100; ++i) y.exact(kPeaks[i % 30], 1.0 + 0.01 * i);
  QuietConsole quiet;
  try {
    run_emafit(y, -0.1, kStationMse, -5.0);
    FAIL() << "no stop";
  } catch (const RunStop& stop) {
    EXPECT_EQ(stop.status(), kExitFitStop);
  }
  EXPECT_NE(quiet.text().find("too many distinct perception thresholds"), std::string::npos);
  // The same record with 99 distinct pairs fits.
  Years y99 = y;
  y99.tl[99] = y99.tl[98];
  EXPECT_NO_THROW(run_emafit(y99, -0.1, kStationMse, -5.0));
}

}  // namespace
}  // namespace torrenta
