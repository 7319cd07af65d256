// Bad input through the real executable.  Each case writes a
// specification file and a data file into a fresh folder, runs torrenta there with the
// keyboard at its end, and checks the exit status and the key part of the
// message.  Every case must also keep the promise of a run: either a
// complete report, "Normal Termination" and status 0 with no not-a-number
// printed as a result, or a stop with a message and a nonzero program status
// that leaves only empty output files; never a crash, a sanitizer report or
// a hang.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "../../fuzz/fuzz_inputs.h"
#include "utilityfuncs/run_stop.h"
#include "driver/run_folder.h"

namespace torrenta {
namespace {

namespace fs = std::filesystem;

// ---------------------------------------------------------------------------
// Inputs.

// A plausible annual peak for year y (deterministic, 800 to 8000 cfs).
int flow_of(int y) { return 800 + (y * 7919) % 7200; }

std::string q_lines(int from, int to) {
  std::string t;
  for (int y = from; y <= to; ++y)
    t += "Q " + std::to_string(y) + " " + std::to_string(flow_of(y)) + "\n";
  return t;
}

std::string spec_for(int from, int to, const std::string& extra = "") {
  return "I peaks.txt\nBEGYEAR " + std::to_string(from) + "\nENDYEAR " + std::to_string(to) +
         "\nTHRESHOLD " + std::to_string(from) + " " + std::to_string(to) + " 0 1e99\n" + extra;
}

const std::string kSpec = spec_for(1990, 2009);
// With a user low-outlier threshold of 1 cfs every positive peak stays as it
// was read, so the report's representation table shows the values read.
const std::string kSpecLot = kSpec + "LOTHRESH 1\n";
const std::string kPeaks = "Annual peaks\n" + q_lines(1990, 2009);

// Bytes 0 to 255 from a fixed linear congruential sequence.
std::string garbage(std::size_t n) {
  std::string s(n, '\0');
  unsigned x = 12345u;
  for (char& c : s) {
    x = x * 1103515245u + 12345u;
    c = static_cast<char>((x >> 16) & 0xFF);
  }
  return s;
}

std::string with_crlf(const std::string& text) {
  std::string t;
  for (char c : text) t += c == '\n' ? std::string("\r\n") : std::string(1, c);
  return t;
}

std::string pad_to(std::string s, std::size_t width) {
  s.resize(std::max(s.size(), width), ' ');
  return s;
}

// A data line as the report's representation table writes it: the year in
// columns 2 to 16, then the lower and upper flow in 15 columns each with one
// decimal.
std::string rep_row(int year, const char* lower, const char* upper) {
  auto right = [](const std::string& s, std::size_t w) {
    return std::string(w - s.size(), ' ') + s;
  };
  return " " + right(std::to_string(year), 15) + right(lower, 15) + right(upper, 15);
}

// A line of the report's input summary: the label from column 31, the value
// right-aligned in columns 59 to 67.
std::string summary_row(const std::string& label, const std::string& value) {
  return pad_to(std::string(30, ' ') + label, 58) + std::string(9 - value.size(), ' ') + value;
}

// ---------------------------------------------------------------------------
// Running the program.

using testrun::read_file;

std::string shell_quote(const std::string& s) {
  std::string q = "'";
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

class Folder {
 public:
  explicit Folder(const std::string& name)
      : root_(fs::temp_directory_path() / ("torrenta_bad_" + name)) {
    fs::remove_all(root_);
    fs::create_directories(root_ / "work");
    fs::create_directories(root_ / "io");
  }
  ~Folder() {
    std::error_code ec;
    fs::permissions(root_, fs::perms::owner_all, fs::perm_options::add, ec);
    fs::remove_all(root_, ec);
  }
  fs::path work() const { return root_ / "work"; }
  void put(const std::string& name, const std::string& text) {
    const fs::path p = work() / name;
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << text;
    inputs_.push_back(p);
  }
  void mkdir(const std::string& name) {
    fs::create_directories(work() / name);
    inputs_.push_back(work() / name);
  }

  // Runs torrenta with the argument `arg` in the work folder, standard input
  // at its end, at most `limit` seconds.  Returns the exit status.
  int run(const std::string& arg, int limit = 120) {
    const std::string cmd = "cd " + shell_quote(work().string()) + " && (timeout -k 5 " +
                            std::to_string(limit) + " '" TORRENTA_EXE "' " + shell_quote(arg) +
                            " < /dev/null > ../io/out 2>&1; echo $? > ../io/status)";
    if (std::system(cmd.c_str()) != 0) ADD_FAILURE() << "shell failed: " << cmd;
    out_ = read_file(root_ / "io" / "out");
    int status = -1;
    std::ifstream(root_ / "io" / "status") >> status;
    return status;
  }
  const std::string& out() const { return out_; }
  bool says(const std::string& text) const { return out_.find(text) != std::string::npos; }

  // Files in the work folder that the run created.
  std::vector<fs::path> created() const {
    std::vector<fs::path> v;
    for (const fs::directory_entry& e : fs::recursive_directory_iterator(work())) {
      if (!e.is_regular_file()) continue;
      bool input = false;
      for (const fs::path& p : inputs_) input = input || p == e.path();
      if (!input) v.push_back(e.path());
    }
    return v;
  }

  // Checks the promise of a run after it returned `status`.
  void check_promise(int status, const std::string& report_name) const {
    EXPECT_GE(status, kExitNormal) << out_;
    EXPECT_LE(status, kExitNumericStop) << "not a program status (124: time-out, 86: sanitizer)\n"
                                        << out_;
    EXPECT_EQ(out_.find("runtime error"), std::string::npos) << out_;
    EXPECT_EQ(out_.find("Sanitizer"), std::string::npos) << out_;
    if (status == kExitNormal) {
      EXPECT_TRUE(says("Finished Processing: Normal Termination")) << out_;
      const std::string report = read_file(work() / report_name);
      EXPECT_NE(report.find("SORTED OBSERVATIONS"), std::string::npos) << "incomplete report\n"
                                                                       << report;
      for (const char* w : {"nan", "inf", "infinity"})
        EXPECT_FALSE(fuzz::has_word(report, w)) << "\"" << w << "\" printed in the report\n" << report;
    } else {
      EXPECT_FALSE(says("Normal Termination")) << out_;
      // The last console line is the message.
      std::string last;
      std::istringstream in(out_);
      for (std::string l; std::getline(in, l);)
        if (l.find_first_not_of(' ') != std::string::npos) last = l;
      EXPECT_GT(last.size(), 10u) << out_;
      for (const fs::path& p : created())
        EXPECT_EQ(fs::file_size(p), 0u) << p << " left with content";
    }
  }

 private:
  fs::path root_;
  std::vector<fs::path> inputs_;
  std::string out_;
};

// ---------------------------------------------------------------------------
// The table.

struct BadInput {
  const char* name = "";
  std::function<void(Folder&)> setup;  // writes the inputs, by default site.spc and peaks.txt
  int status = 0;
  std::vector<std::string> says;    // key parts of the console output
  std::vector<std::string> report;  // lines or parts the report holds (status 0)
  const char* arg = "site.spc";
  const char* report_name = "site.out";
  int limit = 120;  // seconds before the run is killed (status 124)
};

void PrintTo(const BadInput& c, std::ostream* os) { *os << c.name; }

BadInput bad(const char* name, std::function<void(Folder&)> setup, int status,
             std::vector<std::string> says, std::vector<std::string> report = {}) {
  BadInput c;
  c.name = name;
  c.setup = std::move(setup);
  c.status = status;
  c.says = std::move(says);
  c.report = std::move(report);
  return c;
}

std::function<void(Folder&)> files(std::string spec, std::string data) {
  return [spec, data](Folder& f) {
    f.put("site.spc", spec);
    f.put("peaks.txt", data);
  };
}

std::string many_thresholds(int rows) {
  std::string t = "I peaks.txt\nBEGYEAR 1901\nENDYEAR 2000\n";
  for (int i = 0; i < rows; ++i) t += "THRESHOLD 1901 2000 0 1e99\n";
  return t;
}

// 5000 years, 1001 to 6000, in 90 threshold rows of 55 or 56 years, each
// with its own lower threshold (100, 110, ... cfs) below every peak.
std::string long_record_spec() {
  std::string t = "I peaks.txt\nBEGYEAR 1001\nENDYEAR 6000\n";
  for (int i = 0; i < 90; ++i) {
    const int from = 1001 + i * 5000 / 90;
    const int to = 1001 + (i + 1) * 5000 / 90 - 1;
    t += "THRESHOLD " + std::to_string(from) + " " + std::to_string(to) + " " +
         std::to_string(100 + 10 * i) + " 1e99\n";
  }
  return t;
}

std::vector<BadInput> cases() {
  std::vector<BadInput> v;
  // Files that are missing, empty, unreadable or not text.
  // A file without a single keyword line is no specification file.
  v.push_back(bad("EmptySpecFile", files("", kPeaks), kExitInputError,
                  {"Input error in file site.spc: no keyword line; this is not a specification file"}));
  v.push_back(bad("NoILine",
                  files("BEGYEAR 1990\nENDYEAR 2009\nTHRESHOLD 1990 2009 0 1e99\n", kPeaks),
                  kExitSetupStop, {"Data file does not exist:"}));
  v.push_back(bad("DataFileIsADirectory",
                  [](Folder& f) {
                    f.put("site.spc", kSpec);
                    f.mkdir("peaks.txt");
                  },
                  kExitFileError, {"File error: the data file peaks.txt is a folder, not a regular file"}));
  // A file that opens but fails when read (a process's own memory file reads
  // from address 0), which even the superuser cannot read.
  v.push_back(bad("DataFileReadFails",
                  [](Folder& f) {
                    f.put("site.spc", "I '/proc/self/mem'\nBEGYEAR 1990\nENDYEAR 2009\n"
                                      "THRESHOLD 1990 2009 0 1e99\n");
                  },
                  kExitFileError, {"File error: cannot read /proc/self/mem"}));
  v.push_back(bad("BinaryGarbageSpecFile", files(garbage(4096), kPeaks), kExitInputError,
                  {"Input error in file site.spc: no keyword line"}));
  // No Q line: every year of the threshold row reads as a zero flow, which
  // leaves nothing to fit.  The bytes hold 16 line feeds and 12 carriage
  // returns, none of them a CR LF pair, and end inside a line: 29 lines.
  v.push_back(bad("BinaryGarbageData", files(kSpec, garbage(4096)), kExitFitStop,
                  {"Data lines read:          29",
                   "site.spc, line 4, THRESHOLD: 20 years of 1990-2009 have no peak in the data file (1990-2009)",
                   "the moment fit needs at least 3 years; years given: 0"}));
  // Numbers.  A comma separates values, so 12,000 is two numbers where a Q
  // line takes two in all: an input error (it used to read as 12).
  v.push_back(
      bad("FlowWithThousandsSeparator",
          files(kSpecLot, q_lines(1990, 1994) + "Q 1995 12,000\n" + q_lines(1996, 2009)),
          kExitInputError,
          {"Input error in file peaks.txt, line 6, Q: 3 numbers where 2 are taken; thousands "
           "separators"}));
  v.push_back(
      bad("FlowsWithExponentAndD",
          files(kSpecLot, q_lines(1990, 1995) + "Q 1996 1.2e4\nQ 1997 1.2D4\n" +
                              q_lines(1998, 2009)),
          kExitNormal, {},
          {rep_row(1996, "12000.0", "12000.0"), rep_row(1997, "12000.0", "12000.0")}));
  for (const char* word : {"nan", "inf", "1e400"})
    v.push_back(bad(word[0] == 'n'   ? "FlowNan"
                    : word[0] == 'i' ? "FlowInf"
                                     : "FlowBeyondDoubleRange",
                    files(kSpec, "Annual peaks\n" + q_lines(1990, 1993) + "Q 1994 " + word + "\n" +
                                     q_lines(1995, 2009)),
                    kExitInputError,
                    {"Input error in file peaks.txt, line 6, Q: cannot read \"" +
                     std::string(word) + "\" as a real number"}));
  // Floored to 1e-99, the two peaks lie below the 1 cfs threshold: each
  // becomes the interval from zero to the threshold.
  v.push_back(
      bad("NegativeAndZeroFlowsAreFloored",
          files(kSpecLot, q_lines(1990, 1994) + "Q 1995 -250\nQ 1996 0\n" + q_lines(1997, 2009)),
          kExitNormal, {}, {rep_row(1995, "0.0", "1.0"), rep_row(1996, "0.0", "1.0")}));
  v.push_back(bad(
      "QintLowerAboveUpper",
      files(kSpec, q_lines(1990, 1991) + "QINT 1992 900 600\n" + q_lines(1993, 2009)),
      kExitInputError,
      {"Input error in file peaks.txt, line 3, QINT: lower bound 900 exceeds upper bound 600"}));
  // The later of two records of one year defines the year; both are counted.
  v.push_back(bad("DuplicateYears", files(kSpecLot, q_lines(1990, 2009) + "Q 1995 4444\n"),
                  kExitNormal, {},
                  {rep_row(1995, "4444.0", "4444.0"), summary_row("Number of Peaks", "21")}));
  // Periods and thresholds that leave too little to fit.
  v.push_back(
      bad("BegyearAfterEndyear",
          files("I peaks.txt\nBEGYEAR 2009\nENDYEAR 1990\nTHRESHOLD 1990 2009 0 1e99\n", kPeaks),
          kExitInputError,
          {"Input error in file site.spc: BEGYEAR 2009 (line 2) lies after ENDYEAR 1990 (line 3)"}));
  v.push_back(bad("TwoRetainedYears", files(spec_for(1990, 1991), q_lines(1990, 1991)),
                  kExitFitStop, {"the moment fit needs at least 3 years; years given: 2"}));
  v.push_back(
      bad("EveryYearCensored",
          files("I peaks.txt\nBEGYEAR 1990\nENDYEAR 2009\nTHRESHOLD 1990 2009 1e6 1e99\n", kPeaks),
          kExitFitStop, {"has a peak above zero; every year is censored, nothing to fit"}));
  v.push_back(bad("NoExactObservation",
                  files(kSpec,
                        [] {
                          std::string t;
                          for (int y = 1990; y <= 2009; ++y)
                            t += "QINT " + std::to_string(y) + " " + std::to_string(flow_of(y)) +
                                 " " + std::to_string(flow_of(y) + 500) + "\n";
                          return t;
                        }()),
                  kExitNormal, {}));
  v.push_back(
      bad("ThresholdsCoverNoYear",
          files("I peaks.txt\nBEGYEAR 1990\nENDYEAR 2009\nTHRESHOLD 1800 1850 0 1e99\n", kPeaks),
          kExitFitStop, {"the moment fit needs at least 3 years; years given: 0"}));
  // Capacities.
  v.push_back(
      bad("MoreThan100ThresholdLines", files(many_thresholds(101), kPeaks), kExitInputError,
          {"Input error in file site.spc, line 104, THRESHOLD: more than 100 threshold rows"}));
  // Years have at most four digits, so neither the period's 20000 years nor
  // the fit's 10000 retained years can be exceeded through the files any
  // more: the year itself is the error.
  v.push_back(bad("Period20001Years", files(spec_for(1, 20001), kPeaks), kExitInputError,
                  {"Input error in file site.spc, line 3, ENDYEAR: the year 20001 lies outside 1 to 9999"}));
  v.push_back(bad("ExactPeaks10001", files(spec_for(1001, 11001), q_lines(1001, 11001)),
                  kExitInputError, {"site.spc, line 3, ENDYEAR: the year 11001 lies outside 1 to 9999"}));
  {
    BadInput c =
        bad("Record5000YearsManyThresholds", files(long_record_spec(), q_lines(1001, 6000)),
            kExitNormal, {}, {summary_row("Total No. of Observations", "5000")});
    c.limit = 10;  // killed after 10 seconds, which fails the status
    v.push_back(c);
  }
  // Layout of the lines.
  v.push_back(bad(
      "TextBeyondColumn80Ignored",
      files(pad_to("I peaks.txt", 80) + "junk.txt\n" + pad_to("BEGYEAR 1990", 80) + "1\n" +
                pad_to("ENDYEAR 2009", 79) + " 7\n" + pad_to("GENSKEW -0.25", 80) +
                "9\nTHRESHOLD 1990 2009 0 1e99\n",
            q_lines(1990, 1994) + pad_to("Q 1995 3100", 80) + "99999 QINT\n" + q_lines(1996, 2009)),
      kExitNormal, {},
      {rep_row(1995, "3100.0", "3100.0"), summary_row("Generalized Skew", "-0.25"),
       summary_row("Length of Historical Period", "20")}));
  {
    // Blanks, quotes, commas and slashes in the folder and the name of the
    // specification file; quotes, commas and slashes in the data file named
    // by the I line (a blank would end its word).
    BadInput c = bad("FileNamesWithBlanksQuotesCommasSlashes",
                     [](Folder& f) {
                       f.put("my gauges, \"old\"/it's/site, no. 2.spc",
                             "I 'sub,dir/pk,\"v2\"it''s.txt'\nBEGYEAR 1990\nENDYEAR 2009\n"
                             "THRESHOLD 1990 2009 0 1e99\n");
                       f.put("my gauges, \"old\"/it's/sub,dir/pk,\"v2\"it's.txt", kPeaks);
                     },
                     kExitNormal, {"Data lines read:          21"}, {"sub,dir/pk,\"v2\"it's.txt"});
    c.arg = "my gauges, \"old\"/it's/site, no. 2.spc";
    c.report_name = "my gauges, \"old\"/it's/site,.out";
    v.push_back(c);
  }
  return v;
}

class BadInputs : public ::testing::TestWithParam<BadInput> {};

TEST_P(BadInputs, StatusMessageAndPromise) {
  const BadInput& c = GetParam();
  Folder f(c.name);
  c.setup(f);
  const int status = f.run(c.arg, c.limit);
  EXPECT_EQ(status, c.status) << f.out();
  for (const std::string& s : c.says)
    EXPECT_TRUE(f.says(s)) << "missing \"" << s << "\"\n" << f.out();
  f.check_promise(status, c.report_name);
  if (status == kExitNormal) {
    const std::string report = read_file(f.work() / c.report_name);
    for (const std::string& s : c.report)
      EXPECT_NE(report.find(s), std::string::npos) << "report lacks \"" << s << "\"\n" << report;
  }
}

INSTANTIATE_TEST_SUITE_P(Table, BadInputs, ::testing::ValuesIn(cases()),
                         [](const ::testing::TestParamInfo<BadInput>& i) {
                           return std::string(i.param.name);
                         });

// ---------------------------------------------------------------------------
// Cases that need more than one run or a file the table cannot make.

// Windows line endings in both files give the same run as Unix ones: the
// same console lines and the same report apart from its date line.
TEST(BadInputsLineEndings, CrLfReadAsLf) {
  Folder unix_files("lf");
  unix_files.put("site.spc",
                 kSpec + "STATION Willow Fork\nGENSKEW -0.1\nSKEWSD 0.3\nSKEWOPT WEIGHTED\n");
  unix_files.put("peaks.txt", kPeaks + "QINT 2009 3000 4000\n");
  Folder dos_files("crlf");
  dos_files.put(
      "site.spc",
      with_crlf(kSpec + "STATION Willow Fork\nGENSKEW -0.1\nSKEWSD 0.3\nSKEWOPT WEIGHTED\n"));
  dos_files.put("peaks.txt", with_crlf(kPeaks + "QINT 2009 3000 4000\n"));
  ASSERT_EQ(unix_files.run("site.spc"), kExitNormal) << unix_files.out();
  ASSERT_EQ(dos_files.run("site.spc"), kExitNormal) << dos_files.out();
  // The console names the data file by its full path, which differs.
  auto without_path = [](const std::string& out) {
    std::istringstream in(out);
    std::string kept;
    for (std::string l; std::getline(in, l);)
      if (l.rfind(" Data file read: ", 0) != 0) kept += l + "\n";
    return kept;
  };
  EXPECT_EQ(without_path(dos_files.out()), without_path(unix_files.out()));
  auto without_date = [](const std::string& report) {
    std::istringstream in(report);
    std::string kept;
    for (std::string l; std::getline(in, l);)
      if (l.find(":") == std::string::npos || l.find("20") == std::string::npos) kept += l + "\n";
    return kept;
  };
  const std::string lf = read_file(unix_files.work() / "site.out");
  const std::string crlf = read_file(dos_files.work() / "site.out");
  EXPECT_EQ(crlf.find('\r'), std::string::npos);
  EXPECT_EQ(without_date(crlf), without_date(lf));
  EXPECT_NE(lf.find("Willow Fork"), std::string::npos);
}

// A data file that cannot be read: a file error naming it.  A process
// with the right to read every file (the superuser) cannot make one.
TEST(BadInputsFiles, UnreadableDataFile) {
  Folder f("unreadable");
  f.put("site.spc", kSpec);
  f.put("peaks.txt", kPeaks);
  fs::permissions(f.work() / "peaks.txt", fs::perms::none);
  if (std::ifstream(f.work() / "peaks.txt").good()) GTEST_SKIP() << "this user can read any file";
  const int status = f.run("site.spc");
  EXPECT_EQ(status, kExitFileError) << f.out();
  EXPECT_TRUE(f.says("peaks.txt")) << f.out();
  f.check_promise(status, "site.out");
}

}  // namespace
}  // namespace torrenta
