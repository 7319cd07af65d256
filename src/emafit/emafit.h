// The EMA fit of a gauge record: low-outlier passes, the at-site and final
// moment fits, the 15 flood quantiles and their confidence limits (95
// percent unless asked otherwise).
//
// Inputs are n years, in chronological order, of log10 peak bounds ql, qu
// and log10 perception thresholds tl, tu.  The fit leaves its low-outlier
// results, the recoded years, the at-site skew MSE and the quantile
// variances in the caller's FitState.
#pragma once

#include <vector>

#include "emafit/fit_state.h"
#include "emafit/low_outliers.h"

namespace torrenta {

constexpr double kConfidenceLevel = 0.95;  // two-sided level of the limits emafit returns by default

// The fixed non-exceedance probabilities (single-precision literals widened
// to double).
constexpr double kPqd[kNumPq] = {
    0.004999999888241291, 0.009999999776482582, 0.05000000074505806, 0.10000000149011612,
    0.20000000298023224,  0.33329999446868896,  0.5,                 0.5708000063896179,
    0.800000011920929,    0.8999999761581421,   0.9599999785423279,  0.9800000190734863,
    0.9900000095367432,   0.9950000047683716,   0.9980000257492065};

// The fit.  reg_skew: regional skew; reg_mse: its MSE or a code (above 0
// weighted skew; -98 to 0, -98 excluded, the regional skew itself; -98 or
// less the at-site skew); gbthrsh0: the user's log10 low-outlier threshold,
// used when above -6.  cmoms (6): mean, variance, skew of the final fit, then
// of the at-site fit; pq, yp, ci_low, ci_high (15 each): probabilities, log10
// quantiles and the monotone limits at the two-sided `level`.  The moments are fitted once
// and the 15 quantiles computed from that fit.  lo_test chooses the
// low-outlier test when gbthrsh0 is not above -6: the iterated Grubbs-Beck
// passes, or one multiple Grubbs-Beck test (its result in fs.mgbt) whose
// threshold then acts as a user threshold.  With `extra`, the quantiles and
// limits of its probabilities follow, computed from the same fit exactly as
// the standard ones, then made monotone by extra_monotone; with `band` (the
// plot's own probabilities, kept apart from the AEP rows) the same after
// them.  Stops the run
// (kExitFitStop)
// for more than 25000 years, for low outliers still found in the tenth pass
// and for more than 99 distinct perception-threshold pairs after recoding.
void emafit(FitState& fs, int n, const double* ql, const double* qu, const double* tl, const double* tu,
            double reg_skew, double reg_mse, double gbthrsh0, double* cmoms, double* pq, double* yp,
            double* ci_low, double* ci_high, LowOutlierTest lo_test = LowOutlierTest::kGrubbsBeck,
            ExtraQuantiles* extra = nullptr, double level = kConfidenceLevel, ExtraQuantiles* band = nullptr);

// Two annual exceedance probabilities closer than this part of the second
// are the same one (the standard probabilities are single-precision values).
constexpr double kSameAepTolerance = 1e-4;

// The annual exceedance probabilities `aeps` besides the standard ones, in
// order of non-exceedance probability, for emafit's `extra`: one equal to a
// standard one, or to one before it, is left out.
ExtraQuantiles extra_quantiles(const std::vector<double>& aeps);

// The limits of the extra probabilities (emafit's `extra`) made monotone
// without moving a standard row: in order of probability, each limit is
// raised to the row below it (standard, or extra as already adjusted) and
// lowered to the standard row above it.  The standard limits ci_low and
// ci_high (kNumPq each, at pq) are monotone already (ci_monotone), so the
// merged table is monotone and its standard rows are those of a run without
// extra probabilities.
void extra_monotone(const double* pq, const double* ci_low, const double* ci_high, ExtraQuantiles& x);

// The whole pipeline for one probability pq: cmoms (6), the quantile yp and
// the limits ci_low[i], ci_high[i] for the levels eps[i], i < neps (at most
// 100).
void emafitb(FitState& fs, int n, const double* ql_in, const double* qu_in, const double* tl_in,
             const double* tu_in, double reg_skew, double reg_mse, int neps, const double* eps,
             double gbthrsh0, double pq, double* cmoms, double& yp, double* ci_low,
             double* ci_high);

// The same results as emafit, computed by running emafitb once per
// probability.  For tests and benchmarks.
void emafit_fifteenfold(FitState& fs, int n, const double* ql, const double* qu, const double* tl,
                        const double* tu, double reg_skew, double reg_mse, double gbthrsh0,
                        double* cmoms, double* pq, double* yp, double* ci_low, double* ci_high);

// Makes the 15 limits non-decreasing, leaving entry 8 (index 7) unchanged.
// Returns the entries changed (bit i for entry i).
int ci_monotone(double* ci_low, double* ci_high);

}  // namespace torrenta
