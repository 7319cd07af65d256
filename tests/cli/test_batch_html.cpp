// The index page of torrenta-batch --html through the real executable, on
// the region of tests/batch_html/make_region.sh (a gauge with warnings, one
// whose results are not computed, one that stops, a station name with <, &
// and "), read back by a strict HTML reader (check_index_page.py): the page
// is well-formed, holds every gauge in the order of the summary with its
// texts escaped and its marks, links each gauge's published report and plot
// from the page's folder, refers to nothing on the network, is never
// replaced, and --merge --html writes the same page from the merged table.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "document_parsers.h"
#include "driver/run_folder.h"

namespace {

namespace fs = std::filesystem;

using torrenta::testrun::read_file;

const fs::path kTests = TORRENTA_TEST_DIR;

fs::path scratch(const std::string& name) {
  const fs::path p = fs::temp_directory_path() / ("torrenta_batch_html_" + name + "_" + std::to_string(::getpid()));
  fs::remove_all(p);
  fs::create_directories(p);
  return p;
}

// Runs a command in `dir`; its exit status, its output in `out`.
int run_in(const fs::path& dir, const std::string& command, std::string* out = nullptr) {
  const fs::path console = dir / "console.txt";
  const std::string cmd = "cd '" + dir.string() + "' && " + command + " < /dev/null > console.txt 2>&1";
  const int rc = std::system(cmd.c_str());
  if (out) *out = read_file(console);
  return WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
}

std::string batch(const std::string& args) { return std::string("'") + TORRENTA_BATCH_EXE + "' " + args; }

// The page read by the strict reader; a failure when it is not well-formed.
testdoc::Json read_page(const fs::path& page) {
  std::string out;
  const int rc = run_in(page.parent_path(), "python3 '" + (kTests / "cli" / "check_index_page.py").string() + "' '" +
                                                page.string() + "'",
                        &out);
  EXPECT_EQ(rc, 0) << out;
  return rc == 0 ? testdoc::parse_json(out) : testdoc::Json();
}

struct Gauge {
  const char* station;
  const char* mark;  // the row's class
  const char* base;  // its outputs' name in region/, "" for none
};

// The gauges in the order of the summary: the sorted files of region/.
const std::vector<Gauge> kRegion = {{"Missing Creek", "failed", ""},
                                    {"Fork <b> & \"Co\" Creek", "", "odd_name"},
                                    {"Unused Creek", "warned", "unused"},
                                    {"Warned Creek", "warned", "warned"},
                                    {"Willow Fork near Alder Springs (synthetic example)", "", "willow_fork"}};

// Every gauge of the region in order, marked, its report and plot linked
// under the names the run gave them (`suffix` after a run before it in the
// same folder), each link reaching the file from the page's folder.
void expect_region_page(const fs::path& page, const std::string& suffix) {
  const testdoc::Json doc = read_page(page);
  if (doc.kind != testdoc::Json::Object) return;
  EXPECT_TRUE(doc["external"].items.empty()) << page;
  const auto& rows = doc["rows"].items;
  ASSERT_EQ(rows.size(), kRegion.size()) << page;
  for (std::size_t r = 0; r < rows.size(); ++r) {
    const Gauge& g = kRegion[r];
    EXPECT_EQ(rows[r]["cells"]["station"].str, g.station);
    EXPECT_EQ(rows[r]["cells"]["index"].str, std::to_string(r + 1));
    EXPECT_EQ(rows[r]["class"].str, g.mark) << g.station;
    const testdoc::Json& links = rows[r]["links"];
    if (*g.base == '\0') {
      EXPECT_TRUE(links.members.empty()) << g.station;
      continue;
    }
    for (const char* kind : {"report_file", "plot_file"}) {
      const std::string href = links[kind].str;
      const std::string name = std::string(g.base) + suffix + (kind[0] == 'r' ? ".out" : ".svg");
      EXPECT_EQ(fs::path(href).filename().string(), name) << g.station;
      EXPECT_TRUE(fs::is_regular_file(page.parent_path() / href)) << href << " from " << page;
    }
  }
  EXPECT_EQ(rows[2]["cells"]["flags"].str, "peaks_not_used");
}

TEST(BatchHtml, PageOfARunHoldsEveryGaugeEscapedAndLinked) {
  const fs::path d = scratch("run");
  ASSERT_EQ(run_in(d, "bash '" + (kTests / "batch_html" / "make_region.sh").string() + "' region"), 0);
  // A page beside the gauges, one in another folder, one two folders down
  // (made by the run); each run publishes the gauges' outputs under new
  // numbers, and the page links those.
  const std::vector<std::pair<std::string, std::string>> pages = {
      {"region", ""}, {"site", "_1"}, {"site/deeper/down", "_2"}};
  for (const auto& [dir, suffix] : pages) {
    std::string console;
    const std::string summary = "s" + suffix + ".csv";
    ASSERT_EQ(run_in(d, batch("-j 2 --plot --summary " + summary + " --html " + dir + " region"), &console), 1)
        << console;
    const std::string last = console.substr(console.rfind('\n', console.size() - 2) + 1);
    EXPECT_EQ(last, "5 gauges: 3 finished, 1 warned, 1 failed; summary " + summary + "; page " + dir +
                        "/index.html\n");
    expect_region_page(d / dir / "index.html", suffix);
  }
  const std::string text = read_file(d / "site" / "index.html");
  EXPECT_NE(text.find("<td>Fork &lt;b&gt; &amp; &quot;Co&quot; Creek</td>"), std::string::npos);
  EXPECT_NE(text.find("<span class=\"flag\">peaks_not_used</span>"), std::string::npos);

  // The page of a merged table, its links as recorded, is the run's page.
  std::string console;
  ASSERT_EQ(run_in(d, batch("--merge --summary merged.csv --html merged s_1.csv"), &console), 1) << console;
  EXPECT_EQ(read_file(d / "merged" / "index.html"), text);
  fs::remove_all(d);
}

// An existing page stops a run before any gauge is analysed, and a merge
// before its table is written; the page stays as it was.
TEST(BatchHtml, AnExistingPageIsNotReplaced) {
  const fs::path d = scratch("taken");
  ASSERT_EQ(run_in(d, "bash '" + (kTests / "batch_html" / "make_region.sh").string() + "' region"), 0);
  fs::create_directories(d / "site");
  { std::ofstream(d / "site" / "index.html") << "mine\n"; }
  std::string console;
  EXPECT_EQ(run_in(d, batch("--html site region/willow_fork.spc"), &console), 2);
  EXPECT_NE(console.find("the page site/index.html exists; it is not overwritten"), std::string::npos) << console;
  EXPECT_FALSE(fs::exists(d / "torrenta-summary.csv"));
  EXPECT_FALSE(fs::exists(d / "region" / "willow_fork.out"));
  ASSERT_EQ(run_in(d, batch("region/willow_fork.spc")), 0);
  EXPECT_EQ(run_in(d, batch("--merge --summary m.csv --html site torrenta-summary.csv"), &console), 2);
  EXPECT_FALSE(fs::exists(d / "m.csv"));
  EXPECT_EQ(read_file(d / "site" / "index.html"), "mine\n");
  fs::remove_all(d);
}

// The review sheet of --sheet is linked beside its report; a run without
// it links none, though a sheet of the earlier run lies in the folder.
TEST(BatchHtml, EachGaugesSheetIsLinkedWhenItExists) {
  const fs::path d = scratch("sheet");
  fs::create_directories(d / "gauges");
  for (const char* f : {"willow_fork.spc", "willow_fork_peaks.txt"})
    fs::copy_file(kTests.parent_path() / "examples" / f, d / "gauges" / f);
  struct Run {
    const char* options;
    const char* page;
    const char* sheet;  // the sheet linked, "" for none
  };
  for (const Run& r : {Run{"--sheet", "with", "willow_fork.sheet.pdf"}, Run{"", "without", ""}}) {
    std::string console;
    ASSERT_EQ(run_in(d, batch(std::string(r.options) + " --summary " + r.page + ".csv --html " + r.page + " gauges"),
                     &console),
              0)
        << console;
    const testdoc::Json doc = read_page(d / r.page / "index.html");
    if (doc.kind != testdoc::Json::Object) continue;
    const testdoc::Json& links = doc["rows"].items.at(0)["links"];
    if (*r.sheet == '\0') {
      EXPECT_EQ(links.members.count("sheet"), 0u) << r.page;
      continue;
    }
    const std::string href = links["sheet"].str;
    EXPECT_EQ(fs::path(href).filename().string(), r.sheet);
    EXPECT_TRUE(fs::is_regular_file(d / r.page / href)) << href;
    EXPECT_TRUE(fs::is_regular_file(d / "gauges" / "willow_fork.sheet.png"));
  }
  fs::remove_all(d);
}

}  // namespace
