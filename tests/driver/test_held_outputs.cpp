// An analysis that holds its outputs (as each worker of torrenta-batch does
// for a step of gauges): nothing appears in the folder until the set is
// published, the published files and console lines are those of a run that
// publishes at once, and a set that can no longer be published is the file
// error such a run would stop with, its results dropped.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <sstream>
#include <string>

#include "driver/driver.h"
#include "driver/run_folder.h"
#include "utilityfuncs/fortran_format.h"
#include "utilityfuncs/run_stop.h"

namespace torrenta {
namespace {

namespace fs = std::filesystem;
using testrun::RunFolder;

std::set<std::string> listing(const fs::path& folder) {
  std::set<std::string> names;
  for (const fs::directory_entry& e : fs::directory_iterator(folder)) names.insert(e.path().filename().string());
  return names;
}

void write_gauge(const fs::path& folder) {
  std::ofstream(folder / "gauge.spc") << "I peaks.txt\nBEGYEAR 1961\nENDYEAR 2000\nTHRESHOLD 1961 2000 0 1e99\nJSON YES\n";
  std::ofstream data(folder / "peaks.txt");
  for (int i = 0; i < 40; ++i) data << "Q " << 1961 + i << " " << 1200.0 + 310.0 * ((i * 7) % 13) + 17.5 * i << "\n";
}

// The console lines of the analysis and of its publishing, in one text.
struct HeldRun {
  std::ostringstream console;
  AnalysisOutcome outcome;
  void analyse(const fs::path& spec) {
    OutputSwitches switches;
    switches.hold_outputs = true;
    set_console_stream(&console);
    analyse_spec_file(spec.string(), switches, outcome);
    set_console_stream(nullptr);
  }
  int publish() {
    set_console_stream(&console);
    const int status = publish_held(outcome);
    set_console_stream(nullptr);
    return status;
  }
};

// `text` without the folder part `folder` + "/" of the names it holds.
std::string without_folder(std::string text, const fs::path& folder) {
  const std::string prefix = folder.string() + "/";
  for (std::size_t at; (at = text.find(prefix)) != std::string::npos;) text.erase(at, prefix.size());
  return text;
}

// Everything from the first "Output file written" line on.
std::string closing_lines(const std::string& console) {
  const std::size_t at = console.find(" Output file written");
  return at == std::string::npos ? std::string() : console.substr(at);
}

TEST(HeldOutputs, AppearOnlyWhenPublishedAndAsARunPublishesThem) {
  RunFolder held_folder, run_folder;
  write_gauge(held_folder.path());
  write_gauge(run_folder.path());
  const std::set<std::string> inputs = listing(held_folder.path());
  HeldRun held;
  held.analyse(held_folder.path() / "gauge.spc");
  ASSERT_TRUE(held.outcome.held) << held.console.str();
  EXPECT_EQ(listing(held_folder.path()), inputs);
  EXPECT_TRUE(held.outcome.written.empty());
  EXPECT_EQ(held.console.str().find("Finished Processing"), std::string::npos);

  EXPECT_EQ(held.publish(), 0);
  EXPECT_FALSE(held.outcome.held);
  ASSERT_EQ(run_folder.run("gauge.spc"), 0);
  EXPECT_EQ(listing(held_folder.path()), (std::set<std::string>{"gauge.spc", "peaks.txt", "gauge.out", "gauge.json"}));
  EXPECT_EQ(held.outcome.written.size(), 2u);
  EXPECT_EQ(without_folder(closing_lines(held.console.str()), held_folder.path()),
            closing_lines(run_folder.read("console.txt")));
  EXPECT_EQ(without_folder(testrun::read_file(held_folder.path() / "gauge.json"), held_folder.path()),
            run_folder.read("gauge.json"));
}

TEST(HeldOutputs, AFolderGoneBeforePublishingIsAFileError) {
  RunFolder root;
  const fs::path folder = root.path() / "site";
  fs::create_directories(folder);
  write_gauge(folder);
  HeldRun held;
  held.analyse(folder / "gauge.spc");
  ASSERT_TRUE(held.outcome.held) << held.console.str();
  ASSERT_TRUE(held.outcome.fitted);
  fs::remove_all(folder);  // the held files have no name: the folder empties
  EXPECT_EQ(held.publish(), kExitFileError);
  EXPECT_FALSE(held.outcome.fitted);
  EXPECT_TRUE(held.outcome.written.empty());
  EXPECT_EQ(held.outcome.stop_reason,
            "File error: cannot publish " + (folder / "gauge.out").string() + ": No such file or directory");
  EXPECT_NE(held.console.str().find(held.outcome.stop_reason), std::string::npos);
  EXPECT_EQ(held.console.str().find("Finished Processing"), std::string::npos);
}

}  // namespace
}  // namespace torrenta
