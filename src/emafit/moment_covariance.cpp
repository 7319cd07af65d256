#include "emafit/moment_covariance.h"

#include "emafit/expected_moments.h"
#include "emafit/moment_derivatives.h"
#include "emafit/pearson3.h"
#include "numerics/matrix_kernels.h"
#include "probfun/moment_conversions.h"

namespace torrenta {

namespace {

// Element (i, j), 1-based, of a 3 x 3 matrix stored by columns.
inline double& at(double* m, int i, int j) { return m[(i - 1) + 3 * (j - 1)]; }

// w times the Jacobian of the expected moments of X^1..3 over the tail
// (xmin, xmax) in the non-central moments, at the parameters parms; `upper`
// says which end is the finite one (xmin for the upper tail).  A tail whose
// finite end lies at or beyond the bound of the support holds the whole
// distribution: its expected moments are the moments themselves and the
// Jacobian is exactly the identity.
void tail_jacobian(double w, const double* parms, double xmin, double xmax, bool upper,
                   double* jac) {
  const double tau = parms[0];
  const double beta = parms[2];
  const bool whole = upper ? beta > 0.0 && xmin <= tau : beta < 0.0 && xmax >= tau;
  if (whole) {
    dset(9, 0.0, jac, 1);
    for (int i = 1; i <= 3; ++i) at(jac, i, i) = w;
    return;
  }
  expmomderiv(parms, xmin, xmax, jac);
  dmmult(w, 3, 3, jac, 3, 3, 3, jac, 3);
}

}  // namespace

// The columns of mu_x must follow the order of p1, p2, p3, with the between region second.
void varb(const double* mu_x, double nh, double p1, double p2, double p3, double* vb) {
  // Multinomial covariance of the numbers of years below, between and above.
  const double p[3] = {p1, p2, p3};
  double vn[9];
  for (int i = 1; i <= 3; ++i) {
    for (int j = 1; j <= 3; ++j) {
      // Each row sums to zero when the probabilities sum to 1: nh = 10 with p = (0.2, 0.7, 0.1)
      // gives 1.6, -1.4, -0.2 in the first.
      at(vn, i, j) = i == j ? nh * p[i - 1] * (1.0 - p[i - 1]) : -nh * p[i - 1] * p[j - 1];
    }
  }
  double t[9];
  dmrrrr(3, 3, mu_x, 3, 3, 3, vn, 3, 3, 3, t, 3);
  dmxytf(3, 3, t, 3, 3, 3, mu_x, 3, 3, 3, vb, 3);
}

void varc(const double* e_x, double nh, double p2, double* vc) {
  const double mu_n = p2 * nh;  // expected number of measured years
  for (int i = 1; i <= 3; ++i) {
    for (int j = i; j <= 3; ++j) {
      // e_x[k - 1] holds E[X^k], so i = j = 3 reads e_x[5], the sixth moment.
      at(vc, i, j) = (e_x[i + j - 1] - e_x[i - 1] * e_x[j - 1]) * mu_n;
      at(vc, j, i) = at(vc, i, j);
    }
  }
}

void d_est(double nh, const double* mc, double tl, double tu, double pa, double pb, double* d) {
  const double pmin = 1e-6;
  const double inf = 1e19;
  double parms[3];
  m2p(mc, parms);
  const double p1 = pa;
  const double p3 = 1.0 - pb;

  double jacl[9], jacg[9];
  if (p1 > pmin) {
    tail_jacobian(nh * p1, parms, -inf, tl, false, jacl);
  } else {
    dset(9, 0.0, jacl, 1);
  }
  if (p3 > pmin) {
    tail_jacobian(nh * p3, parms, tu, inf, true, jacg);
  } else {
    dset(9, 0.0, jacg, 1);
  }
  dmsum(3, 3, jacl, 3, 3, 3, jacg, 3, 3, 3, d, 3);
}

void var_mom(int nthresh, const double* n_in, const double* tl_in, const double* tu_in,
             const double* mc, double* varm) {
  const double xinf = 999.0;
  double vb_t[9], vc_t[9], d_t[9];
  dset(9, 0.0, vb_t, 1);
  dset(9, 0.0, vc_t, 1);
  dset(9, 0.0, d_t, 1);
  double n_t = 0.0;

  for (int r = 0; r < nthresh; ++r) {
    const double nh = n_in[r];
    n_t = n_t + nh;
    const double tl = tl_in[r];
    const double tu = tu_in[r];
    const double pa = pp3(tl, mc);
    const double pb = pp3(tu, mc);
    const double p1 = pa;
    const double p2 = pb - pa;
    const double p3 = 1.0 - pb;

    // Conditional moments below, above and between the thresholds.
    double mnouta[6], mnoutb[6], mnoutc[6];
    mp3(-xinf, tl, mc, mnouta, 6);
    mp3(tu, xinf, mc, mnoutb, 6);
    mp3(tl, tu, mc, mnoutc, 6);
    double mu_x[9], e_x[6];
    for (int k = 1; k <= 3; ++k) {
      at(mu_x, k, 1) = mnouta[k - 1];
      at(mu_x, k, 2) = mnoutc[k - 1];
      at(mu_x, k, 3) = mnoutb[k - 1];
    }
    for (int k = 0; k < 6; ++k) e_x[k] = mnoutc[k];

    double vb[9], vc[9], d[9];
    varb(mu_x, nh, p1, p2, p3, vb);
    dmsum(3, 3, vb_t, 3, 3, 3, vb, 3, 3, 3, vb_t, 3);
    varc(e_x, nh, p2, vc);
    dmsum(3, 3, vc_t, 3, 3, 3, vc, 3, 3, 3, vc_t, 3);
    d_est(nh, mc, tl, tu, pa, pb, d);
    dmsum(3, 3, d_t, 3, 3, 3, d, 3, 3, 3, d_t, 3);
  }

  // A = (I - D/N)^-1; varm = (1/N^2) A (VB + VC) A^T.
  double ident_less_d[9], a[9];
  for (int i = 1; i <= 3; ++i) {
    for (int j = 1; j <= 3; ++j) {
      at(ident_less_d, i, j) = i == j ? 1.0 - at(d_t, i, i) / n_t : -at(d_t, i, j) / n_t;
    }
  }
  dlinrg(3, ident_less_d, 3, a, 3);

  double bc_t[9], t1[9];
  dmsum(3, 3, vb_t, 3, 3, 3, vc_t, 3, 3, 3, bc_t, 3);
  dmrrrr(3, 3, a, 3, 3, 3, bc_t, 3, 3, 3, t1, 3);
  dmxytf(3, 3, t1, 3, 3, 3, a, 3, 3, 3, varm, 3);
  const double scale = (1.0 / n_t) * (1.0 / n_t);
  dmmult(scale, 3, 3, varm, 3, 3, 3, varm, 3);
}

}  // namespace torrenta
