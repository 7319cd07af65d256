// Per-year results that the machine-readable outputs (JSON, plot) share:
// the data after low-outlier recoding with their plotting positions and the
// fitted flow at each position.
#pragma once

#include <string>
#include <vector>

#include "rundata/run_data.h"

namespace torrenta {

// One retained year after the fit (log10 values, as the fit left them).
struct YearResult {
  int year = 0;
  double lql = 0.0, lqu = 0.0, ltl = 0.0, ltu = 0.0;  // recoded bounds and thresholds
  bool exact = false;       // lql == lqu
  bool historic = false;    // an exact peak above a perception threshold higher than the gauge base
  double pp = 0.0;          // plotting position (non-exceedance probability)
  double fit_log = 0.0;     // log10 of the fitted flow at pp (with regional skew)
  const char* kind = "";    // systematic, historic, censored, interval or low outlier
};

// The annual exceedance probability 1 - pq as the decimal it stands for
// (0.01 rather than the widening of the single-precision 0.99).
double nominal_aep(double pq);

// The non-exceedance probability pq as the decimal it stands for: a widened
// single-precision value comes back as the shortest decimal of that single
// (0.005 rather than 0.004999999888241291); any other value is returned as is.
double nominal_probability(double pq);

// A confidence level as a percentage in the fewest digits: 95, 90, 97.5.
std::string percent_text(double level);

// A flow from its log10 value, rounded to 12 significant digits so that a
// flow read as 190000 comes back as 190000 and not 189999.99999999994.
double flow_value(double log10_value);

// True for a log10 bound or threshold that stands for "none": zero flow
// (-99, or the -6 a low-outlier recoding gives) or no upper limit (99 and
// above).
bool open_bound(double log10_value);

// The plotting positions of n years with lower bounds ql and thresholds
// tl (ppfit), the log10 of the fitted flow at each position under the moments
// m (mean, variance, skew), and the years in ascending order of ql (porder).
// Kept for the latest inputs, which the report and the result files share:
// a call with the same values, bit for bit, returns the same columns without
// computing them again.
struct FittedColumns {
  std::vector<double> pp, fit_log;
  std::vector<int> ascending;
};
const FittedColumns& fitted_columns(int n, const double* ql, const double* tl, const double* m);
// Drops the kept columns, so that the next call computes them (a benchmark
// that repeats one analysis times them on every round, as a run does).
void forget_fitted_columns();

// The n_true retained years in year order, from the recoded data the fit
// left behind, with plotting positions.  `order` receives the indices of the
// exact years, largest flow first (equal flows: the later year first).
std::vector<YearResult> year_results(const RunSpec& spec, const EmaData& ema, const PeakCounts& counts,
                                     const FitResults& fit, std::vector<int>& order);

// The number of years the low-outlier screening censored, as the report shows it.
int censored_low_outliers(const RunSpec& spec, const FitState& fs);

}  // namespace torrenta
