// What torrenta-batch reads itself, through the real executable: the
// summary tables given to --merge are used only when every record is whole
// and well formed, a FIFO, a pipe, a device or a folder given where a file
// is read ends the run at once, and the memory of a run does not grow with
// the number of gauges.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "driver/run_folder.h"

namespace {

namespace fs = std::filesystem;

using torrenta::testrun::read_file;

fs::path scratch(const std::string& name) {
  static int count = 0;
  const fs::path p = fs::temp_directory_path() / ("torrenta_batch_in_" + name + "_" + std::to_string(::getpid()) +
                                                  "_" + std::to_string(++count));
  fs::remove_all(p);
  fs::create_directories(p);
  return p;
}

// Runs a command in `dir` (no standard input); its exit status, with its
// standard output and error in `out`.
int run_in(const fs::path& dir, const std::string& command, std::string* out = nullptr) {
  const fs::path console = dir.parent_path() / "console.txt";
  const std::string cmd = "cd '" + dir.string() + "' && " + command + " < /dev/null > '" + console.string() + "' 2>&1";
  const int rc = std::system(cmd.c_str());
  if (out) *out = read_file(console);
  return WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
}

std::string batch(const std::string& args) { return std::string("'") + TORRENTA_BATCH_EXE + "' " + args; }

// `count` gauges s1.spc ... sharing one data file of 20 years.
void write_tiny_gauges(const fs::path& dir, int count) {
  std::ofstream peaks(dir / "peaks.txt");
  for (int y = 1990; y < 2010; ++y) peaks << "Q " << y << " " << 1000 + (y * 397) % 2000 << "\n";
  for (int k = 1; k <= count; ++k)
    std::ofstream(dir / ("s" + std::to_string(k) + ".spc"))
        << "I peaks.txt\nBEGYEAR 1990\nENDYEAR 2009\nTHRESHOLD 1990 2009 0 1e99\n";
}

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> v;
  std::size_t at = 0;
  for (std::size_t nl; (nl = text.find('\n', at)) != std::string::npos; at = nl + 1) v.push_back(text.substr(at, nl - at));
  return v;
}

std::string joined_lines(const std::vector<std::string>& lines) {
  std::string s;
  for (const std::string& l : lines) s += l + "\n";
  return s;
}

// Where field `i` of a record that has no quoted field before it starts.
std::size_t field_start(const std::string& record, std::size_t i) {
  std::size_t b = 0;
  for (std::size_t k = 0; k < i; ++k) b = record.find(',', b) + 1;
  return b;
}

// Field `i` of such a record replaced.
std::string with_field(const std::string& record, std::size_t i, const std::string& value) {
  const std::size_t b = field_start(record, i);
  return record.substr(0, b) + value + record.substr(record.find(',', b));
}

// A shard that is not whole or not well formed is refused with status 2,
// naming the file and the line, and no merged table appears; a quoted field
// holding commas and doubled quotation marks is well formed.
TEST(BatchMerge, ChecksEveryRecordOfEveryShard) {
  const fs::path root = scratch("merge");
  const fs::path d = root / "work";
  fs::create_directories(d);
  write_tiny_gauges(d, 4);
  std::string console;
  ASSERT_EQ(run_in(d, batch("-j 2 --log-failures --shard 1/2 --summary a.csv .")), 0);
  ASSERT_EQ(run_in(d, batch("-j 2 --log-failures --shard 2/2 --summary b.csv .")), 0);
  const std::vector<std::string> a = lines_of(read_file(d / "a.csv"));
  ASSERT_EQ(a.size(), 3u);
  // Columns 0 index, 1 spec_file, 2 status, 5 site, 7 period_years, 13 mean.
  auto edited = [&](std::size_t line, std::size_t field, const std::string& value) {
    std::vector<std::string> t = a;
    t[line] = with_field(t[line], field, value);
    return joined_lines(t);
  };
  const std::string whole = joined_lines(a);
  const std::size_t columns = static_cast<std::size_t>(std::count(a[0].begin(), a[0].end(), ',')) + 1;
  std::string fewer = a[1];  // without period_years and systematic_peaks
  fewer.erase(field_start(fewer, 7), field_start(fewer, 9) - field_start(fewer, 7));
  const std::string unclosed = a[1].substr(0, field_start(a[1], 5)) + "\"abc";
  struct Case {
    const char* what;
    std::string text;
    std::string says;
  };
  const std::vector<Case> cases = {
      {"cut short by 30 bytes", whole.substr(0, whole.size() - 30), "bad.csv, line 3: the record is cut short"},
      {"a number with a letter", edited(2, 7, "12x4"), "bad.csv, line 3: period_years is not a number: 12x4"},
      {"a real with a letter", edited(1, 13, "3.1x"), "bad.csv, line 2: mean is not a number: 3.1x"},
      {"no status", edited(1, 2, ""), "bad.csv, line 2: status is empty"},
      {"index 0", edited(1, 0, "0"), "bad.csv, line 2: index is not a number: 0"},
      {"two fields fewer", joined_lines({a[0], fewer, a[2]}),
       "bad.csv, line 2: " + std::to_string(columns - 2) + " fields, not the header's " + std::to_string(columns)},
      {"a quote in a plain field", edited(2, 5, "ab\"c"), "bad.csv, line 3: a quotation mark inside field 6"},
      {"an unclosed quote", joined_lines({a[0], unclosed, a[2]}), "bad.csv, line 2: field 6 has no closing quotation mark"},
      {"text after a quote", edited(1, 5, "\"ab\"c"), "bad.csv, line 2: text after the closing quotation mark of field 6"},
      {"another header", "index,spec_file\n1,x.spc\n", "bad.csv: not a summary table of this version"},
      {"no line ends", std::string(2 << 20, 'x'), "Input error in file bad.csv, line 1: the line is longer than"},
  };
  for (const Case& c : cases) {
    std::ofstream(d / "bad.csv", std::ios::trunc) << c.text;
    EXPECT_EQ(run_in(d, batch("--merge --summary m.csv b.csv bad.csv"), &console), 2) << c.what << "\n" << console;
    EXPECT_NE(console.find(c.says), std::string::npos) << c.what << "\n" << console;
    EXPECT_FALSE(fs::exists(d / "m.csv")) << c.what;
  }
  // A site with a comma and quotation marks, as csv_cell quotes it.
  const std::string quoted = edited(1, 5, "\"a, \"\"b\"\"\"");
  std::ofstream(d / "quoted.csv") << quoted;
  ASSERT_EQ(run_in(d, batch("--merge --summary m.csv quoted.csv b.csv"), &console), 0) << console;
  const std::vector<std::string> m = lines_of(read_file(d / "m.csv"));
  ASSERT_EQ(m.size(), 5u);
  EXPECT_EQ(m[1], lines_of(quoted)[1]);
  fs::remove_all(root);
}

// A FIFO, a pipe, a device or a folder where torrenta-batch reads a file:
// status 2 within a second, with a message naming it, and nothing read.
TEST(BatchInputs, OnlyRegularFilesAreRead) {
  const fs::path root = scratch("special");
  const fs::path d = root / "work";
  fs::create_directories(d / "folder");
  write_tiny_gauges(d, 1);
  ASSERT_EQ(::mkfifo((d / "fifo").c_str(), 0600), 0);
  int pipe_fds[2];
  ASSERT_EQ(::pipe(pipe_fds), 0);  // the write end stays open: a read would wait
  const std::string pipe_name = "/dev/fd/" + std::to_string(pipe_fds[0]);
  struct Special {
    std::string name, kind;
  };
  const std::vector<Special> specials = {{"fifo", "a FIFO (named pipe)"},
                                         {pipe_name, "a FIFO (named pipe)"},
                                         {"/dev/zero", "a device or special file"},
                                         {"folder", "a folder"}};
  for (const Special& s : specials) {
    std::ofstream(d / "list.txt", std::ios::trunc) << "s1.spc\n" << s.name << "\n";
    struct Entry {
      std::string args, says;
    };
    std::vector<Entry> entries = {
        {"@" + s.name, "cannot read the list " + s.name + ": it is " + s.kind + ", not a regular file"},
        {"@list.txt", "the specification file " + s.name + " is " + s.kind + ", not a regular file"},
        {"--merge --summary m.csv " + s.name,
         "cannot read the summary " + s.name + ": it is " + s.kind + ", not a regular file"},
    };
    if (s.kind != "a folder")  // a folder on the command line is searched for specification files
      entries.push_back({s.name, "the specification file " + s.name + " is " + s.kind + ", not a regular file"});
    for (const Entry& e : entries) {
      std::string console;
      const auto start = std::chrono::steady_clock::now();
      const int status = run_in(d, "timeout 10 " + batch("--summary s.csv " + e.args), &console);
      const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
      EXPECT_EQ(status, 2) << e.args << "\n" << console;
      EXPECT_LT(seconds, 1.0) << e.args;
      EXPECT_NE(console.find(e.says), std::string::npos) << e.args << "\n" << console;
      EXPECT_FALSE(fs::exists(d / "s1.out")) << e.args;
      EXPECT_FALSE(fs::exists(d / "s.csv")) << e.args;
      EXPECT_FALSE(fs::exists(d / "m.csv")) << e.args;
    }
  }
  ::close(pipe_fds[0]);
  ::close(pipe_fds[1]);
  // A list read as torrenta reads its input files: a line longer than 4096
  // characters is an input error naming the file and the line.
  std::ofstream(d / "long.txt") << "s1.spc\n" << std::string(5000, 'a') << "\n";
  std::string console;
  EXPECT_EQ(run_in(d, batch("--summary s.csv @long.txt"), &console), 2);
  EXPECT_NE(console.find("Input error in file long.txt, line 2: the line is longer than 4096 characters"),
            std::string::npos)
      << console;
  EXPECT_FALSE(fs::exists(d / "s1.out"));
  fs::remove_all(root);
}

// The largest resident size of a command and its processes, in kB.
long peak_kb(const fs::path& dir, const std::string& command) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    const std::string cmd = "cd '" + dir.string() + "' && exec " + command + " < /dev/null > /dev/null 2>&1";
    ::execl("/bin/sh", "sh", "-c", cmd.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  int status = 0;
  struct rusage usage {};
  if (pid < 0 || ::wait4(pid, &status, 0, &usage) != pid) return -1;
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << command;
  return usage.ru_maxrss;
}

// The records of the summary go to its file as the gauges end: five times
// the gauges do not take five times the memory (a record held per gauge
// until the end took about 2 kB each, 8 MB more for 4,000 more gauges).
TEST(BatchMemory, FlatOverManyGauges) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the address sanitizer holds freed memory back";
#else
  const fs::path root = scratch("memory");
  long peak[2] = {0, 0};
  const int counts[2] = {1000, 5000};
  for (int k = 0; k < 2; ++k) {
    const fs::path d = root / std::to_string(counts[k]);
    fs::create_directories(d / "g");
    write_tiny_gauges(d / "g", counts[k]);
    peak[k] = peak_kb(d, batch("-j 2 --log-failures --outdir out --summary s.csv g"));
    ASSERT_GT(peak[k], 0);
    EXPECT_EQ(lines_of(read_file(d / "s.csv")).size(), static_cast<std::size_t>(counts[k]) + 1);
    fs::remove_all(d);
  }
  EXPECT_LT(peak[1], peak[0] + 3 * 1024) << peak[0] << " kB for 1,000 gauges, " << peak[1] << " kB for 5,000";
  fs::remove_all(root);
#endif
}

}  // namespace
