#include "emafit/mgbt.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <numeric>

#include <boost/math/distributions/non_central_t.hpp>
#include <boost/math/distributions/normal.hpp>
#include <boost/math/quadrature/gauss_kronrod.hpp>
#include <boost/math/special_functions/beta.hpp>
#include <boost/math/tools/roots.hpp>

#include "utilityfuncs/interruption.h"

namespace torrenta {


namespace {

constexpr double kLogRootTwoPi = 0.91893853320467274178;  // log sqrt(2 pi)
constexpr double kEdge = 1e-7;         // the integral runs over (kEdge, 1 - kEdge)
constexpr double kQuadTol = 1e-10;     // absolute error aimed at
constexpr double kCoarseTol = 1e-3;    // relative tolerance of the first pass
constexpr double kTiny = 1e-300;
constexpr unsigned kQuadDepth = 15;    // interval halvings of the quadrature
constexpr double kEtaLow = -9.0;       // the critical value lies in (kEtaLow, kEtaHigh)
constexpr double kEtaHigh = 2.0;
constexpr int kMinPositive = 6;        // positive peaks the test needs

// log(1 - Phi(xi)); for large xi the continued-fraction tail of the Mills
// ratio keeps it finite where 1 - Phi underflows.
double log_upper_tail(double xi) {
  if (xi < 30.0) return std::log(0.5 * std::erfc(xi / std::sqrt(2.0)));
  const double x2 = xi * xi;
  const double mills = 1.0 / (xi + 1.0 / (xi + 2.0 / (xi + 3.0 / (xi + 4.0 / xi))));
  return -0.5 * x2 - kLogRootTwoPi + std::log(mills);
}

// The Beta(k, n + 1 - k) quantile of u, as a standard normal deviate.
double order_statistic_deviate(int n, int k, double u) {
  const double v = boost::math::ibeta_inv(static_cast<double>(k), static_cast<double>(n + 1 - k), u);
  return boost::math::quantile(boost::math::normal_distribution<double>(), v);
}

// 1 - F_t(q; nu, delta); far in a tail, where the distribution function
// cannot be evaluated, 0 or 1 by the side of q against delta.
double noncentral_t_upper(double q, double nu, double delta) {
  double f = std::numeric_limits<double>::quiet_NaN();
  try {
    f = boost::math::cdf(boost::math::non_central_t_distribution<double>(nu, delta), q);
  } catch (const std::exception&) {
  }
  if (!std::isfinite(f)) return q > delta ? 0.0 : 1.0;
  return std::clamp(1.0 - f, 0.0, 1.0);
}

// Adaptive Gauss-Kronrod quadrature over (a, b) to about kQuadTol absolute:
// a first coarse pass tells the size of the integral, and the relative
// tolerance of the second follows from it.  A p-value far below the test
// levels needs no relative accuracy, and asking for it costs thousands of
// evaluations in the far tails.
template <class F>
double integrate_to(F& f, double a, double b) {
  using Quad = boost::math::quadrature::gauss_kronrod<double, 31>;
  const double coarse = Quad::integrate(f, a, b, kQuadDepth, kCoarseTol);
  const double rel = std::clamp(kQuadTol / std::max(std::fabs(coarse), kTiny), kQuadTol, kCoarseTol);
  if (rel >= kCoarseTol) return coarse;
  return Quad::integrate(f, a, b, kQuadDepth, rel);
}

}  // namespace

TruncatedNormalMoments truncated_normal_moments(double xi) {
  TruncatedNormalMoments t{};
  const double h = std::exp(-0.5 * xi * xi - kLogRootTwoPi - log_upper_tail(xi));
  t.e[0] = 1.0;
  t.e[1] = h;
  for (int j = 2; j <= 4; ++j) t.e[j] = (j - 1) * t.e[j - 2] + std::pow(xi, j - 1) * h;
  const double e1 = t.e[1], e2 = t.e[2], e3 = t.e[3], e4 = t.e[4];
  t.c2 = e2 - e1 * e1;
  t.c3 = e3 - 3.0 * e2 * e1 + 2.0 * e1 * e1 * e1;
  t.c4 = e4 - 4.0 * e3 * e1 + 6.0 * e2 * e1 * e1 - 3.0 * e1 * e1 * e1 * e1;
  return t;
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
  s.mean_s = std::sqrt(b) * std::exp(std::lgamma(a + 0.5) - std::lgamma(a));
  s.var_s = t.c2 - s.mean_s * s.mean_s;
  s.cov_m_s = s.cov_m_s2 / (2.0 * s.mean_s);
  return s;
}

double mgbt_conditional(int n, int k, double eta, double xi, bool& degenerate) {
  const SampleMomentLaw s = sample_moment_law(n, k, xi);
  const double lambda = s.cov_m_s / s.var_s;
  const double mu_star = s.mean_m - lambda * s.mean_s;
  const double var_star = s.var_m - s.cov_m_s * s.cov_m_s / s.var_s;
  if (!(var_star > 0.0) || !(s.var_s > 0.0) || !(s.nu > 0.0)) {
    degenerate = true;
    return 0.0;
  }
  const double sigma_star = std::sqrt(var_star);
  const double delta = (mu_star - xi) / sigma_star;
  const double q = -(eta + lambda) * std::sqrt(s.c2) / sigma_star;
  return noncentral_t_upper(q, s.nu, delta);
}

double mgbt_pvalue(int n, int k, double eta) {
  bool degenerate = false;
  auto f = [&](double u) {
    return mgbt_conditional(n, k, eta, order_statistic_deviate(n, k, u), degenerate);
  };
  const double p = integrate_to(f, kEdge, 1.0 - kEdge);
  if (degenerate) return 1.0;
  return std::clamp(p, 0.0, 1.0);
}

double mgbt_critical(int n, int k, double alpha) {
  auto g = [&](double eta) { return mgbt_pvalue(n, k, eta) - alpha; };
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
