// Several analyses in one process start from the state of a fresh process.
//
// Each gauge record of the end-to-end golden set is first analysed by the
// real executable in a process of its own.  Then all of them are analysed
// one after another inside this test process, twice and in two orders, so
// that each analysis follows a different one (low-outlier passes, left-tail
// censoring, historic periods, regional skew).  Every in-process report, CSV
// file and console output must equal the one of the fresh process, apart
// from the date line of the report.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "driver/driver.h"
#include "utilityfuncs/fortran_format.h"
#include "utilityfuncs/run_stop.h"
#include "driver/run_folder.h"

namespace torrenta {
namespace {

namespace fs = std::filesystem;

using testrun::read_file;

// The report without its date line (the one line holding a time hh:mm:ss).
std::string without_date(const std::string& report) {
  std::istringstream in(report);
  std::string kept;
  for (std::string l; std::getline(in, l);) {
    bool time = false;
    for (std::size_t i = 0; i + 8 <= l.size() && !time; ++i) {
      auto d = [&](std::size_t k) {
        return std::isdigit(static_cast<unsigned char>(l[i + k])) != 0;
      };
      time = d(0) && d(1) && l[i + 2] == ':' && d(3) && d(4) && l[i + 5] == ':' && d(6) && d(7);
    }
    kept += time ? "(date)\n" : l + "\n";
  }
  return kept;
}

class RepeatAnalysis : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = fs::temp_directory_path() / "torrenta_repeat_analysis";
    fs::remove_all(root_);
    const fs::path golden = fs::path(TORRENTA_TEST_DIR) / "driver" / "golden";
    for (const fs::directory_entry& e : fs::directory_iterator(golden)) {
      if (!e.is_directory()) continue;
      const std::string name = e.path().filename().string();
      fs::create_directories(root_ / name);
      fs::copy_file(e.path() / (name + ".spc"), root_ / name / (name + ".spc"));
      fs::copy_file(e.path() / "peaks.txt", root_ / name / "peaks.txt");
      cases_.push_back(name);
    }
    std::sort(cases_.begin(), cases_.end());
  }
  void TearDown() override { fs::remove_all(root_); }

  fs::path spec(const std::string& name) const { return root_ / name / (name + ".spc"); }

  // A fresh process on the case: its console output; writes NAME.out.
  std::string run_fresh(const std::string& name) const {
    const fs::path out = root_ / (name + ".console");
    const std::string cmd = "'" TORRENTA_EXE "' '" + spec(name).string() + "' < /dev/null > '" +
                            out.string() + "' 2>&1";
    EXPECT_EQ(std::system(cmd.c_str()), 0) << name;
    return read_file(out);
  }

  // The same analysis inside this process: its console output.
  std::string run_here(const std::string& name) const {
    std::ostringstream console;
    std::istringstream keyboard;
    set_console_stream(&console);
    set_keyboard_stream(&keyboard);
    std::string arg = spec(name).string();
    std::string prog = "torrenta";
    char* argv[] = {prog.data(), arg.data(), nullptr};
    const int status = run_driver(2, argv);
    set_console_stream(nullptr);
    set_keyboard_stream(nullptr);
    EXPECT_EQ(status, kExitNormal) << name << "\n" << console.str();
    return console.str();
  }

  std::string output(const std::string& name, const std::string& suffix) const {
    return read_file(root_ / name / (name + suffix));
  }

  fs::path root_;
  std::vector<std::string> cases_;
};

TEST_F(RepeatAnalysis, EachRunInProcessEqualsAFreshProcess) {
  ASSERT_GE(cases_.size(), 2u) << "the golden records are missing";
  std::vector<std::string> fresh_console;
  for (const std::string& c : cases_) fresh_console.push_back(run_fresh(c));

  // Two passes, forward then backward: NAME_1.* and NAME_2.* are written.
  std::vector<std::size_t> order;
  for (std::size_t i = 0; i < cases_.size(); ++i) order.push_back(i);
  for (int pass = 1; pass <= 2; ++pass) {
    for (std::size_t i : order) {
      const std::string& c = cases_[i];
      const std::string console = run_here(c);
      // The console names the files it wrote; the fresh one wrote NAME.out
      // (and NAME.csv), this one NAME_1.* or NAME_2.*.
      std::string expected = fresh_console[i];
      const std::string suffix = "_" + std::to_string(pass);
      for (const char* ext : {".out", ".csv"}) {
        const std::string fresh_name = c + ext;
        const std::string here_name = c + suffix + ext;
        for (std::size_t p = expected.find(fresh_name); p != std::string::npos;
             p = expected.find(fresh_name, p + here_name.size()))
          expected.replace(p, fresh_name.size(), here_name);
      }
      EXPECT_EQ(console, expected) << c << " pass " << pass;
      EXPECT_EQ(without_date(output(c, suffix + ".out")), without_date(output(c, ".out")))
          << c << " pass " << pass;
      EXPECT_EQ(output(c, suffix + ".csv"), output(c, ".csv")) << c << " pass " << pass;
    }
    std::reverse(order.begin(), order.end());
  }
}

}  // namespace
}  // namespace torrenta
