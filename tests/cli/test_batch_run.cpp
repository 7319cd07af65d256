// torrenta-batch through the real executable in scratch folders: every gauge
// gives the files a torrenta run of the same specification file gives, a
// failing gauge (a stop, a warning, a crashed worker) is reported and does
// not touch the others, the output switches, the number of workers changes
// nothing, the summary table agrees with the JSON results of the same runs,
// shards cover a set once and merge into the table of the whole run (also
// through GNU parallel and the Slurm script), and a terminal gets one
// progress line.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "document_parsers.h"
#include "terminal_run.h"
#include "driver/run_folder.h"

namespace {

namespace fs = std::filesystem;

using torrenta::testrun::read_file;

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
// torrenta's console lines alone, as a batch log holds them: without the line
// saying what stopped the run, which it writes on standard error as well.
std::string console_of(const std::string& command) { return "(" + command + " 2>/dev/null)"; }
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
    const int status = run_in(b, console_of(torrenta("./" + g + ".spc")), &single_console[g]);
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
  EXPECT_EQ(lines.back(), "5 gauges: 4 finished, 0 warned, 1 failed; summary torrenta-summary.csv");

  // The same files as the single runs, and the console lines of each gauge
  // in its log (the data file's folder shown as an absolute path).
  std::map<std::string, std::string> fa = files_of(a), fb = files_of(b);
  ASSERT_EQ(fa.count("torrenta-summary.csv"), 1u);
  fa.erase("torrenta-summary.csv");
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
                                      "torrenta-summary.csv", "willow_fork_all.log"};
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

// The fifteen annual exceedance probabilities of the frequency table, as
// the results write them.
const std::vector<std::string> kAeps = {"0.995", "0.99", "0.95", "0.9", "0.8",  "0.6667", "0.5", "0.4292",
                                        "0.2",   "0.1",  "0.04", "0.02", "0.01", "0.005",  "0.002"};

// The records of a summary table read with a strict CSV reader, each as
// its fields by column name; every record has as many fields as the header.
std::vector<std::map<std::string, std::string>> summary_rows(const fs::path& file) {
  const auto records = testdoc::parse_csv(read_file(file));
  std::vector<std::map<std::string, std::string>> rows;
  if (records.empty()) {
    ADD_FAILURE() << file << " is empty";
    return rows;
  }
  for (std::size_t r = 1; r < records.size(); ++r) {
    EXPECT_EQ(records[r].size(), records[0].size()) << file << " record " << r;
    std::map<std::string, std::string> row;
    for (std::size_t i = 0; i < records[0].size() && i < records[r].size(); ++i) row[records[0][i]] = records[r][i];
    rows.push_back(row);
  }
  return rows;
}

// The records of a table without the names of the published report and
// plot (the last two fields), which differ between runs that write their
// outputs to different folders; each name given is that of a file under
// `dir`.
std::vector<std::vector<std::string>> without_file_names(const fs::path& dir, const std::string& table) {
  auto records = testdoc::parse_csv(table);
  for (std::size_t r = 0; r < records.size(); ++r) {
    auto& fields = records[r];
    if (fields.size() < 2) continue;
    for (std::size_t i = fields.size() - 2; r > 0 && i < fields.size(); ++i)
      EXPECT_TRUE(fields[i].empty() || fs::is_regular_file(dir / fields[i])) << fields[i];
    fields.resize(fields.size() - 2);
  }
  return records;
}

// A gauge whose weighted regional skew of 9, the largest taken, leaves
// results that the report cannot show (status 6).
void write_warned_gauge(const fs::path& dir) {
  std::ofstream(dir / "warned.txt") << short_peaks(397);
  std::ofstream(dir / "warned.spc") << "I warned.txt\nBEGYEAR 1990\nENDYEAR 2009\nTHRESHOLD 1990 2009 0 1e99\n"
                                       "GENSKEW 9\nSKEWSD 0.3\nSKEWOPT WEIGHTED\n";
}

// `count` generated gauges g01, g02, ...: gauge k has 20 + 3k years of peaks
// ending in 2020 from a fixed pseudo-random sequence; every third also has
// a historical period of 40 years before its record in which one flood is
// known, above a threshold higher than every gauged peak.
void write_generated_gauges(const fs::path& dir, int count) {
  for (int k = 0; k < count; ++k) {
    const std::string name = std::string(k < 9 ? "g0" : "g") + std::to_string(k + 1);
    const int first = 2021 - (20 + 3 * k);
    std::string peaks;
    unsigned x = 12345u + 977u * static_cast<unsigned>(k);
    unsigned top = 0;
    for (int y = first; y <= 2020; ++y) {
      x = x * 1103515245u + 12345u;
      const unsigned q = 500 + (x >> 16) % 3000;
      top = std::max(top, q);
      peaks += "Q " + std::to_string(y) + " " + std::to_string(q) + "\n";
    }
    std::string spec = "I " + name + ".txt\nSTATION Generated gauge " + std::to_string(k + 1) + "\nENDYEAR 2020\n";
    if (k % 3 == 0) {
      peaks = "Q " + std::to_string(first - 25) + " " + std::to_string(2 * top) + "\n" + peaks;
      spec += "BEGYEAR " + std::to_string(first - 40) + "\nTHRESHOLD " + std::to_string(first - 40) + " " +
              std::to_string(first - 1) + " " + std::to_string(3 * top / 2) + " 1e99\n";
    } else {
      spec += "BEGYEAR " + std::to_string(first) + "\n";
    }
    spec += "THRESHOLD " + std::to_string(first) + " 2020 0 1e99\n";
    std::ofstream(dir / (name + ".txt")) << peaks;
    std::ofstream(dir / (name + ".spc")) << spec;
  }
}

// A number cell against a JSON number: the same value, or empty for null.
void expect_same_number(const std::string& cell, const testdoc::Json& j, const std::string& what) {
  if (j.kind == testdoc::Json::Null) {
    EXPECT_EQ(cell, "") << what;
  } else {
    ASSERT_FALSE(cell.empty()) << what;
    EXPECT_EQ(std::stod(cell), j.num) << what;
  }
}

// The summary, read with a strict CSV reader: a record per gauge in input
// order (a list, a file after it), each agreeing with the JSON results of
// its own run; a name and a station with a comma and a quote are quoted.
TEST(BatchRun, SummaryRowsAgreeWithTheJsonResults) {
  const fs::path root = scratch("summary");
  const fs::path d = root / "work";
  fs::create_directories(d);
  write_gauges(d);
  write_warned_gauge(d);
  const std::string odd = "odd,\"name\".spc";
  std::ofstream(d / odd) << "I gen1.txt\nSITE 03339000\nSTATION Vermilion River, \"Danville\"\n"
                            "BEGYEAR 1990\nENDYEAR 2009\nTHRESHOLD 1990 2009 0 1e99\n";
  std::ofstream(d / "list.txt") << "willow_fork.spc\n\nmissing.spc\ngen2.spc\nwarned.spc\n" << odd << "\n";
  ASSERT_EQ(run_in(d, batch("--json --summary table.csv -j 2 @list.txt gen1.spc")), 1);
  EXPECT_FALSE(fs::exists(d / "torrenta-summary.csv"));
  const auto records = testdoc::parse_csv(read_file(d / "table.csv"));
  std::vector<std::string> header = {"index", "spec_file", "status", "outcome", "message", "site", "station",
                                     "period_years", "systematic_peaks", "historic_peaks", "low_outliers",
                                     "skew_option", "low_outlier_test", "mean", "standard_deviation", "skew",
                                     "at_site_mean", "at_site_standard_deviation", "at_site_skew",
                                     "at_site_skew_mse"};
  for (const std::string& aep : kAeps)
    for (const char* part : {"", "_low", "_high"}) header.push_back("q_" + aep + part);
  header.insert(header.end(), {"warnings", "warning_texts", "flags", "report_file", "plot_file"});
  ASSERT_FALSE(records.empty());
  EXPECT_EQ(records[0], header);
  const auto rows = summary_rows(d / "table.csv");
  ASSERT_EQ(rows.size(), 6u);
  const std::vector<std::string> expected_order = {"willow_fork.spc", "missing.spc", "gen2.spc", "warned.spc", odd,
                                             "gen1.spc"};
  for (std::size_t r = 0; r < rows.size(); ++r) {
    std::map<std::string, std::string> f = rows[r];
    const std::string spec = expected_order[r];
    EXPECT_EQ(f["index"], std::to_string(r + 1));
    EXPECT_EQ(f["spec_file"], spec);
    if (spec == "missing.spc") {
      EXPECT_EQ(f["status"], "3");
      EXPECT_EQ(f["outcome"], "setup stop");
      EXPECT_EQ(f["message"], "data file does not exist");
      for (std::size_t i = 5; i + 5 < header.size(); ++i) EXPECT_EQ(f[header[i]], "") << header[i];
      EXPECT_EQ(f["warnings"], "0");
      EXPECT_EQ(f["report_file"], "");
      continue;
    }
    const bool warned = spec == "warned.spc";
    EXPECT_EQ(f["status"], warned ? "6" : "0") << spec;
    EXPECT_EQ(f["outcome"], warned ? "warned: results not computed" : "finished") << spec;
    const std::string base = spec.substr(0, spec.size() - 4);
    EXPECT_EQ(f["report_file"], base + ".out") << spec;
    EXPECT_EQ(f["plot_file"], "") << spec;  // no --plot
    const testdoc::Json json = testdoc::parse_json(read_file(d / (base + ".json")));
    const testdoc::Json& set = json["settings"];
    EXPECT_EQ(f["site"], set["site"].kind == testdoc::Json::Null ? "" : set["site"].str) << spec;
    EXPECT_EQ(f["station"], set["station"].str) << spec;
    EXPECT_EQ(f["skew_option"], set["skew_option"].str) << spec;
    std::string warnings;
    for (const testdoc::Json& w : json["warnings"].items) warnings += (warnings.empty() ? "" : "; ") + w.str;
    EXPECT_EQ(f["message"], warned ? warnings : "") << spec;
    EXPECT_EQ(f["warning_texts"], replace_all(warnings, "\n", " ")) << spec;  // a cell on one line
    EXPECT_EQ(f["warnings"], std::to_string(json["warnings"].items.size())) << spec;
    const testdoc::Json& c = json["counts"];
    EXPECT_EQ(std::stod(f["period_years"]), c["period_years"].num) << spec;
    EXPECT_EQ(std::stod(f["systematic_peaks"]), c["systematic_peaks"].num) << spec;
    EXPECT_EQ(std::stod(f["historic_peaks"]), c["historic_peaks"].num) << spec;
    EXPECT_EQ(std::stod(f["low_outliers"]), json["low_outliers"]["censored"].num) << spec;
    const testdoc::Json& m = json["moments"];
    for (const char* k : {"mean", "standard_deviation", "skew"}) {
      expect_same_number(f[k], m["with_regional_skew"][k], spec + " " + k);
      expect_same_number(f[std::string("at_site_") + k], m["at_site"][k], spec + " at-site " + k);
    }
    expect_same_number(f["at_site_skew_mse"], m["at_site_skew_mse"], spec + " at-site skew MSE");
    const auto& estimates = json["estimates"].items;
    ASSERT_EQ(estimates.size(), kAeps.size()) << spec;
    for (std::size_t i = 0; i < kAeps.size(); ++i) {
      const testdoc::Json& e = estimates[i];
      EXPECT_EQ(e["aep"].num, std::stod(kAeps[i])) << spec;
      const std::string q = "q_" + kAeps[i];
      expect_same_number(f[q], e["estimate"], spec + " " + q);
      expect_same_number(f[q + "_low"], e["ci_low"], spec + " " + q);
      expect_same_number(f[q + "_high"], e["ci_high"], spec + " " + q);
    }
  }
  EXPECT_EQ(rows[0].at("period_years"), "100");  // willow_fork: 1921 to 2020
  EXPECT_EQ(rows[0].at("historic_peaks"), "2");  // 1927 and 1938
  EXPECT_EQ(rows[4].at("site"), "03339000");
  EXPECT_EQ(rows[4].at("station"), "Vermilion River, \"Danville\"");
  // Status 6: a limit too wide for the report is still a number in the summary.
  EXPECT_GT(std::stod(rows[3].at("q_0.002_high")), 1e10);
  fs::remove_all(root);
}

// A folder with a gauge that stops, one that warns (status 6, after errors
// of the special functions) and one whose worker crashes (a test-only
// hook): the others are analysed as torrenta alone analyses them (with one
// worker: the gauge analysed before the crash in the same step, never
// published, again by the crash's replacement, and the warned gauge in the
// same process), every record has its status, and the exit status is 1.
// With --log-failures only the gauges that did not end with status 0 keep
// a log.
TEST(BatchRun, AStopAWarningAndACrashLeaveTheOtherGaugesAlone) {
  struct Case {
    const char* jobs;
    bool log_failures;
  };
  const std::vector<std::vector<std::string>> expected = {
      {"gen1", "0", "finished", ""},
      {"gen2", "137", "crashed", "the worker analysing it was killed by signal 9"},
      {"missing", "3", "setup stop", "data file does not exist"},
      {"warned", "6", "warned: results not computed", ""},
      {"willow_fork", "0", "finished", ""},
      {"willow_fork_all", "0", "finished", ""}};
  for (const Case& c : {Case{"1", false}, Case{"2", true}}) {
    const fs::path root = scratch("failures");
    const fs::path a = root / "batch", b = root / "single";
    for (const fs::path& dir : {a, b}) {
      fs::create_directories(dir);
      write_gauges(dir);
      write_warned_gauge(dir);
    }
    std::string console;
    const std::string options = std::string("-j ") + c.jobs + (c.log_failures ? " --log-failures ." : " .");
    ASSERT_EQ(run_in(a, "TORRENTA_BATCH_TEST_CRASH=./gen2.spc " + batch(options), &console), 1) << console;
    EXPECT_NE(console.find("FAILED ./gen2.spc (crashed, status 137)\n"), std::string::npos) << console;
    EXPECT_NE(console.find("FAILED ./missing.spc (setup stop, status 3)\n"), std::string::npos) << console;
    EXPECT_NE(console.find("WARNED ./warned.spc (warned: results not computed, status 6)\n"), std::string::npos)
        << console;
    EXPECT_EQ(lines_of(console).back(), "6 gauges: 3 finished, 1 warned, 2 failed; summary torrenta-summary.csv");
    const auto rows = summary_rows(a / "torrenta-summary.csv");
    ASSERT_EQ(rows.size(), expected.size()) << c.jobs;
    for (std::size_t r = 0; r < expected.size(); ++r) {
      std::map<std::string, std::string> f = rows[r];
      const std::vector<std::string>& e = expected[r];
      EXPECT_EQ(f["spec_file"], "./" + e[0] + ".spc") << c.jobs;
      EXPECT_EQ(f["status"], e[1]) << e[0] << " " << c.jobs;
      EXPECT_EQ(f["outcome"], e[2]) << e[0] << " " << c.jobs;
      if (e[0] == "warned") {
        EXPECT_NE(f["message"].find("too wide for its report field"), std::string::npos) << f["message"];
      } else {
        EXPECT_EQ(f["message"], e[3]) << e[0] << " " << c.jobs;
      }
      EXPECT_EQ(f["mean"].empty(), e[1] != "0" && e[1] != "6") << e[0] << " " << c.jobs;
    }
    // Every gauge but the crashed one as torrenta alone: the same files,
    // and its console lines in its log unless --log-failures drops it.
    std::map<std::string, std::string> fa = files_of(a), fb = files_of(b);
    for (const std::vector<std::string>& e : expected) {
      const std::string& g = e[0];
      if (g == "gen2") continue;
      std::string single_console;
      ASSERT_EQ(run_in(b, console_of(torrenta("./" + g + ".spc")), &single_console), std::stoi(e[1])) << g;
      const bool logged = !c.log_failures || e[1] != "0";
      ASSERT_EQ(fa.count(g + ".log"), logged ? 1u : 0u) << g << " " << c.jobs;
      if (logged) {
        EXPECT_EQ(replace_all(fa[g + ".log"], a.string(), "DIR"), replace_all(single_console, b.string(), "DIR"))
            << g << " " << c.jobs;
      }
      fa.erase(g + ".log");
    }
    fb = files_of(b);
    EXPECT_EQ(fa.count("gen2.log"), 0u);
    EXPECT_EQ(fa.count("gen2.out"), 0u);
    fa.erase("torrenta-summary.csv");
    EXPECT_EQ(fa, fb) << c.jobs;
    EXPECT_EQ(fa.count("warned.out"), 1u);
    fs::remove_all(root);
  }
}

// Shards of a set of generated gauges: over K = 1..N each gauge is in
// exactly one shard, under its index in the sorted list of all of them, and
// the merge of the shards (in any order) is the table of the run of the
// whole set, field for field but the names of the published files (each
// run writes them to its own folder), and one shard's merge is that shard's
// table byte for byte; --shard 1/1 sorts an unsorted list.  Merges of
// a shard twice, of a set with a shard missing, or into a taken name fail.
TEST(BatchRun, ShardsCoverEachGaugeOnceAndMergeIntoTheWholeRun) {
  const fs::path root = scratch("shards");
  const fs::path d = root / "work";
  fs::create_directories(d / "g");
  write_generated_gauges(d / "g", 7);
  std::ofstream(d / "g" / "h00.spc") << "I nothere.txt\nBEGYEAR 1990\nENDYEAR 2009\nTHRESHOLD 1990 2009 0 1e99\n";
  std::string console;
  ASSERT_EQ(run_in(d, batch("-j 2 --outdir whole --summary whole.csv g"), &console), 1) << console;
  const std::string whole = read_file(d / "whole.csv");
  const auto whole_rows = summary_rows(d / "whole.csv");
  ASSERT_EQ(whole_rows.size(), 8u);
  std::vector<std::string> sorted;
  for (const auto& row : whole_rows) sorted.push_back(row.at("spec_file"));
  EXPECT_TRUE(std::is_sorted(sorted.begin(), sorted.end()));
  EXPECT_EQ(whole_rows[0].at("historic_peaks"), "1");  // g01: a historical flood
  EXPECT_EQ(whole_rows[7].at("status"), "3");

  for (int n : {1, 3, 10}) {
    std::map<std::string, int> seen;
    std::string shards, reversed;
    for (int k = 1; k <= n; ++k) {
      const std::string tag = std::to_string(n) + "_" + std::to_string(k);
      const std::string name = "shard_" + tag + ".csv";
      const int status = run_in(d, batch("-j 2 --shard " + std::to_string(k) + "/" + std::to_string(n) +
                                         " --outdir out_" + tag + " --summary " + name + " g"),
                                &console);
      for (const auto& row : summary_rows(d / name)) {
        ++seen[row.at("spec_file")];
        const std::size_t index = std::stoul(row.at("index"));
        ASSERT_GE(index, 1u);
        EXPECT_EQ((index - 1) % static_cast<std::size_t>(n), static_cast<std::size_t>(k - 1)) << tag;
        EXPECT_EQ(row.at("spec_file"), sorted[index - 1]) << tag;
      }
      EXPECT_EQ(status, read_file(d / name).find("g/h00.spc") == std::string::npos ? 0 : 1) << console;
      shards += " " + name;
      reversed = " " + name + reversed;
    }
    EXPECT_EQ(seen.size(), sorted.size()) << n;
    for (const auto& [spec, times] : seen) EXPECT_EQ(times, 1) << spec << " " << n;
    for (int pass = 0; pass < 2; ++pass) {
      const std::string& order = pass == 0 ? shards : reversed;
      const std::string merged = "merged_" + std::to_string(n) + "_" + std::to_string(pass) + ".csv";
      ASSERT_EQ(run_in(d, batch("--merge --summary " + merged + order), &console), 1) << console;
      EXPECT_EQ(lines_of(console).back(), "8 gauges: 7 finished, 0 warned, 1 failed; summary " + merged);
      EXPECT_EQ(without_file_names(d, read_file(d / merged)), without_file_names(d, whole)) << n;
      if (n == 1) {
        EXPECT_EQ(read_file(d / merged), read_file(d / "shard_1_1.csv"));
      }
    }
  }
  // An unsorted list: --shard 1/1 takes it in sorted order.
  std::string list;
  for (auto it = sorted.rbegin(); it != sorted.rend(); ++it) list += *it + "\n";
  std::ofstream(d / "reversed.txt") << list;
  ASSERT_EQ(run_in(d, batch("--shard 1/1 --outdir out_list --summary list.csv @reversed.txt")), 1);
  EXPECT_EQ(without_file_names(d, read_file(d / "list.csv")), without_file_names(d, whole));

  struct BadMerge {
    std::string args;
    int status;
    std::string says;
  };
  std::ofstream(d / "not_a_summary.csv") << "site,aep\n1,0.5\n";
  const std::vector<BadMerge> bad = {
      {"--summary twice.csv shard_3_1.csv shard_3_1.csv", 2, "shard_3_1.csv, line 2: index 1 is in shard_3_1.csv, line 2 already"},
      {"--summary gap.csv shard_3_1.csv shard_3_3.csv", 1, "have no record"},
      {"--summary whole.csv shard_1_1.csv", 2, "it is not overwritten"},
      {"--summary other.csv not_a_summary.csv", 2, "its header differs"},
      {"--summary other.csv nothere.csv", 2, "cannot read the summary nothere.csv"},
  };
  for (const BadMerge& m : bad) {
    EXPECT_EQ(run_in(d, batch("--merge " + m.args), &console), m.status) << m.args << "\n" << console;
    EXPECT_NE(console.find(m.says), std::string::npos) << m.args << "\n" << console;
  }
  EXPECT_EQ(read_file(d / "whole.csv"), whole);
  EXPECT_FALSE(fs::exists(d / "twice.csv"));
  fs::remove_all(root);
}

// A shard that is not K/N with 1 <= K <= N is a usage error, before any
// gauge is analysed.
TEST(BatchRun, ShardMustBeKOfN) {
  const fs::path root = scratch("bad_shard");
  const fs::path d = root / "work";
  fs::create_directories(d);
  write_generated_gauges(d, 1);
  for (const char* v : {"0/3", "4/3", "3", "/3", "1/", "a/3", "1/0", "-1/3", "+1/3", "1/3/3", "1.5/3", "''"}) {
    std::string console;
    EXPECT_EQ(run_in(d, batch(std::string("--shard ") + v + " g01.spc"), &console), 2) << v;
    EXPECT_NE(console.find("--shard needs K/N with 1 <= K <= N"), std::string::npos) << v << "\n" << console;
  }
  EXPECT_EQ(run_in(d, batch("--merge --shard 1/2 a.csv")), 2);
  EXPECT_FALSE(fs::exists(d / "g01.out"));
  EXPECT_FALSE(fs::exists(d / "torrenta-summary.csv"));
  fs::remove_all(root);
}

// The README's two recipes for many machines, each from its own copy of a
// set of generated gauges: GNU parallel running local workers in place of
// hosts (--sshloginfile), and the Slurm job array script run task by task
// with the variables Slurm sets; each merged table equals the one of a
// single run.
TEST(BatchRun, TheRecipesForManyMachinesGiveTheTableOfASingleRun) {
  ASSERT_EQ(std::system("command -v parallel > /dev/null 2>&1"), 0)
      << "GNU parallel is not installed (Debian package parallel); .ci/run installs it";
  const std::string exe_dir = fs::path(TORRENTA_BATCH_EXE).parent_path().string();
  const std::string slurm = (fs::path(TORRENTA_TEST_DIR) / ".." / "examples" / "slurm_batch.sh").string();
  std::string slurm_tasks;
  for (const char* k : {"1", "2", "3"})
    slurm_tasks += std::string("SLURM_ARRAY_TASK_ID=") + k + " SLURM_ARRAY_TASK_COUNT=3 SLURM_CPUS_PER_TASK=2 "
                   "PATH='" + exe_dir + "':\"$PATH\" bash '" + slurm + "' gauges && ";
  const std::vector<std::pair<std::string, std::string>> recipes = {
      {"parallel", "parallel --will-cite --sshloginfile hosts.txt --workdir \"$PWD\" " + batch("-j 1") +
                       " --shard {}/4 --summary shard_{}.csv gauges ::: 1 2 3 4 && "},
      {"slurm", slurm_tasks},
  };
  for (const auto& [name, shards] : recipes) {
    const fs::path root = scratch(name);
    const fs::path d = root / "work";
    fs::create_directories(d / "gauges");
    write_generated_gauges(d / "gauges", 12);
    std::ofstream(d / "hosts.txt") << "2/:\n";  // two jobs at a time on this machine
    std::string console;
    ASSERT_EQ(run_in(d, batch("-j 2 --outdir single --summary single.csv gauges"), &console), 0) << console;
    ASSERT_EQ(run_in(d, shards + batch("--merge --summary torrenta-summary.csv shard_*.csv"), &console), 0)
        << name << "\n" << console;
    EXPECT_EQ(lines_of(console).back(), "12 gauges: 12 finished, 0 warned, 0 failed; summary torrenta-summary.csv")
        << name;
    EXPECT_EQ(without_file_names(d, read_file(d / "torrenta-summary.csv")),
              without_file_names(d, read_file(d / "single.csv")))
        << name;
    EXPECT_TRUE(fs::exists(d / "gauges" / "g12.out")) << name;
    fs::remove_all(root);
  }
}

// --aep adds the probability to every gauge and its columns to the summary,
// in order of probability (a standard one is not repeated); a gauge's own
// AEP line adds rows to its results but no column.  Shards written with
// --aep merge only with the same --aep.
TEST(Batch, ExtraAepsInEveryGaugeAndTheSummary) {
  const fs::path root = scratch("aep");
  const fs::path d = root / "work";
  fs::create_directories(d / "gauges");
  write_generated_gauges(d / "gauges", 3);
  std::ofstream(d / "gauges" / "g02.spc", std::ios::app) << "AEP 0.3\n";
  std::string console;
  ASSERT_EQ(run_in(d, batch("--json --aep 0.001 --aep 0.25 --aep 0.01 --summary s.csv gauges"), &console), 0)
      << console;
  std::vector<std::string> aeps = kAeps;
  aeps.insert(aeps.begin() + 8, "0.25");
  aeps.push_back("0.001");
  std::vector<std::string> q;
  for (const std::string& a : aeps)
    for (const char* part : {"", "_low", "_high"}) q.push_back("q_" + a + part);
  const std::vector<std::string> header = testdoc::parse_csv(read_file(d / "s.csv"))[0];
  const auto tail = std::find(header.begin(), header.end(), "warnings");  // the columns after the estimates
  ASSERT_NE(tail, header.end());
  EXPECT_EQ(std::vector<std::string>(tail - static_cast<long>(q.size()), tail), q);
  const auto rows = summary_rows(d / "s.csv");
  ASSERT_EQ(rows.size(), 3u);
  for (const auto& f : rows) {
    const std::string base = fs::path(f.at("spec_file")).replace_extension().string();
    const testdoc::Json json = testdoc::parse_json(read_file(d / (base + ".json")));
    const auto& estimates = json["estimates"].items;
    EXPECT_EQ(estimates.size(), base == "gauges/g02" ? 18u : 17u) << base;
    for (const testdoc::Json& e : estimates) {
      std::ostringstream aep;
      aep << e["aep"].num;
      if (aep.str() == "0.3") continue;  // g02's own, not a column
      expect_same_number(f.at("q_" + aep.str()), e["estimate"], base + " " + aep.str());
      expect_same_number(f.at("q_" + aep.str() + "_high"), e["ci_high"], base + " " + aep.str());
    }
  }
  for (const char* k : {"1", "2"})
    ASSERT_EQ(run_in(d, batch(std::string("--aep 0.001 --aep 0.25 --shard ") + k + "/2 --summary shard_" + k +
                              ".csv gauges"), &console), 0) << console;
  EXPECT_EQ(run_in(d, batch("--merge --summary m0.csv shard_1.csv shard_2.csv"), &console), 2);
  EXPECT_NE(console.find("its header differs"), std::string::npos) << console;
  ASSERT_EQ(run_in(d, batch("--merge --aep 0.25 --aep 0.001 --summary m.csv shard_1.csv shard_2.csv"), &console), 0)
      << console;
  EXPECT_EQ(testdoc::parse_csv(read_file(d / "m.csv"))[0], testdoc::parse_csv(read_file(d / "shard_1.csv"))[0]);
  // --conflevel: the level of every gauge, in place of its own.
  std::ofstream(d / "gauges" / "g03.spc", std::ios::app) << "CONFLEVEL 0.8\n";
  ASSERT_EQ(run_in(d, batch("--json --conflevel 0.9 --outdir l90 --summary l.csv gauges"), &console), 0) << console;
  for (const char* g : {"g01", "g03"})
    EXPECT_EQ(testdoc::parse_json(read_file(d / "l90" / "gauges" / (std::string(g) + ".json")))["estimates"]
                  .items[0]["confidence_level"].num, 0.9) << g;
  EXPECT_EQ(run_in(d, batch("--aep 1 gauges"), &console), 2);
  EXPECT_NE(console.find("--aep needs an annual exceedance probability above 0 and below 1, not 1"),
            std::string::npos) << console;
  fs::remove_all(root);
}

// --compare fits the options for every gauge, as COMPARE lines would: a
// gauge with a regional skew shows them beside its own, one without fails
// with the input error that names the option.
TEST(Batch, CompareInEveryGauge) {
  const fs::path root = scratch("compare");
  const fs::path d = root / "work";
  fs::create_directories(d / "gauges");
  write_generated_gauges(d / "gauges", 2);
  std::ofstream(d / "gauges" / "g02.spc", std::ios::app) << "GENSKEW 0.1\nSKEWSD 0.3\n";
  std::string console;
  EXPECT_NE(run_in(d, batch("--json --compare generalized --compare STATION --compare WEIGHTED gauges"), &console),
            0) << console;
  const testdoc::Json json = testdoc::parse_json(read_file(d / "gauges" / "g02.json"));
  std::vector<std::string> compared;
  for (const testdoc::Json& c : json["comparisons"].items) compared.push_back(c["skew_option"].str);
  EXPECT_EQ(compared, (std::vector<std::string>{"GENERALIZED", "WEIGHTED"}));
  EXPECT_NE(read_file(d / "gauges" / "g02.out").find("SKEW OPTIONS COMPARED"), std::string::npos);
  EXPECT_FALSE(fs::exists(d / "gauges" / "g01.json"));
  EXPECT_NE(read_file(d / "gauges" / "g01.log").find("the compared skew option GENERALIZED needs a regional skew "
                                                     "(GENSKEW), which the file does not give"),
            std::string::npos);
  fs::remove_all(root);
}

// Warnings of gauges that finish: a gauge with five mistyped keywords and
// one whose last THRESHOLD row leaves ten peaks out show their count, texts
// and flags in the summary and their count on the console (a line on a
// terminal too); --fail-on-warning makes them fail the run.
TEST(BatchRun, WarningsOfFinishedGaugesReachTheSummaryAndTheConsole) {
  const fs::path root = scratch("warnings");
  const fs::path d = root / "work";
  fs::create_directories(d);
  write_gauges(d);
  const std::string willow = example("willow_fork.spc");  // 13 lines
  std::ofstream(d / "clean.spc") << willow << "LOTHRESH 1200\n";
  const std::vector<std::pair<std::string, std::string>> typos = {
      {"GENSKW -0.10", "GENSKEW"}, {"REGSKEW -0.3", "GENSKEW"}, {"SKEW_SD 0.1", "SKEWSD"},
      {"LOTHRES 2000", "LOTHRESH"}, {"BEGINYEAR 1960", "BEGYEAR"}};
  std::string typo_spec = willow + "LOTYPE MGBT\n", typo_texts;
  for (std::size_t k = 0; k < typos.size(); ++k) {
    const std::string& line = typos[k].first;
    typo_spec += line + "\n";
    typo_texts += std::string(k ? "; " : "") + "typos.spc, line " + std::to_string(k + 15) + ": \"" +
                  line.substr(0, line.find(' ')) + "\" is not a keyword, the line is ignored (did you mean " +
                  typos[k].second + "?)";
  }
  std::ofstream(d / "typos.spc") << typo_spec;
  std::ofstream(d / "unused.spc") << replace_all(willow, "THRESHOLD 1951 2020",
                                                 "THRESHOLD 1951 2010");
  const std::string gauges = "clean.spc typos.spc unused.spc missing.spc";
  std::string console;
  ASSERT_EQ(run_in(d, batch("-j 2 --summary s.csv clean.spc typos.spc unused.spc")), 0);
  console = read_file(root / "console.txt");
  const std::vector<std::string> lines = lines_of(console);
  for (const char* line : {"ok     clean.spc (finished)", "ok (5 warnings) typos.spc (finished)",
                           "ok (1 warning) unused.spc (finished)"})
    EXPECT_NE(std::find(lines.begin(), lines.end(), line), lines.end()) << line << " in\n" << console;
  EXPECT_EQ(lines.back(), "3 gauges: 3 finished, 0 warned, 0 failed; summary s.csv");

  ASSERT_EQ(run_in(d, batch("--fail-on-warning --summary f.csv " + gauges), &console), 1) << console;
  EXPECT_EQ(lines_of(console).back(),
            "4 gauges: 3 finished, 0 warned, 1 failed; 2 finished with warnings (--fail-on-warning); summary f.csv");
  const auto rows = summary_rows(d / "f.csv");
  ASSERT_EQ(rows.size(), 4u);
  struct Expected {
    const char* count;
    std::string texts;
    const char* flags;
    const char* low_outlier_test;
  };
  const std::vector<Expected> expected = {
      {"0", "", "", "user threshold"},
      {"5", typo_texts, "", "multiple Grubbs-Beck"},
      {"1", "10 peaks in years that no THRESHOLD row covers not used (Peaks Not Used): 2011-2020",
       "peaks_not_used", "iterated Grubbs-Beck"},
      {"0", "", "", ""}};  // the stop: nothing was fitted, nothing warned
  for (std::size_t r = 0; r < rows.size(); ++r) {
    std::map<std::string, std::string> f = rows[r];
    EXPECT_EQ(f["warnings"], expected[r].count) << f["spec_file"];
    EXPECT_EQ(f["warning_texts"], expected[r].texts) << f["spec_file"];
    EXPECT_EQ(f["flags"], expected[r].flags) << f["spec_file"];
    EXPECT_EQ(f["low_outlier_test"], expected[r].low_outlier_test) << f["spec_file"];
    EXPECT_EQ(f["message"], r == 3 ? "data file does not exist" : "") << f["spec_file"];
  }
  EXPECT_EQ(run_in(d, batch("--fail-on-warning --summary c.csv clean.spc")), 0);
  EXPECT_EQ(run_in(d, batch("--merge --fail-on-warning --summary m.csv f.csv"), &console), 2) << console;

  const torrenta_test::TerminalRun t =
      torrenta_test::run_on_terminal(TORRENTA_BATCH_EXE, {"-j", "2", "clean.spc", "typos.spc"}, d.string(), "");
  EXPECT_EQ(t.status, 0) << t.output;
  EXPECT_NE(t.output.find("\r\033[Kok (5 warnings) typos.spc (finished)\n"), std::string::npos) << t.output;
  EXPECT_EQ(t.output.find("clean.spc"), std::string::npos) << t.output;
  fs::remove_all(root);
}

// On a terminal: one progress line on standard error, redrawn in place
// (the failed count leaves out a warned gauge), a line for each gauge that
// did not finish with status 0 or finished with warnings above it (the
// generated gauges' limits are adjusted), and no line for a gauge that
// finished without warnings.
TEST(BatchRun, OnATerminalOneProgressLine) {
  const fs::path root = scratch("terminal");
  const fs::path d = root / "work";
  fs::create_directories(d);
  write_gauges(d);
  write_warned_gauge(d);
  const torrenta_test::TerminalRun r =
      torrenta_test::run_on_terminal(TORRENTA_BATCH_EXE, {"-j", "2", "."}, d.string(), "");
  EXPECT_EQ(r.status, 1) << r.output;
  EXPECT_EQ(r.output.find("willow_fork"), std::string::npos) << r.output;
  for (const char* gen : {"./gen1.spc", "./gen2.spc"}) {
    const std::size_t at = r.output.find(std::string(gen) + " (finished)\n");
    ASSERT_NE(at, std::string::npos) << r.output;
    const std::size_t start = r.output.rfind("\r\033[K", at);
    EXPECT_EQ(r.output.compare(start, 8, "\r\033[Kok ("), 0) << r.output;
  }
  EXPECT_NE(r.output.find("\r\033[KFAILED ./missing.spc (setup stop, status 3)\n"), std::string::npos) << r.output;
  EXPECT_NE(r.output.find("\r\033[KWARNED ./warned.spc (warned: results not computed, status 6)\n"),
            std::string::npos)
      << r.output;
  EXPECT_NE(r.output.find("\r\033[K6 of 6 done, 1 failed, "), std::string::npos) << r.output;
  EXPECT_NE(r.output.find(" gauges/s, 0:00 left\n6 gauges: 4 finished, 1 warned, 1 failed; summary "
                          "torrenta-summary.csv\n"),
            std::string::npos)
      << r.output;
  // Six lines in all: the four above the progress line, it and the count.
  EXPECT_EQ(std::count(r.output.begin(), r.output.end(), '\n'), 6) << r.output;
  fs::remove_all(root);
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
  EXPECT_EQ(lines_of(console).back(), "2 gauges: 2 finished, 0 warned, 0 failed; summary second.csv");
  EXPECT_EQ(read_file(d / "gen1.out"), first_report);
  EXPECT_EQ(read_file(d / "gen1.log"), first_log);
  EXPECT_TRUE(fs::exists(d / "gen1_1.out"));
  EXPECT_TRUE(fs::exists(d / "gen1_1.log"));
  EXPECT_NE(read_file(d / "gen1_1.log").find("gen1_1.out"), std::string::npos);
  EXPECT_TRUE(fs::exists(d / "sub" / "gen2.out"));
  EXPECT_TRUE(fs::exists(d / "sub" / "gen2.log"));
  const auto rows = testdoc::parse_csv(read_file(d / "second.csv"));
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[1][1], "./gen1.spc");
  EXPECT_EQ(rows[2][1], "./sub/gen2.spc");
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
