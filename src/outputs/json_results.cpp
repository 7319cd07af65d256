/*
 * Turns the settings, data and results of a fit into a tree of ResultValue nodes and writes that
 * tree as JSON. json_results calls one helper for each section and adds the sections in the order
 * they are to appear; write_json then walks the tree recursively. Most flows arrive as log10
 * values and pass through flow on the way in, with null standing for a value that is open, not
 * given or not computed. Text is made valid UTF-8 when its node is built, so the writer only has
 * to escape it.
 */
#include "outputs/json_results.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ostream>
#include <sstream>
#include <utility>
#include <vector>

#include "rundata/method_names.h"
#include "outputs/result_tables.h"
#include "rundata/warnings.h"
#include "emafit/fit_state.h"
#include "emafit/emafit.h"
#include "emafit/mgbt.h"
#include "emafit/pearson3.h"
#include "utilityfuncs/input_line.h"
#include "utilityfuncs/utf8_text.h"
#include "utilityfuncs/version.h"

namespace torrenta {

namespace {

std::string trimmed(const std::string& s) {
  auto b = s.find_first_not_of(' ');
  // Only blanks are cut, not tabs, and an all-blank string gives "". Past this test a last
  // non-blank must exist: in "  a b " the positions 2 and 4 give a length of 3.
  if (b == std::string::npos) return "";
  return s.substr(b, s.find_last_not_of(' ') - b + 1);
}

double flow(double log10_value) { return flow_value(log10_value); }

using J = ResultValue;

// A flow bound, or null for an open one (zero flow, no upper limit).
J bound(double log10_value) { return open_bound(log10_value) ? J::null() : J::real(flow(log10_value)); }

// A flow from a log10 value, or null below -99 (none was computed).
J flow_or_null(double log10_value) { return log10_value > -99.0 ? J::real(flow(log10_value)) : J::null(); }

// A text setting, or null when it was not given.
J text_or_null(const std::string& s) { return s.empty() ? J::null() : J::string(s); }

// A number setting, or null when it was not given or does not apply.
J number_or_null(bool given, double v) { return given ? J::real(v) : J::null(); }

J settings(const std::string& specfile, const RunSpec& spec) {
  // A regional skew applies unless the option is STATION or skew_gen equals 1e-99 exactly, the
  // mark for none. When it does not apply, the skew, its error and the pseudo MSE are all null.
  const bool regional = skew_option_name(spec) != "STATION" && spec.skew_gen != 1e-99;
  // The test is on the square: a skew_sd of 0.55 gives an MSE of 0.3025 and is reported, while
  // 1e-99 squares to 1e-198 and leaves both error members null.
  const bool error_given = regional && spec.skew_sd * spec.skew_sd > 1e-98;
  J m = J::object();
  m.add("site", text_or_null(spec.site))
      .add("station", J::string(trimmed(spec.station)))
      .add("units", text_or_null(spec.units))
      .add("spec_file", J::string(trimmed(specfile)))
      .add("data_file", J::string(trimmed(spec.data_filename)))
      .add("begin_year", J::whole(spec.beg_year))
      .add("end_year", J::whole(spec.end_year))
      .add("historic_record_years", J::whole(spec.hist_period))
      .add("skew_option", J::string(skew_option_name(spec)))
      .add("regional_skew", number_or_null(regional, spec.skew_gen))
      .add("regional_skew_standard_error", number_or_null(error_given, spec.skew_sd))
      .add("regional_skew_mse", number_or_null(error_given, spec.skew_sd * spec.skew_sd))
      .add("pseudo_mse", number_or_null(regional, spec.skew_mse))
      .add("low_outlier_threshold", number_or_null(spec.gbthresh0 > 1e-99, spec.gbthresh0))
      .add("gage_base_discharge", number_or_null(spec.gage_base_q > 1e-99, spec.gage_base_q))
      .add("left_tail_censoring_percent", number_or_null(spec.clt, spec.pctclt))
      .add("low_outlier_test", J::string(spec.lo_test == LowOutlierTest::kMultipleGrubbsBeck ? "MGBT" : "GB"));
  return m;
}

J counts_object(const PeakCounts& c, const EmaData& ema) {
  J m = J::object();
  // Without data there is no first year to read from wy, so the member is null.
  // years_without_information is the period less its observations: 100 years with 80 observations
  // give 20.
  m.add("first_retained_year", ema.n >= 1 && !ema.wy.empty() ? J::whole(ema.wy[0]) : J::null())
      .add("period_years", J::whole(c.n))
      .add("observations", J::whole(c.n_true))
      .add("years_without_information", J::whole(c.n - c.n_true))
      .add("peaks", J::whole(c.n_peaks))
      .add("peaks_not_used", J::whole(c.n_not_used))
      .add("systematic_peaks", J::whole(c.n_sys))
      .add("historic_peaks", J::whole(c.n_historic));
  // At -99 or below no threshold was set, and the member is left out altogether, not written as
  // null.
  if (c.lqclt > -99.0) m.add("left_tail_censoring_threshold", J::real(flow(c.lqclt)));
  return m;
}

// The lowest floor(n/2) ranks of the multiple Grubbs-Beck test; a zero flow
// has no statistic (null).
J mgbt_ranks(const EmaData& ema, const MgbtResult& t) {
  J rows = J::array();
  int rank = 0;
  for (const MgbtRank& r : t.ranks) {
    // Counted up before use, so ranks start at 1 and can be compared with k_star directly.
    ++rank;
    J row = J::row();
    // year_index is a zero-based index into ema.wy. low_flood goes by rank and censored by value,
    // so the two can differ: with k_star = 2, ranks 1 and 2 are low floods, while censored is true
    // wherever x lies below the test's threshold.
    row.add("rank", J::whole(rank))
        .add("year", J::whole(ema.wy[static_cast<std::size_t>(r.year_index)]))
        .add("flow", J::real(r.zero ? 0.0 : flow(r.x)))
        .add("w", r.zero ? J::null() : J::real(r.w))
        .add("p_value", r.zero ? J::null() : J::real(r.p))
        .add("low_flood", J::boolean(rank <= t.decision.k_star))
        .add("censored", J::boolean(r.x < t.threshold));
    rows.push(std::move(row));
  }
  return rows;
}

J multiple_gb(const RunSpec& spec, const EmaData& ema, const FitState& fs) {
  J m = J::object();
  // The threshold reported here is the last pass's, whereas the censored flag in the rank rows is
  // set against the threshold held in fs.mgbt.
  m.add("method", J::string(low_outlier_method_name(LowOutlierMethod::kMultipleGrubbsBeck)))
      .add("threshold", flow_or_null(fs.last_pass.gbthresh))
      .add("censored", J::whole(censored_low_outliers(spec, fs)))
      .add("tested_peaks", J::whole(fs.mgbt.n))
      .add("zero_flows", J::whole(fs.mgbt.nzero))
      .add("low_floods", J::whole(fs.mgbt.decision.k_star))
      .add("outward_sweep", J::whole(fs.mgbt.decision.k_out))
      .add("inward_sweep", J::whole(fs.mgbt.decision.k_in))
      .add("ranks", mgbt_ranks(ema, fs.mgbt));
  return m;
}

// The members depend on the method: the multiple Grubbs-Beck test gives sweeps and ranks, any
// other method gives a list of passes. A reader of the JSON should look at "method" first.
J low_outliers(const RunSpec& spec, const EmaData& ema, const FitState& fs) {
  const LowOutlierMethod method = low_outlier_method(spec);
  if (method == LowOutlierMethod::kMultipleGrubbsBeck) return multiple_gb(spec, ema, fs);
  J passes = J::array();
  // The second limit keeps the index below kMaxGbPasses even if ngbiter is larger.
  for (int j = 0; j < fs.passes.ngbiter && j < kMaxGbPasses; ++j) {
    J row = J::row();
    row.add("pass", J::whole(j + 1))
        .add("low_outliers", J::whole(fs.passes.nlow_v[j]))
        .add("critical_value", flow_or_null(fs.passes.gbcrit_v[j]))
        .add("threshold", flow_or_null(fs.passes.gbthresh_v[j]));
    passes.push(std::move(row));
  }
  J m = J::object();
  m.add("method", J::string(low_outlier_method_name(method)))
      .add("threshold", flow_or_null(fs.last_pass.gbthresh))
      .add("censored", J::whole(censored_low_outliers(spec, fs)))
      .add("passes", std::move(passes));
  return m;
}

// cmomsm holds mean, variance and skew in consecutive places, and first is where the wanted three
// begin. A variance of 0.04 gives a standard deviation of 0.2; a negative one gives NaN, which
// J::real turns into null.
J moments(const FitResults& fit, int first) {
  const auto& c = fit.cmomsm;
  J row = J::row();
  row.add("mean", J::real(c[first]))
      .add("variance", J::real(c[first + 1]))
      .add("standard_deviation", J::real(std::sqrt(c[first + 1])))
      .add("skew", J::real(c[first + 2]));
  return row;
}

J moments_object(const FitResults& fit) {
  J m = J::object();
  // Places 0 to 2 hold the moments with the regional skew and 3 to 5 the at-site ones; estimates
  // relies on the same offset of 3.
  m.add("with_regional_skew", moments(fit, 0))
      .add("at_site", moments(fit, 3))
      .add("at_site_skew_mse", J::real(fit.state.at_site_skew_mse));
  return m;
}

J estimates(const FitResults& fit) {
  J rows = J::array();
  const FrequencyTable tab = frequency_table(fit);
  for (std::size_t k = 0; k < tab.size(); ++k) {
    const double pq = tab.pq[k];
    J row = J::row();
    // An aep of 0.01 gives a return period of 100. Where standard[k] is negative, the
    // non-exceedance is worked out from the aep (0.99 here); elsewhere it is the nominal
    // probability of pq. The at-site estimate is evaluated afresh by qp3 at the same pq with the
    // at-site moments, while the other flows come from the table.
    row.add("aep", J::real(tab.aep[k]))
        .add("return_period", J::real(1.0 / tab.aep[k]))
        .add("non_exceedance", J::real(tab.standard[k] < 0 ? 1.0 - tab.aep[k] : nominal_probability(pq)))
        .add("estimate", J::real(flow(tab.yp[k])))
        .add("at_site_estimate", J::real(flow(qp3(pq, fit.cmomsm.data() + 3))))
        .add("ci_low", J::real(flow(tab.ci_low[k])))
        .add("ci_high", J::real(flow(tab.ci_high[k])))
        .add("confidence_level", J::real(fit.conf_level))
        .add("variance_log10", J::real(tab.variance[k]));
    rows.push(std::move(row));
  }
  return rows;
}

// Each compared skew option: its moments and its estimates and limits at
// the compared probabilities (comparison_rows).
J comparisons(const std::vector<ComparedFit>& compared) {
  J list = J::array();
  for (const ComparedFit& c : compared) {
    J rows = J::array();
    const FrequencyTable tab = frequency_table(c.fit);
    // k is a row of this fit's own table, and the rows are chosen by the compared run's own aeps,
    // so indices must not be carried from one fit to another.
    for (std::size_t k : comparison_rows(tab, c.spec.aeps)) {
      J row = J::row();
      row.add("aep", J::real(tab.aep[k]))
          .add("estimate", J::real(flow(tab.yp[k])))
          .add("lower", J::real(flow(tab.ci_low[k])))
          .add("upper", J::real(flow(tab.ci_high[k])));
      rows.push(std::move(row));
    }
    J m = J::object();
    m.add("skew_option", J::string(skew_option_name(c.spec)))
        .add("moments", moments(c.fit, 0))
        .add("confidence_level", J::real(c.fit.conf_level))
        .add("quantiles", std::move(rows));
    list.push(std::move(m));
  }
  return list;
}

J thresholds(const RunSpec& spec) {
  J rows = J::array();
  for (const auto& t : spec.thresholds) {
    J row = J::row();
    // These limits are written as they stand, without flow(), unlike the limits of each year in
    // representation. An upper limit of 1e98 or more means there is none and becomes null.
    row.add("begin_year", J::whole(t.tyr_beg))
        .add("end_year", J::whole(t.tyr_end))
        .add("lower", J::real(t.tl_in))
        .add("upper", number_or_null(t.tu_in < 1e98, t.tu_in));
    rows.push(std::move(row));
  }
  return rows;
}

J representation(const std::vector<YearResult>& years) {
  J rows = J::array();
  rows.items.reserve(years.size());
  for (const auto& y : years) {
    J row = J::row();
    // Each of the four limits passes through bound, so an open end is written as null and not as a
    // number.
    row.add("year", J::whole(y.year))
        .add("q_lower", bound(y.lql))
        .add("q_upper", bound(y.lqu))
        .add("t_lower", bound(y.ltl))
        .add("t_upper", bound(y.ltu))
        .add("kind", J::string(y.kind));
    rows.push(std::move(row));
  }
  return rows;
}

J observations(const std::vector<YearResult>& years, const std::vector<int>& order) {
  J rows = J::array();
  rows.items.reserve(order.size());
  // order holds indices into years and decides both which years are listed and in what sequence; a
  // year whose index is not in it gets no row.
  for (int k : order) {
    const YearResult& y = years[static_cast<std::size_t>(k)];
    J row = J::row();
    // The plotting position is turned round: a pp of 0.25 is written as 0.75. The flow is taken
    // from the lower limit lql.
    row.add("year", J::whole(y.year))
        .add("plotting_position", J::real(1.0 - y.pp))
        .add("flow", J::real(flow(y.lql)))
        .add("fitted_flow", J::real(flow(y.fit_log)))
        .add("historic", J::boolean(y.historic));
    rows.push(std::move(row));
  }
  return rows;
}

J warnings_array(const RunWarnings& warnings) {
  J rows = J::array();
  for (const std::string& w : warnings.items) rows.push(J::string(w));
  return rows;
}

// ---- the text -------------------------------------------------------------------

void write_number(std::ostream& out, double v) {
  // JSON has no way to write NaN or infinity.
  if (!std::isfinite(v)) {
    out << "null";
    return;
  }
  char buf[64];
  // to_chars gives the shortest text that reads back as the same double, whatever the locale. It
  // adds no terminator, so the length comes from res.ptr.
  const auto res = std::to_chars(buf, buf + sizeof buf, v);
  out.write(buf, res.ptr - buf);
}

void write_text(std::ostream& out, const std::string& s) {
  out << '"';
  // Read as unsigned so that the bytes of a multi-byte UTF-8 character, 0x80 and above, are not
  // negative; as signed values they would pass the test below 0x20 and be escaped one by one.
  for (unsigned char c : s) {
    if (c == '"' || c == '\\') {
      out << '\\' << static_cast<char>(c);
    } else if (c < 0x20) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\u%04x", c);
      out << buf;
    } else {
      out << static_cast<char>(c);
    }
  }
  out << '"';
}

// `indent`: the blanks before the line that closes v.
void write_value(std::ostream& out, const J& v, const std::string& indent) {
  // The simple kinds are written and return here; rows, objects and arrays leave the switch and
  // are laid out below.
  switch (v.kind) {
    case J::Kind::kNull: out << "null"; return;
    case J::Kind::kBool: out << (v.truth ? "true" : "false"); return;
    case J::Kind::kInteger: {
      char buf[24];
      const auto res = std::to_chars(buf, buf + sizeof buf, v.integer);
      out.write(buf, res.ptr - buf);
      return;
    }
    case J::Kind::kNumber: write_number(out, v.number); return;
    case J::Kind::kText: write_text(out, v.text); return;
    default: break;
  }
  // Each level goes in by two blanks: a member of the top object stands at two, and the rows of an
  // array in it at four.
  const std::string inner = indent + "  ";
  if (v.kind == J::Kind::kRow) {
    out << '{';
    for (std::size_t i = 0; i < v.items.size(); ++i) {
      // keys and items run in step, one key for each item. Keys are written without escaping, so
      // they must hold no quote, backslash or control character.
      out << (i ? ", \"" : "\"") << v.keys[i] << "\": ";
      write_value(out, v.items[i], inner);
    }
    out << '}';
  } else if (v.kind == J::Kind::kObject) {
    out << '{';
    for (std::size_t i = 0; i < v.items.size(); ++i) {
      out << (i ? ",\n" : "\n") << inner << '"' << v.keys[i] << "\": ";
      write_value(out, v.items[i], inner);
    }
    out << '\n' << indent << '}';
  } else if (v.items.empty()) {
    out << "[]";
  } else {
    out << '[';
    for (std::size_t i = 0; i < v.items.size(); ++i) {
      out << (i ? ",\n" : "\n") << inner;
      write_value(out, v.items[i], inner);
    }
    out << '\n' << indent << ']';
  }
}

}  // namespace

// Follows the same rules as write_number, but returns the text for a caller that has no tree to
// write.
std::string json_number(double v) {
  if (!std::isfinite(v)) return "null";
  char buf[64];
  auto res = std::to_chars(buf, buf + sizeof buf, v);
  return std::string(buf, res.ptr);
}

std::string json_string(const std::string& s) {
  std::string out = "\"";
  // The argument is raw text, so it is made valid here; write_text can skip this because
  // ResultValue::string has already done it.
  for (unsigned char c : valid_utf8(s)) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\u%04x", c);
      out += buf;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "\"";
}

ResultValue ResultValue::boolean(bool b) {
  ResultValue v;
  v.kind = Kind::kBool;
  v.truth = b;
  return v;
}

ResultValue ResultValue::whole(long long i) {
  ResultValue v;
  v.kind = Kind::kInteger;
  v.integer = i;
  return v;
}

ResultValue ResultValue::real(double d) {
  ResultValue v;
  // The check is made when the node is built, so a failed computation reaches the output as null
  // without each caller testing for it.
  v.kind = std::isfinite(d) ? Kind::kNumber : Kind::kNull;
  v.number = d;
  return v;
}

ResultValue ResultValue::string(const std::string& s) {
  ResultValue v;
  v.kind = Kind::kText;
  v.text = valid_utf8(s);
  return v;
}

ResultValue ResultValue::array() {
  ResultValue v;
  v.kind = Kind::kArray;
  return v;
}

ResultValue ResultValue::object() {
  ResultValue v;
  v.kind = Kind::kObject;
  return v;
}

// Differs from object only in layout: the writer keeps a row on one line and gives each member of
// an object its own.
ResultValue ResultValue::row() {
  ResultValue v;
  v.kind = Kind::kRow;
  return v;
}

// Members stay in the order they are added, and a repeated key is appended, not replaced.
// Returning the node itself is what allows the chained calls above.
ResultValue& ResultValue::add(const char* key, ResultValue v) {
  if (keys.empty()) {  // the rows have up to nine members
    keys.reserve(9);
    items.reserve(9);
  }
  keys.push_back(key);
  items.push_back(std::move(v));
  return *this;
}

// Adds an item without a key, so it belongs on arrays: on a row or object, keys and items would no
// longer match.
ResultValue& ResultValue::push(ResultValue v) {
  items.push_back(std::move(v));
  return *this;
}

ResultValue json_results(const std::string& specfile, const RunSpec& spec, const EmaData& ema,
                       const PeakCounts& counts, const FitResults& fit, const RunWarnings& warnings,
                       const std::vector<ComparedFit>& compared) {
  std::vector<int> order;
  // years and order must come from the same call, since observations uses order to index years.
  const std::vector<YearResult> years = year_results(spec, ema, counts, fit, order);
  J program = J::row();
  program.add("name", J::string("Torrenta")).add("version", J::string(kVersionText));
  J m = J::object();
  m.add("program", std::move(program))
      .add("settings", settings(specfile, spec))
      .add("counts", counts_object(counts, ema))
      .add("low_outliers", low_outliers(spec, ema, fit.state))
      .add("moments", moments_object(fit))
      .add("estimates", estimates(fit));
  // The member is absent when nothing was compared. It is added between the two chains so that it
  // stands after the estimates and before the thresholds.
  if (!compared.empty()) m.add("comparisons", comparisons(compared));
  m.add("thresholds", thresholds(spec))
      .add("representation", representation(years))
      .add("observations", observations(years, order))
      .add("warnings", warnings_array(warnings));
  return m;
}

void write_json(std::ostream& out, const ResultValue& results) {
  // The empty indent puts the closing brace of the outermost value at the left margin.
  write_value(out, results, "");
  out << '\n';
}

void write_json_results(std::ostream& out, const std::string& specfile, const RunSpec& spec,
                        const EmaData& ema, const PeakCounts& counts, const FitResults& fit,
                        const RunWarnings& warnings, const std::vector<ComparedFit>& compared) {
  // The whole tree is built before the first character goes to out.
  write_json(out, json_results(specfile, spec, ema, counts, fit, warnings, compared));
}

}  // namespace torrenta
