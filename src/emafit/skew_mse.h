// Mean square error of the at-site skew and the covariance of the moment
// estimators after the skew is weighted with a regional skew.
//
// Near zero skew the MSE is interpolated linearly between the skews -g0 and
// +g0, so the covariance is never evaluated at a skew of magnitude below g0.
//
// Regional MSE codes of regskew (note -98 itself: regional skew here, at-site
// skew in the moment iteration):
//   g_r_mse >  0           weight of the at-site skew g_r_mse/(mse_at_site + g_r_mse)
//   -98 <= g_r_mse <= 0    regional skew alone, with variance |g_r_mse|
//   g_r_mse < -98          at-site skew alone
#pragma once

namespace torrenta {

// g0: single-precision sqrt(0.004) widened, and 2*g0.
constexpr double kSkewBandHalf = 0.06324554979801178;
constexpr double kSkewBandFull = 0.12649109959602356;

// Rows of a threshold table these routines accept.
constexpr int kMaxSkewMseRows = 10000;

// MSE of the at-site skew estimator for the threshold table (nthresh rows of
// nobs[r] years with thresholds tl[r], tu[r]) and the fitted moments mc.
double mseg_all(int nthresh, const double* nobs, const double* tl, const double* tu,
                const double* mc);

// Delta method: mc = mn2m(mn) and s_mc the covariance (3 x 3, by columns) of
// the (mean, variance, skew) estimators given the covariance s_mn of the
// non-central moment estimators.
void mn2m_var(const double* mn, const double* s_mn, double* mc, double* s_mc);

// Covariance s_mc of (mean, variance, weighted skew) for the table and the
// moments mc; mc is replaced by mn2m(m2mn(mc)).
void regskew(int nthresh, const double* nobs, const double* tl, const double* tu, double* mc,
             double g_r_mse, double* s_mc);

}  // namespace torrenta
