// Grubbs-Beck low-outlier screening and the compressed perception-threshold
// table.
//
// One pass of gbtest fits the EMA moments of all years, places a critical
// value K standard deviations below the fitted mean (K the one-sided
// 10-percent Grubbs-Beck deviate for the number of exact values), takes as
// low-outlier threshold the smallest exact value above it, and recodes every
// year whose upper bound lies below the threshold as an interval [-6,
// threshold].  A user threshold above -6 replaces the test.
#pragma once

namespace torrenta {

// The low-outlier test of the fit when no user threshold is given: the
// iterated single Grubbs-Beck passes or one multiple Grubbs-Beck test.
enum class LowOutlierTest { kGrubbsBeck, kMultipleGrubbsBeck };

constexpr double kGbtmin = -6.0;        // log10: exact values at or below it are not tested
constexpr int kMaxGbSample = 10000;     // exact values in the test sample
constexpr int kMaxGbThreshRows = 10000; // rows of the pass's own threshold table
constexpr int kMaxFitThreshRows = 99;   // rows of the fit's threshold table (100 count entries)

// The result of one pass.
struct LowOutlierPass {
  double gbcrit = 0.0;    // log10 critical value
  double gbthresh = 0.0;  // log10 low-outlier threshold
  int nlow = 0;           // years recoded in the pass
};

// The one-sided 10-percent Grubbs-Beck critical deviate for ns values.
double gb_deviate(int ns);

// One low-outlier pass over n years.  The outputs may be the same arrays as
// the inputs.  Returns the pass's critical value, threshold and count.
// Stops the run when the test sample or the pass's threshold table would
// overflow.
LowOutlierPass gbtest(int n, const double* ql_in, const double* qu_in, const double* tl_in,
                      const double* tu_in, double gbthrsh0, double reg_skew, double reg_mse,
                      double* ql, double* qu, double* tl, double* tu);

// Compresses the n perception-threshold pairs (tl, tu) into nt distinct rows,
// in order of first appearance: nobs[j] years with the pair (tl2[j], tu2[j]);
// nobs[nt] receives the total.  nobs needs max_rows + 1 places, tl2 and tu2
// max_rows; more distinct pairs stop the run.
void compress2(int n, const double* tl, const double* tu, int& nt, double* nobs, double* tl2,
               double* tu2, int max_rows = kMaxFitThreshRows);

}  // namespace torrenta
