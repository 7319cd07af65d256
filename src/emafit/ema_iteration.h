// The Expected Moments Algorithm (EMA) moment iteration.
//
// p3est_ema fits the (mean, variance, skew) of a Pearson Type III variable to
// a record in which every year is an interval [ql, qu] of log10 flows (an
// exactly known value has ql = qu).  Each update replaces every interval year
// by its conditional moments under the previous iterate, recomputes the three
// moments with small-sample bias corrections, weights the skew with the
// regional skew and bounds it from below.  The fit starts from (0, 1, 0) and
// stops when two iterates are within 1e-10 of each other (dist_p3).
//
// The regional skew enters every update according to reg_mse:
//   reg_mse >  0          weighted skew (rskew*as_mse + G*rmse)/(rmse + as_mse)
//   -98 < reg_mse <= 0    the regional skew itself
//   reg_mse <= -98        the at-site skew, unweighted
//
// Reentrant: the iterate record belongs to the call, the expectation step's
// work storage to the calling thread.
#pragma once

namespace torrenta {

constexpr int kMaxEmaUpdates = 20000;  // updates of one fit before the run stops

// Fits the moments of the n years (3 <= n <= 25000).  moms_out receives
// (mean, variance, skew).  Stops the run when the iteration does not
// converge, when n is out of range, or when an iterate is not a usable
// moment vector (variance not positive and finite, or a non-finite value).
// Returns the number of updates made.
int p3est_ema(int n, const double* ql, const double* qu, double as_mse, double reg_skew,
              double reg_mse, double* moms_out);

// One EMA update from the previous iterate mc_old: moms receives the next
// (mean, variance, skew) before skew weighting and bounding.  An exactly
// known year takes the powers of its value without a call of mp3, which
// returns the same bits for it; exact_powers = false makes the call anyway
// (for tests).
void moms_p3(int n, const double* ql, const double* qu, const double* mc_old, double* moms,
             bool exact_powers = true);

// Distance between two iterates, m2 the newer:
// (dmean)^2/var2 + (dvar)^2/(10 var2^2) + (dskew)^2/100.
double dist_p3(const double* m1, const double* m2);

// The bounded skew of iterate m: the largest of m[2], -1.41 and the skew at
// which the distribution's upper bound equals the largest lower bound in ql.
// The three candidates go to *bound when it is given.
struct SkewBound {
  double sk0;     // the iterate's own skew
  double sk141;   // the floor, -1.41
  double skxmax;  // the skew whose upper bound is the largest lower bound
};
double momsadj(int n, const double* ql, const double* m, SkewBound* bound = nullptr);

}  // namespace torrenta
