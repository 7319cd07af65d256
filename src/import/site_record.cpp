/*
 * Works out for one site which flood peak stands for each water year, and above which flow floods
 * are taken as known in the years around them. build_site runs the steps in a fixed order: rows
 * are filtered and reduced to one peak a year, years without the historic mark become systematic
 * runs, historic peaks fill stretches outside those runs, and year_last_pk statements take only
 * years still uncovered. The helpers rely on peaks sorted by water year with no year twice.
 * Choices made on the way are added as text to the notes and warnings of the record, while input
 * that cannot be used raises ImportError.
 */
#include "import/site_record.h"

#include <algorithm>
#include <map>

#include "import/number_text.h"

namespace torrenta {

namespace {

// Also keeps the year-indexed arrays of year_last_pk_spans in range at their upper end, since no
// kept peak lies above this year.
constexpr int kLastWaterYear = 9999;

bool has_code(const PeakRow& row, const std::string& code) {
  return std::find(row.codes.begin(), row.codes.end(), code) != row.codes.end();
}

std::string where(const PeakFile& file, const PeakRow& row) {
  const bool several = file.sources.size() > 1 && row.source >= 0 && row.source < static_cast<int>(file.sources.size());
  return row.date + " (" + (several ? file.sources[static_cast<std::size_t>(row.source)] + ", " : "") + "line " +
         std::to_string(row.line) + ")";
}

bool has_word(const PeakRow& row, const std::set<std::string>& words) {
  return std::any_of(row.qualifiers.begin(), row.qualifiers.end(),
                     [&](const std::string& w) { return words.count(w) > 0; });
}

// The bounds start equal to the flow and are opened independently: a 500 marked less-than becomes
// 0 to 500, marked greater-than 500 to 1e99, and marked both ways 0 to 1e99. The row keeps its
// stated flow, which the thresholds and the choice between two peaks use.
AnnualPeak annual_peak(const PeakRow& row, const ImportOptions& opt) {
  AnnualPeak p;
  p.water_year = water_year(row);
  p.row = row;
  p.historic = has_code(row, "7") || has_word(row, opt.historic_words);
  p.lower = p.upper = row.flow;
  // the peak is less than the value; greater than the value
  if (has_code(row, "4") || has_word(row, opt.less_than_words)) p.lower = 0.0;
  // The same value as the default upper limit of a ThresholdSpan, so it acts as no upper bound.
  if (has_code(row, "8") || has_word(row, opt.greater_than_words)) p.upper = 1e99;
  return p;
}

// Keeps one peak per water year: the larger of two, with a note.
void add_peak(std::vector<AnnualPeak>& peaks, std::map<int, std::size_t>& by_year, const AnnualPeak& p,
              std::vector<std::string>& notes) {
  // by_year holds positions, not pointers, because push_back may move the elements of peaks. The
  // positions hold only while peaks stays in order of arrival, so sorting must wait until the last
  // row is added.
  auto it = by_year.find(p.water_year);
  if (it == by_year.end()) {
    by_year[p.water_year] = peaks.size();
    peaks.push_back(p);
    return;
  }
  AnnualPeak& kept = peaks[it->second];
  // Built before the replacement below, which would overwrite the date and flow of the peak kept
  // so far.
  std::string both = "water year " + std::to_string(p.water_year) + " has two peaks, " +
                     number_text(kept.row.flow) + " on " + kept.row.date + " and " + number_text(p.row.flow) +
                     " on " + p.row.date + ": kept the larger";
  notes.push_back(both);
  // On equal flows the row read first stays. The whole AnnualPeak is replaced, so bounds and the
  // historic flag always belong to the kept row; with 500, 700 and 600 in one year, 700 stays and
  // two notes are written.
  if (p.row.flow > kept.row.flow) kept = p;
}

std::vector<AnnualPeak> annual_series(const PeakFile& file, const std::string& site, const ImportOptions& opt,
                                      std::vector<std::string>& notes) {
  std::vector<AnnualPeak> peaks;
  std::map<int, std::size_t> by_year;
  for (const auto& row : file.rows) {
    if (row.site != site) continue;
    // Tested first, since everything below reads row.flow. Each dropped row leaves exactly one
    // note, for the first reason that applies.
    if (!row.has_flow) {
      notes.push_back("peak of " + where(file, row) + " has no discharge: skipped");
      continue;
    }
    auto excluded = std::find_if(row.codes.begin(), row.codes.end(),
                                 [&](const std::string& c) { return opt.exclude_codes.count(c) > 0; });
    if (excluded != row.codes.end()) {
      notes.push_back("peak of " + where(file, row) + " with code " + *excluded + " excluded");
      continue;
    }
    auto left_out = std::find_if(row.qualifiers.begin(), row.qualifiers.end(),
                                 [&](const std::string& w) { return opt.leave_out_words.count(w) > 0; });
    if (left_out != row.qualifiers.end()) {
      notes.push_back("peak of " + where(file, row) + " with qualifier " + *left_out + " left out (--leave-out)");
      continue;
    }
    // Computed only for rows that survive the filters, so an excluded row in water year 10000 does
    // not stop the import.
    const AnnualPeak p = annual_peak(row, opt);
    // The analysis takes the years 1 to 9999; October to December 9999
    // would open water year 10000.
    if (p.water_year > kLastWaterYear)
      throw ImportError(row.line, "the peak of " + row.date + " falls in water year " +
                                      std::to_string(p.water_year) + ", after " +
                                      std::to_string(kLastWaterYear) + ", the last year of an analysis");
    add_peak(peaks, by_year, p, notes);
  }
  // systematic_spans, historic_spans and the year lists in the notes all depend on this order.
  std::sort(peaks.begin(), peaks.end(),
            [](const AnnualPeak& a, const AnnualPeak& b) { return a.water_year < b.water_year; });
  return peaks;
}

// The systematic record in contiguous runs of years, each observed fully
// (lower threshold 0).
void systematic_spans(const std::vector<AnnualPeak>& peaks, std::vector<ThresholdSpan>& spans) {
  // Only the last run is ever extended, which is why peaks must be in increasing order. Years
  // 1950, 1951 and 1953 give the runs 1950-1951 and 1953-1953.
  for (const auto& p : peaks) {
    // A historic peak also breaks a run: if 1951 is historic, 1950 and 1952 become separate runs
    // and 1951 is left to historic_spans.
    if (p.historic) continue;
    if (!spans.empty() && spans.back().end + 1 == p.water_year) {
      spans.back().end = p.water_year;
    } else {
      ThresholdSpan s;
      s.begin = s.end = p.water_year;
      spans.push_back(s);
    }
  }
}

// The systematic year before and after a given year (0 when none).
void neighbours(const std::vector<ThresholdSpan>& sys, int year, int& before, int& after) {
  // With the runs in increasing order, before is overwritten until the nearest earlier run, while
  // after keeps the first later one. For runs 1950-1960 and 1970-1980, the year 1965 gives 1960
  // and 1970.
  before = after = 0;
  for (const auto& s : sys) {
    if (s.end < year) before = s.end;
    if (s.begin > year && after == 0) after = s.begin;
  }
}

// Historical periods: each stretch outside the systematic record that holds
// historic peaks is observed under a lower threshold, by default the smallest
// historic peak of the stretch.
void historic_spans(const std::vector<AnnualPeak>& peaks, const std::vector<ThresholdSpan>& sys,
                    const ImportOptions& opt, std::vector<ThresholdSpan>& spans) {
  // Keyed by the systematic years on either side, so historic peaks in the same gap share one
  // period. Key order puts the stretch before the record, whose first number is 0, ahead of the
  // others.
  std::map<std::pair<int, int>, ThresholdSpan> stretch;
  for (const auto& p : peaks) {
    if (!p.historic) continue;
    int before, after;
    neighbours(sys, p.water_year, before, after);
    auto key = std::make_pair(before, after);
    auto it = stretch.find(key);
    if (it == stretch.end()) {
      ThresholdSpan s;
      s.historic = true;
      // A gap between two runs is filled completely: between 1960 and 1970 the period is
      // 1961-1969. Where there is no run on one side, the period reaches only to the outermost
      // historic peak there.
      s.begin = before ? before + 1 : p.water_year;
      s.end = after ? after - 1 : p.water_year;
      s.lower = p.row.flow;
      stretch[key] = s;
    } else {
      // The end moves only when no systematic run follows. Historic peaks of 9000 in 1900 and 7000
      // in 1910, before a record starting in 1950, give 1900-1949 with lower threshold 7000.
      it->second.end = after ? after - 1 : p.water_year;
      it->second.lower = std::min(it->second.lower, p.row.flow);
    }
  }
  for (auto& kv : stretch) {
    ThresholdSpan s = kv.second;
    // A negative option means none was given, so 0 counts as a real threshold. A given value
    // replaces the smallest peak in every stretch, not just the first.
    s.assumed = opt.hist_threshold < 0.0;
    if (!s.assumed) s.lower = opt.hist_threshold;
    spans.push_back(s);
  }
}

// Moves the start of the leading historical period to --hist-begin.
void apply_hist_begin(const ImportOptions& opt, const std::vector<ThresholdSpan>& sys,
                      std::vector<ThresholdSpan>& spans) {
  if (opt.hist_begin == 0) return;
  int first_sys = sys.empty() ? 0 : sys.front().begin;
  for (auto& s : spans) {
    // Passes over systematic runs and historic gaps inside or after the record. Without a
    // systematic record, the single historic stretch is taken.
    if (!s.historic || (first_sys && s.begin > first_sys)) continue;
    if (opt.hist_begin > s.begin)
      throw ImportError(0, "--hist-begin " + std::to_string(opt.hist_begin) +
                               " is later than the first historic peak (water year " + std::to_string(s.begin) + ")");
    // Only the start moves; the end and the threshold stay. A start of 1880 turns 1900-1949 into
    // 1880-1949.
    s.begin = opt.hist_begin;
    return;
  }
  // No historic peak before the systematic record: a historical period in
  // which no peak exceeded the given threshold.
  if (opt.hist_threshold < 0.0)
    throw ImportError(0, "--hist-begin without historic peaks needs --hist-threshold FLOW");
  if (first_sys == 0 || opt.hist_begin >= first_sys)
    throw ImportError(0, "--hist-begin " + std::to_string(opt.hist_begin) + " must precede the systematic record");
  // With a record from 1950, a start of 1900 and a threshold of 8000, this adds 1900-1949 with
  // lower 8000. assumed stays false because the user gave the threshold.
  ThresholdSpan s;
  s.historic = true;
  s.begin = opt.hist_begin;
  s.end = first_sys - 1;
  s.lower = opt.hist_threshold;
  spans.push_back(s);
}

// Increasing years as runs: "1950, 1953-1955".
std::string year_ranges(const std::vector<int>& years) {
  std::string text;
  // j runs to the last year of the run and i resumes there, so the loop's increment starts the
  // next run.
  for (std::size_t i = 0; i < years.size(); ++i) {
    std::size_t j = i;
    while (j + 1 < years.size() && years[j + 1] == years[j] + 1) ++j;
    if (!text.empty()) text += ", ";
    text += std::to_string(years[i]);
    if (j > i) text += "-" + std::to_string(years[j]);
    i = j;
  }
  return text;
}

// Sees only kept peaks, so a code on a row that was excluded or lost to a larger peak is not
// counted.
void note_decision_codes(const std::vector<AnnualPeak>& peaks, std::vector<std::string>& notes) {
  std::map<std::string, std::vector<int>> years;
  for (const auto& p : peaks)
    for (const auto& c : p.row.codes)
      if (is_decision_code(c)) years[c].push_back(p.water_year);
  for (const auto& kv : years) {
    notes.push_back("code " + kv.first + " (" + code_meaning(kv.first) + ") kept in " +
                    std::to_string(kv.second.size()) + " water years: " + year_ranges(kv.second));
  }
}

// Each qualifier word of the kept peaks with its water years: a note for a
// word the options give a meaning, a warning for one they do not.
void note_qualifiers(const std::vector<AnnualPeak>& peaks, const ImportOptions& opt, SiteRecord& rec) {
  // The years come in increasing order, so comparing with the last one is enough to count a word
  // repeated on one row once. Words to be left out cannot occur here, because annual_series has
  // already dropped their rows.
  std::map<std::string, std::vector<int>> years;
  for (const auto& p : peaks)
    for (const auto& w : p.row.qualifiers)
      if (years[w].empty() || years[w].back() != p.water_year) years[w].push_back(p.water_year);
  for (const auto& [word, ys] : years) {
    const std::string meaning = qualifier_meaning(word, opt);
    const std::string in_years = std::to_string(ys.size()) + " water year" + (ys.size() == 1 ? "" : "s") + ": " +
                                 year_ranges(ys);
    if (meaning.empty())
      rec.warnings.push_back("qualifier " + word + " has no meaning given: its peaks are kept as systematic, in " +
                             in_years);
    else
      rec.notes.push_back("qualifier " + word + " (" + meaning + ") in " + in_years);
  }
}

// Runs of years told about by the same peak (told[year], or nullptr).
std::vector<ThresholdSpan> spans_of_statements(const std::vector<const AnnualPeak*>& told, const ImportOptions& opt) {
  // A new span starts when the peak changes or a year is missing, so one peak can yield several
  // spans, split by covered years or by years that a lower peak took.
  std::vector<ThresholdSpan> implied;
  const AnnualPeak* last = nullptr;
  for (int year = 0; year < static_cast<int>(told.size()); ++year) {
    const AnnualPeak* p = told[static_cast<std::size_t>(year)];
    if (p == nullptr) continue;
    if (p == last && implied.back().end + 1 == year) {
      implied.back().end = year;
      continue;
    }
    ThresholdSpan s;
    s.begin = s.end = year;
    s.lower = p->row.flow;
    s.historic = s.assumed = true;
    s.last_pk_year = p->water_year;
    s.since = p->row.year_last_pk;
    // The span is returned even when the option is off; the flag keeps it out of the period and
    // the row count in build_site.
    s.commented = !opt.use_year_last_pk;
    implied.push_back(s);
    last = p;
  }
  return implied;
}

// A peak that year_last_pk calls the highest since a year before the record
// says that no flood of the years after that year and before the peak rose
// above it: a historical period with the peak as its lower threshold.  The
// year itself is left out (its flood was at least as high, of unknown size;
// or the knowledge of floods begins there).  Only the years that no row
// covers are taken, so the rows never overlap; a year that two such peaks
// speak of takes the lower flow, the stronger statement.
std::vector<ThresholdSpan> year_last_pk_spans(const std::vector<AnnualPeak>& peaks,
                                              const std::vector<ThresholdSpan>& spans, const ImportOptions& opt) {
  constexpr int kYears = 10002;  // water years up to 10000 (October 9999)
  std::vector<char> covered(kYears, 0);
  // Begins above any possible year and drops to the first year of all rows so far, historical ones
  // included. A statement reaching back only into the record is passed over.
  int record_begin = kYears;
  for (const auto& s : spans) {
    record_begin = std::min(record_begin, s.begin);
    for (int y = s.begin; y <= s.end; ++y) covered[static_cast<std::size_t>(y)] = 1;
  }
  std::vector<const AnnualPeak*> told(kYears, nullptr);
  for (const auto& p : peaks) {
    if (p.row.year_last_pk == 0 || p.row.year_last_pk >= record_begin) continue;
    // With rows from 1950 on, a 1960 peak that is the highest since 1900 claims 1901 to 1949, plus
    // any uncovered year from 1950 to 1959. The year 1900 and the peak's own year are outside the
    // loop.
    for (int y = p.row.year_last_pk + 1; y < p.water_year; ++y) {
      const AnnualPeak*& t = told[static_cast<std::size_t>(y)];
      // On equal flows the earlier peak keeps the year. The pointers refer into peaks, which must
      // not change until the spans are built.
      if (!covered[static_cast<std::size_t>(y)] && (t == nullptr || p.row.flow < t->row.flow)) t = &p;
    }
  }
  return spans_of_statements(told, opt);
}

void note_year_last_pk(const std::vector<ThresholdSpan>& implied, const ImportOptions& opt,
                       std::vector<std::string>& notes) {
  std::map<int, std::vector<int>> years;  // by the peak's water year
  // Spans of one peak share the same since year and lower threshold, so the first can speak for
  // all, and the peak gets one note with all its years.
  std::map<int, const ThresholdSpan*> first;
  for (const auto& s : implied) {
    for (int y = s.begin; y <= s.end; ++y) years[s.last_pk_year].push_back(y);
    first.emplace(s.last_pk_year, &s);
  }
  for (const auto& [peak_year, ys] : years)
    notes.push_back("the " + std::to_string(peak_year) + " peak is the highest since " +
                    std::to_string(first[peak_year]->since) + " (year_last_pk): ASSUMED historical period " +
                    year_ranges(ys) + " with lower threshold " + number_text(first[peak_year]->lower) +
                    (opt.use_year_last_pk ? ", used" : ", written commented out (--use-year-last-pk uses it)"));
}

}  // namespace

int water_year(const PeakRow& row) {
  if (row.stated_water_year != 0) return row.stated_water_year;
  // An uncertain date is not moved forward: October 1985 gives 1986, but with code Bd it gives
  // 1985.
  bool unknown = row.month == 0 || row.day == 0 || std::count(row.codes.begin(), row.codes.end(), "Bd") ||
                 std::count(row.codes.begin(), row.codes.end(), "Bm");
  if (unknown) return row.year;
  return row.month >= 10 ? row.year + 1 : row.year;
}

// These texts only describe. The effect of codes 4, 7 and 8 is set in annual_peak and that of Bd
// and Bm in water_year, so a changed text changes no result there.
std::string code_meaning(const std::string& code) {
  static const std::map<std::string, std::string> meaning = {
      {"1", "maximum daily average"},
      {"2", "estimate"},
      {"3", "dam failure"},
      {"4", "less than the value"},
      {"5", "regulation or diversion to an unknown degree"},
      {"6", "regulation or diversion"},
      {"7", "historic peak"},
      {"8", "greater than the value"},
      {"9", "snowmelt, hurricane, ice-jam or debris-dam breakup"},
      {"A", "year of occurrence unknown or not exact"},
      {"Bd", "day of occurrence unknown or not exact"},
      {"Bm", "month of occurrence unknown or not exact"},
      {"C", "urbanization, mining, agricultural change, channelization or other change"},
      {"F", "peak supplied by another agency"},
      {"O", "opportunistic value, not from systematic data collection"},
      {"R", "revised"},
  };
  auto it = meaning.find(code);
  return it == meaning.end() ? "" : it->second;
}

std::string qualifier_meaning(const std::string& word, const ImportOptions& opt) {
  // Leaving out wins over any other meaning, as in annual_series, where the row is dropped before
  // its other words are looked at.
  if (opt.leave_out_words.count(word)) return "left out";
  std::string m;
  // A word may be in several sets; one that is both historic and less-than gives "historic, less
  // than the value".
  auto add = [&](const std::set<std::string>& words, const char* what) {
    if (words.count(word)) m += (m.empty() ? "" : ", ") + std::string(what);
  };
  add(opt.historic_words, "historic");
  add(opt.less_than_words, "less than the value");
  add(opt.greater_than_words, "greater than the value");
  return m;
}

// Each code here needs an entry in code_meaning, or its note would show empty brackets.
bool is_decision_code(const std::string& code) {
  return code == "3" || code == "5" || code == "6" || code == "C" || code == "O";
}

std::vector<std::string> sites_of(const PeakFile& file) {
  std::vector<std::string> sites;
  for (const auto& row : file.rows)
    if (std::find(sites.begin(), sites.end(), row.site) == sites.end()) sites.push_back(row.site);
  return sites;
}

SiteRecord build_site(const PeakFile& file, const std::string& site, const ImportOptions& opt) {
  SiteRecord rec;
  rec.site = site;
  rec.station = station_text(file, site);
  rec.peaks = annual_series(file, site, opt, rec.notes);
  if (rec.peaks.empty()) throw ImportError(0, "site " + site + " has no peak with a discharge");
  rec.agency = rec.peaks.front().row.agency;
  rec.units = rec.peaks.front().row.units;
  // One threshold applies to flows of many years, so a site cannot mix units. The first year's
  // units are the reference, and the error names the line of the first peak that differs.
  for (const auto& p : rec.peaks)
    if (p.row.units != rec.units)
      throw ImportError(p.row.line, "site " + site + " has peaks in " + (rec.units.empty() ? "ft3/s" : rec.units) +
                                        " and in " + (p.row.units.empty() ? "ft3/s" : p.row.units));
  std::vector<ThresholdSpan> sys;
  systematic_spans(rec.peaks, sys);
  // A copy, because historic_spans and apply_hist_begin change rec.thresholds while still reading
  // the purely systematic runs from sys.
  rec.thresholds = sys;
  historic_spans(rec.peaks, sys, opt, rec.thresholds);
  apply_hist_begin(opt, sys, rec.thresholds);
  // Must follow the --hist-begin step: the years covered have to be final before the remaining
  // ones are given out, or rows could overlap.
  const auto implied = year_last_pk_spans(rec.peaks, rec.thresholds, opt);
  note_year_last_pk(implied, opt, rec.notes);
  rec.thresholds.insert(rec.thresholds.end(), implied.begin(), implied.end());
  std::sort(rec.thresholds.begin(), rec.thresholds.end(),
            [](const ThresholdSpan& a, const ThresholdSpan& b) { return a.begin < b.begin; });
  // Starts at the highest year so that the minimum below works. At least one active row exists,
  // since any kept peak yields a systematic or a historical span.
  rec.begin_year = 9999;
  std::size_t rows = 0;
  for (const auto& s : rec.thresholds) {
    // Commented spans stay in the list for the output, but neither widen the period nor count
    // towards the limit of 100 rows.
    if (s.commented) continue;
    ++rows;
    rec.begin_year = std::min(rec.begin_year, s.begin);
    rec.end_year = std::max(rec.end_year, s.end);
  }
  if (rows > 100)
    throw ImportError(0, "site " + site + " needs " + std::to_string(rows) +
                             " threshold rows, more than the 100 an analysis can hold");
  for (const auto& p : rec.peaks) (p.historic ? rec.n_historic : rec.n_systematic)++;
  note_decision_codes(rec.peaks, rec.notes);
  note_qualifiers(rec.peaks, opt, rec);
  return rec;
}

}  // namespace torrenta
