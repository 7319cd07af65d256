#include "probfun/distributions.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "numerics/error_messages.h"
#include "numerics/gamma_functions.h"
#include "numerics/incomplete_gamma.h"
#include "numerics/normal_functions.h"
#include "utilityfuncs/fortran_format.h"
#include "utilityfuncs/run_stop.h"

namespace torrenta {

namespace {

// 1/sqrt(2 pi) as the single-precision literal 0.398942283, widened.
constexpr double kConst = 0.3989422917366028;
// Beyond kLimitI the asymptotic tail series takes over, fully from kLimit.
constexpr double kLimitI = 6.0;
constexpr double kLimit = 6.5;
// 3.14159 as a single-precision literal, widened: phase of the tail blend.
constexpr double kPiBlend = 3.141590118408203;
// 1e-9 as a single-precision literal, widened: smallest p given a quantile.
constexpr double kPMinIcdf = 9.999999717180685e-10;

double normal_density(double xsi) { return kConst * std::exp(-(xsi * xsi) / 2.0); }

// S in (1 - Phi(|x|)) / phi(x) ~ S / |x|: the Mills-ratio expansion with the
// odd factors 3 .. 23, closed by 12.5 (half the next factor).
double mills_series(double xsi) {
  const double e = 1.0 / (xsi * xsi);
  double s = 1.0 - 12.5 * e;
  for (int factor = 23; factor >= 3; factor -= 2) s = 1.0 - factor * e * s;
  return 1.0 - e * s;
}

// Weight of the asymptotic values for 6 < |xsi| < 6.5: a sine ramp from 0
// to 1.
double tail_weight(double axsi) {
  if (axsi <= kLimitI) return 0.0;
  return (1.0 + std::sin(kPiBlend * (axsi - 6.25) / 0.5)) / 2.0;
}

// Asymptotic Phi for |xsi| > 6.
double tail_phi(double xsi, double f, double s) {
  return xsi < 0.0 ? f * s / std::fabs(xsi) : 1.0 - f * s / xsi;
}

// x^k by repeated multiplication, x^0 = 1.
double ipow(double x, int k) {
  double r = 1.0;
  for (int i = 0; i < k; ++i) r *= x;
  return r;
}

void invalid_beta() { console({" INVALID PARAMETERS;  BETA = 0"}); }

// The one-parameter truncated moment once the bounds are settled: tl1 < tu
// and down = P(tu) - P(tl1).
double g1_mom_trc_settled(double alpha, double tl1, double tu, double down, int k) {
  if (down > 0.0) {
    const double up = dgamdf(tu, alpha + k) - dgamdf(tl1, alpha + k);
    double r = up / down;
    for (int i = 0; i < k; ++i) r = r * (alpha + i);
    return r;
  }
  // No probability in the interval at working precision: the bound on the
  // side of the mean.
  return alpha < tl1 ? ipow(tl1, k) : ipow(tu, k);
}

}  // namespace

void sp_z(double xsi, double& f, double& phi, double& logphi, double& a, double& g) {
  f = normal_density(xsi);
  const double axsi = std::fabs(xsi);
  if (axsi > kLimitI) {
    const double s = mills_series(xsi);
    phi = tail_phi(xsi, f, s);
    if (xsi < 0.0) {
      a = axsi / s;
      logphi = std::log(kConst / a) - xsi * xsi / 2.0;
      g = f / (1.0 - phi);
    } else {
      logphi = std::log(phi);
      a = f / phi;
      g = xsi / s;
    }
  }
  if (axsi < kLimit) {
    const double h = dnordf(xsi);
    const double phi_d = h;
    const double logphi_d = std::log(h);
    const double a_d = f / h;
    const double g_d = f / (1.0 - h);
    const double t = tail_weight(axsi);
    if (t == 0.0) {
      phi = phi_d;
      logphi = logphi_d;
      a = a_d;
      g = g_d;
    } else {
      phi = t * phi + (1.0 - t) * phi_d;
      logphi = t * logphi + (1.0 - t) * logphi_d;
      a = t * a + (1.0 - t) * a_d;
      g = t * g + (1.0 - t) * g_d;
    }
  }
}

double fp_z_pdf(double x) { return normal_density(x); }

// The phi of sp_z without the other outputs.
double fp_z_cdf(double x) {
  const double ax = std::fabs(x);
  if (ax <= kLimitI) return dnordf(x);
  const double asym = tail_phi(x, normal_density(x), mills_series(x));
  if (ax >= kLimit) return asym;
  const double t = tail_weight(ax);
  return t * asym + (1.0 - t) * dnordf(x);
}

double fp_z_icdf(double p) { return dnorin(p); }

double fp_g1_pdf(double x, double alpha) {
  if (!(x > 0.0 && alpha > 0.0)) return 0.0;
  if (alpha + x < 100.0) return std::pow(x, alpha - 1.0) * std::exp(-x) / dgamma(alpha);
  return std::exp((alpha - 1.0) * std::log(x) - x - dlngam(alpha));
}

double fp_g2_pdf(double x, const double* parms) {
  return fp_g1_pdf(x / parms[1], parms[0]) / std::fabs(parms[1]);
}

double fp_g3_pdf(double x, const double* parms) { return fp_g2_pdf(x - parms[0], parms + 1); }

double fp_g1_cdf(double x, double alpha) { return dgamdf(x, alpha); }

double fp_g2_cdf(double x, const double* parms) {
  const double alpha = parms[0];
  const double beta = parms[1];
  if (beta > 0.0) return fp_g1_cdf(x / beta, alpha);
  if (beta < 0.0) return 1.0 - fp_g1_cdf(x / beta, alpha);
  return x > 0.0 ? 1.0 : 0.0;
}

double fp_g3_cdf(double x, const double* parms) { return fp_g2_cdf(x - parms[0], parms + 1); }

namespace {

// The latest gamma quantiles, by the bits of probability and shape.  The
// quantiles of one probability at one skew are asked for again and again:
// each table row's at-site quantile by the checks, the report, the JSON and
// the tables; the quantile at a skew and its standardized frequency factor
// by the quantile variance (the shape depends on the skew alone).  Each ask
// is a search of the chi-square inverse.  A search that wrote to the console
// or reported to the message package is not kept, so that a repeated call
// reports again as it did.  One table per thread: a cache of pure results.
struct GammaQuantileKept {
  double p = 0.0, alpha = 0.0, x = 0.0;
  bool used = false;
};
constexpr int kKeptQuantileBits = 6;
thread_local GammaQuantileKept kept_quantiles[1 << kKeptQuantileBits];

std::uint64_t bits_of(double v) {
  std::uint64_t b = 0;
  std::memcpy(&b, &v, sizeof b);
  return b;
}

}  // namespace

double fp_g1_icdf(double p, double alpha) {
  if (p > 1.0) return 9e99;
  if (p < kPMinIcdf) return 0.0;
  const std::uint64_t h = ((bits_of(p) * 0x9E3779B97F4A7C15ULL) ^ bits_of(alpha)) * 0xC2B2AE3D27D4EB4FULL;
  GammaQuantileKept& k = kept_quantiles[h >> (64 - kKeptQuantileBits)];
  if (k.used && bits_of(k.p) == bits_of(p) && bits_of(k.alpha) == bits_of(alpha)) return k.x;
  const unsigned long writes = console_writes();
  const long reports = library_reports();
  const double x = dchiin(p, 2.0 * alpha) / 2.0;
  if (console_writes() == writes && library_reports() == reports) k = {p, alpha, x, true};
  return x;
}

double fp_g2_icdf(double p, const double* parms) {
  const double alpha = parms[0];
  const double beta = parms[1];
  if (beta > 0.0) return beta * fp_g1_icdf(p, alpha);
  if (beta < 0.0) return beta * fp_g1_icdf(1.0 - p, alpha);
  invalid_beta();
  return 0.0;
}

double fp_g3_icdf(double p, const double* parms) { return parms[0] + fp_g2_icdf(p, parms + 1); }

double fp_g1_mom_trc(double alpha, double tl, double tu, int k) {
  const double tl1 = std::max(tl, std::min(tu, 0.0));  // the support starts at 0
  if (tu == tl1) return ipow(tl1, k);
  const double down = dgamdf(tu, alpha) - dgamdf(tl1, alpha);
  return g1_mom_trc_settled(alpha, tl1, tu, down, k);
}

double fp_g2_mom_trc(const double* parms, double tl, double tu, int k) {
  const double alpha = parms[0];
  const double beta = parms[1];
  if (beta > 0.0) return ipow(beta, k) * fp_g1_mom_trc(alpha, tl / beta, tu / beta, k);
  if (beta < 0.0) return ipow(beta, k) * fp_g1_mom_trc(alpha, tu / beta, tl / beta, k);
  invalid_beta();
  return 0.0;
}

double choose(int n, int k) {
  const int kk = k >= 1 ? k : 0;
  if (n < kk) {
    console({" ERROR IN CHOOSE: (N,K) ", n, k});
    stop_run(kExitNumericStop, "choose: n < k");
  }
  if (k < 0) return 0.0;  // no subsets of negative size
  if (n < 170) return dfac(n) / (dfac(n - k) * dfac(k));
  const double h = dlngam(n + 1.0) - dlngam(n - k + 1.0) - dlngam(k + 1.0);
  return h < 500.0 ? std::exp(h) : -99.0;
}

}  // namespace torrenta
