#include "emafit/emafit.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "emafit/confidence_intervals.h"
#include "emafit/ema_iteration.h"
#include "emafit/low_outliers.h"
#include "emafit/mgbt.h"
#include "emafit/pearson3.h"
#include "emafit/quantile_variance.h"
#include "emafit/skew_mse.h"
#include "utilityfuncs/fortran_format.h"
#include "utilityfuncs/interruption.h"
#include "utilityfuncs/run_stop.h"

namespace torrenta {

namespace {

constexpr int kMaxLevels = 100;       // confidence levels one call accepts
constexpr double kLevel95 = kConfidenceLevel;
constexpr double kNoRegionalSkew = -99.0;  // reg_mse code: at-site skew only

// The compressed perception thresholds of the recoded data.  compress2 is
// given room for as many distinct pairs as there are years, so that the fit
// makes its own capacity test.
struct FitTable {
  int nt = 0;
  std::vector<double> nobs, tl2, tu2;
};

void check_size(int n) {
  if (n > kMaxFitYears) {
    console({" (emafit): sample size too large ", n});
    stop_run(kExitFitStop, "emafit: more than 25000 years");
  }
}

// Keeps pass k (1-based) of the low-outlier screening.
void keep_pass(FitState& fs, int k, const LowOutlierPass& pass) {
  fs.last_pass = pass;
  fs.passes.gbcrit_v[k - 1] = pass.gbcrit;
  fs.passes.gbthresh_v[k - 1] = pass.gbthresh;
  fs.passes.nlow_v[k - 1] = pass.nlow;
  fs.passes.ngbiter = k;
}

// Low-outlier passes on the recoded years until a pass recodes nothing.
void low_outlier_passes(FitState& fs, int n, double reg_skew, double reg_mse, double gbthrsh0) {
  RecodedYears& y = fs.recoded;
  for (int k = 1; k <= kMaxGbPasses; ++k) {
    check_interruption();
    keep_pass(fs, k,
              gbtest(n, y.ql.data(), y.qu.data(), y.tl.data(), y.tu.data(), gbthrsh0, reg_skew, reg_mse,
                     y.ql.data(), y.qu.data(), y.tl.data(), y.tu.data()));
    if (fs.last_pass.nlow == 0) return;
  }
  console({" Low outlier issues (emafit): nlow = ", fs.last_pass.nlow, kMaxGbPasses + 1});
  console({" User may want to specify threshold"});
  stop_run(kExitFitStop, "emafit: low outliers still found after ten passes");
}

// The multiple Grubbs-Beck test on the at-site years, in place of the
// passes: years below its threshold T become the interval (floor, T) and
// every lower perception threshold is raised to T, as a user threshold T
// would do.  Kept as the single pass.
void multiple_gb_test(FitState& fs, int n, double reg_skew, double reg_mse) {
  RecodedYears& y = fs.recoded;
  fs.mgbt = mgbt_test(n, y.ql.data(), y.qu.data(), kGbtmin);
  LowOutlierPass pass;
  if (fs.mgbt.tested) {
    pass = gbtest(n, y.ql.data(), y.qu.data(), y.tl.data(), y.tu.data(), fs.mgbt.threshold, reg_skew,
                  reg_mse, y.ql.data(), y.qu.data(), y.tl.data(), y.tu.data());
  } else {
    console({"inadequate data for multiple grubbs-beck test", fs.mgbt.n - fs.mgbt.nzero});
    pass.gbcrit = pass.gbthresh = -99.0;
    pass.nlow = 0;
  }
  keep_pass(fs, 1, pass);
}

FitTable build_threshold_table(const RecodedYears& y, int n) {
  FitTable t;
  const std::size_t rows = static_cast<std::size_t>(n);
  t.nobs.resize(rows + 1);
  t.tl2.resize(rows);
  t.tu2.resize(rows);
  compress2(n, y.tl.data(), y.tu.data(), t.nt, t.nobs.data(), t.tl2.data(), t.tu2.data(), kMaxFitYears);
  if (t.nt > kMaxFitThreshRows) {
    console({" (emafit): too many distinct perception thresholds after low-outlier recoding: ", t.nt});
    console({" (emafit): the fit holds at most ", kMaxFitThreshRows});
    stop_run(kExitFitStop, "emafit: more than 99 distinct threshold pairs");
  }
  return t;
}

// The moments: low-outlier passes, threshold table, at-site fit and its skew
// MSE, final fit.  None of it depends on the probability.  The state starts
// empty, so nothing of an earlier fit is left in it.
FitTable fit_moments(FitState& fs, int n, const double* ql, const double* qu, const double* tl,
                     const double* tu, double reg_skew, double reg_mse, double gbthrsh0, double* cmoms,
                     LowOutlierTest lo_test = LowOutlierTest::kGrubbsBeck) {
  check_size(n);
  fs = FitState{};
  fs.recoded = RecodedYears{{ql, ql + n}, {qu, qu + n}, {tl, tl + n}, {tu, tu + n}};
  if (lo_test == LowOutlierTest::kMultipleGrubbsBeck && !(gbthrsh0 > kGbtmin)) {
    multiple_gb_test(fs, n, reg_skew, reg_mse);
  } else {
    low_outlier_passes(fs, n, reg_skew, reg_mse, gbthrsh0);
  }
  FitTable t = build_threshold_table(fs.recoded, n);
  const RecodedYears& y = fs.recoded;
  p3est_ema(n, y.ql.data(), y.qu.data(), 1.0, reg_skew, kNoRegionalSkew, cmoms + 3);
  fs.at_site_skew_mse = mseg_all(t.nt, t.nobs.data(), t.tl2.data(), t.tu2.data(), cmoms + 3);
  p3est_ema(n, y.ql.data(), y.qu.data(), fs.at_site_skew_mse, reg_skew, reg_mse, cmoms);
  return t;
}

// Limits of the quantile of pq under the final moments cmoms(1..3); returns Var(yp).
// `coarse` is set when the limits took the fallback variance step.
double limits_at(FitTable& t, double pq, double reg_mse, const double* cmoms, int neps,
                 const double* eps, double& yp, double* ci_low, double* ci_high, bool& coarse) {
  double cv_yp_syp[4];
  coarse |= var_ema(t.nt, t.nobs.data(), t.tl2.data(), t.tu2.data(), cmoms, pq, reg_mse, yp,
                    cv_yp_syp);
  ci_ema_m3(yp, cv_yp_syp, neps, eps, ci_low, ci_high);
  return cv_yp_syp[0];
}

// The quantile at the fitted skew and its limits; near zero skew the limits
// are interpolated in the skew between the two edges of the band.  Returns
// the variance of the quantile as the limits used it.
double quantile_and_limits(FitTable& t, double pq, double reg_mse, double* cmoms, int neps,
                           const double* eps, double& yp, double* ci_low, double* ci_high,
                           bool& coarse) {
  const double g = cmoms[2];
  // Outside the band var_ema's quantile is the quantile of the fitted moments.
  if (std::fabs(g) > kSkewBandHalf) return limits_at(t, pq, reg_mse, cmoms, neps, eps, yp, ci_low, ci_high, coarse);
  yp = qp3(pq, cmoms);
  double yp_band = 0.0;
  double ci_low1[kMaxLevels];
  double ci_high1[kMaxLevels];
  double ci_low2[kMaxLevels];
  double ci_high2[kMaxLevels];
  cmoms[2] = -kSkewBandHalf;
  const double var1 = limits_at(t, pq, reg_mse, cmoms, neps, eps, yp_band, ci_low1, ci_high1, coarse);
  cmoms[2] = kSkewBandHalf;
  const double var2 = limits_at(t, pq, reg_mse, cmoms, neps, eps, yp_band, ci_low2, ci_high2, coarse);
  cmoms[2] = g;
  const double wt = (g + kSkewBandHalf) / kSkewBandFull;
  for (int i = 0; i < neps; ++i) {
    ci_low[i] = (1.0 - wt) * ci_low1[i] + ci_low2[i] * wt;
    ci_high[i] = (1.0 - wt) * ci_high1[i] + ci_high2[i] * wt;
  }
  return (1.0 - wt) * var1 + var2 * wt;
}

}  // namespace

void emafitb(FitState& fs, int n, const double* ql_in, const double* qu_in, const double* tl_in,
             const double* tu_in, double reg_skew, double reg_mse, int neps, const double* eps,
             double gbthrsh0, double pq, double* cmoms, double& yp, double* ci_low,
             double* ci_high) {
  if (neps < 1 || neps > kMaxLevels) {
    console({" (emafitb): number of confidence levels must be 1 to 100; levels = ", neps});
    stop_run(kExitFitStop, "emafitb: confidence levels");
  }
  FitTable t = fit_moments(fs, n, ql_in, qu_in, tl_in, tu_in, reg_skew, reg_mse, gbthrsh0, cmoms);
  bool coarse = false;
  quantile_and_limits(t, pq, reg_mse, cmoms, neps, eps, yp, ci_low, ci_high, coarse);
  fs.coarse_variance_step = coarse;
}

void emafit(FitState& fs, int n, const double* ql, const double* qu, const double* tl, const double* tu,
            double reg_skew, double reg_mse, double gbthrsh0, double* cmoms, double* pq, double* yp,
            double* ci_low, double* ci_high, LowOutlierTest lo_test, ExtraQuantiles* extra, double level,
            ExtraQuantiles* band) {
  const double eps[1] = {level};
  reset_quantile_variance_memo();
  FitTable t = fit_moments(fs, n, ql, qu, tl, tu, reg_skew, reg_mse, gbthrsh0, cmoms, lo_test);
  for (int i = 0; i < kNumPq; ++i) {
    check_interruption();
    pq[i] = kPqd[i];
    fs.quantile_variance[i] =
        quantile_and_limits(t, pq[i], reg_mse, cmoms, 1, eps, yp[i], &ci_low[i], &ci_high[i],
                            fs.coarse_variance_step);
  }
  fs.limits_adjusted = ci_monotone(ci_low, ci_high);
  // The extra probabilities after the standard ones, the AEP rows first, so
  // that neither changes a value computed before it.
  for (ExtraQuantiles* x : {extra, band}) {
    if (x == nullptr) continue;
    const std::size_t m = x->pq.size();
    for (auto* v : {&x->yp, &x->ci_low, &x->ci_high, &x->variance}) v->assign(m, 0.0);
    for (std::size_t k = 0; k < m; ++k) {
      check_interruption();
      x->variance[k] = quantile_and_limits(t, x->pq[k], reg_mse, cmoms, 1, eps, x->yp[k], &x->ci_low[k],
                                           &x->ci_high[k], fs.coarse_variance_step);
    }
    extra_monotone(pq, ci_low, ci_high, *x);
  }
}

ExtraQuantiles extra_quantiles(const std::vector<double>& aeps) {
  std::vector<double> asked;
  auto same = [](double a, double b) { return std::fabs(a - b) <= kSameAepTolerance * b; };
  for (double aep : aeps) {
    bool repeated = false;
    for (double s : kPqd) repeated = repeated || same(aep, 1.0 - s);
    for (double a : asked) repeated = repeated || same(aep, a);
    if (!repeated) asked.push_back(aep);
  }
  std::sort(asked.begin(), asked.end(), std::greater<double>());
  ExtraQuantiles x;
  x.aep = asked;
  for (double aep : asked) x.pq.push_back(1.0 - aep);
  return x;
}

void extra_monotone(const double* pq, const double* ci_low, const double* ci_high, ExtraQuantiles& x) {
  int above = 0;  // the first standard row above the extra row
  for (std::size_t e = 0; e < x.pq.size(); ++e) {
    while (above < kNumPq && pq[above] < x.pq[e]) ++above;
    const bool extra_below = e > 0 && (above == 0 || x.pq[e - 1] > pq[above - 1]);
    for (auto [ci, std_ci] : {std::pair{&x.ci_low, ci_low}, std::pair{&x.ci_high, ci_high}}) {
      double& v = (*ci)[e];
      if (extra_below) v = std::max(v, (*ci)[e - 1]);
      else if (above > 0) v = std::max(v, std_ci[above - 1]);
      if (above < kNumPq) v = std::min(v, std_ci[above]);
    }
  }
}

void emafit_fifteenfold(FitState& fs, int n, const double* ql, const double* qu, const double* tl,
                        const double* tu, double reg_skew, double reg_mse, double gbthrsh0,
                        double* cmoms, double* pq, double* yp, double* ci_low, double* ci_high) {
  const double eps[1] = {kLevel95};
  reset_quantile_variance_memo();
  bool coarse = false;
  for (int i = 0; i < kNumPq; ++i) {
    check_interruption();
    pq[i] = kPqd[i];
    emafitb(fs, n, ql, qu, tl, tu, reg_skew, reg_mse, 1, eps, gbthrsh0, pq[i], cmoms, yp[i],
            &ci_low[i], &ci_high[i]);
    coarse |= fs.coarse_variance_step;
  }
  fs.coarse_variance_step = coarse;
  fs.limits_adjusted = ci_monotone(ci_low, ci_high);
}

int ci_monotone(double* ci_low, double* ci_high) {
  constexpr int kAnchor = 7;  // probability 0.5708
  int changed = 0;
  auto lower_to = [&changed](double* ci, int i, int from) {
    if (ci[from] < ci[i]) ci[i] = ci[from], changed |= 1 << i;
  };
  auto raise_to = [&changed](double* ci, int i, int from) {
    if (ci[from] > ci[i]) ci[i] = ci[from], changed |= 1 << i;
  };
  for (int i = kAnchor - 1; i >= 0; --i) {
    lower_to(ci_low, i, i + 1);
    lower_to(ci_high, i, i + 1);
  }
  for (int i = kAnchor + 1; i < kNumPq; ++i) {
    raise_to(ci_low, i, i - 1);
    raise_to(ci_high, i, i - 1);
  }
  return changed;
}

}  // namespace torrenta
