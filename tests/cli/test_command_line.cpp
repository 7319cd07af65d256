// The command lines of the real executables, with standard input from
// /dev/null (no terminal): --help, -h and --version, "--", usage errors and
// their statuses, and that none of them creates a file.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "driver/run_folder.h"

namespace {

namespace fs = std::filesystem;

using torrenta::testrun::read_file;

// A scratch folder of this process: runs of the suite from other build
// folders at the same time do not meet in it.
fs::path scratch(const std::string& name) {
  // The process number keeps separate processes apart. Within one process the name does that, so
  // the two tests pass different names.
  return fs::temp_directory_path() / (name + "_" + std::to_string(::getpid()));
}

// Without a line break find gives npos and substr returns the whole text, so one-line and empty
// output need no case of their own.
std::string first_line(const std::string& text) { return text.substr(0, text.find('\n')); }

// The years 1990 to 2009 match the twenty that peaks_1990 writes. The text ends in a line break
// because some cases append a keyword line, as in kSpec + "CSV YES\n"; without the break the
// addition would run into the THRESHOLD line.
const std::string kSpec = "I peaks.txt\nBEGYEAR 1990\nENDYEAR 2009\nTHRESHOLD 1990 2009 0 1e99\n";

// Twenty different peaks in scrambled order, the same on every run. 7 and 20 share no factor, so
// (i * 7) % 20 takes each value from 0 to 19 once: i = 0 gives 1000, i = 1 gives 1000 + 397 * 7 =
// 3779, i = 3 gives 21 % 20 = 1 and so 1397. The largest is 1000 + 397 * 19 = 8543.
std::string peaks_1990() {
  std::string t;
  for (int i = 0; i < 20; ++i)
    t += "Q " + std::to_string(1990 + i) + " " + std::to_string(1000 + 397 * ((i * 7) % 20)) + "\n";
  return t;
}

// One run of a program and what it must leave behind. The table below fills these fields by
// position, so a change of their order has to be carried through its rows.
struct CommandCase {
  const char* what;
  const char* exe;
  // Pasted into the command as it stands, so the shell splits it into words. An empty or blank
  // argument therefore brings its own quotes, as in -o ''.
  std::string args;                          // quoted for the shell
  // The names are used again after the run: they are subtracted from the folder's contents to find
  // what the run created.
  std::map<std::string, std::string> files;  // put in the working folder first
  int status;
  // Standard output has to be empty only when out_says is empty too; with entries there, other
  // lines may stand around them.
  std::string out_first_line;  // empty: standard output must be empty
  std::vector<std::string> out_says;
  std::vector<std::string> err_says;  // empty: standard error must be empty
  // Compared as a whole set, so a missing file fails the case just as an unexpected one does.
  std::set<std::string> created;      // files the run leaves beside the inputs
};

// Matched in two ways: as the whole first line of standard output after --help, and as a text
// found anywhere in standard error after a usage error.
const std::string kUsage = "usage: torrenta [-o NAME] [--sheet] [SPECFILE]";
const std::string kVersionLine = std::string("torrenta ") + TORRENTA_VERSION;
const std::string kImportUsage =
    "usage: torrenta-import PEAKFILE... [--exclude-codes 3,6,C] [--hist-begin YEAR]";
const std::string kImportVersionLine = std::string("torrenta-import ") + TORRENTA_VERSION;
const std::string kBatchUsage = "usage: torrenta-batch [-j N] [-r] [--csv] [--plot] [--json] [--tables] [--sheet]";
const std::string kBatchVersionLine = std::string("torrenta-batch ") + TORRENTA_VERSION;

TEST(CommandLine, EachProgramsOptionsAndUsageErrors) {
  const std::map<std::string, std::string> site = {{"site.spc", kSpec}, {"peaks.txt", peaks_1990()}};
  // The statuses expected here differ by program. A usage error is 2 from torrenta and
  // torrenta-batch but 1 from torrenta-import, whose 2 stands for a peak file it cannot read. For
  // torrenta, 1 is an input error, 2 also covers a specification file that does not exist, and 4
  // is a fit stop.
  const std::vector<CommandCase> cases = {
      {"--help", TORRENTA_EXE, "--help", {}, 0, kUsage,
       {"--version", "--help", "Exit status"}, {}, {}},
      {"-h", TORRENTA_EXE, "-h", {}, 0, kUsage, {"--version"}, {}, {}},
      {"--version", TORRENTA_EXE, "--version", {}, 0, kVersionLine, {}, {}, {}},
      {"--help after a name wins, nothing is analysed", TORRENTA_EXE, "site.spc --help", site, 0,
       kUsage, {}, {}, {}},
      {"-- makes --help a file name", TORRENTA_EXE, "-- --help", {}, 2, "",
       {" File does not exist: --help"}, {"torrenta: specification file does not exist\n"}, {}},
      // What stopped a run: among the console lines and on standard error.
      {"an input error", TORRENTA_EXE, "site.spc", {{"site.spc", "BEGYEAR 19x0\n"}}, 1, "",
       {" Input error in file site.spc, line 1, BEGYEAR"},
       {"torrenta: Input error in file site.spc, line 1, BEGYEAR"}, {}},
      {"a fit stop", TORRENTA_EXE, "site.spc", {{"site.spc", kSpec}, {"peaks.txt", "Q 1990 0\nQ 1991 0\n"}},
       4, "", {"every year is censored, nothing to fit"},
       {"torrenta: Fit stop: no year of 1990 to 2009 in peaks.txt has a peak above zero"}, {}},
      {"-- then a name beginning with a dash", TORRENTA_EXE, "-- -site.spc",
       {{"-site.spc", kSpec}, {"peaks.txt", peaks_1990()}}, 0, "",
       {"Finished Processing: Normal Termination"}, {}, {"-site.out"}},
      {"no argument and no terminal", TORRENTA_EXE, "", site, 2, "", {},
       {"not a terminal", kUsage}, {}},
      {"a blank argument and no terminal", TORRENTA_EXE, "'  '", site, 2, "", {},
       {kUsage}, {}},
      {"two specification files", TORRENTA_EXE, "site.spc other.spc", site, 2, "", {},
       {"more than one specification file", "site.spc, other.spc", "torrenta-batch",
        kUsage},
       {}},
      {"an unknown option", TORRENTA_EXE, "--bogus site.spc", site, 2, "", {},
       {"unknown option --bogus", kUsage}, {}},
      // The names of the outputs: made from the specification file's name up
      // to its first dot, or the whole -o NAME with its dots.
      {"without -o the name ends at the first dot", TORRENTA_EXE, "wf.station.spc",
       {{"wf.station.spc", kSpec + "CSV YES\n"}, {"peaks.txt", peaks_1990()}}, 0, "",
       {" Output file written: wf.out\n"}, {},
       {"wf.out", "wf.csv"}},
      {"-o NAME with dots", TORRENTA_EXE, "-o wf.station site.spc",
       {{"site.spc", kSpec + "CSV YES\n"}, {"peaks.txt", peaks_1990()}}, 0, "",
       {" Output file written: wf.station.out\n", " Output file written: wf.station.csv\n"}, {},
       {"wf.station.out", "wf.station.csv"}},
      {"--output=NAME", TORRENTA_EXE, "site.spc --output=a.b.c", site, 0, "",
       {"Normal Termination"}, {}, {"a.b.c.out"}},
      {"--output NAME", TORRENTA_EXE, "--output x.y site.spc", site, 0, "",
       {"Normal Termination"}, {}, {"x.y.out"}},
      {"-o without its NAME", TORRENTA_EXE, "site.spc -o", site, 2, "", {},
       {"-o needs a NAME", kUsage}, {}},
      {"-o with an empty NAME", TORRENTA_EXE, "-o '' site.spc", site, 2, "", {},
       {"the output NAME of -o is empty", kUsage}, {}},
      {"--output= with an empty NAME", TORRENTA_EXE, "--output= site.spc", site, 2, "", {},
       {"is empty", kUsage}, {}},
      {"two -o", TORRENTA_EXE, "-o a -o b site.spc", site, 2, "", {},
       {"more than one output NAME", kUsage}, {}},
      {"-- makes -o a specification file", TORRENTA_EXE, "-- -o", site, 2, "",
       {" File does not exist: -o"}, {"torrenta: specification file does not exist\n"}, {}},
      {"import --help", TORRENTA_IMPORT_EXE, "--help", {}, 0, kImportUsage,
       {"--genskew", "--version", "Exit status"}, {}, {}},
      {"import -h", TORRENTA_IMPORT_EXE, "-h", {}, 0, kImportUsage, {}, {}, {}},
      {"import --version", TORRENTA_IMPORT_EXE, "--version", {}, 0, kImportVersionLine, {}, {}, {}},
      {"import -- makes --help the peak file", TORRENTA_IMPORT_EXE, "-- --help", {}, 2, "",
       {}, {"torrenta-import: cannot read --help"}, {}},
      {"import: every name after -- is a peak file", TORRENTA_IMPORT_EXE, "-- a.rdb --b.rdb", {}, 2, "",
       {}, {"cannot read a.rdb"}, {}},
      {"import: an unknown option", TORRENTA_IMPORT_EXE, "--bogus", {}, 1, "", {},
       {"torrenta-import: unknown option --bogus", kImportUsage}, {}},
      {"import: --aep outside 0 to 1", TORRENTA_IMPORT_EXE, "x.rdb --aep 1.5", {}, 1, "", {},
       {"--aep needs an annual exceedance probability above 0 and below 1, not 1.5"}, {}},
      {"import: --conflevel outside 0.5 to 1", TORRENTA_IMPORT_EXE, "x.rdb --conflevel 0.4", {}, 1, "", {},
       {"--conflevel needs a confidence level above 0.5 and below 1, not 0.4"}, {}},
      {"import: --compare of no skew option", TORRENTA_IMPORT_EXE, "x.rdb --compare REGIONAL", {}, 1, "", {},
       {"--compare needs a skew option, STATION, WEIGHTED, GENERALIZED or GENERAL/VAR, not REGIONAL"}, {}},
      {"batch: --compare of no skew option", TORRENTA_BATCH_EXE, "--compare WEIGHT site.spc", site, 2, "", {},
       {"--compare needs a skew option, STATION, WEIGHTED, GENERALIZED or GENERAL/VAR, not WEIGHT", kBatchUsage},
       {}},
      {"batch: --conflevel outside 0.5 to 1", TORRENTA_BATCH_EXE, "--conflevel 1 site.spc", site, 2, "", {},
       {"--conflevel needs a confidence level above 0.5 and below 1, not 1", kBatchUsage}, {}},
      {"batch --help", TORRENTA_BATCH_EXE, "--help", {}, 0, kBatchUsage,
       {"--summary FILE", "--version", "Exit status", "@LIST"}, {}, {}},
      {"batch -h after an input wins, nothing is analysed", TORRENTA_BATCH_EXE, "site.spc -h", site, 0,
       kBatchUsage, {}, {}, {}},
      {"batch --version", TORRENTA_BATCH_EXE, "--version", {}, 0, kBatchVersionLine, {}, {}, {}},
      {"batch without an input", TORRENTA_BATCH_EXE, "-j 2", site, 2, "", {},
       {"torrenta-batch: no INPUT given", kBatchUsage}, {}},
      {"batch: an unknown option", TORRENTA_BATCH_EXE, "--bogus site.spc", site, 2, "", {},
       {"unknown option --bogus", kBatchUsage}, {}},
      {"batch: -j 0", TORRENTA_BATCH_EXE, "-j 0 site.spc", site, 2, "", {}, {"-j needs a number"}, {}},
      {"batch: -j without its number", TORRENTA_BATCH_EXE, "site.spc -j", site, 2, "", {},
       {"-j needs a value"}, {}},
      {"batch: a taken summary name is not overwritten", TORRENTA_BATCH_EXE, "--summary peaks.txt site.spc",
       site, 2, "", {}, {"the summary peaks.txt exists"}, {}},
      {"batch: a list that cannot be read", TORRENTA_BATCH_EXE, "@nolist.txt", site, 2, "", {},
       {"cannot read the list nolist.txt"}, {}},
  };
  // The program runs in root/work, while its captured output and status go to root itself. That
  // keeps the capture files out of the listing that looks for created files.
  const fs::path root = scratch("torrenta_command_line");
  for (const CommandCase& c : cases) {
    // Starting from an empty folder keeps the outputs of one case from being counted against the
    // next. Removing a folder that does not exist is no error.
    fs::remove_all(root);
    fs::create_directories(root / "work");
    // The stream is a temporary, closed at the end of the statement, so the text is on disk before
    // the program starts.
    for (const auto& [name, text] : c.files) std::ofstream(root / "work" / name) << text;
    // The program's own status goes through echo into a file. The shell then returns the status of
    // echo, so a run that is meant to end with 2 or 4 still gives 0 from std::system, and a
    // nonzero value there means that the shell's part failed, such as the cd.
    const std::string cmd = "cd '" + (root / "work").string() + "' && ('" + c.exe + "' " + c.args +
                            " < /dev/null > ../out 2> ../err; echo $? > ../status)";
    // A shell that cannot do its part ends the whole test, whereas the EXPECT checks below let the
    // remaining cases run.
    ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
    // Stays -1 if no number can be read, which matches no expected status.
    int status = -1;
    std::ifstream(root / "status") >> status;
    const std::string out = read_file(root / "out");
    const std::string err = read_file(root / "err");
    const std::string shown = std::string(c.what) + "\n--- stdout:\n" + out + "--- stderr:\n" + err;
    EXPECT_EQ(status, c.status) << shown;
    // Three cases: a given first line must match exactly and later lines are free; with only
    // out_says the texts are searched for below; with neither, the output must be empty.
    if (!c.out_first_line.empty()) {
      EXPECT_EQ(first_line(out), c.out_first_line) << shown;
    } else if (c.out_says.empty()) {
      EXPECT_EQ(out, "") << shown;
    }
    for (const std::string& s : c.out_says) EXPECT_NE(out.find(s), std::string::npos) << s << "\n" << shown;
    if (c.err_says.empty()) {
      EXPECT_EQ(err, "") << shown;
    }
    // Each text is searched for from the start, so the order of the entries does not matter.
    for (const std::string& s : c.err_says) EXPECT_NE(err.find(s), std::string::npos) << s << "\n" << shown;
    std::set<std::string> left;
    for (const auto& e : fs::directory_iterator(root / "work")) {
      const std::string n = e.path().filename().string();
      // Input names are skipped, so what remains is what the run added. For "-o wf.station
      // site.spc" with CSV YES that is wf.station.csv and wf.station.out.
      if (c.files.count(n) == 0) left.insert(n);
    }
    EXPECT_EQ(left, c.created) << shown;
  }
  fs::remove_all(root);
}

// The one version of the build in every place it shows: --version, the
// console banner and the JSON results.
TEST(CommandLine, OneVersionEverywhere) {
  const fs::path root = scratch("torrenta_one_version");
  fs::remove_all(root);
  fs::create_directories(root);
  std::ofstream(root / "site.spc") << kSpec << "JSON YES\n";
  std::ofstream(root / "peaks.txt") << peaks_1990();
  // TORRENTA_EXE is joined to its neighbours as a string literal. The redirection 2>&1 comes after
  // > console, so both streams land in that one file.
  const std::string cmd = "cd '" + root.string() + "' && '" TORRENTA_EXE "' site.spc > console 2>&1";
  // Nothing follows the program in this command, so its own status is what counts here: a run that
  // ends with an error stops the test and shows the console.
  ASSERT_EQ(std::system(cmd.c_str()), 0) << read_file(root / "console");
  const std::string version = TORRENTA_VERSION;
  // The banner's number: three decimals ("0.93" shows as 0.930).
  std::string decimals = version.substr(version.find('.') + 1);
  // Pads with zeros or cuts to three digits: "0.93" has the decimals "93", which become "930", and
  // number is then "0.930".
  decimals.resize(3, '0');
  const std::string number = version.substr(0, version.find('.') + 1) + decimals;
  // The line break is part of the text sought, so a banner with further digits after the three
  // does not match.
  EXPECT_NE(read_file(root / "console").find("Computed by Torrenta " + number + "\n"), std::string::npos)
      << read_file(root / "console");
  // The JSON results carry the version as the build gives it, without the padding: "0.93", not
  // "0.930".
  EXPECT_NE(read_file(root / "site.json").find("\"version\": \"" + version + "\""), std::string::npos);
  fs::remove_all(root);
}

}  // namespace
