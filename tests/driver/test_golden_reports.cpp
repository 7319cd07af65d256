// Golden end-to-end cases.  Each folder under tests/driver/golden holds a
// specification file, its data file (peaks.txt) and the report and CSV file
// the program wrote for them after the results were checked by hand (see
// golden/README.md).  The real executable runs each case in a fresh folder;
// the report must equal the expected one except for its date line, the CSV
// file must equal the expected one, and both must pass the column checker.
// The counts in the table below were read off the data files, not off the
// reports, so they still hold when the expected files are regenerated.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "driver/run_folder.h"
#include "report_layout.h"

namespace torrenta {
namespace {

namespace fs = std::filesystem;

const std::string kGolden = std::string(TORRENTA_TEST_DIR) + "/driver/golden/";

struct GoldenCase {
  const char* name;
  int observations;  // retained years
  int peaks;         // Q and QINT lines inside the period
  int systematic;
  int historic;
  int censored;  // years recoded as low outliers
  int exact;     // exact observations left for the sorted table
  // Mean, standard deviation and skew of the at-site fit (without regional
  // skew) of the log10 peaks, after low-outlier recoding; see below.
  double at_site[3];
};

// Counted from the data files: the years below the low-outlier threshold
// (user LOTHRESH 1500 in user_lothresh; the three drought years 10, 25 and 62
// caught over two passes in low_outliers_multipass; the four left-tail
// censored years, 657 to 911, in left_tail_censoring; the six peaks below the
// gauge base of 300 in gage_base), and the five QINT years of qint_intervals.
//
// At-site moments: for historic_weighted and generalized_skew the independent
// reference results of the acceptance records they copy
// (tests/emafit/acceptance/expected.json); for the others an independent
// double-precision EMA written offline in python (scipy incomplete gamma and
// normal functions for the expected moments of each interval year, the
// bias-corrected update, the skew floor of -1.41 and the bound from the
// largest peak, iterated to a distance of 1e-14), run on the years as
// recoded by the low-outlier passes (for the station-skew cases those passes
// were recomputed in the same script; for the two weighted-skew cases the
// years below the final threshold were recoded: 1500 given by the user, and
// 130, the smallest peak above the last critical value).
const GoldenCase kCases[] = {
    {"systematic_station", 50, 50, 50, 0, 0, 50, {3.422958429, 0.268994104, 0.202666173}},
    {"historic_weighted", 120, 82, 80, 2, 0, 82, {3.466173955, 0.307281892, -0.112078804}},
    {"low_outliers_multipass", 60, 60, 60, 0, 3, 57, {3.164862532, 0.432903282, -1.380786822}},
    {"user_lothresh", 55, 55, 55, 0, 3, 52, {3.576524475, 0.249084771, -0.269677441}},
    {"left_tail_censoring", 45, 45, 45, 0, 4, 41, {3.284429321, 0.251803053, 0.328689433}},
    {"generalized_skew", 40, 40, 40, 0, 0, 40, {3.583917834, 0.286437362, -0.388639815}},
    {"qint_intervals", 52, 52, 52, 0, 0, 47, {3.513460814, 0.301659075, -0.272871840}},
    {"gage_base", 50, 50, 50, 0, 6, 44, {2.856274737, 0.331165050, 0.182681284}},
};

// Shown by the test runner in place of the bytes of the record.
void PrintTo(const GoldenCase& c, std::ostream* os) { *os << c.name; }

using torrenta::testrun::read_file;
using torrenta::testrun::RunFolder;

// The date line is the twelfth line of the report, in the form
// "Thu Mar  6 14:05:09 2008" from column 35.
const int kDateLine = 12;

std::string trimmed(const std::string& s) {
  const std::size_t b = s.find_first_not_of(' ');
  return b == std::string::npos ? std::string() : s.substr(b, s.find_last_not_of(' ') - b + 1);
}

// The text after the STATION keyword of a specification file.
std::string station_text(const std::string& spec) {
  std::istringstream in(spec);
  for (std::string line; std::getline(in, line);)
    if (line.rfind("STATION ", 0) == 0) return line.substr(8);
  return std::string();
}

bool is_date_line(const std::string& line) {
  static const std::regex form(" {34}[A-Z][a-z]{2} [A-Z][a-z]{2} [ 1-3][0-9] [0-9]{2}:[0-9]{2}:[0-9]{2} [0-9]{4} *");
  return std::regex_match(line, form);
}

// Compares two documents line by line and names the first difference.
void expect_same_lines(const std::string& produced, const std::string& expected, bool mask_date,
                       const std::string& what) {
  std::vector<std::string> a = layout::split_lines(produced), b = layout::split_lines(expected);
  if (mask_date) {
    ASSERT_GE(a.size(), static_cast<size_t>(kDateLine)) << what;
    ASSERT_GE(b.size(), static_cast<size_t>(kDateLine)) << what;
    EXPECT_TRUE(is_date_line(a[kDateLine - 1])) << what << " date line: \"" << a[kDateLine - 1] << "\"";
    EXPECT_TRUE(is_date_line(b[kDateLine - 1])) << what << " (expected) date line: \"" << b[kDateLine - 1] << "\"";
    a[kDateLine - 1] = b[kDateLine - 1] = "(date)";
  }
  for (size_t i = 0; i < a.size() && i < b.size(); ++i) {
    if (a[i] != b[i]) {
      ADD_FAILURE() << what << " line " << i + 1 << "\n produced: \"" << a[i] << "\"\n expected: \"" << b[i] << "\"";
      return;
    }
  }
  EXPECT_EQ(a.size(), b.size()) << what << ": number of lines";
}

// The numbers on the line that carries `label`, after the label.
std::vector<double> numbers_after(const std::string& report, const std::string& label, int nth = 0) {
  size_t at = std::string::npos;
  for (int i = 0; i <= nth; ++i) {
    at = report.find(label, at == std::string::npos ? 0 : at + 1);
    if (at == std::string::npos) return {};
  }
  const size_t from = at + label.size();
  std::istringstream in(report.substr(from, report.find('\n', from) - from));
  std::vector<double> v;
  for (double x; in >> x;) v.push_back(x);
  return v;
}

class GoldenReport : public ::testing::TestWithParam<GoldenCase> {};

TEST_P(GoldenReport, RunMatchesTheCheckedReportAndCsv) {
  const GoldenCase& c = GetParam();
  const fs::path src = kGolden + c.name;
  const std::string spc = std::string(c.name) + ".spc";
  RunFolder dir;
  ASSERT_FALSE(dir.path().empty());
  fs::copy_file(src / spc, dir.path() / spc);
  fs::copy_file(src / "peaks.txt", dir.path() / "peaks.txt");

  ASSERT_EQ(dir.run(spc), 0) << read_file(dir.path() / "console.txt");
  EXPECT_NE(read_file(dir.path() / "console.txt").find("Finished Processing: Normal Termination"), std::string::npos);

  const std::string report = read_file(dir.path() / (std::string(c.name) + ".out"));
  const std::string csv = read_file(dir.path() / (std::string(c.name) + ".csv"));
  expect_same_lines(report, read_file(src / (std::string(c.name) + ".out")), true, "report");
  expect_same_lines(csv, read_file(src / (std::string(c.name) + ".csv")), false, "csv");

  const layout::Result r = layout::check_report(report);
  for (const std::string& p : r.problems) ADD_FAILURE() << "report layout: " << p;
  EXPECT_EQ(r.seen.count("EMA-Q") ? r.seen.at("EMA-Q") : 0, 15);
  EXPECT_EQ(r.seen.count("observation row") ? r.seen.at("observation row") : 0, c.exact);
  const layout::Result rc = layout::check_csv(csv);
  for (const std::string& p : rc.problems) ADD_FAILURE() << "csv layout: " << p;
  EXPECT_EQ(rc.seen.count("quantile row") ? rc.seen.at("quantile row") : 0, 15);
  EXPECT_EQ(rc.seen.count("observation row") ? rc.seen.at("observation row") : 0, c.exact);

  // Read back by a strict CSV parser: the station text is one field, whole,
  // and the skew is the report's (5 significant digits of it).
  const std::vector<std::vector<std::string>> rows = testdoc::parse_csv(csv);
  ASSERT_GE(rows.size(), 6u);
  EXPECT_EQ(trimmed(rows[0][0]), trimmed(station_text(read_file(src / spc))));
  const std::vector<double> g = numbers_after(report, "EMA, At-Site Data, w/Reg. Skew");
  ASSERT_EQ(g.size(), 3u);
  ASSERT_EQ(rows[5].size(), 4u);
  for (std::size_t k = 0; k < 3; ++k)
    EXPECT_NEAR(std::stod(rows[5][k + 1]), g[k], 1e-4 * std::fabs(g[k]) + 1e-6) << "moment " << k;

  // The input summary and the low-outlier section against the data.
  EXPECT_EQ(numbers_after(report, " Total No. of Observations"), std::vector<double>{double(c.observations)});
  EXPECT_EQ(numbers_after(report, " Number of Peaks"), std::vector<double>{double(c.peaks)});
  EXPECT_EQ(numbers_after(report, " Systematic Peaks"), std::vector<double>{double(c.systematic)});
  EXPECT_EQ(numbers_after(report, " Historic Peaks"), std::vector<double>{double(c.historic)});
  EXPECT_EQ(numbers_after(report, " Number of Censored Obs."), std::vector<double>{double(c.censored)});

  // The program stops its iteration at a distance of 1e-10, which leaves
  // the mean and standard deviation within about 1e-5 of the fixed point
  // and the skew within about 1e-4; the print adds half a unit in the 6th
  // decimal.
  const std::vector<double> m = numbers_after(report, "EMA, At-Site Data, w/o Reg. Skew");
  ASSERT_EQ(m.size(), 3u);
  EXPECT_NEAR(m[0], c.at_site[0], 1e-5) << "mean";
  EXPECT_NEAR(m[1], c.at_site[1], 1e-5) << "standard deviation";
  EXPECT_NEAR(m[2], c.at_site[2], 2e-4) << "skew";
}

INSTANTIATE_TEST_SUITE_P(Cases, GoldenReport, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<GoldenCase>& info) { return std::string(info.param.name); });

// The all-systematic case against an independent calculation: with every
// year exact and the station skew, the fitted moments are the bias-corrected
// sample moments of the log10 peaks, and each quantile is
// 10^(mean + K sd) with K the Pearson III frequency factor for that skew.
//
// K was computed offline with scipy.stats.pearson3.ppf(p, 0.2026661729784487)
// at the fit's 15 non-exceedance probabilities (single-precision values
// widened to double) and cross-checked by inverting the regularized
// incomplete gamma function in mpmath at 40 digits (agreement 4e-15).  The
// skew is that of the data file, computed in mpmath; the test recomputes it
// and checks it first, so the table applies.
TEST(GoldenIndependent, SystematicStationMomentsAndQuantiles) {
  const double kSkew = 0.2026661729784487;
  struct Row {
    double pq, k;
  };
  const Row kRows[] = {
      {0.004999999888241291, -2.385448246720824}, {0.009999999776482582, -2.176419596710476},
      {0.05000000074505806, -1.585263059912746},  {0.10000000149011612, -1.257899890470359},
      {0.20000000298023224, -0.849950072165429},  {0.33329999446868896, -0.457470730683214},
      {0.5, -0.033757064733676},                  {0.5708000063896179, 0.145374285525110},
      {0.800000011920929, 0.830270570834465},     {0.8999999761581421, 1.301286316895139},
      {0.9599999785423279, 1.818427111447836},    {0.9800000190734863, 2.160730599235245},
      {0.9900000095367432, 2.474184375820593},    {0.9950000047683716, 2.765697513787799},
      {0.9980000257492065, 3.124949811845205},
  };

  // The peaks, read directly from the data file ("Q year flow").
  std::vector<long double> x;
  std::istringstream data(read_file(kGolden + "systematic_station/peaks.txt"));
  for (std::string line; std::getline(data, line);) {
    std::istringstream words(line);
    std::string key;
    int year = 0;
    double q = 0;
    if (words >> key >> year >> q && key == "Q") x.push_back(std::log10(static_cast<long double>(q)));
  }
  ASSERT_EQ(x.size(), 50u);
  const long double n = static_cast<long double>(x.size());
  long double sum = 0, s2 = 0, s3 = 0;
  for (long double v : x) sum += v;
  const long double mean = sum / n;
  for (long double v : x) s2 += (v - mean) * (v - mean), s3 += (v - mean) * (v - mean) * (v - mean);
  const long double var = s2 / (n - 1);
  const long double sd = std::sqrt(var);
  const long double skew = n * s3 / ((n - 1) * (n - 2) * var * sd);
  ASSERT_NEAR(static_cast<double>(skew), kSkew, 1e-12);

  RunFolder dir;
  ASSERT_FALSE(dir.path().empty());
  fs::copy_file(kGolden + "systematic_station/systematic_station.spc", dir.path() / "systematic_station.spc");
  fs::copy_file(kGolden + "systematic_station/peaks.txt", dir.path() / "peaks.txt");
  ASSERT_EQ(dir.run("systematic_station.spc"), 0) << read_file(dir.path() / "console.txt");
  const std::string report = read_file(dir.path() / "systematic_station.out");

  EXPECT_EQ(numbers_after(report, " Number of Censored Obs."), std::vector<double>{0.0});
  // Printed with 6 decimals: half a unit of the last place.
  for (const char* label : {"EMA, At-Site Data, w/Reg. Skew", "EMA, At-Site Data, w/o Reg. Skew"}) {
    const std::vector<double> m = numbers_after(report, label);
    ASSERT_EQ(m.size(), 3u) << label;
    EXPECT_NEAR(m[0], static_cast<double>(mean), 5.0001e-7) << label;
    EXPECT_NEAR(m[1], static_cast<double>(sd), 5.0001e-7) << label;
    EXPECT_NEAR(m[2], static_cast<double>(skew), 5.0001e-7) << label;
  }
  // Flows printed with 2 decimals; allow a relative 2e-7 for the quantile
  // function on top of the rounding.  Row 13 is the 0.01 annual exceedance
  // probability.
  for (int i = 0; i < 15; ++i) {
    const std::vector<double> row = numbers_after(report, "EMA-Q", i);
    ASSERT_EQ(row.size(), 5u);
    const double q = std::pow(10.0, static_cast<double>(mean + kRows[i].k * sd));
    EXPECT_NEAR(row[0], 1 - kRows[i].pq, 5.0001e-5) << "row " << i + 1;
    EXPECT_NEAR(row[1], q, 0.005 + 2e-7 * q) << "EMA Est., row " << i + 1;
    EXPECT_NEAR(row[2], q, 0.005 + 2e-7 * q) << "Syst. Est., row " << i + 1;
  }
}

}  // namespace
}  // namespace torrenta
