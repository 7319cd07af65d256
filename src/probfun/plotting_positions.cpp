// Hirsch-Stedinger plotting positions.
#include "probfun/plotting_positions.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "probfun/distributions.h"
#include "utilityfuncs/fortran_format.h"
#include "utilityfuncs/run_stop.h"

namespace torrenta {

namespace {

constexpr double kPlusInf = 1e30;  // sentinel threshold above the last group
constexpr double kAlpha = 0.0;     // plotting-position constant: Weibull r / (m + 1)

[[noreturn]] void capacity_stop(const char* what, int limit) {
  console({"Plotting positions: more than", limit, " ", what});
  stop_run(kExitInputError, std::string("plotting positions: ") + what);
}

}  // namespace

// Fills ix with the 0-based indices that visit x in ascending order; x itself is untouched, and
// equal values keep their input order because the sort is stable.
void porder(const double* x, int n, int* ix) {
  if (n > kMaxPlotYears) capacity_stop("values to order", kMaxPlotYears);
  for (int i = 0; i < n; ++i) ix[i] = i;
  if (n < 2 || std::is_sorted(x, x + n)) return;
  std::stable_sort(ix, ix + n, [x](int a, int b) { return x[a] < x[b]; });
}

// For each gap m, every chain of elements m apart is swept until a pass makes no exchange; the
// last gap, 1, leaves the whole array ascending.
void shellsort(double* x, int n) {
  for (int m = n / 2; m >= 1; m /= 2) {
    for (int i = 0; i < m; ++i) {
      bool exchanged = true;
      while (exchanged) {
        exchanged = false;
        for (int k = i; k + m < n; k += m) {
          if (x[k] > x[k + m]) {
            std::swap(x[k], x[k + m]);
            exchanged = true;
          }
        }
      }
    }
  }
}

// Visits the record in ascending threshold order, so each change of xd opens a new group. On
// return y is ascending, nd[j] counts observed values from threshold j up to the next one, and
// nb[j] counts all values known to lie below threshold j.
void arrange(const double* x, const double* xd, int n, int& nt, int* nd, int* nb, int& nval,
             double* y) {
  nt = 0;
  nval = 0;
  if (n < 1) return;  // an empty record has no groups
  double thresh[kMaxPlotThresholds + 1];
  std::vector<int> ip(static_cast<std::size_t>(n));
  porder(xd, n, ip.data());
  int ict = 0;
  int j = 0;
  thresh[0] = xd[ip[0]];
  nd[0] = 0;
  nb[0] = 0;
  for (int i = 0; i < n; ++i) {
    const int k = ip[static_cast<std::size_t>(i)];
    if (xd[k] != thresh[j]) {
      if (++j >= kMaxPlotThresholds) capacity_stop("distinct perception thresholds", kMaxPlotThresholds);
      thresh[j] = xd[k];
      nd[j] = 0;
      nb[j] = 0;
    }
    if (x[k] >= thresh[j]) {
      y[ict++] = x[k];
    } else {
      ++nb[j];
    }
  }
  nt = j + 1;
  nval = ict;
  thresh[nt] = kPlusInf;
  shellsort(y, nval);
  // Observed values by band of value, whatever their own thresholds.
  j = 0;
  nd[0] = 0;
  // The inner loop may step over several empty bands; the sentinel stops it at the last group as
  // long as values stay below 1e30.
  for (int i = 0; i < nval; ++i) {
    while (y[i] >= thresh[j + 1]) nd[++j] = 0;
    ++nd[j];
  }
  // Turns own-group censored counts into cumulative ones. With nd = {2, 3} and censored counts {1,
  // 4}, nb becomes {1, 4 + 1 + 2 = 7}.
  for (j = 1; j < nt; ++j) nb[j] += nb[j - 1] + nd[j - 1];
}

void pplot(int nt, const int* nd, const int* nb, double* pp, double* ppc) {
  // pe[j] is the exceedance probability of threshold j (1-based), pe[0] = 1.
  double pe[kMaxPlotThresholds + 2];
  pe[nt + 1] = 0.0;
  // Runs from the top threshold down, since each exceedance probability builds on the one above.
  // For nd = {2, 3}, nb = {1, 7}: pe[2] = 3/10 = 0.3, then pe[1] = 0.3 + 0.7 * 2/3 = 0.767.
  for (int j = nt; j >= 1; --j) {
    const int a = nd[j - 1];
    // The max keeps the denominator positive for an empty band, whose r is then 0, so pe[j] equals
    // pe[j + 1].
    const float r = static_cast<float>(a) / static_cast<float>(nb[j - 1] + std::max(a, 1));
    pe[j] = pe[j + 1] + (1.0 - pe[j + 1]) * static_cast<double>(r);
  }
  pe[0] = 1.0;
  int isum = 0;
  int jsum = 0;
  for (int j = 1; j <= nt; ++j) {
    const int a = nd[j - 1];
    const double band_denominator = static_cast<float>(a) + 1.0f - 2.0f * static_cast<float>(kAlpha);
    for (int r = 1; r <= a; ++r) {
      // Non-exceedance probabilities, spread evenly strictly inside the band: in the example the
      // upper band gets 0.7 + 0.3 * r / 4, that is 0.775, 0.85 and 0.925.
      pp[isum + r - 1] = (1.0 - pe[j]) + (pe[j] - pe[j + 1]) * (r - kAlpha) / band_denominator;
    }
    isum += a;
    // Undoes the accumulation made in arrange to recover the group's own censored count: 7 - 1 - 2
    // = 4.
    const int c = j == 1 ? nb[0] : nb[j - 1] - nb[j - 2] - nd[j - 2];
    const double cens_denominator = static_cast<float>(c) + 1.0f - 2.0f * static_cast<float>(kAlpha);
    for (int r = 1; r <= c; ++r) {
      ppc[jsum + r - 1] = (1.0 - pe[j]) * (r - kAlpha) / cens_denominator;
    }
    jsum += c;
  }
}

// Least-squares line of ln y on the normal quantile of its position: sigma is the slope, mu the
// intercept. It needs positive y and at least two distinct positions, otherwise the slope's
// denominator is zero.
void ppsolve(const double* y, const double* pp, int nval, double& mu, double& sigma) {
  double sz = 0.0, sw = 0.0, swz = 0.0, szz = 0.0;
  for (int i = 0; i < nval; ++i) {
    const double z = fp_z_icdf(pp[i]);
    const double w = std::log(y[i]);
    sz += z;
    sw += w;
    swz += w * z;
    szz += z * z;
  }
  const double zbar = sz / nval;
  const double wbar = sw / nval;
  sigma = (swz - nval * zbar * wbar) / (szz - nval * zbar * zbar);
  mu = wbar - sigma * zbar;
}

void plpos(int n, const double* x, const double* xd, const double* pp, const double* ppc, double mu,
           double sigma, double* ppall, double* xsynth) {
  std::vector<int> ix(static_cast<std::size_t>(std::max(n, 0))), ixd(ix.size());
  porder(x, n, ix.data());
  porder(xd, n, ixd.data());
  int na = 0;
  int nb = 0;
  // One loop drives two independent walks: observed values by ascending x consume pp, censored
  // ones by ascending threshold consume ppc. These orders, and the x >= xd test, must match those
  // of arrange and pplot, or positions go to the wrong observations.
  for (int k = 0; k < n; ++k) {
    int m = ix[static_cast<std::size_t>(k)];
    if (x[m] >= xd[m]) {
      ppall[m] = pp[na++];
      xsynth[m] = x[m];
    }
    m = ixd[static_cast<std::size_t>(k)];
    if (x[m] < xd[m]) {
      ppall[m] = ppc[nb];
      // A censored value is replaced by the fitted lognormal quantile at its position; nothing
      // here holds it below its threshold.
      xsynth[m] = std::exp(mu + sigma * fp_z_icdf(ppc[nb]));
      ++nb;
    }
  }
}

void ppfit(int n, const double* x, const double* xd, double& mu, double& sigma, double* ppall,
           double* xsynth) {
  int nt = 0;
  int nval = 0;
  // Working storage of this call: groups, values and the two sets of
  // plotting positions.
  const std::size_t size = static_cast<std::size_t>(std::max(n, kMaxPlotThresholds) + 1);
  std::vector<int> nd(size), nb(size);
  std::vector<double> y(size), pp(size), ppc(size);
  arrange(x, xd, n, nt, nd.data(), nb.data(), nval, y.data());
  pplot(nt, nd.data(), nb.data(), pp.data(), ppc.data());
  ppsolve(y.data(), pp.data(), nval, mu, sigma);
  plpos(n, x, xd, pp.data(), ppc.data(), mu, sigma, ppall, xsynth);
}

}  // namespace torrenta
