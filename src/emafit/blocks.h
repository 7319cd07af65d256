// Global state blocks of the fit.
//
// Plain records with program lifetime.  The fit leaves its low-outlier
// results, its recoded working copy of the data and the at-site skew MSE here
// for the report.  Arrays are 0-based: element k of
// the domain's 1-based numbering is index k - 1.
#pragma once

namespace torrenta {

constexpr int kMaxFitYears = 25000;  // capacity of the fit's per-year arrays
constexpr int kMaxGbPasses = 10;     // low-outlier passes kept for the report

// Result of the latest low-outlier pass.
struct Tacg01 {
  double gbcrit;    // log10 critical value
  double gbthresh;  // log10 low-outlier threshold
  int nlow;         // years recoded in that pass
};

// The fit's working copy of the year data after low-outlier recoding.
struct Tacg02 {
  double ql[kMaxFitYears];
  double qu[kMaxFitYears];
  double tl[kMaxFitYears];
  double tu[kMaxFitYears];
};

// Results of all low-outlier passes (entry k holds pass k + 1).
struct Tacg03 {
  double gbcrit_v[kMaxGbPasses];
  double gbthresh_v[kMaxGbPasses];
  int nlow_v[kMaxGbPasses];
  int ngbiter;
};

// Mean square error of the at-site skew.
struct Jfe001 {
  double as_mse;
};

// The confidence limits the monotone adjustment changed: bit i set when the
// lower or upper limit of probability i (0-based) was moved.
struct Cimono {
  int changed;
};

// Variance of each of the 15 log10 quantiles of the final fit, as the
// confidence limits used it (interpolated in the skew like the limits).
struct Qvar01 {
  double var_yp[15];
};

extern Qvar01 qvar01;
extern Tacg01 tacg01;
extern Tacg02 tacg02;
extern Tacg03 tacg03;
extern Jfe001 jfe001;
extern Cimono cimono;

// Returns every block of the fit to its state at program start (all zero),
// so that a second analysis in one process starts like a fresh one.  Of the
// year arrays of tacg02 only the years the fits have filled since the last
// reset (note_fit_years) are zeroed: the rest is still zero, and clearing
// all 25000 years would touch 800 kB on every run.
void reset_fit_blocks();

// The fit fills the first n years of tacg02.
void note_fit_years(int n);

}  // namespace torrenta
