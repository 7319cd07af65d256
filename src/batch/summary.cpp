/*
 * Builds the records of the summary table, publishes files under new names, and merges several
 * tables into one. gauge_fields() and lost_gauge_fields() both start from head_fields(), so a
 * record has the same number of fields with or without results, and summary_record() puts the
 * index and the specification file in front. column_aeps() sets the estimate columns of header and
 * records alike, so both need the same `extra`. merge_summaries() checks each input against
 * summary_header(extra), gathers the records in a map ordered by index and writes them through
 * SummaryFile, whose open(), add() and publish() are called in that order.
 */
#include "batch/summary.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <functional>
#include <iostream>
#include <map>
#include <sstream>

#include "outputs/json_results.h"
#include "rundata/method_names.h"
#include "outputs/result_tables.h"
#include "outputs/tidy_tables.h"
#include "emafit/emafit.h"
#include "batch/input_files.h"
#include "utilityfuncs/file_names.h"
#include "utilityfuncs/pending_file.h"
#include "utilityfuncs/run_stop.h"

namespace torrenta::batch {

namespace {

// Columns from the status to the last one before the estimates, and the
// columns after the estimates (the warnings and then the published report
// and plot, last so that a reader that counts columns finds the estimates
// where it did).
const char* const kGaugeColumns[] = {
    "status", "outcome", "message", "site", "station", "period_years", "systematic_peaks",
    "historic_peaks", "low_outliers", "skew_option", "low_outlier_test", "mean", "standard_deviation", "skew",
    "at_site_mean", "at_site_standard_deviation", "at_site_skew", "at_site_skew_mse"};
// put_tail() fills these by their offset from the first one, 0 to 4, so a change of order here
// needs the same change there.
const char* const kTailColumns[] = {"warnings", "warning_texts", "flags", "report_file", "plot_file"};
constexpr std::size_t kTailFields = sizeof kTailColumns / sizeof kTailColumns[0];
// gauge_fields() appends its cells in the order of kGaugeColumns: 5 from head_fields(), 6 counts
// and method names, 6 moments and the skew's error, 18 in all.
constexpr std::size_t kHeadFields = sizeof kGaugeColumns / sizeof kGaugeColumns[0];

// The annual exceedance probabilities of the estimate columns: the standard
// ones as four-decimal values and the extra ones, in order of probability.
std::vector<double> column_aeps(const std::vector<double>& extra) {
  std::vector<double> a = extra_quantiles(extra).aep;
  for (double pq : kPqd) a.push_back(nominal_aep(pq));
  // Sorted only after both sets are in, so an extra probability takes its place among the standard
  // ones, the largest first.
  std::sort(a.begin(), a.end(), std::greater<double>());
  return a;
}

// The fields of a gauge from the status on.
std::size_t gauge_field_count(const std::vector<double>& extra) {
  // Each probability has an estimate, a low and a high limit: 10 of them make 18 + 30 + 5 = 53
  // fields.
  return kHeadFields + 3 * column_aeps(extra).size() + kTailFields;
}

std::string trimmed(const std::string& s) {
  const auto b = s.find_first_not_of(' ');
  if (b == std::string::npos) return "";
  return s.substr(b, s.find_last_not_of(' ') - b + 1);
}

// A text cell on one line: line breaks become blanks.
std::string text_cell(std::string s) {
  // The merge reads a record as one line, so a line break left in a cell would cut the record in
  // two, even inside quotation marks.
  std::replace(s.begin(), s.end(), '\n', ' ');
  std::replace(s.begin(), s.end(), '\r', ' ');
  return csv_cell(s);
}

// A number with the digits of the JSON results; empty when not finite.
std::string number(double v) { return std::isfinite(v) ? json_number(v) : std::string(); }

// Nothing is quoted here, so cells joined into a record must have been through text_cell() or be
// plain numbers. Empty cells keep their place: "1", "" and "x" give 1,,x.
std::string joined(const std::vector<std::string>& cells, const std::string& between = ",") {
  std::string s;
  for (std::size_t i = 0; i < cells.size(); ++i) s += (i ? between : "") + cells[i];
  return s;
}

// The last fields: how many warnings, their texts joined by "; ", their
// flags joined by blanks, and the names of the published report and plot
// (empty when none was published).
void put_tail(const RunWarnings& warnings, const std::vector<std::string>& written, std::vector<std::string>& f) {
  // Counts back from the end, so `f` must already have its full length, or the cells of other
  // columns would be overwritten.
  const std::size_t at = f.size() - kTailFields;
  f[at] = std::to_string(warnings.items.size());
  f[at + 1] = text_cell(joined(warnings.items, "; "));
  f[at + 2] = text_cell(joined(warnings.flags, " "));
  // When several names share an extension, the last one stays. A name needs more than the four
  // characters of the extension itself.
  for (const std::string& w : written) {
    const std::string name = trimmed(w);
    const auto ends = [&](const char* ext) { return name.size() > 4 && name.compare(name.size() - 4, 4, ext) == 0; };
    if (ends(".out")) f[at + 3] = text_cell(name);
    if (ends(".svg")) f[at + 4] = text_cell(name);
  }
}

// The fields of a gauge with no results: the status, its meaning, the
// message, the site and the station, and empty cells after them.
std::vector<std::string> head_fields(int status, const std::string& outcome, const std::string& message,
                                     const RunSpec& spec, const std::vector<double>& extra) {
  std::vector<std::string> f = {std::to_string(status), text_cell(outcome), text_cell(message),
                                text_cell(spec.site), text_cell(trimmed(spec.station))};
  // Pads with empty cells to the full width, which put_tail() and the field count of the merge
  // rely on.
  f.resize(gauge_field_count(extra));
  return f;
}

}  // namespace

// The two names put in front match what summary_record() adds, which makes the status the third
// field; read_table() takes it from there.
std::string summary_header(const std::vector<double>& extra) {
  std::vector<std::string> h = {"index", "spec_file"};
  h.insert(h.end(), std::begin(kGaugeColumns), std::end(kGaugeColumns));
  for (double aep : column_aeps(extra)) {
    const std::string q = "q_" + json_number(aep);
    h.insert(h.end(), {q, q + "_low", q + "_high"});
  }
  h.insert(h.end(), std::begin(kTailColumns), std::end(kTailColumns));
  return joined(h);
}

// column_kinds() relies on this list: a text column left out of it would be taken for a number,
// and the merge would refuse the records with text in it.
bool is_text_column(const std::string& name) {
  static const char* const texts[] = {"spec_file",        "outcome",       "message", "site",        "station",
                                      "skew_option",      "low_outlier_test", "warning_texts", "flags",
                                      "report_file",      "plot_file"};
  return std::find(std::begin(texts), std::end(texts), name) != std::end(texts);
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
    // By the shell convention a status above 128 is 128 plus a signal number, so 139 (signal 11)
    // reads "crashed".
    default: return status > 128 ? "crashed" : "stopped";
  }
}

std::string gauge_fields(const AnalysisOutcome& out, const RunWarnings& warnings, const std::vector<double>& extra) {
  std::string message = out.stop_reason;
  if (out.status == kExitUncomputed)
    for (const std::string& w : warnings.items) message += (message.empty() ? "" : "; ") + w;
  std::vector<std::string> f = head_fields(out.status, status_meaning(out.status), message, out.spec, extra);
  const std::size_t count = f.size();
  if (out.fitted) {
    const FitResults& fit = out.fit;
    // Drops the padding but keeps the five head cells, so that the results can be appended in
    // column order; `count` remembers the full length.
    f.resize(5);
    f.insert(f.end(), {std::to_string(out.counts.n), std::to_string(out.counts.n_sys),
                       std::to_string(out.counts.n_historic), std::to_string(out.low_outliers),
                       text_cell(skew_option_name(out.spec)),
                       text_cell(low_outlier_method_name(low_outlier_method(out.spec)))});
    // cmomsm holds two sets of mean, variance and skew, from 0 and from 3, the second being the
    // at-site one. The columns want a standard deviation, hence the square root.
    for (int first : {0, 3}) {
      f.push_back(number(fit.cmomsm[first]));
      f.push_back(number(std::sqrt(fit.cmomsm[first + 1])));
      f.push_back(number(fit.cmomsm[first + 2]));
    }
    f.push_back(number(out.at_site_skew_mse));
    // Each column's row of the gauge's table (a gauge's own AEP lines may
    // add rows that have no column).
    const FrequencyTable tab = frequency_table(fit);
    // Rows are matched by probability, not by position. The tolerance scales with the probability,
    // so small ones are told apart as finely as large ones.
    for (double aep : column_aeps(extra)) {
      std::size_t k = 0;
      while (k + 1 < tab.size() && std::fabs(tab.aep[k] - aep) > kSameAepTolerance * aep) ++k;
      f.push_back(number(flow_value(tab.yp[k])));
      f.push_back(number(flow_value(tab.ci_low[k])));
      f.push_back(number(flow_value(tab.ci_high[k])));
    }
    // Adds the empty tail cells again, which must be there before put_tail() counts back from the
    // end.
    f.resize(count);
  }
  put_tail(warnings, out.written, f);
  return joined(f);
}

// put_tail() is not called, so the number of warnings stays blank instead of reading 0.
std::string lost_gauge_fields(int status, const std::string& message, const std::vector<double>& extra) {
  return joined(head_fields(status, status_meaning(status), message, RunSpec(), extra));
}

// `fields` goes in as it is, because its cells are already quoted where needed; quoting it again
// would turn it into a single field.
std::string summary_record(std::size_t index, const std::string& spec, const std::string& fields) {
  return std::to_string(index) + "," + text_cell(spec) + "," + fields + "\n";
}

// The conditional picks the counter itself, so each call raises exactly one of the three and their
// sum in line() is the number of calls.
void Tally::add(int status) {
  ++(status == kExitNormal ? finished : status == kExitUncomputed ? warned : failed);
}

std::string Tally::line() const {
  return std::to_string(finished + warned + failed) + " gauges: " + std::to_string(finished) + " finished, " +
         std::to_string(warned) + " warned, " + std::to_string(failed) + " failed";
}

bool write_new_file(const std::string& name, const std::string& text) {
  // O_EXCL makes the check for an existing name and the creation one step, so a file that appears
  // just before the call is not overwritten.
  const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) return false;
  std::size_t done = 0;
  // write() may take only a part of the text, so the loop goes on from `done`, and an interrupted
  // call is repeated.
  while (done < text.size()) {
    const ssize_t w = ::write(fd, text.data() + done, text.size() - done);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) break;
    done += static_cast<std::size_t>(w);
  }
  // close() stands first so that the descriptor is released after a short write too; its own
  // failure counts because a write error may show up only there.
  return ::close(fd) == 0 && done == text.size();
}

// ---- publishing -------------------------------------------------------------

bool SummaryFile::open(const std::string& name) {
  name_ = name;
  const std::size_t slash = name.rfind('/');
  // The folder keeps its slash: "out/t.csv" gives "out/" and "t.csv", and a bare name gives an
  // empty folder.
  const std::string folder = slash == std::string::npos ? std::string() : name.substr(0, slash + 1);
  const int err = file_.create(folder, slash == std::string::npos ? name : name.substr(slash + 1));
  if (err != 0) std::cerr << "torrenta-batch: cannot write the " << what_ << " " << name << ": " << system_reason(err) << "\n";
  return err == 0;
}

// The name is given only after finish() succeeds, so a partly written table never gets it. If
// finish() fails, `linked` is still Failed and the message carries that error; Taken has its own
// wording.
bool SummaryFile::publish() {
  int err = file_.finish();
  PendingFile::Linked linked = PendingFile::Linked::Failed;
  if (err == 0) linked = file_.link_to(name_, err);
  if (linked == PendingFile::Linked::Yes) {
    file_.drop_temporary();
    return true;
  }
  file_.discard();
  std::cerr << "torrenta-batch: cannot write the " << what_ << " " << name_
            << (linked == PendingFile::Linked::Taken ? " (it exists; it is not overwritten)"
                                                     : ": " + system_reason(err))
            << "\n";
  return false;
}

// ---- merging ---------------------------------------------------------------

namespace {

// What a column of the table holds: a text, a whole number from 0, or a
// number with the digits of the JSON results; a required one is never
// empty.
enum class Cell { Text, Whole, Number, Index, Status };

// Index and status are picked out first because they may not be empty. Whatever no test claims is
// a number, which covers the estimate columns, whose names vary with `extra`.
std::vector<Cell> column_kinds(const std::string& head) {
  std::vector<Cell> k;
  std::istringstream header(head);
  const std::vector<std::string> wholes = {"period_years", "systematic_peaks", "historic_peaks", "low_outliers",
                                           "warnings"};
  for (std::string name; std::getline(header, name, ',');)
    k.push_back(name == "index"    ? Cell::Index
                : name == "status" ? Cell::Status
                : is_text_column(name)                                          ? Cell::Text
                : std::find(wholes.begin(), wholes.end(), name) != wholes.end() ? Cell::Whole
                                                                                : Cell::Number);
  return k;
}

// An empty range is false, so a missing number or exponent does not pass as digits.
bool all_digits(const std::string& s, std::size_t from, std::size_t to) {
  return from < to && std::all_of(s.begin() + static_cast<long>(from), s.begin() + static_cast<long>(to),
                                  [](char c) { return c >= '0' && c <= '9'; });
}

// A number as json_number writes one: -?D+(.D+)?(e[+-]?D+)?
bool is_number(const std::string& s) {
  // `at` marks where a run of digits must begin, and a run that ends there is empty. So "-1.5e-07"
  // passes, while ".5", "1." and "1e" do not.
  std::size_t at = s.size() > 0 && s[0] == '-' ? 1 : 0;
  std::size_t end = at;
  while (end < s.size() && s[end] >= '0' && s[end] <= '9') ++end;
  if (end == at) return false;
  if (end < s.size() && s[end] == '.') {
    at = ++end;
    while (end < s.size() && s[end] >= '0' && s[end] <= '9') ++end;
    if (end == at) return false;
  }
  if (end < s.size() && s[end] == 'e') {
    at = ++end;
    if (at < s.size() && (s[at] == '+' || s[at] == '-')) ++at;
    return all_digits(s, at, s.size());
  }
  return end == s.size();
}

}  // namespace

std::string split_fields(const std::string& record, std::vector<std::string>& fields) {
  // Starting with one field and adding one per comma keeps empty fields: "a,," gives three.
  fields.assign(1, std::string());
  for (std::size_t at = 0; at < record.size(); ++at) {
    std::string& f = fields.back();
    if (record[at] == ',') {
      fields.emplace_back();
    } else if (record[at] != '"') {
      f += record[at];
    } else if (!f.empty()) {
      return "a quotation mark inside field " + std::to_string(fields.size()) + " that is not quoted";
    } else {
      // A doubled mark adds one mark and skips the second; a single one ends the field and leaves
      // `at` on it. So "a,""b""" becomes a,"b" as one field.
      for (++at;; ++at) {
        if (at >= record.size()) return "field " + std::to_string(fields.size()) + " has no closing quotation mark";
        if (record[at] == '"' && (at + 1 >= record.size() || record[at + 1] != '"')) break;
        f += record[at];
        if (record[at] == '"') ++at;
      }
      if (at + 1 < record.size() && record[at + 1] != ',')
        return "text after the closing quotation mark of field " + std::to_string(fields.size());
    }
  }
  return "";
}

namespace {

// What is wrong with the fields of a record, or "".
std::string check_fields(const std::vector<std::string>& fields, const std::vector<Cell>& kinds,
                         const std::vector<std::string>& names) {
  // Comes first because the loop indexes `kinds` and `names` by field, and read_table() then takes
  // fields 0 and 2 unchecked.
  if (fields.size() != kinds.size())
    return std::to_string(fields.size()) + " fields, not the header's " + std::to_string(kinds.size());
  for (std::size_t i = 0; i < fields.size(); ++i) {
    const std::string& f = fields[i];
    const Cell k = kinds[i];
    const bool required = k == Cell::Index || k == Cell::Status;
    if (k == Cell::Text || (f.empty() && !required)) continue;
    // Nine digits at most, so that 999999999 still fits the int that std::stoi gives for the
    // status. The digits are tested before std::stoull runs, and index 0 is refused because
    // indices count from 1.
    const bool ok = k == Cell::Number ? is_number(f)
                                      : all_digits(f, 0, f.size()) && f.size() <= 9 &&
                                            (k != Cell::Index || std::stoull(f) > 0);
    if (!ok) return names[i] + " " + (f.empty() ? "is empty" : "is not a number: " + f);
  }
  return "";
}

// Returns false in every case, so that a caller can report and give up in one statement.
bool merge_fail(const std::string& why) {
  std::cerr << "torrenta-batch: " << why << "\n";
  return false;
}

// The record is kept as it was read, so the merge writes its text unchanged; file and line serve
// to name the first holder of a repeated index.
struct Row {
  std::string record;
  std::string file;
  int line;
  int status;
};

// The longest record of a table read: well beyond a record with many
// warnings, short enough that a file that is not a table of lines ends at
// once.
constexpr std::size_t kMaxRecordBytes = 1 << 20;

// Adds the records of one table to `rows` by index.
bool read_table(const std::string& name, const std::string& head, std::map<std::size_t, Row>& rows) {
  // Kinds and names come from the expected header, which holds for the file because its first line
  // must equal `head`.
  const std::vector<Cell> kinds = column_kinds(head);
  std::vector<std::string> names;
  std::istringstream header(head);
  for (std::string n; std::getline(header, n, ',');) names.push_back(n);
  LineFile in(name, "summary", kMaxRecordBytes);
  if (!in.open()) return merge_fail(in.error());
  std::string record;
  bool ended = false;
  if (!in.next(record, ended) || record != head)
    return merge_fail(in.error().empty() ? name + ": not a summary table of this version and of these --aep "
                                                  "columns (its header differs)"
                                         : in.error());
  std::vector<std::string> fields;
  while (in.next(record, ended)) {
    const std::string at = name + ", line " + std::to_string(in.line_number()) + ": ";
    // A record without a line end is refused even if it would split well, since a cut inside its
    // last field could go unnoticed.
    std::string wrong = ended ? split_fields(record, fields) : "the record is cut short (it has no line end)";
    if (wrong.empty()) wrong = check_fields(fields, kinds, names);
    if (!wrong.empty()) return merge_fail(at + wrong);
    const std::size_t index = std::stoull(fields[0]);
    // emplace() leaves an existing entry alone, so on a repeat `it` points to the earlier record
    // and the message can name both places.
    const auto [it, added] = rows.emplace(index, Row{record, name, in.line_number(), std::stoi(fields[2])});
    if (!added)
      return merge_fail(at + "index " + std::to_string(index) + " is in " + it->second.file + ", line " +
                        std::to_string(it->second.line) + " already");
  }
  // next() returns false at the end and on an error alike; only error() tells whether the whole
  // table was read.
  return in.error().empty() || merge_fail(in.error());
}

}  // namespace

int merge_summaries(const std::vector<std::string>& inputs, const std::string& output,
                    const std::vector<double>& extra) {
  const std::string head = summary_header(extra);
  std::map<std::size_t, Row> rows;
  // All inputs are read and checked before the output is begun, so a bad table leaves no merged
  // file behind.
  for (const std::string& name : inputs)
    if (!read_table(name, head, rows)) return 2;
  SummaryFile table;
  // Refuses a taken name before any writing; publish() still handles a name taken in the meantime.
  if (torrenta::name_taken(output)) {
    std::cerr << "torrenta-batch: cannot write the summary " << output << " (it exists; it is not overwritten)\n";
    return 2;
  }
  if (!table.open(output)) return 2;
  table.add(head + "\n");
  Tally tally;
  std::size_t expected = 1, missing = 0;
  for (const auto& [index, row] : rows) {
    // The map gives distinct indices in rising order from 1 up, so the difference is never
    // negative. Indices 1, 2 and 5 add 0, 0 and 5 - 3 = 2.
    missing += index - expected;
    expected = index + 1;
    table.add(row.record + "\n");
    tally.add(row.status);
  }
  if (!table.publish()) return 2;
  // Gaps do not undo the merge: the table is already published, and they only make the exit status
  // 1.
  if (missing > 0)
    std::cerr << "torrenta-batch: " << missing << " indices from 1 to " << expected - 1
              << " have no record (a shard missing?)\n";
  std::cout << tally.line() << "; summary " << output << "\n";
  return tally.all_finished() && missing == 0 ? 0 : 1;
}

}  // namespace torrenta::batch
