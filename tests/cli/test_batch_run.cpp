// torrenta-batch through the real executable in scratch folders: every gauge
// gives the files a torrenta run of the same specification file gives, a
// failing gauge is reported and does not touch the others, the output
// switches, the number of workers changes nothing, and the summary table
// agrees with the JSON results of the same runs.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "driver/document_parsers.h"

namespace {

namespace fs = std::filesystem;

std::string read_file(const fs::path& p) {
  std::ifstream in(p);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

std::string example(const std::string& name) {
  return read_file(fs::path(TORRENTA_TEST_DIR) / ".." / "examples" / name);
}

// A scratch folder of this process (the suite runs from other build folders
// at the same time).
fs::path scratch(const std::string& name) {
  static int count = 0;
  const fs::path p = fs::temp_directory_path() /
                     ("torrenta_batch_" + name + "_" + std::to_string(::getpid()) + "_" + std::to_string(++count));
  fs::remove_all(p);
  fs::create_directories(p);
  return p;
}

// Runs a command in `dir` with standard input from /dev/null; returns its
// exit status, standard output and standard error in the folder's parent.
int run_in(const fs::path& dir, const std::string& command, std::string* out = nullptr) {
  const std::string cmd = "cd '" + dir.string() + "' && " + command + " < /dev/null > ../console.txt 2>&1";
  const int rc = std::system(cmd.c_str());
  if (out) *out = read_file(dir.parent_path() / "console.txt");
  return WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
}

std::string torrenta(const std::string& spec) { return std::string("'") + TORRENTA_EXE + "' '" + spec + "'"; }
std::string batch(const std::string& args) { return std::string("'") + TORRENTA_BATCH_EXE + "' " + args; }

// True when the line holds a time of day hh:mm:ss.
bool has_time_of_day(const std::string& line) {
  const auto digit = [&](std::size_t i) { return line[i] >= '0' && line[i] <= '9'; };
  for (std::size_t i = 0; i + 8 <= line.size(); ++i)
    if (digit(i) && digit(i + 1) && line[i + 2] == ':' && digit(i + 3) && digit(i + 4) && line[i + 5] == ':' &&
        digit(i + 6) && digit(i + 7))
      return true;
  return false;
}

// The text with its date line (the first with a time of day) taken out.
std::string without_date(const std::string& text) {
  std::istringstream in(text);
  std::string out, line;
  bool seen = false;
  while (std::getline(in, line)) {
    if (!seen && has_time_of_day(line)) {
      seen = true;
      continue;
    }
    out += line + "\n";
  }
  return out;
}

// Every file of a folder by its name relative to the folder, reports without
// their date line.
std::map<std::string, std::string> files_of(const fs::path& dir) {
  std::map<std::string, std::string> m;
  for (const auto& e : fs::recursive_directory_iterator(dir)) {
    if (!e.is_regular_file()) continue;
    const std::string name = fs::relative(e.path(), dir).string();
    const std::string text = read_file(e.path());
    m[name] = e.path().extension() == ".out" ? without_date(text) : text;
  }
  return m;
}

std::string replace_all(std::string s, const std::string& from, const std::string& to) {
  for (std::size_t at = 0; (at = s.find(from, at)) != std::string::npos; at += to.size()) s.replace(at, from.size(), to);
  return s;
}

// A 20-year gauge of generated peaks.
std::string short_peaks(int step) {
  std::string t;
  for (int i = 0; i < 20; ++i)
    t += "Q " + std::to_string(1990 + i) + " " + std::to_string(1000 + step * ((i * 7) % 20)) + "\n";
  return t;
}

// The gauges of the tests: the two examples, two generated gauges, and one
// whose data file does not exist (a stop with status 3).
void write_gauges(const fs::path& dir) {
  std::ofstream(dir / "willow_fork_peaks.txt") << example("willow_fork_peaks.txt");
  std::ofstream(dir / "willow_fork.spc") << example("willow_fork.spc");
  std::ofstream(dir / "willow_fork_all.spc") << example("willow_fork_all.spc");
  for (int k : {1, 2}) {
    const std::string n = "gen" + std::to_string(k);
    std::ofstream(dir / (n + ".txt")) << short_peaks(k == 1 ? 397 : 211);
    std::ofstream(dir / (n + ".spc")) << "I " << n << ".txt\nSTATION Generated gauge " << k
                                      << "\nBEGYEAR 1990\nENDYEAR 2009\nTHRESHOLD 1990 2009 0 1e99\n";
  }
  std::ofstream(dir / "missing.spc") << "I nothere.txt\nBEGYEAR 1990\nENDYEAR 2009\nTHRESHOLD 1990 2009 0 1e99\n";
}

const std::vector<std::string> kGauges = {"gen1", "gen2", "missing", "willow_fork", "willow_fork_all"};

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> v;
  std::istringstream in(text);
  for (std::string l; std::getline(in, l);) v.push_back(l);
  return v;
}

TEST(BatchRun, EachGaugeAsTorrentaAnalysesItAndAFailureStaysItsOwn) {
  const fs::path root = scratch("as_torrenta");
  const fs::path a = root / "batch", b = root / "single";
  fs::create_directories(a);
  fs::create_directories(b);
  write_gauges(a);
  write_gauges(b);
  std::string console;
  ASSERT_EQ(run_in(a, batch("-j 3 .")), 1);
  console = read_file(root / "console.txt");
  // The folder "." names its files ./NAME.spc, as torrenta is given them here.
  std::map<std::string, std::string> single_console;
  for (const std::string& g : kGauges) {
    const int status = run_in(b, torrenta("./" + g + ".spc"), &single_console[g]);
    EXPECT_EQ(status, g == "missing" ? 3 : 0) << single_console[g];
  }
  // The console: one line per gauge in the order they finished, then the count.
  const std::vector<std::string> lines = lines_of(console);
  ASSERT_EQ(lines.size(), kGauges.size() + 1) << console;
  std::set<std::string> named;
  for (std::size_t i = 0; i < kGauges.size(); ++i) {
    const bool failed = lines[i].find("missing.spc") != std::string::npos;
    EXPECT_EQ(lines[i].rfind(failed ? "FAILED " : "ok ", 0), 0u) << lines[i];
    if (failed) {
      EXPECT_NE(lines[i].find("status 3"), std::string::npos) << lines[i];
    }
    named.insert(lines[i]);
  }
  EXPECT_EQ(named.size(), kGauges.size());
  EXPECT_EQ(lines.back(), "5 gauges: 4 finished, 1 failed; summary batch_summary.csv");

  // The same files as the single runs, and the console lines of each gauge
  // in its log (the data file's folder shown as an absolute path).
  std::map<std::string, std::string> fa = files_of(a), fb = files_of(b);
  ASSERT_EQ(fa.count("batch_summary.csv"), 1u);
  fa.erase("batch_summary.csv");
  for (const std::string& g : kGauges) {
    ASSERT_EQ(fa.count(g + ".log"), 1u) << g;
    EXPECT_EQ(replace_all(fa[g + ".log"], a.string(), "DIR"), replace_all(single_console[g], b.string(), "DIR"))
        << g;
    fa.erase(g + ".log");
  }
  EXPECT_EQ(fa, fb);
  EXPECT_EQ(fa.count("missing.out"), 0u);
  EXPECT_EQ(fa.count("willow_fork_all.svg"), 1u);
  fs::remove_all(root);
}

// Each switch writes its output for every gauge, as the keyword would; a
// gauge whose file already asks for it gets it once.
TEST(BatchRun, OutputSwitchesAsTheKeywords) {
  struct SwitchCase {
    const char* option;
    const char* keyword;
    std::vector<std::string> extensions;
  };
  const std::vector<SwitchCase> cases = {
      {"--csv", "CSV YES", {".csv"}},
      {"--plot", "PLOT YES", {".svg"}},
      {"--json", "JSON YES", {".json"}},
      {"--tables", "TABLES YES", {".quantiles.csv", ".peaks.csv"}},
  };
  for (const SwitchCase& c : cases) {
    const fs::path root = scratch("switch");
    const fs::path a = root / "batch", b = root / "single";
    fs::create_directories(a);
    fs::create_directories(b);
    for (const fs::path& d : {a, b}) {
      std::ofstream(d / "gen1.txt") << short_peaks(397);
      std::ofstream(d / "willow_fork_peaks.txt") << example("willow_fork_peaks.txt");
    }
    const std::string gen = "I gen1.txt\nBEGYEAR 1990\nENDYEAR 2009\nTHRESHOLD 1990 2009 0 1e99\n";
    std::ofstream(a / "gen1.spc") << gen;
    std::ofstream(b / "gen1.spc") << gen << c.keyword << "\n";
    // willow_fork_all.spc asks for every output itself.
    std::ofstream(a / "willow_fork_all.spc") << example("willow_fork_all.spc");
    std::ofstream(b / "willow_fork_all.spc") << example("willow_fork_all.spc");
    ASSERT_EQ(run_in(a, batch(std::string(c.option) + " -j 2 gen1.spc willow_fork_all.spc")), 0) << c.option;
    ASSERT_EQ(run_in(b, torrenta("gen1.spc")), 0) << c.option;
    ASSERT_EQ(run_in(b, torrenta("willow_fork_all.spc")), 0) << c.option;
    std::map<std::string, std::string> fa = files_of(a), fb = files_of(b);
    for (const std::string& e : c.extensions) {
      EXPECT_EQ(fa.count("gen1" + e), 1u) << c.option << " " << e;
      EXPECT_EQ(fa["gen1" + e], fb["gen1" + e]) << c.option << " " << e;
    }
    EXPECT_EQ(fa["gen1.out"], fb["gen1.out"]) << c.option;
    for (const auto& [name, text] : fb) {
      if (name.rfind("willow_fork_all", 0) == 0) {
        EXPECT_EQ(fa[name], text) << c.option << " " << name;
      }
    }
    // Nothing but those: no numbered second copy, no output not asked for.
    std::set<std::string> names;
    for (const auto& kv : fa) names.insert(kv.first);
    std::set<std::string> expected = {"gen1.spc", "gen1.txt", "gen1.out", "gen1.log", "willow_fork_peaks.txt",
                                      "batch_summary.csv", "willow_fork_all.log"};
    for (const std::string& e : c.extensions) expected.insert("gen1" + e);
    for (const auto& kv : fb)
      if (kv.first.rfind("willow_fork_all", 0) == 0) expected.insert(kv.first);
    EXPECT_EQ(names, expected) << c.option;
    fs::remove_all(root);
  }
}

TEST(BatchRun, OneWorkerAndThreeWriteTheSameFiles) {
  const fs::path root = scratch("workers");
  std::map<int, std::map<std::string, std::string>> files;
  for (int j : {1, 3}) {
    const fs::path d = root / ("j" + std::to_string(j));
    fs::create_directories(d);
    write_gauges(d);
    ASSERT_EQ(run_in(d, batch("--json --tables -j " + std::to_string(j) + " .")), 1);
    for (auto& [name, text] : files_of(d))
      files[j][name] = replace_all(text, d.string(), "DIR");
  }
  EXPECT_EQ(files[1], files[3]);
  EXPECT_EQ(files[1].count("gen2.quantiles.csv"), 1u);
  fs::remove_all(root);
}

// The summary, read with a strict CSV reader: a row per gauge in input
// order, each agreeing with the JSON results of its own run.
TEST(BatchRun, SummaryRowsAgreeWithTheJsonResults) {
  const fs::path root = scratch("summary");
  const fs::path d = root / "work";
  fs::create_directories(d);
  write_gauges(d);
  std::ofstream(d / "list.txt") << "willow_fork.spc\n\nmissing.spc\ngen2.spc\n";
  ASSERT_EQ(run_in(d, batch("--json --summary table.csv -j 2 @list.txt gen1.spc")), 1);
  EXPECT_FALSE(fs::exists(d / "batch_summary.csv"));
  const auto rows = testdoc::parse_csv(read_file(d / "table.csv"));
  ASSERT_EQ(rows.size(), 5u);
  const std::vector<std::string> header = rows[0];
  std::vector<std::string> expected_header = {"spec", "status", "outcome", "station", "n_years", "mean",
                                              "standard_deviation", "skew"};
  for (const char* aep : {"0.5", "0.1", "0.01", "0.002"})
    for (const char* part : {"", "_low", "_high"}) expected_header.push_back(std::string("q_") + aep + part);
  EXPECT_EQ(header, expected_header);
  const std::vector<std::string> order = {"willow_fork", "missing", "gen2", "gen1"};
  for (std::size_t r = 1; r < rows.size(); ++r) {
    const auto& row = rows[r];
    ASSERT_EQ(row.size(), header.size()) << r;
    std::map<std::string, std::string> f;
    for (std::size_t i = 0; i < header.size(); ++i) f[header[i]] = row[i];
    const std::string g = order[r - 1];
    EXPECT_EQ(f["spec"], g + ".spc");
    if (g == "missing") {
      EXPECT_EQ(f["status"], "3");
      EXPECT_EQ(f["outcome"], "setup stop");
      for (std::size_t i = 3; i < row.size(); ++i) EXPECT_EQ(row[i], "") << header[i];
      continue;
    }
    EXPECT_EQ(f["status"], "0");
    EXPECT_EQ(f["outcome"], "finished");
    const testdoc::Json json = testdoc::parse_json(read_file(d / (g + ".json")));
    const testdoc::Json& m = json["moments"]["with_regional_skew"];
    EXPECT_EQ(std::stod(f["mean"]), m["mean"].num) << g;
    EXPECT_EQ(std::stod(f["standard_deviation"]), m["standard_deviation"].num) << g;
    EXPECT_EQ(std::stod(f["skew"]), m["skew"].num) << g;
    const std::string station = read_file(d / (g + ".spc"));
    const auto at = station.find("STATION ");
    EXPECT_EQ(f["station"], at == std::string::npos ? "" : station.substr(at + 8, station.find('\n', at) - at - 8));
    int matched = 0;
    for (const testdoc::Json& e : json["estimates"].items) {
      for (const char* a : {"0.5", "0.1", "0.01", "0.002"}) {
        if (e["aep"].num != std::stod(a)) continue;
        ++matched;
        EXPECT_EQ(std::stod(f[std::string("q_") + a]), e["estimate"].num) << g << " " << a;
        EXPECT_EQ(std::stod(f[std::string("q_") + a + "_low"]), e["ci_low"].num) << g << " " << a;
        EXPECT_EQ(std::stod(f[std::string("q_") + a + "_high"]), e["ci_high"].num) << g << " " << a;
      }
    }
    EXPECT_EQ(matched, 4) << g;
  }
  EXPECT_EQ(std::stoi(rows[1][4]), 100);  // willow_fork: 1921 to 2020
  EXPECT_EQ(std::stoi(rows[3][4]), 20);
  fs::remove_all(root);
}

// A worker that crashes (by a test-only hook) is replaced: with one worker
// every later gauge still gets analysed, and only the crashed one fails.
TEST(BatchRun, ACrashedWorkerIsReplacedAndItsGaugeFails) {
  for (const char* jobs : {"1", "2"}) {
    const fs::path root = scratch("crash");
    const fs::path d = root / "work";
    fs::create_directories(d);
    write_gauges(d);
    fs::remove(d / "missing.spc");
    std::string console;
    ASSERT_EQ(run_in(d, "TORRENTA_BATCH_TEST_CRASH=gen2.spc " +
                            batch(std::string("-j ") + jobs + " gen1.spc gen2.spc willow_fork.spc willow_fork_all.spc"),
                        &console),
              1)
        << console;
    EXPECT_NE(console.find("FAILED gen2.spc (crashed (signal 9), status 137)"), std::string::npos) << console;
    EXPECT_EQ(lines_of(console).back(), "4 gauges: 3 finished, 1 failed; summary batch_summary.csv") << console;
    const auto rows = testdoc::parse_csv(read_file(d / "batch_summary.csv"));
    ASSERT_EQ(rows.size(), 5u);
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"gen1.spc", "0"}, {"gen2.spc", "137"}, {"willow_fork.spc", "0"}, {"willow_fork_all.spc", "0"}};
    for (std::size_t r = 0; r < expected.size(); ++r) {
      EXPECT_EQ(rows[r + 1][0], expected[r].first) << jobs;
      EXPECT_EQ(rows[r + 1][1], expected[r].second) << jobs;
      EXPECT_EQ(rows[r + 1].size(), rows[0].size()) << jobs;
    }
    for (const char* f : {"gen1.out", "willow_fork.out", "willow_fork_all.svg", "willow_fork_all.log"})
      EXPECT_TRUE(fs::exists(d / f)) << f << " " << jobs;
    EXPECT_FALSE(fs::exists(d / "gen2.out"));
    fs::remove_all(root);
  }
}

// A second run in the same folder numbers its outputs and logs and keeps
// the first run's files; inputs by folder, with -r from its subfolders too.
TEST(BatchRun, RerunsNeverOverwriteAndFoldersAreSearched) {
  const fs::path root = scratch("rerun");
  const fs::path d = root / "work";
  fs::create_directories(d / "sub");
  std::ofstream(d / "gen1.txt") << short_peaks(397);
  std::ofstream(d / "gen1.spc") << "I gen1.txt\nBEGYEAR 1990\nENDYEAR 2009\nTHRESHOLD 1990 2009 0 1e99\n";
  std::ofstream(d / "sub" / "gen2.txt") << short_peaks(211);
  std::ofstream(d / "sub" / "gen2.spc") << "I gen2.txt\nBEGYEAR 1990\nENDYEAR 2009\nTHRESHOLD 1990 2009 0 1e99\n";
  std::ofstream(d / "sub" / "notes.txt") << "not a specification file\n";
  std::string console;
  ASSERT_EQ(run_in(d, batch("--summary first.csv ."), &console), 0) << console;
  EXPECT_TRUE(fs::exists(d / "gen1.out"));
  EXPECT_FALSE(fs::exists(d / "sub" / "gen2.out"));
  const std::string first_report = read_file(d / "gen1.out"), first_log = read_file(d / "gen1.log");
  ASSERT_EQ(run_in(d, batch("-r --summary second.csv ."), &console), 0) << console;
  EXPECT_EQ(lines_of(console).back(), "2 gauges: 2 finished, 0 failed; summary second.csv");
  EXPECT_EQ(read_file(d / "gen1.out"), first_report);
  EXPECT_EQ(read_file(d / "gen1.log"), first_log);
  EXPECT_TRUE(fs::exists(d / "gen1_1.out"));
  EXPECT_TRUE(fs::exists(d / "gen1_1.log"));
  EXPECT_NE(read_file(d / "gen1_1.log").find("gen1_1.out"), std::string::npos);
  EXPECT_TRUE(fs::exists(d / "sub" / "gen2.out"));
  EXPECT_TRUE(fs::exists(d / "sub" / "gen2.log"));
  const auto rows = testdoc::parse_csv(read_file(d / "second.csv"));
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[1][0], "./gen1.spc");
  EXPECT_EQ(rows[2][0], "./sub/gen2.spc");
  // The summary of the first run is kept: the same name is refused.
  EXPECT_EQ(run_in(d, batch("--summary first.csv .")), 2);
  EXPECT_FALSE(fs::exists(d / "gen1_2.out"));
  fs::remove_all(root);
}

// --outdir: the files go under the folder, in the folders of each
// specification file's path, with the contents torrenta writes beside the
// same specification file; nothing is written beside the inputs, and a
// rerun numbers its files there.
TEST(BatchRun, OutdirMirrorsTheInputPaths) {
  const fs::path root = scratch("outdir");
  const fs::path a = root / "batch", b = root / "single";
  for (const fs::path& d : {a, b}) {
    fs::create_directories(d / "in" / "sub");
    write_gauges(d / "in");
    fs::remove(d / "in" / "missing.spc");
    fs::rename(d / "in" / "gen2.spc", d / "in" / "sub" / "gen2.spc");
    fs::rename(d / "in" / "gen2.txt", d / "in" / "sub" / "gen2.txt");
  }
  const std::vector<std::string> specs = {"in/gen1.spc", "in/sub/gen2.spc", "in/willow_fork_all.spc"};
  std::string args;
  for (const std::string& s : specs) args += " " + s;
  std::string console;
  ASSERT_EQ(run_in(a, batch("--json --outdir results -j 2" + args), &console), 0) << console;
  for (const std::string& s : specs) ASSERT_EQ(run_in(b, torrenta(s)), 0) << s;
  std::map<std::string, std::string> fa = files_of(a), fb = files_of(b);
  std::set<std::string> inputs;
  for (const auto& e : fs::recursive_directory_iterator(a / "in")) inputs.insert(e.path().filename().string());
  EXPECT_EQ(inputs, (std::set<std::string>{"gen1.spc", "gen1.txt", "sub", "gen2.spc", "gen2.txt",
                                           "willow_fork.spc", "willow_fork_all.spc", "willow_fork_peaks.txt"}));
  // Each file torrenta wrote beside an input is under results/ with the same text.
  int outputs = 0;
  for (const auto& [name, text] : fb) {
    if (fa.count(name)) continue;  // an input
    ++outputs;
    ASSERT_EQ(fa.count("results/" + name), 1u) << name;
    EXPECT_EQ(fa["results/" + name], text) << name;
  }
  EXPECT_GT(outputs, 5);
  EXPECT_TRUE(fs::exists(a / "results/in/sub/gen2.log"));
  EXPECT_TRUE(fs::exists(a / "results/in/sub/gen2.json"));  // the switch, not asked for by the file
  EXPECT_FALSE(fs::exists(b / "in/sub/gen2.json"));
  ASSERT_EQ(run_in(a, batch("--outdir results --summary again.csv in/sub/gen2.spc"), &console), 0) << console;
  EXPECT_TRUE(fs::exists(a / "results/in/sub/gen2_1.out"));
  EXPECT_TRUE(fs::exists(a / "results/in/sub/gen2_1.log"));
  EXPECT_EQ(without_date(read_file(a / "results/in/sub/gen2.out")), fb["in/sub/gen2.out"]);
  fs::remove_all(root);
}

}  // namespace
