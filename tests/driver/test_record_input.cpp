// A record analysed in memory, and an analysis whose outputs are discarded,
// against the program's own run on the same files.  The Python module rests
// on both; these run in the sanitizer build too, where the module is not
// built.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "console_capture.h"
#include "driver/driver.h"
#include "driver/record_input.h"
#include "driver/run_folder.h"
#include "utilityfuncs/file_names.h"

namespace torrenta {
namespace {

namespace fs = std::filesystem;
using testrun::RunFolder;

// The JSON text without the two settings that name files.
std::string without_file_names(const std::string& json) {
  // Works line by line, so it relies on the JSON giving each of these settings a line of its own;
  // anything else on such a line is dropped too. The kept lines are joined again with a newline
  // each, so a missing newline at the end of one text makes no difference.
  std::istringstream in(json);
  std::string kept;
  for (std::string line; std::getline(in, line);)
    if (line.find("\"spec_file\":") == std::string::npos && line.find("\"data_file\":") == std::string::npos)
      kept += line + "\n";
  return kept;
}

// Takes the names directly inside the folder, without descending. The set makes the order of
// iteration irrelevant; a file rewritten under the same name does not show.
std::set<std::string> listing(const fs::path& folder) {
  std::set<std::string> names;
  for (const fs::directory_entry& e : fs::directory_iterator(folder)) names.insert(e.path().filename().string());
  return names;
}

// 40 gauged years, a historical period above 9000 with one flood, an
// interval year and a regional skew: the files and the same record.
RecordInput gauge_record() {
  RecordInput in;
  for (int i = 0; i < 40; ++i) {
    // Years and flows are parallel, so the skip leaves out both entries. The flows peak at 5567.5
    // for i = 37 (1200 + 310 * 12 + 17.5 * 37), well below the threshold of 9000.
    if (1961 + i == 1975) continue;  // the interval year
    in.years.push_back(1961 + i);
    in.flows.push_back(1200.0 + 310.0 * ((i * 7) % 13) + 17.5 * i);
  }
  // The flood comes after the later years, so the record is not in order of year. At 11800 it lies
  // above the 9000 that holds for 1931 to 1960.
  in.years.push_back(1938);
  in.flows.push_back(11800.0);
  in.intervals.push_back({1975, 2500.0, 4000.0});
  // Only the beginning is set. The end is left to the analysis, while the settings file states
  // ENDYEAR 2000, the last year of the record.
  in.begin = 1931;
  in.thresholds = std::vector<RecordThreshold>{{1931, 1960, 9000.0, HUGE_VAL}, {1961, 2000, 0.0, HUGE_VAL}};
  in.genskew = -0.1;
  in.skewsd = 0.4;
  in.skewopt = "WEIGHTED";
  in.station = "Test Creek";
  return in;
}

// The peaks are taken from gauge_record(), but the settings, the thresholds and the interval are
// written out again, so a change there must be made in both places. The streams close on return,
// which puts the files on disk before a run reads them.
void write_gauge_files(const fs::path& folder) {
  const RecordInput in = gauge_record();
  std::ofstream spec(folder / "gauge.spc");
  spec << "I peaks.txt\nSTATION Test Creek\nBEGYEAR 1931\nENDYEAR 2000\n"
          "THRESHOLD 1931 1960 9000 1e99\nTHRESHOLD 1961 2000 0 1e99\n"
          "GENSKEW -0.1\nSKEWSD 0.4\nSKEWOPT WEIGHTED\nCSV YES\nJSON YES\n";
  std::ofstream data(folder / "peaks.txt");
  // The default stream precision is six significant digits. The present flows fit (5567.5 needs
  // five); a longer one would be rounded in the file only, and the two analyses would then differ.
  for (std::size_t i = 0; i < in.years.size(); ++i) data << "Q " << in.years[i] << " " << in.flows[i] << "\n";
  data << "QINT 1975 2500 4000\n";
}

TEST(RecordInput, GivesTheResultsOfItsFiles) {
  RunFolder files;
  write_gauge_files(files.path());
  ASSERT_EQ(files.run("gauge.spc"), 0) << files.read("console.txt");
  RecordOutcome out;
  {
    // The block ends the capture before the comparisons that follow.
    ConsoleCapture console;
    EXPECT_EQ(analyse_record(gauge_record(), out), 0);
  }
  EXPECT_EQ(without_file_names(out.json_text), without_file_names(files.read("gauge.json")));
  // The comparison above drops this line from both texts, so the empty name of a record held in
  // memory is checked separately.
  EXPECT_NE(out.json_text.find("\"spec_file\": \"\""), std::string::npos);
}

TEST(RecordInput, DiscardedOutputsLeaveTheFolderAsItWas) {
  RunFolder files;
  write_gauge_files(files.path());
  // Taken once the input files exist and before the analysis, so that any name added later comes
  // from the analysis.
  const std::set<std::string> before = listing(files.path());
  OutputSwitches switches;
  switches.json_text = true;
  switches.discard_outputs = true;
  AnalysisOutcome out;
  {
    ConsoleCapture console;
    analyse_spec_file((files.path() / "gauge.spc").string(), switches, out);
  }
  EXPECT_EQ(out.status, 0);
  EXPECT_TRUE(out.written.empty());
  // Must precede the ordinary run below, which writes its outputs, gauge.json among them, into the
  // same folder.
  EXPECT_EQ(listing(files.path()), before);  // no report, CSV, JSON or temporary
  ASSERT_EQ(files.run("gauge.spc"), 0);
  EXPECT_EQ(without_file_names(out.json_text), without_file_names(files.read("gauge.json")));
}

TEST(RecordInput, AStopNamesTheValue) {
  // The change is a plain function pointer, so the lambdas cannot capture anything; each edits the
  // record it is handed.
  struct Case {
    const char* what;
    void (*change)(RecordInput&);
    int status;
    const char* message;
  };
  // The messages identify an interval by its year and a threshold row by its position from zero:
  // thresholds[1] is the row that begins in 1961. The skew option is quoted in capitals, whatever
  // case it was given in.
  const Case cases[] = {
      {"reversed interval", [](RecordInput& in) { in.intervals.push_back({1980, 5000.0, 3000.0}); }, 1,
       "Input error in intervals[1980]: lower bound 5000 exceeds upper bound 3000"},
      {"near miss of a skew option", [](RecordInput& in) { in.skewopt = "statoin"; }, 1,
       "Input error in skewopt: \"STATOIN\" is not an option; write STATION, WEIGHTED, GENERALIZED or GENERAL/VAR"},
      {"reversed threshold row", [](RecordInput& in) { (*in.thresholds)[1].end_year = 1950; }, 1,
       "Input error in thresholds[1]: the first year 1961 lies after the last 1950"},
      {"period after its end", [](RecordInput& in) { in.begin = 2001; }, 1,
       "Input error: BEGYEAR 2001 (begin) lies after ENDYEAR 2000 (end)"},
      {"no year at all", [](RecordInput& in) { in = RecordInput(); }, 1,
       "Input error in begin: no year given, and the record holds no peak to take it from"},
  };
  for (const Case& c : cases) {
    // Every case starts from a fresh valid record, so the one change is the sole cause of the
    // stop.
    RecordInput in = gauge_record();
    c.change(in);
    RecordOutcome out;
    // Declared inside the loop so that the text searched below belongs to this case and not to an
    // earlier one.
    ConsoleCapture console;
    EXPECT_EQ(analyse_record(in, out), c.status) << c.what;
    EXPECT_EQ(out.message, c.message) << c.what;
    EXPECT_NE(console.text().find(c.message), std::string::npos) << c.what;
    EXPECT_TRUE(out.json_text.empty()) << c.what;
  }
}


// The default rows against rows written out by hand from the import's rules:
// runs of years with a systematic peak, and one historical period per
// stretch outside them that holds historic peaks.
TEST(RecordInput, DefaultRowsFollowTheRunsAndTheHistoricStretches) {
  struct Case {
    const char* what;
    std::vector<long long> years;
    std::vector<long long> historic;
    std::vector<RecordInterval> intervals;
    std::optional<long long> historic_begin;
    std::optional<double> historic_threshold;
    std::vector<RecordThreshold> rows;
  };
  // An upper bound of infinity marks a row or an interval as open above.
  const double inf = HUGE_VAL;
  // With the flow equal to the year, an expected lower bound shows which flood set it. In the case
  // with floods before and after the record, 1900 to 1949 gets 1900, the gap 1952 to 1954 holds no
  // flood and gets no row, and 1957 to 1990 gets 1958, the smaller of its two floods. For the
  // historic intervals the candidates are 700, the upper bound standing in for a zero lower one,
  // and 900; the smaller is expected.
  const Case cases[] = {
      {"one run", {1950, 1951, 1952}, {}, {}, {}, {}, {{1950, 1952, 0, inf}}},
      {"a gap and a year given twice", {1950, 1951, 1954, 1951, 1955}, {}, {}, {}, {},
       {{1950, 1951, 0, inf}, {1954, 1955, 0, inf}}},
      {"an interval joins the runs", {1950, 1952}, {}, {{1951, 10.0, inf}}, {}, {}, {{1950, 1952, 0, inf}}},
      {"floods before and after the record, a gap without one", {1900, 1950, 1951, 1955, 1956, 1958, 1990},
       {1900, 1958, 1990}, {}, {}, {},
       {{1900, 1949, 1900, inf}, {1950, 1951, 0, inf}, {1955, 1956, 0, inf}, {1957, 1990, 1958, inf}}},
      {"a flood in a gap", {1950, 1951, 1953, 1956, 1957}, {1953}, {}, {}, {},
       {{1950, 1951, 0, inf}, {1952, 1955, 1953, inf}, {1956, 1957, 0, inf}}},
      {"the smallest flood of a stretch", {1890, 1900, 1950, 1951}, {1900, 1890}, {}, {}, {},
       {{1890, 1949, 1890, inf}, {1950, 1951, 0, inf}}},
      {"the threshold given", {1890, 1900, 1950, 1951}, {1890, 1900}, {}, {}, 5000.0,
       {{1890, 1949, 5000, inf}, {1950, 1951, 0, inf}}},
      {"a historic interval: its lower bound, or the upper when that is 0", {1950, 1951}, {1900, 1910},
       {{1900, 0.0, 700.0}, {1910, 900.0, inf}}, {}, {}, {{1900, 1949, 700, inf}, {1950, 1951, 0, inf}}},
      {"historic_begin moves the first period", {1900, 1950, 1951}, {1900}, {}, 1880, 5000.0,
       {{1880, 1949, 5000, inf}, {1950, 1951, 0, inf}}},
      {"historic_begin opens a period without floods", {1950, 1951}, {}, {}, 1920, 5000.0,
       {{1920, 1949, 5000, inf}, {1950, 1951, 0, inf}}},
  };
  for (const Case& c : cases) {
    RecordInput in;
    in.years = c.years;
    for (long long y : c.years) in.flows.push_back(static_cast<double>(y));  // the flow of a year is its number
    in.historic = c.historic;
    in.intervals = c.intervals;
    in.historic_begin = c.historic_begin;
    in.historic_threshold = c.historic_threshold;
    const std::vector<RecordThreshold> rows = default_thresholds(in);
    // Fatal, because the loop indexes both lists by the same i and would read past the end of a
    // shorter expected list.
    ASSERT_EQ(rows.size(), c.rows.size()) << c.what;
    for (std::size_t i = 0; i < rows.size(); ++i) {
      EXPECT_EQ(rows[i].begin_year, c.rows[i].begin_year) << c.what << " row " << i;
      EXPECT_EQ(rows[i].end_year, c.rows[i].end_year) << c.what << " row " << i;
      EXPECT_EQ(rows[i].lower, c.rows[i].lower) << c.what << " row " << i;
      // Exact equality also holds between two infinities, where a tolerance would fail because
      // their difference is not a number.
      EXPECT_EQ(rows[i].upper, c.rows[i].upper) << c.what << " row " << i;
    }
  }
}

}  // namespace
}  // namespace torrenta
