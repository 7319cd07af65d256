// COMPARE through the real program: each compared skew option's column
// group of the report, entry of the JSON results and rows of the
// .compare.csv table hold what a run of that option alone reports as its
// main results, and the main results stay those of the run without COMPARE.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "document_parsers.h"
#include "driver/run_folder.h"

namespace {

using torrenta::testrun::read_file;
using torrenta::testrun::RunFolder;

const std::vector<std::string> kOptions = {"WEIGHTED", "STATION", "GENERALIZED", "GENERAL/VAR"};
// The five probabilities every comparison shows and the two of the AEP line
// (0.2 a standard one of the frequency table), in the table's order.
const std::vector<std::string> kAepTexts = {"0.5000", "0.2000", "0.1000", "0.0200", "0.0100", "0.0020", "0.0001"};
const std::vector<double> kAeps = {0.5, 0.2, 0.1, 0.02, 0.01, 0.002, 0.0001};

std::string example(const std::string& name) {
  return read_file(std::string(TORRENTA_TEST_DIR) + "/../examples/" + name);
}

// The Willow Fork example under the skew option `opt`, with limits at 90
// percent, two AEPs, the JSON results and the tables, and `more` lines.
std::string spec_text(const std::string& opt, const std::string& more) {
  std::string t = example("willow_fork.spc");
  const std::string main = "SKEWOPT WEIGHTED\n";
  t.replace(t.find(main), main.size(), "SKEWOPT " + opt + "\n");
  return t + "CONFLEVEL 0.90\nAEP 0.2 0.0001\nJSON YES\nTABLES YES\n" + more;
}

std::unique_ptr<RunFolder> analysed(const std::string& spec) {
  auto dir = std::make_unique<RunFolder>();
  std::ofstream(dir->path() / "willow_fork_peaks.txt") << example("willow_fork_peaks.txt");
  std::ofstream(dir->path() / "site.spc") << spec;
  EXPECT_EQ(dir->run("site.spc"), 0) << dir->read("console.txt");
  return dir;
}

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> v;
  std::istringstream in(text);
  for (std::string l; std::getline(in, l);) v.push_back(l);
  return v;
}

std::string trimmed(const std::string& s) {
  const auto b = s.find_first_not_of(' ');
  return b == std::string::npos ? "" : s.substr(b, s.find_last_not_of(' ') - b + 1);
}

std::string field(const std::string& line, std::size_t from, std::size_t width) {
  return from < line.size() ? trimmed(line.substr(from, width)) : "";
}

// One option's column group of the report's comparison, as text.
struct Group {
  std::string name;
  std::vector<std::string> moments;                       // mean, standard deviation, skew
  std::map<std::string, std::vector<std::string>> rows;  // AEP -> estimate, low, high
  std::vector<std::string> aeps;                          // in the table's order
};

// The comparison's groups, panel after panel: a panel's width is its rule,
// 12 label columns and 39 columns (three F13.2 fields) per option.
std::vector<Group> comparison_groups(const std::string& report, std::vector<std::string>& heads) {
  const std::vector<std::string> ls = lines_of(report);
  std::size_t i = 0;
  while (i < ls.size() && ls[i].find("SKEW OPTIONS COMPARED") == std::string::npos) ++i;
  std::vector<Group> all;
  for (++i; i < ls.size(); ++i) {
    if (ls[i].rfind("-----", 0) != 0) {
      if (!trimmed(ls[i]).empty()) break;
      continue;
    }
    const std::size_t k = (ls[i].size() - 12) / 39;
    std::vector<Group> panel(k);
    for (std::size_t g = 0; g < k; ++g) {
      const std::size_t at = 12 + 39 * g;
      panel[g].name = field(ls[i + 1], at, 39);
      for (int m = 0; m < 3; ++m) panel[g].moments.push_back(field(ls[i + 2 + m], at + 3, 10));  // F10.6
    }
    heads.push_back(ls[i + 6] + "\n" + ls[i + 7]);  // the level over the limits, the column heads
    for (i += 9; i < ls.size() && ls[i].rfind("EMA-Q", 0) == 0; ++i)
      for (std::size_t g = 0; g < k; ++g) {
        const std::string aep = field(ls[i], 6, 6);
        panel[g].aeps.push_back(aep);
        for (int h = 0; h < 3; ++h) panel[g].rows[aep].push_back(field(ls[i], 12 + 39 * g + 13 * h, 13));
      }
    all.insert(all.end(), panel.begin(), panel.end());
  }
  return all;
}

// A report's own results in the same form: the moments with regional skew
// (3(F10.6) from column 45) and the frequency table's estimate and limits.
Group main_results(const std::string& report) {
  Group g;
  for (const std::string& l : lines_of(report)) {
    if (l.find("EMA, At-Site Data, w/Reg. Skew") != std::string::npos)
      for (int m = 0; m < 3; ++m) g.moments.push_back(field(l, 44 + 10 * m, 10));
    if (l.rfind("EMA-Q", 0) == 0 && !g.rows.count(field(l, 6, 6)))
      g.rows[field(l, 6, 6)] = {field(l, 12, 13), field(l, 51, 13), field(l, 64, 13)};
  }
  return g;
}

class CompareRun : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    compared_ = analysed(spec_text("WEIGHTED", "COMPARE STATION GENERALIZED\nCOMPARE station GENERAL/VAR weighted\n"))
                    .release();
    for (const std::string& opt : kOptions) alone_[opt] = analysed(spec_text(opt, "")).release();
  }
  static void TearDownTestSuite() {
    delete compared_;
    for (auto& [opt, dir] : alone_) delete dir;
    alone_.clear();
  }
  static RunFolder* compared_;
  static std::map<std::string, RunFolder*> alone_;
};

RunFolder* CompareRun::compared_ = nullptr;
std::map<std::string, RunFolder*> CompareRun::alone_;

TEST_F(CompareRun, ReportGroupsAreTheRunsOfEachOption) {
  std::vector<std::string> heads;
  const std::vector<Group> groups = comparison_groups(compared_->read("site.out"), heads);
  ASSERT_EQ(groups.size(), kOptions.size());
  ASSERT_EQ(heads.size(), 2u);  // three options to a panel
  for (std::size_t p = 0; p < heads.size(); ++p) {
    const std::string& h = heads[p];
    const std::size_t groups_here = p == 0 ? 3 : 1;
    for (const char* head : {"90-PCT CONFIDENCE LIMITS", "Estimate", " Low ", " High"}) {
      std::size_t found = 0;
      for (std::size_t at = h.find(head); at != std::string::npos; at = h.find(head, at + 1)) ++found;
      EXPECT_EQ(found, groups_here) << h << " " << head;
    }
  }
  for (std::size_t g = 0; g < groups.size(); ++g) {
    const std::string& opt = kOptions[g];
    EXPECT_EQ(groups[g].name, g == 0 ? opt + " (main)" : opt);
    const Group alone = main_results(alone_[opt]->read("site.out"));
    EXPECT_EQ(groups[g].moments, alone.moments) << opt;
    EXPECT_EQ(groups[g].aeps, kAepTexts) << opt;
    for (const std::string& aep : kAepTexts) EXPECT_EQ(groups[g].rows.at(aep), alone.rows.at(aep)) << opt << " " << aep;
  }
}

TEST_F(CompareRun, JsonEntriesAreTheRunsOfEachOption) {
  const testdoc::Json results = testdoc::parse_json(compared_->read("site.json"));
  const testdoc::Json& list = results["comparisons"];
  ASSERT_EQ(list.items.size(), kOptions.size() - 1);
  for (std::size_t c = 0; c < list.items.size(); ++c) {
    const std::string& opt = kOptions[c + 1];
    const testdoc::Json& entry = list[c];
    const testdoc::Json alone = testdoc::parse_json(alone_[opt]->read("site.json"));
    EXPECT_EQ(entry["skew_option"].str, opt);
    for (const char* m : {"mean", "standard_deviation", "skew"})
      EXPECT_EQ(entry["moments"][m].num, alone["moments"]["with_regional_skew"][m].num) << opt << " " << m;
    EXPECT_EQ(entry["confidence_level"].num, 0.9);
    ASSERT_EQ(entry["quantiles"].items.size(), kAeps.size()) << opt;
    for (std::size_t k = 0; k < kAeps.size(); ++k) {
      const testdoc::Json& q = entry["quantiles"][k];
      EXPECT_EQ(q["aep"].num, kAeps[k]) << opt;
      int matched = 0;
      for (const testdoc::Json& e : alone["estimates"].items) {
        if (e["aep"].num != kAeps[k]) continue;
        ++matched;
        EXPECT_EQ(q["estimate"].num, e["estimate"].num) << opt << " " << kAeps[k];
        EXPECT_EQ(q["lower"].num, e["ci_low"].num) << opt << " " << kAeps[k];
        EXPECT_EQ(q["upper"].num, e["ci_high"].num) << opt << " " << kAeps[k];
      }
      EXPECT_EQ(matched, 1) << opt << " " << kAeps[k];
    }
  }
}

TEST_F(CompareRun, CompareTableRowsAreTheRunsOfEachOption) {
  const auto table = testdoc::parse_csv(compared_->read("site.compare.csv"));
  const std::vector<std::string> head = {"site", "skew_option", "aep", "return_period", "estimate", "ci_low",
                                         "ci_high", "confidence_level", "mean_log10", "standard_deviation_log10",
                                         "skew_log10"};
  ASSERT_EQ(table.size(), 1 + kOptions.size() * kAeps.size());
  EXPECT_EQ(table[0], head);
  for (std::size_t r = 1; r < table.size(); ++r) {
    const std::vector<std::string>& row = table[r];
    ASSERT_EQ(row.size(), head.size()) << r;
    const std::string& opt = kOptions[(r - 1) / kAeps.size()];
    EXPECT_EQ(row[1], opt);
    EXPECT_EQ(std::stod(row[2]), kAeps[(r - 1) % kAeps.size()]);
    const auto alone = testdoc::parse_csv(alone_[opt]->read("site.quantiles.csv"));
    const testdoc::Json moments = testdoc::parse_json(alone_[opt]->read("site.json"))["moments"]["with_regional_skew"];
    int matched = 0;
    for (const auto& q : alone)  // site, aep, return_period, estimate, at_site_estimate, ci_low, ci_high, level
      if (q[1] == row[2]) {
        ++matched;
        EXPECT_EQ((std::vector<std::string>{row[3], row[4], row[5], row[6], row[7]}),
                  (std::vector<std::string>{q[2], q[3], q[5], q[6], q[7]}))
            << opt << " " << row[2];
      }
    EXPECT_EQ(matched, 1) << opt << " " << row[2];
    EXPECT_EQ(std::stod(row[8]), moments["mean"].num);
    EXPECT_EQ(std::stod(row[9]), moments["standard_deviation"].num);
    EXPECT_EQ(std::stod(row[10]), moments["skew"].num);
  }
}

// The report less its comparison section, the JSON results less their
// comparisons and every other output are those of the run without COMPARE,
// which writes no comparison at all.
TEST_F(CompareRun, MainResultsStayThoseOfTheRunWithoutCompare) {
  const RunFolder& alone = *alone_["WEIGHTED"];
  EXPECT_FALSE(std::filesystem::exists(alone.path() / "site.compare.csv"));
  const auto without_date = [](std::string report) {
    const std::vector<std::string> ls = lines_of(report);
    std::string out;
    for (std::size_t i = 0; i < ls.size(); ++i)
      if (i != 11) out += ls[i] + "\n";  // the date line
    return out;
  };
  std::string report = compared_->read("site.out");
  const std::size_t from = report.find("\n\n                                                      SKEW OPTIONS COMPARED");
  const std::size_t to = report.find("\n\n\n\n****", from);
  ASSERT_NE(from, std::string::npos);
  ASSERT_NE(to, std::string::npos);
  report.erase(from, to + 1 - from);  // up to the line end of its last row
  EXPECT_EQ(without_date(report), without_date(alone.read("site.out")));

  std::string json = compared_->read("site.json");
  const std::size_t start = json.find("  \"comparisons\": [\n");
  ASSERT_NE(start, std::string::npos);
  json.erase(start, json.find("\n  ],\n", start) + 6 - start);
  EXPECT_EQ(json, alone.read("site.json"));
  EXPECT_EQ(alone.read("site.json").find("comparisons"), std::string::npos);
  for (const char* out : {"site.csv", "site.quantiles.csv", "site.peaks.csv"})
    EXPECT_EQ(compared_->read(out), alone.read(out)) << out;
}

// A compared option that needs a regional skew the file does not give stops
// the run before any output is published.
TEST(CompareRunStop, CompareWithoutRegionalSkewIsAnInputError) {
  RunFolder dir;
  std::ofstream(dir.path() / "peaks.txt") << torrenta::testrun::peaks_1990();
  std::ofstream(dir.path() / "g.spc") << "I peaks.txt\nBEGYEAR 1990\nENDYEAR 2009\nTHRESHOLD 1990 2009 0 1e99\n"
                                         "COMPARE WEIGHTED\nJSON YES\n";
  EXPECT_EQ(dir.run("g.spc"), 1);
  EXPECT_NE(dir.read("console.txt").find("g.spc, line 5, COMPARE: WEIGHTED needs a regional skew (GENSKEW) and its "
                                         "error (SKEWSD or SKEWMSE), which the file does not give"),
            std::string::npos)
      << dir.read("console.txt");
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "g.out"));
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "g.json"));
}

}  // namespace
