#include "outputs/result_tables.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "rundata/method_names.h"
#include "emafit/fit_state.h"
#include "emafit/low_outliers.h"
#include "emafit/pearson3.h"
#include "probfun/plotting_positions.h"

namespace torrenta {

namespace {

// True when the exact peak of year i was counted as historic: the lower
// threshold its threshold rows gave it lies above the gauge base.  Left-tail
// censoring raises every year's threshold afterwards, so then the rows are
// read again without the censoring row, which is the last one.
bool historic_year(const RunSpec& spec, const EmaData& ema, const PeakCounts& counts, int i,
                   double lbase) {
  const bool raised = spec.clt && counts.lqclt > -99.0 && !spec.thresholds.empty();
  if (!raised) return ema.ltl[static_cast<std::size_t>(i)] > lbase;
  const int year = ema.wy[static_cast<std::size_t>(i)];
  double ltl = 99.0;  // no row covers the year
  for (std::size_t j = 0; j + 1 < spec.thresholds.size(); ++j) {
    const ThresholdRow& row = spec.thresholds[j];
    if (row.tyr_beg <= year && year <= row.tyr_end) ltl = std::log10(std::max(row.tl_in, 1e-99));
  }
  return ltl > lbase;
}

// What a year is: an exact peak (systematic or historic), a peak the
// low-outlier test recoded, a year known only to lie below its perception
// threshold (censored), or an interval the data gave (QINT, a less-than or
// greater-than peak).
const char* year_kind(const EmaData& ema, const YearResult& r, int i) {
  if (r.exact) return r.historic ? "historic" : "systematic";
  const std::size_t k = static_cast<std::size_t>(i);
  if (ema.lql[k] == ema.lqu[k]) return "low outlier";  // exact in the data, recoded by the fit
  return open_bound(r.lql) && r.lqu == r.ltl ? "censored" : "interval";
}

// The inputs of the kept columns.
struct ColumnInputs {
  std::vector<double> ql, tl;
  double m[3] = {0.0, 0.0, 0.0};

  bool same(int n, const double* q, const double* t, const double* mom) const {
    const std::size_t bytes = static_cast<std::size_t>(n) * sizeof(double);
    if (ql.size() != static_cast<std::size_t>(n) || std::memcmp(m, mom, sizeof m) != 0) return false;
    return n == 0 || (std::memcmp(ql.data(), q, bytes) == 0 && std::memcmp(tl.data(), t, bytes) == 0);
  }
};

}  // namespace

double nominal_aep(double pq) { return std::round((1.0 - pq) * 1e4) / 1e4; }

double nominal_probability(double pq) {
  const float single = static_cast<float>(pq);
  if (static_cast<double>(single) != pq) return pq;
  char buf[32];
  const char* end = std::to_chars(buf, buf + sizeof buf, single).ptr;
  double nominal = pq;
  std::from_chars(buf, end, nominal);
  return nominal;
}

std::string percent_text(double level) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.6g", 100.0 * level);
  return buf;
}

double flow_value(double log10_value) {
  const double v = std::pow(10.0, log10_value);
  if (!std::isfinite(v) || v == 0.0) return v;
  // The text of printf's %.12g, read back with correct rounding as strtod does.
  char buf[32];
  const char* end = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::general, 12).ptr;
  double rounded = v;
  std::from_chars(buf, end, rounded);
  return rounded;
}

bool open_bound(double log10_value) { return log10_value <= kGbtmin || log10_value >= 98.0; }


namespace {
// The columns of the latest inputs, one set per thread: the report, the
// JSON results, the tables and the plot of one analysis ask for the same.
thread_local ColumnInputs kept_for;
thread_local FittedColumns kept;
}  // namespace

void forget_fitted_columns() { kept_for = ColumnInputs{}; }

const FittedColumns& fitted_columns(int n, const double* ql, const double* tl, const double* m) {
  if (kept_for.same(n, ql, tl, m)) return kept;
  const std::size_t len = static_cast<std::size_t>(n);
  kept_for = ColumnInputs{};  // no valid key while the columns are rebuilt
  std::vector<double> xsynth(len);
  kept.pp.assign(len, 0.0);
  kept.fit_log.assign(len, 0.0);
  kept.ascending.assign(len, 0);
  double mu = 0.0, sigma = 0.0;
  ppfit(n, ql, tl, mu, sigma, kept.pp.data(), xsynth.data());
  porder(ql, n, kept.ascending.data());
  // The plotting positions in the order of the values, so that each fitted
  // value starts from its neighbour's.
  std::vector<double> pp_ordered(len);
  for (std::size_t i = 0; i < len; ++i) pp_ordered[i] = kept.pp[static_cast<std::size_t>(kept.ascending[i])];
  const std::vector<double> fit_ordered = qp3_ordered(pp_ordered, m);
  for (std::size_t i = 0; i < len; ++i) kept.fit_log[static_cast<std::size_t>(kept.ascending[i])] = fit_ordered[i];
  kept_for.ql.assign(ql, ql + n);
  kept_for.tl.assign(tl, tl + n);
  std::memcpy(kept_for.m, m, sizeof kept_for.m);
  return kept;
}

std::vector<YearResult> year_results(const RunSpec& spec, const EmaData& ema, const PeakCounts& counts,
                                     const FitResults& fit, std::vector<int>& order) {
  const int n = counts.n_true;
  std::vector<YearResult> rows(static_cast<std::size_t>(n));
  order.clear();
  if (n <= 0) return rows;
  const FittedColumns& cols = fitted_columns(n, fit.state.recoded.ql.data(), fit.state.recoded.tl.data(), fit.cmomsm.data());
  const double lbase = std::log10(spec.gage_base_q);
  for (int i = 0; i < n; ++i) {
    YearResult& r = rows[static_cast<std::size_t>(i)];
    r.year = ema.wy[static_cast<std::size_t>(i)];
    r.lql = fit.state.recoded.ql[i];
    r.lqu = fit.state.recoded.qu[i];
    r.ltl = fit.state.recoded.tl[i];
    r.ltu = fit.state.recoded.tu[i];
    r.exact = r.lql == r.lqu;
    r.historic = r.exact && historic_year(spec, ema, counts, i, lbase);
    r.pp = cols.pp[static_cast<std::size_t>(i)];
    r.fit_log = cols.fit_log[static_cast<std::size_t>(i)];
    r.kind = year_kind(ema, r, i);
  }
  for (int i = n - 1; i >= 0; --i) {
    int k = cols.ascending[static_cast<std::size_t>(i)];
    if (rows[static_cast<std::size_t>(k)].exact) order.push_back(k);
  }
  return rows;
}

int censored_low_outliers(const RunSpec& spec, const FitState& fs) {
  if (low_outlier_method(spec) == LowOutlierMethod::kUserThreshold) return fs.passes.nlow_v[0];
  int count = 0;
  for (int j = 0; j < fs.passes.ngbiter && j < kMaxGbPasses; ++j)
    if (fs.passes.nlow_v[j] > 0) count = fs.passes.nlow_v[j];
  return count;
}

}  // namespace torrenta
