// Plotting positions of a record observed under several perception
// thresholds (Hirsch and Stedinger), and a stable ordering of values.
//
// A year is observed when its value x is at or above its perception
// threshold xd, censored when below.  The thresholds split the probability
// scale into bands; each band's exceedance probabilities come from the counts
// of observed and censored years, and the years inside a band get Weibull
// positions r / (m + 1).  The positions are non-exceedance probabilities.
//
// Arrays are 0-based; index arrays hold 0-based row numbers.  The working
// storage is fixed and saved between calls (not reentrant).
#pragma once

namespace torrenta {

constexpr int kMaxPlotYears = 10000;      // years one call may hold
constexpr int kMaxPlotThresholds = 199;   // distinct perception thresholds

// The whole computation for one record of n years: arrange, pplot, ppsolve
// and plpos.  Fills ppall[0..n-1] (position of each year) and xsynth[0..n-1]
// (the year's own value when observed, the fitted line's value at its
// position when censored); mu and sigma are the fitted line.
void ppfit(int n, const double* x, const double* xd, double& mu, double& sigma, double* ppall,
           double* xsynth);

// Threshold groups of the record: nt distinct thresholds in ascending order;
// nd[j] the observed values lying in band j (from threshold j up to the next
// one); nb[j] the years known to lie below threshold j (censored there or
// counted in lower bands); y[0..nval-1] the observed values, ascending.
void arrange(const double* x, const double* xd, int n, int& nt, int* nd, int* nb, int& nval,
             double* y);

// Exceedance probabilities of the thresholds and the positions: pp of the
// observed values in ascending order, ppc of the censored years grouped by
// threshold.
void pplot(int nt, const int* nd, const int* nb, double* pp, double* ppc);

// Least-squares line ln y = mu + sigma * z, with z the standard normal
// quantile of pp.  Fewer than two points give non-finite mu and sigma.
void ppsolve(const double* y, const double* pp, int nval, double& mu, double& sigma);

// Hands the positions back to the years: observed years in ascending order of
// value, censored years in ascending order of threshold (equal thresholds in
// year order).
void plpos(int n, const double* x, const double* xd, const double* pp, const double* ppc, double mu,
           double sigma, double* ppall, double* xsynth);

// ix[0..n-1] = the indices of x in ascending order of value, equal values in
// index order (a stable order).  The values must not be NaN.
void porder(const double* x, int n, int* ix);

// Sorts x[0..n-1] ascending in place (Shell's gaps n/2, n/4, ..., 1).
void shellsort(double* x, int n);

}  // namespace torrenta
