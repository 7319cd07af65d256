#include "batch/summary.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>

#include "outputs/json_results.h"
#include "rundata/method_names.h"
#include "outputs/result_tables.h"
#include "outputs/tidy_tables.h"
#include "emafit/emafit.h"
#include "utilityfuncs/file_names.h"
#include "utilityfuncs/run_stop.h"

namespace torrenta::batch {

namespace {

// Columns from the status to the last one before the estimates, and the
// columns after the estimates (the warnings, last so that a reader that
// counts columns finds the estimates where it did).
const char* const kGaugeColumns[] = {
    "status", "outcome", "message", "site", "station", "period_years", "systematic_peaks",
    "historic_peaks", "low_outliers", "skew_option", "low_outlier_test", "mean", "standard_deviation", "skew",
    "at_site_mean", "at_site_standard_deviation", "at_site_skew", "at_site_skew_mse"};
const char* const kWarningColumns[] = {"warnings", "warning_texts", "flags"};
constexpr std::size_t kWarningFields = sizeof kWarningColumns / sizeof kWarningColumns[0];
constexpr std::size_t kGaugeFields =
    sizeof kGaugeColumns / sizeof kGaugeColumns[0] + 3 * kNumPq + kWarningFields;

std::string trimmed(const std::string& s) {
  const auto b = s.find_first_not_of(' ');
  if (b == std::string::npos) return "";
  return s.substr(b, s.find_last_not_of(' ') - b + 1);
}

// A text cell on one line: line breaks become blanks.
std::string text_cell(std::string s) {
  std::replace(s.begin(), s.end(), '\n', ' ');
  std::replace(s.begin(), s.end(), '\r', ' ');
  return csv_cell(s);
}

// A number with the digits of the JSON results; empty when not finite.
std::string number(double v) { return std::isfinite(v) ? json_number(v) : std::string(); }

std::string joined(const std::vector<std::string>& cells, const std::string& between = ",") {
  std::string s;
  for (std::size_t i = 0; i < cells.size(); ++i) s += (i ? between : "") + cells[i];
  return s;
}

// The last fields: how many warnings, their texts joined by "; " and their
// flags joined by blanks.
void put_warnings(const RunWarnings& warnings, std::vector<std::string>& f) {
  f[kGaugeFields - 3] = std::to_string(warnings.items.size());
  f[kGaugeFields - 2] = text_cell(joined(warnings.items, "; "));
  f[kGaugeFields - 1] = text_cell(joined(warnings.flags, " "));
}

// The fields of a gauge with no results: the status, its meaning, the
// message, the site and the station, and empty cells after them.
std::vector<std::string> head_fields(int status, const std::string& outcome, const std::string& message,
                                     const RunSpec& spec) {
  std::vector<std::string> f = {std::to_string(status), text_cell(outcome), text_cell(message),
                                text_cell(spec.site), text_cell(trimmed(spec.station))};
  f.resize(kGaugeFields);
  return f;
}

}  // namespace

std::string summary_header() {
  std::vector<std::string> h = {"index", "spec_file"};
  h.insert(h.end(), std::begin(kGaugeColumns), std::end(kGaugeColumns));
  for (double pq : kPqd) {
    const std::string q = "q_" + json_number(nominal_aep(pq));
    h.insert(h.end(), {q, q + "_low", q + "_high"});
  }
  h.insert(h.end(), std::begin(kWarningColumns), std::end(kWarningColumns));
  return joined(h);
}

std::string status_meaning(int status) {
  switch (status) {
    case kExitNormal: return "finished";
    case kExitInputError: return "input error";
    case kExitFileError: return "file error";
    case kExitSetupStop: return "setup stop";
    case kExitFitStop: return "fit stop";
    case kExitNumericStop: return "numerical stop";
    case kExitUncomputed: return "warned: results not computed";
    default: return status > 128 ? "crashed" : "stopped";
  }
}

std::string gauge_fields(const AnalysisOutcome& out, const RunWarnings& warnings) {
  std::string message = out.stop_reason;
  if (out.status == kExitUncomputed)
    for (const std::string& w : warnings.items) message += (message.empty() ? "" : "; ") + w;
  std::vector<std::string> f = head_fields(out.status, status_meaning(out.status), message, out.spec);
  if (out.fitted) {
    const FitResults& fit = out.fit;
    f.resize(5);
    f.insert(f.end(), {std::to_string(out.counts.n), std::to_string(out.counts.n_sys),
                       std::to_string(out.counts.n_historic), std::to_string(out.low_outliers),
                       text_cell(skew_option_name(out.spec)),
                       text_cell(low_outlier_method_name(low_outlier_method(out.spec)))});
    for (int first : {0, 3}) {
      f.push_back(number(fit.cmomsm[first]));
      f.push_back(number(std::sqrt(fit.cmomsm[first + 1])));
      f.push_back(number(fit.cmomsm[first + 2]));
    }
    f.push_back(number(out.at_site_skew_mse));
    for (std::size_t k = 0; k < static_cast<std::size_t>(kNumPq); ++k) {
      f.push_back(number(flow_value(fit.yp[k])));
      f.push_back(number(flow_value(fit.ci_low[k])));
      f.push_back(number(flow_value(fit.ci_high[k])));
    }
    f.resize(kGaugeFields);
  }
  put_warnings(warnings, f);
  return joined(f);
}

std::string lost_gauge_fields(int status, const std::string& message) {
  return joined(head_fields(status, status_meaning(status), message, RunSpec()));
}

std::string summary_record(std::size_t index, const std::string& spec, const std::string& fields) {
  return std::to_string(index) + "," + text_cell(spec) + "," + fields + "\n";
}

void Tally::add(int status) {
  ++(status == kExitNormal ? finished : status == kExitUncomputed ? warned : failed);
}

std::string Tally::line() const {
  return std::to_string(finished + warned + failed) + " gauges: " + std::to_string(finished) + " finished, " +
         std::to_string(warned) + " warned, " + std::to_string(failed) + " failed";
}

bool write_new_file(const std::string& name, const std::string& text) {
  const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) return false;
  std::size_t done = 0;
  while (done < text.size()) {
    const ssize_t w = ::write(fd, text.data() + done, text.size() - done);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) break;
    done += static_cast<std::size_t>(w);
  }
  return ::close(fd) == 0 && done == text.size();
}

// ---- merging ---------------------------------------------------------------

namespace {

// The records of a CSV text, each without its line end (a line break inside
// a quoted field belongs to the field); false when a quote is left open.
bool split_records(const std::string& text, std::vector<std::string>& records) {
  bool quoted = false;
  std::string rec;
  for (char c : text) {
    if (c == '"') quoted = !quoted;
    if (c == '\n' && !quoted) {
      if (!rec.empty() && rec.back() == '\r') rec.pop_back();
      records.push_back(rec);
      rec.clear();
    } else {
      rec += c;
    }
  }
  if (!rec.empty()) records.push_back(rec);
  return !quoted;
}

// The index of a record: digits only, from 1; 0 when it is not one.
std::size_t record_index(const std::string& record) {
  const std::string f = record.substr(0, record.find(','));
  if (f.empty() || f.size() > 12 || f.find_first_not_of("0123456789") != std::string::npos) return 0;
  return static_cast<std::size_t>(std::stoull(f));
}

// The first field after the quoted or plain specification file: the status.
int record_status(const std::string& record) {
  std::size_t at = record.find(',') + 1;
  if (at < record.size() && record[at] == '"') {
    for (++at; at < record.size(); ++at)
      if (record[at] == '"' && (at + 1 >= record.size() || record[++at] != '"')) break;
  } else {
    at = record.find(',', at);
  }
  if (at == std::string::npos || at >= record.size()) return -1;
  const std::string f = record.substr(at + 1, record.find(',', at + 1) - at - 1);
  return f.empty() || f.find_first_not_of("0123456789") != std::string::npos ? -1 : std::stoi(f);
}

bool merge_fail(const std::string& why) {
  std::cerr << "torrenta-batch: " << why << "\n";
  return false;
}

// Adds the records of one table to `rows` by index.
bool read_table(const std::string& name, std::map<std::size_t, std::pair<std::string, std::string>>& rows) {
  std::ifstream in(name, std::ios::binary);
  if (!in) return merge_fail("cannot read the summary " + name);
  std::stringstream ss;
  ss << in.rdbuf();
  std::vector<std::string> records;
  if (!split_records(ss.str(), records)) return merge_fail(name + ": a quoted field is not closed");
  if (records.empty() || records[0] != summary_header())
    return merge_fail(name + ": not a summary table of this version (its header differs)");
  for (std::size_t r = 1; r < records.size(); ++r) {
    const std::size_t index = record_index(records[r]);
    if (index == 0 || record_status(records[r]) < 0)
      return merge_fail(name + ": record " + std::to_string(r + 1) + " has no index or no status");
    const auto [at, added] = rows.emplace(index, std::make_pair(records[r], name));
    if (!added)
      return merge_fail("index " + std::to_string(index) + " is in " + at->second.second + " and in " + name);
  }
  return true;
}

}  // namespace

int merge_summaries(const std::vector<std::string>& inputs, const std::string& output) {
  std::map<std::size_t, std::pair<std::string, std::string>> rows;
  for (const std::string& name : inputs)
    if (!read_table(name, rows)) return 2;
  std::string table = summary_header() + "\n";
  Tally tally;
  std::size_t expected = 1, missing = 0;
  for (const auto& [index, row] : rows) {
    missing += index - expected;
    expected = index + 1;
    table += row.first + "\n";
    tally.add(record_status(row.first));
  }
  if (!write_new_file(output, table)) {
    std::cerr << "torrenta-batch: cannot write the summary " << output
              << (name_taken(output) ? " (it exists; it is not overwritten)" : "") << "\n";
    return 2;
  }
  if (missing > 0)
    std::cerr << "torrenta-batch: " << missing << " indices from 1 to " << expected - 1
              << " have no record (a shard missing?)\n";
  std::cout << tally.line() << "; summary " << output << "\n";
  return tally.all_finished() && missing == 0 ? 0 : 1;
}

}  // namespace torrenta::batch
