/*
 * Fills a RunSpec from keyword lines and then works out the values that depend on several of them.
 * read_spec_file splits each line into words, upper-cases word 1 and hands the line to
 * apply_keyword, which stores the values at once, so a repeated single-value keyword overrides the
 * earlier one while THRESHOLD rows add up. A line with too few words or too many rows stops the
 * run. derive_spec belongs after the last line has been read, and once only, since it changes
 * skew_mse in place.
 */
#include "driver/spec_file.h"

#include <algorithm>
#include <cmath>
#include <istream>
#include <limits>
#include <string_view>

#include "utilityfuncs/file_names.h"
#include "utilityfuncs/fortran_format.h"
#include "utilityfuncs/input_line.h"
#include "utilityfuncs/run_stop.h"

namespace torrenta {

namespace {

constexpr int kStationColumn = 9;  // the station text starts in this column

// One line being read: its buffer, its words and its place in the file.
struct SpecLine {
  // The raw line is kept beside its words because the station text is cut by column and may hold
  // blanks. The words belong to read_spec_file and outlive the line, so slots beyond nval are not
  // to be read.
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

// Mends the fixed word positions: a line with fewer words than its keyword
// reads is an error instead of reading the words of an earlier line.
void need_words(const SpecLine& l, int words) {
  // nval counts the keyword too: a THRESHOLD line needs 5 words, and with 3 found the message says
  // that it needs 4 values and found 2.
  if (l.nval < words)
    spec_error(l.where, "needs " + std::to_string(words - 1) + " value" +
                            (words > 2 ? "s" : "") + " after the keyword, found " +
                            std::to_string(l.nval - 1));
}

void read_int(const SpecLine& l, int k, int& dest) { read_free_value(l.word(k), dest, l.where); }
void read_real(const SpecLine& l, int k, double& dest) { read_free_value(l.word(k), dest, l.where); }

// Centres the text of columns 9 to 80 in the 80-column station field; a blank
// text leaves the field as it was.
void set_station(const std::string& buffer, std::string& station) {
  // Only trailing blanks go, so leading blanks count as text when centring. The buffer must hold
  // at least 8 characters, or substr throws.
  const std::string text =
      trim_trailing(std::string_view(buffer).substr(kStationColumn - 1, kLineColumns - kStationColumn + 1));
  const int len = static_cast<int>(text.size());
  if (len == 0) return;
  // Integer division leaves the odd blank on the right: 11 characters in 80 columns get 34 blanks
  // before and 35 after.
  const int j = (kNameWidth - len) / 2;
  station.assign(kNameWidth, ' ');
  station.replace(static_cast<std::size_t>(j), text.size(), text);
}

void add_threshold(const SpecLine& l, RunSpec& spec) {
  need_words(l, 5);
  // Tested before the row is read, so the list never grows beyond kMaxThresholds.
  if (static_cast<int>(spec.thresholds.size()) >= kMaxThresholds)
    spec_error(l.where, "more than " + std::to_string(kMaxThresholds) + " threshold rows");
  ThresholdRow row;
  read_int(l, 2, row.tyr_beg);
  read_int(l, 3, row.tyr_end);
  read_real(l, 4, row.tl_in);
  read_real(l, 5, row.tu_in);
  spec.thresholds.push_back(row);
}

// Applies one keyword line; a line whose word 1 is no keyword is ignored.
void apply_keyword(const SpecLine& l, const std::string& specfile, RunSpec& spec,
                   std::string& csv_outfile) {
  const std::string& key = l.where.keyword;
  struct RealKey {
    const char* name;
    double RunSpec::*member;
  };
  // Each entry ties a keyword to the member it fills; a further keyword with one real value needs
  // only a new entry here.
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
      need_words(l, 2);
      read_real(l, 2, spec.*r.member);
      return;
    }
  for (const IntKey& k : kIntKeys)
    if (key == k.name) {
      need_words(l, 2);
      read_int(l, 2, spec.*k.member);
      return;
    }
  // Unknown words leave before the word count is tested, so a one-word remark is no error. A new
  // keyword needs both a place in this list and a branch below: with the first alone it would fall
  // into the final else and be read as CLT.
  const bool known = key == "I" || key == "O" || key == "SKEWOPT" || key == "SKEWMSE" ||
                     key == "SKEWSD" || key == "GAGEBASE" || key == "CSV" || key == "CLT" ||
                     key == "PLOT" || key == "JSON";
  if (!known) return;
  need_words(l, 2);
  if (key == "I") {
    read_free_value(l.word(2), spec.data_filename, kNameWidth, l.where);
  } else if (key == "O") {
    read_free_value(l.word(2), spec.output_filename, kNameWidth, l.where);
  } else if (key == "SKEWOPT") {
    // Upper-cased because derive_spec compares the option with upper-case names.
    cvrtupcase(l.word(2), spec.skew_opt);
  } else if (key == "SKEWMSE") {
    // SKEWMSE and SKEWSD describe the same quantity, so each sets both members and the later line
    // wins: SKEWSD 0.5 gives a skew_mse of 0.25.
    read_real(l, 2, spec.skew_mse);
    spec.skew_sd = std::sqrt(spec.skew_mse);
  } else if (key == "SKEWSD") {
    read_real(l, 2, spec.skew_sd);
    spec.skew_mse = spec.skew_sd * spec.skew_sd;
  } else if (key == "GAGEBASE") {
    read_real(l, 2, spec.gage_base_q);
    // The floor keeps the flow above zero so that it has a logarithm; an input of 0 becomes 1e-99.
    spec.gage_base_q = std::max(spec.gage_base_q, 1e-99);
  } else if (key == "CSV") {
    // Any word other than YES leaves the flag alone, so it does not undo an earlier YES.
    if (trim_trailing(l.word(2)) == "YES") {
      spec.csv_file = true;
      makefn_out(specfile, ".csv", kCsvChannel, csv_outfile);
    }
  } else if (key == "PLOT" || key == "JSON") {
    // Optional outputs, switched on and created like the CSV file.
    if (trim_trailing(l.word(2)) == "YES") {
      const bool plot = key == "PLOT";
      (plot ? spec.plot_file : spec.json_file) = true;
      makefn_out(specfile, plot ? ".svg" : ".json", plot ? kPlotChannel : kJsonChannel,
                 plot ? spec.plot_outfile : spec.json_outfile);
    }
  } else {  // CLT
    read_real(l, 2, spec.pctclt);
    spec.clt = true;
  }
}

}  // namespace

int read_spec_file(std::istream& in, const std::string& specfile, RunSpec& spec,
                   std::string& csv_outfile) {
  const std::string name = trim_trailing(specfile);
  std::string words[kWordSlots];
  for (std::string& w : words) w.assign(kLineBuffer, ' ');
  SpecLine l;
  l.words = words;
  int lines = 0;
  while (lines < kMaxSpecLines && read_input_line(in, name, l.buffer)) {
    ++lines;
    readio1(l.buffer, l.nval, words);
    std::string key = words[0];
    cvrtupcase(words[0], key);
    l.where = InputPlace{name, lines, trim_trailing(key)};
    apply_keyword(l, specfile, spec, csv_outfile);
  }
  // Tested after the last line because CLT may stand before or after the THRESHOLD lines. With CLT
  // the limit is one row lower, and no single line is at fault, so the message names only the
  // file.
  if (spec.clt && static_cast<int>(spec.thresholds.size()) >= kMaxThresholds) {
    const std::string msg = "Input error in file " + name + ": with CLT at most " +
                            std::to_string(kMaxThresholds - 1) + " THRESHOLD lines may be given";
    console({msg});
    stop_run(kExitInputError, msg);
  }
  return lines;
}

void derive_spec(RunSpec& spec) {
  // A threshold of 0 is raised to 1e-99 first and gives -99 instead of minus infinity.
  spec.lgbthresh0 = std::log10(std::max(spec.gbthresh0, 1e-99));
  // Both end years count, so 1950 to 2020 gives 71. The wider type keeps extreme years from
  // overflowing before the limit is tested.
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
  // Has to follow the assignment of n, which replaces the value -99.
  if (spec.hist_period == -99) spec.hist_period = spec.n;
  // Any other option leaves skew_mse as read. GENERAL/VAR turns 0.3 into -0.3, and a second call
  // would turn it back. skew_sd is not adjusted, so from here on it need not be the root of
  // skew_mse.
  const std::string opt = trim_trailing(spec.skew_opt);
  if (opt == "STATION") {
    spec.skew_mse = 1e10;
  } else if (opt == "GENERALIZED") {
    spec.skew_mse = 0.0;
  } else if (opt == "GENERAL/VAR") {
    spec.skew_mse = -spec.skew_mse;
  }
}

}  // namespace torrenta
