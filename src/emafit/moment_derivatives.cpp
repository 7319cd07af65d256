#include "emafit/moment_derivatives.h"

#include <algorithm>
#include <cmath>
#include <istream>
#include <limits>
#include <string>

#include "numerics/gamma_functions.h"
#include "numerics/matrix_kernels.h"
#include "probfun/distributions.h"
#include "probfun/moment_conversions.h"
#include "probfun/p3_moments.h"
#include "utilityfuncs/fortran_format.h"
#include "utilityfuncs/run_stop.h"

namespace torrenta {

namespace {

// Element (i, j), 1-based, of a 3 x 3 matrix stored by columns.
inline double& at(double* m, int i, int j) { return m[(i - 1) + 3 * (j - 1)]; }

double log_gamma(double z) {
  int ierr = 0;
  return dgamln(z, ierr);
}

// The series of ddgam did not converge: tell the user, wait for one line
// when the keyboard is a terminal, and stop.
[[noreturn]] void ddgam_failure(double alpha, double x) {
  console({"SOMETHING BAD (DDGAM)....."});
  console({"Please report this case (shape and point below) to the program's maintainers."});
  console({"ALPHA: ", alpha});
  console({"X:     ", x});
  pause_for_keyboard_line();
  stop_run(kExitNumericStop, "ddgam: series for the shape derivative of P(a, x) did not converge");
}

// E[X^k | xmin < X < xmax], k = 1..3, of the gamma form with moments mc,
// from its moments f about the mean in units of the standard deviation.
void raw_from_standardized(const double* mc, const double* f, double* out) {
  const double mu = mc[0];
  const double sd = std::sqrt(mc[1]);
  const double m1 = sd * f[1];
  const double m2 = sd * sd * f[2];
  const double m3 = sd * sd * sd * f[3];
  out[0] = mu + m1;
  out[1] = mu * mu + 2.0 * mu * m1 + m2;
  out[2] = mu * mu * mu + 3.0 * mu * mu * m1 + 3.0 * mu * m2 + m3;
}

void conditional_raw_moments(const double* mc, double xmin, double xmax, double* out) {
  double f[4];
  p3_std_moments_trc(xmin, xmax, mc, 3, f);
  raw_from_standardized(mc, f, out);
}

// The mean and variance columns of d E[X^k | xmin < X < xmax] / d mc at
// fixed bounds, analytic: X = mu + sd Y with Y of fixed law, so
// d/d mu = -d/dx and d/d sd = -d/dx (((x - mu)/sd) .) act on the density,
// and integrating by parts leaves moments and boundary terms:
//   dE_k/d mu = k E_(k-1) - [r(y) (x^k - E_k)]_l^u / sd,
//   dE_k/d sd = k (E_k - mu E_(k-1)) / sd - [r(y) y (x^k - E_k)]_l^u / sd,
// with y = (x - mu) / sd and r the density of Y over the probability of the
// interval (ends, 0 at an end beyond the support or unbounded).
void mean_variance_columns(const double* mc, double xmin, double xmax, const double* f,
                           const double* ends, double* d) {
  const double mu = mc[0];
  const double sd = std::sqrt(mc[1]);
  double e[4];
  e[0] = 1.0;
  raw_from_standardized(mc, f, e + 1);
  const double x[2] = {xmin, xmax};
  for (int k = 1; k <= 3; ++k) {
    double dmu = k * e[k - 1];
    double dsd = k * (e[k] - mu * e[k - 1]) / sd;
    for (int end = 0; end < 2; ++end) {
      if (ends[end] == 0.0) continue;  // no density there (and perhaps no finite x^k)
      const double sign = end == 0 ? 1.0 : -1.0;
      const double t = sign * ends[end] * (power(x[end], k) - e[k]) / sd;
      dmu += t;
      dsd += t * (x[end] - mu) / sd;
    }
    d[k - 1] = dmu;
    d[k - 1 + 3] = dsd / (2.0 * sd);
  }
}

// Distance, in standard deviations, from the bound of the support of the
// gamma form to the nearer end of [xmin, xmax] on the support's side; the
// conditional moments change quickly in the moments once that end is
// within a few steps of the bound, which moves with every step.
double distance_to_bound(const double* mc, double xmin, double xmax) {
  const double sd = std::sqrt(mc[1]);
  const double g = mc[2];
  const double xb = -2.0 / g;  // the bound, standardized
  double d = std::numeric_limits<double>::infinity();
  for (const double x : {xmin, xmax}) {
    const double e = (x - mc[0]) / sd;
    const double gap = g > 0.0 ? e - xb : xb - e;
    if (gap > 0.0) d = std::min(d, gap);
  }
  return d;
}

// Within this many standard deviations of the bound of the support, an end
// of the interval sees a density that changes by a large factor over that
// distance (unbounded at the bound for shapes below 1): the boundary terms
// of mean_variance_columns, large there, would carry the few units in the
// last place of the moments into the derivatives, where the small steps of
// the differences keep them cancelling.
constexpr double kNearBound = 1e-3;

// The skew column of d E[X^k | xmin < X < xmax] / d mc from the skew
// derivatives df of the standardized moments at fixed bounds, mean and
// variance: E_k = sum_j C(k, j) mu^(k-j) sd^j f_j, linear in the f_j.
void skew_column(const double* mc, const double* df, double* d) {
  const double mu = mc[0];
  const double sd = std::sqrt(mc[1]);
  const double d1 = sd * df[1];
  const double d2 = sd * sd * df[2];
  const double d3 = sd * sd * sd * df[3];
  d[6] = d1;
  d[7] = 2.0 * mu * d1 + d2;
  d[8] = 3.0 * mu * mu * d1 + 3.0 * mu * d2 + d3;
}

// d E[X^k | xmin < X < xmax] / d mc_j (3 x 3 by columns) with the bounds
// held fixed: analytic (mean_variance_columns, and skew_column from the
// skew derivatives of the standardized moments); by fourth-order central
// differences in all three where the interval holds no probability (its
// moments are those of a point, which may be the moving bound of the
// support) or an end lies within kNearBound of the bound of the support.
// The conditional moments are accurate to a few units in the last place at
// every skew, so steps of 1e-3 of each scale leave about 1e-12 of the
// derivative to rounding and less to truncation.  The skew step stays
// within a quarter of the skew, so that the stencil keeps its sign, and every
// step moves the bound of the support by at most 1/100 of its distance to
// the interval (tau = mean - 2 sd / g moves by h, h / (g sd) and
// 2 sd h / g^2 for steps h in the mean, the variance and the skew).
void conditional_moments_dmc(const double* mc, double xmin, double xmax, double* d) {
  const double sd = std::sqrt(mc[1]);
  const double g = mc[2];
  const double ag = std::fabs(g);
  const double room = distance_to_bound(mc, xmin, xmax) / 100.0;
  double centre[4], ends[2], dcentre[4];
  if (room > kNearBound / 100.0 &&
      p3_std_moments_trc_dskew(xmin, xmax, mc, 3, centre, ends, dcentre)) {
    mean_variance_columns(mc, xmin, xmax, centre, ends, d);
    skew_column(mc, dcentre, d);
    return;
  }
  const double steps[3] = {std::min(1e-3, room) * sd, std::min(1e-3, ag * room) * mc[1],
                           std::min({1e-3 * std::max(1.0, ag), ag / 4.0, g * g * room / 2.0})};
  for (int j = 0; j < 3; ++j) {
    const double h = steps[j];
    double f[4][3];
    const double offsets[4] = {2.0 * h, h, -h, -2.0 * h};
    for (int s = 0; s < 4; ++s) {
      double m[3] = {mc[0], mc[1], mc[2]};
      m[j] += offsets[s];
      conditional_raw_moments(m, xmin, xmax, f[s]);
    }
    for (int k = 0; k < 3; ++k)
      d[k + 3 * j] = (8.0 * (f[1][k] - f[2][k]) - (f[0][k] - f[3][k])) / (12.0 * h);
  }
}

// d mc_i / d mn_j (3 x 3 by columns) at the moments mc, mn the non-central
// moments: the Jacobian of mn2m, written in the central moments so that
// nothing cancels.
void mc_jacobian(const double* mc, double* df) {
  const double mu = mc[0];
  const double v = mc[1];
  const double g = mc[2];
  const double v15 = std::pow(v, 1.5);
  for (int i = 0; i < 9; ++i) df[i] = 0.0;
  df[0] = 1.0;
  df[1] = -2.0 * mu;
  df[4] = 1.0;
  df[2] = 3.0 * (mu * mu - v) / v15 + 3.0 * mu * g / v;
  df[5] = -3.0 * mu / v15 - 1.5 * g / v;
  df[8] = 1.0 / v15;
}

}  // namespace

double power(double x, int i) {
  // Exponentiation by squaring; a negative exponent works on 1/x.
  unsigned int u = i < 0 ? 0u - static_cast<unsigned int>(i) : static_cast<unsigned int>(i);
  if (i < 0) x = 1.0 / x;
  double result = 1.0;
  while (true) {
    if (u & 1u) result *= x;
    u >>= 1;
    if (u == 0) break;
    x *= x;
  }
  return result;
}

double ddgam(double alpha, double x) {
  const double tol = 1e-11;
  if (alpha <= 0.0 || x <= 0.0) return 0.0;
  if (std::fabs(x - alpha) / std::sqrt(alpha + 1.0) > 7.0) return 0.0;
  const double a = alpha;
  const double logx = std::log(x);

  if (x < 5.0) {
    // Power series of P in x, differentiated term by term in a.
    double t = std::pow(x, a);
    double r = (a * logx - 1.0) / (a * a);
    double sum = t * r;
    for (int i = 1; i <= 1000; ++i) {
      t = -(x * t / i);
      const double ai = a + i;
      r = (ai * logx - 1.0) / (ai * ai);
      const double del = r * t;
      sum = sum + del;
      if (i > 1 && std::fabs(del) < (std::fabs(sum) + 1.0) * tol)
        return sum / std::exp(log_gamma(a)) - dpsi(a) * fp_g1_cdf(x, a);
    }
  } else if (x > a + 30.0) {
    // Asymptotic series of the upper tail Q = 1 - P.
    double t = std::exp((a - 1.0) * logx - x - log_gamma(a));
    double r = logx - dpsi(a);
    double sum = r * t;
    // Terms up to the integer part of a, capped at the int range (a shape
    // beyond 2^31 only means the series converges before it runs out).
    const int last = a < static_cast<double>(std::numeric_limits<int>::max())
                         ? static_cast<int>(a) - 1
                         : std::numeric_limits<int>::max() - 1;
    for (int i = 1; i <= last; ++i) {
      const double ami = a - i;
      t = ami * t / x;
      r = logx - dpsi(ami);
      const double del = r * t;
      sum = sum + del;
      if (i > 1 && std::fabs(del) < (std::fabs(sum) + 1.0) * tol) return -sum;
    }
  } else {
    // P = exp(-x) * sum over n of x^(a+n) / Gamma(a+n+1).
    double t = std::exp(a * logx - x - log_gamma(a + 1.0));
    double r = logx - dpsi(a + 1.0);
    double sum = r * t;
    for (int i = 1; i <= 10000; ++i) {
      t = x * t / (a + i);
      r = logx - dpsi(a + i + 1.0);
      const double del = r * t;
      sum = sum + del;
      if (i > 1 && std::fabs(del) < (std::fabs(sum) + 1.0) * tol) return sum;
    }
  }
  ddgam_failure(alpha, x);
}

void dexpect(double tau, double alpha, double beta, double tl, double tu, double* m3,
             double* dm3) {
  if (tu <= tl || beta == 0.0) {
    dset(3, 0.0, m3, 1);
    dset(9, 0.0, dm3, 1);
    return;
  }

  // Bounds on the scale of the standard gamma variable Z; the lower one is
  // clamped at the support's start, the upper one is not.
  double stdl, stdu;
  if (beta > 0.0) {
    stdl = (tl - tau) / beta;
    stdu = (tu - tau) / beta;
  } else {
    stdl = (tu - tau) / beta;
    stdu = (tl - tau) / beta;
  }
  if (!(stdl > 0.0)) stdl = 0.0;
  const double dstdlt = -1.0 / beta;
  const double dstdut = -1.0 / beta;
  const double dstdlb = -stdl / beta;
  const double dstdub = -stdu / beta;

  // Rising factorials Gamma(alpha + k) / Gamma(alpha) and their alpha-derivatives.
  double adj[4], dadj[4];
  adj[0] = 1.0;
  dadj[0] = 0.0;
  for (int k = 1; k <= 3; ++k) {
    adj[k] = (alpha + k - 1.0) * adj[k - 1];
    dadj[k] = adj[k - 1] + (alpha + k - 1.0) * dadj[k - 1];
  }

  // Ratios b(k) of the interval probabilities at shapes alpha + k to the one
  // at alpha, with their derivatives in alpha (db), tau (dbt) and beta (dbb).
  double g1[4], dg1[4], b[4], db[4], fu[4], fl[4], dbt[4], dbb[4];
  for (int k = 0; k <= 3; ++k) {
    const double ak = alpha + k;
    g1[k] = fp_g1_cdf(stdu, ak) - fp_g1_cdf(stdl, ak);
    dg1[k] = ddgam(ak, stdu) - ddgam(ak, stdl);
    const double g0sq = g1[0] * g1[0];
    b[k] = g1[k] / g1[0];
    db[k] = (dg1[k] * g1[0] - dg1[0] * g1[k]) / g0sq;
    fu[k] = fp_g1_pdf(stdu, ak);
    fl[k] = fp_g1_pdf(stdl, ak);
    dbt[k] = ((fu[k] * dstdut - fl[k] * dstdlt) * g1[0] - (fu[0] * dstdut - fl[0] * dstdlt) * g1[k]) /
             g0sq;
    dbb[k] = ((fu[k] * dstdub - fl[k] * dstdlb) * g1[0] - (fu[0] * dstdub - fl[0] * dstdlb) * g1[k]) /
             g0sq;
  }

  // Moments of Z (m1) and of X - tau (m2), with their derivatives in
  // tau (t), alpha (a) and beta (b).
  double m2[4], dm2t[4], dm2a[4], dm2b[4];
  for (int k = 1; k <= 3; ++k) {
    const double m1 = adj[k] * b[k];
    const double dm1t = adj[k] * dbt[k];
    const double dm1a = adj[k] * db[k] + dadj[k] * b[k];
    const double dm1b = adj[k] * dbb[k];
    const double bk = power(beta, k);
    m2[k] = bk * m1;
    dm2t[k] = bk * dm1t;
    dm2a[k] = bk * dm1a;
    dm2b[k] = k * power(beta, k - 1) * m1 + bk * dm1b;
  }

  // Moments about zero by the binomial expansion of (tau + (X - tau))^k.
  for (int k = 1; k <= 3; ++k) {
    double m = m2[k] + power(tau, k);
    double dt = k * power(tau, k - 1) + dm2t[k];
    double da = dm2a[k];
    double dbeta = dm2b[k];
    for (int j = 1; j <= k - 1; ++j) {
      const double ch = choose(k, j);
      const double tkj = power(tau, k - j);
      m += tkj * ch * m2[j];
      dt += ((k - j) * power(tau, k - j - 1) * m2[j] + tkj * dm2t[j]) * ch;
      da += tkj * ch * dm2a[j];
      dbeta += tkj * ch * dm2b[j];
    }
    m3[k - 1] = m;
    at(dm3, k, 1) = dt;
    at(dm3, k, 2) = da;
    at(dm3, k, 3) = dbeta;
  }
}

void dpdm(const double* parms, double* jact) {
  double mn[3];
  p2mn(parms, mn);
  const double mn1 = mn[0], mn2 = mn[1], mn3 = mn[2];

  // Variance and third central moment with their gradients in mn.
  const double v = mn2 - mn1 * mn1;
  const double dv[3] = {-2.0 * mn1, 1.0, 0.0};
  const double s = mn2 * (-3.0) * mn1 + mn3 + 2.0 * (mn1 * mn1 * mn1);
  const double ds[3] = {6.0 * (mn1 * mn1) - 3.0 * mn2, -3.0 * mn1, 1.0};

  const double v2 = v * v, v3 = v * v * v;
  const double s2 = s * s, s4 = s2 * s2;
  const double a = 4.0 * v3 / s2;          // shape
  const double d = v / a;                   // square of the scale
  const double sign = std::signbit(s) ? -1.0 : 1.0;
  const double b = sign * std::sqrt(d);     // scale; the location is mn1 - a b

  for (int j = 0; j < 3; ++j) {
    const double da = 4.0 * (3.0 * v2 * dv[j] * s2 + (-2.0 * s * ds[j]) * v3) / s4;
    const double dd = (dv[j] * a - da * v) / (a * a);
    const double dbj = 0.5 * dd / b;
    const double dt = j == 0 ? 1.0 - (da * b + a * dbj) : -(da * b + a * dbj);
    jact[0 + 3 * j] = dt;
    jact[1 + 3 * j] = da;
    jact[2 + 3 * j] = dbj;
  }
}

void expmomderiv(const double* parms, double xmin, double xmax, double* jac) {
  double mc[3];
  p2m(parms, mc);
  double dfdmc[9];
  conditional_moments_dmc(mc, xmin, xmax, dfdmc);
  double dmcdmn[9];
  mc_jacobian(mc, dmcdmn);
  dmrrrr(3, 3, dfdmc, 3, 3, 3, dmcdmn, 3, 3, 3, jac, 3);
}

}  // namespace torrenta
