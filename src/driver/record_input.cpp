#include "driver/record_input.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <map>
#include <utility>
#include <sstream>

#include "inputs/data_file.h"
#include "driver/driver.h"
#include "rundata/run_data.h"
#include "inputs/spec_file.h"
#include "rundata/warnings.h"
#include "utilityfuncs/fortran_format.h"
#include "utilityfuncs/run_stop.h"

namespace torrenta {

const char* const RecordTexts::kSpecName = "the settings";
const char* const RecordTexts::kDataName = "the record";

namespace {

// A number as the files would hold it: the shortest text that reads back as
// the same double.  Not-a-number and infinities come out as "nan" and
// "inf", which the readers refuse like the same words in a file.
std::string number_text(double v) {
  char buf[64];
  const auto res = std::to_chars(buf, buf + sizeof buf, v);
  return std::string(buf, res.ptr);
}

// An upper bound: +infinity is the files' "no upper limit", 1e99.
std::string upper_text(double v) { return v == HUGE_VAL ? "1e99" : number_text(v); }

[[noreturn]] void value_error(const std::string& label, const std::string& what) {
  const std::string msg = "Input error in " + label + ": " + what;
  console({msg});
  stop_run(kExitInputError, msg);
}

// The period's default ends: the first and the last year of the record and
// of its threshold rows.
std::pair<long long, long long> record_span(const RecordInput& in, const std::vector<RecordThreshold>& rows) {
  std::vector<long long> years = in.years;
  for (const RecordInterval& r : in.intervals) years.push_back(r.year);
  for (const RecordThreshold& t : rows) years.insert(years.end(), {t.begin_year, t.end_year});
  if (years.empty() && !(in.begin && in.end))
    value_error(in.begin ? "end" : "begin", "no year given, and the record holds no peak to take it from");
  if (years.empty()) return {0, 0};
  return {*std::min_element(years.begin(), years.end()), *std::max_element(years.begin(), years.end())};
}

// A peak of the record as the default rows see it: historic or not, and the
// flow a historical period's threshold is taken from.
struct YearPeak {
  bool historic = false;
  double flow = 0.0;
};

// The peaks by year (a year given twice: the later, as the data file reads
// it); years outside 1 to 9999 are left to the data file's check.
std::map<long long, YearPeak> peaks_by_year(const RecordInput& in) {
  std::map<long long, YearPeak> peaks;
  const auto add = [&](long long year, double flow) {
    if (year >= kFirstYear && year <= kLastYear) peaks[year].flow = flow;
  };
  for (std::size_t i = 0; i < std::min(in.years.size(), in.flows.size()); ++i) add(in.years[i], in.flows[i]);
  for (const RecordInterval& r : in.intervals) add(r.year, r.lower > 0.0 ? r.lower : r.upper);
  for (long long year : in.historic) {
    auto it = peaks.find(year);
    if (it == peaks.end()) value_error("historic", "the year " + std::to_string(year) + " holds no peak of the record");
    it->second.historic = true;
  }
  return peaks;
}

RecordThreshold open_row(long long begin, long long end, double lower) { return {begin, end, lower, HUGE_VAL}; }

// The runs of consecutive years with a systematic peak.
std::vector<RecordThreshold> systematic_runs(const std::map<long long, YearPeak>& peaks) {
  std::vector<RecordThreshold> runs;
  for (const auto& [year, p] : peaks) {
    if (p.historic) continue;
    if (!runs.empty() && runs.back().end_year + 1 == year)
      runs.back().end_year = year;
    else
      runs.push_back(open_row(year, year, 0.0));
  }
  return runs;
}

// One historical period per stretch between the runs that holds historic
// peaks, in the order of the years.
std::vector<RecordThreshold> historic_periods(const std::map<long long, YearPeak>& peaks,
                                              const std::vector<RecordThreshold>& runs,
                                              const std::optional<double>& threshold) {
  std::vector<RecordThreshold> periods;
  std::size_t stretch = runs.size() + 1;  // the run after the stretch of the last period
  for (const auto& [year, p] : peaks) {
    if (!p.historic) continue;
    std::size_t after = 0;
    while (after < runs.size() && runs[after].begin_year < year) ++after;
    if (after != stretch) {
      const long long begin = after > 0 ? runs[after - 1].end_year + 1 : year;
      periods.push_back(open_row(begin, year, p.flow));
      stretch = after;
    }
    RecordThreshold& period = periods.back();
    period.end_year = after < runs.size() ? runs[after].begin_year - 1 : year;
    period.lower = std::min(period.lower, p.flow);
  }
  if (threshold)
    for (RecordThreshold& period : periods) period.lower = *threshold;
  return periods;
}

// historic_begin: the start of the historical period before the systematic
// record, or a period of its own without historic peaks.
void apply_historic_begin(const RecordInput& in, const std::vector<RecordThreshold>& runs,
                          std::vector<RecordThreshold>& periods) {
  if (!in.historic_begin) return;
  const long long begin = *in.historic_begin;
  const bool any_run = !runs.empty();
  if (!periods.empty() && (!any_run || periods.front().begin_year < runs.front().begin_year)) {
    if (begin > periods.front().begin_year)
      value_error("historic_begin", std::to_string(begin) + " is later than the first historic peak (year " +
                                        std::to_string(periods.front().begin_year) + ")");
    periods.front().begin_year = begin;
    return;
  }
  if (!in.historic_threshold)
    value_error("historic_begin", "without historic peaks before the systematic record the historical period "
                                  "needs historic_threshold");
  if (!any_run || begin >= runs.front().begin_year)
    value_error("historic_begin", std::to_string(begin) + " must precede the systematic record");
  periods.insert(periods.begin(), open_row(begin, runs.front().begin_year - 1, *in.historic_threshold));
}

// The threshold rows the record is read with, each with the value its line
// stands for.
std::vector<std::pair<RecordThreshold, std::string>> labelled_rows(const RecordInput& in) {
  std::vector<std::pair<RecordThreshold, std::string>> rows;
  if (in.thresholds) {
    if (!in.historic.empty() || in.historic_begin || in.historic_threshold)
      value_error("thresholds", "the rows are given, so historic, historic_begin and historic_threshold "
                                "(which shape the default rows) cannot be given with them");
    for (std::size_t i = 0; i < in.thresholds->size(); ++i)
      rows.emplace_back((*in.thresholds)[i], "thresholds[" + std::to_string(i) + "]");
    return rows;
  }
  if (in.historic_threshold && !(*in.historic_threshold >= 0.0 && std::isfinite(*in.historic_threshold)))
    value_error("historic_threshold", "a flow of 0 or more is needed, not " + number_text(*in.historic_threshold));
  const std::map<long long, YearPeak> peaks = peaks_by_year(in);
  const std::vector<RecordThreshold> runs = systematic_runs(peaks);
  std::vector<RecordThreshold> periods = historic_periods(peaks, runs, in.historic_threshold);
  apply_historic_begin(in, runs, periods);
  for (const RecordThreshold& r : runs) rows.emplace_back(r, "years");
  for (const RecordThreshold& p : periods)
    rows.emplace_back(p, in.historic_threshold ? "historic_threshold" : "historic");
  std::sort(rows.begin(), rows.end(),
            [](const auto& a, const auto& b) { return a.first.begin_year < b.first.begin_year; });
  return rows;
}

bool starts_at(const std::string& s, std::size_t i, const std::string& text) {
  return s.compare(i, text.size(), text) == 0;
}

// The line number at s[pos..] (at most nine digits), pos moved past it; -1
// when there is none.
long line_number(const std::string& s, std::size_t& pos) {
  std::size_t end = pos;
  while (end < s.size() && end - pos < 9 && s[end] >= '0' && s[end] <= '9') ++end;
  if (end == pos) return -1;
  const long n = std::stol(s.substr(pos, end - pos));
  pos = end;
  return n;
}

// Moves pos past ", KEY" (an upper-case keyword or record type) when there.
void skip_keyword(const std::string& s, std::size_t& pos) {
  if (!starts_at(s, pos, ", ")) return;
  std::size_t end = pos + 2;
  while (end < s.size() && ((s[end] >= 'A' && s[end] <= 'Z') || s[end] == '/')) ++end;
  if (end > pos + 2) pos = end;
}

}  // namespace

void RecordTexts::Text::add(const std::string& line, const std::string& label) {
  text += line + "\n";
  labels.push_back(label);
}

std::string RecordTexts::Text::label(long line) const {
  return line >= 1 && static_cast<std::size_t>(line) <= labels.size() ? labels[static_cast<std::size_t>(line) - 1]
                                                                       : "line " + std::to_string(line);
}

std::string RecordTexts::Text::relabel(const std::string& message, const std::string& name) const {
  const std::string place = name + ", line ";
  std::string out;
  for (std::size_t i = 0; i < message.size();) {
    std::size_t p = i;
    long a = -1;
    long b = -1;
    if (starts_at(message, i, place) && (p += place.size(), a = line_number(message, p)) >= 0) {
      // "file NAME, line 4, THRESHOLD" and "NAME, line 4, THRESHOLD": the value.
      skip_keyword(message, p);
      if (out.size() >= 5 && out.compare(out.size() - 5, 5, "file ") == 0) out.erase(out.size() - 5);
      out += label(a);
    } else if (starts_at(message, i, "lines ") && (p += 6, a = line_number(message, p)) >= 0 &&
               starts_at(message, p, " and ") && (p += 5, b = line_number(message, p)) >= 0) {
      out += label(a) + " and " + label(b);  // "lines 3 and 75"
    } else if (starts_at(message, i, "(line ") && (p += 6, a = line_number(message, p)) >= 0 &&
               starts_at(message, p, ")")) {
      out += "(" + label(a) + ")";  // "(line 75)"
      ++p;
    } else {
      out += message[i];
      p = i + 1;
    }
    i = p;
  }
  // "Input error in file NAME: ..." and "NAME: two records ...": no place.
  const std::string in_file = " in file " + name + ":";
  for (std::size_t at = out.find(in_file); at != std::string::npos; at = out.find(in_file, at))
    out.replace(at, in_file.size(), ":");
  if (starts_at(out, 0, name + ": ")) out.erase(0, name.size() + 2);
  return out;
}

RecordTexts::RecordTexts(const RecordInput& in) {
  const std::vector<std::pair<RecordThreshold, std::string>> rows = labelled_rows(in);
  std::vector<RecordThreshold> plain;
  for (const auto& row : rows) plain.push_back(row.first);
  const std::pair<long long, long long> span = record_span(in, plain);
  const long long begin = in.begin ? *in.begin : span.first;
  const long long end = in.end ? *in.end : span.second;
  if (!in.station.empty()) spec_.add("STATION " + in.station, "station");
  spec_.add("BEGYEAR " + std::to_string(begin), "begin");
  spec_.add("ENDYEAR " + std::to_string(end), "end");
  for (const auto& [t, label] : rows)
    spec_.add("THRESHOLD " + std::to_string(t.begin_year) + " " + std::to_string(t.end_year) + " " +
                  number_text(t.lower) + " " + upper_text(t.upper),
              label);
  const auto value = [&](const char* key, const std::optional<double>& v, const char* label) {
    if (v) spec_.add(std::string(key) + " " + number_text(*v), label);
  };
  value("GENSKEW", in.genskew, "genskew");
  value("SKEWSD", in.skewsd, "skewsd");
  spec_.add("SKEWOPT " + in.skewopt, "skewopt");
  value("LOTHRESH", in.lothresh, "lothresh");
  spec_.add("LOTYPE " + in.lotype, "lotype");
  value("GAGEBASE", in.gage_base, "gage_base");
  value("CONFLEVEL", in.conflevel, "conflevel");
  for (std::size_t i = 0; i < in.aeps.size(); ++i)
    spec_.add("AEP " + number_text(in.aeps[i]), "aeps[" + std::to_string(i) + "]");
  for (std::size_t i = 0; i < in.compare.size(); ++i)
    spec_.add("COMPARE " + in.compare[i], "compare[" + std::to_string(i) + "]");

  const std::size_t n = std::min(in.years.size(), in.flows.size());
  for (std::size_t i = 0; i < n; ++i)
    data_.add("Q " + std::to_string(in.years[i]) + " " + number_text(in.flows[i]),
              "flows[" + std::to_string(i) + "] (year " + std::to_string(in.years[i]) + ")");
  for (const RecordInterval& r : in.intervals)
    data_.add("QINT " + std::to_string(r.year) + " " + number_text(r.lower) + " " + upper_text(r.upper),
              "intervals[" + std::to_string(r.year) + "]");
}

std::string RecordTexts::relabel(const std::string& message) const {
  if (message.find(kSpecName) != std::string::npos) return spec_.relabel(message, kSpecName);
  if (message.find(kDataName) != std::string::npos) return data_.relabel(message, kDataName);
  return message;
}

namespace {

// The steps of a run from reading the inputs to the checked results, on the
// two texts; the JSON results name no files.
int fit_texts(const RecordTexts& texts, RecordOutcome& out, bool as_values) {
  DriverState st;
  set_outputs_discarded(true);  // nothing of a record in memory goes to a file
  std::istringstream spec_in(texts.spec_text());
  st.spec_lines = read_spec_file(spec_in, RecordTexts::kSpecName, st.spec, st.csv_outfile);
  derive_settings(st);
  std::istringstream data_in(texts.data_text());
  st.data_path = RecordTexts::kDataName;
  st.data_lines = read_data_file(data_in, st.data_path, st.records);
  build_representation(st);
  fit_record(st);
  check_results(st);
  for (std::string& w : st.warnings.items) w = texts.relabel(w);
  st.specfile.clear();
  if (as_values)
    out.json_values = json_results_values(st);
  else
    out.json_text = json_results_text(st);
  return finish_run(st);
}

// The console lines of an analysis, held back while it runs.
class HeldConsole {
 public:
  HeldConsole() : before_(console_stream()) { set_console_stream(&lines_); }
  ~HeldConsole() { set_console_stream(&before_); }
  std::string text() const { return lines_.str(); }

 private:
  std::ostream& before_;
  std::ostringstream lines_;
};

}  // namespace

int analyse_record(const RecordInput& in, RecordOutcome& out, bool as_values) {
  out = RecordOutcome();
  std::optional<RecordTexts> texts;
  std::string console_lines;
  {
    HeldConsole held;
    try {
      texts.emplace(in);
      out.status = fit_texts(*texts, out, as_values);
    } catch (const RunStop& stop) {
      out.status = stop.status();
      out.message = texts ? texts->relabel(stop.what()) : stop.what();
      out.json_text.clear();
      out.json_values = ResultValue();
    }
    console_lines = held.text();
  }
  std::istringstream written(console_lines);
  for (std::string line; std::getline(written, line);)
    console_text((texts ? texts->relabel(line) : line) + "\n");
  return out.status;
}

}  // namespace torrenta

namespace torrenta {

std::vector<RecordThreshold> default_thresholds(const RecordInput& in) {
  RecordInput without = in;
  without.thresholds.reset();
  std::vector<RecordThreshold> rows;
  for (const auto& row : labelled_rows(without)) rows.push_back(row.first);
  return rows;
}

}  // namespace torrenta
