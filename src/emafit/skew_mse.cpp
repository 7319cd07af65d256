/*
 * Carries the covariance of the non-central moment estimators over to mean, variance and skew,
 * then weights the skew against a regional one. regskew runs var_mom, m2mn and mn2m_var in that
 * order; for a positive regional MSE it then calls mseg_all, which repeats the chain on a centred
 * table to get the at-site variance behind the weight.
 */
#include "emafit/skew_mse.h"

#include <cmath>
#include <vector>

#include "emafit/moment_covariance.h"
#include "numerics/matrix_kernels.h"
#include "probfun/moment_conversions.h"
#include "utilityfuncs/fortran_format.h"
#include "utilityfuncs/run_stop.h"

namespace torrenta {

namespace {

constexpr double kRegionalOnly = -98.0;  // g_r_mse from here to 0: regional skew alone

// Thresholds of the table centred on the mean.
struct Centred {
  std::vector<double> tl, tu;
};

// Variance of the skew estimator at skew g for the centred table; mc2 holds
// (0, variance, .) and is overwritten by the moments the delta method
// returns.
double skew_variance(int nthresh, const double* nobs, const Centred& c, double* mc2, double g) {
  double s_mn[9], mn[3], s_mc[9];
  mc2[2] = g;
  var_mom(nthresh, nobs, c.tl.data(), c.tu.data(), mc2, s_mn);
  m2mn(mc2, mn);
  mn2m_var(mn, s_mn, mc2, s_mc);
  return s_mc[8];
}

}  // namespace

double mseg_all(int nthresh, const double* nobs, const double* tl, const double* tu,
                const double* mc) {
  if (nthresh > kMaxSkewMseRows) {
    console({"(mseg_all): threshold table of ", nthresh, " rows; at most ", kMaxSkewMseRows,
             " rows are accepted"});
    stop_run(kExitFitStop, "mseg_all: threshold table too large");
  }
  double mc2[3] = {0.0, mc[1], mc[2]};
  Centred c;
  for (int r = 0; r < nthresh; ++r) {
    c.tl.push_back(tl[r] - mc[0]);
    c.tu.push_back(tu[r] - mc[0]);
  }
  if (std::fabs(mc[2]) > kSkewBandHalf) return skew_variance(nthresh, nobs, c, mc2, mc[2]);
  const double tneg = skew_variance(nthresh, nobs, c, mc2, -kSkewBandHalf);
  // mc2 keeps the mean and variance the first call wrote back; only its skew is reset.
  const double tpos = skew_variance(nthresh, nobs, c, mc2, kSkewBandHalf);
  // w is 0 at the lower band edge and 1 at the upper; a skew of 0 gives 0.5.
  const double w = (mc[2] + kSkewBandHalf) / kSkewBandFull;
  return (1.0 - w) * tneg + w * tpos;
}

void mn2m_var(const double* mn, const double* s_mn, double* mc, double* s_mc) {
  const double m1 = mn[0], m2 = mn[1], m3 = mn[2];
  mn2m(mn, mc);
  // v must be positive, as it is raised to fractional and negative powers. For mn = (0, 4, 8), v
  // is 4 and mu3 is 8: a skew of 8 / 4^1.5 = 1.
  const double v = m2 - m1 * m1;
  const double mu3 = 2.0 * (m1 * m1 * m1) - 3.0 * m1 * m2 + m3;
  const double v15 = std::pow(v, 1.5);
  const double v25 = std::pow(v, 2.5);
  // df(i, j) = d mc_i / d mn_j, by columns.
  double df[9] = {};
  df[0] = 1.0;
  df[1] = -2.0 * m1;
  df[4] = 1.0;
  df[2] = (6.0 * (m1 * m1) - 3.0 * m2) / v15 + 3.0 * m1 * mu3 / v25;
  df[5] = -3.0 * m1 / v15 + 3.0 * mu3 / (-2.0 * v25);
  df[8] = std::pow(v, -1.5);
  double t[9];
  dmrrrr(3, 3, df, 3, 3, 3, s_mn, 3, 3, 3, t, 3);
  dmxytf(3, 3, t, 3, 3, 3, df, 3, 3, 3, s_mc, 3);
}

void regskew(int nthresh, const double* nobs, const double* tl, const double* tu, double* mc,
             double g_r_mse, double* s_mc) {
  double s_mn[9], mn[3];
  var_mom(nthresh, nobs, tl, tu, mc, s_mn);
  m2mn(mc, mn);
  mn2m_var(mn, s_mn, mc, s_mc);

  double w;
  if (g_r_mse > 0.0) {
    w = g_r_mse / (mseg_all(nthresh, nobs, tl, tu, mc) + g_r_mse);
  } else if (g_r_mse >= kRegionalOnly) {
    w = 0.0;
  } else {
    w = 1.0;
  }
  s_mc[6] = w * s_mc[6];  // (1, 3)
  s_mc[2] = s_mc[6];      // (3, 1)
  s_mc[7] = w * s_mc[7];  // (2, 3)
  s_mc[5] = s_mc[7];      // (3, 2)
  // An at-site variance of 0.1 and a regional MSE of 0.3 give w = 0.75 and 0.05625 + 0.01875 =
  // 0.075. At w = 1 the regional term vanishes, so a code below -98 adds nothing.
  s_mc[8] = s_mc[8] * (w * w) + std::fabs(g_r_mse) * ((1.0 - w) * (1.0 - w));
}

}  // namespace torrenta
