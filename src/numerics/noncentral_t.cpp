// Noncentral t distribution function and its three auxiliaries; the upper
// tail by quadrature over the chi variate.
#include "numerics/noncentral_t.h"

#include <math.h>  // lgamma_r

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

// Ahead of the Boost.Math headers: their constants read as doubles.
#include "numerics/boost_double.h"

#include <boost/math/quadrature/gauss.hpp>
#include <boost/math/special_functions/gamma.hpp>

#include "numerics/lane_math.h"

namespace torrenta {
namespace {

// Single-precision literals of the published noncentral t algorithm, widened
// to double (AS 243, Lenth 1989).
const double kR2pi = static_cast<double>(0.79788456080286535588f);    // sqrt(2/pi)
const double kAlnrpi = static_cast<double>(0.57236494292470008707f);  // ln sqrt(pi)
const double kItrmax = static_cast<double>(100.1f);                   // term limit
constexpr double kErrmax = 1e-6;                                       // truncation target

// Log-gamma rational approximations, AS 245 (Macleod 1989): entries 1-5 are
// the numerator coefficients of x^0..x^4, entries 6-9 the monic denominator's
// x^0..x^3.
constexpr double kR1[9] = {-2.66685511495,  -24.4387534237, -21.9698958928,
                           11.1667541262,   3.13060547623,  0.607771387771,
                           11.9400905721,   31.4690115749,  15.234687407};
constexpr double kR2[9] = {-78.3359299449, -142.046296688, 137.519416416,
                           78.6994924154,  4.16438922228,  47.066876606,
                           313.399215894,  263.505074721,  43.3400022514};
constexpr double kR3[9] = {-212159.572323, 230661.510616,  27464.7644705,
                           -40262.1119975, -2296.6072978,  -116328.495004,
                           -146025.937511, -24235.7409629, -570.691009324};
// AS 245 Stirling correction: numerator in 1/x^2 (entries 1-3), monic
// quadratic denominator (entries 4-5).
constexpr double kR4[5] = {0.279195317918525, 0.4917317610505968, 0.0692910599291889,
                           3.350343815022304, 6.012459259764103};
constexpr double kAlr2pi = 0.918938533204673;  // ln sqrt(2 pi)
constexpr double kXlge = 5.1e6;
constexpr double kXlgst = 1e305;

// Normal tail area, AS 66 (Hill 1973), Hill's published values.
constexpr double kP = 0.398942280444;
constexpr double kQ = 0.399903438504;
constexpr double kR = 0.398942280385;
constexpr double kA1 = 5.75885480458;
constexpr double kA2 = 2.62433121679;
constexpr double kA3 = 5.92885724438;
constexpr double kB1 = -29.8213557808;
constexpr double kB2 = 48.6959930692;
constexpr double kC1 = -3.8052e-8;
constexpr double kC2 = 3.98064794e-4;
constexpr double kC3 = -0.151679116635;
constexpr double kC4 = 4.8385912808;
constexpr double kC5 = 0.742380924027;
constexpr double kC6 = 3.99019417011;
constexpr double kD1 = 1.00000615302;
constexpr double kD2 = 1.98615381364;
constexpr double kD3 = 5.29330324926;
constexpr double kD4 = -15.1508972451;
constexpr double kD5 = 30.789933034;
constexpr double kLtone = 7.0;
constexpr double kUtzero = 18.66;
constexpr double kCon = 1.28;

// Incomplete beta convergence tolerance, AS 63.
constexpr double kAcu = 1e-15;

// Quartic over monic quartic with a nine-entry table r.
double rational9(const double* r, double y) {
  return ((((r[4] * y + r[3]) * y + r[2]) * y + r[1]) * y + r[0]) /
         ((((y + r[8]) * y + r[7]) * y + r[6]) * y + r[5]);
}

}  // namespace

double tnc(double t, double df, double delta, int& ifault) {
  double result = 0.0;
  ifault = 2;
  if (df <= 0.0) return result;
  ifault = 0;
  double del = delta;
  bool negdel = false;
  if (!(t >= 0.0)) {
    negdel = true;
    del = -del;
  }
  // Guenther's twin series.
  double en = 1.0;
  // t*t overflows for |t| beyond 1e154; the ratio is then 1, not inf/inf.
  const double x = std::isinf(t * t) ? 1.0 : t * t / (t * t + df);
  if (!(x <= 0.0)) {
    const double lambda = del * del;
    double p = 0.5 * std::exp(-0.5 * lambda);
    double q = kR2pi * p * del;
    double s = 0.5 - p;
    double a = 0.5;
    const double b = 0.5 * df;
    const double rxb = std::pow(1.0 - x, b);
    const double albeta = kAlnrpi + alngam(b, ifault) - alngam(a + b, ifault);
    double xodd = betain(x, a, b, albeta, ifault);
    double godd = 2.0 * rxb * std::exp(a * std::log(x) - albeta);
    double xeven = 1.0 - rxb;
    double geven = b * x * rxb;
    result = p * xodd + q * xeven;
    double errbd;
    do {
      a = a + 1.0;
      xodd = xodd - godd;
      xeven = xeven - geven;
      godd = godd * x * (a + b - 1.0) / a;
      geven = geven * x * (a + b - 0.5) / (a + 0.5);
      p = p * lambda / (2.0 * en);
      q = q * lambda / (2.0 * en + 1.0);
      s = s - p;
      en = en + 1.0;
      result = result + p * xodd + q * xeven;
      errbd = 2.0 * s * (xodd - godd);
    } while (errbd > kErrmax && en <= kItrmax);
  }
  ifault = 1;
  if (en > kItrmax) return result;
  ifault = 0;
  result = result + alnorm(del, true);
  if (negdel) result = 1.0 - result;
  return result;
}

double alngam(double xvalue, int& ifault) {
  ifault = 2;
  if (xvalue >= kXlgst) return 0.0;
  ifault = 1;
  if (xvalue <= 0.0) return 0.0;
  ifault = 0;
  double x = xvalue;
  if (x < 1.5) {
    double result;
    double y;
    if (x < 0.5) {
      result = -std::log(x);
      y = x + 1.0;
      if (y == 1.0) return result;  // x below the rounding unit
    } else {
      result = 0.0;
      y = x;
      x = (x - 0.5) - 0.5;
    }
    return result + x * rational9(kR1, y);
  }
  if (x < 4.0) return ((x - 1.0) - 1.0) * rational9(kR2, x);
  if (x < 12.0) return rational9(kR3, x);
  const double y = std::log(x);
  double result = x * (y - 1.0) - 0.5 * y + kAlr2pi;
  if (x > kXlge) return result;
  const double x1 = 1.0 / x;
  const double x2 = x1 * x1;
  result += x1 * ((kR4[2] * x2 + kR4[1]) * x2 + kR4[0]) / ((x2 + kR4[4]) * x2 + kR4[3]);
  return result;
}

double betain(double x, double p, double q, double beta, int& ifault) {
  double result = x;
  ifault = 1;
  if (p <= 0.0 || q <= 0.0) return result;
  ifault = 2;
  if (x < 0.0 || x > 1.0) return result;
  ifault = 0;
  if (x == 0.0 || x == 1.0) return result;

  // Soper's reduction formulae, on the tail where the series converges best.
  double psq = p + q;
  double cx = 1.0 - x;
  const bool indx = p < psq * x;
  double xx, pp, qq;
  if (indx) {
    xx = cx;
    cx = x;
    pp = q;
    qq = p;
  } else {
    xx = x;
    pp = p;
    qq = q;
  }
  double term = 1.0;
  double ai = 1.0;
  result = 1.0;
  // Switch counter: the integer part of qq + cx*(p + q), kept in a double so
  // that huge shapes cannot overflow an integer.
  double ns = std::trunc(qq + cx * psq);
  double rx = xx / cx;
  double temp = qq - ai;
  if (ns == 0.0) rx = xx;
  for (;;) {
    term = term * temp * rx / (pp + ai);
    result = result + term;
    const double aterm = std::fabs(term);
    if (aterm <= kAcu && aterm <= kAcu * result) break;
    ai = ai + 1.0;
    ns = ns - 1.0;
    if (ns >= 0.0) {
      temp = qq - ai;
      if (ns == 0.0) rx = xx;
    } else {
      temp = psq;
      psq = psq + 1.0;
    }
  }
  result = result * std::exp(pp * std::log(xx) + (qq - 1.0) * std::log(cx) - beta) / pp;
  if (indx) result = 1.0 - result;
  return result;
}

double alnorm(double x, bool upper) {
  bool up = upper;
  double z = x;
  if (z < 0.0) {
    up = !up;
    z = -z;
  }
  double tail = 0.0;
  if (z <= kLtone || (up && z <= kUtzero)) {
    const double y = 0.5 * z * z;
    if (z > kCon) {
      tail = kR * std::exp(-y) /
             (z + kC1 +
              kD1 / (z + kC2 + kD2 / (z + kC3 + kD3 / (z + kC4 + kD4 / (z + kC5 + kD5 / (z + kC6))))));
    } else {
      tail = 0.5 - z * (kP - kQ * y / (y + kA1 + kB1 / (y + kA2 + kB2 / (y + kA3))));
    }
  }
  return up ? tail : 1.0 - tail;
}

// --- The upper tail by quadrature over the chi variate ------------------------
//
// E Phi(delta - t s) over s = sqrt(V / df).  Three rules, by the shape of
// the integrand:
//   - few degrees of freedom (a long lower tail of s): Gauss-Legendre over
//     the log of V / df, the nodes crowded about the mode;
//   - Phi(delta - t s) wider than the law of s (b = |t| sd(s) < kSteep):
//     Gauss-Hermite over the cube root of V / df, nearly normal, with the
//     ratio of its density to the normal one at the nodes (more points as
//     b nears kSteep);
//   - Phi(delta - t s) steeper than the law of s: the law's distribution
//     function at the step s* = delta / t, corrected by the integral of the
//     density's odd part about s* against Phi(-x) (a Gauss rule of that
//     weight), smooth on the scale of the step.

namespace {

namespace bm = boost::math;

constexpr double kFewDegrees = 30.0;    // below: the Legendre rule
constexpr double kWide = 0.8;           // b below which 16 Hermite points serve, else 24
constexpr double kSteep = 1.0;          // b from which the step rule serves
constexpr double kChiTail = 30.0;       // log-density drop at the ends of the Legendre range
constexpr double kErfcSaturated = 6.0;  // erfc(6) = 2e-17

using ChiRule = bm::quadrature::gauss<double, 50>;

// The 50-point Legendre rule as the sums take it: for each positive node,
// -x then x.
struct LegendreRule {
  static constexpr std::size_t kNodes = 50;
  double x[kNodes];
  double w[kNodes];
  LegendreRule() : x(), w() {
    const auto& ax = ChiRule::abscissa();
    const auto& aw = ChiRule::weights();
    for (std::size_t i = 0; i < ax.size(); ++i) {
      x[2 * i] = -ax[i];
      x[2 * i + 1] = ax[i];
      w[2 * i] = w[2 * i + 1] = aw[i];
    }
  }
};

// Gauss rules (tests/reference/gen_noncentral_t_rules.py): {node, weight} of
// the weight Phi(-x) on (0, inf), and the positive halves of the 16- and
// 24-point rules of the standard normal density.
constexpr double kTailRule[12][2] = {
    {0.037843843732859116054, 0.046944571082424178776},
    {0.19676069840911090338, 0.092623536924073297839},
    {0.47264687476993958571, 0.10496144555162319169},
    {0.85113588382835310574, 0.083767357307916138777},
    {1.316469319522889726, 0.047367613959252860094},
    {1.8548633976241550995, 0.018171810335643345369},
    {2.4566875524551943637, 0.0044284247984471892068},
    {3.117654881599001717, 0.00062950973913773617632},
    {3.8399749111992821371, 0.000046498993952743355204},
    {4.635142829391576735, 1.4964301835371353195e-6},
    {5.532802914706848387, 1.5256091242572032475e-8},
    {6.6188877044566309219, 2.2687216949416790096e-11}};
constexpr double kHermite16[8][2] = {
    {0.38676060450055734772, 0.28656852123801212258},
    {1.1638291005549647742, 0.15833837275094961773},
    {1.9519803457163334645, 0.047284752354014028806},
    {2.7602450476307016168, 0.0072669376011847333662},
    {3.6008736241715482882, 0.00052598492657390924383},
    {4.4929553025200112427, 0.00001530003216248727197},
    {5.4722257059493430884, 1.3094732162868227394e-7},
    {6.6308781983931284802, 1.4978147231618397325e-10}};
constexpr double kHermite24[12][2] = {
    {0.31737009662945231932, 0.24087011554664032552},
    {0.9534219229321090849, 0.16145951286700008649},
    {1.593480429816420107, 0.072069364017178329609},
    {2.2404678516917523625, 0.021126344408967546632},
    {2.8977286432233136893, 0.0039766089291813086419},
    {3.5693067640735602471, 0.00046471871877939570042},
    {4.2603836050199054888, 0.000032095005652745912496},
    {4.9780413746391203346, 1.2176597454425813213e-6},
    {5.7327471752512011483, 2.2674616734806419913e-8},
    {6.5416750050986344415, 1.7186649279648580221e-10},
    {7.4378906660216631085, 3.7149741527623985404e-13},
    {8.5078035191952572051, 9.3901936890419560729e-17}};

double log_gamma(double x) {
  int sign = 0;
  return ::lgamma_r(x, &sign);
}

// The root of t - e^t + 1 = -drop on the side of 0 given by the sign of
// start (Newton's method; the function is concave with its maximum 0 at 0).
double chi_log_end(double drop, double start) {
  double t = start;
  for (int i = 0; i < 60; ++i) {
    const double e = std::exp(t);
    const double step = (t - e + 1.0 + drop) / (1.0 - e);
    t -= step;
    if (std::fabs(step) < 1e-12 * (1.0 + std::fabs(t))) break;
  }
  return t;
}

// The lanes for count expectations: a whole number of the widest vectors
// (8 doubles), the last expectation repeated in the spare lanes, so that
// every pass of a vector loop is full.
std::size_t lanes_for(std::size_t count) { return (count + 7) / 8 * 8; }

// At each node x_j (weight w_j) of the Legendre rule on [-1, 1] and each of
// count expectations, tau = mid + half x_j, t = log(V / df) = sd sinh(tau),
// s = e^(t / 2): the density of tau, proportional to
// cosh(tau) exp(df / 2 (t - e^t + 1)), times half w_j, and that times
// erfc((t s - delta) / sqrt 2) (0 and 2 where saturated), at entry
// j * count + i.  The expectations are the vector lanes.
TORRENTA_LANE_CLONES
void log_variate_nodes(std::size_t nodes, const double* xs, const double* ws, std::size_t count,
                       const double* __restrict dfs, const double* __restrict sds, const double* __restrict mids,
                       const double* __restrict halfs, const double* __restrict ts,
                       const double* __restrict deltas, double* __restrict density_out, double* __restrict tail_out) {
  for (std::size_t j = 0; j < nodes; ++j) {
    const double x = xs[j], w = ws[j];
    double* __restrict dj = density_out + j * count;
    double* __restrict fj = tail_out + j * count;
    for (std::size_t i = 0; i < count; ++i) {
      const double e = lane::exp(mids[i] + halfs[i] * x);  // sinh and cosh of tau from one exponential
      const double lv = 0.5 * sds[i] * (e - 1.0 / e);
      const double s = lane::exp(0.5 * lv);
      const double density = halfs[i] * w * 0.5 * (e + 1.0 / e) * lane::exp(0.5 * dfs[i] * (lv - s * s + 1.0));
      const double arg = (ts[i] * s - deltas[i]) * M_SQRT1_2;
      const double tail = arg < kErfcSaturated ? (arg > -kErfcSaturated ? lane::erfc(arg) : 2.0) : 0.0;
      dj[i] = density;
      fj[i] = density * tail;
    }
  }
}

// Gauss-Legendre over tau, t = log(V / df) = sd sinh(tau), whose density is
// proportional to exp(df / 2 (t - e^t)), between the points where it has
// dropped by e^-kChiTail; sd = sqrt(2 / df) is the width of the peak.  For
// the expectations of items.
void by_log_variate(const std::vector<std::size_t>& items, const double* t, const double* df,
                    const double* delta, double* upper) {
  static const LegendreRule kRule;
  const std::size_t most = lanes_for(items.size());
  std::unique_ptr<double[]> work(new double[(6 + 2 * LegendreRule::kNodes) * most]);  // written before read
  double *dfs = work.get(), *sds = dfs + most, *mids = sds + most, *halfs = mids + most;
  double *ts = halfs + most, *deltas = ts + most, *d = deltas + most, *dfn = d + LegendreRule::kNodes * most;
  std::vector<std::size_t> worked;
  for (std::size_t i : items) {
    const double drop = 2.0 * kChiTail / df[i];
    const double sd = std::sqrt(2.0 / df[i]);
    const double lo = chi_log_end(drop, -1.0 - drop), hi = chi_log_end(drop, std::log1p(drop) + 1.0);
    // Phi(delta - t s) is monotone in s: where it is 0 or 1 to 1e-17 at both
    // ends of the range, so is the expectation.
    const double a1 = (t[i] * std::exp(0.5 * lo) - delta[i]) * M_SQRT1_2;
    const double a2 = (t[i] * std::exp(0.5 * hi) - delta[i]) * M_SQRT1_2;
    if (std::max(a1, a2) < -kErfcSaturated) {
      upper[i] = 1.0;
      continue;
    }
    if (std::min(a1, a2) > kErfcSaturated) {
      upper[i] = 0.0;
      continue;
    }
    const std::size_t k = worked.size();
    const double tau_lo = std::asinh(lo / sd), tau_hi = std::asinh(hi / sd);
    dfs[k] = df[i];
    sds[k] = sd;
    halfs[k] = 0.5 * (tau_hi - tau_lo);
    mids[k] = 0.5 * (tau_lo + tau_hi);
    ts[k] = t[i];
    deltas[k] = delta[i];
    worked.push_back(i);
  }
  if (worked.empty()) return;
  const std::size_t count = lanes_for(worked.size());
  for (std::size_t k = worked.size(); k < count; ++k) {
    for (double* a : {dfs, sds, halfs, mids, ts, deltas}) a[k] = a[worked.size() - 1];
  }
  log_variate_nodes(LegendreRule::kNodes, kRule.x, kRule.w, count, dfs, sds, mids, halfs, ts, deltas, d, dfn);
  for (std::size_t k = 0; k < worked.size(); ++k) {
    double total = 0.0, sum = 0.0;
    for (std::size_t j = 0; j < LegendreRule::kNodes; ++j) {
      total += d[j * count + k];
      sum += dfn[j * count + k];
    }
    upper[worked[k]] = 0.5 * sum / total;
  }
}

// A rule of the standard normal density given by its positive half, as the
// whole rule: the nodes -y and y side by side.
template <std::size_t Half>
struct SymmetricRule {
  double y[2 * Half];
  double w[2 * Half];
  constexpr explicit SymmetricRule(const double (&half)[Half][2]) : y(), w() {
    for (std::size_t i = 0; i < Half; ++i) {
      y[2 * i] = half[i][0];
      y[2 * i + 1] = -half[i][0];
      w[2 * i] = w[2 * i + 1] = half[i][1];
    }
  }
};
constexpr SymmetricRule<8> kHermite16Rule(kHermite16);
constexpr SymmetricRule<12> kHermite24Rule(kHermite24);

// For each node y_j of a rule and each of count expectations: the ratio r
// of the density of c = cm (1 + u), u = (sc / cm) y (proportional to
// c^(3a - 1) exp(-a c^3), taken relative to its mode, where u = 0) to the
// normal density at the node, times the node's weight, and
// r erfc((t c^(3/2) - delta) / sqrt 2), at entry j * count + i.  In u the
// exponent needs no division and c^3 - cm^3 = cm^3 u (3 + 3u + u^2) keeps
// its digits near the mode.  The expectations are the vector lanes
// (numerics/lane_math.h); on x86-64 the loop runs on the widest vectors the
// processor has, chosen when the program loads, and every width gives the
// same bits.
TORRENTA_LANE_CLONES
void cube_root_nodes(std::size_t nodes, const double* ys, const double* ws, std::size_t count,
                     const double* __restrict as, const double* __restrict cms, const double* __restrict rels,
                     const double* __restrict ts, const double* __restrict deltas, double* __restrict r,
                     double* __restrict rf) {
  for (std::size_t j = 0; j < nodes; ++j) {
    const double y = ys[j], w = ws[j];
    double* __restrict rj = r + j * count;
    double* __restrict rfj = rf + j * count;
    for (std::size_t i = 0; i < count; ++i) {
      const double a = as[i], cm = cms[i];
      const double u_node = rels[i] * y;
      const double inside = 1.0 + u_node > 0.0 ? 1.0 : 0.0;  // a node below c = 0 has no density
      const double u = 1.0 + u_node > 0.0 ? u_node : 0.0;
      const double log_ratio =
          (3.0 * a - 1.0) * lane::log(1.0 + u) - a * (cm * cm * cm) * (u * (3.0 + u * (3.0 + u))) + 0.5 * y * y;
      const double ratio = inside * w * lane::exp(log_ratio);
      const double c = cm * (1.0 + u);
      rj[i] = ratio;
      rfj[i] = ratio * lane::erfc((ts[i] * c * std::sqrt(c) - deltas[i]) * M_SQRT1_2);
    }
  }
}

// The mode cm of the density of c = (V / df)^(1/3), ((3a - 1) / 3a)^(1/3)
// with a = df / 2, and the scale sc of the Gauss-Hermite rule about it, from
// its curvature there, as sc / cm; for count values of df (at least
// kFewDegrees, where 1 / 3a is under 0.17) in one vector loop.
TORRENTA_LANE_CLONES
void cube_root_scales(std::size_t count, const double* __restrict df, double* __restrict cm,
                      double* __restrict rel) {
  for (std::size_t i = 0; i < count; ++i) {
    const double a = 0.5 * df[i];
    const double mode = lane::exp(lane::log1p_small(-1.0 / (3.0 * a)) / 3.0);
    cm[i] = mode;
    rel[i] = 1.0 / (mode * std::sqrt((3.0 * a - 1.0) / (mode * mode) + 6.0 * a * mode));
  }
}

// The expectation from its nodes' ratios, entries j * count of r and rf:
// the weights times the density ratio, normalised by their own sum, taken
// in the nodes' order.
double cube_root_sum(std::size_t nodes, std::size_t count, const double* r, const double* rf) {
  double total = 0.0, sum = 0.0;
  for (std::size_t j = 0; j < nodes; ++j) {
    total += r[j * count];
    sum += rf[j * count];
  }
  return 0.5 * sum / total;
}

// The density of s = sqrt(V / df), 2 a^a s^(2a - 1) exp(-a s^2) / Gamma(a)
// (a = df / 2, log_c the log of its constant times e^-a), at step + x / t and
// at step - x / t for count nodes, each with the parameters of its
// expectation: one vector loop (numerics/lane_math.h).  Taken about s = 1
// (u = s - 1) to keep its exponent exact near the mode; 0 below s = 1e-8,
// where it is under 1e-200 (the rule serves df >= 30) and where s - 1 would
// round to -1.
constexpr double kTinyStep = 1e-8;

TORRENTA_LANE_CLONES
void step_nodes(std::size_t count, const double* __restrict xs, const double* __restrict as,
                const double* __restrict log_cs, const double* __restrict steps, const double* __restrict ts,
                double* __restrict above, double* __restrict below) {
  auto density = [](double s, double a, double log_c) {
    const double inside = s > kTinyStep ? 1.0 : 0.0;
    const double u = (s > kTinyStep ? s : 1.0) - 1.0, l = lane::log1p(u);
    return inside * lane::exp(log_c + a * (2.0 * (l - u) - u * u) - l);
  };
  for (std::size_t i = 0; i < count; ++i) {
    const double offset = xs[i] / ts[i];
    above[i] = density(steps[i] + offset, as[i], log_cs[i]);
    below[i] = density(steps[i] - offset, as[i], log_cs[i]);
  }
}

// For t > 0: P(s < s*) + (1/t) int_0^inf Phi(-x) [f(s* + x/t) - f(s* - x/t)]
// dx, f the density of s, for the expectations of items; P(T > t) =
// 1 - P(-T > -t) for t < 0, -T noncentral t of -delta.
void by_step(const std::vector<std::size_t>& items, const double* t, const double* df, const double* delta,
             double* upper) {
  constexpr std::size_t kNodes = 12;
  const std::size_t count = items.size() * kNodes;
  std::unique_ptr<double[]> work(new double[7 * count]);  // every entry written before it is read
  double *xs = work.get(), *as = xs + count, *log_cs = as + count, *steps = log_cs + count;
  double *ts = steps + count, *above = ts + count, *below = above + count;
  for (std::size_t k = 0; k < items.size(); ++k) {
    const std::size_t i = items[k];
    const double a = 0.5 * df[i];
    const double log_c = std::log(2.0) + a * std::log(a) - log_gamma(a) - a;
    const double tt = std::fabs(t[i]);
    const double step = (t[i] > 0.0 ? delta[i] : -delta[i]) / tt;
    for (std::size_t j = 0; j < kNodes; ++j) {
      xs[k * kNodes + j] = kTailRule[j][0];
      as[k * kNodes + j] = a;
      log_cs[k * kNodes + j] = log_c;
      steps[k * kNodes + j] = step;
      ts[k * kNodes + j] = tt;
    }
  }
  step_nodes(count, xs, as, log_cs, steps, ts, above, below);
  for (std::size_t k = 0; k < items.size(); ++k) {
    const std::size_t i = items[k];
    const double a = as[k * kNodes], step = steps[k * kNodes], tt = ts[k * kNodes];
    const double cdf = step > 0.0 ? bm::gamma_p(a, a * step * step, DoublePolicy()) : 0.0;
    double odd = 0.0;
    for (std::size_t j = 0; j < kNodes; ++j) odd += kTailRule[j][1] * (above[k * kNodes + j] - below[k * kNodes + j]);
    const double p = cdf + odd / tt;
    upper[i] = t[i] > 0.0 ? p : 1.0 - p;
  }
}

}  // namespace

namespace {

// Gauss-Hermite over c = (V / df)^(1/3) = cm + sc y about the mode cm of its
// density, proportional to c^(3a - 1) exp(-a c^3) (a = df / 2), for the
// expectations of items.
template <std::size_t Half>
void by_cube_root(const SymmetricRule<Half>& rule, const std::vector<std::size_t>& items, const double* t,
                  const double* df, const double* delta, double* upper) {
  constexpr std::size_t kNodes = 2 * Half;
  const std::size_t count = lanes_for(items.size());
  std::unique_ptr<double[]> work(new double[(7 + 2 * kNodes) * count]);  // written before it is read
  double *dfs = work.get(), *as = dfs + count, *cms = as + count, *rels = cms + count;
  double *ts = rels + count, *deltas = ts + count, *r = deltas + count, *rf = r + kNodes * count;
  for (std::size_t k = 0; k < count; ++k) {
    const std::size_t i = items[std::min(k, items.size() - 1)];
    dfs[k] = df[i];
    as[k] = 0.5 * dfs[k];
    ts[k] = t[i];
    deltas[k] = delta[i];
  }
  cube_root_scales(count, dfs, cms, rels);
  cube_root_nodes(kNodes, rule.y, rule.w, count, as, cms, rels, ts, deltas, r, rf);
  for (std::size_t k = 0; k < items.size(); ++k) upper[items[k]] = cube_root_sum(kNodes, count, r + k, rf + k);
}

// Which rule serves P(T > t), by the shape of the integrand.
enum class Rule { LogVariate, Hermite16, Hermite24, Step };
constexpr int kRules = 4;

Rule rule_for(double t, double df) {
  if (df < kFewDegrees) return Rule::LogVariate;
  const double b = std::fabs(t) * std::sqrt(0.5 / df);
  if (b < kWide) return Rule::Hermite16;
  if (b < kSteep) return Rule::Hermite24;
  return Rule::Step;
}


}  // namespace

double noncentral_t_upper(double t, double df, double delta) {
  double upper = 0.0;
  noncentral_t_upper_many(1, &t, &df, &delta, &upper);
  return upper;
}

// Gauss-Hermite over c = (V / df)^(1/3) = cm + sc y about the mode cm of its
// density, proportional to c^(3a - 1) exp(-a c^3) (a = df / 2), for the
// expectations the rule serves; the others by their own rules.
void noncentral_t_upper_many(std::size_t count, const double* t, const double* df, const double* delta,
                             double* upper) {
  std::vector<std::size_t> served[kRules];  // the expectations each rule serves
  for (std::size_t i = 0; i < count; ++i) served[static_cast<int>(rule_for(t[i], df[i]))].push_back(i);
  const auto& few_degrees = served[static_cast<int>(Rule::LogVariate)];
  const auto& stepped = served[static_cast<int>(Rule::Step)];
  const auto& hermite16 = served[static_cast<int>(Rule::Hermite16)];
  const auto& hermite24 = served[static_cast<int>(Rule::Hermite24)];
  if (!few_degrees.empty()) by_log_variate(few_degrees, t, df, delta, upper);
  if (!stepped.empty()) by_step(stepped, t, df, delta, upper);
  if (!hermite16.empty()) by_cube_root(kHermite16Rule, hermite16, t, df, delta, upper);
  if (!hermite24.empty()) by_cube_root(kHermite24Rule, hermite24, t, df, delta, upper);
}

}  // namespace torrenta
