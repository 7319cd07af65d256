/*
 * Merges the fit's standard quantiles with the extra ones into one table and picks the rows at
 * which skew options are compared. The merge is a single pass over two lists, so the table is in
 * order only if both pq arrays ascend.
 */
#include "rundata/run_data.h"

#include <cmath>

#include "emafit/emafit.h"

namespace torrenta {

FrequencyTable frequency_table(const FitResults& fit) {
  FrequencyTable t;
  const ExtraQuantiles& x = fit.extra;
  std::size_t e = 0;
  auto add = [&t](double aep, double pq, double yp, double lo, double hi, double var, int standard) {
    t.aep.push_back(aep), t.pq.push_back(pq), t.yp.push_back(yp), t.ci_low.push_back(lo), t.ci_high.push_back(hi);
    t.variance.push_back(var), t.standard.push_back(standard);
  };
  auto add_extra = [&](std::size_t k) { add(x.aep[k], x.pq[k], x.yp[k], x.ci_low[k], x.ci_high[k], x.variance[k], -1); };
  for (int i = 0; i < kNumQuantiles; ++i) {
    const std::size_t k = static_cast<std::size_t>(i);
    // Strictly less: an extra probability equal to a standard one follows the standard row.
    for (; e < x.pq.size() && x.pq[e] < fit.pq[k]; ++e) add_extra(e);
    // The subtraction leaves rounding noise: 1 - 0.998 is not exactly 0.002 until rounded.
    const double aep = std::round((1.0 - fit.pq[k]) * 1e4) / 1e4;  // the four-decimal value it stands for
    add(aep, fit.pq[k], fit.yp[k], fit.ci_low[k], fit.ci_high[k], fit.state.quantile_variance[k], i);
  }
  for (; e < x.pq.size(); ++e) add_extra(e);
  return t;
}

namespace {

// The tolerance scales with b, so the probability asked for goes second.
bool same_aep(double a, double b) { return std::fabs(a - b) <= kSameAepTolerance * b; }

}  // namespace

std::vector<std::size_t> comparison_rows(const FrequencyTable& tab, const std::vector<double>& aeps) {
  static const double kCompared[] = {0.5, 0.1, 0.02, 0.01, 0.002};
  std::vector<std::size_t> rows;
  for (std::size_t i = 0; i < tab.size(); ++i) {
    bool shown = tab.standard[i] < 0;
    for (double a : kCompared) shown = shown || same_aep(tab.aep[i], a);
    for (double a : aeps) shown = shown || same_aep(tab.aep[i], a);
    if (shown) rows.push_back(i);
  }
  return rows;
}

}  // namespace torrenta
