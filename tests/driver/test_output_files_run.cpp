// The promise of a run about its files, through the real executable in a
// scratch folder each: its outputs appear complete under one shared name or
// not at all, never replace or write through anything that exists, a write
// failure or a signal leaves nothing, and the exit status tells whether
// every printed result could be computed.
#include <gtest/gtest.h>
#include <signal.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "document_parsers.h"
#include "utilityfuncs/run_stop.h"
#include "driver/run_folder.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

using torrenta::testrun::peaks_1990;
using torrenta::testrun::read_file;

std::string example(const std::string& name) {
  return read_file(fs::path(TORRENTA_TEST_DIR).parent_path() / "examples" / name);
}

// A record of `years` years with lognormal peaks (fixed seed) and every
// output requested: large enough that writing takes a noticeable time.
void write_long_record(const fs::path& dir, int years) {
  std::ofstream(dir / "big.spc") << "I peaks.txt\nBEGYEAR 1\nENDYEAR " << years << "\nTHRESHOLD 1 "
                                 << years << " 0 1e99\nCSV YES\nJSON YES\nPLOT YES\n";
  std::mt19937 gen(5);
  std::lognormal_distribution<double> flow(8.0, 0.6);
  std::ofstream data(dir / "peaks.txt");
  for (int y = 1; y <= years; ++y) data << "Q " << y << " " << static_cast<int>(flow(gen)) + 1 << "\n";
}

// Starts torrenta in `dir` with `arg`, standard input from /dev/null and
// the console into `console`; returns the process id.  `named` makes the
// run write its outputs under temporary names, as it does where the file
// system has no unnamed files.
pid_t start_run(const fs::path& dir, const std::string& arg, const fs::path& console, bool named = false) {
  const pid_t pid = fork();
  if (pid == 0) {
    if (chdir(dir.c_str()) != 0) _exit(126);
    if (named) setenv("TORRENTA_TEST_NAMED_TEMPORARIES", "1", 1);
    freopen("/dev/null", "r", stdin);
    freopen(console.c_str(), "w", stdout);
    execl(TORRENTA_EXE, TORRENTA_EXE, arg.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  return pid;
}

// Waits for the process; its exit status, or 128 + the signal that ended it.
int wait_run(pid_t pid) {
  int rc = 0;
  waitpid(pid, &rc, 0);
  return WIFEXITED(rc) ? WEXITSTATUS(rc) : 128 + WTERMSIG(rc);
}

std::set<std::string> entries(const fs::path& dir) {
  std::set<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.insert(e.path().filename().string());
  return names;
}

class OutputFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = fs::temp_directory_path() /
            (std::string("torrenta_outputs_") + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(root_);
    fs::create_directories(root_ / "work");
  }
  void TearDown() override { fs::remove_all(root_); }
  fs::path work() const { return root_ / "work"; }
  void put(const std::string& name, const std::string& text) const {
    const fs::path p = work() / name;
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << text;
  }
  void put_example() const {
    put("willow_fork_all.spc", example("willow_fork_all.spc"));
    put("willow_fork_peaks.txt", example("willow_fork_peaks.txt"));
  }
  int run(const std::string& arg, bool named = false) {
    const pid_t pid = start_run(work(), arg, root_ / "console.txt", named);
    const int status = wait_run(pid);
    console_ = read_file(root_ / "console.txt");
    return status;
  }
  bool says(const std::string& text) const { return console_.find(text) != std::string::npos; }

  fs::path root_;
  std::string console_;
};

const char* const kExts[] = {".out", ".csv", ".svg", ".json"};
// Every output of the example with all of them (examples/willow_fork_all.spc).
const char* const kExampleExts[] = {".out", ".csv", ".svg", ".json", ".quantiles.csv", ".peaks.csv"};

// A symbolic link at an output name, before the run: the target is never
// created or written, and the whole set moves to the next number.
TEST_F(OutputFiles, SymlinkAtTheNameBeforeTheRun) {
  put_example();
  put("victim.txt", "precious\n");
  fs::create_symlink("victim.txt", work() / "willow_fork_all.json");
  fs::create_symlink("nowhere.txt", work() / "willow_fork_all.out");
  ASSERT_EQ(run("willow_fork_all.spc"), 0) << console_;
  EXPECT_EQ(read_file(work() / "victim.txt"), "precious\n");
  EXPECT_FALSE(fs::exists(work() / "nowhere.txt"));
  for (const char* ext : kExts) {
    EXPECT_TRUE(fs::is_regular_file(work() / (std::string("willow_fork_all_1") + ext))) << ext;
    EXPECT_TRUE(says(" Output file written: willow_fork_all_1" + std::string(ext) + "\n")) << console_;
  }
  EXPECT_FALSE(fs::exists(work() / "willow_fork_all.csv"));
}

// The outputs being written are unnamed files: until they are published the
// folder holds the inputs only, and a run killed then (SIGKILL, which no
// handler sees) leaves nothing.  The moment is found from the run's open
// files: an unnamed file shows as "#INODE (deleted)" in its folder.
TEST_F(OutputFiles, RunKilledWhileWritingLeavesNothing) {
  write_long_record(work(), 9999);
  const std::string folder = fs::canonical(work()).string() + "/";
  const pid_t pid = start_run(work(), "big.spc", root_ / "console.txt");
  bool writing = false;
  const auto until = std::chrono::steady_clock::now() + 20s;
  while (!writing && std::chrono::steady_clock::now() < until) {
    std::error_code ec;
    for (const auto& fd : fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd", ec)) {
      const std::string target = fs::read_symlink(fd.path(), ec).string();
      if (target.rfind(folder + "#", 0) == 0) writing = true;
    }
    if (!writing) std::this_thread::sleep_for(100us);
  }
  if (writing) {
    EXPECT_EQ(entries(work()), (std::set<std::string>{"big.spc", "peaks.txt"}));
    kill(pid, SIGKILL);
  }
  const int status = wait_run(pid);
  ASSERT_TRUE(writing) << "the run never showed an unnamed output";
  EXPECT_EQ(status, 128 + SIGKILL);
  EXPECT_EQ(entries(work()), (std::set<std::string>{"big.spc", "peaks.txt"}));
}

// A link placed at the report's name while the run is computing (its
// temporary files already exist): the target stays untouched.
TEST_F(OutputFiles, SymlinkSwappedInDuringTheRun) {
  write_long_record(work(), 9999);
  put("victim.txt", "precious\n");
  const pid_t pid = start_run(work(), "big.spc", root_ / "console.txt", true);
  bool placed = false;
  const auto until = std::chrono::steady_clock::now() + 20s;
  while (!placed && std::chrono::steady_clock::now() < until) {
    for (const std::string& n : entries(work()))
      if (n.rfind(".big.out.", 0) == 0) placed = true;
    if (placed) fs::create_symlink("victim.txt", work() / "big.out");
    else std::this_thread::sleep_for(200us);
  }
  const int status = wait_run(pid);
  console_ = read_file(root_ / "console.txt");
  ASSERT_TRUE(placed) << "the run never showed its temporary report";
  ASSERT_EQ(status, 0) << console_;
  EXPECT_EQ(read_file(work() / "victim.txt"), "precious\n");
  EXPECT_TRUE(fs::is_symlink(work() / "big.out"));
  EXPECT_TRUE(says(" Output file written: big_1.out\n")) << console_;
  const std::string report = read_file(work() / "big_1.out");
  EXPECT_NE(report.find("EMA FREQUENCY ESTIMATES"), std::string::npos);
}

// Renames a symbolic link to `target` over every temporary report that
// appears in `dir` (inotify), as soon as it appears, until stopped.
class TemporarySwapper {
 public:
  TemporarySwapper(const fs::path& dir, std::string prefix, std::string target)
      : dir_(dir), prefix_(std::move(prefix)), target_(std::move(target)) {
    fd_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (fd_ >= 0) inotify_add_watch(fd_, dir_.c_str(), IN_CREATE);
    thread_ = std::thread([this] { watch(); });
  }
  ~TemporarySwapper() {
    stop_ = true;
    thread_.join();
    if (fd_ >= 0) close(fd_);
  }
  bool watching() const { return fd_ >= 0; }
  int swapped() const { return swapped_; }

 private:
  void watch() {
    alignas(inotify_event) char buf[4096];
    while (!stop_) {
      pollfd p{fd_, POLLIN, 0};
      if (poll(&p, 1, 10) <= 0) continue;
      const ssize_t n = read(fd_, buf, sizeof buf);
      for (ssize_t at = 0; at < n;) {
        const auto* ev = reinterpret_cast<const inotify_event*>(buf + at);
        at += static_cast<ssize_t>(sizeof(inotify_event) + ev->len);
        if (ev->len == 0 || std::string(ev->name).rfind(prefix_, 0) != 0) continue;
        const fs::path link = dir_ / ("swap" + std::to_string(swapped_));
        std::error_code ec;
        fs::create_symlink(target_, link, ec);
        fs::rename(link, dir_ / ev->name, ec);
        if (!ec) ++swapped_;
      }
    }
  }
  fs::path dir_;
  std::string prefix_, target_;
  int fd_ = -1;
  std::atomic<bool> stop_{false};
  std::atomic<int> swapped_{0};
  std::thread thread_;
};

// The temporary report replaced by a link to another file before it is
// published (named temporaries; an unnamed file has no name to replace): the
// run publishes the file it wrote or stops with status 2 naming the report,
// and never publishes the link.
TEST_F(OutputFiles, TemporaryReplacedBeforePublishing) {
  put("site.spc", "I peaks.txt\nBEGYEAR 1990\nENDYEAR 2009\nTHRESHOLD 1990 2009 0 1e99\n");
  put("peaks.txt", peaks_1990());
  put("victim.txt", "precious\n");
  TemporarySwapper swapper(work(), ".site.out.", "victim.txt");
  ASSERT_TRUE(swapper.watching());
  for (int i = 0; i < 20; ++i) {
    const int status = run("site.spc", true);
    const fs::path out = work() / "site.out";
    ASSERT_TRUE(status == 0 || status == torrenta::kExitFileError) << status << console_;
    if (status == 0) {
      ASSERT_TRUE(fs::is_regular_file(fs::symlink_status(out))) << "run " << i;
      EXPECT_NE(read_file(out).find("EMA FREQUENCY ESTIMATES"), std::string::npos);
      fs::remove(out);
    } else {
      EXPECT_TRUE(says("File error: cannot publish site.out: ")) << console_;
      EXPECT_FALSE(says("Output file written")) << console_;
    }
    for (const std::string& n : entries(work()))
      EXPECT_EQ(n.find("site_"), std::string::npos) << n << " after run " << i;
    EXPECT_FALSE(fs::exists(fs::symlink_status(out))) << "run " << i;
    EXPECT_EQ(read_file(work() / "victim.txt"), "precious\n");
  }
  EXPECT_GT(swapper.swapped(), 0) << "no temporary was ever replaced";
}

// A console nobody reads: through a shell pipe into `head -c 10`, and into a
// pipe whose read end is closed before the run starts (every console line
// fails).  The outputs are published, the status is the analysis's own,
// and a console that failed before the report was written is in its
// WARNINGS block.
TEST_F(OutputFiles, ClosedConsoleDoesNotStopTheRun) {
  put("site.spc", "I peaks.txt\nBEGYEAR 1990\nENDYEAR 2009\nTHRESHOLD 1990 2009 0 1e99\nJSON YES\n");
  put("peaks.txt", peaks_1990());
  const std::string cmd = "cd '" + work().string() + "' && '" TORRENTA_EXE
                          "' site.spc < /dev/null | head -c 10 > /dev/null; exit \\${PIPESTATUS[0]}";
  const int rc = std::system(("bash -c \"" + cmd + "\"").c_str());
  ASSERT_TRUE(WIFEXITED(rc));
  EXPECT_EQ(WEXITSTATUS(rc), 0);
  EXPECT_TRUE(fs::is_regular_file(work() / "site.out"));
  testdoc::parse_json(read_file(work() / "site.json"));
  for (const char* ext : {".out", ".json"}) fs::remove(work() / (std::string("site") + ext));

  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  close(fds[0]);
  const pid_t pid = fork();
  if (pid == 0) {
    if (chdir(work().c_str()) != 0) _exit(126);
    freopen("/dev/null", "r", stdin);
    dup2(fds[1], STDOUT_FILENO);
    execl(TORRENTA_EXE, TORRENTA_EXE, "site.spc", static_cast<char*>(nullptr));
    _exit(127);
  }
  close(fds[1]);
  EXPECT_EQ(wait_run(pid), 0);
  const std::string report = read_file(work() / "site.out");
  const std::size_t block = report.find("WARNINGS");
  ASSERT_NE(block, std::string::npos) << report;
  std::string words;  // the block with its wrapping undone
  std::istringstream in(report.substr(block));
  for (std::string w; in >> w;) words += w + " ";
  EXPECT_NE(words.find("console (standard output) could not be written: Broken pipe"), std::string::npos)
      << report.substr(block);
  EXPECT_NE(report.find("EMA FREQUENCY ESTIMATES"), std::string::npos);
  EXPECT_TRUE(fs::is_regular_file(work() / "site.json"));
}

// SIGTERM at moments spread over a long run: the run either completes its
// whole set or leaves nothing at all, temporary files included.  A signal
// that comes while the set is being published is held until the set is
// whole, so such a run ends by the signal with its whole set written.
TEST_F(OutputFiles, SignalDuringTheRunLeavesNothing) {
  write_long_record(work(), 9999);
  const std::set<std::string> inputs = entries(work());
  int killed = 0;
  for (int delay_ms = 0; delay_ms <= 400; delay_ms += 20) {
    const pid_t pid = start_run(work(), "big.spc", root_ / "console.txt");
    std::this_thread::sleep_for(std::chrono::milliseconds(delay_ms));
    kill(pid, SIGTERM);
    const int status = wait_run(pid);
    const std::set<std::string> now = entries(work());
    ASSERT_TRUE(status == 0 || status == 128 + SIGTERM) << status << read_file(root_ / "console.txt");
    if (now == inputs) {
      EXPECT_NE(status, 0) << "a run that ended normally left no files, after " << delay_ms << " ms";
      ++killed;
      continue;
    }
    for (const char* ext : kExts)
      EXPECT_TRUE(now.count(std::string("big") + ext)) << ext << " after " << delay_ms << " ms";
    EXPECT_EQ(now.size(), inputs.size() + 4) << "after " << delay_ms << " ms";
    testdoc::parse_json(read_file(work() / "big.json"));
    for (const char* ext : kExts) fs::remove(work() / (std::string("big") + ext));
  }
  EXPECT_GT(killed, 0) << "no run was still going when the signal came";
}

// Twenty runs of one specification file at once: twenty complete, distinct
// sets, numbered without a gap, each the same as the others.
TEST_F(OutputFiles, SimultaneousRunsWriteDistinctCompleteSets) {
  put_example();
  constexpr int kRuns = 20;
  std::vector<pid_t> pids;
  for (int i = 0; i < kRuns; ++i)
    pids.push_back(start_run(work(), "willow_fork_all.spc", root_ / ("console" + std::to_string(i))));
  for (pid_t p : pids) EXPECT_EQ(wait_run(p), 0);
  std::set<std::string> named;
  for (int i = 0; i < kRuns; ++i) {
    const std::string c = read_file(root_ / ("console" + std::to_string(i)));
    for (std::size_t at = c.find("Output file written: "); at != std::string::npos;
         at = c.find("Output file written: ", at + 1))
      EXPECT_TRUE(named.insert(c.substr(at + 21, c.find('\n', at) - at - 21)).second) << "named twice";
  }
  EXPECT_EQ(named.size(), std::size(kExampleExts) * kRuns);
  const std::string csv = read_file(work() / "willow_fork_all.csv");
  const std::string json = read_file(work() / "willow_fork_all.json");
  for (int k = 0; k < kRuns; ++k) {
    const std::string base = k == 0 ? "willow_fork_all" : "willow_fork_all_" + std::to_string(k);
    for (const char* ext : kExampleExts) EXPECT_TRUE(named.count(base + ext)) << base << ext;
    EXPECT_EQ(read_file(work() / (base + ".csv")), csv) << base;
    EXPECT_EQ(read_file(work() / (base + ".json")), json) << base;
    for (const char* table : {".quantiles.csv", ".peaks.csv"})
      EXPECT_EQ(read_file(work() / (base + table)), read_file(work() / (std::string("willow_fork_all") + table)))
          << base << table;
    testdoc::parse_xml(read_file(work() / (base + ".svg")));
  }
  EXPECT_EQ(entries(work()).size(), 2u + std::size(kExampleExts) * kRuns);  // nothing else left
}

// A specification file named by a long relative path, and one whose name
// ends in a blank, are used exactly as given.
TEST_F(OutputFiles, CommandLineNameUsedAsGiven) {
  const std::string folder = std::string(40, 'a') + "/" + std::string(40, 'b');
  const std::string path = folder + "/site.spc";
  ASSERT_EQ(path.size(), 90u);
  put(path, "I peaks.txt\nBEGYEAR 1990\nENDYEAR 2009\nTHRESHOLD 1990 2009 0 1e99\n\n");
  put(folder + "/peaks.txt", peaks_1990());
  // What a name cut to 80 characters would reach.
  put(path.substr(0, 80), "I peaks.txt\n");
  ASSERT_EQ(run(path), 0) << console_;
  EXPECT_TRUE(says(" Specification lines read: 5\n")) << console_;
  EXPECT_TRUE(fs::exists(work() / folder / "site.out"));

  put("blank.spc ", "I peaks.txt\nBEGYEAR 1990\nENDYEAR 2009\nTHRESHOLD 1990 2009 0 1e99\n");
  put("peaks.txt", peaks_1990());
  EXPECT_EQ(run("blank.spc "), 0) << console_;
  EXPECT_TRUE(fs::exists(work() / "blank.out"));
}

// A station text cut at column 80 inside an e acute (bytes C3 A9), and one
// in Windows-1252: the JSON and the SVG stay valid UTF-8 and parse; the
// report keeps the bytes.
TEST_F(OutputFiles, StationTextInJsonAndSvgIsUtf8) {
  const std::string cut = std::string(71, 'A') + "\xC3\xA9";  // the C3 lands in column 80
  const std::string cp1252 = "Caf\xE9 Creek";
  for (const std::string& station : {cut, cp1252}) {
    fs::remove_all(work() / "s");
    put("s/site.spc", "STATION " + station +
                          "\nI peaks.txt\nBEGYEAR 1990\nENDYEAR 2009\nTHRESHOLD 1990 2009 0 "
                          "1e99\nJSON YES\nPLOT YES\n");
    put("s/peaks.txt", peaks_1990());
    ASSERT_EQ(run("s/site.spc"), 0) << console_;
    for (const char* f : {"s/site.json", "s/site.svg"}) {
      const std::string cmd = "iconv -f UTF-8 -t UTF-8 '" + (work() / f).string() + "' > /dev/null 2>&1";
      EXPECT_EQ(std::system(cmd.c_str()), 0) << f << " is not UTF-8";
    }
    const testdoc::Json j = testdoc::parse_json(read_file(work() / "s/site.json"));
    testdoc::parse_xml(read_file(work() / "s/site.svg"));
    const std::string kept = station == cut ? std::string(71, 'A') : "Caf\xEF\xBF\xBD Creek";
    EXPECT_EQ(j["settings"]["station"].str, kept);
    const std::string first = station == cut ? station.substr(0, 72) : station;
    EXPECT_NE(read_file(work() / "s/site.out").find(first), std::string::npos);
  }
}

// Records whose fit completes but some of whose results the report cannot
// show: a limit too wide for its field (asterisks), floods so small that
// the field shows 0.00.  The outputs are written, each value is a warning
// that names it, the JSON keeps the number, and the status is 6.
TEST_F(OutputFiles, ResultsThatCannotBeShownEndWithStatusSix) {
  std::string thousandths = "Year and peak flow\n";  // the peaks of peaks_1990() over 10^7
  std::istringstream in(peaks_1990());
  std::string line;
  std::getline(in, line);
  for (std::string q; in >> q;) {
    int year = 0;
    double flow = 0;
    in >> year >> flow;
    thousandths += "Q " + std::to_string(year) + " " + std::to_string(flow * 1e-7) + "\n";
  }
  struct Case {
    const char* what;
    std::string data;
    int endyear;
    const char* warning;
    const char* key;  // the JSON value of the 0.01 flood that the report cannot show
    double low, high;  // the range it lies in
  };
  const std::vector<Case> cases = {
      {"three years (100, 100, 200)", "Q 1990 100\nQ 1991 100\nQ 1992 200\n", 1992,
       "annual exceedance probability 0.0100: the upper confidence limit, ", "ci_high", 1e10, 1e300},
      {"peaks of a few ten-thousandths", thousandths, 2009,
       "annual exceedance probability 0.0100: the EMA estimate, ", "estimate", 1e-4, 5e-3},
  };
  for (const Case& c : cases) {
    for (const char* ext : {".out", ".json"}) fs::remove(work() / (std::string("site") + ext));
    put("peaks.txt", c.data);
    put("site.spc", "I peaks.txt\nBEGYEAR 1990\nENDYEAR " + std::to_string(c.endyear) + "\nTHRESHOLD 1990 " +
                        std::to_string(c.endyear) + " 0 1e99\nJSON YES\n");
    EXPECT_EQ(run("site.spc"), torrenta::kExitUncomputed) << c.what << "\n" << console_;
    EXPECT_TRUE(says(std::string("Warning: ") + c.warning)) << c.what << "\n" << console_;
    EXPECT_TRUE(says("for its report field (F13.2)")) << c.what;
    EXPECT_FALSE(says("Normal Termination")) << c.what;
    const testdoc::Json j = testdoc::parse_json(read_file(work() / "site.json"));
    bool kept = false;
    for (const testdoc::Json& row : j["estimates"].items)
      if (row["aep"].num == 0.01) kept = row[c.key].kind != testdoc::Json::Null && row[c.key].num > c.low &&
                                         row[c.key].num < c.high;
    EXPECT_TRUE(kept) << c.what << ": the JSON lost the number";
  }
  // A plausible record with a weighted regional skew is a normal run.
  put("peaks.txt", peaks_1990());
  put("site.spc", "I peaks.txt\nBEGYEAR 1990\nENDYEAR 2009\nTHRESHOLD 1990 2009 0 1e99\nGENSKEW 0.1\n"
                  "SKEWSD 0.3\nSKEWOPT WEIGHTED\n");
  EXPECT_EQ(run("site.spc"), 0) << console_;
  EXPECT_FALSE(says("Warning:")) << console_;
}

// A full disk (a 64 KB tmpfs; only when the test may mount one): status 2,
// the file and the system's reason named, and no file left behind.
class FullDisk : public OutputFiles {
 protected:
  void SetUp() override {
    OutputFiles::SetUp();
    if (geteuid() != 0) GTEST_SKIP() << "mounting a small file system needs root";
    if (mount("tmpfs", work().c_str(), "tmpfs", 0, "size=64k") != 0)
      GTEST_SKIP() << "cannot mount a tmpfs here";
    mounted_ = true;
  }
  void TearDown() override {
    if (mounted_) umount(work().c_str());
    OutputFiles::TearDown();
  }
  bool mounted_ = false;
};

TEST_F(FullDisk, WriteFailureLeavesNoFile) {
  put_example();  // the four outputs need about 77 KB
  const std::set<std::string> inputs = entries(work());
  EXPECT_EQ(run("willow_fork_all.spc"), torrenta::kExitFileError) << console_;
  EXPECT_TRUE(says("File error: cannot write willow_fork_all.")) << console_;
  EXPECT_TRUE(says("No space left on device")) << console_;
  EXPECT_FALSE(says("Finished Processing")) << console_;
  EXPECT_EQ(entries(work()), inputs);
}

}  // namespace
