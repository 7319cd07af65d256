#include "emafit/expected_moments.h"

#include <algorithm>
#include <cmath>

#include "emafit/pearson3.h"
#include "probfun/distributions.h"
#include "probfun/p3_moments.h"
#include "utilityfuncs/fortran_format.h"
#include "utilityfuncs/run_stop.h"

namespace torrenta {

namespace {

constexpr int kMaxOrder = 3 * kMp3MaxMoments;  // normal moments needed up to 3n

// pw[k] = x^k by repeated multiplication, k = 0..kmax.
void power_table(double x, int kmax, double* pw) {
  pw[0] = 1.0;
  for (int k = 1; k <= kmax; ++k) pw[k] = pw[k - 1] * x;
}

// out[i-1] = E[(mu + sigma Xstd)^i], i = 1..n, from the moments f[k] of the
// standardized value Xstd, k = 0..n.
void raw_moments(double mu, double sigma, const double* f, int n, double* out) {
  double mup[kMp3MaxMoments + 1];
  double sigp[kMp3MaxMoments + 1];
  power_table(mu, n, mup);
  power_table(sigma, n, sigp);
  for (int i = 1; i <= n; ++i) {
    double s = sigp[i] * f[i];
    for (int k = 0; k < i; ++k) s += choose(i, k) * mup[i - k] * sigp[k] * f[k];
    out[i - 1] = s;
  }
}

// Conditional moments of the gamma form, E[X^i | tl <= X <= tu], i = 1..n,
// from its moments about the mean in units of the standard deviation, which
// keep their digits as the skew goes to zero.
void gamma_part(double tl, double tu, const double* m, int n, double* mg) {
  double f[kMp3MaxMoments + 1];
  p3_std_moments_trc(tl, tu, m, n, f);
  raw_moments(m[0], std::sqrt(m[1]), f, n, mg);
}

// Conditional moments from the Wilson-Hilferty cubic of a standard normal Z
// truncated to [zl, zu]: mwh[i-1] = E[(mu + sigma Xstd)^i], i = 1..n, with
// Xstd = a0 + a1 Z + a2 Z^2 + a3 Z^3.
void wilson_hilferty_part(double zl, double zu, double cdfl, double cdfu, double mu,
                          double sigma, double g, int n, double* mwh) {
  const double pdfl = fp_z_pdf(zl);
  const double pdfu = fp_z_pdf(zu);
  const double mass = cdfu - cdfl;

  // Truncated standard normal moments by the recurrence
  // E[Z^j] = (zl^(j-1) phi(zl) - zu^(j-1) phi(zu)) / mass + (j-1) E[Z^(j-2)].
  // A bound without tail mass beyond it adds no boundary term (and no huge
  // power of a saturated deviate is formed).
  const double zl1 = cdfl > 0.0 ? zl : 0.0;
  const double zu1 = cdfu < 1.0 ? zu : 0.0;
  const int order = 3 * n;
  double expz[kMaxOrder + 1];
  expz[0] = 1.0;
  expz[1] = (pdfl - pdfu) / mass;
  double zlp = zl1;  // zl1^(j-1)
  double zup = zu1;
  for (int j = 2; j <= order; ++j) {
    expz[j] = (zlp * pdfl - zup * pdfu) / mass + (j - 1) * expz[j - 2];
    zlp *= zl1;
    zup *= zu1;
  }

  // The cubic: the expansion of the inverse transform.
  const double g2 = g * g;
  const double g4 = g2 * g * g;
  const double h = g2 / (-36.0) + 1.0;
  double a[4];
  a[0] = -(g2 * (-108.0) + 3888.0 + g4) * g / 23328.0;
  a[1] = h * h;
  a[2] = (g / 6.0) * h;
  a[3] = g2 / 108.0;

  // b holds the coefficients of the i-th power of the cubic (row i - 1 in
  // prev, row i in cur); fwh[i] = E[Xstd^i].
  double prev[kMaxOrder + 1];
  double cur[kMaxOrder + 1];
  double fwh[kMp3MaxMoments + 1];
  prev[0] = 1.0;
  fwh[0] = 1.0;
  for (int i = 1; i <= n; ++i) {
    double f = 0.0;
    for (int k = 0; k <= 3 * i; ++k) {
      double s = 0.0;
      const int jhi = std::min(3, k);
      for (int j = std::max(0, k - 3 * i + 3); j <= jhi; ++j) s += prev[k - j] * a[j];
      cur[k] = s;
      f += s * expz[k];
    }
    fwh[i] = f;
    std::copy(cur, cur + 3 * i + 1, prev);
  }

  raw_moments(mu, sigma, fwh, n, mwh);
}

}  // namespace

void mp3(double tl, double tu, const double* m, double* mnout, int n) {
  const double mu = m[0];
  const double sigma = std::sqrt(m[1]);
  const double g = m[2];

  double zl = whlp2z((tl - mu) / sigma, g);
  double zu = whlp2z((tu - mu) / sigma, g);
  zl = std::max(std::min(zl, 1e20), -1e20);
  zu = std::max(std::min(zu, 1e20), -1e20);
  const double cdfl = fp_z_cdf(zl);
  const double cdfu = fp_z_cdf(zu);

  // No probability in the interval (an exact value, or an interval beyond
  // the bound or far in a tail): the powers of the bound nearer the mean.
  if (cdfu == cdfl) {
    const double t = std::fabs(tl - mu) < std::fabs(tu - mu) ? tl : tu;
    double pw = 1.0;
    for (int k = 0; k < n; ++k) mnout[k] = pw *= t;
    return;
  }
  if (n > kMp3MaxMoments) {
    console({"mP3: error; n too large: ", n});
    stop_run(kExitFitStop, "mp3: more than 12 moments");
  }

  double wwh, wg;
  p3_blend_weights(g, wwh, wg);
  double mg[kMp3MaxMoments];
  double mwh[kMp3MaxMoments];
  if (wg > 0.0) gamma_part(tl, tu, m, n, mg);
  if (wwh > 0.0) wilson_hilferty_part(zl, zu, cdfl, cdfu, mu, sigma, g, n, mwh);
  for (int i = 0; i < n; ++i) {
    double r = 0.0;
    if (wg > 0.0) r = mg[i] * wg;
    if (wwh > 0.0) r += mwh[i] * wwh;
    mnout[i] = r;
  }
}

}  // namespace torrenta
