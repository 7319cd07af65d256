// Runs of the real torrenta executable in a temporary folder, with the
// keyboard fed from a file or typed at a pseudo-terminal: the banner, the
// prompt loop, the output names, the data-file lookup and the exit status of
// each kind of stop.
#include <gtest/gtest.h>

#include <climits>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "driver/run_folder.h"
#include "terminal_run.h"
#include "utilityfuncs/run_stop.h"

namespace torrenta {
namespace {

namespace fs = std::filesystem;
using testrun::peaks_1990;

std::string pad80(const std::string& s) { return s + std::string(80 - s.size(), ' '); }

const std::string kSpec =
    "I peaks.txt\nBEGYEAR 1990\nENDYEAR 2009\nTHRESHOLD 1990 2009 0 1e99\n";

// A working folder "work" for the program and a folder "io" beside it for
// the keyboard input, the console output and the status.
class Run : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = fs::temp_directory_path() /
            (std::string("torrenta_run_") +
             ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(root_);
    fs::create_directories(root_ / "work");
    fs::create_directories(root_ / "io");
  }
  void TearDown() override { fs::remove_all(root_); }

  void put(const std::string& name, const std::string& text) {
    const fs::path p = root_ / "work" / name;
    if (p.has_parent_path()) fs::create_directories(p.parent_path());
    std::ofstream(p) << text;
  }
  std::string get(const std::string& name) const {
    std::ifstream in(root_ / "work" / name);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }
  bool has(const std::string& name) const { return fs::exists(root_ / "work" / name); }

  // Runs torrenta with `args` (already quoted for the shell) and `keyboard`
  // on standard input; returns the exit status, console output in out_.
  int run(const std::string& args, const std::string& keyboard = "") {
    std::ofstream(root_ / "io" / "in") << keyboard;
    const std::string cmd = "cd '" + (root_ / "work").string() + "' && ('" TORRENTA_EXE "' " +
                            args + " < ../io/in > ../io/out 2>&1; echo $? > ../io/status)";
    if (std::system(cmd.c_str()) != 0) ADD_FAILURE() << "shell failed: " << cmd;
    std::ifstream o(root_ / "io" / "out");
    std::stringstream ss;
    ss << o.rdbuf();
    out_ = ss.str();
    int status = -1;
    std::ifstream(root_ / "io" / "status") >> status;
    return status;
  }
  // Runs torrenta with `args` at a terminal on which `keyboard` is typed,
  // then the end-of-input key; the console output in out_.
  int run_at_terminal(const std::vector<std::string>& args, const std::string& keyboard) {
    const torrenta_test::TerminalRun r =
        torrenta_test::run_on_terminal(TORRENTA_EXE, args, (root_ / "work").string(), keyboard);
    out_ = r.output;
    return r.status;
  }
  std::vector<std::string> lines() const {
    std::vector<std::string> v;
    std::istringstream in(out_);
    for (std::string l; std::getline(in, l);) v.push_back(l);
    return v;
  }
  bool says(const std::string& text) const { return out_.find(text) != std::string::npos; }
  int count(const std::string& text) const {
    int k = 0;
    for (std::size_t p = out_.find(text); p != std::string::npos; p = out_.find(text, p + 1)) ++k;
    return k;
  }

  fs::path root_;
  std::string out_;
};

TEST_F(Run, BannerAndTheBundledExample) {
  const fs::path ex = fs::path(TORRENTA_TEST_DIR).parent_path() / "examples";
  fs::create_directories(root_ / "work" / "ex");
  fs::copy_file(ex / "willow_fork.spc", root_ / "work" / "ex" / "willow_fork.spc");
  fs::copy_file(ex / "willow_fork_peaks.txt", root_ / "work" / "ex" / "willow_fork_peaks.txt");
  EXPECT_EQ(run("ex/willow_fork.spc"), kExitNormal) << out_;
  const std::vector<std::string> l = lines();
  ASSERT_GE(l.size(), 20u);
  const std::string stars(80, '*');
  for (int i : {0, 1, 2, 4, 5, 11, 12, 13, 15, 16}) EXPECT_EQ(l[i], "") << "line " << i + 1;
  EXPECT_EQ(l[3], stars);
  EXPECT_EQ(l[14], stars);
  EXPECT_EQ(l[6], std::string(39, ' ') + "EMA ANALYSIS");               // from column 40
  EXPECT_EQ(l[7], std::string(33, ' ') + "Computed by Torrenta 0.930");  // from column 34
  for (int i : {8, 9, 10}) {  // contact lines from column 39
    EXPECT_EQ(l[i].find_first_not_of(' '), 38u) << l[i];
    EXPECT_EQ(l[i].find('@'), std::string::npos) << l[i];
  }
  // Counted by hand (wc -l) on the bundled files.
  EXPECT_EQ(l[17], " Specification lines read: 13");
  // The data file read, by its full path.
  const std::string full = (root_ / "work" / "ex" / "willow_fork_peaks.txt").string();
  EXPECT_EQ(l[18], " Data file read: " + full);
  EXPECT_EQ(l[19], " Data lines read:          75");
  EXPECT_FALSE(has("Warning")) << out_;
  // The data file was found beside the specification file; the outputs are
  // named after it in its folder.
  EXPECT_TRUE(has("ex/willow_fork.out"));
  EXPECT_TRUE(has("ex/willow_fork.csv"));
  EXPECT_FALSE(has("ex.out"));
}

TEST_F(Run, PromptLoopThroughStandardInput) {
  put("site.spc", kSpec);
  put("peaks.txt", peaks_1990());
  // A missing name, an empty line (skipped), a name beginning with a slash
  // (no value: the old name stays and fails again), then the quoted name.
  EXPECT_EQ(run_at_terminal({}, "nothere.spc\n\n/site.spc\n'site.spc'\n"), kExitNormal) << out_;
  const std::string prompt = " Enter SPECIFICATION filename (a80)\n";
  const std::string missing = " File does not exist: " + pad80("nothere.spc") + "\n";
  EXPECT_TRUE(says(prompt + missing + prompt + missing + prompt + " Specification lines read: 4\n"))
      << out_;
  EXPECT_EQ(count("Enter SPECIFICATION"), 3);
  EXPECT_TRUE(has("site.out"));
}

TEST_F(Run, BlankArgumentGoesStraightToThePrompt) {
  put("site.spc", kSpec);
  put("peaks.txt", peaks_1990());
  EXPECT_EQ(run_at_terminal({"   "}, "site.spc\n"), kExitNormal) << out_;
  EXPECT_FALSE(says("File does not exist"));
  EXPECT_EQ(count("Enter SPECIFICATION"), 1);
}

TEST_F(Run, OutputNamesNeverOverwrite) {
  put("site.spc", kSpec);
  put("peaks.txt", peaks_1990());
  put("site.out", "an earlier report\n");
  EXPECT_EQ(run("site.spc"), kExitNormal) << out_;
  EXPECT_EQ(get("site.out"), "an earlier report\n");
  EXPECT_TRUE(has("site_1.out"));
  EXPECT_TRUE(says(" Output file written: site_1.out\n Finished Processing: Normal Termination\n"))
      << out_;
  // However many names are taken, the next free number is used; nothing is
  // asked at the keyboard.
  for (int k = 2; k <= 11; ++k) put("site_" + std::to_string(k) + ".out", "x");
  EXPECT_EQ(run("site.spc", ""), kExitNormal) << out_;
  EXPECT_FALSE(says("Enter OUTPUT")) << out_;
  EXPECT_TRUE(says(" Output file written: site_12.out\n")) << out_;
  EXPECT_EQ(get("site.out"), "an earlier report\n");
  EXPECT_EQ(get("site_11.out"), "x");
}

TEST_F(Run, NamesFromPathsAndTheDataFileBesideTheSpecFile) {
  put("runs.2024/site.spc", kSpec + "CSV YES\n");
  put("runs.2024/peaks.txt", peaks_1990());
  EXPECT_EQ(run("runs.2024/site.spc"), kExitNormal) << out_;
  EXPECT_TRUE(says(" Data lines read:          21\n")) << out_;
  EXPECT_TRUE(has("runs.2024/site.out"));
  EXPECT_TRUE(has("runs.2024/site.csv"));
  EXPECT_FALSE(has("runs.out"));
  // A different data file of the same name in the working folder: either
  // could be meant, so the run stops and names both (it used to take the
  // working folder's silently).
  put("peaks.txt", peaks_1990() + "a note\n");
  EXPECT_EQ(run("./runs.2024/site.spc"), kExitInputError) << out_;
  EXPECT_TRUE(says("the data file peaks.txt exists both in the working folder (" +
                   (root_ / "work" / "peaks.txt").string() +
                   ") and beside the specification file (./runs.2024/peaks.txt)"))
      << out_;
  EXPECT_FALSE(has(".out"));
}

// -o NAME with a folder part: every output goes there under NAME, whatever
// the specification file's folder; the data file is still found beside the
// specification file.
TEST_F(Run, OutputNameWithAFolderPart) {
  put("in.d/wf.weighted.spc", kSpec + "CSV YES\nJSON YES\n");
  put("in.d/peaks.txt", peaks_1990());
  fs::create_directories(root_ / "work" / "res.2026");
  EXPECT_EQ(run("-o res.2026/wf.weighted in.d/wf.weighted.spc"), kExitNormal) << out_;
  for (const char* ext : {".out", ".csv", ".json"})
    EXPECT_TRUE(has(std::string("res.2026/wf.weighted") + ext)) << ext << "\n" << out_;
  EXPECT_FALSE(has("in.d/wf.out"));
  // Taken names number the whole set, as without -o.
  EXPECT_EQ(run("-o res.2026/wf.weighted in.d/wf.weighted.spc"), kExitNormal) << out_;
  EXPECT_TRUE(has("res.2026/wf.weighted_1.out")) << out_;
  EXPECT_TRUE(has("res.2026/wf.weighted_1.json")) << out_;
  // A folder that does not exist is a file error, and nothing is left.
  EXPECT_EQ(run("-o nowhere/wf in.d/wf.weighted.spc"), kExitFileError) << out_;
  EXPECT_FALSE(has("nowhere"));
}

// The lines of `text` that begin with `start`.
std::vector<std::string> lines_starting(const std::string& text, const std::string& start) {
  std::vector<std::string> v;
  std::istringstream in(text);
  for (std::string l; std::getline(in, l);)
    if (l.rfind(start, 0) == 0) v.push_back(l);
  return v;
}

// AEP lines add rows to the frequency table of every output, in order of
// probability; a probability that is standard already is not repeated, and
// the standard rows are those of the run without AEP lines.
TEST_F(Run, ExtraAepsAddRowsAndLeaveTheStandardOnes) {
  const std::string outputs = "CSV YES\nJSON YES\nTABLES YES\nPLOT YES\n";
  put("plain.spc", kSpec + outputs);
  put("more.spc", kSpec + outputs + "AEP 0.001 0.25\nAEP 0.01 0.001\n");
  put("peaks.txt", peaks_1990());
  ASSERT_EQ(run("plain.spc"), kExitNormal) << out_;
  ASSERT_EQ(run("more.spc"), kExitNormal) << out_;
  std::vector<std::string> standard = lines_starting(get("plain.out"), "EMA-Q");
  std::vector<std::string> rows = lines_starting(get("more.out"), "EMA-Q");
  ASSERT_EQ(standard.size(), 15u);
  ASSERT_EQ(rows.size(), 17u);
  // AEP 0.25 lies between 0.4292 and 0.2 (the 9th row), 0.001 after the last.
  EXPECT_EQ(rows[8].substr(0, 12), "EMA-Q 0.2500") << rows[8];
  EXPECT_EQ(rows[16].substr(0, 12), "EMA-Q 0.0010") << rows[16];
  rows.erase(rows.begin() + 16);
  rows.erase(rows.begin() + 8);
  EXPECT_EQ(rows, standard);
  // The CSV lines of the table, the JSON estimates and the quantile table.
  EXPECT_EQ(lines_starting(get("more.csv"), " 0.").size(), 17u);
  EXPECT_EQ(lines_starting(get("plain.csv"), " 0.").size(), 15u);
  auto count_of = [](const std::string& text, const std::string& what) {
    int k = 0;
    for (std::size_t p = text.find(what); p != std::string::npos; p = text.find(what, p + 1)) ++k;
    return k;
  };
  EXPECT_EQ(count_of(get("more.json"), "\"variance_log10\""), 17);
  EXPECT_EQ(count_of(get("more.json"), "\"aep\": 0.001,"), 1);
  EXPECT_EQ(count_of(get("more.quantiles.csv"), "\n"), 18);
  EXPECT_NE(get("more.quantiles.csv").find(",0.25,4,"), std::string::npos) << get("more.quantiles.csv");
  // The plot's band takes the extra points as well.
  EXPECT_NE(get("more.svg"), get("plain.svg"));
}

// CONFLEVEL: the level of every output's limits and labels; the 95-percent
// run has no level heading, as before.
TEST_F(Run, ConfidenceLevelInEveryOutput) {
  const std::string outputs = "JSON YES\nTABLES YES\nPLOT YES\n";
  put("p95.spc", kSpec + outputs);
  put("p90.spc", kSpec + outputs + "CONFLEVEL 0.90\n");
  put("peaks.txt", peaks_1990());
  ASSERT_EQ(run("p95.spc"), kExitNormal) << out_;
  ASSERT_EQ(run("p90.spc"), kExitNormal) << out_;
  EXPECT_EQ(get("p95.out").find("CONFIDENCE LIMITS"), std::string::npos);
  const std::string report = get("p90.out");
  const std::size_t head = report.find("\n" + std::string(50, ' ') + "90-PCT CONFIDENCE LIMITS\nAnn. Exc. Prob.");
  EXPECT_NE(head, std::string::npos) << report;
  EXPECT_NE(get("p90.svg").find(">90-percent confidence limits<"), std::string::npos);
  EXPECT_NE(get("p95.svg").find(">95-percent confidence limits<"), std::string::npos);
  auto count_of = [](const std::string& text, const std::string& what) {
    int k = 0;
    for (std::size_t p = text.find(what); p != std::string::npos; p = text.find(what, p + 1)) ++k;
    return k;
  };
  EXPECT_EQ(count_of(get("p90.json"), "\"confidence_level\": 0.9,"), 15);
  EXPECT_EQ(count_of(get("p90.quantiles.csv"), ",0.9,0.0"), 15);  // the level, then the variance
  // The estimates stay, the limits come in.
  const std::vector<std::string> r95 = lines_starting(get("p95.out"), "EMA-Q");
  const std::vector<std::string> r90 = lines_starting(report, "EMA-Q");
  ASSERT_EQ(r90.size(), 15u);
  for (std::size_t i = 0; i < r90.size(); ++i) {
    EXPECT_EQ(r90[i].substr(0, 45), r95[i].substr(0, 45));
    EXPECT_GT(std::stod(r90[i].substr(45, 20)), std::stod(r95[i].substr(45, 20))) << r90[i];
    EXPECT_LT(std::stod(r90[i].substr(65)), std::stod(r95[i].substr(65))) << r90[i];
  }
}

// Each kind of stop: its console text and its exit status.  A run that
// stops leaves no output file at all, not even a temporary one.
struct StopCase {
  const char* what;
  std::string spec;
  std::string data;  // empty: no data file
  int status;
  std::vector<std::string> says;
  bool report_written;
};

TEST_F(Run, StopsAndTheirStatus) {
  const std::vector<StopCase> cases = {
      {"data file missing", "I nothere.txt\nCSV YES\nBEGYEAR 1990\nENDYEAR 1999\n", "", kExitSetupStop,
       {" Data file does not exist: " + pad80("nothere.txt") + "\n"}, false},
      {"no I line", "BEGYEAR 1990\nENDYEAR 1999\n", "", kExitSetupStop,
       {" Data file does not exist: " + std::string(80, ' ') + "\n"}, false},
      {"absolute data name is not looked for elsewhere", "I '/nonexistent/peaks.txt'\nBEGYEAR 1990\nENDYEAR 2009\n", peaks_1990(),
       kExitSetupStop, {" Data file does not exist: " + pad80("/nonexistent/peaks.txt")}, false},
      {"no THRESHOLD line", "I peaks.txt\nBEGYEAR 1990\nENDYEAR 2009\n", peaks_1990(), kExitSetupStop,
       {"  ** Error in Specification File:   **\n  ** Observation thresholds missing **\n"}, false},
      {"unreadable year", "BEGYEAR 19x0\n", "", kExitInputError, {"site.spc", "line 1", "BEGYEAR", "19x0"}, false},
      {"short THRESHOLD line", "I peaks.txt\nTHRESHOLD 1990 2009 0\n", peaks_1990(), kExitInputError,
       {"site.spc", "line 2", "THRESHOLD"}, false},
      {"short Q line", kSpec, "Q 1990 100\nQ 1991\n", kExitInputError, {"peaks.txt", "line 2", "Q"}, false},
      {"unreadable flow", kSpec, "Q 1990 1O0\n", kExitInputError, {"peaks.txt", "line 1", "1O0"}, false},
      {"year beyond four digits", "I peaks.txt\nBEGYEAR 1\nENDYEAR 30000\n", peaks_1990(), kExitInputError,
       {"site.spc", "line 3", "ENDYEAR", "30000", "1 to 9999"}, false},
      {"too many threshold rows", [] {
         std::string t = "I peaks.txt\nCLT 5\n";
         for (int i = 0; i < 100; ++i) t += "THRESHOLD 1990 2009 0 1e99\n";
         return t;
       }(), peaks_1990(), kExitInputError, {"site.spc", "CLT", "99"}, false},
      {"normal run", kSpec, peaks_1990(), kExitNormal, {" Data lines read:          21\n", " Output file written: site.out\n"}, true},
  };
  for (const StopCase& c : cases) {
    fs::remove_all(root_ / "work");
    fs::create_directories(root_ / "work");
    put("site.spc", c.spec);
    if (!c.data.empty()) put("peaks.txt", c.data);
    EXPECT_EQ(run("site.spc"), c.status) << c.what << "\n" << out_;
    for (const std::string& s : c.says) EXPECT_TRUE(says(s)) << c.what << " lacks " << s << "\n" << out_;
    EXPECT_EQ(has("site.out"), c.report_written) << c.what;
    EXPECT_FALSE(has("site.csv")) << c.what;
    // Only the inputs (and the report of the normal run) are left.
    int entries = 0;
    for (const auto& e : fs::directory_iterator(root_ / "work")) {
      const std::string n = e.path().filename().string();
      if (n != "site.spc" && n != "peaks.txt" && n != "site.out") ADD_FAILURE() << c.what << " left " << n;
      ++entries;
    }
    EXPECT_EQ(entries, 1 + !c.data.empty() + c.report_written) << c.what;
  }
}

TEST_F(Run, FoldersAreNotReadAsInputFiles) {
  fs::create_directories(root_ / "work" / "gauge");
  EXPECT_EQ(run("gauge"), kExitFileError) << out_;
  EXPECT_TRUE(says("the specification file gauge is a folder, not a regular file")) << out_;
  EXPECT_FALSE(has("gauge.out"));  // stopped before the report was created
  put("site.spc", "I gauge\n" + kSpec.substr(kSpec.find('\n') + 1));
  EXPECT_EQ(run("site.spc"), kExitFileError) << out_;
  EXPECT_TRUE(says("the data file gauge is a folder, not a regular file")) << out_;
  EXPECT_FALSE(has("site.out"));
}

// A name the system cannot look up (a component over NAME_MAX, a path of
// PATH_MAX or more) is too long, not missing, even at a terminal.
TEST_F(Run, SpecFileNameTooLongIsNotMissing) {
  std::string deep;
  while (deep.size() < PATH_MAX) deep += "a/";
  for (const std::string& name : {std::string(NAME_MAX + 1, 'a') + ".spc", deep + "site.spc"}) {
    EXPECT_EQ(run_at_terminal({name}, "site.spc\n"), kExitFileError) << name.size();
    EXPECT_TRUE(says(" File name too long (a path holds fewer than " + std::to_string(PATH_MAX) +
                     " characters, a name " + std::to_string(NAME_MAX) + " at most): "))
        << out_;
    EXPECT_FALSE(says("File does not exist")) << out_;
    EXPECT_FALSE(says("Enter SPECIFICATION")) << out_;
    EXPECT_TRUE(fs::is_empty(root_ / "work"));
  }
}

TEST_F(Run, EndOfKeyboardInputIsAFileError) {
  EXPECT_EQ(run_at_terminal({"missing.spc"}, ""), kExitFileError) << out_;
  EXPECT_TRUE(says(" File does not exist: " + pad80("missing.spc") +
                   "\n Enter SPECIFICATION filename (a80)\n"))
      << out_;
  EXPECT_TRUE(says("end of keyboard input")) << out_;
  EXPECT_TRUE(fs::is_empty(root_ / "work"));
}

// Without a terminal nobody can answer the prompt: a missing name is a file
// error at once, and no name at all is a usage error before the banner.
TEST_F(Run, NoPromptWithoutATerminal) {
  EXPECT_EQ(run("missing.spc", "site.spc\n"), kExitFileError) << out_;
  EXPECT_TRUE(says(" File does not exist: " + pad80("missing.spc") + "\n")) << out_;
  EXPECT_FALSE(says("Enter SPECIFICATION")) << out_;
  put("site.spc", kSpec);
  put("peaks.txt", peaks_1990());
  EXPECT_EQ(run("", "site.spc\n"), kExitFileError) << out_;
  EXPECT_FALSE(says("Enter SPECIFICATION")) << out_;
  EXPECT_FALSE(says("EMA ANALYSIS")) << out_;
  EXPECT_TRUE(says("usage: torrenta [-o NAME] [--sheet] [SPECFILE]")) << out_;
  EXPECT_FALSE(has("site.out"));
}

}  // namespace
}  // namespace torrenta
