/*
 * Writes the fitted frequency curve, the yearly record and the comparison of skew options as CSV
 * text to a stream the caller supplies. Each table function writes a header row, gets its records
 * from frequency_table or year_results, and turns each record into a vector of cells for
 * write_row. Flows arrive as log10 values and become discharges just before formatting. Header and
 * data cells are matched by position alone, so a column added to one must go to the same place in
 * the other.
 */
#include "outputs/tidy_tables.h"

#include <cmath>
#include <initializer_list>
#include <ostream>
#include <string>
#include <vector>

#include "outputs/json_results.h"
#include "outputs/result_tables.h"
#include "rundata/method_names.h"
#include "emafit/fit_state.h"
#include "emafit/emafit.h"
#include "emafit/pearson3.h"
#include "utilityfuncs/utf8_text.h"

namespace torrenta {

namespace {

// A number in the shortest form that reads back as the same value; empty
// when it is not finite.
std::string number(double v) { return std::isfinite(v) ? json_number(v) : std::string(); }

// A flow, or an empty cell for an open bound.
std::string flow_cell(double log10_value) {
  return open_bound(log10_value) ? std::string() : number(flow_value(log10_value));
}

// Cells are joined exactly as given, so free text such as the site or the units must already have
// passed through csv_cell. An empty cell still gets its comma, which keeps later columns aligned.
void write_row(std::ostream& out, const std::vector<std::string>& cells) {
  for (std::size_t i = 0; i < cells.size(); ++i) out << (i ? "," : "") << cells[i];
  out << '\n';
}

// A flow heading with the units when they were given: "estimate (ft3/s)".
std::string flow_head(const RunSpec& spec, const char* name) {
  // The name and units are escaped together, because quotes must enclose the whole cell.
  return csv_cell(spec.units.empty() ? std::string(name) : std::string(name) + " (" + spec.units + ")");
}

std::vector<std::string> flow_heads(const RunSpec& spec, std::initializer_list<const char*> names) {
  std::vector<std::string> v;
  for (const char* n : names) v.push_back(flow_head(spec, n));
  return v;
}

}  // namespace

// For example, a"b,c becomes "a""b,c", while text without a special character is returned
// unquoted.
std::string csv_cell(const std::string& s) {
  const std::string t = valid_utf8(s);
  if (t.find_first_of(",\"\r\n") == std::string::npos) return t;
  std::string q = "\"";
  for (char c : t) q += c == '"' ? std::string("\"\"") : std::string(1, c);
  return q + "\"";
}

void write_quantile_table(std::ostream& out, const RunSpec& spec, const FitResults& fit) {
  std::vector<std::string> head = {"site", "aep", "return_period"};
  for (const std::string& h : flow_heads(spec, {"estimate", "at_site_estimate", "ci_low", "ci_high"}))
    head.push_back(h);
  head.insert(head.end(), {"confidence_level", "variance_log10"});
  write_row(out, head);
  const FrequencyTable tab = frequency_table(fit);
  for (std::size_t k = 0; k < tab.size(); ++k) {
    const double aep = tab.aep[k];
    // The at-site estimate is recomputed by qp3 from the moments starting at index 3 of cmomsm;
    // indices 0 to 2 hold the mean, variance and skew that write_compare_table prints. An aep of
    // 0.01 gives a return period of 100.
    write_row(out, {csv_cell(spec.site), number(aep), number(1.0 / aep), number(flow_value(tab.yp[k])),
                    number(flow_value(qp3(tab.pq[k], fit.cmomsm.data() + 3))),
                    number(flow_value(tab.ci_low[k])), number(flow_value(tab.ci_high[k])),
                    number(fit.conf_level), number(tab.variance[k])});
  }
}

void write_peak_table(std::ostream& out, const RunSpec& spec, const EmaData& ema,
                      const PeakCounts& counts, const FitResults& fit) {
  std::vector<int> order;
  const std::vector<YearResult> years = year_results(spec, ema, counts, fit, order);
  std::vector<std::string> head = {"site", "year"};
  for (const std::string& h :
       flow_heads(spec, {"lower", "upper", "threshold_lower", "threshold_upper"}))
    head.push_back(h);
  head.push_back("kind");
  head.push_back("plotting_position_aep");
  head.push_back(flow_head(spec, "fitted_flow"));
  write_row(out, head);
  for (const YearResult& y : years) {
    // The plotting position pp is a non-exceedance probability, so 0.98 is written as 0.02. Years
    // that are not exact leave both last cells empty but keep their bounds and thresholds.
    write_row(out, {csv_cell(spec.site), std::to_string(y.year), flow_cell(y.lql), flow_cell(y.lqu),
                    flow_cell(y.ltl), flow_cell(y.ltu), y.kind,
                    y.exact ? number(1.0 - y.pp) : std::string(),
                    y.exact ? number(flow_value(y.fit_log)) : std::string()});
  }
}

void write_compare_table(std::ostream& out, const RunSpec& spec, const FitResults& fit,
                         const std::vector<ComparedFit>& compared) {
  std::vector<std::string> head = {"site", "skew_option", "aep", "return_period"};
  for (const std::string& h : flow_heads(spec, {"estimate", "ci_low", "ci_high"})) head.push_back(h);
  head.insert(head.end(), {"confidence_level", "mean_log10", "standard_deviation_log10", "skew_log10"});
  write_row(out, head);
  // The site comes from the main spec, while the skew option and the probabilities that select
  // rows come from the spec of the fit being written.
  const auto rows = [&](const RunSpec& s, const FitResults& f) {
    const FrequencyTable tab = frequency_table(f);
    // m[1] is a variance, hence the square root below: 0.04 is written as 0.2.
    const auto& m = f.cmomsm;
    for (std::size_t k : comparison_rows(tab, s.aeps))
      write_row(out, {csv_cell(spec.site), skew_option_name(s), number(tab.aep[k]), number(1.0 / tab.aep[k]),
                      number(flow_value(tab.yp[k])), number(flow_value(tab.ci_low[k])),
                      number(flow_value(tab.ci_high[k])), number(f.conf_level), number(m[0]),
                      number(std::sqrt(m[1])), number(m[2])});
  };
  rows(spec, fit);
  for (const ComparedFit& c : compared) rows(c.spec, c.fit);
}

}  // namespace torrenta
