// Tests of the output names and the creation of the output files.
#include "utilityfuncs/file_names.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "utilityfuncs/fortran_format.h"
#include "utilityfuncs/input_line.h"
#include "utilityfuncs/run_stop.h"

namespace torrenta {
namespace {

namespace fs = std::filesystem;

TEST(OutputBase, FolderKeptWholeFirstDotOfLastComponent) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"site.spc", "site"},
      {"site.old.spc", "site"},
      {"site", "site"},
      {"runs.2024/site.spc", "runs.2024/site"},
      {"/home/j.smith/gauges/site.spc", "/home/j.smith/gauges/site"},
      {"./site.spc", "./site"},
      {"../gauges/site.spc", "../gauges/site"},
      {".hidden.spc", ".hidden"},  // a leading dot of the component does not count
      {"a.b/.c.d", "a.b/.c"},
      {"site name.spc", "site"},   // a blank ends the base like a dot
      {pad_field("gauges/site.spc", 80), "gauges/site"},
  };
  for (const auto& c : cases) EXPECT_EQ(output_base(c.first), c.second) << c.first;
}

// A fresh folder for each test, made the working folder; removed afterwards.
class TempFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string name =
        std::string("torrenta_fn_") + ::testing::UnitTest::GetInstance()->current_test_info()->name();
    dir_ = fs::temp_directory_path() / name;
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    old_ = fs::current_path();
    fs::current_path(dir_);
    set_console_stream(&console_);
  }
  void TearDown() override {
    close_output_channels();
    set_console_stream(nullptr);
    set_keyboard_stream(nullptr);
    fs::current_path(old_);
    fs::remove_all(dir_);
  }
  static void touch(const std::string& name, const std::string& text = "keep me\n") {
    std::ofstream(name) << text;
  }
  static std::string contents(const std::string& name) {
    std::ifstream in(name);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }
  fs::path dir_, old_;
  std::ostringstream console_;
};

TEST_F(TempFolder, NumberedNamesThenPrompt) {
  touch("site.spc");
  const std::vector<std::string> expected = {"site.out",  "site1.out", "site2.out", "site3.out",
                                             "site4.out", "site5.out", "site6.out", "site7.out",
                                             "site8.out", "site9.out"};
  for (const std::string& name : expected) {
    std::string outfile;
    makefn_out(pad_field("site.spc", 80), ".out", kReportChannel, outfile);
    EXPECT_EQ(outfile, pad_field(name, 80));
    EXPECT_TRUE(fs::exists(name));
  }
  EXPECT_EQ(console_.str(), "");
  // All ten are taken: the prompt; a typed name that is taken prompts again.
  touch("taken.out");
  std::istringstream keyboard("taken.out\n\n'fresh one.out'\n");
  set_keyboard_stream(&keyboard);
  std::string outfile;
  makefn_out(pad_field("site.spc", 80), ".out", kReportChannel, outfile);
  EXPECT_EQ(outfile, pad_field("fresh one.out", 80));
  const std::string ask = " File already exists:  ";
  const std::string tail = "\n Need valid name for output file\n Enter OUTPUT filename (a80)\n";
  EXPECT_EQ(console_.str(), ask + pad_field("site9.out", 80) + tail + ask +
                                pad_field("taken.out", 80) + tail);
  EXPECT_EQ(contents("taken.out"), "keep me\n");
  EXPECT_TRUE(fs::exists("fresh one.out"));
}

TEST_F(TempFolder, ExistingFilesAreNeverTouched) {
  touch("site.out", "first report\n");
  std::string outfile;
  makefn_out("site.spc", ".out", kReportChannel, outfile);
  EXPECT_EQ(outfile, pad_field("site1.out", 80));
  output_channel(kReportChannel) << "second report\n";
  close_output_channels();
  EXPECT_EQ(contents("site.out"), "first report\n");
  EXPECT_EQ(contents("site1.out"), "second report\n");
}

TEST_F(TempFolder, DanglingLinkCountsAsTaken) {
  // Creation refuses an existing entry even when it points nowhere, so no
  // file appears at the link's target.
  fs::create_symlink("elsewhere.txt", "site.out");
  std::string outfile;
  makefn_out("site.spc", ".out", kReportChannel, outfile);
  EXPECT_EQ(outfile, pad_field("site1.out", 80));
  EXPECT_FALSE(fs::exists("elsewhere.txt"));
}

TEST_F(TempFolder, ReportAndCsvNamedIndependently) {
  touch("site.out");
  std::string out, csv;
  makefn_out("site.spc", ".out", kReportChannel, out);
  makefn_out("site.spc", ".csv", kCsvChannel, csv);
  EXPECT_EQ(out, pad_field("site1.out", 80));
  EXPECT_EQ(csv, pad_field("site.csv", 80));
  output_channel(kReportChannel) << "R";
  output_channel(kCsvChannel) << "C";
  close_output_channels();
  EXPECT_EQ(contents("site1.out"), "R");
  EXPECT_EQ(contents("site.csv"), "C");
}

TEST_F(TempFolder, NamesFromPathsKeepTheirFolder) {
  fs::create_directories("runs.2024");
  fs::create_directories("j.smith/gauges");
  touch("runs.2024/site.out");
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"runs.2024/site.spc", "runs.2024/site1.out"},
      {"./site.spc", "./site.out"},
      {"j.smith/gauges/site.spc", "j.smith/gauges/site.out"},
      {(dir_ / "j.smith/gauges/site.old.spc").string(), (dir_ / "j.smith/gauges/site1.out").string()},
  };
  for (const auto& c : cases) {
    std::string outfile;
    makefn_out(c.first, ".out", kReportChannel, outfile);
    EXPECT_EQ(trim_trailing(outfile), c.second);
    EXPECT_TRUE(fs::exists(c.second)) << c.second;
  }
  EXPECT_FALSE(fs::exists("runs.out"));
  EXPECT_FALSE(fs::exists(".out"));
}

TEST_F(TempFolder, CreationFailureStopsWithFileError) {
  try {
    std::string outfile;
    makefn_out("no_such_folder/site.spc", ".out", kReportChannel, outfile);
    ADD_FAILURE() << "no stop";
  } catch (const RunStop& s) {
    EXPECT_EQ(s.status(), kExitFileError);
    EXPECT_NE(console_.str().find("no_such_folder/site.out"), std::string::npos);
  }
}

TEST_F(TempFolder, EndOfKeyboardInputAtOutputPromptStops) {
  for (const char* n : {"s.out", "s1.out", "s2.out", "s3.out", "s4.out", "s5.out", "s6.out",
                        "s7.out", "s8.out", "s9.out"})
    touch(n);
  std::istringstream keyboard("");
  set_keyboard_stream(&keyboard);
  try {
    std::string outfile;
    makefn_out("s.spc", ".out", kReportChannel, outfile);
    ADD_FAILURE() << "no stop";
  } catch (const RunStop& s) {
    EXPECT_EQ(s.status(), kExitFileError);
  }
}

}  // namespace
}  // namespace torrenta
