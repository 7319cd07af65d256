// Confidence limits of a flood quantile.
//
// The interval is built like a Student t interval whose degrees of freedom
// come from the variability of the estimated standard error Syp, made
// asymmetric by the correlation between the quantile and Syp.  The t
// quantiles come from a noncentral t inverse (always used with noncentrality
// 0 here): a closed-form normal approximation above 20 degrees of freedom, a
// bracketed zero search on AS 243 up to 20.
#pragma once

namespace torrenta {

constexpr double kCiNuMin = 0.5;   // smallest degrees of freedom used
constexpr double kCiCMin = 0.5;    // smallest divisor of the half-widths
constexpr double kTncExactMaxNu = 20.0;  // AS 243 and the zero search up to here

// Limits ci_low[i], ci_high[i] of the quantile yp for the two-sided levels
// eps[i], i < neps, from cv_yp_syp = (Var(yp), -, Cov(yp, Syp), Var(Syp)).
// Degrees of freedom not above 0.5 write a warning and are replaced by 0.5.
void ci_ema_m3(double yp, const double* cv_yp_syp, int neps, const double* eps, double* ci_low,
               double* ci_high);

// p-quantile of the noncentral t distribution with nu degrees of freedom and
// noncentrality delta.
double fp_tnc_icdf(double p, double nu, double delta);

// The same by a bracketed zero search of fp_tnc_cdf (of Ftncinv).  On
// failure writes "ERROR IN FP_TNC2_ICDF" with the flag and the arguments,
// waits for one line of keyboard input when that is a terminal
// (pause_for_keyboard_line) and returns 0; the failure is recorded
// (note_library_error).
double fp_tnc2_icdf(double p_in, double nu_in, double delta_in);

// The function whose zero is the quantile: fp_tnc_cdf(tp, nu, delta) - p,
// its fixed arguments carried with it.
struct Ftncinv {
  double p;
  double nu;
  double delta;
  double operator()(double tp) const;
};

// P(T <= tp): AS 243 up to 20 degrees of freedom, a normal approximation
// above, or when AS 243 reports a fault (with a console line).
double fp_tnc_cdf(double tp, double nu, double delta);

}  // namespace torrenta
