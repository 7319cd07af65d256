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
// ratio keeps it finite where 1 - Phi underflows.
double log_upper_tail(double xi) {
  if (xi < 30.0) return std::log(0.5 * std::erfc(xi / std::sqrt(2.0)));
  const double x2 = xi * xi;
  const double mills = 1.0 / (xi + 1.0 / (xi + 2.0 / (xi + 3.0 / (xi + 4.0 / xi))));
  return -0.5 * x2 - kLogRootTwoPi + std::log(mills);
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

TruncatedNormalMoments truncated_normal_moments(double xi) {
  TruncatedNormalMoments t{};
  const double h = std::exp(-0.5 * xi * xi - kLogRootTwoPi - log_upper_tail(xi));
  t.e[0] = 1.0;
  t.e[1] = h;
  // xi^(j - 1): xi and xi^2 rounded once, as pow rounds them; xi^3 by pow.
  const double xi_power[3] = {xi, xi * xi, std::pow(xi, 3)};
  for (int j = 2; j <= 4; ++j) t.e[j] = (j - 1) * t.e[j - 2] + xi_power[j - 2] * h;
  const double e1 = t.e[1], e2 = t.e[2], e3 = t.e[3], e4 = t.e[4];
  t.c2 = e2 - e1 * e1;
  t.c3 = e3 - 3.0 * e2 * e1 + 2.0 * e1 * e1 * e1;
  t.c4 = e4 - 4.0 * e3 * e1 + 6.0 * e2 * e1 * e1 - 3.0 * e1 * e1 * e1 * e1;
  return t;
}

// ln Gamma(x) without the process-wide sign store of std::lgamma (signgam),
// which races when several threads screen low outliers; the same values.
double log_gamma(double x) {
  int sign = 0;
  return ::lgamma_r(x, &sign);
}

SampleMomentLaw sample_moment_law(int n, int k, double xi) {
  const TruncatedNormalMoments t = truncated_normal_moments(xi);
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
  s.mean_s = std::sqrt(b) * std::exp(log_gamma(a + 0.5) - log_gamma(a));
  s.var_s = t.c2 - s.mean_s * s.mean_s;
  s.cov_m_s = s.cov_m_s2 / (2.0 * s.mean_s);
  return s;
}

namespace {

// The conditional law of w_k given x(k) = xi in the terms of the noncentral
// t: w_k <= eta exactly when (Z + delta) / s > q(eta), Z standard normal and
// s^2 = V / nu with V chi-square on nu degrees of freedom; q(eta) =
// -(eta + lambda) * scale.  False when degenerate.
struct ConditionalLaw {
  double lambda, scale, delta, nu;
};

bool conditional_law(int n, int k, double xi, ConditionalLaw& c) {
  const SampleMomentLaw s = sample_moment_law(n, k, xi);
  c.lambda = s.cov_m_s / s.var_s;
  const double mu_star = s.mean_m - c.lambda * s.mean_s;
  const double var_star = s.var_m - s.cov_m_s * s.cov_m_s / s.var_s;
  if (!(var_star > 0.0) || !(s.var_s > 0.0) || !(s.nu > 0.0)) return false;
  const double sigma_star = std::sqrt(var_star);
  c.delta = (mu_star - xi) / sigma_star;
  c.scale = std::sqrt(s.c2) / sigma_star;
  c.nu = s.nu;
  return true;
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
  bool degenerate = false;
  double sum_gf = 0.0, sum_g = 0.0;
  auto side = [&](double end, auto rule) {
    const double tau_end = std::asinh((end - centre) / width);
    for_each_node<decltype(rule)>(0.0, tau_end, [&](double tau, double w) {
      const double xi = centre + width * std::sinh(tau);
      const double log_g = -0.5 * xi * xi - kLogRootTwoPi + (k_ - 1) * log_upper_tail(-xi) +
                           (n_ - k_) * log_upper_tail(xi) - log_beta_;
      const double weight = std::fabs(w) * width * std::cosh(tau) * std::exp(log_g);
      if (weight < kNegligible) return;
      ConditionalLaw c;
      if (!conditional_law(n_, k_, xi, c)) {
        degenerate = true;
        return;
      }
      const double q = -(eta + c.lambda) * c.scale;
      sum_gf += weight * noncentral_t_upper(q, c.nu, c.delta);
      sum_g += weight;
    });
  };
  if (n_ >= kFewerNodesFrom && n_ <= kFewerNodesTo) {
    side(lo_, ShortOuterRule());
    side(hi_, ShortOuterRule());
  } else {
    side(lo_, OuterRule());
    side(hi_, OuterRule());
  }
  if (degenerate) return 1.0;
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

std::vector<double> mgbt_statistics(const std::vector<double>& x) {
  const int n = static_cast<int>(x.size());
  std::vector<double> w(static_cast<std::size_t>(n / 2));
  for (int k = 1; k <= n / 2; ++k) {
    const int m = n - k;
    double mean = 0.0;
    for (int j = k; j < n; ++j) mean += x[j];
    mean /= m;
    double ss = 0.0;
    for (int j = k; j < n; ++j) ss += (x[j] - mean) * (x[j] - mean);
    w[k - 1] = (x[k - 1] - mean) / std::sqrt(ss / (m - 1));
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
