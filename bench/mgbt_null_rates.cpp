// Monte Carlo check of the multiple Grubbs-Beck test under the null: normal
// samples of n = 10, 20, 30, 50 and 100.  For each n the critical values
// eta_k(0.005) and eta_k(0.10), k = 1 .. floor(n/2), are solved once (p_k
// rises with eta, so p_k(w) < alpha exactly when w < eta_k(alpha)); each
// sample then needs only its statistics.  Reported and checked, against the
// published rates within three standard errors of the sampling:
//   - per rank, the rate of w_k < eta_k(alpha): 0.094-0.104 at 0.10 and
//     0.0038-0.0068 at 0.005 (the band widened by the sampling error);
//   - the rate of samples with at least one low flood under the full rule:
//     12.4, 13.3, 14.2, 15.1, 16.7 percent.
// The first samples of each n also go through mgbt_test itself, which must
// reach the same k*.  Exit status 1 when a check fails.
//
// Usage: mgbt_null_rates [samples per n, default 10000] [seed, default 1]
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <vector>
#include <algorithm>

#include "emafit/low_outliers.h"
#include "emafit/mgbt.h"

using namespace torrenta;

namespace {

struct Rates {
  std::vector<long> below10, below005;
  long flagged = 0;
};

int k_star_from(const std::vector<double>& w, const std::vector<double>& c10,
                const std::vector<double>& c005) {
  std::vector<double> p(w.size());
  for (std::size_t k = 0; k < w.size(); ++k)  // a stand-in p on the right side of each level
    p[k] = w[k] < c005[k] ? 0.0 : w[k] < c10[k] ? 0.05 : 1.0;
  return mgbt_decide(p, 0).k_star;
}

bool within(double rate, double lo, double hi, long samples) {
  const double mid = 0.5 * (lo + hi);
  const double se = std::sqrt(mid * (1.0 - mid) / samples);
  return rate >= lo - 3.0 * se && rate <= hi + 3.0 * se;
}

}  // namespace

int main(int argc, char** argv) {
  const long samples = argc > 1 ? std::atol(argv[1]) : 10000;
  const unsigned seed = argc > 2 ? static_cast<unsigned>(std::atol(argv[2])) : 1u;
  const int ns[] = {10, 20, 30, 50, 100};
  const double flagged_ref[] = {0.124, 0.133, 0.142, 0.151, 0.167};
  constexpr int kDirectChecks = 20;
  std::mt19937_64 gen(seed);
  std::normal_distribution<double> z;
  bool ok = true;
  for (int i = 0; i < 5; ++i) {
    const int n = ns[i];
    const int kmax = n / 2;
    std::vector<double> c10(kmax), c005(kmax);
    for (int k = 1; k <= kmax; ++k) {
      c10[k - 1] = mgbt_critical(n, k, kMgbtAlphaIn);
      c005[k - 1] = mgbt_critical(n, k, kMgbtAlphaOut);
    }
    Rates r;
    r.below10.assign(kmax, 0);
    r.below005.assign(kmax, 0);
    for (long s = 0; s < samples; ++s) {
      std::vector<double> x(n);
      for (double& v : x) v = z(gen);
      std::vector<double> sorted = x;
      std::sort(sorted.begin(), sorted.end());
      const std::vector<double> w = mgbt_statistics(sorted);
      for (int k = 0; k < kmax; ++k) {
        r.below10[k] += w[k] < c10[k];
        r.below005[k] += w[k] < c005[k];
      }
      const int ks = k_star_from(w, c10, c005);
      r.flagged += ks > 0;
      if (s < kDirectChecks) {
        std::vector<double> lx(x);
        for (double& v : lx) v = 3.0 + 0.25 * v;  // as log10 flows
        const MgbtResult t = mgbt_test(n, lx.data(), lx.data(), kGbtmin);
        if (t.decision.k_star != ks) {
          std::printf("n %d sample %ld: mgbt_test k* %d, critical values %d\n", n, s, t.decision.k_star, ks);
          ok = false;
        }
      }
    }
    double lo10 = 1, hi10 = 0, lo005 = 1, hi005 = 0;
    for (int k = 0; k < kmax; ++k) {
      const double a = double(r.below10[k]) / samples, b = double(r.below005[k]) / samples;
      lo10 = std::min(lo10, a), hi10 = std::max(hi10, a);
      lo005 = std::min(lo005, b), hi005 = std::max(hi005, b);
      if (!within(a, 0.094, 0.104, samples) || !within(b, 0.0038, 0.0068, samples)) {
        std::printf("n %d k %d: rates %.4f (0.10) %.4f (0.005) outside the published band\n", n, k + 1, a, b);
        ok = false;
      }
    }
    const double f = double(r.flagged) / samples;
    const bool fok = within(f, flagged_ref[i], flagged_ref[i], samples);
    ok = ok && fok;
    std::printf("n %3d: w_k < eta_k(0.10) %.4f-%.4f, < eta_k(0.005) %.4f-%.4f; "
                "at least one low flood %.4f (published %.3f)%s\n",
                n, lo10, hi10, lo005, hi005, f, flagged_ref[i], fok ? "" : "  OUTSIDE");
  }
  std::printf(ok ? "all rates within their sampling error\n" : "some rates outside their sampling error\n");
  return ok ? 0 : 1;
}
