#include "inputs/spec_file.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <istream>
#include <limits>
#include <string_view>
#include <utility>

#include "rundata/warnings.h"
#include "utilityfuncs/file_names.h"
#include "utilityfuncs/fortran_format.h"
#include "utilityfuncs/input_line.h"
#include "utilityfuncs/run_stop.h"

namespace torrenta {

namespace {

constexpr int kStationColumn = 9;  // the station text starts in this column
const char* const kSkewOptions[] = {"STATION", "WEIGHTED", "GENERALIZED", "GENERAL/VAR"};

// One line being read: its buffer, its words and its place in the file.
struct SpecLine {
  std::string buffer;
  std::string* words;
  int nval = 0;
  InputPlace where;
  const std::string& word(int k) const { return words[k - 1]; }  // 1-based
};

[[noreturn]] void spec_error(const InputPlace& where, const std::string& what) {
  const std::string msg = "Input error in file " + where.file + ", line " +
                          std::to_string(where.line) + ", " + where.keyword + ": " + what;
  console({msg});
  stop_run(kExitInputError, msg);
}

[[noreturn]] void file_error(const std::string& file, const std::string& what) {
  const std::string msg = "Input error in file " + file + ": " + what;
  console({msg});
  stop_run(kExitInputError, msg);
}

// "file NAME, line N, KEYWORD: " for a warning about the line.
std::string warn_place(const InputPlace& where) {
  return where.file + ", line " + std::to_string(where.line) + ", " + where.keyword + ": ";
}

// Mends the fixed word positions: a line with fewer words than its keyword
// reads is an error instead of reading the words of an earlier line.
void need_words(const SpecLine& l, int words) {
  if (l.nval < words)
    spec_error(l.where, "needs " + std::to_string(words - 1) + " value" +
                            (words > 2 ? "s" : "") + " after the keyword, found " +
                            std::to_string(l.nval - 1));
}

// A keyword that takes `numbers` values: enough words, and no more numbers on
// the line than it takes (a comma inside a number splits it in two).
void need_numbers(const SpecLine& l, int numbers) {
  need_words(l, numbers + 1);
  const int found = count_numbers(l.words, 1, l.nval);
  if (found > numbers)
    spec_error(l.where, std::to_string(found) + " numbers where " + std::to_string(numbers) +
                            " " + (numbers > 1 ? "are" : "is") +
                            " taken; thousands separators (15,000) and decimal commas (-0,1) "
                            "are not allowed");
}

void read_int(const SpecLine& l, int k, int& dest) { read_free_value(l.word(k), dest, l.where); }
void read_real(const SpecLine& l, int k, double& dest) { read_free_value(l.word(k), dest, l.where); }

void check_year(const SpecLine& l, int year) {
  if (year < kFirstYear || year > kLastYear)
    spec_error(l.where, "the year " + std::to_string(year) + " lies outside " +
                            std::to_string(kFirstYear) + " to " + std::to_string(kLastYear));
}

// Centres the text of columns 9 to 80 in the 80-column station field; a blank
// text leaves the field as it was.
void set_station(const std::string& buffer, std::string& station) {
  const std::string text =
      trim_trailing(std::string_view(buffer).substr(kStationColumn - 1, kLineColumns - kStationColumn + 1));
  const int len = static_cast<int>(text.size());
  if (len == 0) return;
  const int j = (kNameWidth - len) / 2;
  station.assign(kNameWidth, ' ');
  station.replace(static_cast<std::size_t>(j), text.size(), text);
}

void add_threshold(const SpecLine& l, RunSpec& spec) {
  need_numbers(l, 4);
  if (static_cast<int>(spec.thresholds.size()) >= kMaxThresholds)
    spec_error(l.where, "more than " + std::to_string(kMaxThresholds) + " threshold rows");
  ThresholdRow row;
  row.line = l.where.line;
  read_int(l, 2, row.tyr_beg);
  read_int(l, 3, row.tyr_end);
  read_real(l, 4, row.tl_in);
  read_real(l, 5, row.tu_in);
  check_year(l, row.tyr_beg);
  check_year(l, row.tyr_end);
  if (row.tyr_beg > row.tyr_end)
    spec_error(l.where, "the first year " + std::to_string(row.tyr_beg) + " lies after the last " +
                            std::to_string(row.tyr_end));
  if (row.tl_in > row.tu_in)
    spec_error(l.where, "the lower threshold " + trim_trailing(l.word(4)) +
                            " lies above the upper " + trim_trailing(l.word(5)));
  spec.thresholds.push_back(row);
}

// --- Keywords and words that look like them ---------------------------------

const char* const kKeywords[] = {"I",        "O",        "STATION",  "BEGYEAR",  "ENDYEAR",
                                 "HISTPERIOD", "THRESHOLD", "GENSKEW", "SKEWSD",  "SKEWMSE",
                                 "SKEWOPT",  "LOTHRESH", "LOTYPE", "GAGEBASE", "CLT",      "CSV",
                                 "PLOT",     "JSON",     "URB/REG",  "LOHIST",   "HISYS",
                                 "HITHRESH", "LATITUDE", "LONGITUDE",
                                 "SITE",     "UNITS",    "TABLES",   "AEP",      "CONFLEVEL",
                                 "COMPARE",  "SHEET",    "PAPER"};

bool is_keyword(const std::string& key) {
  for (const char* k : kKeywords)
    if (key == k) return true;
  return false;
}

// Edits a word may differ from a keyword by and still be taken for a typing
// mistake: none for one- and two-letter keywords, which many words are near.
int edit_limit(std::string_view keyword) { return keyword.size() >= 6 ? 2 : keyword.size() >= 3 ? 1 : 0; }

bool has_lower_case(std::string_view s) {
  return std::any_of(s.begin(), s.end(), [](char c) { return c >= 'a' && c <= 'z'; });
}

// An upper-case word holding a keyword's stem, such as REGSKEW or BEGINYEAR.
bool has_keyword_stem(std::string_view key) {
  for (const char* stem : {"SKEW", "YEAR", "THRESH", "PERIOD"})
    if (key.find(stem) != std::string_view::npos) return true;
  return false;
}

// A line whose first word is no keyword stays a comment; a word that looks
// like a mistyped keyword is worth a warning.  Comment marks, numbers and
// plain sentences give none.
void note_unknown_word(const SpecLine& l) {
  const std::string raw = trim_trailing(l.word(1));
  const std::string& key = l.where.keyword;
  if (raw.empty() || !std::isalpha(static_cast<unsigned char>(raw[0]))) return;
  const char* nearest = kKeywords[0];
  int best = 1 << 30;
  for (const char* k : kKeywords) {
    const int d = edit_distance(key, k);
    if (d < best) best = d, nearest = k;
  }
  const bool upper = !has_lower_case(raw);
  const bool number_follows = l.nval >= 2 && count_numbers(l.words, 1, 2) > 0;
  const bool near = best <= edit_limit(nearest) && (upper || number_follows);
  if (!near && !(upper && has_keyword_stem(key))) return;
  add_warning(l.where.file + ", line " + std::to_string(l.where.line) + ": \"" + raw +
              "\" is not a keyword, the line is ignored (did you mean " + nearest + "?)");
}

// Word 2 of CSV, PLOT, JSON, TABLES or SHEET: YES in any case switches the file on.
bool yes_word(const SpecLine& l) {
  std::string w = trim_trailing(l.word(2));
  cvrtupcase(w, w);
  if (w == "YES") return true;
  add_warning(warn_place(l.where) + "\"" + trim_trailing(l.word(2)) +
              "\" is not YES, no file is written");
  return false;
}

// A skew option, word k of the line: one of the four words, or the start of
// exactly one of them (read as that option with a warning); any other word,
// the start of two options among them, is an input error.  Returns the
// whole word.
std::string skew_option_word(const SpecLine& l, int k) {
  std::string opt(kSkewOptWidth, ' ');
  cvrtupcase(l.word(k), opt);
  opt = trim_trailing(opt);
  const char* meant = nullptr;
  int starts = 0;
  for (const char* o : kSkewOptions) {
    if (opt == o) return opt;
    if (!opt.empty() && std::string_view(o).substr(0, opt.size()) == opt) {
      meant = o;
      ++starts;
    }
  }
  if (starts != 1)
    spec_error(l.where, "\"" + opt + "\" is not an option; write STATION, WEIGHTED, GENERALIZED or GENERAL/VAR");
  add_warning(warn_place(l.where) + "\"" + opt + "\" is read as " + meant + "; write the whole word");
  return meant;
}

void set_skew_option(const SpecLine& l, RunSpec& spec) {
  const std::string opt = skew_option_word(l, 2);
  spec.skew_opt = opt + std::string(kSkewOptWidth - opt.size(), ' ');
}

// COMPARE: one or more skew options to fit besides the one of SKEWOPT.  A
// repeated option and the main one are left out once the whole file has
// been read (compared_specs), as a later SKEWOPT line may name it.
void add_compared(const SpecLine& l, RunSpec& spec) {
  need_words(l, 2);
  if (l.nval >= kMaxWords)
    spec_error(l.where, "more than " + std::to_string(kMaxWords - 2) +
                            " skew options on one line; give the others on another COMPARE line");
  for (int k = 2; k <= l.nval; ++k) spec.compare.push_back({skew_option_word(l, k), l.where.line});
}

// LOTYPE: GB (the iterated Grubbs-Beck test) or MGBT, in any case.
void set_low_outlier_test(const SpecLine& l, RunSpec& spec) {
  std::string w = trim_trailing(l.word(2));
  for (char& c : w) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  if (w == "GB") {
    spec.lo_test = LowOutlierTest::kGrubbsBeck;
  } else if (w == "MGBT") {
    spec.lo_test = LowOutlierTest::kMultipleGrubbsBeck;
  } else {
    spec_error(l.where, "\"" + trim_trailing(l.word(2)) + "\" is not a low-outlier test; write GB or MGBT");
  }
}

// PAPER: LETTER or A4, in any case.
void set_paper(const SpecLine& l, RunSpec& spec) {
  std::string w = trim_trailing(l.word(2));
  cvrtupcase(w, w);
  if (w == "LETTER") {
    spec.paper = Paper::kLetter;
  } else if (w == "A4") {
    spec.paper = Paper::kA4;
  } else {
    spec_error(l.where, "\"" + trim_trailing(l.word(2)) + "\" is not a paper size; write LETTER or A4");
  }
}

// I and O: a quoted name runs to its closing mark, an unquoted one to the
// next blank.
void read_name(const SpecLine& l, std::string& dest) {
  const std::string w = trim_trailing(l.word(2));
  if (w[0] == '\'' || w[0] == '"') {
    read_free_value(l.buffer.substr(l.buffer.find(w[0])), dest, kNameWidth, l.where);
  } else {
    dest = pad_field(w, kNameWidth);
  }
}

void check_not_negative(const SpecLine& l, double v) {
  if (v < 0.0) spec_error(l.where, "the value " + trim_trailing(l.word(2)) + " is below zero");
}

// A regional skew beyond this size is no skew of annual peaks (the fit's
// own skew is held within the same bounds), and an error of a skew beyond
// kSkewErrorLimit (standard error or mean square error) says nothing.
constexpr double kSkewLimit = 9.0;
constexpr double kSkewErrorLimit = 10.0;

void check_skew(const SpecLine& l, double v) {
  if (!(std::fabs(v) <= kSkewLimit))
    spec_error(l.where, "the skew " + trim_trailing(l.word(2)) + " lies outside -" +
                            field_text("(I1)", kSkewLimit) + " to " + field_text("(I1)", kSkewLimit));
}

void check_skew_error(const SpecLine& l, double v) {
  check_not_negative(l, v);
  if (v > kSkewErrorLimit)
    spec_error(l.where, "the value " + trim_trailing(l.word(2)) + " is above " +
                            field_text("(I2)", kSkewErrorLimit) + ", more than the error of a skew can be");
}

void apply_skew_error(const SpecLine& l, RunSpec& spec) {
  need_numbers(l, 1);
  if (l.where.keyword == "SKEWMSE") {
    read_real(l, 2, spec.skew_mse);
    check_skew_error(l, spec.skew_mse);
    spec.skew_sd = std::sqrt(spec.skew_mse);
  } else {
    read_real(l, 2, spec.skew_sd);
    check_skew_error(l, spec.skew_sd);
    spec.skew_mse = spec.skew_sd * spec.skew_sd;
  }
}

void apply_clt(const SpecLine& l, RunSpec& spec) {
  need_numbers(l, 1);
  read_real(l, 2, spec.pctclt);
  if (!(spec.pctclt > 0.0 && spec.pctclt < 100.0))
    spec_error(l.where, "the percentage " + trim_trailing(l.word(2)) +
                            " lies outside 0 to 100 (both excluded)");
  spec.clt = true;
}

// AEP: one to eight annual exceedance probabilities a line (more on more
// lines; a line keeps its first ten words only), each above 0 and below 1.
void add_aeps(const SpecLine& l, RunSpec& spec) {
  need_words(l, 2);
  if (l.nval >= kMaxWords)
    spec_error(l.where, "more than " + std::to_string(kMaxWords - 2) +
                            " probabilities on one line; give the others on another AEP line");
  for (int k = 2; k <= l.nval; ++k) {
    double aep = 0.0;
    read_real(l, k, aep);
    if (!(aep > 0.0 && aep < 1.0))
      spec_error(l.where, "the annual exceedance probability " + trim_trailing(l.word(k)) +
                              " lies outside 0 to 1 (both excluded)");
    spec.aeps.push_back(aep);
  }
}

void apply_int_key(const SpecLine& l, int RunSpec::*member, RunSpec& spec) {
  need_numbers(l, 1);
  int v = 0;
  read_int(l, 2, v);
  const std::string& key = l.where.keyword;
  if (key == "HISTPERIOD") {
    if (v < 0 || v > kMaxPeriod)
      spec_error(l.where, "the length " + std::to_string(v) + " lies outside 0 to " +
                              std::to_string(kMaxPeriod) + " years");
  } else {
    check_year(l, v);
    (key == "BEGYEAR" ? spec.beg_year_line : spec.end_year_line) = l.where.line;
  }
  spec.*member = v;
}

void apply_output_switch(const SpecLine& l, const std::string& specfile, RunSpec& spec,
                         std::string& csv_outfile) {
  const std::string& key = l.where.keyword;
  if (!yes_word(l)) return;
  if (key == "CSV") {
    spec.csv_file = true;
    makefn_out(specfile, ".csv", kCsvChannel, csv_outfile);
    return;
  }
  // Optional outputs, switched on and created like the CSV file.
  if (key == "TABLES") {
    spec.tables_file = true;
    makefn_out(specfile, ".quantiles.csv", kQuantilesChannel, spec.quantiles_outfile);
    makefn_out(specfile, ".peaks.csv", kPeaksChannel, spec.peaks_outfile);
    return;
  }
  if (key == "SHEET") {
    start_sheet(specfile, spec);
    return;
  }
  const bool plot = key == "PLOT";
  (plot ? spec.plot_file : spec.json_file) = true;
  makefn_out(specfile, plot ? ".svg" : ".json", plot ? kPlotChannel : kJsonChannel,
             plot ? spec.plot_outfile : spec.json_outfile);
}

// Applies one keyword line.
void apply_keyword(const SpecLine& l, const std::string& specfile, RunSpec& spec,
                   std::string& csv_outfile) {
  const std::string& key = l.where.keyword;
  struct RealKey {
    const char* name;
    double RunSpec::*member;
  };
  static const RealKey kRealKeys[] = {
      {"GENSKEW", &RunSpec::skew_gen}, {"URB/REG", &RunSpec::urb_reg},
      {"LOHIST", &RunSpec::lo_hist},   {"LOTHRESH", &RunSpec::gbthresh0},
      {"HISYS", &RunSpec::hi_sys},     {"HITHRESH", &RunSpec::hi_thresh},
      {"LATITUDE", &RunSpec::latitude}, {"LONGITUDE", &RunSpec::longitude}};
  struct IntKey {
    const char* name;
    int RunSpec::*member;
  };
  static const IntKey kIntKeys[] = {{"BEGYEAR", &RunSpec::beg_year},
                                    {"ENDYEAR", &RunSpec::end_year},
                                    {"HISTPERIOD", &RunSpec::hist_period}};

  if (key == "STATION") {
    set_station(l.buffer, spec.station);
    return;
  }
  if (key == "THRESHOLD") {
    add_threshold(l, spec);
    return;
  }
  for (const RealKey& r : kRealKeys)
    if (key == r.name) {
      need_numbers(l, 1);
      read_real(l, 2, spec.*r.member);
      if (r.member == &RunSpec::skew_gen) check_skew(l, spec.skew_gen);
      return;
    }
  for (const IntKey& k : kIntKeys)
    if (key == k.name) {
      apply_int_key(l, k.member, spec);
      return;
    }
  if (key == "SKEWMSE" || key == "SKEWSD") {
    apply_skew_error(l, spec);
    return;
  }
  if (key == "CLT") {
    apply_clt(l, spec);
    return;
  }
  if (key == "AEP") {
    add_aeps(l, spec);
    return;
  }
  if (key == "COMPARE") {
    add_compared(l, spec);
    return;
  }
  if (key == "CONFLEVEL") {
    need_numbers(l, 1);
    read_real(l, 2, spec.conf_level);
    if (!(spec.conf_level > 0.5 && spec.conf_level < 1.0))
      spec_error(l.where, "the confidence level " + trim_trailing(l.word(2)) +
                              " lies outside 0.5 to 1 (both excluded)");
    return;
  }
  need_words(l, 2);
  if (key == "I") {
    read_name(l, spec.data_filename);
  } else if (key == "O") {
    read_name(l, spec.output_filename);
    add_warning(warn_place(l.where) + "not used: the outputs are named after the specification file");
  } else if (key == "SKEWOPT") {
    set_skew_option(l, spec);
  } else if (key == "LOTYPE") {
    set_low_outlier_test(l, spec);
  } else if (key == "PAPER") {
    set_paper(l, spec);
  } else if (key == "GAGEBASE") {
    need_numbers(l, 1);
    read_real(l, 2, spec.gage_base_q);
    spec.gage_base_q = std::max(spec.gage_base_q, 1e-99);
  } else if (key == "SITE" || key == "UNITS") {
    (key == "SITE" ? spec.site : spec.units) = trim_trailing(l.word(2));
  } else {  // CSV, PLOT, JSON, TABLES, SHEET
    apply_output_switch(l, specfile, spec, csv_outfile);
  }
}

// A file without a single keyword line is no specification file; a peak file
// as downloaded (tab-separated, with an agency_cd header row) is named as such.
[[noreturn]] void no_keyword_line(const std::string& name, bool rdb) {
  file_error(name, rdb ? "this is an annual peak-flow (RDB) file, not a specification file; "
                         "run torrenta-import on it first and analyse the specification file it writes"
                       : "no keyword line; this is not a specification file");
}

}  // namespace

void start_sheet(const std::string& specfile, RunSpec& spec) {
  if (spec.sheet_file) return;
  spec.sheet_file = true;
  makefn_out(specfile, ".sheet.pdf", kSheetPdfChannel, spec.sheet_pdf_outfile);
  makefn_out(specfile, ".sheet.png", kSheetPngChannel, spec.sheet_png_outfile);
}

int read_spec_file(std::istream& in, const std::string& specfile, RunSpec& spec,
                   std::string& csv_outfile) {
  const std::string name = trim_trailing(specfile);
  spec.source = name;
  std::string words[kWordSlots];
  for (std::string& w : words) w.assign(kLineBuffer, ' ');
  SpecLine l;
  l.words = words;
  InputLines lines(in, name, kMaxSpecLines);
  int keyword_lines = 0;
  bool rdb = false;
  while (lines.next(l.buffer)) {
    readio1(l.buffer, l.nval, words);
    std::string key = words[0];
    cvrtupcase(words[0], key);
    l.where = InputPlace{name, lines.count(), trim_trailing(key)};
    if (is_keyword(l.where.keyword)) {
      ++keyword_lines;
      apply_keyword(l, specfile, spec, csv_outfile);
    } else {
      rdb = rdb || l.where.keyword == "AGENCY_CD";
      if (!rdb) note_unknown_word(l);
    }
  }
  if (keyword_lines == 0) no_keyword_line(name, rdb);
  if (spec.clt && static_cast<int>(spec.thresholds.size()) >= kMaxThresholds)
    file_error(name, "with CLT at most " + std::to_string(kMaxThresholds - 1) +
                         " THRESHOLD lines may be given");
  return lines.count();
}

namespace {

// The analysis period: both ends given, the first not after the last.
void check_period(const RunSpec& spec) {
  const std::string file = spec.source.empty() ? "the specification file" : spec.source;
  for (const auto& [line, key] : {std::pair{spec.beg_year_line, "BEGYEAR"}, std::pair{spec.end_year_line, "ENDYEAR"}})
    if (line == 0 && !spec.source.empty())
      file_error(file, std::string("no ") + key + " line; the analysis period needs its first (BEGYEAR) "
                       "and last (ENDYEAR) year");
  if (spec.beg_year > spec.end_year)
    file_error(file, "BEGYEAR " + std::to_string(spec.beg_year) + " (line " +
                         std::to_string(spec.beg_year_line) + ") lies after ENDYEAR " +
                         std::to_string(spec.end_year) + " (line " +
                         std::to_string(spec.end_year_line) + ")");
}

}  // namespace

void derive_spec(RunSpec& spec) {
  check_period(spec);
  spec.lgbthresh0 = std::log10(std::max(spec.gbthresh0, 1e-99));
  const long long years = static_cast<long long>(spec.end_year) - spec.beg_year + 1;
  if (years > kMaxPeriod) {
    const std::string msg = "Input error in the specification file: the period BEGYEAR " +
                            std::to_string(spec.beg_year) + " to ENDYEAR " +
                            std::to_string(spec.end_year) + " holds " + std::to_string(years) +
                            " years; at most " + std::to_string(kMaxPeriod) + " are allowed";
    console({msg});
    stop_run(kExitInputError, msg);
  }
  // A reversed period holds no year; keep n within the 32-bit range.
  spec.n = static_cast<int>(std::max<long long>(years, std::numeric_limits<int>::min()));
  if (spec.hist_period == -99) spec.hist_period = spec.n;
  const std::string opt = trim_trailing(spec.skew_opt);
  if (opt == "STATION") {
    spec.skew_mse = 1e10;
  } else if (opt == "GENERALIZED") {
    spec.skew_mse = 0.0;
  } else if (opt == "GENERAL/VAR") {
    spec.skew_mse = -spec.skew_mse;
  }
}

std::string skew_option_of(const std::string& word) {
  std::string opt = word;
  for (char& c : opt) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  for (const char* o : kSkewOptions)
    if (opt == o) return opt;
  return "";
}

namespace {

// The regional skew settings a skew option needs that the file does not
// give ("" when it gives them): the skew itself for all but STATION, and
// for the two that weigh it by its error the error too.
std::string missing_regional_skew(const RunSpec& given, const std::string& opt) {
  if (opt == "STATION") return "";
  const bool skew = given.skew_gen != 1e-99;
  const bool error = given.skew_mse != 1e-99;
  if (opt == "GENERALIZED") return skew ? "" : "a regional skew (GENSKEW)";
  if (skew && error) return "";
  return std::string(skew ? "" : "a regional skew (GENSKEW)") + (skew || error ? "" : " and ") +
         (error ? "" : "its error (SKEWSD or SKEWMSE)");
}

}  // namespace

std::vector<RunSpec> compared_specs(const RunSpec& given) {
  std::vector<RunSpec> specs;
  std::vector<std::string> seen = {trim_trailing(given.skew_opt)};
  for (const ComparedOption& c : given.compare) {
    if (std::find(seen.begin(), seen.end(), c.skew_opt) != seen.end()) continue;
    seen.push_back(c.skew_opt);
    const std::string missing = missing_regional_skew(given, c.skew_opt);
    const std::string what = c.skew_opt + " needs " + missing + ", which the file does not give";
    if (!missing.empty() && c.line > 0) spec_error(InputPlace{given.source, c.line, "COMPARE"}, what);
    if (!missing.empty()) file_error(given.source, "the compared skew option " + what);
    RunSpec s = given;
    s.skew_opt = c.skew_opt + std::string(kSkewOptWidth - c.skew_opt.size(), ' ');
    s.compare.clear();
    derive_spec(s);
    specs.push_back(std::move(s));
  }
  return specs;
}

}  // namespace torrenta
