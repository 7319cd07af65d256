#include "emafit/ema_iteration.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <type_traits>
#include <vector>

#include "emafit/fit_state.h"
#include "emafit/expected_moments.h"
#include "probfun/distributions.h"
#include "utilityfuncs/fortran_format.h"
#include "utilityfuncs/run_stop.h"

namespace torrenta {

namespace {

constexpr double kTol = 1e-10;         // convergence distance
constexpr int kCyclingOnset = 1000;    // iterates after which averaging starts
constexpr int kAverageWindow = 6;      // iterates averaged against cycling
constexpr double kRegMseLimit = -98.0; // at or below: at-site skew only
constexpr double kSkewFloor = -1.41;
constexpr int kBcf = 2004;             // bias-correction convention in force
constexpr int kIterates = kMaxEmaUpdates + 1;

// Iterate record of one fit: column i (1-based) is iterate i, column 1 the
// start; d11(i) is the distance of iterate i from iterate i - 1.
class Iterates {
 public:
  Iterates() {
    moms_.reserve(3 * kReserved);
    d11_.reserve(kReserved);
  }
  double* add() {
    moms_.resize(moms_.size() + 3);
    d11_.push_back(0.0);
    return col(static_cast<int>(d11_.size()));
  }
  double* col(int i) { return moms_.data() + 3 * (i - 1); }
  double& d11(int i) { return d11_[static_cast<std::size_t>(i - 1)]; }

 private:
  static constexpr int kReserved = 64;  // most fits converge in a few dozen updates
  std::vector<double> moms_;
  std::vector<double> d11_;
};

// Integer power by repeated multiplication.
double ipow(double x, int k) {
  double r = 1.0;
  for (int j = 0; j < k; ++j) r *= x;
  return r;
}

// Memo of mp3 results within one update, keyed on the bit patterns of the
// interval bounds.  mp3 depends only on the bounds and the previous iterate,
// so a hit gives the same numbers bit for bit as a new call.  A generation
// stamp empties the table for every update without clearing it.
class IntervalMemo {
 public:
  void new_update() {
    if (++gen_ == 0) {
      std::memset(stamp_, 0, sizeof stamp_);
      gen_ = 1;
    }
  }

  // The three moments of the interval [ql, qu] under mc_old.
  const double* moments(double ql, double qu, const double* mc_old) {
    const std::uint64_t kl = bits(ql), ku = bits(qu);
    std::uint64_t h = mix(kl ^ (mix(ku) + 0x9e3779b97f4a7c15ULL));
    for (;; ++h) {
      const std::size_t s = h & (kSlots - 1);
      if (stamp_[s] != gen_) {
        stamp_[s] = gen_;
        kl_[s] = kl;
        ku_[s] = ku;
        mp3(ql, qu, mc_old, m_ + 3 * s, 3);
        return m_ + 3 * s;
      }
      if (kl_[s] == kl && ku_[s] == ku) return m_ + 3 * s;
    }
  }

 private:
  // More slots than years, so a probe always ends at an empty slot.
  static constexpr std::size_t kSlots = std::size_t{1} << 16;
  static_assert(kSlots > 2 * kMaxFitYears, "memo must outsize the sample");

  static std::uint64_t bits(double x) {
    std::uint64_t b;
    std::memcpy(&b, &x, sizeof b);
    return b;
  }
  static std::uint64_t mix(std::uint64_t z) {
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
    return z ^ (z >> 31);
  }

  // Every member initialized: all-zero bytes are an empty memo.
  std::uint64_t kl_[kSlots] = {};
  std::uint64_t ku_[kSlots] = {};
  double m_[3 * kSlots] = {};
  std::uint32_t stamp_[kSlots] = {};
  std::uint32_t gen_ = 0;
};

// Work storage of the expectation step, one set per thread, so that fits
// running at the same time in one process do not share it: the memo only
// speeds up identical calls, and the per-year conditional moments are
// rewritten by every update.
//
// The memo (2.9 MB) is allocated at the thread's first update, from calloc:
// its fresh pages are zero, an empty memo (the class has trivial copy and
// destruction, so the zero bytes are one), and only the pages a fit probes
// are ever touched.  As a thread_local object it sat in the static TLS block,
// which the loader clears at the start of every process and thread: most of
// the page faults and of the loader's work of a run.
struct FreeMemo {
  void operator()(IntervalMemo* p) const { std::free(p); }
};
static_assert(std::is_trivially_copyable_v<IntervalMemo> &&
                  std::is_trivially_destructible_v<IntervalMemo>,
              "calloc's zero bytes must make an IntervalMemo");

IntervalMemo& thread_memo() {
  thread_local std::unique_ptr<IntervalMemo, FreeMemo> memo;
  if (!memo) {
    void* raw = std::calloc(1, sizeof(IntervalMemo));
    if (!raw) throw std::bad_alloc();
    memo.reset(static_cast<IntervalMemo*>(raw));
  }
  return *memo;
}
thread_local std::vector<double> m_nc_moms;

// Bias-correction factors c2, c3 for the convention bcf.
void bias_factors(int bcf, int n, int n_e, double& c2, double& c3) {
  double nb;
  if (bcf == 2004) {
    nb = n;
  } else if (bcf == 1997) {
    nb = n_e;
  } else {
    c2 = c3 = 1.0;
    return;
  }
  c2 = nb / (nb - 1.0);
  c3 = nb * nb / ((nb - 1.0) * (nb - 2.0));
}

// The skew of the next step by the regional-skew code.
double weighted_skew(double g, double as_mse, double rskew, double rmse) {
  if (rmse > 0.0) return (rskew * as_mse + g * rmse) / (rmse + as_mse);
  if (rmse > kRegMseLimit) return rskew;
  return g;
}

// An iterate that is not a moment vector (variance not positive and finite,
// or a non-finite mean or skew) cannot be iterated on.
void check_iterate(int i, const double* m) {
  if (std::isfinite(m[0]) && std::isfinite(m[1]) && m[1] > 0.0 && std::isfinite(m[2])) return;
  console({"(p3est_ema): iterate ", i, " is not a usable moment vector: mean = ", m[0],
           " variance = ", m[1], " skew = ", m[2]});
  console({"(p3est_ema): the variance must be positive and finite; the fit stops"});
  stop_run(kExitFitStop, "p3est_ema: iterate without a positive finite variance");
}

// Averaging against cycling, with the console lines announcing it.
void average_iterate(Iterates& it, int i) {
  double* m = it.col(i);
  for (int k = 0; k < 3; ++k) {
    console({"(EMA): Convergence criteria not met, i = ", i});
    console({" -- Cycling likely: Correction implemented"});
    const std::string line = fwrite("(a10,3f10.3)", {" -- M_{i} ", it.col(i - 1)[0]});
    console_text(line);
    console_text(line);
    double sum = 0.0;
    for (int j = i - (kAverageWindow - 1); j <= i; ++j) sum += it.col(j)[k];
    m[k] = sum / kAverageWindow;
  }
}

[[noreturn]] void fail_to_converge(Iterates& it) {
  console({" failure to converge in p3_mom"});
  auto show = [&it](int i) {
    const double* m = it.col(i);
    console({i, m[0], m[1], m[2], it.d11(i)});
  };
  for (int i = 1; i <= 10; ++i) show(i);
  for (int i = kIterates - 10; i <= kIterates; ++i) show(i);
  stop_run(kExitFitStop, "p3est_ema: no convergence");
}

}  // namespace

int p3est_ema(int n, const double* ql, const double* qu, double as_mse, double reg_skew,
              double reg_mse, double* moms_out) {
  Iterates it;
  double* start = it.add();
  start[0] = 0.0;
  start[1] = 1.0;
  start[2] = 0.0;
  for (int i = 2; i <= kIterates; ++i) {
    double* m = it.add();
    moms_p3(n, ql, qu, it.col(i - 1), m);
    m[2] = weighted_skew(m[2], as_mse, reg_skew, reg_mse);
    m[2] = momsadj(n, ql, m);
    check_iterate(i, m);
    if (i > kCyclingOnset) average_iterate(it, i);
    it.d11(i) = dist_p3(it.col(i - 1), m);
    if (it.d11(i) <= kTol) {
      for (int k = 0; k < 3; ++k) moms_out[k] = m[k];
      return i - 1;
    }
  }
  fail_to_converge(it);
}

void moms_p3(int n, const double* ql, const double* qu, const double* mc_old, double* moms,
             bool exact_powers) {
  if (n > kMaxFitYears) {
    console({"(moms_p3): sample size too large ", n});
    stop_run(kExitFitStop, "moms_p3: sample size too large");
  }
  if (n < 3) {
    console({"(moms_p3): the moment fit needs at least 3 years; years given: ", n});
    stop_run(kExitFitStop, "moms_p3: fewer than 3 years");
  }

  // Expectation step.
  IntervalMemo& memo = thread_memo();
  memo.new_update();
  if (m_nc_moms.size() < 3 * static_cast<std::size_t>(n)) m_nc_moms.resize(3 * static_cast<std::size_t>(n));
  int n_e = 0;
  for (int i = 0; i < n; ++i) {
    double* e = m_nc_moms.data() + 3 * i;
    const double* src;
    if (exact_powers && ql[i] == qu[i]) {
      // What mp3 gives for an interval without probability: the powers.
      const double x = ql[i];
      e[0] = x;
      e[1] = x * x;
      e[2] = x * x * x;
      ++n_e;
      continue;
    }
    if (i > 0 && ql[i] == ql[i - 1] && qu[i] == qu[i - 1]) {
      src = e - 3;
    } else {
      src = memo.moments(ql[i], qu[i], mc_old);
    }
    e[0] = src[0];
    e[1] = src[1];
    e[2] = src[2];
    if (ql[i] == qu[i]) ++n_e;
  }

  double sum = 0.0;
  for (int i = 0; i < n; ++i) sum += m_nc_moms[3 * static_cast<std::size_t>(i)];
  const double mu = sum / n;
  const double negmu = -mu;

  // Central sums: exact years directly, interval years expanded from their
  // non-central moments.
  const double ch[4][4] = {{0, 0, 0, 0},
                           {0, 0, 0, 0},
                           {0, choose(2, 1), 0, 0},
                           {0, choose(3, 1), choose(3, 2), 0}};
  double s_e[4] = {0, 0, 0, 0};
  double s_c[4] = {0, 0, 0, 0};
  for (int k = 2; k <= 3; ++k) {
    for (int i = 0; i < n; ++i) {
      const double* e = m_nc_moms.data() + 3 * i;
      if (ql[i] == qu[i]) {
        s_e[k] += ipow(e[0] - mu, k);
      } else {
        double t = e[k - 1] + ipow(negmu, k);
        for (int j = 1; j <= k - 1; ++j) t += ch[k][j] * e[j - 1] * ipow(negmu, k - j);
        s_c[k] += t;
      }
    }
  }

  double c2, c3;
  bias_factors(kBcf, n, n_e, c2, c3);
  const double var = (c2 * s_e[2] + s_c[2]) / n;
  const double g = (c3 * s_e[3] + s_c[3]) / (n * std::pow(var, 1.5));
  moms[0] = mu;
  moms[1] = var;
  moms[2] = g;
}

double dist_p3(const double* m1, const double* m2) {
  static const int ip[3] = {1, 2, 0};
  double d = 0.0;
  for (int i = 0; i < 3; ++i) {
    const double dm = m1[i] - m2[i];
    d += dm * dm / ipow(m2[1], ip[i]) / ipow(10.0, i);
  }
  return d;
}

double momsadj(int n, const double* ql, const double* m, SkewBound* bound) {
  double xmax = ql[0];
  for (int i = 1; i < n; ++i)
    if (ql[i] > xmax) xmax = ql[i];
  const SkewBound b{m[2], kSkewFloor, 2.0 * std::sqrt(m[1]) / (m[0] - xmax)};
  if (bound != nullptr) *bound = b;
  double sk = b.sk0;
  if (b.sk141 > sk) sk = b.sk141;
  if (b.skxmax > sk) sk = b.skxmax;
  return sk;
}

}  // namespace torrenta
