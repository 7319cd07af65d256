// Mistakes people make when they write the input files by hand or export
// them from a spreadsheet, run through the real executable on the bundled
// example gauge.  Each is either an input error naming the file, the line and
// the rule, or a warning (on the console, in the report's WARNINGS block and
// in the JSON results) with an analysis that is otherwise the one meant.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "utilityfuncs/run_stop.h"
#include "driver/run_folder.h"

namespace torrenta {
namespace {

namespace fs = std::filesystem;

using testrun::read_file;

const fs::path kExamples = fs::path(TORRENTA_TEST_DIR).parent_path() / "examples";
const std::string kSpec = read_file(kExamples / "willow_fork.spc");
const std::string kPeaks = read_file(kExamples / "willow_fork_peaks.txt");

// `text` with the line that starts with `start` replaced by `line` (empty:
// removed).  The line must be there.
std::string with_line(const std::string& text, const std::string& start, const std::string& line) {
  const std::size_t p = text.rfind("\n" + start) + 1;
  EXPECT_NE(p, 0u) << "no line " << start;
  const std::size_t e = text.find('\n', p);
  return text.substr(0, p) + line + (line.empty() ? "" : "\n") + text.substr(e + 1);
}

std::string replace_all(std::string s, const std::string& from, const std::string& to) {
  for (std::size_t p = s.find(from); p != std::string::npos; p = s.find(from, p + to.size()))
    s.replace(p, from.size(), to);
  return s;
}

// A line of the report's input summary: the label from column 31, the value
// right-aligned in columns 59 to 67.
std::string summary_row(const std::string& label, const std::string& value) {
  std::string l = std::string(30, ' ') + label;
  l.resize(58, ' ');
  return l + std::string(9 - value.size(), ' ') + value;
}

std::string shell_quote(const std::string& s) {
  std::string q = "'";
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

// A scratch folder with a work folder where torrenta runs.
class Scratch {
 public:
  explicit Scratch(const std::string& name)
      : root_(fs::temp_directory_path() / ("torrenta_mistake_" + name)) {
    fs::remove_all(root_);
    fs::create_directories(root_ / "work");
  }
  ~Scratch() {
    std::error_code ec;
    fs::remove_all(root_, ec);
  }
  fs::path work() const { return root_ / "work"; }
  void put(const std::string& name, const std::string& text) const {
    const fs::path p = work() / name;
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << text;
  }
  // Runs torrenta on `arg` with standard input at its end; the status.
  int run(const std::string& arg, int limit = 60) {
    const std::string cmd = "cd " + shell_quote(work().string()) + " && (timeout -k 5 " +
                            std::to_string(limit) + " '" TORRENTA_EXE "' " + shell_quote(arg) +
                            " < /dev/null > ../out 2>&1; echo $? > ../status)";
    if (std::system(cmd.c_str()) != 0) ADD_FAILURE() << "shell failed: " << cmd;
    out_ = read_file(root_ / "out");
    int status = -1;
    std::ifstream(root_ / "status") >> status;
    return status;
  }
  const std::string& out() const { return out_; }
  std::string file(const std::string& name) const { return read_file(work() / name); }
  bool has(const std::string& name) const { return fs::exists(work() / name); }

 private:
  fs::path root_;
  std::string out_;
};

// True for the heading line with the date and time of the run
// ("Thu Dec 24 00:57:31 2026"): a time hh:mm:ss in it.
bool is_date_line(const std::string& l) {
  for (std::size_t i = 0; i + 8 <= l.size(); ++i) {
    const auto d = [&](std::size_t k) { return l[i + k] >= '0' && l[i + k] <= '9'; };
    if (d(0) && d(1) && l[i + 2] == ':' && d(3) && d(4) && l[i + 5] == ':' && d(6) && d(7)) return true;
  }
  return false;
}

// The report without its date line and its WARNINGS block, and without the
// lines that hold any of `differ` (lines that echo the mistake itself).
std::string analysis_of(const std::string& report, const std::vector<std::string>& differ) {
  std::istringstream in(report.substr(0, report.find("WARNINGS")));
  std::string kept;
  for (std::string l; std::getline(in, l);) {
    if (is_date_line(l)) continue;  // the date and time of the run
    bool skip = false;
    for (const std::string& d : differ) skip = skip || l.find(d) != std::string::npos;
    if (!skip) kept += l + "\n";
  }
  return kept.substr(0, kept.find_last_not_of(" \n") + 1);  // and the blank lines before the block
}

struct Mistake {
  std::string name;
  std::string spec = kSpec;    // site.spc
  std::string peaks = kPeaks;  // willow_fork_peaks.txt
  int status = kExitNormal;
  std::vector<std::string> says;  // the message or warning, on the console
  // For a warning: the inputs meant (empty: the example as bundled), whose
  // report must match apart from the lines that hold any of `differ`.
  bool compare = true;
  std::string meant_spec = kSpec;
  std::string meant_peaks = kPeaks;
  std::vector<std::string> differ;
  std::vector<std::string> report;  // other lines or parts the report must hold
};

void PrintTo(const Mistake& m, std::ostream* os) { *os << m.name; }

Mistake error(std::string name, std::string spec, std::string peaks, int status, std::string says) {
  Mistake m;
  m.name = name;
  m.spec = std::move(spec);
  m.peaks = std::move(peaks);
  m.status = status;
  m.says = {std::move(says)};
  m.compare = false;
  return m;
}

Mistake warning(std::string name, std::string spec, std::string peaks, std::string says) {
  Mistake m;
  m.name = name;
  m.spec = std::move(spec);
  m.peaks = std::move(peaks);
  m.says = {std::move(says)};
  return m;
}

std::string spec_line(const std::string& start, const std::string& line) {
  return with_line(kSpec, start, line);
}

const char* const kOptions = "write STATION, WEIGHTED, GENERALIZED or GENERAL/VAR";
const char* const kSeparators = "thousands separators (15,000) and decimal commas (-0,1) are not allowed";

std::vector<Mistake> mistakes() {
  std::vector<Mistake> v;
  // Keywords.  Lines: 3 I, 4 STATION, 5 BEGYEAR, 6 ENDYEAR, 7 HISTPERIOD,
  // 8 and 9 THRESHOLD, 10 GENSKEW, 11 SKEWSD, 12 SKEWOPT, 13 CSV.
  {
    Mistake m = warning("GenskwTypo", spec_line("GENSKEW", "GENSKW -0.10"), kPeaks,
                        "site.spc, line 10: \"GENSKW\" is not a keyword, the line is ignored "
                        "(did you mean GENSKEW?)");
    m.meant_spec = spec_line("GENSKEW", "");  // the line ignored, as a comment
    m.differ = {"Generalized Skew"};
    v.push_back(m);
  }
  for (const auto& [line, nearest] :
       std::vector<std::pair<std::string, std::string>>{{"LOTHRES 2000", "LOTHRESH"},
                                                        {"REGSKEW -0.3", "GENSKEW"},
                                                        {"SKEW_SD 0.1", "SKEWSD"},
                                                        {"BEGINYEAR 1960", "BEGYEAR"}}) {
    const std::string word = line.substr(0, line.find(' '));
    Mistake m = warning("", kSpec + line + "\n", kPeaks,
                        "site.spc, line 14: \"" + word + "\" is not a keyword, the line is ignored "
                        "(did you mean " + nearest + "?)");
    m.name = "UnknownWord_" + replace_all(word, "_", "");
    v.push_back(m);
  }
  // Option words.
  v.push_back(error("SkewoptNearStation", spec_line("SKEWOPT", "SKEWOPT STATON"), kPeaks,
                    kExitInputError,
                    std::string("site.spc, line 12, SKEWOPT: \"STATON\" is not an option; ") + kOptions));
  {
    Mistake m = warning("SkewoptStartOfWeighted", spec_line("SKEWOPT", "SKEWOPT weight"), kPeaks,
                        "site.spc, line 12, SKEWOPT: \"WEIGHT\" is read as WEIGHTED; write the whole word");
    v.push_back(m);  // the report as with WEIGHTED itself
  }
  v.push_back(error("SkewoptRegional", spec_line("SKEWOPT", "SKEWOPT REGIONAL"), kPeaks, kExitInputError,
                    std::string("site.spc, line 12, SKEWOPT: \"REGIONAL\" is not an option; ") + kOptions));
  {
    Mistake m = warning("CsvLowerCaseYes", spec_line("CSV", "CSV yes"), kPeaks, "");
    m.says.clear();
    v.push_back(m);
  }
  {
    Mistake m = warning("PlotMixedCaseYes", spec_line("CSV", "PLOT Yes"), kPeaks, "");
    m.says.clear();
    m.meant_spec = spec_line("CSV", "PLOT YES");
    v.push_back(m);
  }
  {
    Mistake m = warning("JsonTrue", kSpec + "JSON true\n", kPeaks,
                        "site.spc, line 14, JSON: \"true\" is not YES, no file is written");
    v.push_back(m);
  }
  v.push_back(warning("OutputNameNotUsed", kSpec + "O results/x.out\n", kPeaks,
                      "site.spc, line 14, O: not used: the outputs are named after the "
                      "specification file"));
  // Numbers.
  v.push_back(error("ThresholdThousandsSeparator",
                    spec_line("THRESHOLD 1921", "THRESHOLD 1921 1950 15,000 1e99"), kPeaks,
                    kExitInputError,
                    std::string("site.spc, line 8, THRESHOLD: 5 numbers where 4 are taken; ") + kSeparators));
  v.push_back(error("FlowThousandsSeparator", kSpec, with_line(kPeaks, "Q 1951", "Q 1951 4,160"),
                    kExitInputError,
                    "willow_fork_peaks.txt, line 6, Q: 3 numbers where 2 are taken; thousands separators"));
  v.push_back(error("GenskewDecimalComma", spec_line("GENSKEW", "GENSKEW -0,1"), kPeaks,
                    kExitInputError,
                    std::string("site.spc, line 10, GENSKEW: 2 numbers where 1 is taken; ") + kSeparators));
  // Records.
  {
    Mistake m = warning("PeaksBeyondTheLastThresholdRow",
                        spec_line("THRESHOLD 1951", "THRESHOLD 1951 2010 0 1e99"), kPeaks,
                        "10 peaks in years that no THRESHOLD row covers not used (Peaks Not Used): "
                        "2011-2020");
    m.compare = false;
    // 72 records: 2 historic, 70 gauged of which 10 lie after 2010.
    m.report = {summary_row("Peaks Not Used", "10"), summary_row("Number of Peaks", "62")};
    v.push_back(m);
  }
  {
    Mistake m = warning("TwoRecordsForOneYear", kSpec, kPeaks + "Q 1995 100\n",
                        "willow_fork_peaks.txt: two records for 1995, lines 50 and 76; the later "
                        "(line 76) is used");
    m.meant_peaks = with_line(kPeaks, "Q 1995", "Q 1995 100");
    m.differ = {"Number of Peaks", "Systematic Peaks"};  // both records are counted
    v.push_back(m);
  }
  {
    Mistake m = warning("NegativeFlow", kSpec, with_line(kPeaks, "Q 2019", "Q 2019 -5"),
                        "willow_fork_peaks.txt, line 74, Q: the negative flow -5 is read as zero");
    m.meant_peaks = with_line(kPeaks, "Q 2019", "Q 2019 0");
    v.push_back(m);
  }
  {
    // The gauge did not operate 1961-1970 nor after 2018, yet one row with
    // lower threshold 0 covers 1951-2020: those years carry no information.
    // The analysis is the one of a row per run of gauged years, and the
    // years under the positive historic threshold (1921-1950) stay censored.
    std::string gaps = kPeaks;
    for (int y : {1961, 1962, 1963, 1964, 1965, 1966, 1967, 1968, 1969, 1970, 2019, 2020})
      gaps = with_line(gaps, "Q " + std::to_string(y), "");
    Mistake m = warning("UngaugedYearsUnderAZeroThreshold", kSpec + "PLOT YES\n", gaps,
                        "site.spc, line 9, THRESHOLD: 12 years of 1951-2020 have no peak in the "
                        "data file (1961-1970, 2019-2020); with a lower threshold at or below the "
                        "gauge base nothing is known of them, so they are years without "
                        "information, left out of the fit. If the gauge was not operating then, "
                        "split the row into one per run of gauged years");
    m.meant_spec = spec_line("THRESHOLD 1951", "THRESHOLD 1951 1960 0 1e99\nTHRESHOLD 1971 2018 0 1e99") +
                   "PLOT YES\n";
    m.meant_peaks = gaps;
    m.differ = {"0.0000        1.00000E+50"};  // the zero-threshold rows of the thresholds table
    m.report = {summary_row("Years Without Information", "12"),
                summary_row("Total No. of Observations", "88")};
    v.push_back(m);
  }
  {
    Mistake m = warning("FlowWithAThousandsPoint", kSpec, with_line(kPeaks, "Q 1951", "Q 1951 4.160"),
                        "willow_fork_peaks.txt, line 6, Q: the flow 4.160 lies more than 1000 times "
                        "below the median peak");
    m.compare = false;  // 4.16 is what the file says
    v.push_back(m);
  }
  // Layout of the lines: read as meant, without a word.
  v.push_back(warning("TabSeparated", replace_all(kSpec, " ", "\t"), replace_all(kPeaks, " ", "\t"), ""));
  v.back().says.clear();
  v.push_back(warning("ByteOrderMark", "\xEF\xBB\xBF" + kSpec, "\xEF\xBB\xBF" + kPeaks, ""));
  v.back().says.clear();
  v.push_back(warning("CarriageReturnsOnly", replace_all(kSpec, "\n", "\r"), replace_all(kPeaks, "\n", "\r"), ""));
  v.back().says.clear();
  // Settings.
  auto setting = [&v](const std::string& name, const std::string& start, const std::string& line,
                      const std::string& says) {
    v.push_back(error(name, spec_line(start, line), kPeaks, kExitInputError, says));
  };
  setting("ThresholdLowerAboveUpper", "THRESHOLD 1921", "THRESHOLD 1921 1950 15000 100",
          "site.spc, line 8, THRESHOLD: the lower threshold 15000 lies above the upper 100");
  setting("ThresholdYearsReversed", "THRESHOLD 1921", "THRESHOLD 1950 1921 15000 1e99",
          "site.spc, line 8, THRESHOLD: the first year 1950 lies after the last 1921");
  setting("SkewsdNegative", "SKEWSD", "SKEWSD -0.45", "site.spc, line 11, SKEWSD: the value -0.45 is below zero");
  setting("SkewmseNegative", "SKEWSD", "SKEWMSE -0.09", "site.spc, line 11, SKEWMSE: the value -0.09 is below zero");
  for (const char* clt : {"0", "150", "-5"}) {
    setting(std::string("CltOutside_") + (clt[0] == '-' ? "minus5" : clt), "CSV", std::string("CLT ") + clt,
            std::string("site.spc, line 13, CLT: the percentage ") + clt +
                " lies outside 0 to 100 (both excluded)");
  }
  // Each annual exceedance probability of an AEP line lies strictly between 0 and 1.
  for (const auto& [name, value] : {std::pair{"Zero", "0"}, std::pair{"One", "1"}, std::pair{"Above", "1.5"},
                                    std::pair{"Negative", "-0.01"}})
    setting(std::string("AepOutside_") + name, "CSV", std::string("AEP 0.001 ") + value + " 0.2",
            std::string("site.spc, line 13, AEP: the annual exceedance probability ") + value +
                " lies outside 0 to 1 (both excluded)");
  for (const char* level : {"0.5", "1", "95"})
    setting(std::string("ConflevelOutside_") + (level[0] == '0' ? "half" : level), "CSV",
            std::string("CONFLEVEL ") + level,
            std::string("site.spc, line 13, CONFLEVEL: the confidence level ") + level +
                " lies outside 0.5 to 1 (both excluded)");
  setting("AepWithoutAValue", "CSV", "AEP", "site.spc, line 13, AEP: needs 1 value after the keyword, found 0");
  setting("AepNineOnALine", "CSV", "AEP .1 .2 .3 .4 .6 .7 .8 .9 .95",
          "site.spc, line 13, AEP: more than 8 probabilities on one line");
  setting("HistperiodNegative", "HISTPERIOD", "HISTPERIOD -1",
          "site.spc, line 7, HISTPERIOD: the length -1 lies outside 0 to 20000 years");
  setting("YearOfFiveDigits", "ENDYEAR", "ENDYEAR 10000",
          "site.spc, line 6, ENDYEAR: the year 10000 lies outside 1 to 9999");
  setting("BegyearAfterEndyear", "BEGYEAR", "BEGYEAR 2021",
          "site.spc: BEGYEAR 2021 (line 5) lies after ENDYEAR 2020 (line 6)");
  setting("NoBegyear", "BEGYEAR", "", "site.spc: no BEGYEAR line");
  setting("NoEndyear", "ENDYEAR", "", "site.spc: no ENDYEAR line");
  v.push_back(error("LothreshAboveEveryPeak", kSpec + "LOTHRESH 100000\n", kPeaks, kExitFitStop,
                    "Fit stop: LOTHRESH 100000 lies above every peak of 1921 to 2020"));
  // A threshold with a fraction is written in exponent form, inside the one line.
  v.push_back(error("LothreshWithFractionAboveEveryPeak", kSpec + "LOTHRESH 123456.7\n", kPeaks, kExitFitStop,
                    "Fit stop: LOTHRESH 1.23457E+05 lies above every peak of 1921 to 2020"));
  // A record that short.
  {
    std::string eight = kSpec;
    eight = with_line(eight, "BEGYEAR", "BEGYEAR 2013");
    eight = with_line(eight, "THRESHOLD 1921", "");
    eight = with_line(eight, "THRESHOLD 1951", "THRESHOLD 2013 2020 0 1e99");
    eight = with_line(eight, "HISTPERIOD", "");
    Mistake m = warning("ShortSystematicRecord", eight, kPeaks,
                        "the systematic record holds 8 peaks, fewer than 10");
    m.compare = false;
    v.push_back(m);
  }
  return v;
}

class Mistakes : public ::testing::TestWithParam<Mistake> {};

TEST_P(Mistakes, ErrorOrWarningAndTheAnalysisMeant) {
  const Mistake& m = GetParam();
  Scratch f(m.name);
  f.put("site.spc", m.spec);
  f.put("willow_fork_peaks.txt", m.peaks);
  const int status = f.run("site.spc");
  ASSERT_EQ(status, m.status) << f.out();
  for (const std::string& s : m.says) EXPECT_NE(f.out().find(s), std::string::npos) << s << "\n" << f.out();
  if (status != kExitNormal) {
    EXPECT_EQ(f.out().find("Normal Termination"), std::string::npos);
    return;
  }
  const std::string report = f.file("site.out");
  const std::size_t block = report.find("WARNINGS");
  if (m.says.empty()) {
    EXPECT_EQ(f.out().find("Warning"), std::string::npos) << f.out();
    EXPECT_EQ(block, std::string::npos) << report.substr(block == std::string::npos ? 0 : block);
  } else {
    ASSERT_NE(block, std::string::npos) << "no WARNINGS block";
    // The block wraps long warnings: compare its words.
    std::istringstream words(report.substr(block)), wanted(m.says[0]);
    std::string text, w;
    while (words >> w) text += w + " ";
    std::string want;
    while (wanted >> w) want += (want.empty() ? "" : " ") + w;
    EXPECT_NE(text.find(want), std::string::npos) << text;
  }
  for (const std::string& r : m.report) EXPECT_NE(report.find(r), std::string::npos) << r << "\n" << report;
  if (!m.compare) return;
  Scratch meant(m.name + "_meant");
  meant.put("site.spc", m.meant_spec);
  meant.put("willow_fork_peaks.txt", m.meant_peaks);
  ASSERT_EQ(meant.run("site.spc"), kExitNormal) << meant.out();
  EXPECT_EQ(analysis_of(report, m.differ), analysis_of(meant.file("site.out"), m.differ));
  EXPECT_EQ(meant.has("site.csv"), f.has("site.csv"));
  EXPECT_EQ(meant.has("site.svg"), f.has("site.svg"));
  if (f.has("site.svg")) {
    EXPECT_EQ(meant.file("site.svg"), f.file("site.svg"));  // the plot's marks
  }
  EXPECT_EQ(meant.has("site.json"), f.has("site.json"));
}

INSTANTIATE_TEST_SUITE_P(Table, Mistakes, ::testing::ValuesIn(mistakes()),
                         [](const ::testing::TestParamInfo<Mistake>& i) { return i.param.name; });

// Each negative flow is warned once, so the first ten are listed and the
// rest counted (a Q record's one flow once, not as both its bounds).
TEST(MistakeRecords, NegativeFlowsWarnedOnceEach) {
  Scratch f("negatives");
  std::string peaks = kPeaks;
  for (int y = 2009; y <= 2020; ++y) peaks = with_line(peaks, "Q " + std::to_string(y), "Q " + std::to_string(y) + " -5");
  f.put("site.spc", kSpec);
  f.put("willow_fork_peaks.txt", peaks);
  ASSERT_EQ(f.run("site.spc"), kExitNormal) << f.out();
  const auto count = [&](const std::string& s) {
    int n = 0;
    for (std::size_t p = f.out().find(s); p != std::string::npos; p = f.out().find(s, p + 1)) ++n;
    return n;
  };
  EXPECT_EQ(count("the negative flow -5 is read as zero"), 10) << f.out();
  for (int line = 64; line <= 73; ++line)
    EXPECT_EQ(count("line " + std::to_string(line) + ", Q: the negative flow -5"), 1) << line;
  EXPECT_EQ(count("2 more negative flows read as zero not listed"), 1) << f.out();
}

// ---------------------------------------------------------------------------
// Files.

// An unquoted I name runs to the blank, slashes included.
TEST(MistakeFiles, UnquotedNameWithSlashes) {
  Scratch f("unquoted");
  f.put("site.spc", spec_line("I ", "I data/peaks.txt"));
  f.put("data/peaks.txt", kPeaks);
  ASSERT_EQ(f.run("site.spc"), kExitNormal) << f.out();
  EXPECT_NE(f.out().find(" Data file read: " + (f.work() / "data" / "peaks.txt").string()),
            std::string::npos)
      << f.out();
}

// siteA/site.spc run from a folder that holds another peaks file of the same
// name: either could be meant, so neither is taken.
TEST(MistakeFiles, DataFileInBothFolders) {
  Scratch f("both");
  f.put("siteA/site.spc", spec_line("I ", "I peaks.txt"));
  f.put("siteA/peaks.txt", kPeaks);
  f.put("peaks.txt", with_line(kPeaks, "Q 2020", "Q 2020 9999"));
  EXPECT_EQ(f.run("siteA/site.spc"), kExitInputError) << f.out();
  EXPECT_NE(f.out().find("the data file peaks.txt exists both in the working folder (" +
                         (f.work() / "peaks.txt").string() +
                         ") and beside the specification file (siteA/peaks.txt)"),
            std::string::npos)
      << f.out();
  // The same file reached both ways is no conflict.
  Scratch same("same");
  same.put("site.spc", spec_line("I ", "I peaks.txt"));
  same.put("peaks.txt", kPeaks);
  EXPECT_EQ(same.run("./site.spc"), kExitNormal) << same.out();
}

// A downloaded peak file given as the specification file.
TEST(MistakeFiles, RdbPeakFileGivenToTheAnalysis) {
  Scratch f("rdb");
  f.put("peaks.rdb", read_file(fs::path(TORRENTA_TEST_DIR) / "import" / "data" /
                               "03335500-wabash-lafayette.rdb"));
  EXPECT_EQ(f.run("peaks.rdb"), kExitInputError) << f.out();
  EXPECT_NE(f.out().find("Input error in file peaks.rdb: this is an annual peak-flow (RDB) file, "
                         "not a specification file; run torrenta-import on it first"),
            std::string::npos)
      << f.out();
  EXPECT_EQ(f.out().find("Warning"), std::string::npos) << f.out();
}

// A FIFO or a device as an input file is refused before it is read, so the
// run ends at once instead of waiting for a writer or reading without end.
TEST(MistakeFiles, FifoAndDeviceInputsEndAtOnce) {
  Scratch f("fifo");
  ASSERT_EQ(mkfifo((f.work() / "pipe").c_str(), 0600), 0);
  struct Case {
    std::string arg;
    std::string spec;  // empty: none written
    std::string says;
  };
  const std::vector<Case> cases = {
      {"pipe", "", "File error: the specification file pipe is a FIFO (named pipe), not a regular file"},
      {"site.spc", spec_line("I ", "I pipe"), "File error: the data file pipe is a FIFO (named pipe)"},
      {"site.spc", spec_line("I ", "I /dev/zero"),
       "File error: the data file /dev/zero is a device or special file, not a regular file"},
      {"/dev/zero", "", "the specification file /dev/zero is a device or special file"},
  };
  for (const Case& c : cases) {
    if (!c.spec.empty()) f.put("site.spc", c.spec);
    const auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(f.run(c.arg, 10), kExitFileError) << c.arg << "\n" << f.out();
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - t0;
    EXPECT_LT(took.count(), 1.0) << c.arg;
    EXPECT_NE(f.out().find(c.says), std::string::npos) << f.out();
  }
}

// A line of many kilobytes (a file that is no text of lines) is an input
// error naming the file and the line.
TEST(MistakeFiles, OverlongLine) {
  Scratch f("longline");
  f.put("site.spc", kSpec);
  f.put("willow_fork_peaks.txt", "Annual peaks\n" + std::string(5000, '7') + "\n");
  EXPECT_EQ(f.run("site.spc"), kExitInputError) << f.out();
  EXPECT_NE(f.out().find("Input error in file willow_fork_peaks.txt, line 2: the line is longer "
                         "than 4096 characters"),
            std::string::npos)
      << f.out();
}

// ---------------------------------------------------------------------------
// No warning where nothing is wrong.

// An ordinary commented specification file: comment marks, plain sentences,
// blank lines.
TEST(NoWarning, OrdinaryCommentedSpcFile) {
  Scratch f("commented");
  f.put("site.spc",
        "# Willow Fork, analysis of 2024\n"
        "* prepared by the district office\n"
        "! checked against the flood history\n"
        "\n"
        "Thresholds from the flood history of the county archive.\n"
        "Data from the gauge record, water years.\n"
        "The regional skew is taken from the state map.\n" +
            kSpec + "JSON YES\n");
  f.put("willow_fork_peaks.txt", kPeaks);
  ASSERT_EQ(f.run("site.spc"), kExitNormal) << f.out();
  EXPECT_EQ(f.out().find("Warning"), std::string::npos) << f.out();
  EXPECT_EQ(f.file("site.out").find("WARNINGS"), std::string::npos);
  EXPECT_NE(f.file("site.json").find("\"warnings\": []"), std::string::npos);
}

TEST(NoWarning, BundledExamples) {
  for (const char* spc : {"willow_fork.spc", "willow_fork_all.spc"}) {
    Scratch f(std::string("example_") + spc);
    f.put(spc, read_file(kExamples / spc));
    f.put("willow_fork_peaks.txt", kPeaks);
    ASSERT_EQ(f.run(spc), kExitNormal) << f.out();
    EXPECT_EQ(f.out().find("Warning"), std::string::npos) << spc << "\n" << f.out();
    const std::string base = std::string(spc).substr(0, std::string(spc).find('.'));
    EXPECT_EQ(f.file(base + ".out").find("WARNINGS"), std::string::npos) << spc;
  }
}

// The warnings of a run, in the JSON results as an array of texts.
TEST(WarningsInJson, ArrayOfTexts) {
  Scratch f("json");
  f.put("site.spc", kSpec + "JSON YES\nLOTHRES 2000\n");
  f.put("willow_fork_peaks.txt", kPeaks + "Q 1995 100\n");
  ASSERT_EQ(f.run("site.spc"), kExitNormal) << f.out();
  const std::string json = f.file("site.json");
  EXPECT_NE(json.find("\"warnings\": [\n    \"site.spc, line 15: \\\"LOTHRES\\\" is not a keyword, the "
                      "line is ignored (did you mean LOTHRESH?)\",\n    \"willow_fork_peaks.txt: two "
                      "records for 1995, lines 50 and 76; the later (line 76) is used\"\n  ]"),
            std::string::npos)
      << json;
}

}  // namespace
}  // namespace torrenta
