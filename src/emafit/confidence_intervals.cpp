#include "emafit/confidence_intervals.h"

#include <algorithm>
#include <cmath>
#include <istream>
#include <string>

#include "emafit/fit_state.h"
#include "numerics/error_messages.h"
#include "numerics/noncentral_t.h"
#include "numerics/root_finding.h"
#include "probfun/distributions.h"
#include "utilityfuncs/fortran_format.h"

namespace torrenta {

namespace {

constexpr double kZeroRelTol = 1e-6;  // relative tolerance of the t-quantile search
constexpr double kZeroAbsTol = 1e-6;  // absolute tolerance of the t-quantile search

// The quantile search failed: report, record it, wait for one line when the
// keyboard is a terminal, and give 0.
double tnc_search_failed(int iflag, double p, double nu, double delta) {
  console({"ERROR IN FP_TNC2_ICDF", iflag, p, nu, delta});
  note_library_error("FP_TNC2_ICDF (noncentral t quantile search)");
  pause_for_keyboard_line();
  return 0.0;
}

// The starting interval of the quantile search holds no sign change of
// ftncinv (it misses the quantile for probabilities below one half, for
// instance).  Widens it on the side of the quantile, doubling the step, until
// ftncinv changes sign; false when no such interval is found.
bool widen_bracket(const Ftncinv& ftncinv, double& b, double& c) {
  constexpr int kMaxWidenings = 60;
  double fb = ftncinv(b);
  double fc = ftncinv(c);
  double step = c - b > 0.0 ? c - b : 1.0;
  for (int k = 0; k < kMaxWidenings; ++k) {
    if ((fb <= 0.0 && fc >= 0.0) || (fb >= 0.0 && fc <= 0.0)) return true;
    if (fb > 0.0) {  // the distribution function is already above p at b
      c = b;
      fc = fb;
      b -= step;
      fb = ftncinv(b);
    } else {
      b = c;
      fb = fc;
      c += step;
      fc = ftncinv(c);
    }
    step *= 2.0;
  }
  return false;
}

}  // namespace

void ci_ema_m3(double yp, const double* cv_yp_syp, int neps, const double* eps, double* ci_low,
               double* ci_high) {
  const double* cv = cv_yp_syp;
  const double beta1 = cv[2] / cv[0];
  const double var_xsi_d = cv[3] - cv[2] * cv[2] / cv[0];
  double nu = cv[0] * 0.5 / var_xsi_d;
  if (nu <= kCiNuMin) {
    console({"warning: ci_ema_m3"});
    console({"  estimated nu too small", nu});
    console({"  value replaced with   ", kCiNuMin});
    nu = kCiNuMin;
  }
  const double sd = std::sqrt(cv[0]);
  for (int i = 0; i < neps; ++i) {
    const double p_high = (eps[i] + 1.0) / 2.0;
    const double t = fp_tnc_icdf(p_high, nu, 0.0);
    double c_up = 1.0 - beta1 * t;
    if (!(c_up > kCiCMin)) c_up = kCiCMin;
    ci_high[i] = yp + sd * t / c_up;
    double c_lo = 1.0 + beta1 * t;
    if (!(c_lo > kCiCMin)) c_lo = kCiCMin;
    ci_low[i] = yp - sd * t / c_lo;
  }
}

double fp_tnc_icdf(double p, double nu, double delta) {
  if (nu <= kTncExactMaxNu) return fp_tnc2_icdf(p, nu, delta);
  // Exact inverse of the normal approximation used by fp_tnc_cdf.
  const double x = fp_z_icdf(p);
  const double nu2 = 16.0 * (nu * nu) + 1.0;
  const double root = std::sqrt(nu2 + 8.0 * nu * ((delta * delta - 1.0) - x * x));
  return 4.0 * nu * (delta * (4.0 * nu - 1.0) + x * root) / (nu2 - 8.0 * nu * (x * x + 1.0));
}

double fp_tnc2_icdf(double p_in, double nu_in, double delta_in) {
  const Ftncinv ftncinv{p_in, nu_in, delta_in};
  const double p = ftncinv.p;
  const double nu = ftncinv.nu;
  const double delta = ftncinv.delta;

  const double x1 = fp_z_icdf(p) + delta;
  const double chi_parms[2] = {nu / 2.0, 2.0};
  const double chi = fp_g2_icdf(1.0 - p, chi_parms);
  const double x2 = std::sqrt(chi / nu);
  // No flag has been set before the zero search: report 0.
  if (x2 <= 0.0) return tnc_search_failed(0, p, nu, delta);

  const double ends[4] = {0.0, x1, 1.0 / x2, x1 / x2};
  double b0 = *std::min_element(ends, ends + 4);
  double c0 = *std::max_element(ends, ends + 4);
  double b = b0;
  double c = c0;
  int iflag = 0;
  dzeroin(ftncinv, b, c, kZeroRelTol, kZeroAbsTol, iflag);
  // Flag 4: no sign change in the interval, so b is no quantile.  Search
  // again in a wider interval; report a failure if none can be found.
  if (iflag == 4) {
    if (!widen_bracket(ftncinv, b0, c0)) return tnc_search_failed(iflag, p, nu, delta);
    b = b0;
    c = c0;
    dzeroin(ftncinv, b, c, kZeroRelTol, kZeroAbsTol, iflag);
  }
  if (iflag <= 4) return b;
  return tnc_search_failed(iflag, p, nu, delta);
}

double Ftncinv::operator()(double tp) const { return fp_tnc_cdf(tp, nu, delta) - p; }

double fp_tnc_cdf(double tp, double nu, double delta) {
  if (nu <= kTncExactMaxNu) {
    int ifault = 0;
    const double ans = tnc(tp, nu, delta, ifault);
    if (ifault == 0) return ans;
    console({"TROUBLE IN FP_TNC_CDF:TP,NU,DELTA", tp, nu, delta});
    note_library_error("FP_TNC_CDF (noncentral t distribution)");
  }
  const double z = (tp * (1.0 + 1.0 / (-4.0 * nu)) - delta) / std::sqrt(tp * tp / (2.0 * nu) + 1.0);
  return fp_z_cdf(z);
}

}  // namespace torrenta
