// Warnings of results too uncertain to use unquestioned, through the
// executable: 1 % AEP confidence limits more than ten times apart, and a
// station skew whose MSE exceeds that of a regional skew; and the plot of
// such a record, whose band leaves the frame.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "document_parsers.h"
#include "driver/driver.h"
#include "driver/result_checks.h"
#include "emafit/emafit.h"
#include "plot_checks.h"
#include "run_folder.h"

namespace torrenta {
namespace {

using testrun::RunFolder;

// Seventeen peaks, 2004-2020: log10 flows of mean 3, spread 0.25 and a
// right skew near 1, so that a station skew rests on very little.
std::string short_record() {
  const int q[] = {1000, 687, 854, 2097, 1334, 2726, 640, 1507, 555, 595, 1744, 1200, 4474, 1091, 793, 738, 922};
  std::string t = "Year and peak flow\n";
  for (int i = 0; i < 17; ++i) t += "Q " + std::to_string(2004 + i) + " " + std::to_string(q[i]) + "\n";
  return t;
}

std::string golden_file(const std::string& name) {
  return testrun::read_file(std::string(TORRENTA_TEST_DIR) + "/driver/golden/systematic_station/" + name);
}

// The numbers of the report line that begins with `head`.
std::vector<double> report_numbers(const std::string& report, const std::string& head) {
  const std::size_t at = report.find(head);
  if (at == std::string::npos) return {};
  std::istringstream line(report.substr(at + head.size(), report.find('\n', at) - at - head.size()));
  std::vector<double> v;
  for (double x; line >> x;) v.push_back(x);
  return v;
}

const char* const kWide = "the confidence limits of the 0.01 annual exceedance probability flood, ";
const char* const kSkew = "the at-site skew has an MSE of ";

struct Case {
  const char* what;
  std::string peaks;
  std::string settings;
  bool wide, skew;
};

class UncertaintyWarnings : public ::testing::TestWithParam<Case> {};

TEST_P(UncertaintyWarnings, InConsoleReportAndJsonWithoutChangingTheStatus) {
  const Case& c = GetParam();
  RunFolder dir;
  std::ofstream(dir.path() / "peaks.txt") << c.peaks;
  std::ofstream(dir.path() / "site.spc") << "I peaks.txt\n" + c.settings + "JSON YES\n";
  ASSERT_EQ(dir.run("site.spc"), 0) << dir.read("console.txt");
  const std::string console = dir.read("console.txt"), report = dir.read("site.out");
  EXPECT_NE(console.find("Normal Termination"), std::string::npos);
  const testdoc::Json j = testdoc::parse_json(dir.read("site.json"));
  auto in_json = [&](const std::string& start) {
    for (const testdoc::Json& w : j["warnings"].items)
      if (w.str.rfind(start, 0) == 0) return true;
    return false;
  };
  for (const auto& w : {std::make_pair(kWide, c.wide), std::make_pair(kSkew, c.skew)}) {
    EXPECT_EQ(console.find(std::string("Warning: ") + w.first) != std::string::npos, w.second) << c.what << console;
    EXPECT_EQ(in_json(w.first), w.second) << c.what;
  }
  EXPECT_EQ(report.find("WARNINGS") != std::string::npos, c.wide || c.skew) << c.what;
}

INSTANTIATE_TEST_SUITE_P(
    Records, UncertaintyWarnings,
    ::testing::Values(
        Case{"17 peaks, station skew", short_record(),
             "BEGYEAR 2004\nENDYEAR 2020\nTHRESHOLD 2004 2020 0 1e99\nSKEWOPT STATION\n", true, true},
        Case{"the same 17 peaks, a regional skew weighted in", short_record(),
             "BEGYEAR 2004\nENDYEAR 2020\nTHRESHOLD 2004 2020 0 1e99\nGENSKEW 0.0\nSKEWSD 0.3\nSKEWOPT WEIGHTED\n",
             false, false},
        Case{"50 peaks, station skew", golden_file("peaks.txt"),
             "BEGYEAR 1971\nENDYEAR 2020\nTHRESHOLD 1971 2020 0 1e99\nSKEWOPT STATION\n", false, false}),
    [](const ::testing::TestParamInfo<Case>& i) { return std::to_string(i.index); });

// The warnings name what the report prints: both 1 % AEP limits, their
// ratio, and the at-site skew's MSE.
// The rows of AEP lines are checked as the standard ones: one whose estimate
// could not be computed is reported by its probability.
TEST(QuantileChecks, AnExtraRowIsCheckedLikeAStandardOne) {
  DriverState st;
  st.fit.cmomsm = {3.0, 0.04, 0.1, 3.0, 0.04, 0.1};
  for (int i = 0; i < kNumPq; ++i) {
    const std::size_t k = static_cast<std::size_t>(i);
    st.fit.pq[k] = kPqd[i];
    st.fit.yp[k] = 2.5 + 0.1 * i, st.fit.ci_low[k] = st.fit.yp[k] - 0.1, st.fit.ci_high[k] = st.fit.yp[k] + 0.1;
  }
  EXPECT_EQ(check_fit_results(st.spec, st.ema, st.counts, st.fit), 0);
  st.fit.extra = extra_quantiles({0.001});
  st.fit.extra.yp = {std::nan("")}, st.fit.extra.ci_low = {4.0}, st.fit.extra.ci_high = {4.2};
  st.fit.extra.variance = {0.01};
  EXPECT_EQ(check_fit_results(st.spec, st.ema, st.counts, st.fit), 1);
  ASSERT_EQ(st.warnings.items.size(), 1u);
  EXPECT_EQ(st.warnings.items[0], "annual exceedance probability 0.0010: could not be computed: EMA estimate");
}

TEST(UncertaintyWarningText, NamesTheLimitsTheRatioAndTheMse) {
  RunFolder dir;
  std::ofstream(dir.path() / "peaks.txt") << short_record();
  std::ofstream(dir.path() / "site.spc")
      << "I peaks.txt\nBEGYEAR 2004\nENDYEAR 2020\nTHRESHOLD 2004 2020 0 1e99\nSKEWOPT STATION\n";
  ASSERT_EQ(dir.run("site.spc"), 0);
  const std::string report = dir.read("site.out"), console = dir.read("console.txt");
  const std::vector<double> row = report_numbers(report, "EMA-Q 0.0100");
  const std::vector<double> mse = report_numbers(report, "MSE of At-Site Skew");
  ASSERT_EQ(row.size(), 4u);
  ASSERT_EQ(mse.size(), 1u);
  const double ratio = row[3] / row[2];
  ASSERT_GT(ratio, 10.0);
  ASSERT_GT(mse[0], 0.302);
  char text[256];
  std::snprintf(text, sizeof text, "%s%.2f to %.2f, lie %.1f times apart", kWide, row[2], row[3], ratio);
  EXPECT_NE(console.find(text), std::string::npos) << text << "\n" << console;
  std::snprintf(text, sizeof text, "%s%.4f, more than 0.302", kSkew, mse[0]);
  EXPECT_NE(console.find(text), std::string::npos) << text << "\n" << console;
  EXPECT_NE(console.find("SKEWOPT WEIGHTED with GENSKEW and SKEWSD"), std::string::npos);
}

// The plot of the short record: its range holds the 1 % AEP band with no
// empty decade at either end, and the limits beyond it are marked at the
// frame's edge with their flows.
TEST(UncertaintyPlot, RangeHoldsTheHundredYearBandAndMarksWhatLeaves) {
  RunFolder dir;
  std::ofstream(dir.path() / "peaks.txt") << short_record();
  std::ofstream(dir.path() / "site.spc")
      << "I peaks.txt\nBEGYEAR 2004\nENDYEAR 2020\nTHRESHOLD 2004 2020 0 1e99\nSKEWOPT STATION\nPLOT YES\n";
  ASSERT_EQ(dir.run("site.spc"), 0);
  const std::string report = dir.read("site.out");
  const std::vector<testdoc::XmlElement> els = testdoc::parse_xml(dir.read("site.svg"));
  const std::vector<double> labels = plotcheck::y_label_flows(els);
  ASSERT_FALSE(labels.empty());
  const double bottom = labels.front(), top = labels.back();
  const std::vector<double> hundred = report_numbers(report, "EMA-Q 0.0100");
  ASSERT_EQ(hundred.size(), 4u);
  EXPECT_GE(top, hundred[3]);
  EXPECT_LT(top / 10.0, hundred[3]);  // the top decade holds the 100-year upper limit
  EXPECT_GT(bottom * 10.0, 555.0);    // the bottom decade holds the smallest peak
  EXPECT_LE(bottom, 555.0);

  // What leaves the frame: the limits of the frequency table outside the
  // labelled range, each with an arrow at the edge it crosses.
  std::vector<std::string> beyond;
  std::istringstream rows(report.substr(report.find("EMA-Q")));
  for (std::string line; std::getline(rows, line) && line.rfind("EMA-Q", 0) == 0;) {
    const std::vector<double> v = report_numbers(line, "EMA-Q");
    for (double limit : {v[3], v[4]})
      if (limit > top || limit < bottom) beyond.push_back(std::to_string(std::lround(limit)));
  }
  ASSERT_FALSE(beyond.empty()) << "the fixture no longer shows a band beyond the frame";
  std::vector<std::string> written;
  for (const auto& e : els)
    if (plotcheck::cls(e) == "out-of-frame-value") {
      std::string digits;
      for (char ch : e.text)
        if (ch != ',') digits += ch;
      written.push_back(digits);
    }
  EXPECT_EQ(written, beyond);
  double frame_top = 0.0;
  for (const auto& e : els)
    if (e.name == "rect" && e.attributes.count("stroke") && e.attributes.at("stroke") == "#000000")
      frame_top = plotcheck::attr(e, "y");
  int arrows = 0;
  for (const auto& e : els) {
    if (e.name != "polygon" || plotcheck::cls(e) != "out-of-frame") continue;
    ++arrows;
    std::istringstream pts(e.attributes.at("points"));
    for (double x, y; pts >> x && pts.ignore(1) && pts >> y;) EXPECT_NEAR(y, frame_top + 5.0, 5.0) << "an arrow away from the top edge";
  }
  EXPECT_EQ(arrows, static_cast<int>(beyond.size()));
}

}  // namespace
}  // namespace torrenta
