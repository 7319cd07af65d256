// Variance of a flood quantile and of its estimated standard error.
//
// For the quantile yp of non-exceedance probability pq, var_ema gives the
// 2 x 2 covariance of (yp, Syp), Syp being the estimated standard error of
// yp, by the delta method on the covariance of (mean, variance, weighted
// skew) from regskew.  The gradient of yp is analytic in the mean and the
// variance and numerical in the skew (diff on fjac); the gradient of Syp
// comes from central differences of sypf.
//
// Threshold tables have nthresh rows (counts nobs as doubles, thresholds
// tl, tu) and one further count entry nobs[nthresh] holding the total number
// of years.  Moment vectors are (mean, variance, skew).  2 x 2 and 3 x 3
// matrices are stored by columns.
#pragma once

namespace torrenta {

// Smallest skew magnitude at which the quantile variance is evaluated.
constexpr double kQvSkewMin = 0.01;

// Quantile yp = qp3(pq, mc_in) and cv_yp_syp = (Var(yp), Cov(yp, Syp),
// Cov(Syp, yp), Var(Syp)).  The table is centred on the mean and the skew
// held at least 0.01 in magnitude (the sign from the sign bit).  Writes the
// total number of years into nobs[nthresh].  True when the derivative of Syp
// in the variance had to take the fallback step (see jacs2).
bool var_ema(int nthresh, double* nobs, const double* tl_in, const double* tu_in,
             const double* mc_in, double pq, double g_r_mse, double& yp, double* cv_yp_syp);

// Gradient jac (3) of the quantile of probability q with respect to
// (mean, variance, skew): 1, the frequency factor over 2 sqrt(variance), and
// the numerical derivative in the skew.
void jacq2(double q, const double* mc, double* jac);

// The function differentiated in the skew: the quantile of probability q2
// with element ind (1-based) of mc2 increased by x.  The differentiator
// starts its step search from the smallest normal step and grows it until
// the function changes: at x = 0 most of those steps vanish in skew + x, so
// the moment vector repeats exactly; the quantile of the latest vector is
// kept and reused for an identical one (qp3 depends on nothing else).
struct Fjac {
  Fjac(const double* mc, double q, int i) : mc2{mc[0], mc[1], mc[2]}, q2(q), ind(i) {}
  double operator()(double x);

  double mc2[3];
  double q2;
  int ind;

 private:
  bool used_ = false;
  double last_m_[3] = {};
  double last_yp_ = 0.0;
};

// Syp, the standard error of the quantile of probability q.  mc is replaced
// by mn2m(m2mn(mc)) through regskew, as in every use of regskew.  A variance
// that is not positive writes a twelve-line diagnostic block on the console;
// the result is then 0 (variance 0) or not a number (negative variance).
double sypf(int nthresh, const double* nobs, const double* tl, const double* tu, double* mc,
            double g_r_mse, double q);

// Gradient jacss (3) of Syp with respect to (mean, variance, skew) by
// central differences; reads the total count nobs[nthresh].  The steps are
// 0.05 sqrt(k v / N) with k = 1, 2, 6 for mean, variance and skew.  Where the
// variance step is not below the variance v itself (a log10 standard
// deviation below about 0.0707 / sqrt(N)) the lower point would have no
// variance: the step is then v / 4 and the result true (the derivative, and
// the limits built on it, are approximate).
bool jacs2(int nthresh, const double* nobs, const double* tl, const double* tu, const double* mc,
           double g_r_mse, double q, double* jacss);

// Copies of m with element i (1-based) decreased (mcl) and increased (mcu)
// by d.
void mcadj(const double* m, int i, double d, double* mcl, double* mcu);

// Forgets the results kept for reuse between calls (the latest covariances
// of regskew and frequency factors of jacq2).  Kept results are reused only
// for identical inputs; the fit clears them at its start so that every
// analysis computes as a fresh process does.
void reset_quantile_variance_memo();

}  // namespace torrenta
