#include "emafit/mgbt.h"

#include <math.h>  // lgamma_r

#include <algorithm>
#include <cmath>
#include <cstdint>

// Ahead of the Boost.Math headers: their constants read as doubles.
#include "numerics/boost_double.h"

#include <boost/math/distributions/normal.hpp>
#include <boost/math/quadrature/gauss.hpp>
#include <boost/math/special_functions/beta.hpp>
#include <boost/math/tools/roots.hpp>

#include "numerics/lane_math.h"
#include "numerics/noncentral_t.h"
#include "utilityfuncs/interruption.h"

namespace torrenta {

namespace {

namespace bm = boost::math;

constexpr double kLogRootTwoPi = 0.91893853320467274178;  // log sqrt(2 pi)
constexpr double kEdge = 1e-7;         // the integral runs over (kEdge, 1 - kEdge) in probability
constexpr double kEtaLow = -9.0;       // the critical value lies in (kEtaLow, kEtaHigh)
constexpr double kEtaHigh = 2.0;
constexpr int kMinPositive = 6;        // positive peaks the test needs

constexpr double kNegligible = 1e-15;  // an outer node of less weight adds nothing printed

// The Gauss-Legendre rules over the deviate of x(k), on each side of the
// fall of the conditional probability (the noncentral-t probability at each
// node by its own rules, numerics/noncentral_t.h): 30 points for n from
// kFewerNodesFrom to kFewerNodesTo, 40 outside.  Against an independent
// 20-digit integration over n = 10 .. 10,000 and ranks 1 .. n / 2 the
// p-values agree to 1e-9.
using OuterRule = bm::quadrature::gauss<double, 40>;
using ShortOuterRule = bm::quadrature::gauss<double, 30>;
constexpr int kFewerNodesFrom = 30;
constexpr int kFewerNodesTo = 1000;

// log(1 - Phi(xi)); for large xi the continued-fraction tail of the Mills
// ratio keeps it finite where 1 - Phi underflows.  Both forms are worked and
// one kept, so that a vector loop can call it.
TORRENTA_LANE_INLINE double log_upper_tail(double xi) {
  constexpr double kFar = 30.0;
  const double xe = xi < kFar ? xi : kFar;
  const double by_erfc = lane::log(0.5 * lane::erfc(xe * M_SQRT1_2));
  const double xf = xi < kFar ? kFar : xi;
  const double mills = 1.0 / (xf + 1.0 / (xf + 2.0 / (xf + 3.0 / (xf + 4.0 / xf))));
  const double by_fraction = -0.5 * xf * xf - kLogRootTwoPi + lane::log(mills);
  return xi < kFar ? by_erfc : by_fraction;
}

// Calls f(x, w) at the nodes and weights of the rule mapped onto (a, b).
template <class Rule, class F>
void for_each_node(double a, double b, F&& f) {
  const auto& x = Rule::abscissa();
  const auto& w = Rule::weights();
  const double half = 0.5 * (b - a), mid = 0.5 * (a + b);
  for (std::size_t i = 0; i < x.size(); ++i) {
    if (x[i] == 0.0) {
      f(mid, half * w[i]);
      continue;
    }
    f(mid - half * x[i], half * w[i]);
    f(mid + half * x[i], half * w[i]);
  }
}

}  // namespace

namespace {

// The truncated moments given log(1 - Phi(xi)).
TORRENTA_LANE_INLINE TruncatedNormalMoments moments_given_tail(double xi, double log_tail) {
  TruncatedNormalMoments t{};
  const double h = lane::exp(-0.5 * xi * xi - kLogRootTwoPi - log_tail);
  t.e[0] = 1.0;
  t.e[1] = h;
  const double xi2 = xi * xi;
  t.e[2] = 1.0 + xi * h;
  t.e[3] = 2.0 * h + xi2 * h;
  t.e[4] = 3.0 * t.e[2] + xi2 * xi * h;
  const double e1 = t.e[1], e2 = t.e[2], e3 = t.e[3], e4 = t.e[4];
  t.c2 = e2 - e1 * e1;
  t.c3 = e3 - 3.0 * e2 * e1 + 2.0 * e1 * e1 * e1;
  t.c4 = e4 - 4.0 * e3 * e1 + 6.0 * e2 * e1 * e1 - 3.0 * e1 * e1 * e1 * e1;
  return t;
}

TORRENTA_LANE_INLINE SampleMomentLaw law_given_moments(int n, int k, const TruncatedNormalMoments& t) {
  const double m = n - k;
  SampleMomentLaw s{};
  s.c2 = t.c2;
  s.mean_m = t.e[1];
  s.var_m = t.c2 / m;
  s.mean_s2 = t.c2;
  s.var_s2 = (t.c4 - t.c2 * t.c2) / m + 2.0 * t.c2 * t.c2 / (m * (m - 1.0));
  s.cov_m_s2 = t.c3 / std::sqrt(m * (m - 1.0));
  const double a = t.c2 * t.c2 / s.var_s2;
  const double b = s.var_s2 / t.c2;
  s.nu = 2.0 * a;
  s.mean_s = std::sqrt(b) * lane::exp(lane::log_gamma_half_ratio(a));
  s.var_s = t.c2 - s.mean_s * s.mean_s;
  s.cov_m_s = s.cov_m_s2 / (2.0 * s.mean_s);
  return s;
}

}  // namespace

TruncatedNormalMoments truncated_normal_moments(double xi) { return moments_given_tail(xi, log_upper_tail(xi)); }

// ln Gamma(x) without the process-wide sign store of std::lgamma (signgam),
// which races when several threads screen low outliers; the same values.
double log_gamma(double x) {
  int sign = 0;
  return ::lgamma_r(x, &sign);
}

SampleMomentLaw sample_moment_law(int n, int k, double xi) {
  return law_given_moments(n, k, truncated_normal_moments(xi));
}

namespace {

// The conditional law of w_k given x(k) = xi in the terms of the noncentral
// t: w_k <= eta exactly when (Z + delta) / s > q(eta), Z standard normal and
// s^2 = V / nu with V chi-square on nu degrees of freedom; q(eta) =
// -(eta + lambda) * scale.  False when degenerate.
struct ConditionalLaw {
  double lambda, scale, delta, nu;
};

// The law from the sample moments at xi; 1 when it holds, 0 when degenerate
// (a number and not a bool, for the vector loop below).
TORRENTA_LANE_INLINE double law_given_sample(const SampleMomentLaw& s, double xi, ConditionalLaw& c) {
  c.lambda = s.cov_m_s / s.var_s;
  const double mu_star = s.mean_m - c.lambda * s.mean_s;
  const double var_star = s.var_m - s.cov_m_s * s.cov_m_s / s.var_s;
  const double sigma_star = std::sqrt(var_star);
  c.delta = (mu_star - xi) / sigma_star;
  c.scale = std::sqrt(s.c2) / sigma_star;
  c.nu = s.nu;
  const double holds = var_star > 0.0 ? 1.0 : 0.0;
  const double with_s = s.var_s > 0.0 ? holds : 0.0;
  return s.nu > 0.0 ? with_s : 0.0;
}

bool conditional_law(int n, int k, double xi, ConditionalLaw& c) {
  return law_given_sample(sample_moment_law(n, k, xi), xi, c) != 0.0;
}

// The outer nodes of one p-value, in the order they are summed: their
// mapped variable tau and rule weight in, the weight of the order
// statistic's density there and the conditional law out.
struct OuterNodes {
  static constexpr int kMax = 80;  // two sides of the 40-point rule
  int count = 0;
  double tau[kMax], rule_weight[kMax];
  double weight[kMax];
  double lambda[kMax], scale[kMax], delta[kMax], nu[kMax];
  double law[kMax];  // 0 where the approximation is degenerate, else 1
};

// Everything at the outer nodes but the noncentral-t probability, as one
// vector loop (numerics/lane_math.h): the order statistic's density
// g(xi) = phi(xi) Phi(xi)^(k - 1) (1 - Phi(xi))^(n - k) / B(k, n + 1 - k),
// its two tails shared with the truncated moments.
TORRENTA_LANE_CLONES
void law_at_nodes(int n, int k, double log_beta, double centre, double width, int count,
                  const double* __restrict tau, const double* __restrict rule_weight, double* __restrict weight, double* __restrict lambda, double* __restrict scale,
                  double* __restrict delta, double* __restrict nu, double* __restrict law) {
  for (int i = 0; i < count; ++i) {
    const double e = lane::exp(tau[i]);  // sinh and cosh of tau from one exponential
    const double xi = centre + width * (0.5 * (e - 1.0 / e));
    const double tail_above = log_upper_tail(xi);
    const double log_g = -0.5 * xi * xi - kLogRootTwoPi + (k - 1) * log_upper_tail(-xi) + (n - k) * tail_above -
                         log_beta;
    weight[i] = rule_weight[i] * width * (0.5 * (e + 1.0 / e)) * lane::exp(log_g);
    ConditionalLaw c;
    law[i] = law_given_sample(law_given_moments(n, k, moments_given_tail(xi, tail_above)), xi, c);
    lambda[i] = c.lambda;
    scale[i] = c.scale;
    delta[i] = c.delta;
    nu[i] = c.nu;
  }
}

void law_at_nodes(int n, int k, double log_beta, double centre, double width, OuterNodes& o) {
  law_at_nodes(n, k, log_beta, centre, width, o.count, o.tau, o.rule_weight, o.weight, o.lambda, o.scale, o.delta,
               o.nu, o.law);
}

// The deviate of the Beta(k, n + 1 - k) quantile of u (upper: of 1 - u).
double order_statistic_deviate(int n, int k, double u, bool upper) {
  const double a = k, b = n + 1 - k;
  const double v = upper ? bm::ibetac_inv(a, b, u, DoublePolicy()) : bm::ibeta_inv(a, b, u, DoublePolicy());
  return upper ? -bm::quantile(bm::normal_distribution<double, DoublePolicy>(), 1.0 - v) : 
                 bm::quantile(bm::normal_distribution<double, DoublePolicy>(), v);
}

}  // namespace

MgbtRankLaw::MgbtRankLaw(int n, int k)
    : n_(n),
      k_(k),
      lo_(order_statistic_deviate(n, k, kEdge, false)),
      hi_(order_statistic_deviate(n, k, kEdge, true)),
      median_(bm::quantile(bm::normal_distribution<double, DoublePolicy>(), (k - 1.0 / 3.0) / (n + 1.0 / 3.0))),
      log_beta_(log_gamma(k) + log_gamma(n + 1.0 - k) - log_gamma(n + 1.0)) {
  // The approximation breaks down, when it does, from some deviate upward.
  ConditionalLaw c;
  degenerate_ = !conditional_law(n, k, lo_, c) || !conditional_law(n, k, hi_, c);
}

// Where P(w_k <= eta | x(k) = xi) falls through one half, roughly (the
// deviate at which eta is the standardised value of the mean and standard
// deviation expected above it), and the width of that fall.
void MgbtRankLaw::step(double eta, double& centre, double& width) const {
  auto h = [&](double xi) {
    const SampleMomentLaw s = sample_moment_law(n_, k_, xi);
    return xi - s.mean_m - eta * s.mean_s;
  };
  double a = lo_, b = hi_;
  if (h(a) >= 0.0) {
    b = a;
  } else if (h(b) <= 0.0) {
    a = b;
  }
  for (int i = 0; i < 30 && b - a > 1e-3 * (hi_ - lo_); ++i) {
    const double m = 0.5 * (a + b);
    (h(m) < 0.0 ? a : b) = m;
  }
  centre = 0.5 * (a + b);
  const SampleMomentLaw s = sample_moment_law(n_, k_, centre);
  width = std::sqrt(s.var_m + eta * eta * s.var_s);
}

// The nodes crowd about the fall of the conditional probability F: xi =
// centre + width sinh(tau), tau equally ruled on each side.  Far from the
// centre they are sparse, so the side holding more of the order
// statistic's mass is best taken where its integrand vanishes: the integral
// of g F directly when the centre lies below the median of x(k) (F is near 0
// above), else the total mass 1 - 2 kEdge less the integral of g (1 - F).
double MgbtRankLaw::pvalue(double eta) const {
  double centre = 0.0, width = 0.0;
  step(eta, centre, width);
  if (degenerate_) return 1.0;
  OuterNodes nodes;
  auto side = [&](double end, auto rule) {
    const double tau_end = std::asinh((end - centre) / width);
    for_each_node<decltype(rule)>(0.0, tau_end, [&](double tau, double w) {
      nodes.tau[nodes.count] = tau;
      nodes.rule_weight[nodes.count] = std::fabs(w);
      ++nodes.count;
    });
  };
  if (n_ >= kFewerNodesFrom && n_ <= kFewerNodesTo) {
    side(lo_, ShortOuterRule());
    side(hi_, ShortOuterRule());
  } else {
    side(lo_, OuterRule());
    side(hi_, OuterRule());
  }
  law_at_nodes(n_, k_, log_beta_, centre, width, nodes);
  // The nodes of weight, their noncentral-t probabilities all at once.
  double weight[OuterNodes::kMax], q[OuterNodes::kMax], nu[OuterNodes::kMax], delta[OuterNodes::kMax];
  std::size_t used = 0;
  for (int i = 0; i < nodes.count; ++i) {
    if (nodes.weight[i] < kNegligible) continue;
    if (nodes.law[i] == 0.0) return 1.0;
    weight[used] = nodes.weight[i];
    q[used] = -(eta + nodes.lambda[i]) * nodes.scale[i];
    nu[used] = nodes.nu[i];
    delta[used] = nodes.delta[i];
    ++used;
  }
  double upper[OuterNodes::kMax];
  noncentral_t_upper_many(used, q, nu, delta, upper);
  double sum_gf = 0.0, sum_g = 0.0;
  for (std::size_t i = 0; i < used; ++i) {
    sum_gf += weight[i] * upper[i];
    sum_g += weight[i];
  }
  const double p = centre < median_ ? sum_gf : (1.0 - 2.0 * kEdge) - (sum_g - sum_gf);
  return std::clamp(p, 0.0, 1.0);
}

double mgbt_pvalue(int n, int k, double eta) { return MgbtRankLaw(n, k).pvalue(eta); }

double mgbt_critical(int n, int k, double alpha) {
  const MgbtRankLaw law(n, k);
  auto g = [&](double eta) { return law.pvalue(eta) - alpha; };
  std::uintmax_t iterations = 100;
  const auto root = boost::math::tools::toms748_solve(
      g, kEtaLow, kEtaHigh, boost::math::tools::eps_tolerance<double>(40), iterations);
  return 0.5 * (root.first + root.second);
}

// The mean and sum of squared deviations of the values above each rank, by
// Welford's updates from the largest value down: one pass.  A fresh
// two-pass sum at every rank costs n^2 / 2 steps, 60 ms at 9,000 years with
// no point at which the run can be interrupted.
std::vector<double> mgbt_statistics(const std::vector<double>& x) {
  const int n = static_cast<int>(x.size());
  std::vector<double> w(static_cast<std::size_t>(n / 2));
  double mean = 0.0, ss = 0.0;
  int m = 0;
  for (int j = n - 1; j >= 1; --j) {
    ++m;
    const double d = x[j] - mean;
    mean += d / m;
    ss += d * (x[j] - mean);
    if (j <= n / 2) w[j - 1] = (x[j - 1] - mean) / std::sqrt(ss / (m - 1));
  }
  return w;
}

MgbtDecision mgbt_decide(const std::vector<double>& p, int nzero) {
  MgbtDecision d;
  const int kmax = static_cast<int>(p.size());
  for (int k = kmax; k > nzero && d.k_out == 0; --k)
    if (p[k - 1] < kMgbtAlphaOut) d.k_out = k;
  d.k_in = nzero;  // zero flows are low: the inward sweep starts above them
  while (d.k_in < kmax && p[d.k_in] < kMgbtAlphaIn) ++d.k_in;
  d.k_star = std::max(d.k_out, d.k_in);
  return d;
}

namespace {

// The sample: exactly known peaks, ascending (ties in year order); zero
// flows first.
std::vector<MgbtRank> gather_ranks(int n, const double* ql, const double* qu, double zero_floor) {
  std::vector<MgbtRank> r;
  for (int i = 0; i < n; ++i) {
    if (ql[i] != qu[i]) continue;
    MgbtRank k;
    k.year_index = i;
    k.zero = qu[i] <= zero_floor;
    k.x = k.zero ? zero_floor : qu[i];
    r.push_back(k);
  }
  std::stable_sort(r.begin(), r.end(), [](const MgbtRank& a, const MgbtRank& b) {
    return a.zero != b.zero ? a.zero : a.x < b.x;
  });
  return r;
}

}  // namespace

MgbtResult mgbt_test(int n, const double* ql, const double* qu, double zero_floor) {
  MgbtResult res;
  std::vector<MgbtRank> all = gather_ranks(n, ql, qu, zero_floor);
  res.n = static_cast<int>(all.size());
  res.nzero = static_cast<int>(std::count_if(all.begin(), all.end(), [](const MgbtRank& r) { return r.zero; }));
  if (res.n - res.nzero < kMinPositive) return res;
  std::vector<double> x(all.size());
  for (std::size_t i = 0; i < all.size(); ++i) x[i] = all[i].x;
  const std::vector<double> w = mgbt_statistics(x);
  std::vector<double> p(w.size(), 0.0);
  for (int k = res.nzero + 1; k <= static_cast<int>(w.size()); ++k) { check_interruption(); p[k - 1] = mgbt_pvalue(res.n, k, w[k - 1]); }
  res.tested = true;
  res.decision = mgbt_decide(p, res.nzero);
  res.threshold = x[static_cast<std::size_t>(res.decision.k_star)];
  for (std::size_t k = 0; k < w.size(); ++k) {
    all[k].w = w[k];
    all[k].p = p[k];
  }
  all.resize(w.size());
  res.ranks = std::move(all);
  return res;
}

}  // namespace torrenta
