#include "inputs/data_file.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <istream>
#include <utility>
#include <vector>

#include "rundata/warnings.h"
#include "numerics/matrix_kernels.h"
#include "utilityfuncs/fortran_format.h"
#include "utilityfuncs/input_line.h"
#include "utilityfuncs/run_stop.h"

namespace torrenta {

namespace {

constexpr double kFlowFloor = 1e-99;  // flows are floored here before the logarithm
constexpr double kNoInfo = 99.0;      // log10 threshold of a year no row covers
constexpr double kNoFlow = -99.0;     // log10 of a missing or zero flow

double log_flow(double q) { return std::log10(std::max(q, kFlowFloor)); }

// Records that the representation leaves out, by year.
struct NotUsed {
  std::vector<int> outside;    // outside the analysis period
  std::vector<int> uncovered;  // in the period, in a year no THRESHOLD row covers
};

[[noreturn]] void record_error(const InputPlace& where, int words, int nval) {
  const std::string msg = "Input error in file " + where.file + ", line " +
                          std::to_string(where.line) + ", " + where.keyword + ": needs " +
                          std::to_string(words - 1) + " values after the record type, found " +
                          std::to_string(nval - 1);
  console({msg});
  stop_run(kExitInputError, msg);
}

// A QINT line whose lower bound exceeds its upper bound: the fit would use a
// reversed interval.  The bounds are quoted as written.
[[noreturn]] void reversed_interval(const InputPlace& where, const std::string& lower,
                                    const std::string& upper) {
  const std::string msg = "Input error in file " + where.file + ", line " +
                          std::to_string(where.line) + ", " + where.keyword + ": lower bound " +
                          trim_trailing(lower) + " exceeds upper bound " + trim_trailing(upper);
  console({msg});
  stop_run(kExitInputError, msg);
}

// For each year of the period: the last THRESHOLD row that covers it (-1 for
// none) and whether a record lies in it.
struct YearSources {
  std::vector<int> row;
  std::vector<char> recorded;
};

// Step 1: every year of the period with the thresholds of the last row that
// covers it; 99 where no row does.
void assign_thresholds(const RunSpec& spec, EmaData& ema, YearSources& src) {
  const int n = std::max(spec.n, 0);
  ema.wy.assign(n, 0);
  ema.lql.assign(n, kNoFlow);
  ema.lqu.assign(n, kNoFlow);
  ema.ltl.assign(n, kNoInfo);
  ema.ltu.assign(n, kNoInfo);
  src.row.assign(n, -1);
  src.recorded.assign(n, 0);
  // The logarithms of each row's thresholds, taken once rather than per year.
  std::vector<std::pair<double, double>> row_logs;
  for (const ThresholdRow& row : spec.thresholds)
    row_logs.emplace_back(log_flow(row.tl_in), log_flow(row.tu_in));
  for (int i = 0; i < n; ++i) {
    ema.wy[i] = spec.beg_year + i;
    if (i == 0 && spec.thresholds.empty()) {
      console({" ** Error in Specification File:   **"});
      console({" ** Observation thresholds missing **"});
      stop_run(kExitSetupStop, "no THRESHOLD line");
    }
    for (std::size_t r = 0; r < spec.thresholds.size(); ++r) {
      const ThresholdRow& row = spec.thresholds[r];
      if (row.tyr_beg <= ema.wy[i] && ema.wy[i] <= row.tyr_end) {
        ema.ltl[i] = row_logs[r].first;
        ema.ltu[i] = row_logs[r].second;
        src.row[i] = static_cast<int>(r);
      }
    }
  }
}

// Step 2: the records of the period become the years' peaks; a peak whose
// year's lower threshold is at or below the gauge base is systematic.
void place_peaks(const RunSpec& spec, const DataRecords& recs, EmaData& ema, PeakCounts& counts,
                 std::vector<double>& lq_sys, NotUsed& not_used, YearSources& src) {
  const double lgage = std::log10(spec.gage_base_q);
  for (int k = 0; k < recs.n_recs(); ++k) {
    const int wy = recs.wy_in[k];
    if (wy < spec.beg_year || wy > spec.end_year) {
      ++counts.n_not_used;
      not_used.outside.push_back(wy);
      continue;
    }
    const int i = wy - spec.beg_year;
    if (!(ema.ltl[i] < kNoInfo)) {  // no THRESHOLD row covers the year
      ++counts.n_not_used;
      not_used.uncovered.push_back(wy);
      continue;
    }
    ema.lql[i] = log_flow(recs.ql_in[k]);
    ema.lqu[i] = log_flow(recs.qu_in[k]);
    src.recorded[i] = 1;
    ++counts.n_peaks;
    if (ema.ltl[i] <= lgage) {
      ++counts.n_sys;
      lq_sys.push_back(ema.lqu[i]);
      ema.ltl[i] = lgage;
    } else {
      ++counts.n_historic;
    }
  }
}

// Years as ranges: "1911-1915, 1920".
std::string year_ranges(std::vector<int> years) {
  std::sort(years.begin(), years.end());
  years.erase(std::unique(years.begin(), years.end()), years.end());
  std::string text;
  for (std::size_t a = 0; a < years.size();) {
    std::size_t b = a;
    while (b + 1 < years.size() && years[b + 1] == years[b] + 1) ++b;
    text += (text.empty() ? "" : ", ") + std::to_string(years[a]);
    if (b > a) text += "-" + std::to_string(years[b]);
    a = b + 1;
  }
  return text;
}

std::string peaks_text(std::size_t n) { return std::to_string(n) + (n == 1 ? " peak" : " peaks"); }

void warn_not_used(const RunSpec& spec, const NotUsed& not_used) {
  if (!not_used.outside.empty())
    add_warning(peaks_text(not_used.outside.size()) + " outside the period " +
                std::to_string(spec.beg_year) + "-" + std::to_string(spec.end_year) +
                " not used (Peaks Not Used): " + year_ranges(not_used.outside),
                warning_flag::kPeaksNotUsed);
  if (!not_used.uncovered.empty())
    add_warning(peaks_text(not_used.uncovered.size()) +
                " in years that no THRESHOLD row covers not used (Peaks Not Used): " +
                    year_ranges(not_used.uncovered),
                warning_flag::kPeaksNotUsed);
}

// The row as the warnings name it: its line when it has one.
std::string row_place(const RunSpec& spec, const ThresholdRow& row) {
  if (row.line > 0 && !spec.source.empty())
    return spec.source + ", line " + std::to_string(row.line) + ", THRESHOLD";
  return "THRESHOLD";
}

// One warning per row for its years without a record (`missing`, by row).
void warn_unrecorded_years(const RunSpec& spec, const std::vector<std::vector<int>>& missing) {
  for (std::size_t r = 0; r < missing.size(); ++r) {
    if (missing[r].empty()) continue;
    const std::size_t m = missing[r].size();
    const ThresholdRow& row = spec.thresholds[r];
    add_warning(row_place(spec, row) + ": " + std::to_string(m) + (m == 1 ? " year" : " years") +
                    " of " + std::to_string(row.tyr_beg) + "-" + std::to_string(row.tyr_end) +
                    (m == 1 ? " has" : " have") + " no peak in the data file (" +
                    year_ranges(missing[r]) +
                    "); with a lower threshold at or below the gauge base nothing is known of "
                    "them, so they are years without information, left out of the fit. If the "
                    "gauge was not operating then, split the row into one per run of gauged years",
                warning_flag::kUngaugedYears);
  }
}

// A year without a record under a row whose lower threshold lies at or below
// the gauge base: every flood would have been recorded, yet none is, so the
// gauge most likely did not operate.  No flood is known to have stayed below
// the threshold; the year carries no information and leaves the fit.  (Under
// a higher threshold an unrecorded year stayed below it and is censored.)
void drop_unrecorded_years(const RunSpec& spec, const YearSources& src, EmaData& ema) {
  const double lgage = std::log10(spec.gage_base_q);
  std::vector<std::vector<int>> missing(spec.thresholds.size());  // by row
  for (std::size_t i = 0; i < ema.wy.size(); ++i) {
    if (src.row[i] < 0 || src.recorded[i] || ema.ltl[i] > lgage) continue;
    ema.ltl[i] = kNoInfo;
    ema.ltu[i] = kNoInfo;
    missing[static_cast<std::size_t>(src.row[i])].push_back(ema.wy[i]);
  }
  warn_unrecorded_years(spec, missing);
}

// Step 3: the left-tail censoring threshold, interpolated at the requested
// percentage of the sorted systematic peaks.
void left_tail_threshold(RunSpec& spec, std::vector<double>& lq_sys, PeakCounts& counts) {
  const int n_sys = counts.n_sys;
  dsvrgn(n_sys, lq_sys.data(), lq_sys.data());
  const double p = (n_sys + 1) * spec.pctclt / 100.0;
  const double nclt = std::trunc(p);
  counts.lqclt = kNoFlow;
  if (nclt > 0 && nclt < n_sys - 3) {
    const int k = static_cast<int>(nclt);
    const double w = p - nclt;
    counts.lqclt = (1.0 - w) * lq_sys[k - 1] + w * lq_sys[k];
    spec.thresholds.push_back({spec.beg_year, spec.end_year, std::pow(10.0, counts.lqclt), 1e99});
  }
}

// Steps 4 and 5: peaks below their year's threshold become less-than
// intervals; years with information move to the front.
void censor_and_retain(const RunSpec& spec, const PeakCounts& counts, EmaData& ema) {
  const int n = static_cast<int>(ema.wy.size());
  int kept = 0;
  for (int i = 0; i < n; ++i) {
    if (spec.clt) ema.ltl[i] = std::max(ema.ltl[i], counts.lqclt);
    if (ema.lqu[i] < ema.ltl[i]) {
      ema.lql[i] = kNoFlow;
      ema.lqu[i] = ema.ltl[i];
    }
  }
  for (int i = 0; i < n; ++i) {
    if (!(ema.ltl[i] < kNoInfo)) continue;
    ema.wy[kept] = ema.wy[i];
    ema.lql[kept] = ema.lql[i];
    ema.lqu[kept] = ema.lqu[i];
    ema.ltl[kept] = ema.ltl[i];
    ema.ltu[kept] = ema.ltu[i];
    ++kept;
  }
  if (kept > kMaxRetained) {
    const std::string msg = "Input error: " + std::to_string(kept) +
                            " years carry information; the fit holds at most " +
                            std::to_string(kMaxRetained);
    console({msg});
    stop_run(kExitInputError, msg);
  }
  for (std::vector<double>* v : {&ema.lql, &ema.lqu, &ema.ltl, &ema.ltu}) v->resize(kept);
  ema.wy.resize(kept);
  ema.n = kept;
}

}  // namespace

namespace {

constexpr int kListed = 10;  // warnings of one kind listed one by one

// Warnings of one kind: the first kListed one by one, then a count of the rest.
class WarningList {
 public:
  explicit WarningList(std::string rest, const char* flag = nullptr)
      : rest_(std::move(rest)), flag_(flag) {}
  void add(const std::string& text) {
    if (++count_ <= kListed) add_warning(text, flag_);
  }
  void finish() const {
    if (count_ > kListed)
      add_warning(std::to_string(count_ - kListed) + " more " + rest_ + " not listed", flag_);
  }

 private:
  std::string rest_;
  const char* flag_;
  int count_ = 0;
};

// A Q record's flow, with its line and its text as written.
struct ExactFlow {
  int line;
  double q;
  std::string text;
};

// Checks of one record line beyond the reading of its values.
struct RecordChecks {
  // The line of each year's latest record, by year from kFirstYear; 0 for none.
  std::vector<int> line_of_year = std::vector<int>(kLastYear - kFirstYear + 1, 0);
  WarningList duplicates{"years with two records"};
  WarningList negatives{"negative flows read as zero"};
  std::vector<ExactFlow> exact;  // the flows of the Q records
};

void check_record_numbers(const InputPlace& where, const std::string* words, int nval, int need) {
  const int found = count_numbers(words, 1, nval);
  if (found <= need - 1) return;
  const std::string msg = "Input error in file " + where.file + ", line " +
                          std::to_string(where.line) + ", " + where.keyword + ": " +
                          std::to_string(found) + " numbers where " + std::to_string(need - 1) +
                          " are taken; thousands separators (4,160) and decimal commas "
                          "(0,5) are not allowed";
  console({msg});
  stop_run(kExitInputError, msg);
}

void check_record_year(const InputPlace& where, int wy) {
  if (wy >= kFirstYear && wy <= kLastYear) return;
  const std::string msg = "Input error in file " + where.file + ", line " +
                          std::to_string(where.line) + ", " + where.keyword + ": the year " +
                          std::to_string(wy) + " lies outside " + std::to_string(kFirstYear) +
                          " to " + std::to_string(kLastYear);
  console({msg});
  stop_run(kExitInputError, msg);
}

// A negative flow is no flow the gauge can see: read as zero, with a warning.
void floor_negative(const InputPlace& where, const std::string& word, double& q,
                    RecordChecks& checks) {
  if (!(q < 0.0)) return;
  checks.negatives.add(where.file + ", line " + std::to_string(where.line) + ", " +
                       where.keyword + ": the negative flow " + trim_trailing(word) +
                       " is read as zero");
  q = 0.0;
}

// The year lies in kFirstYear..kLastYear (check_record_year).
void note_duplicate(const InputPlace& where, int wy, RecordChecks& checks) {
  int& line = checks.line_of_year[static_cast<std::size_t>(wy - kFirstYear)];
  if (line > 0)
    checks.duplicates.add(where.file + ": two records for " + std::to_string(wy) + ", lines " +
                          std::to_string(line) + " and " + std::to_string(where.line) +
                          "; the later (line " + std::to_string(where.line) + ") is used");
  line = where.line;
}

constexpr double kFarBelow = 1000.0;  // a flow this many times below the median is suspect

// The median of positive values.
double median_of(std::vector<double> q) {
  const std::size_t h = q.size() / 2;
  std::nth_element(q.begin(), q.begin() + static_cast<std::ptrdiff_t>(h), q.end());
  if (q.size() % 2 == 1) return q[h];
  return (q[h] + *std::max_element(q.begin(), q.begin() + static_cast<std::ptrdiff_t>(h))) / 2.0;
}

std::string number_shown(double v) {
  char buf[32];
  const auto res = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::general, 6);
  return std::string(buf, res.ptr);
}

// A peak more than kFarBelow times below the median of the record's peaks is
// most likely a slip of typing: a thousands point (4.160 for 4,160) reads as
// 4.16 and would pass as a low outlier unseen.  Zero flows are left alone: a
// stream that did not flow in a year is a record of its own.
void warn_far_below_median(const std::string& file, const std::vector<ExactFlow>& flows) {
  std::vector<double> positive;
  for (const ExactFlow& f : flows)
    if (f.q > 0.0) positive.push_back(f.q);
  if (positive.empty()) return;
  const double median = median_of(positive);
  WarningList far{"flows far below the median", warning_flag::kFlowFarBelowMedian};
  for (const ExactFlow& f : flows)
    if (f.q > 0.0 && f.q * kFarBelow < median)
      far.add(file + ", line " + std::to_string(f.line) + ", Q: the flow " + f.text +
              " lies more than " + number_shown(kFarBelow) + " times below the median peak " +
              number_shown(median) + "; check it for a thousands point (4.160 reads as 4.16, "
              "not 4160)");
  far.finish();
}

}  // namespace

int read_data_file(std::istream& in, const std::string& datafile, DataRecords& recs) {
  const std::string name = trim_trailing(datafile);
  std::string words[kWordSlots];
  for (std::string& w : words) w.assign(kLineBuffer, ' ');
  std::string line;
  InputLines lines(in, name, kMaxDataLines);
  RecordChecks checks;
  InputPlace where{name, 0, ""};
  std::string key;
  while (lines.next(line)) {
    int nval = 0;
    readio1(line, nval, words);
    // The record type upper-cased, without the field's trailing blanks.
    key = without_trailing_blanks(words[0]);
    cvrtupcase(key, key);
    const bool single = key == "Q";  // a Q record, else a QINT record
    if (!single && key != "QINT") continue;
    where.line = lines.count();
    where.keyword = key;
    const int need = single ? 3 : 4;
    if (nval < need) record_error(where, need, nval);
    check_record_numbers(where, words, nval, need);
    int wy = 0;
    double ql = 0.0;
    double qu = 0.0;
    read_free_value(words[1], wy, where);
    read_free_value(words[2], ql, where);
    if (!single) read_free_value(words[3], qu, where);
    if (!single && qu < ql) reversed_interval(where, words[2], words[3]);
    check_record_year(where, wy);
    // A Q record's one flow is floored once, then taken as both bounds.
    floor_negative(where, words[2], ql, checks);
    if (single) qu = ql; else floor_negative(where, words[3], qu, checks);
    if (single) checks.exact.push_back({where.line, ql, trim_trailing(words[2])});
    note_duplicate(where, wy, checks);
    recs.wy_in.push_back(wy);
    recs.ql_in.push_back(ql);
    recs.qu_in.push_back(qu);
  }
  checks.duplicates.finish();
  checks.negatives.finish();
  warn_far_below_median(name, checks.exact);
  return lines.count();
}

namespace {

constexpr int kShortRecord = 10;  // systematic peaks below which the estimates are weak

void warn_short_record(const PeakCounts& counts) {
  if (counts.n_sys >= kShortRecord) return;
  add_warning("the systematic record holds " + std::to_string(counts.n_sys) + " peak" +
              (counts.n_sys == 1 ? "" : "s") + ", fewer than " + std::to_string(kShortRecord) +
              "; the estimates rest on very little data",
              warning_flag::kShortRecord);
}

// A low-outlier threshold above every observed peak would recode the whole
// record as low outliers: stopped like a perception threshold or gauge base
// above every peak.
void require_peak_above_lothresh(const RunSpec& spec, const EmaData& ema) {
  if (!(spec.gbthresh0 > 1e-99)) return;
  bool observed = false;
  for (int i = 0; i < ema.n; ++i) {
    if (ema.lql[i] <= kNoFlow) continue;
    observed = true;
    if (ema.lql[i] >= spec.lgbthresh0) return;
  }
  if (!observed) return;  // every year censored: the driver's own stop says so
  const double t = spec.gbthresh0;
  const std::string shown = t == std::floor(t) && t < 1e15 ? std::to_string(static_cast<long long>(t))
                                                           : field_text("(1PG12.5)", t);
  const std::string msg = "Fit stop: LOTHRESH " + shown +
                          " lies above every peak of " + std::to_string(spec.beg_year) + " to " +
                          std::to_string(spec.end_year) +
                          "; every year would be a low outlier, nothing to fit";
  console({msg});
  stop_run(kExitFitStop, msg);
}

}  // namespace

void build_ema_data(RunSpec& spec, const DataRecords& recs, EmaData& ema, PeakCounts& counts) {
  counts = PeakCounts{};
  counts.n = spec.n;
  YearSources src;
  assign_thresholds(spec, ema, src);
  std::vector<double> lq_sys;
  lq_sys.reserve(recs.wy_in.size());
  NotUsed not_used;
  place_peaks(spec, recs, ema, counts, lq_sys, not_used, src);
  warn_not_used(spec, not_used);
  drop_unrecorded_years(spec, src, ema);
  if (spec.clt) left_tail_threshold(spec, lq_sys, counts);
  censor_and_retain(spec, counts, ema);
  counts.n_true = ema.n;
  warn_short_record(counts);
  require_peak_above_lothresh(spec, ema);
}

}  // namespace torrenta
