// Bracketing root finder (Shampine-Watts ZEROIN) and an adaptive numerical
// differentiator (Neville extrapolation of divided differences).
#include "numerics/root_finding.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "numerics/machine_constants.h"

namespace torrenta {

// ---------------------------------------------------------------------------
// dzeroin

namespace {

constexpr int kMaxZeroinEvaluations = 500;

// +1 for zero and positive values, -1 for negative ones.
inline bool nonnegative(double v) { return v >= 0.0; }

}  // namespace

void dzeroin(RealFunction f, double& b, double& c, double re, double ae, int& iflag) {
  static const double er = 4.0 * d1mach(4);  // four times the relative spacing of doubles
  const double rw = std::max(re, er);

  double a = c;
  double fa = f(a);
  double fb = f(b);
  double fc = fa;
  int kount = 2;
  const double fx = std::max(std::fabs(fa), std::fabs(fb));
  double acbs = std::fabs(b - c);
  int ic = 0;

  for (;;) {
    // Keep b the end with the smaller residual.
    if (std::fabs(fc) < std::fabs(fb)) {
      a = b;
      fa = fb;
      b = c;
      fb = fc;
      c = a;
      fc = fa;
    }
    const double cmb = 0.5 * (c - b);
    const double acmb = std::fabs(cmb);
    const double tol = rw * std::fabs(b) + ae;
    if (acmb <= tol) break;

    double p = (b - a) * fb;
    double q = fa - fb;
    if (p < 0.0) {
      p = -p;
      q = -q;
    }
    a = b;
    fa = fb;

    // Force a bisection when four steps have not reduced the bracket
    // by a factor of eight.
    bool bisect = false;
    ++ic;
    if (ic >= 4) {
      if (8.0 * acmb >= acbs) {
        bisect = true;
      } else {
        ic = 0;
        acbs = acmb;
      }
    }
    if (bisect) {
      b = 0.5 * (c + b);
    } else if (p <= std::fabs(q) * tol) {
      b = b + (cmb >= 0.0 ? tol : -tol);  // the minimal step towards c
    } else if (p >= cmb * q) {
      b = 0.5 * (c + b);
    } else {
      b = b + p / q;  // secant step
    }

    fb = f(b);
    if (fb == 0.0) {
      iflag = 2;
      return;
    }
    ++kount;
    if (kount > kMaxZeroinEvaluations) {
      iflag = 5;
      return;
    }
    if (nonnegative(fb) == nonnegative(fc)) {
      c = a;
      fc = fa;
    }
  }

  if (fb * fc > 0.0) {
    iflag = 4;
  } else if (std::fabs(fb) > fx) {
    iflag = 3;
  } else {
    iflag = 1;
  }
}

// ---------------------------------------------------------------------------
// faccur

void faccur(double& h0, double& h1, double& facc, double x0, RealFunction f, double twoinf,
            double f0, double f1) {
  // Reference value at x0 + h0.
  double f00;
  if (h0 == 0.0) {
    f00 = f0;
  } else if (x0 + h0 == 0.0) {
    h0 = 0.875 * h0;
    f00 = f(x0 + h0);
  } else {
    f00 = f1;
  }

  // Keep the five sample points between x0 and x0 + h0, on the side of x0.
  auto limit = [&]() {
    if (h0 != 0.0 && std::fabs(h1) > std::fabs(h0) / 16.0) h1 = std::copysign(std::fabs(h0) / 16.0, h0);
  };
  if (h1 == 0.0) h1 = (h0 != 0.0 ? h0 : twoinf);
  if (std::fabs(h1) >= 32.0 * twoinf) h1 = h1 / 8.0;
  limit();

  // Spacing: eight times the smallest one at which f is seen to change.
  if (f(x0 + h0 - h1) == f00) {
    while (f(x0 + h0 - h1) == f00 && std::fabs(h1) * 256.0 <= std::fabs(h0)) h1 = 2.0 * h1;
    h1 = 8.0 * h1;
  } else {
    // (also stops once x0 + h0 - h1 no longer moves off x0 + h0)
    while (f(x0 + h0 - h1) != f00 && std::fabs(h1) >= 4.0 * twoinf && x0 + h0 - h1 != x0 + h0) {
      h1 = 0.5 * h1;
    }
    h1 = 8.0 * h1;
  }
  limit();

  // Least-squares line through the reference point (abscissa 0) and the
  // differences at the odd abscissae 1, 3, 5, 7, 9 (in units of h1).
  double df[5];
  double t0 = 0.0;
  double t1 = 0.0;
  for (int j = 1; j <= 5; ++j) {
    const double k = 2.0 * j - 1.0;
    df[j - 1] = f(x0 + h0 - k * h1) - f00;
    t0 += df[j - 1];
    t1 += k * df[j - 1];
  }
  const double a0 = (33.0 * t0 - 5.0 * t1) / 73.0;
  const double a1 = (static_cast<double>(1.2f) * t1 - 5.0 * t0) / 73.0;
  double worst = std::fabs(a0);
  for (int j = 1; j <= 5; ++j) {
    const double k = 2.0 * j - 1.0;
    worst = std::max(worst, std::fabs(df[j - 1] - (a0 + a1 * k)));
  }
  facc = 2.0 * worst;
}

// ---------------------------------------------------------------------------
// diff

namespace {

// Machine parameters of the differentiator.
struct DiffMachine {
  int eta;        // significant bits
  int inf;        // 2^-inf is a safe smallest positive number
  int sup;        // 2^sup is a safe largest number
  double twoinf;  // 2^-inf
  double relacc;  // 2^(1 - eta)
};

DiffMachine diff_machine() {
  DiffMachine m;
  m.eta = i1mach(14) - 1;
  m.inf = -i1mach(15) - 2;
  m.sup = i1mach(16) - 1;
  m.twoinf = std::ldexp(1.0, -m.inf);
  m.relacc = std::ldexp(1.0, 1 - m.eta);
  return m;
}

// One divided-difference rule: the derivative estimate at step h, the sum
// of the magnitudes of its weights (times h^iord: the factor by which the
// accuracy of f is amplified), the exponent of the leading error term and
// the increment of the exponents of the following ones.
struct Rule {
  int iord;
  bool central;
  double side;  // direction of one-sided steps (+1 or -1)
  double weight_sum;
  int p0;
  int dp;
  double reach;  // farthest point, in units of h
};

Rule make_rule(int iord, bool central, double side) {
  static constexpr double kCentralWeights[3] = {1.0, 4.0, 3.0};
  static constexpr double kOneSidedWeights[3] = {2.0, 2.0, 8.0};
  Rule r;
  r.iord = iord;
  r.central = central;
  r.side = side;
  r.weight_sum = central ? kCentralWeights[iord - 1] : kOneSidedWeights[iord - 1];
  r.p0 = central ? 2 : 1;
  r.dp = central ? 2 : 1;
  r.reach = central ? (iord == 3 ? 2.0 : 1.0) : (iord == 1 ? 1.0 : 3.0);
  return r;
}

// The divided difference of the rule at step h (h > 0).
double divided_difference(const Rule& r, RealFunction f, double x0, double f0, double h) {
  auto at = [&](double k) { return f(x0 + k * h); };
  if (r.central) {
    switch (r.iord) {
      case 1: return (at(1.0) - at(-1.0)) / (2.0 * h);
      case 2: return ((at(1.0) - f0) + (at(-1.0) - f0)) / (h * h);
      default: return ((at(2.0) - at(-2.0)) - 2.0 * (at(1.0) - at(-1.0))) / (2.0 * h * h * h);
    }
  }
  const double s = r.side;
  const double hs = s * h;
  auto fs = [&](double k) { return f(x0 + k * hs); };
  switch (r.iord) {
    case 1: return (fs(1.0) - f0) / hs;
    case 2: return (2.0 * f0 - 3.0 * fs(1.0) + fs(3.0)) / (3.0 * h * h);
    default: return ((fs(3.0) - f0) - 3.0 * (fs(2.0) - fs(1.0))) / (hs * hs * hs);
  }
}

// The step actually taken from x0 when h is asked for (x0 + h rounded).
double representable_step(double x0, double h) {
  volatile double xh = x0 + h;
  return xh - x0;
}

struct Estimate {
  double value = 0.0;
  double error = std::numeric_limits<double>::infinity();
  int stage = 0;  // stage of the table at which it was found
};

// One Neville table on the steps h, h/beta, h/beta^2, ... (no smaller than
// minh, at most nmax stages).  Each entry's error is the larger change from
// its two parents plus the propagated effect of the function accuracy.
Estimate neville_sequence(const Rule& r, RealFunction f, double x0, double f0, double h,
                          double beta, double minh, int nmax, double facc) {
  constexpr int kMaxStages = 10;
  double t[kMaxStages][kMaxStages];
  double rnd[kMaxStages][kMaxStages];
  Estimate best;
  double step = h;
  for (int k = 0; k < nmax && k < kMaxStages; ++k, step /= beta) {
    if (step < minh) break;
    const double hk = std::fabs(representable_step(x0, r.central ? step : r.side * step));
    t[k][0] = divided_difference(r, f, x0, f0, hk);
    rnd[k][0] = r.weight_sum * facc / std::pow(hk, r.iord);
    double stage_best = std::numeric_limits<double>::infinity();
    for (int j = 1; j <= k; ++j) {
      const double ratio = std::pow(beta, r.p0 + (j - 1) * r.dp) - 1.0;
      t[k][j] = t[k][j - 1] + (t[k][j - 1] - t[k - 1][j - 1]) / ratio;
      rnd[k][j] = rnd[k][j - 1] + (rnd[k][j - 1] + rnd[k - 1][j - 1]) / ratio;
    }
    for (int j = 0; j <= k && k > 0; ++j) {
      const double change = (j == 0)
          ? std::fabs(t[k][0] - t[k - 1][0])
          : std::max(std::fabs(t[k][j] - t[k][j - 1]), std::fabs(t[k][j] - t[k - 1][j - 1]));
      const double err = 1.25 * change + rnd[k][j];
      stage_best = std::min(stage_best, err);
      if (err < best.error) {
        best.value = t[k][j];
        best.error = err;
        best.stage = k;
      }
    }
    // Rounding now dominates: smaller steps only lose accuracy.
    if (k > 1 && stage_best > 4.0 * best.error) break;
  }
  return best;
}

// The best estimate of the rule from Neville tables started at hstart and
// restarted further down while the best entry lies at the smallest steps.
// Unless acc > 0, the accuracy of the function values is estimated near
// the largest step, on the rule's side or on both sides of x0.
Estimate extrapolate(const Rule& r, RealFunction f, double x0, double f0, double hstart,
                     double h, double beta, double minh, int nmax, double acc, double relacc,
                     double twoinf) {
  double facc = acc;
  if (!(acc > 0.0)) {
    double est = 0.0;
    const int sides = r.central ? 2 : 1;
    for (int side = 0; side < sides; ++side) {
      double h0 = (side == 0 ? r.side : -r.side) * hstart;
      double h1 = std::copysign(h, h0);
      double e = 0.0;
      faccur(h0, h1, e, x0, f, twoinf, f0, f(x0 + h0));
      est = std::max(est, e);
    }
    facc = std::max(acc, est);
  }
  facc = std::max(facc, relacc * std::fabs(f0));

  Estimate best;
  for (int restart = 0; restart < 40; ++restart) {
    const Estimate e = neville_sequence(r, f, x0, f0, hstart, beta, minh, nmax, facc);
    if (e.error < best.error) best = e;
    if (e.stage < nmax - 2) break;
    hstart /= std::pow(beta, nmax - 3);
    if (hstart < minh) break;
  }
  return best;
}

}  // namespace

void diff(int iord, double x0, double xmin, double xmax, RealFunction f, double eps, double& acc,
          double& deriv, double& error, int& ifail) {
  ifail = 2;
  if (iord < 1 || iord > 3 || xmax <= xmin || x0 > xmax || x0 < xmin) return;

  const DiffMachine m = diff_machine();
  const double twoinf = m.twoinf;
  double relacc = m.relacc;
  if (acc < 0.0) {
    relacc = std::max(relacc, -acc);
    acc = 0.0;
  }

  // Room on either side of x0.
  double maxh1 = std::max(xmax - x0, x0 - xmin);
  double maxh2 = std::min(xmax - x0, x0 - xmin);
  double signh = (xmax - x0 >= x0 - xmin) ? 1.0 : -1.0;
  maxh1 *= (1.0 - relacc);
  maxh2 *= (1.0 - relacc);
  const double ulp_x0 = std::fabs(x0) * std::ldexp(1.0, -m.eta);
  ifail = 3;
  if (maxh1 < std::max(128.0 * twoinf, ulp_x0)) return;

  // Smallest step at which f is seen to change.
  const double f0 = f(x0);
  double h;
  double growth;
  if (ulp_x0 > 128.0 * twoinf) {
    h = ulp_x0;
    growth = 2.0;
  } else {
    h = twoinf;
    growth = 64.0;
  }
  for (;;) {
    if (h > maxh1) {
      deriv = 0.0;
      error = 0.0;
      ifail = 0;
      return;
    }
    if (f(x0 + signh * h) != f0) {
      if (growth == 2.0) break;
      h /= growth;
      growth = 2.0;
    }
    h *= growth;
  }
  ifail = 3;
  if (h > maxh1 / 128.0) return;

  // Usable steps and the differencing method.
  h = 8.0 * h;
  const double minh = std::max(std::ldexp(1.0, -std::min(m.inf, m.sup) / iord), h);
  static const double kRoom[3] = {8.0, static_cast<double>(15.588457268119895f), 27.0};
  const double room = kRoom[iord - 1];
  if (maxh1 / room < minh) return;
  const bool central = maxh2 / room >= minh && maxh2 >= 128.0 * twoinf;
  const Rule rule = make_rule(iord, central, signh);
  const double maxh = central ? maxh2 : maxh1;
  const float beta_f = (iord == 1) ? 2.0f : (central ? std::sqrt(2.0f) : std::sqrt(3.0f));
  const double beta = static_cast<double>(beta_f);
  const int nmax = (m.eta > 36) ? 10 : 8;

  // Central differences squeezed by little room on one side: one-sided
  // differences on the roomy side may reach a smaller error.
  Estimate best =
      extrapolate(rule, f, x0, f0, maxh / room, h, beta, minh, nmax, acc, relacc, twoinf);
  if (central && maxh1 > maxh2) {
    const Rule one_sided = make_rule(iord, false, signh);
    const double beta1 = static_cast<double>(iord == 1 ? 2.0f : std::sqrt(3.0f));
    const Estimate e =
        extrapolate(one_sided, f, x0, f0, maxh1 / room, h, beta1, minh, nmax, acc, relacc, twoinf);
    if (e.error < best.error) best = e;
  }
  // A single usable step gives no error estimate: the room is too small.
  ifail = 3;
  if (!std::isfinite(best.error)) return;

  deriv = best.value;
  error = best.error;
  const double tolerance = (eps < 0.0) ? std::fabs(eps * deriv) : eps;
  ifail = (eps != 0.0 && error > tolerance) ? 1 : 0;
}

}  // namespace torrenta
