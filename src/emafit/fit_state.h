// What one EMA fit leaves besides its moments, quantiles and limits: the
// low-outlier screening, the years as recoded by it, the at-site skew MSE and
// the variances of the quantiles.  The report, the plot, the JSON results,
// the tables and the checks read it.  The caller owns it; each fit fills it
// anew, so two fits with two states may run at the same time.  Arrays are
// 0-based: element k of the domain's 1-based numbering is index k - 1.
#pragma once

#include <array>
#include <vector>

#include "emafit/low_outliers.h"
#include "emafit/mgbt.h"

namespace torrenta {

constexpr int kMaxFitYears = 25000;  // years one fit takes
constexpr int kMaxGbPasses = 10;     // low-outlier passes kept for the report
constexpr int kNumPq = 15;           // fixed probabilities of the frequency table

// Every low-outlier pass of the fit: entry k holds pass k + 1.
struct LowOutlierPasses {
  double gbcrit_v[kMaxGbPasses] = {};    // log10 critical values
  double gbthresh_v[kMaxGbPasses] = {};  // log10 thresholds
  int nlow_v[kMaxGbPasses] = {};         // years recoded
  int ngbiter = 0;                       // passes run
};

// The fit's copy of the years after low-outlier recoding (log10 bounds of
// the peak and perception thresholds); entry i belongs to the year of entry
// i of the data the fit was given.
struct RecodedYears {
  std::vector<double> ql, qu, tl, tu;
};

// Quantiles at annual exceedance probabilities asked for besides the
// standard kNumPq: aep as asked and pq = 1 - aep (ascending in pq, none equal
// to a standard one) are given; the fit fills the log10 quantiles, their
// limits and the variances the limits used, computed exactly as for a
// standard probability.
struct ExtraQuantiles {
  std::vector<double> aep, pq, yp, ci_low, ci_high, variance;
};

struct FitState {
  LowOutlierPass last_pass;  // the final pass: its threshold is the one applied
  LowOutlierPasses passes;
  RecodedYears recoded;
  MgbtResult mgbt;           // the multiple Grubbs-Beck test, when it ran
  double at_site_skew_mse = 0.0;
  int limits_adjusted = 0;   // bit i: a limit of probability i moved to run monotonically
  // Some limit took the fallback variance step of the standard error's
  // derivative: the spread is too small for the method's step (see jacs2).
  bool coarse_variance_step = false;
  // Variance of each log10 quantile as the confidence limits used it
  // (interpolated in the skew like the limits near zero skew).
  std::array<double, kNumPq> quantile_variance{};
};

}  // namespace torrenta
