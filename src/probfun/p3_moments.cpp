#include "probfun/p3_moments.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "numerics/gamma_ratio.h"
#include "numerics/normal_functions.h"
#include "utilityfuncs/fortran_format.h"
#include "utilityfuncs/run_stop.h"

namespace torrenta {

namespace {

constexpr double kInvSqrt2Pi = 0.39894228040143267794;
constexpr double kSqrt2 = 1.41421356237309504880;
// Standardized bounds beyond this stand for an unbounded side (their 12th
// power stays finite).
constexpr double kFar = 1e20;
// Highest moment order.
constexpr int kMaxMoments = 12;
// Intervals up to this width (in standard deviations) are integrated by
// quadrature when the bound of the support is at least a quarter of their
// width away (the density's algebraic singularity there would slow the
// quadrature).  An interval that reaches the bound at a large skew (shape
// below about 10) is left to the recurrence, which there keeps about 1e-10
// up to the 6th moment and fewer digits in the 10th to 12th.
constexpr double kShortInterval = 3.0;
// An interval whose probability is below this is taken as a point.
constexpr double kNoMass = 1e-300;

// The standardized gamma variable W = (Z - alpha) / sqrt(alpha), Z standard
// gamma of shape alpha = 1 / s^2; its support starts at w = -1/s.
struct StdGamma {
  double alpha;
  double s;  // 1 / sqrt(alpha), half the skew

  // B(w) = (1 + s w) times the density of W at w, which is
  // sqrt(alpha) x^alpha e^-x / Gamma(alpha + 1) at x = alpha (1 + s w): the
  // boundary term of the recurrence of the moments.
  double boundary(double w) const {
    const double u = s * w;
    if (u <= -1.0) return 0.0;
    return kInvSqrt2Pi * std::exp(alpha * log1pmx(u) - stirlerr(alpha));
  }
  double density(double w) const { return boundary(w) / (1.0 + s * w); }
  // d/ds of ln B(w) at fixed w (w above the bound).
  double boundary_score(double w) const { return std_gamma_log_boundary_dscale(s, w); }
  void ratios(double w, double& p, double& q) const { gamma_ratios(alpha, s * w, p, q); }
};

StdGamma std_gamma(double g) {
  const double s = std::fabs(g) / 2.0;
  return StdGamma{1.0 / (s * s), s};
}

// Probability of [wl, wu], wl below wu, as the difference that does not
// cancel: of lower ratios below the centre, of upper ratios above it.  An
// interval from the bound of the support (from_bound, wl the bound) has the
// ratios of the gamma variable at 0 at its lower end, exactly 0 and 1: the
// bound rebuilt as s wl may miss -1 by a rounding and lose (1e-16)^alpha.
double interval_mass(const StdGamma& sg, double wl, double wu, bool from_bound) {
  double pl = 0.0, ql = 1.0, pu, qu;
  if (!from_bound) sg.ratios(wl, pl, ql);
  sg.ratios(wu, pu, qu);
  if (wu <= 0.0) return pu - pl;
  if (wl >= 0.0) return ql - qu;
  return (1.0 - pl) - qu;
}

// Gauss-Legendre nodes and weights on [-1, 1], from Newton's method on the
// Legendre polynomial.
constexpr int kGaussPoints = 24;
struct GaussLegendre {
  double x[kGaussPoints];
  double w[kGaussPoints];
};

GaussLegendre build_gauss_legendre() {
  GaussLegendre gl{};
  constexpr double pi = 3.14159265358979323846;
  const int n = kGaussPoints;
  for (int i = 0; i < n; ++i) {
    double x = std::cos(pi * (i + 0.75) / (n + 0.5));
    double dp = 1.0;
    for (int it = 0; it < 100; ++it) {
      double p0 = 1.0, p1 = x;
      for (int k = 2; k <= n; ++k) {
        const double p2 = ((2 * k - 1) * x * p1 - (k - 1) * p0) / k;
        p0 = p1;
        p1 = p2;
      }
      dp = n * (x * p1 - p0) / (x * x - 1.0);
      const double dx = p1 / dp;
      x -= dx;
      if (std::fabs(dx) < 1e-16) break;
    }
    gl.x[i] = x;
    gl.w[i] = 2.0 / ((1.0 - x * x) * dp * dp);
  }
  return gl;
}

const GaussLegendre& gauss_legendre() {
  static const GaussLegendre gl = build_gauss_legendre();
  return gl;
}

// d E[W^k] / ds over the interval of the quadrature nodes (weights the
// density times the rule's weights, d the moments): the covariance of w^k
// with the score of the density in s, summed about the means of both so
// that nothing cancels on a narrow interval far from the centre.  The score
// is that of B less ln(1 + s w); its constant part (in w) drops out.
void quadrature_dscale(const StdGamma& sg, const double* nodes, const double* weights, int n,
                       const double* d, double* dds) {
  double score[kGaussPoints];
  double mass = 0.0, mean_score = 0.0;
  for (int i = 0; i < kGaussPoints; ++i) {
    const double w = nodes[i];
    score[i] = sg.boundary_score(w) - w / (1.0 + sg.s * w);
    mass += weights[i];
    mean_score += weights[i] * score[i];
  }
  mean_score /= mass;
  double sums[kMaxMoments + 1] = {};
  for (int i = 0; i < kGaussPoints; ++i) {
    const double t = weights[i] * (score[i] - mean_score);
    double wk = nodes[i];
    for (int k = 1; k <= n; ++k, wk *= nodes[i]) sums[k] += t * (wk - d[k]);
  }
  dds[0] = 0.0;
  for (int k = 1; k <= n; ++k) dds[k] = sums[k] / mass;
}

// Moments over a short interval away from the bound of the support, by
// Gauss-Legendre quadrature of the density: there the recurrence below would
// cancel (its terms grow like the double factorial of k while the moments stay
// below wu^k), whereas the quadrature sums positive terms and its nodes see a
// density that is smooth at the scale of the interval.
// With ends, ends[0] and ends[1] are set to the density at wl and at wu over
// the probability of the interval.
void std_gamma_moments_quadrature(const StdGamma& sg, double wl, double wu, int n, double* d,
                                  double* ends, double* dds) {
  const GaussLegendre& gl = gauss_legendre();
  const double half = (wu - wl) / 2.0;
  const double mid = (wu + wl) / 2.0;
  double sums[kMaxMoments + 1] = {};
  double nodes[kGaussPoints], weights[kGaussPoints];
  for (int i = 0; i < kGaussPoints; ++i) {
    const double w = mid + half * gl.x[i];
    double term = gl.w[i] * sg.density(w);
    nodes[i] = w;
    weights[i] = term;
    for (int k = 0; k <= n; ++k, term *= w) sums[k] += term;
  }
  for (int k = 0; k <= n; ++k) d[k] = sums[k] / sums[0];
  if (ends) {
    const double mass = half * sums[0];
    ends[0] = sg.density(wl) / mass;
    ends[1] = sg.density(wu) / mass;
  }
  if (dds) quadrature_dscale(sg, nodes, weights, n, d, dds);
}

// Moments E[W^k | wl <= W <= wu], k = 0..n, by the recurrence that follows
// from integrating by parts with d/dz (z f(z)) = (alpha - z) f(z):
// E[W^(k+1)] = k (s E[W^k] + E[W^(k-1)]) - [w^k B(w)] / mass.  With ends,
// as in the quadrature; with dds, dds[k] = d E[W^k] / ds at fixed ends.
// False where the interval holds no probability (the moments are then the
// powers of one point, and ends and dds are left alone).
bool std_gamma_moments(const StdGamma& sg, double wl, double wu, int n, double* d,
                       double* ends, double* dds) {
  const double wb = -1.0 / sg.s;                 // bound of the support
  const double wl1 = std::max(wl, std::min(wu, wb));
  // The interval starts at the bound (its lower end at or below it): there the
  // boundary term x^alpha e^-x is exactly 0.
  const bool from_bound = !(wl > wb) && wu > wb;
  auto point = [&](double w) {
    double p = 1.0;
    for (int k = 0; k <= n; ++k, p *= w) d[k] = p;
    return false;
  };
  if (wu == wl1) return point(wl1);  // the interval lies beyond the bound
  if (wu - wl1 <= kShortInterval && 4.0 * (wl1 - wb) >= wu - wl1) {
    std_gamma_moments_quadrature(sg, wl1, wu, n, d, ends, dds);
    return true;
  }
  const double mass = interval_mass(sg, wl1, wu, from_bound);
  if (!(mass > kNoMass)) return point(wl1 > 0.0 ? wl1 : wu);

  const double bl = from_bound ? 0.0 : sg.boundary(wl1) / mass;
  const double bu = sg.boundary(wu) / mass;
  if (ends) {
    ends[0] = from_bound ? 0.0 : bl / (1.0 + sg.s * wl1);
    ends[1] = bu / (1.0 + sg.s * wu);
  }
  // With dds, the recurrence differentiated in s at fixed ends: the
  // boundary terms move with ln B and with the probability of the interval.
  double dbl = 0.0, dbu = 0.0;
  if (dds) {
    const double dmass = std_gamma_lower_dscale(sg.s, wu) -
                         (from_bound ? 0.0 : std_gamma_lower_dscale(sg.s, wl1));
    const double rel = dmass / mass;
    if (bl != 0.0) dbl = bl * (sg.boundary_score(wl1) - rel);
    if (bu != 0.0) dbu = bu * (sg.boundary_score(wu) - rel);
    dds[0] = 0.0;
  }
  double wlk = 1.0;  // wl1^k
  double wuk = 1.0;
  d[0] = 1.0;
  double prev = 0.0;   // E[W^(k-1)]
  double dprev = 0.0;  // its derivative
  for (int k = 0; k < n; ++k) {
    const double next = k * (sg.s * d[k] + prev) - (wuk * bu - wlk * bl);
    if (dds) {
      const double dnext = k * (d[k] + sg.s * dds[k] + dprev) - (wuk * dbu - wlk * dbl);
      dprev = dds[k];
      dds[k + 1] = dnext;
    }
    prev = d[k];
    d[k + 1] = next;
    wlk *= wl1;
    wuk *= wu;
  }
  return true;
}

double clamp_far(double x) { return std::max(std::min(x, kFar), -kFar); }

// The standard normal quantile to full precision: the single-precision
// inverse refined by Newton steps on erfc.
double normal_quantile(double q) {
  double z = dnorin(q);
  for (int it = 0; it < 4; ++it) {
    const double p = 0.5 * std::erfc(-z / kSqrt2);
    const double f = kInvSqrt2Pi * std::exp(-0.5 * z * z);
    if (!(f > 0.0)) break;
    z -= (p - q) / f;
  }
  return z;
}

// The w at which the lower tail of W (upper = false) or its upper tail
// (upper = true) has probability t <= 1/2, by Newton steps on the logarithm
// of the tail from w.  The iteration converges quadratically: once a step
// moves w by less than 1e-9 one more step leaves it at full precision, and
// a step below 1e-11 already has (its error is of the order of its square),
// in units of 1 + |w| or of the distance to the bound if that is smaller.
double std_gamma_tail_newton(const StdGamma& sg, double t, bool upper, double w) {
  const double wb = -1.0 / sg.s;
  if (!(w > wb)) w = wb / 2.0;
  bool close = false;
  for (int it = 0; it < 100; ++it) {
    double p, q;
    sg.ratios(w, p, q);
    const double tail = upper ? q : p;
    const double f = sg.density(w);
    if (!(tail > 0.0) || !(f > 0.0)) break;
    double step = std::log(tail / t) * tail / f;
    if (upper) step = -step;
    double next = w - step;
    if (!(next > wb)) next = (w + wb) / 2.0;
    const double moved = std::fabs(next - w);
    w = next;
    // Steps are measured against the distance to the bound where that is
    // the smaller scale: a quantile within 1e-8 of it (shapes below 1, far
    // in the lower tail) needs its steps that much finer.
    const double scale = std::min(1.0 + std::fabs(w), w - wb);
    if (close || moved <= 1e-11 * scale) break;
    close = moved <= 1e-9 * scale;
  }
  return w;
}

double wilson_hilferty_start(const StdGamma& sg, double t, bool upper) {
  const double z = dnorin(upper ? 1.0 - t : t);
  const double c = (sg.s * z / 3.0 + 1.0) - sg.s * sg.s / 9.0;
  return (c * c * c - 1.0) / sg.s;
}

double std_gamma_tail_quantile(const StdGamma& sg, double t, bool upper) {
  return std_gamma_tail_newton(sg, t, upper, wilson_hilferty_start(sg, t, upper));
}

// As std_gamma_tail_newton, by Halley's steps on the logarithm of the tail
// (d ln f / dw = -(w + s) / (1 + s w)): the error is cubed at each step, so
// a step from a point whose tail is within a relative 1e-7 of t leaves an
// error far below the last place, and two evaluations of the ratios
// usually suffice from the Wilson-Hilferty value.
double std_gamma_tail_halley(const StdGamma& sg, double t, bool upper) {
  const double wb = -1.0 / sg.s;
  double w = wilson_hilferty_start(sg, t, upper);
  if (!(w > wb)) w = wb / 2.0;
  const double sign = upper ? -1.0 : 1.0;  // d tail / dw = sign f
  for (int it = 0; it < 100; ++it) {
    double p, q;
    sg.ratios(w, p, q);
    const double tail = upper ? q : p;
    const double f = sg.density(w);
    if (!(tail > 0.0) || !(f > 0.0)) break;
    const double phi = std::log(tail / t);
    const double r = f / tail;
    const double d1 = sign * r;
    const double d2 = -sign * r * (w + sg.s) / (1.0 + sg.s * w) - r * r;
    // Newton's step, corrected by Halley's factor where that is moderate
    // (far from the root the curvature may turn the correction around).
    const double newton = phi / d1;
    const double c = newton * d2 / (2.0 * d1);
    double next = w - (std::fabs(c) <= 0.5 ? newton / (1.0 - c) : newton);
    if (!(next > wb)) next = (w + wb) / 2.0;
    w = next;
    if (std::fabs(phi) <= 1e-7) break;
  }
  return w;
}

}  // namespace

void p3_std_moments_trc(double tl, double tu, const double* m, int n, double* d) {
  p3_std_moments_trc_ends(tl, tu, m, n, d, nullptr);
}

bool p3_std_moments_trc_ends(double tl, double tu, const double* m, int n, double* d,
                             double* ends) {
  return p3_std_moments_trc_dskew(tl, tu, m, n, d, ends, nullptr);
}

bool p3_std_moments_trc_dskew(double tl, double tu, const double* m, int n, double* d,
                              double* ends, double* dd) {
  if (n < 0 || n > kMaxMoments) {
    console({" (p3_std_moments_trc): moments of order 0 to 12 only; order asked: ", n});
    stop_run(kExitFitStop, "p3_std_moments_trc: moment order");
  }
  const double sd = std::sqrt(m[1]);
  const double g = m[2];
  const double xl = clamp_far((tl - m[0]) / sd);
  const double xu = clamp_far((tu - m[0]) / sd);
  // For a negative skew the standardized value is -W.
  const bool reflect = g < 0.0;
  double w_ends[2];
  const bool mass = std_gamma_moments(std_gamma(g), reflect ? -xu : xl, reflect ? -xl : xu, n, d,
                                      ends ? w_ends : nullptr, dd);
  if (reflect)
    for (int k = 1; k <= n; k += 2) d[k] = -d[k];
  if (mass && ends) {
    ends[0] = w_ends[reflect ? 1 : 0];
    ends[1] = w_ends[reflect ? 0 : 1];
  }
  // s = |g| / 2: d/dg = d/ds / 2 for a positive skew, and for a negative
  // one -d/ds / 2 on the moments of W, whose odd orders change sign.
  if (mass && dd)
    for (int k = 0; k <= n; ++k) dd[k] *= (reflect && k % 2 == 0 ? -0.5 : 0.5);
  return mass;
}

double p3_std_quantile(double q, double g) {
  if (g == 0.0) return normal_quantile(q);
  const StdGamma sg = std_gamma(g);
  // P(X <= K) = q is P(W <= K) = q for a positive skew and P(W >= -K) = q
  // for a negative one; the smaller tail is solved.
  if (g > 0.0) return q <= 0.5 ? std_gamma_tail_quantile(sg, q, false)
                               : std_gamma_tail_quantile(sg, 1.0 - q, true);
  return q <= 0.5 ? -std_gamma_tail_quantile(sg, q, true)
                  : -std_gamma_tail_quantile(sg, 1.0 - q, false);
}

namespace {

bool same_bits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// Below this skew the derivative is that of the normal distribution,
// (z^2 - 1) / 6; the next term is of the order of the skew.
constexpr double kNormalSkew = 1e-12;

// dK/dg by implicit differentiation of F(K; g) = q: dK/dg = -(dF/dg) / f(K).
// With X = W for a positive skew and -W for a negative one (s = |g| / 2),
// both signs reduce to dK/dg = -(dP/ds)(w) / (2 f_W(w)) at w = sign(g) K,
// P(W <= w) and its derivative in s at fixed w.
double std_quantile_dskew(double q, double g) {
  if (std::fabs(g) < kNormalSkew) {
    const double z = normal_quantile(q);
    return (z * z - 1.0) / 6.0;
  }
  const StdGamma sg = std_gamma(g);
  // P(W <= w) = q for a positive skew, P(W >= w) = q for a negative one;
  // the smaller tail is solved.
  const bool lower = (g > 0.0) == (q <= 0.5);
  const double w = std_gamma_tail_halley(sg, q <= 0.5 ? q : 1.0 - q, !lower);
  return -std_gamma_lower_dscale(sg.s, w) / (2.0 * sg.density(w));
}

}  // namespace

double p3_std_quantile_dskew(double q, double g) {
  // The variance of a quantile asks for the derivative at one (q, g) from
  // several moment vectors that differ in the mean or the variance only: the
  // latest value is kept and given again for the same bits of q and g.
  struct Kept {
    double q, g, dk;
    bool used;
  };
  thread_local Kept kept{0.0, 0.0, 0.0, false};  // one per thread
  if (kept.used && same_bits(kept.q, q) && same_bits(kept.g, g)) return kept.dk;
  kept = {q, g, std_quantile_dskew(q, g), true};
  return kept.dk;
}

}  // namespace torrenta
