#include "emafit/quantile_variance.h"

#include <cmath>
#include <string>

#include "emafit/blocks.h"
#include "emafit/pearson3.h"
#include "emafit/skew_mse.h"
#include "imslfake/matrix_kernels.h"
#include "imslfake/root_finding.h"
#include "utilityfuncs/fortran_format.h"
#include "utilityfuncs/run_stop.h"

namespace torrenta {

namespace {

constexpr int kQvMaxRows = 99;            // rows of a threshold table (plus the total)
constexpr double kStepFactor = 0.05;      // d: central-difference step factor
constexpr double kStepScale[3] = {1.0, 2.0, 6.0};  // dgv: relative steps of mean, variance, skew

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

}  // namespace

void var_ema(int nthresh, double* nobs, const double* tl_in, const double* tu_in,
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
  regskew(nthresh, nobs, tl, tu, mc, g_r_mse, s_mc);

  // J (3 x 2): the gradients of yp and of Syp in its two columns.
  double jac[6];
  jacq2(pq, mc, jac);
  jacs2(nthresh, nobs, tl, tu, mc, g_r_mse, pq, jac + 3);

  double tmp[6];
  dmxtyf(3, 2, jac, 3, 3, 3, s_mc, 3, 2, 3, tmp, 2);
  dmrrrr(2, 3, tmp, 2, 3, 2, jac, 3, 2, 2, cv_yp_syp, 2);
}

void jacq2(double q, const double* mc, double* jac) {
  jac[0] = 1.0;
  fjac01.mc2[0] = 0.0;
  fjac01.mc2[1] = 1.0;
  fjac01.mc2[2] = mc[2];
  jac[1] = qp3(q, fjac01.mc2) / (2.0 * std::sqrt(mc[1]));

  for (int i = 0; i < 3; ++i) fjac01.mc2[i] = mc[i];
  fjac01.q2 = q;
  fjac01.ind = 3;
  double acc = 0.0;
  double deriv = 0.0;
  double error = 0.0;
  int ifail = 0;
  diff(1, 0.0, -0.1, 0.1, fjac, 0.0, acc, deriv, error, ifail);
  jac[2] = deriv;
}

double fjac(double x) {
  double m[3] = {fjac01.mc2[0], fjac01.mc2[1], fjac01.mc2[2]};
  m[fjac01.ind - 1] += x;
  return qp3(fjac01.q2, m);
}

double sypf(int nthresh, const double* nobs, const double* tl, const double* tu, double* mc,
            double g_r_mse, double q) {
  double s_mc[9];
  double jac[3];
  regskew(nthresh, nobs, tl, tu, mc, g_r_mse, s_mc);
  jacq2(q, mc, jac);

  double tmp[3];
  double v = 0.0;
  dmxtyf(3, 1, jac, 3, 3, 3, s_mc, 3, 1, 3, tmp, 1);
  dmrrrr(1, 3, tmp, 1, 3, 1, jac, 3, 1, 1, &v, 1);
  if (v <= 0.0) report_nonpositive(v, nthresh, tl, tu, mc, g_r_mse, q, jac, s_mc);
  return std::sqrt(v);
}

void jacs2(int nthresh, const double* nobs, const double* tl, const double* tu, const double* mc,
           double g_r_mse, double q, double* jacss) {
  for (int i = 1; i <= 3; ++i) {
    const double delta = std::sqrt(kStepScale[i - 1] * mc[1] / nobs[nthresh]) * kStepFactor;
    double mc_l[3];
    double mc_u[3];
    mcadj(mc, i, delta, mc_l, mc_u);
    const double s_u = sypf(nthresh, nobs, tl, tu, mc_u, g_r_mse, q);
    const double s_l = sypf(nthresh, nobs, tl, tu, mc_l, g_r_mse, q);
    jacss[i - 1] = (s_u - s_l) / (2.0 * delta);
  }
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
