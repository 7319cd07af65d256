// Analyses on many threads at once give what each gives alone.
//
// A mix of gauge records -- the golden end-to-end cases, the bundled
// examples, the acceptance records, records held in memory -- covers the
// station, weighted and generalized skews, historic periods, interval
// years, the multiple Grubbs-Beck test, a user's low-outlier threshold,
// multi-pass low outliers, a short record that warns and runs that stop.
// Each is first analysed once on this thread; then 16 threads, released
// together, each analyse several of them in an order of their own, so that
// every record runs next to different ones.  Every result (status, stop reason, JSON text, warnings
// and their flags, console lines) must equal the one of the serial run.
#include <gtest/gtest.h>

#include <atomic>
#include <cctype>
#include <cmath>
#include <cstddef>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "driver/driver.h"
#include "driver/run_folder.h"
#include "driver/record_input.h"
#include "utilityfuncs/fortran_format.h"

namespace torrenta {
namespace {

namespace fs = std::filesystem;

struct Result {
  int status = -1;
  std::string stop_reason;
  std::string json_text;
  std::vector<std::string> warnings;
  std::vector<std::string> flags;
  std::string console;
};

// The console lines without those that hold a time of day (the banner's):
// two runs of the same analysis a second apart differ there only.
std::string without_times(const std::string& text) {
  std::istringstream in(text);
  std::string kept;
  for (std::string l; std::getline(in, l);) {
    bool time = false;
    for (std::size_t i = 0; i + 5 <= l.size() && !time; ++i)
      time = std::isdigit(static_cast<unsigned char>(l[i])) && l[i + 2] == ':' &&
             std::isdigit(static_cast<unsigned char>(l[i + 4]));
    kept += time ? "(time)\n" : l + "\n";
  }
  return kept;
}

Result analyse_file(const fs::path& spec) {
  std::ostringstream console;
  std::istringstream keyboard;
  set_console_stream(&console);
  set_keyboard_stream(&keyboard);
  OutputSwitches switches;
  switches.json = true;  // a JSON result even where the file asks for none
  switches.json_text = true;
  switches.discard_outputs = true;
  AnalysisOutcome out;
  analyse_spec_file(spec.string(), switches, out);
  set_console_stream(nullptr);
  set_keyboard_stream(nullptr);
  return {out.status, out.stop_reason, out.json_text, out.warnings.items, out.warnings.flags,
          without_times(console.str())};
}

Result analyse_in_memory(const RecordInput& in) {
  std::ostringstream console;
  set_console_stream(&console);
  RecordOutcome out;
  analyse_record(in, out);
  set_console_stream(nullptr);
  return {out.status, out.message, out.json_text, {}, {}, without_times(console.str())};
}

// 45 years of peaks that wander without a trend, with a few small ones that
// the low-outlier screening has to look at.
RecordInput wandering_record() {
  RecordInput in;
  for (int i = 0; i < 45; ++i) {
    in.years.push_back(1950 + i);
    in.flows.push_back(900.0 + 260.0 * ((i * 11) % 17) + 9.0 * i);
  }
  in.flows[7] = 40.0;
  in.flows[23] = 65.0;
  in.station = "Wandering Creek";
  return in;
}

struct Job {
  std::string name;
  std::function<Result()> run;
};

// Eight years only: the fit warns that the record is short.
void write_short_record(const fs::path& folder) {
  std::ofstream spc(folder / "short.spc");
  spc << "I short.dat\nSTATION Short Creek\nBEGYEAR 2001\nENDYEAR 2008\n"
         "THRESHOLD 2001 2008 0 1e99\nSKEWOPT STATION\n";
  std::ofstream dat(folder / "short.dat");
  dat << "Year and peak flow\n";
  const int q[] = {1200, 3400, 2100, 5600, 800, 2900, 4100, 1800};
  for (int i = 0; i < 8; ++i) dat << "Q " << 2001 + i << " " << q[i] << "\n";
}

std::vector<Job> jobs(const fs::path& scratch) {
  std::vector<Job> list;
  const fs::path tests(TORRENTA_TEST_DIR);
  const fs::path golden = tests / "driver" / "golden";
  for (const char* c : {"gage_base", "generalized_skew", "historic_weighted", "left_tail_censoring",
                        "low_outliers_multipass", "qint_intervals", "systematic_station", "user_lothresh"})
    list.push_back({c, [p = golden / c / (std::string(c) + ".spc")] { return analyse_file(p); }});
  const fs::path examples = tests.parent_path() / "examples";
  const fs::path acceptance = tests / "emafit" / "acceptance";
  const std::vector<fs::path> files = {
      examples / "willow_fork.spc",       examples / "willow_fork_all.spc",
      acceptance / "ex_a.spc",            acceptance / "ex_b.spc",
      acceptance / "ex_c.spc",            acceptance / "ex_d.spc",
      acceptance / "small-skew" / "ex_e.spc", acceptance / "small-skew" / "ex_h.spc",
      tests / "driver" / "low_variance" / "low_variance.spc",
      scratch / "short.spc",
      scratch / "no_such_case.spc"};  // a stop: the file is missing
  for (const fs::path& p : files) list.push_back({p.filename().string(), [p] { return analyse_file(p); }});

  RecordInput station = wandering_record();
  RecordInput weighted = wandering_record();
  weighted.historic = {1921};
  weighted.years.push_back(1921);
  weighted.flows.push_back(14500.0);
  weighted.historic_begin = 1910;
  weighted.genskew = -0.2;
  weighted.skewsd = 0.35;
  weighted.skewopt = "WEIGHTED";
  RecordInput lothresh = wandering_record();
  lothresh.lothresh = 500.0;
  RecordInput mgbt = wandering_record();  // 20 years: the test's p-values take time on longer records
  mgbt.years.resize(20);
  mgbt.flows.resize(20);
  mgbt.lotype = "MGBT";
  RecordInput intervals = wandering_record();
  intervals.intervals.push_back({1996, 1500.0, 3000.0});
  intervals.intervals.push_back({1997, 2000.0, HUGE_VAL});
  RecordInput stopped = wandering_record();
  stopped.skewopt = "SIDEWAYS";  // no such skew option
  for (auto& [name, in] : std::vector<std::pair<std::string, RecordInput>>{
           {"record station", station},
           {"record weighted, historic", weighted},
           {"record lothresh", lothresh},
           {"record MGBT", mgbt},
           {"record intervals", intervals},
           {"record stopped", stopped}})
    list.push_back({name, [in = in] { return analyse_in_memory(in); }});
  return list;
}

void expect_same(const Result& got, const Result& want, const std::string& what) {
  EXPECT_EQ(got.status, want.status) << what;
  EXPECT_EQ(got.stop_reason, want.stop_reason) << what;
  EXPECT_EQ(got.json_text, want.json_text) << what;
  EXPECT_EQ(got.warnings, want.warnings) << what;
  EXPECT_EQ(got.flags, want.flags) << what;
  EXPECT_EQ(got.console, want.console) << what;
}

TEST(Threads, SixteenThreadsOfMixedRecordsGiveTheSerialResults) {
  testrun::RunFolder scratch;
  write_short_record(scratch.path());
  const std::vector<Job> list = jobs(scratch.path());
  std::vector<Result> serial;
  for (const Job& j : list) serial.push_back(j.run());

  // The mix is worth its name only if it holds fits, a stop, and warnings.
  int fitted = 0, stopped = 0, warned = 0;
  for (const Result& r : serial) {
    fitted += !r.json_text.empty();
    stopped += !r.stop_reason.empty();
    warned += !r.warnings.empty();
  }
  EXPECT_GE(fitted, 18);
  EXPECT_GE(stopped, 2);
  EXPECT_GE(warned, 1);

  constexpr int kThreads = 16;
  constexpr int kPerThread = 5;
  std::vector<std::vector<std::pair<std::size_t, Result>>> got(kThreads);
  std::atomic<int> waiting{kThreads};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      waiting.fetch_sub(1);
      while (waiting.load() > 0) std::this_thread::yield();  // all start together
      for (int k = 0; k < kPerThread; ++k) {
        const std::size_t i = (static_cast<std::size_t>(t) * 7 + static_cast<std::size_t>(k) * 3) % list.size();
        got[t].emplace_back(i, list[i].run());
      }
    });
  }
  for (std::thread& th : threads) th.join();

  for (int t = 0; t < kThreads; ++t)
    for (const auto& [i, r] : got[t])
      expect_same(r, serial[i], list[i].name + " on thread " + std::to_string(t));
}

}  // namespace
}  // namespace torrenta
