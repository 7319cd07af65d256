// Covariance of the EMA estimators of the non-central moments.
//
// EMA estimates mn = (E[X], E[X^2], E[X^3]) as averages over all years: a
// measured year contributes x^k, a censored year the expected value of X^k in
// its censored region under the fitted distribution.  var_mom gives the
// first-order covariance matrix of those three estimators for a compressed
// perception-threshold table; varb, varc and d_est give its per-row parts.
//
// 3 x 3 matrices are stored by columns: element (i, j) at [(i - 1) + 3 * (j - 1)].
#pragma once

namespace torrenta {

// varm = (1/N^2) A (VB + VC) A^T with A = (I - D/N)^-1, summed over the
// nthresh rows of counts n_in, thresholds tl_in, tu_in (arrays from row 1),
// for the fitted moments mc = (mean, variance, skew).
void var_mom(int nthresh, const double* n_in, const double* tl_in, const double* tu_in,
             const double* mc, double* varm);

// Covariance from the multinomial numbers of years below, between and above
// the thresholds: vb = mu_x vn mu_x^T, mu_x (3 x 3) the regional moments.
void varb(const double* mu_x, double nh, double p1, double p2, double p3, double* vb);

// Covariance from the scatter of the measured values: e_x (6) are the moments
// of the measured region, p2 its probability.
void varc(const double* e_x, double nh, double p2, double* vc);

// d(k, j): derivative with respect to mn_j of the expected contribution of
// the row's censored years to the sum of X^k, for the thresholds tl, tu with
// pa = P(X < tl), pb = P(X < tu).  A tail of probability not above 1e-6 adds
// nothing; one whose end lies at or beyond the bound of the support adds
// nh p I (it holds the whole distribution).  The thresholds are used as
// given: no quantile of pa or pb is asked for.
void d_est(double nh, const double* mc, double tl, double tu, double pa, double pb, double* d);

}  // namespace torrenta
