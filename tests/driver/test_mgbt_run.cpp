// LOTYPE MGBT through the real program: a record with a zero year and four
// drought-year peaks (tests/driver/mgbt).  The report's low-outlier lines
// and its table of the lowest ranks, the JSON, the representation, and the
// at-site fit against an independent computation; and LOTYPE GB leaves
// every golden report and CSV file as it is without the line.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "driver/run_folder.h"
#include "document_parsers.h"
#include "report_layout.h"

namespace {

namespace fs = std::filesystem;

const std::string kDir = std::string(TORRENTA_TEST_DIR) + "/driver/";

using torrenta::testrun::read_file;
using torrenta::testrun::RunFolder;

// The line of the report that holds `label`, empty when none does.
std::string line_with(const std::string& report, const std::string& label) {
  const std::size_t at = report.find(label);
  if (at == std::string::npos) return "";
  const std::size_t b = report.rfind('\n', at) + 1;
  return report.substr(b, report.find('\n', at) - b);
}

std::vector<double> numbers_after(const std::string& report, const std::string& label) {
  const std::string line = line_with(report, label);
  std::istringstream in(line.substr(std::min(line.size(), line.find(label) + label.size())));
  std::vector<double> v;
  for (double x; in >> x;) v.push_back(x);
  return v;
}

// The flows of the data file by year.
std::vector<std::pair<int, double>> peaks() {
  std::vector<std::pair<int, double>> p;
  std::istringstream data(read_file(kDir + "mgbt/peaks.txt"));
  for (std::string line; std::getline(data, line);) {
    std::istringstream w(line);
    std::string key;
    int year = 0;
    double q = 0;
    if (w >> key >> year >> q && key == "Q") p.emplace_back(year, q);
  }
  return p;
}

class MgbtRun : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(dir_.path().empty());
    for (const char* f : {"dry_creek_mgbt.spc", "peaks.txt"}) fs::copy_file(kDir + "mgbt/" + f, dir_.path() / f);
    ASSERT_EQ(dir_.run("dry_creek_mgbt.spc"), 0) << dir_.read("console.txt");
    report_ = dir_.read("dry_creek_mgbt.out");
    json_ = testdoc::parse_json(dir_.read("dry_creek_mgbt.json"));
  }
  RunFolder dir_;
  std::string report_;
  testdoc::Json json_;
};

// The record: 60 years, one without flow (1970), drought peaks of 10, 25, 62
// and 130 cfs, then 362 and 649 among ordinary peaks from 752 up.
TEST_F(MgbtRun, LowOutlierSectionAndTable) {
  EXPECT_NE(line_with(report_, " Low-Outlier Bound").find("Multiple Grubbs-Beck"), std::string::npos);
  EXPECT_EQ(report_.find("Iterated GB"), std::string::npos);
  const double k_star = json_["low_outliers"]["low_floods"].num;
  const double threshold = json_["low_outliers"]["threshold"].num;
  EXPECT_EQ(numbers_after(report_, " No. of Low Floods"), std::vector<double>{k_star});
  EXPECT_EQ(numbers_after(report_, " Low-Outlier Threshold"), std::vector<double>{std::round(threshold * 10) / 10});
  // The zero year and the four drought peaks at least; 752, the smallest of
  // the ordinary peaks, is never below the threshold of a test at 0.10.
  EXPECT_GE(k_star, 5.0);
  EXPECT_LE(threshold, 752.0 + 1e-9);
  int below = 0;
  for (const auto& p : peaks()) below += p.second < threshold;
  EXPECT_EQ(numbers_after(report_, " Number of Censored Obs."), std::vector<double>{double(below)});
  EXPECT_EQ(json_["low_outliers"]["censored"].num, below);

  // The table: 30 ranks in ascending order, the zero year first, the
  // identified ones marked, rows agreeing with the JSON.
  const std::size_t head = report_.find("MULTIPLE GRUBBS-BECK TEST OF THE LOWEST PEAKS");
  ASSERT_NE(head, std::string::npos);
  EXPECT_LT(report_.find("EMA FREQUENCY ESTIMATES"), head);
  EXPECT_LT(head, report_.find("PERCEPTION THRESHOLDS FOR EMA"));
  const testdoc::Json& ranks = json_["low_outliers"]["ranks"];
  ASSERT_EQ(ranks.items.size(), 30u);
  std::istringstream rows(report_.substr(head));
  std::string line;
  for (int i = 0; i < 5; ++i) std::getline(rows, line);  // title, blank, rule, heads, rule
  double last = -1.0;
  for (std::size_t k = 0; k < 30; ++k) {
    ASSERT_TRUE(std::getline(rows, line));
    std::istringstream w(line);
    int rank = 0, year = 0;
    double flow = 0;
    w >> rank >> year >> flow;
    EXPECT_EQ(rank, static_cast<int>(k + 1));
    EXPECT_EQ(year, ranks[k]["year"].num);
    EXPECT_GE(flow, last);
    last = flow;
    const bool low = static_cast<double>(k + 1) <= k_star;
    EXPECT_EQ(line.size() >= 64 && line.compare(61, 3, "low") == 0, low) << line;
    if (k == 0) {
      EXPECT_EQ(year, 1970);
      EXPECT_NE(line.find("zero flow"), std::string::npos);
      EXPECT_EQ(ranks[k]["w"].kind, testdoc::Json::Null);
    } else {
      double wk = 0, p = 0;
      w >> wk >> p;
      EXPECT_NEAR(wk, ranks[k]["w"].num, 5.0001e-5) << line;
      EXPECT_NEAR(p, ranks[k]["p_value"].num, 5.0001e-7) << line;
    }
  }
  const torrenta::layout::Result r = torrenta::layout::check_report(report_);
  for (const std::string& p : r.problems) ADD_FAILURE() << "report layout: " << p;
}

// The representation: the years below the threshold are (0, T), the lower
// perception thresholds are T, the others exact.
TEST_F(MgbtRun, RepresentationCensorsBelowTheThreshold) {
  const double threshold = json_["low_outliers"]["threshold"].num;
  const testdoc::Json& rep = json_["representation"];
  const auto p = peaks();
  ASSERT_EQ(rep.items.size(), p.size());
  for (std::size_t i = 0; i < p.size(); ++i) {
    const testdoc::Json& y = rep[i];
    EXPECT_EQ(y["year"].num, p[i].first);
    EXPECT_NEAR(y["t_lower"].num, threshold, 1e-9 * threshold);
    if (p[i].second < threshold) {
      // A recoded low flood is known only to lie below the threshold: its
      // lower bound is open, null in the results.
      EXPECT_EQ(y["q_lower"].kind, testdoc::Json::Null) << p[i].first;
      EXPECT_EQ(y["kind"].str, "low outlier") << p[i].first;
      EXPECT_NEAR(y["q_upper"].num, threshold, 1e-9 * threshold) << p[i].first;
    } else {
      EXPECT_NEAR(y["q_lower"].num, p[i].second, 1e-9 * p[i].second) << p[i].first;
      EXPECT_NEAR(y["q_upper"].num, p[i].second, 1e-9 * p[i].second) << p[i].first;
    }
  }
}

// The at-site fit of that representation, computed independently by
// tests/reference/gen_mgbt_ema_fit.py (mpmath, 40 digits, iterated to
// 1e-30) for the threshold 752 cfs.  The program stops its iteration at a
// distance of 1e-10, which leaves mean and standard deviation within about
// 1e-5 of the fixed point and the skew within about 1e-4.
TEST_F(MgbtRun, AtSiteFitMatchesAnIndependentComputation) {
  ASSERT_NEAR(json_["low_outliers"]["threshold"].num, 752.0, 1e-9);
  const testdoc::Json& m = json_["moments"]["at_site"];
  EXPECT_NEAR(m["mean"].num, 3.2112723353596221, 1e-5);
  EXPECT_NEAR(m["standard_deviation"].num, 0.28012477802388536, 1e-5);
  EXPECT_NEAR(m["skew"].num, -0.28888223681631708, 2e-4);
  const std::vector<double> shown = numbers_after(report_, "EMA, At-Site Data, w/o Reg. Skew");
  ASSERT_EQ(shown.size(), 3u);
  EXPECT_NEAR(shown[0], m["mean"].num, 5.0001e-7);
}

// A LOTHRESH line replaces the multiple test: the user's threshold, no
// table of ranks.
TEST(MgbtUserThreshold, LothreshReplacesTheTest) {
  RunFolder dir;
  ASSERT_FALSE(dir.path().empty());
  std::ofstream(dir.path() / "user.spc") << read_file(kDir + "mgbt/dry_creek_mgbt.spc") << "LOTHRESH 700\n";
  fs::copy_file(kDir + "mgbt/peaks.txt", dir.path() / "peaks.txt");
  ASSERT_EQ(dir.run("user.spc"), 0) << dir.read("console.txt");
  const std::string report = dir.read("user.out");
  EXPECT_NE(line_with(report, " Low-Outlier Bound").find("User Supplied"), std::string::npos);
  EXPECT_EQ(report.find("MULTIPLE GRUBBS-BECK"), std::string::npos);
  EXPECT_EQ(report.find("Multiple Grubbs-Beck"), std::string::npos);
  EXPECT_EQ(numbers_after(report, " Number of Censored Obs."), std::vector<double>{7.0});  // 0 to 649
  const testdoc::Json j = testdoc::parse_json(dir.read("user.json"));
  EXPECT_EQ(j["low_outliers"]["method"].str, "user threshold");
}

// The screening a run applied, named by every output: the report's bound
// line, the plot's summary box, and the JSON's setting and method.  The
// last case has too few peaks for the single test, which then finds no
// threshold; it is still that test, not a user's threshold.
TEST(LowOutlierMethodNames, EveryOutputNamesTheTestApplied) {
  const std::string kWhole = "BEGYEAR 1961\nENDYEAR 2020\nTHRESHOLD 1961 2020 0 1e99\n";
  struct Case {
    const char* what;
    std::string lines;       // after the station line
    const char* report;      // on the report's " Low-Outlier Bound" line
    const char* name;        // in the plot and the JSON
    const char* lotype;      // the JSON's settings.low_outlier_test
  } cases[] = {
      {"MGBT", kWhole + "LOTYPE MGBT\n", "Multiple Grubbs-Beck", "multiple Grubbs-Beck", "MGBT"},
      {"GB", kWhole + "LOTYPE GB\n", "Iterated GB", "iterated Grubbs-Beck", "GB"},
      {"no LOTYPE", kWhole, "Iterated GB", "iterated Grubbs-Beck", "GB"},
      {"LOTHRESH over MGBT", kWhole + "LOTYPE MGBT\nLOTHRESH 700\n", "User Supplied", "user threshold", "MGBT"},
      {"GB, five peaks", "BEGYEAR 1961\nENDYEAR 1965\nTHRESHOLD 1961 1965 0 1e99\n", "Iterated GB",
       "iterated Grubbs-Beck", "GB"},
  };
  const char* const names[] = {"multiple Grubbs-Beck", "iterated Grubbs-Beck", "user threshold"};
  for (const Case& c : cases) {
    RunFolder dir;
    ASSERT_FALSE(dir.path().empty());
    std::ofstream(dir.path() / "n.spc") << "I peaks.txt\nSTATION Dry Creek\n" << c.lines << "JSON YES\nPLOT YES\n";
    fs::copy_file(kDir + "mgbt/peaks.txt", dir.path() / "peaks.txt");
    ASSERT_EQ(dir.run("n.spc"), 0) << c.what << "\n" << dir.read("console.txt");
    EXPECT_NE(line_with(dir.read("n.out"), " Low-Outlier Bound").find(c.report), std::string::npos) << c.what;
    const testdoc::Json j = testdoc::parse_json(dir.read("n.json"));
    EXPECT_EQ(j["settings"]["low_outlier_test"].str, c.lotype) << c.what;
    EXPECT_EQ(j["low_outliers"]["method"].str, c.name) << c.what;
    const std::string svg = dir.read("n.svg");
    const std::string summary = "Low outliers " + std::to_string(static_cast<int>(j["low_outliers"]["censored"].num)) +
                                " (" + c.name + ")";
    EXPECT_NE(svg.find(summary), std::string::npos) << c.what;
    for (const char* other : names) {
      if (std::string(other) == c.name) continue;
      EXPECT_EQ(svg.find(other), std::string::npos) << c.what << ": " << other;
    }
  }
}

// With LOTYPE GB the golden analyses are byte for byte what they are
// without the line.
TEST(MgbtGolden, LotypeGbLeavesTheGoldenOutputsUnchanged) {
  for (const char* name : {"systematic_station", "low_outliers_multipass", "user_lothresh", "historic_weighted"}) {
    const fs::path src = kDir + "golden/" + name;
    const std::string spc = std::string(name) + ".spc";
    RunFolder dir;
    ASSERT_FALSE(dir.path().empty());
    std::ofstream(dir.path() / spc) << read_file(src / spc) << "LOTYPE GB\n";
    fs::copy_file(src / "peaks.txt", dir.path() / "peaks.txt");
    ASSERT_EQ(dir.run(spc), 0) << dir.read("console.txt");
    std::vector<std::string> a = torrenta::layout::split_lines(dir.read(std::string(name) + ".out"));
    std::vector<std::string> b = torrenta::layout::split_lines(read_file(src / (std::string(name) + ".out")));
    ASSERT_EQ(a.size(), b.size()) << name;
    for (std::size_t i = 0; i < a.size(); ++i)
      if (i != 11) {  // line 12: the date
        EXPECT_EQ(a[i], b[i]) << name << " line " << i + 1;
      }
    EXPECT_EQ(dir.read(std::string(name) + ".csv"), read_file(src / (std::string(name) + ".csv"))) << name;
  }
}

}  // namespace
