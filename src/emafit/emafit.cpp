#include "emafit/emafit.h"

#include <cmath>
#include <string>

#include "emafit/blocks.h"
#include "emafit/confidence_intervals.h"
#include "emafit/ema_iteration.h"
#include "emafit/low_outliers.h"
#include "emafit/mgbt.h"
#include "emafit/pearson3.h"
#include "emafit/quantile_variance.h"
#include "emafit/skew_mse.h"
#include "utilityfuncs/fortran_format.h"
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
  double nobs[kMaxFitYears + 1];
  double tl2[kMaxFitYears];
  double tu2[kMaxFitYears];
};

FitTable fit_table;

void check_size(int n) {
  if (n > kMaxFitYears) {
    console({" (emafit): sample size too large ", n});
    stop_run(kExitFitStop, "emafit: more than 25000 years");
  }
}

// Low-outlier passes on the working copy in tacg02 until a pass recodes
// nothing; every pass is kept in tacg03.
void low_outlier_passes(int n, double reg_skew, double reg_mse, double gbthrsh0) {
  tacg03 = Tacg03{};  // no entries left over from an earlier analysis
  for (int k = 1; k <= kMaxGbPasses; ++k) {
    gbtest(n, tacg02.ql, tacg02.qu, tacg02.tl, tacg02.tu, gbthrsh0, reg_skew, reg_mse, tacg02.ql,
           tacg02.qu, tacg02.tl, tacg02.tu);
    tacg03.gbcrit_v[k - 1] = tacg01.gbcrit;
    tacg03.gbthresh_v[k - 1] = tacg01.gbthresh;
    tacg03.nlow_v[k - 1] = tacg01.nlow;
    tacg03.ngbiter = k;
    if (tacg01.nlow == 0) return;
  }
  console({" Low outlier issues (emafit): nlow = ", tacg01.nlow, kMaxGbPasses + 1});
  console({" User may want to specify threshold"});
  stop_run(kExitFitStop, "emafit: low outliers still found after ten passes");
}

// The multiple Grubbs-Beck test on the at-site data in tacg02, in place of
// the passes: years below its threshold T become the interval (floor, T) and
// every lower perception threshold is raised to T, as a user threshold T
// would do.  Kept as the single entry of tacg03.
void multiple_gb_test(int n, double reg_skew, double reg_mse) {
  tacg03 = Tacg03{};
  mgbt01 = mgbt_test(n, tacg02.ql, tacg02.qu, kGbtmin);
  if (mgbt01.tested) {
    gbtest(n, tacg02.ql, tacg02.qu, tacg02.tl, tacg02.tu, mgbt01.threshold, reg_skew, reg_mse,
           tacg02.ql, tacg02.qu, tacg02.tl, tacg02.tu);
  } else {
    console({"inadequate data for multiple grubbs-beck test", mgbt01.n - mgbt01.nzero});
    tacg01.gbcrit = tacg01.gbthresh = -99.0;
    tacg01.nlow = 0;
  }
  tacg03.gbcrit_v[0] = tacg01.gbcrit;
  tacg03.gbthresh_v[0] = tacg01.gbthresh;
  tacg03.nlow_v[0] = tacg01.nlow;
  tacg03.ngbiter = 1;
}

void build_threshold_table(int n) {
  compress2(n, tacg02.tl, tacg02.tu, fit_table.nt, fit_table.nobs, fit_table.tl2,
            fit_table.tu2, kMaxFitYears);
  if (fit_table.nt > kMaxFitThreshRows) {
    console({" (emafit): too many distinct perception thresholds after low-outlier recoding: ",
             fit_table.nt});
    console({" (emafit): the fit holds at most ", kMaxFitThreshRows});
    stop_run(kExitFitStop, "emafit: more than 99 distinct threshold pairs");
  }
}

// The moments: low-outlier passes, threshold table, at-site fit and its skew
// MSE, final fit.  None of it depends on the probability.
void fit_moments(int n, const double* ql, const double* qu, const double* tl, const double* tu,
                 double reg_skew, double reg_mse, double gbthrsh0, double* cmoms,
                 LowOutlierTest lo_test = LowOutlierTest::kGrubbsBeck) {
  check_size(n);
  note_fit_years(n);
  for (int i = 0; i < n; ++i) {
    tacg02.ql[i] = ql[i];
    tacg02.qu[i] = qu[i];
    tacg02.tl[i] = tl[i];
    tacg02.tu[i] = tu[i];
  }
  mgbt01 = MgbtResult{};
  if (lo_test == LowOutlierTest::kMultipleGrubbsBeck && !(gbthrsh0 > kGbtmin)) {
    multiple_gb_test(n, reg_skew, reg_mse);
  } else {
    low_outlier_passes(n, reg_skew, reg_mse, gbthrsh0);
  }
  build_threshold_table(n);
  p3est_ema(n, tacg02.ql, tacg02.qu, 1.0, reg_skew, kNoRegionalSkew, cmoms + 3);
  jfe001.as_mse =
      mseg_all(fit_table.nt, fit_table.nobs, fit_table.tl2, fit_table.tu2, cmoms + 3);
  p3est_ema(n, tacg02.ql, tacg02.qu, jfe001.as_mse, reg_skew, reg_mse, cmoms);
}

double last_var_yp = 0.0;  // Var(yp) of the latest quantile_and_limits

// Limits of the quantile of pq under the final moments cmoms(1..3); returns Var(yp).
double limits_at(double pq, double reg_mse, const double* cmoms, int neps, const double* eps,
                 double& yp, double* ci_low, double* ci_high) {
  double cv_yp_syp[4];
  var_ema(fit_table.nt, fit_table.nobs, fit_table.tl2, fit_table.tu2, cmoms, pq, reg_mse, yp,
          cv_yp_syp);
  ci_ema_m3(yp, cv_yp_syp, neps, eps, ci_low, ci_high);
  return cv_yp_syp[0];
}

// The quantile at the fitted skew and its limits; near zero skew the limits
// are interpolated in the skew between the two edges of the band.
void quantile_and_limits(double pq, double reg_mse, double* cmoms, int neps, const double* eps,
                         double& yp, double* ci_low, double* ci_high) {
  yp = qp3(pq, cmoms);
  const double g = cmoms[2];
  double yp_band = 0.0;
  if (std::fabs(g) > kSkewBandHalf) {
    last_var_yp = limits_at(pq, reg_mse, cmoms, neps, eps, yp_band, ci_low, ci_high);
    return;
  }
  double ci_low1[kMaxLevels];
  double ci_high1[kMaxLevels];
  double ci_low2[kMaxLevels];
  double ci_high2[kMaxLevels];
  cmoms[2] = -kSkewBandHalf;
  const double var1 = limits_at(pq, reg_mse, cmoms, neps, eps, yp_band, ci_low1, ci_high1);
  cmoms[2] = kSkewBandHalf;
  const double var2 = limits_at(pq, reg_mse, cmoms, neps, eps, yp_band, ci_low2, ci_high2);
  cmoms[2] = g;
  const double wt = (g + kSkewBandHalf) / kSkewBandFull;
  last_var_yp = (1.0 - wt) * var1 + var2 * wt;
  for (int i = 0; i < neps; ++i) {
    ci_low[i] = (1.0 - wt) * ci_low1[i] + ci_low2[i] * wt;
    ci_high[i] = (1.0 - wt) * ci_high1[i] + ci_high2[i] * wt;
  }
}

}  // namespace

void emafitb(int n, const double* ql_in, const double* qu_in, const double* tl_in,
             const double* tu_in, double reg_skew, double reg_mse, int neps, const double* eps,
             double gbthrsh0, double pq, double* cmoms, double& yp, double* ci_low,
             double* ci_high) {
  if (neps < 1 || neps > kMaxLevels) {
    console({" (emafitb): number of confidence levels must be 1 to 100; levels = ", neps});
    stop_run(kExitFitStop, "emafitb: confidence levels");
  }
  fit_moments(n, ql_in, qu_in, tl_in, tu_in, reg_skew, reg_mse, gbthrsh0, cmoms);
  quantile_and_limits(pq, reg_mse, cmoms, neps, eps, yp, ci_low, ci_high);
}

void emafit(int n, const double* ql, const double* qu, const double* tl, const double* tu,
            double reg_skew, double reg_mse, double gbthrsh0, double* cmoms, double* pq, double* yp,
            double* ci_low, double* ci_high, LowOutlierTest lo_test) {
  const double eps[1] = {kLevel95};
  reset_quantile_variance_memo();
  fit_moments(n, ql, qu, tl, tu, reg_skew, reg_mse, gbthrsh0, cmoms, lo_test);
  for (int i = 0; i < kNumPq; ++i) {
    pq[i] = kPqd[i];
    quantile_and_limits(pq[i], reg_mse, cmoms, 1, eps, yp[i], &ci_low[i], &ci_high[i]);
    qvar01.var_yp[i] = last_var_yp;
  }
  ci_monotone(ci_low, ci_high);
}

void emafit_fifteenfold(int n, const double* ql, const double* qu, const double* tl,
                        const double* tu, double reg_skew, double reg_mse, double gbthrsh0,
                        double* cmoms, double* pq, double* yp, double* ci_low, double* ci_high) {
  const double eps[1] = {kLevel95};
  reset_quantile_variance_memo();
  for (int i = 0; i < kNumPq; ++i) {
    pq[i] = kPqd[i];
    emafitb(n, ql, qu, tl, tu, reg_skew, reg_mse, 1, eps, gbthrsh0, pq[i], cmoms, yp[i],
            &ci_low[i], &ci_high[i]);
  }
  ci_monotone(ci_low, ci_high);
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
  cimono.changed = changed;
  return changed;
}

}  // namespace torrenta
