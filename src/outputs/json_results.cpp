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
  if (b == std::string::npos) return "";
  return s.substr(b, s.find_last_not_of(' ') - b + 1);
}

double flow(double log10_value) { return flow_value(log10_value); }

// A flow bound, or null for an open one (zero flow, no upper limit).
std::string bound(double log10_value) {
  return open_bound(log10_value) ? "null" : json_number(flow(log10_value));
}

// A text setting, or null when it was not given.
std::string text_or_null(const std::string& s) { return s.empty() ? "null" : json_string(s); }

// A number setting, or null when it was not given or does not apply.
std::string number_or_null(bool given, double v) { return given ? json_number(v) : "null"; }

// Writes the members of one object: "key": value, separated by commas.
class Members {
 public:
  Members(std::ostream& out, const std::string& indent) : out_(out), indent_(indent) {}
  Members& add(const std::string& key, const std::string& json) {
    out_ << (first_ ? "\n" : ",\n") << indent_ << json_string(key) << ": " << json;
    first_ = false;
    return *this;
  }
  // An array of rows at the top level, written straight to the stream (the
  // text of array(rows, "  ")): the rows of a long record are not copied
  // into one text first.
  Members& rows(const std::string& key, const std::vector<std::string>& rows) {
    out_ << (first_ ? "\n" : ",\n") << indent_ << json_string(key) << ": ";
    first_ = false;
    if (rows.empty()) {
      out_ << "[]";
      return *this;
    }
    out_ << '[';
    for (std::size_t i = 0; i < rows.size(); ++i) out_ << (i ? ",\n" : "\n") << "    " << rows[i];
    out_ << "\n  ]";
    return *this;
  }
  Members& num(const std::string& key, double v) { return add(key, json_number(v)); }
  Members& integer(const std::string& key, long long v) { return add(key, std::to_string(v)); }
  Members& str(const std::string& key, const std::string& s) { return add(key, json_string(s)); }

 private:
  std::ostream& out_;
  std::string indent_;
  bool first_ = true;
};

// "{ ... }" of one row on one line.
class Row {
 public:
  Row& num(const char* key, double v) { return add(key, json_number(v)); }
  Row& integer(const char* key, long long v) { return add(key, std::to_string(v)); }
  Row& str(const char* key, const std::string& s) { return add(key, json_string(s)); }
  // The keys are plain names (no quote, backslash or control character):
  // their JSON text is the name in quotes.
  Row& add(const char* key, const std::string& json) {
    text_ += text_.empty() ? "{\"" : ", \"";
    (text_ += key) += "\": ";
    text_ += json;
    return *this;
  }
  std::string str() {
    if (text_.empty()) return "{}";
    text_ += '}';
    return std::move(text_);
  }

 private:
  std::string text_;
};

std::string array(const std::vector<std::string>& rows, const std::string& indent) {
  if (rows.empty()) return "[]";
  std::string s = "[";
  for (std::size_t i = 0; i < rows.size(); ++i) (((s += i ? ",\n" : "\n") += indent) += "  ") += rows[i];
  ((s += "\n") += indent) += "]";
  return s;
}

std::string settings(const std::string& specfile, const RunSpec& spec) {
  const bool regional = skew_option_name(spec) != "STATION" && spec.skew_gen != 1e-99;
  const bool error_given = regional && spec.skew_sd * spec.skew_sd > 1e-98;
  std::ostringstream o;
  Members m(o, "    ");
  m.add("site", text_or_null(spec.site))
      .str("station", trimmed(spec.station))
      .add("units", text_or_null(spec.units))
      .str("spec_file", trimmed(specfile))
      .str("data_file", trimmed(spec.data_filename))
      .integer("begin_year", spec.beg_year)
      .integer("end_year", spec.end_year)
      .integer("historic_record_years", spec.hist_period)
      .str("skew_option", skew_option_name(spec))
      .add("regional_skew", number_or_null(regional, spec.skew_gen))
      .add("regional_skew_standard_error", number_or_null(error_given, spec.skew_sd))
      .add("regional_skew_mse", number_or_null(error_given, spec.skew_sd * spec.skew_sd))
      .add("pseudo_mse", number_or_null(regional, spec.skew_mse))
      .add("low_outlier_threshold", number_or_null(spec.gbthresh0 > 1e-99, spec.gbthresh0))
      .add("gage_base_discharge", number_or_null(spec.gage_base_q > 1e-99, spec.gage_base_q))
      .add("left_tail_censoring_percent", number_or_null(spec.clt, spec.pctclt));
  m.str("low_outlier_test", spec.lo_test == LowOutlierTest::kMultipleGrubbsBeck ? "MGBT" : "GB");
  return "{" + o.str() + "\n  }";
}

std::string counts_object(const PeakCounts& c, const EmaData& ema) {
  std::ostringstream o;
  Members m(o, "    ");
  m.add("first_retained_year", ema.n >= 1 && !ema.wy.empty() ? std::to_string(ema.wy[0]) : "null")
      .integer("period_years", c.n)
      .integer("observations", c.n_true)
      .integer("years_without_information", c.n - c.n_true)
      .integer("peaks", c.n_peaks)
      .integer("peaks_not_used", c.n_not_used)
      .integer("systematic_peaks", c.n_sys)
      .integer("historic_peaks", c.n_historic);
  if (c.lqclt > -99.0) m.num("left_tail_censoring_threshold", flow(c.lqclt));
  return "{" + o.str() + "\n  }";
}

// The lowest floor(n/2) ranks of the multiple Grubbs-Beck test; a zero flow
// has no statistic (null).
std::string mgbt_ranks(const EmaData& ema, const MgbtResult& t) {
  std::vector<std::string> rows;
  int rank = 0;
  for (const MgbtRank& r : t.ranks) {
    ++rank;
    rows.push_back(Row()
                       .integer("rank", rank)
                       .integer("year", ema.wy[static_cast<std::size_t>(r.year_index)])
                       .num("flow", r.zero ? 0.0 : flow(r.x))
                       .add("w", r.zero ? "null" : json_number(r.w))
                       .add("p_value", r.zero ? "null" : json_number(r.p))
                       .add("low_flood", rank <= t.decision.k_star ? "true" : "false")
                       .add("censored", r.x < t.threshold ? "true" : "false")
                       .str());
  }
  return array(rows, "    ");
}

std::string multiple_gb(const RunSpec& spec, const EmaData& ema, const FitState& fs) {
  std::ostringstream o;
  Members m(o, "    ");
  m.str("method", low_outlier_method_name(LowOutlierMethod::kMultipleGrubbsBeck))
      .add("threshold", fs.last_pass.gbthresh > -99.0 ? json_number(flow(fs.last_pass.gbthresh)) : "null")
      .integer("censored", censored_low_outliers(spec, fs))
      .integer("tested_peaks", fs.mgbt.n)
      .integer("zero_flows", fs.mgbt.nzero)
      .integer("low_floods", fs.mgbt.decision.k_star)
      .integer("outward_sweep", fs.mgbt.decision.k_out)
      .integer("inward_sweep", fs.mgbt.decision.k_in)
      .add("ranks", mgbt_ranks(ema, fs.mgbt));
  return "{" + o.str() + "\n  }";
}

std::string low_outliers(const RunSpec& spec, const EmaData& ema, const FitState& fs) {
  const LowOutlierMethod method = low_outlier_method(spec);
  if (method == LowOutlierMethod::kMultipleGrubbsBeck) return multiple_gb(spec, ema, fs);
  std::vector<std::string> passes;
  for (int j = 0; j < fs.passes.ngbiter && j < kMaxGbPasses; ++j)
    passes.push_back(Row()
                         .integer("pass", j + 1)
                         .integer("low_outliers", fs.passes.nlow_v[j])
                         .add("critical_value", fs.passes.gbcrit_v[j] > -99.0 ? json_number(flow(fs.passes.gbcrit_v[j])) : "null")
                         .add("threshold", fs.passes.gbthresh_v[j] > -99.0 ? json_number(flow(fs.passes.gbthresh_v[j])) : "null")
                         .str());
  std::ostringstream o;
  Members m(o, "    ");
  m.str("method", low_outlier_method_name(method))
      .add("threshold", fs.last_pass.gbthresh > -99.0 ? json_number(flow(fs.last_pass.gbthresh)) : "null")
      .integer("censored", censored_low_outliers(spec, fs))
      .add("passes", array(passes, "    "));
  return "{" + o.str() + "\n  }";
}

std::string moments(const FitResults& fit, int first) {
  const auto& c = fit.cmomsm;
  return Row()
      .num("mean", c[first])
      .num("variance", c[first + 1])
      .num("standard_deviation", std::sqrt(c[first + 1]))
      .num("skew", c[first + 2])
      .str();
}

std::string moments_object(const FitResults& fit) {
  std::ostringstream o;
  Members m(o, "    ");
  m.add("with_regional_skew", moments(fit, 0)).add("at_site", moments(fit, 3)).num("at_site_skew_mse", fit.state.at_site_skew_mse);
  return "{" + o.str() + "\n  }";
}

std::vector<std::string> estimates(const FitResults& fit) {
  std::vector<std::string> rows;
  for (int i = 0; i < kNumQuantiles; ++i) {
    double pq = fit.pq[static_cast<std::size_t>(i)];
    rows.push_back(Row()
                       .num("aep", nominal_aep(pq))
                       .num("return_period", 1.0 / nominal_aep(pq))
                       .num("non_exceedance", nominal_probability(pq))
                       .num("estimate", flow(fit.yp[static_cast<std::size_t>(i)]))
                       .num("at_site_estimate", flow(qp3(pq, fit.cmomsm.data() + 3)))
                       .num("ci_low", flow(fit.ci_low[static_cast<std::size_t>(i)]))
                       .num("ci_high", flow(fit.ci_high[static_cast<std::size_t>(i)]))
                       .num("confidence_level", kConfidenceLevel)
                       .num("variance_log10", fit.state.quantile_variance[i])
                       .str());
  }
  return rows;
}

std::vector<std::string> thresholds(const RunSpec& spec) {
  std::vector<std::string> rows;
  for (const auto& t : spec.thresholds)
    rows.push_back(Row()
                       .integer("begin_year", t.tyr_beg)
                       .integer("end_year", t.tyr_end)
                       .num("lower", t.tl_in)
                       .add("upper", number_or_null(t.tu_in < 1e98, t.tu_in))
                       .str());
  return rows;
}

// bound(x) for a column whose value repeats from row to row (a threshold
// over its years, the upper bound of an exact peak): the latest text is
// given again for the same bits of x.
class BoundColumn {
 public:
  const std::string& operator()(double x) {
    if (!(used_ && std::memcmp(&x, &x_, sizeof x) == 0)) {
      x_ = x;
      text_ = bound(x);
      used_ = true;
    }
    return text_;
  }

 private:
  bool used_ = false;
  double x_ = 0.0;
  std::string text_;
};

std::vector<std::string> representation(const std::vector<YearResult>& years) {
  std::vector<std::string> rows;
  rows.reserve(years.size());
  BoundColumn q_upper, t_lower, t_upper;
  for (const auto& y : years)
    rows.push_back(Row()
                       .integer("year", y.year)
                       .add("q_lower", bound(y.lql))
                       .add("q_upper", q_upper(y.lqu))
                       .add("t_lower", t_lower(y.ltl))
                       .add("t_upper", t_upper(y.ltu))
                       .str("kind", y.kind)
                       .str());
  return rows;
}

std::vector<std::string> observations(const std::vector<YearResult>& years, const std::vector<int>& order) {
  std::vector<std::string> rows;
  for (int k : order) {
    const YearResult& y = years[static_cast<std::size_t>(k)];
    rows.push_back(Row()
                       .integer("year", y.year)
                       .num("plotting_position", 1.0 - y.pp)
                       .num("flow", flow(y.lql))
                       .num("fitted_flow", flow(y.fit_log))
                       .add("historic", y.historic ? "true" : "false")
                       .str());
  }
  return rows;
}

std::vector<std::string> warnings_array(const RunWarnings& warnings) {
  std::vector<std::string> rows;
  for (const std::string& w : warnings.items) rows.push_back(json_string(w));
  return rows;
}

}  // namespace

std::string json_number(double v) {
  if (!std::isfinite(v)) return "null";
  char buf[64];
  auto res = std::to_chars(buf, buf + sizeof buf, v);
  return std::string(buf, res.ptr);
}

std::string json_string(const std::string& s) {
  std::string out = "\"";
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

void write_json_results(std::ostream& out, const std::string& specfile, const RunSpec& spec,
                        const EmaData& ema, const PeakCounts& counts, const FitResults& fit,
                        const RunWarnings& warnings) {
  std::vector<int> order;
  std::vector<YearResult> years = year_results(spec, ema, counts, fit, order);
  Members m(out, "  ");
  out << "{";
  m.add("program", std::string("{\"name\": \"Torrenta\", \"version\": \"") + kVersionText + "\"}")
      .add("settings", settings(specfile, spec))
      .add("counts", counts_object(counts, ema))
      .add("low_outliers", low_outliers(spec, ema, fit.state))
      .add("moments", moments_object(fit))
      .rows("estimates", estimates(fit))
      .rows("thresholds", thresholds(spec))
      .rows("representation", representation(years))
      .rows("observations", observations(years, order))
      .rows("warnings", warnings_array(warnings));
  out << "\n}\n";
}

}  // namespace torrenta
