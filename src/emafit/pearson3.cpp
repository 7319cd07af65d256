#include "emafit/pearson3.h"

#include <cmath>

#include "probfun/distributions.h"
#include "probfun/moment_conversions.h"
#include "numerics/gamma_functions.h"
#include "numerics/gamma_ratio.h"
#include "numerics/incomplete_gamma.h"
#include "probfun/p3_moments.h"

namespace torrenta {

namespace {

// Blend band of the skew magnitude, single-precision 0.0007 and 0.001:
// the lower limit widened, and the width subtracted in double.
constexpr double kBlendLow = 0.000699999975040555;
constexpr double kBlendWidth = 0.0003000000724568963;
// Single-precision pi, widened: phase of the raised-cosine weight.
constexpr double kPiBlend = 3.1415927410125732;
// Exponent of the forward transform (double 1/3).
constexpr double kThird = 0.3333333333333333;
// Single-precision -2/3, widened: exponent of the density's Jacobian.
constexpr double kMinusTwoThirds = -0.6666666865348816;
// Below this skew magnitude the Wilson-Hilferty transforms are evaluated in a
// form without cancellation.  As written, (6/g)(b^(1/3) - 1) and
// (2/g)(c^3 - 1) lose every digit once g*x is near the rounding unit: a skew
// of 1e-17 (rounding noise of a symmetric sample, or the default regional
// skew of 1e-99 used as is) made every quantile the mean and every censored
// interval a point.  At 1e-6 the two forms agree to about 1e-10.
constexpr double kTinySkew = 1e-6;

// d whz2lp(z, g) / dg.  With A = z/6 - g/36 the inverse transform is
// 2 A (3 + 3 g A + g^2 A^2), which has no 1/g and can be differentiated
// term by term at any skew, 0 included.
double whz2lp_dskew(double z, double g) {
  const double a = z / 6.0 - g / 36.0;
  const double da = -1.0 / 36.0;
  const double poly = 3.0 + 3.0 * g * a + g * g * a * a;
  const double dpoly = 3.0 * a + 3.0 * g * da + 2.0 * g * a * a + 2.0 * g * g * a * da;
  return 2.0 * da * poly + 2.0 * a * dpoly;
}

// Probabilities of the one-parameter gamma this close to 0 or 1 go to qp3:
// there its quantile is 0 or a reported failure, which qp3 keeps.
constexpr double kNewtonTail = 1e-8;
// Newton stops once a step moves the quantile by less than this fraction;
// the error left is of the order of the square of the step.
constexpr double kNewtonStop = 1e-11;
constexpr int kNewtonSteps = 8;
// The start from the previous quantile is used when it moves less than
// this fraction of it.
constexpr double kLargestMove = 0.25;

// Shape at which dgamdf starts to blend its incomplete gamma ratio into the
// Wilson-Hilferty approximation.
constexpr double kDgamdfBlendShape = 1.0e6;

// dgamdf(x, alpha), the distribution function qp3 inverts.  Below the blend
// its incomplete gamma ratio comes from gamma_ratios, to the same digits but
// at a cost that does not grow with the shape: dgamdf's series sums some
// thousands of terms for the shapes of a near-zero skew, once per Newton
// step of every observation.
double gamma_cdf(double x, double alpha) {
  if (alpha >= kDgamdfBlendShape || x > alpha + 20.0 * std::sqrt(alpha)) return dgamdf(x, alpha);
  double p = 0.0, q = 0.0;
  gamma_ratios(alpha, x / alpha - 1.0, p, q);
  return p;
}

// Newton's iteration for the quantile x of the gamma(alpha) distribution
// function dgamdf at probability p, from x.  The density comes from the
// Stirling-corrected prefactor, so that it keeps its digits at large shapes.
// False when it does not settle or leaves the support.
bool gamma_newton(double p, double alpha, double& x, double& density) {
  for (int step = 0; step < kNewtonSteps; ++step) {
    density = std::exp(log_gamma_prefactor(alpha, x / alpha - 1.0)) * alpha / x;
    if (!(density > 0.0) || !std::isfinite(density)) return false;
    const double dx = (gamma_cdf(x, alpha) - p) / density;
    x -= dx;
    if (!(x > 0.0) || !std::isfinite(x)) return false;
    if (std::fabs(dx) <= kNewtonStop * x) return true;
  }
  return false;
}

}  // namespace

double whlp2z(double x, double g) {
  if (g == 0.0) return x;
  double b = g * x / 2.0 + 1.0;
  if (!(b > 0.0)) b = 0.0;  // beyond the bound of the variable: saturate
  if (std::fabs(g) < kTinySkew && b > 0.0)  // b^(1/3) - 1 without cancellation
    return (6.0 / g) * (g * g / 36.0 + std::expm1(kThird * std::log1p(g * x / 2.0)));
  return (6.0 / g) * ((g * g / 36.0 - 1.0) + std::pow(b, kThird));
}

double whz2lp(double z, double g) {
  if (g == 0.0) return z;
  if (std::fabs(g) < kTinySkew) {
    // c^3 - 1 = a (3 + 3a + a^2) with a = c - 1, and a / g = z/6 - g/36.
    const double a = g * z / 6.0 + (g * g) / (-36.0);
    return 2.0 * (z / 6.0 - g / 36.0) * (3.0 + 3.0 * a + a * a);
  }
  const double c = (g * z / 6.0 + 1.0) + (g * g) / (-36.0);
  return (2.0 / g) * (c * c * c) + (-2.0 / g);
}

void p3_blend_weights(double g, double& wwh, double& wg) {
  double w = (std::fabs(g) - kBlendLow) / kBlendWidth;
  if (!(w > 0.0)) w = 0.0;
  wwh = w >= 1.0 ? 0.0 : (std::cos(w * kPiBlend) + 1.0) / 2.0;
  wg = 1.0 - wwh;
}

double pp3(double x, const double* m) {
  const double g = m[2];
  double wwh, wg;
  p3_blend_weights(g, wwh, wg);
  double result = 0.0;
  if (wg > 0.0) {
    double p[3];
    m2p(m, p);
    result = wg * fp_g3_cdf(x, p);
  }
  if (wwh > 0.0) {
    const double z = whlp2z((x - m[0]) / std::sqrt(m[1]), g);
    result += wwh * fp_z_cdf(z);
  }
  return result;
}

double qp3(double q, const double* m) {
  const double g = m[2];
  double p[3];
  if (q <= 0.0) {
    if (!(g > 0.0)) return -kP3Infinity;
    m2p(m, p);
    return p[0];  // the lower bound
  }
  if (q >= 1.0) {
    if (!(g < 0.0)) return kP3Infinity;
    m2p(m, p);
    return p[0];  // the upper bound
  }
  double wwh, wg;
  p3_blend_weights(g, wwh, wg);
  double result = 0.0;
  if (wg > 0.0) {
    m2p(m, p);
    result = wg * fp_g3_icdf(q, p);
  }
  if (wwh > 0.0) result += wwh * (m[0] + std::sqrt(m[1]) * whz2lp(fp_z_icdf(q), g));
  return result;
}

std::vector<double> qp3_ordered(const std::vector<double>& q, const double* m) {
  std::vector<double> out(q.size());
  const double g = m[2];
  double wwh, wg;
  p3_blend_weights(g, wwh, wg);
  double p[3];
  m2p(m, p);
  const double alpha = p[1], beta = p[2];
  if (!(wg > 0.0) || beta == 0.0 || !(alpha > 0.0)) {
    for (std::size_t i = 0; i < q.size(); ++i) out[i] = qp3(q[i], m);
    return out;
  }
  bool have_previous = false;
  double x_prev = 0.0, p_prev = 0.0, density_prev = 0.0;
  for (std::size_t i = 0; i < q.size(); ++i) {
    // The probability of the one-parameter gamma, as fp_g2_icdf forms it.
    const double pg = beta > 0.0 ? q[i] : 1.0 - q[i];
    if (!(q[i] > 0.0 && q[i] < 1.0) || !(pg > kNewtonTail && pg < 1.0 - kNewtonTail)) {
      out[i] = qp3(q[i], m);
      have_previous = false;
      continue;
    }
    // Second-order Taylor step of the quantile function from the previous
    // point: x' = 1/f, x'' = -(f'/f) / f^2 with f'/f = (alpha - 1)/x - 1.
    double x = 0.0;
    if (have_previous) {
      // A curvature term as large as half the step means the series no
      // longer holds: the start then comes from the quantile function.
      const double d = (pg - p_prev) / density_prev;
      const double curvature = -0.5 * ((alpha - 1.0) / x_prev - 1.0) * d * d;
      x = x_prev + d + curvature;
      if (!(std::fabs(x - x_prev) <= kLargestMove * x_prev) || !(x > 0.0) ||
          !(std::fabs(curvature) <= 0.5 * std::fabs(d)))
        x = 0.0;
    }
    if (x == 0.0) x = fp_g1_icdf(pg, alpha);
    double density = 0.0;
    have_previous = x > 0.0 && gamma_newton(pg, alpha, x, density);
    if (!have_previous) {
      out[i] = qp3(q[i], m);
      continue;
    }
    x_prev = x;
    p_prev = pg;
    density_prev = density;
    // qp3's arithmetic: fp_g3_icdf's tau + beta x, weighted, plus the
    // Wilson-Hilferty part inside the blend band.
    double result = wg * (p[0] + beta * x);
    if (wwh > 0.0) result += wwh * (m[0] + std::sqrt(m[1]) * whz2lp(fp_z_icdf(q[i]), g));
    out[i] = result;
  }
  return out;
}

double qp3_dskew(double q, const double* m) {
  const double g = m[2];
  double wwh, wg;
  p3_blend_weights(g, wwh, wg);
  double d = 0.0;
  if (wg > 0.0) d = wg * p3_std_quantile_dskew(q, g);
  if (wwh > 0.0) {
    const double z = fp_z_icdf(q);
    d += wwh * whz2lp_dskew(z, g);
    if (wg > 0.0) {
      // Inside the band the weights move with the skew too.
      const double w = (std::fabs(g) - kBlendLow) / kBlendWidth;
      const double dwg = kPiBlend / 2.0 * std::sin(w * kPiBlend) * (g > 0.0 ? 1.0 : -1.0) /
                         kBlendWidth;
      d += dwg * (p3_std_quantile(q, g) - whz2lp(z, g));
    }
  }
  return std::sqrt(m[1]) * d;
}

double dp3(double x, const double* m) {
  const double g = m[2];
  double wwh, wg;
  p3_blend_weights(g, wwh, wg);
  double result = 0.0;
  if (wg > 0.0) {
    double p[3];
    m2p(m, p);
    result = wg * fp_g3_pdf(x, p);
  }
  if (wwh > 0.0) {
    const double mu = m[0];
    const double sigma = std::sqrt(m[1]);
    const double z = whlp2z((x - mu) / sigma, g);
    const double jac = std::pow(1.0 + g * (x - mu) / (2.0 * sigma), kMinusTwoThirds);
    result += wwh * (fp_z_pdf(z) * (1.0 / sigma) * jac);
  }
  return result;
}

}  // namespace torrenta
