// Tests of the output names and the creation of the output files.
#include "utilityfuncs/file_names.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "utilityfuncs/fortran_format.h"
#include "utilityfuncs/input_line.h"
#include "utilityfuncs/pending_file.h"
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

// Starts the output `ext` of `spec`, writes `text` to it and publishes it
// alone; returns the published name.
std::string write_one(const std::string& spec, const std::string& ext, const std::string& text) {
  std::string outfile;
  makefn_out(spec, ext, kReportChannel, outfile);
  output_channel(kReportChannel) << text;
  const std::vector<std::string> names = publish_outputs();
  EXPECT_EQ(names.size(), 1u);
  EXPECT_EQ(trim_trailing(outfile), names.empty() ? "" : names[0]);
  return names.empty() ? "" : names[0];
}

TEST_F(TempFolder, NumberedNamesWithASeparator) {
  touch("site.spc");
  const std::vector<std::string> expected = {"site.out",   "site_1.out", "site_2.out", "site_3.out",
                                             "site_4.out", "site_5.out", "site_6.out", "site_7.out",
                                             "site_8.out", "site_9.out", "site_10.out", "site_11.out"};
  for (const std::string& name : expected) {
    EXPECT_EQ(write_one(pad_field("site.spc", 80), ".out", name), name);
    EXPECT_EQ(contents(name), name);
  }
  // A base that ends in digits stays readable.
  EXPECT_EQ(write_one("03335500.spc", ".out", "a"), "03335500.out");
  EXPECT_EQ(write_one("03335500.spc", ".out", "b"), "03335500_1.out");
  EXPECT_EQ(console_.str(), "");  // no prompt, however many names are taken
}

TEST_F(TempFolder, ExistingFilesAreNeverTouched) {
  touch("site.out", "first report\n");
  EXPECT_EQ(write_one("site.spc", ".out", "second report\n"), "site_1.out");
  EXPECT_EQ(contents("site.out"), "first report\n");
  EXPECT_EQ(contents("site_1.out"), "second report\n");
}

TEST_F(TempFolder, DanglingLinkCountsAsTaken) {
  // Publishing refuses an existing entry even when it points nowhere, so no
  // file appears at the link's target.
  fs::create_symlink("elsewhere.txt", "site.out");
  EXPECT_EQ(write_one("site.spc", ".out", "R"), "site_1.out");
  EXPECT_FALSE(fs::exists("elsewhere.txt"));
}

// The outputs of one run share the first number at which none of their
// names is taken.
TEST_F(TempFolder, ReportAndCsvShareOneNumber) {
  touch("site.csv");
  std::string out, csv;
  makefn_out("site.spc", ".out", kReportChannel, out);
  makefn_out("site.spc", ".csv", kCsvChannel, csv);
  EXPECT_EQ(out, pad_field("site.out", 80));  // before the CSV was started
  EXPECT_EQ(csv, pad_field("site_1.csv", 80));
  output_channel(kReportChannel) << "R";
  output_channel(kCsvChannel) << "C";
  EXPECT_EQ(publish_outputs(), (std::vector<std::string>{"site_1.out", "site_1.csv"}));
  EXPECT_EQ(contents("site_1.out"), "R");
  EXPECT_EQ(contents("site_1.csv"), "C");
  EXPECT_EQ(contents("site.csv"), "keep me\n");
  EXPECT_FALSE(fs::exists("site.out"));
}

// A name taken while the run was writing moves the set to the next number.
TEST_F(TempFolder, NameTakenMeanwhileMovesToTheNextNumber) {
  std::string out, csv;
  makefn_out("site.spc", ".out", kReportChannel, out);
  makefn_out("site.spc", ".csv", kCsvChannel, csv);
  EXPECT_EQ(trim_trailing(csv), "site.csv");
  fs::create_symlink("victim.txt", "site.csv");
  touch("site_1.out");
  output_channel(kReportChannel) << "R";
  output_channel(kCsvChannel) << "C";
  EXPECT_EQ(publish_outputs(), (std::vector<std::string>{"site_2.out", "site_2.csv"}));
  EXPECT_FALSE(fs::exists("victim.txt"));
  EXPECT_FALSE(fs::exists("site.out"));
  EXPECT_EQ(contents("site_1.out"), "keep me\n");
}

// Nothing appears under a final name before publishing, and an output that
// is given up leaves nothing behind, not even its temporary file.
TEST_F(TempFolder, UnpublishedOutputsLeaveNothing) {
  std::string out, json;
  makefn_out("site.spc", ".out", kReportChannel, out);
  makefn_out("site.spc", ".json", kJsonChannel, json);
  output_channel(kReportChannel) << std::string(100000, 'x');  // beyond any buffer
  EXPECT_FALSE(fs::exists("site.out"));
  EXPECT_FALSE(fs::exists("site.json"));
  close_output_channels();
  EXPECT_TRUE(fs::is_empty(dir_));
  output_channel(kReportChannel) << "goes nowhere";
  EXPECT_TRUE(publish_outputs().empty());
  EXPECT_TRUE(fs::is_empty(dir_));
}

TEST_F(TempFolder, NamesFromPathsKeepTheirFolder) {
  fs::create_directories("runs.2024");
  fs::create_directories("j.smith/gauges");
  touch("runs.2024/site.out");
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"runs.2024/site.spc", "runs.2024/site_1.out"},
      {"./site.spc", "./site.out"},
      {"j.smith/gauges/site.spc", "j.smith/gauges/site.out"},
      {(dir_ / "j.smith/gauges/site.old.spc").string(), (dir_ / "j.smith/gauges/site_1.out").string()},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(write_one(c.first, ".out", "R"), c.second);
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
    EXPECT_NE(console_.str().find("no_such_folder/"), std::string::npos) << console_.str();
    EXPECT_NE(console_.str().find(std::strerror(ENOENT)), std::string::npos) << console_.str();
  }
}

// A write that fails is kept and reported, with the system's reason.
TEST(FdStreamBuf, WriteErrorsAreKept) {
  const int fd = ::open("/dev/full", O_WRONLY);
  if (fd < 0) GTEST_SKIP() << "no /dev/full";
  FdStreamBuf buf;
  buf.attach(fd);
  std::ostream out(&buf);
  out << "a line\n";
  EXPECT_EQ(buf.error(), 0);  // still in the buffer
  EXPECT_FALSE(buf.flush_all());
  EXPECT_EQ(buf.error(), ENOSPC);
  out << std::string(20000, 'x');
  EXPECT_TRUE(out.bad());
  ::close(fd);
}

}  // namespace
}  // namespace torrenta
