#include "emafit/quantile_variance.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include "emafit/fit_state.h"
#include "emafit/pearson3.h"
#include "emafit/skew_mse.h"
#include "numerics/matrix_kernels.h"
#include "numerics/root_finding.h"
#include "utilityfuncs/fortran_format.h"
#include "utilityfuncs/run_stop.h"

namespace torrenta {

namespace {

constexpr int kQvMaxRows = 99;            // rows of a threshold table (plus the total)
constexpr double kStepFactor = 0.05;      // d: central-difference step factor
constexpr double kStepScale[3] = {1.0, 2.0, 6.0};  // dgv: relative steps of mean, variance, skew
constexpr double kFallbackVarianceStep = 0.25;      // variance step, relative, where d's is too large

void check_rows(int nthresh) {
  if (nthresh < 1 || nthresh > kQvMaxRows) {
    console({" (var_ema): threshold table must have 1 to 99 rows; rows = ", nthresh});
    stop_run(kExitFitStop, "var_ema: threshold table size");
  }
}

// The diagnostic block of a quantile variance that is not positive.
void report_nonpositive(double v, int nthresh, const double* tl, const double* tu,
                        const double* mc, double g_r_mse, double q, const double* jac,
                        const double* s_mc) {
  console({"============"});
  console({"sypf:", v, std::sqrt(v)});
  console({"mc", mc[0], mc[1], mc[2]});
  // The second row exists only in tables of two or more rows.
  if (nthresh >= 2) {
    console({"tl", tl[0], tl[1]});
    console({"tu", tu[0], tu[1]});
  } else {
    console({"tl", tl[0]});
    console({"tu", tu[0]});
  }
  console({"rmse", g_r_mse});
  console({"q", q});
  console({"jacq2", jac[0], jac[1], jac[2]});
  for (int i = 0; i < 3; ++i) console({"s_mc ", s_mc[i], s_mc[i + 3], s_mc[i + 6]});
  console({"============"});
}

// The covariance of (mean, variance, weighted skew) for a table and a moment
// vector does not depend on the probability, so the fifteen quantiles of one
// fit ask regskew for the same few results: the latest ones are kept and
// reused when table, moments and regional MSE repeat bit for bit (regskew
// depends on nothing else).
struct RegskewResult {
  bool used = false;
  int nthresh = 0;
  double g_r_mse = 0.0;
  double mc_in[3] = {};
  double nobs[kQvMaxRows + 1] = {};
  double tl[kQvMaxRows] = {};
  double tu[kQvMaxRows] = {};
  double mc_out[3] = {};
  double s_mc[9] = {};
};

constexpr int kKeptResults = 16;  // the seven moment vectors of var_ema, twice near zero skew
// One set per thread: a cache of pure results, so that fits running at the
// same time in one process neither share nor race on it.
struct RegskewKept {
  RegskewResult results[kKeptResults];
  int next = 0;
};
thread_local RegskewKept kept;

bool same_bits(const double* a, const double* b, int n) {
  return std::memcmp(a, b, static_cast<size_t>(n) * sizeof(double)) == 0;
}

bool matches(const RegskewResult& r, int nthresh, const double* nobs, const double* tl,
             const double* tu, const double* mc, double g_r_mse) {
  return r.used && r.nthresh == nthresh && same_bits(r.mc_in, mc, 3) &&
         same_bits(&r.g_r_mse, &g_r_mse, 1) && same_bits(r.nobs, nobs, nthresh + 1) &&
         same_bits(r.tl, tl, nthresh) && same_bits(r.tu, tu, nthresh);
}

void regskew_kept(int nthresh, const double* nobs, const double* tl, const double* tu, double* mc,
                  double g_r_mse, double* s_mc) {
  if (nthresh < 1 || nthresh > kQvMaxRows) {
    regskew(nthresh, nobs, tl, tu, mc, g_r_mse, s_mc);
    return;
  }
  for (const RegskewResult& r : kept.results) {
    if (matches(r, nthresh, nobs, tl, tu, mc, g_r_mse)) {
      std::memcpy(mc, r.mc_out, sizeof r.mc_out);
      std::memcpy(s_mc, r.s_mc, sizeof r.s_mc);
      return;
    }
  }
  RegskewResult& r = kept.results[kept.next];
  kept.next = (kept.next + 1) % kKeptResults;
  r.used = false;  // until regskew has returned
  r.nthresh = nthresh;
  r.g_r_mse = g_r_mse;
  std::memcpy(r.mc_in, mc, sizeof r.mc_in);
  std::memcpy(r.nobs, nobs, static_cast<size_t>(nthresh + 1) * sizeof(double));
  std::memcpy(r.tl, tl, static_cast<size_t>(nthresh) * sizeof(double));
  std::memcpy(r.tu, tu, static_cast<size_t>(nthresh) * sizeof(double));
  regskew(nthresh, nobs, tl, tu, mc, g_r_mse, s_mc);
  std::memcpy(r.mc_out, mc, sizeof r.mc_out);
  std::memcpy(r.s_mc, s_mc, sizeof r.s_mc);
  r.used = true;
}

// The frequency factor qp3(q, (0, 1, g)).  The standard error of one
// quantile and its derivatives ask for it at seven moment vectors, five of
// which differ from the others in the mean or the variance only: the latest
// few are kept and given again for the same bits of q and g.
struct FactorKept {
  double q = 0.0, g = 0.0, k = 0.0;
  bool used = false;
};
constexpr int kKeptFactors = 4;  // the skews g - h, g, g + h of jacs2, and one spare
struct FactorsKept {
  FactorKept factors[kKeptFactors];
  int next = 0;
};
thread_local FactorsKept kept_factors;

double standard_quantile_kept(double q, double g) {
  for (const FactorKept& f : kept_factors.factors)
    if (f.used && same_bits(&f.q, &q, 1) && same_bits(&f.g, &g, 1)) return f.k;
  const double standard[3] = {0.0, 1.0, g};
  FactorKept& f = kept_factors.factors[kept_factors.next];
  kept_factors.next = (kept_factors.next + 1) % kKeptFactors;
  f = {q, g, qp3(q, standard), true};
  return f.k;
}

}  // namespace

bool var_ema(int nthresh, double* nobs, const double* tl_in, const double* tu_in,
             const double* mc_in, double pq, double g_r_mse, double& yp, double* cv_yp_syp) {
  check_rows(nthresh);
  yp = qp3(pq, mc_in);

  // Centred working moments; the skew is kept away from zero.
  double mc[3] = {0.0, mc_in[1], mc_in[2]};
  if (!(std::fabs(mc_in[2]) > kQvSkewMin)) mc[2] = std::copysign(kQvSkewMin, mc_in[2]);

  double tl[kQvMaxRows + 1] = {};
  double tu[kQvMaxRows + 1] = {};
  int n_total = 0;
  for (int r = 0; r < nthresh; ++r) {
    n_total = static_cast<int>(static_cast<double>(n_total) + nobs[r]);
    tl[r] = tl_in[r] - mc_in[0];
    tu[r] = tu_in[r] - mc_in[0];
  }
  nobs[nthresh] = n_total;

  double s_mc[9];
  regskew_kept(nthresh, nobs, tl, tu, mc, g_r_mse, s_mc);

  // J (3 x 2): the gradients of yp and of Syp in its two columns.
  double jac[6];
  jacq2(pq, mc, jac);
  const bool coarse = jacs2(nthresh, nobs, tl, tu, mc, g_r_mse, pq, jac + 3);

  double tmp[6];
  dmxtyf(3, 2, jac, 3, 3, 3, s_mc, 3, 2, 3, tmp, 2);
  dmrrrr(2, 3, tmp, 2, 3, 2, jac, 3, 2, 2, cv_yp_syp, 2);
  return coarse;
}

void jacq2(double q, const double* mc, double* jac) {
  jac[0] = 1.0;
  jac[1] = standard_quantile_kept(q, mc[2]) / (2.0 * std::sqrt(mc[1]));
  if (q > 0.0 && q < 1.0) {
    jac[2] = qp3_dskew(q, mc);
    return;
  }
  // At the bounds of the probability scale the quantile is a bound of the
  // variable (or infinite): the differentiator is left to make of it what
  // it can.
  double acc = 0.0;
  double deriv = 0.0;
  double error = 0.0;
  int ifail = 0;
  Fjac fjac(mc, q, 3);
  diff(1, 0.0, -0.1, 0.1, fjac, 0.0, acc, deriv, error, ifail);
  jac[2] = deriv;
}

double Fjac::operator()(double x) {
  double m[3] = {mc2[0], mc2[1], mc2[2]};
  m[ind - 1] += x;
  if (used_ && same_bits(m, last_m_, 3)) return last_yp_;
  last_yp_ = qp3(q2, m);
  std::memcpy(last_m_, m, sizeof m);
  used_ = true;
  return last_yp_;
}

void reset_quantile_variance_memo() {
  for (RegskewResult& r : kept.results) r.used = false;
  kept.next = 0;
  kept_factors = FactorsKept{};
}

double sypf(int nthresh, const double* nobs, const double* tl, const double* tu, double* mc,
            double g_r_mse, double q) {
  double s_mc[9];
  double jac[3];
  regskew_kept(nthresh, nobs, tl, tu, mc, g_r_mse, s_mc);
  jacq2(q, mc, jac);

  double tmp[3];
  double v = 0.0;
  dmxtyf(3, 1, jac, 3, 3, 3, s_mc, 3, 1, 3, tmp, 1);
  dmrrrr(1, 3, tmp, 1, 3, 1, jac, 3, 1, 1, &v, 1);
  if (v <= 0.0) report_nonpositive(v, nthresh, tl, tu, mc, g_r_mse, q, jac, s_mc);
  return std::sqrt(v);
}

bool jacs2(int nthresh, const double* nobs, const double* tl, const double* tu, const double* mc,
           double g_r_mse, double q, double* jacss) {
  bool coarse = false;
  for (int i = 1; i <= 3; ++i) {
    double delta = std::sqrt(kStepScale[i - 1] * mc[1] / nobs[nthresh]) * kStepFactor;
    // The variance step is 0.05 of the variance's standard error, sqrt(2 v / N),
    // so it grows like a standard deviation: for a spread below about
    // 0.0707 / sqrt(N) in log10 it reaches the variance itself and the lower
    // point would have no variance.  There (and only there) the step falls
    // back to a quarter of the variance and the limits are approximate.
    if (i == 2 && !(delta < mc[1])) {
      delta = kFallbackVarianceStep * mc[1];
      coarse = true;
    }
    double mc_l[3];
    double mc_u[3];
    mcadj(mc, i, delta, mc_l, mc_u);
    const double s_u = sypf(nthresh, nobs, tl, tu, mc_u, g_r_mse, q);
    const double s_l = sypf(nthresh, nobs, tl, tu, mc_l, g_r_mse, q);
    jacss[i - 1] = (s_u - s_l) / (2.0 * delta);
  }
  return coarse;
}

void mcadj(const double* m, int i, double d, double* mcl, double* mcu) {
  for (int k = 0; k < 3; ++k) {
    mcl[k] = m[k];
    mcu[k] = m[k];
  }
  mcl[i - 1] = m[i - 1] - d;
  mcu[i - 1] = m[i - 1] + d;
}

}  // namespace torrenta
