#include "emafit/low_outliers.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "emafit/ema_iteration.h"
#include "emafit/skew_mse.h"
#include "utilityfuncs/fortran_format.h"
#include "utilityfuncs/run_stop.h"

namespace torrenta {

namespace {

constexpr double kNoTest = -99.0;       // critical value and threshold of a pass without a test
constexpr double kInitThresh = 1e10;    // threshold before the scan of the sample
constexpr int kMaxInadequate = 5;       // this many exact values or fewer: no test

// Coefficients of the approximation K_N = -0.9043 + 3.345 sqrt(log10 N)
// - 0.4046 log10 N to the one-sided 10-percent Grubbs-Beck critical values
// (single-precision literals, widened).
constexpr double kGbA = 0.9042999744415283;
constexpr double kGbB = 3.3450000286102295;
constexpr double kGbC = -0.40459999442100525;

// The test sample: exact values above kGbtmin, in year order.
std::vector<double> gather_sample(int n, const double* ql_in, const double* qu_in) {
  std::vector<double> x;
  int ns = 0;
  for (int i = 0; i < n; ++i) {
    if (ql_in[i] == qu_in[i] && qu_in[i] > kGbtmin) {
      if (ns == kMaxGbSample) {
        console({"(gbtest): more than ", kMaxGbSample,
                 " exact values above the low-outlier floor; the test sample holds no more"});
        stop_run(kExitFitStop, "gbtest: test sample too large");
      }
      x.push_back(qu_in[i]);
      ++ns;
    }
  }
  return x;
}

// Critical value from the EMA fit of all years, and the threshold: the
// smallest sample value above it.
void run_test(int n, const double* ql_in, const double* qu_in, const double* tl_in,
              const double* tu_in, double reg_skew, double reg_mse, const std::vector<double>& x,
              LowOutlierPass& pass) {
  double cmoms[3];
  p3est_ema(n, ql_in, qu_in, 1.0, reg_skew, -99.0, cmoms);
  int nt = 0;
  const std::size_t rows = static_cast<std::size_t>(std::min(n, kMaxGbThreshRows));
  std::vector<double> nobs_t(rows + 1), tl_t(rows), tu_t(rows);
  compress2(n, tl_in, tu_in, nt, nobs_t.data(), tl_t.data(), tu_t.data(), kMaxGbThreshRows);
  const double as_mse = mseg_all(nt, nobs_t.data(), tl_t.data(), tu_t.data(), cmoms);
  p3est_ema(n, ql_in, qu_in, as_mse, reg_skew, reg_mse, cmoms);
  pass.gbcrit = cmoms[0] - std::sqrt(cmoms[1]) * gb_deviate(static_cast<int>(x.size()));
  pass.gbthresh = kInitThresh;
  for (const double v : x)
    if (v > pass.gbcrit && v < pass.gbthresh) pass.gbthresh = v;
}

}  // namespace

double gb_deviate(int ns) {
  const double l = std::log10(static_cast<double>(ns));
  return (kGbB * std::sqrt(l) - kGbA) + l * kGbC;
}

LowOutlierPass gbtest(int n, const double* ql_in, const double* qu_in, const double* tl_in,
                      const double* tu_in, double gbthrsh0, double reg_skew, double reg_mse,
                      double* ql, double* qu, double* tl, double* tu) {
  LowOutlierPass pass;
  if (gbthrsh0 > kGbtmin) {
    pass.gbcrit = pass.gbthresh = gbthrsh0;
  } else {
    const std::vector<double> x = gather_sample(n, ql_in, qu_in);
    if (static_cast<int>(x.size()) <= kMaxInadequate) {
      console({"inadequate data for grubbs-beck test", n + 1});
      pass.gbcrit = pass.gbthresh = kNoTest;
    } else {
      run_test(n, ql_in, qu_in, tl_in, tu_in, reg_skew, reg_mse, x, pass);
    }
  }

  // Recoding.  Each year's outputs depend only on its own inputs, read
  // before anything is written, so the outputs may alias the inputs.
  const double gbcrit = pass.gbcrit;
  const double gbthresh = pass.gbthresh;
  int nlow = 0;
  for (int i = 0; i < n; ++i) {
    const double l = ql_in[i], u = qu_in[i], t_l = tl_in[i], t_u = tu_in[i];
    if (u < gbthresh) {
      ++nlow;
      ql[i] = kGbtmin;
      qu[i] = gbthresh;
    } else {
      ql[i] = l;
      qu[i] = u;
    }
    tl[i] = gbcrit > t_l ? gbcrit : t_l;
    tu[i] = t_u;
  }
  pass.nlow = nlow;
  return pass;
}

void compress2(int n, const double* tl, const double* tu, int& nt, double* nobs, double* tl2,
               double* tu2, int max_rows) {
  nt = 0;
  for (int i = 0; i < n; ++i) {
    int j = 0;
    while (j < nt && !(tl2[j] == tl[i] && tu2[j] == tu[i])) ++j;
    if (j < nt) {
      nobs[j] += 1.0;
      continue;
    }
    if (nt == max_rows) {
      console({"(compress2): more than ", max_rows,
               " distinct perception-threshold pairs; the threshold table holds no more"});
      stop_run(kExitFitStop, "compress2: too many distinct perception thresholds");
    }
    nobs[nt] = 1.0;
    tl2[nt] = tl[i];
    tu2[nt] = tu[i];
    ++nt;
  }
  double total = 0.0;
  for (int j = 0; j < nt; ++j) total += nobs[j];
  nobs[nt] = total;
}

}  // namespace torrenta
