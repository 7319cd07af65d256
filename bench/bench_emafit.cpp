// Timings of the EMA fit on synthetic gauge records: a historical period
// whose years are known only to lie below a perception threshold unless a
// flood exceeded it, then a systematic record with a few interval years.
// Both the single fit and the fifteen-fold order are timed.
#include <benchmark/benchmark.h>

#include <cmath>
#include <ostream>
#include <random>
#include <streambuf>
#include <vector>

#include "emafit/confidence_intervals.h"
#include "emafit/emafit.h"
#include "emafit/quantile_variance.h"
#include "utilityfuncs/fortran_format.h"

namespace {

using torrenta::kNumPq;

struct SyntheticRecord {
  std::vector<double> ql, qu, tl, tu;
};

// n years of log10 peaks from a Pearson Type III variable (mean 3.5,
// standard deviation 0.3, skew 0.3): the first fifth of the years form a
// historical period with a threshold near the 90-percent quantile; every
// fiftieth systematic year is an interval of +-0.05 around its peak.
SyntheticRecord make_record(int n) {
  constexpr double kMean = 3.5, kSd = 0.3, kSkew = 0.3;
  const double alpha = 4.0 / (kSkew * kSkew);
  const double beta = kSd / std::sqrt(alpha);
  const double tau = kMean - alpha * beta;
  std::mt19937_64 gen(20241222u + static_cast<unsigned>(n));
  std::gamma_distribution<double> gamma(alpha, 1.0);

  const double threshold = kMean + 1.3 * kSd;
  const int n_hist = n / 5;
  SyntheticRecord r;
  for (int i = 0; i < n; ++i) {
    const double x = tau + beta * gamma(gen);
    if (i < n_hist) {
      if (x > threshold) {
        r.ql.push_back(x);
        r.qu.push_back(x);
      } else {
        r.ql.push_back(-99.0);
        r.qu.push_back(threshold);
      }
      r.tl.push_back(threshold);
    } else if ((i - n_hist) % 50 == 49) {
      r.ql.push_back(x - 0.05);
      r.qu.push_back(x + 0.05);
      r.tl.push_back(-99.0);
    } else {
      r.ql.push_back(x);
      r.qu.push_back(x);
      r.tl.push_back(-99.0);
    }
    r.tu.push_back(99.0);
  }
  return r;
}

// Discards the console lines of the fit.
class NullBuffer : public std::streambuf {
 protected:
  int overflow(int c) override { return c; }
};

using FitRoutine = void (*)(torrenta::FitState&, int, const double*, const double*, const double*, const double*,
                            double, double, double, double*, double*, double*, double*, double*);

void run_fit(benchmark::State& state, FitRoutine fit) {
  const int n = static_cast<int>(state.range(0));
  const SyntheticRecord r = make_record(n);
  NullBuffer null_buffer;
  std::ostream null_stream(&null_buffer);
  torrenta::set_console_stream(&null_stream);
  double cmoms[6], pq[kNumPq], yp[kNumPq], lo[kNumPq], hi[kNumPq];
  torrenta::FitState fs;
  for (auto _ : state) {
    fit(fs, n, r.ql.data(), r.qu.data(), r.tl.data(), r.tu.data(), -0.1, 0.3025, -99.0, cmoms, pq,
        yp, lo, hi);
    benchmark::DoNotOptimize(hi[kNumPq - 1]);
  }
  torrenta::set_console_stream(nullptr);
}

void emafit_gb(torrenta::FitState& fs, int n, const double* ql, const double* qu, const double* tl, const double* tu,
               double reg_skew, double reg_mse, double gbthrsh0, double* cmoms, double* pq,
               double* yp, double* ci_low, double* ci_high) {
  torrenta::emafit(fs, n, ql, qu, tl, tu, reg_skew, reg_mse, gbthrsh0, cmoms, pq, yp, ci_low, ci_high);
}

void BM_emafit_single(benchmark::State& state) { run_fit(state, emafit_gb); }
void BM_emafit_fifteenfold(benchmark::State& state) {
  run_fit(state, torrenta::emafit_fifteenfold);
}

BENCHMARK(BM_emafit_single)
    ->Arg(100)->Arg(1000)->Arg(5000)
    ->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_emafit_fifteenfold)
    ->Arg(100)->Arg(1000)->Arg(5000)
    ->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);


// The work per probability once the moments are fitted: the quantile
// variance and the confidence limits of the fifteen probabilities, for a
// record of 100 years with a 40-year historical period under a threshold at
// the 80-percent quantile.  The argument is the skew in thousandths; no
// result is carried from one repetition to the next.
void BM_limits_fifteen(benchmark::State& state) {
  const double skew = static_cast<double>(state.range(0)) / 1000.0;
  double mc[3] = {3.5, 0.09, skew};
  double nobs[3] = {40.0, 60.0, 0.0};
  const double tl[2] = {3.75, 2.0};
  const double tu[2] = {99.0, 99.0};
  const double eps[1] = {0.95};
  NullBuffer null_buffer;
  std::ostream null_stream(&null_buffer);
  torrenta::set_console_stream(&null_stream);
  for (auto _ : state) {
    torrenta::reset_quantile_variance_memo();
    for (int i = 0; i < kNumPq; ++i) {
      double yp = 0.0, cv[4], lo = 0.0, hi = 0.0;
      torrenta::var_ema(2, nobs, tl, tu, mc, torrenta::kPqd[i], 0.3025, yp, cv);
      torrenta::ci_ema_m3(yp, cv, 1, eps, &lo, &hi);
      benchmark::DoNotOptimize(hi);
    }
  }
  torrenta::set_console_stream(nullptr);
}
BENCHMARK(BM_limits_fifteen)
    ->Arg(300)->Arg(100)->Arg(20)
    ->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);


// The gradient of the quantile in the moments (its skew element is the
// costly one) at the fifteen probabilities; the argument is the skew in
// thousandths.
void BM_jacq2_fifteen(benchmark::State& state) {
  const double mc[3] = {0.0, 0.09, static_cast<double>(state.range(0)) / 1000.0};
  for (auto _ : state) {
    for (int i = 0; i < kNumPq; ++i) {
      double jac[3];
      torrenta::jacq2(torrenta::kPqd[i], mc, jac);
      benchmark::DoNotOptimize(jac[2]);
    }
  }
}
BENCHMARK(BM_jacq2_fifteen)
    ->Arg(300)->Arg(20)
    ->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly(true);

}  // namespace
