// PLOT YES and JSON YES through the real program: the files appear beside
// the report, never overwrite, agree with the report, and leave the report
// and CSV exactly as a run without them writes them.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "document_parsers.h"
#include "plot_checks.h"

namespace {

class RunFolder {
 public:
  RunFolder() {
    char tmpl[] = "/tmp/torrenta-outputs-XXXXXX";
    path_ = mkdtemp(tmpl);
  }
  ~RunFolder() { std::system(("rm -rf '" + path_ + "'").c_str()); }
  std::string file(const std::string& name) const { return path_ + "/" + name; }
  std::string read(const std::string& name) const {
    std::ifstream in(file(name));
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  void write(const std::string& name, const std::string& text) const { std::ofstream(file(name)) << text; }
  bool has(const std::string& name) const { return std::ifstream(file(name)).good(); }
  int run(const std::string& spec) const {
    int rc = std::system(("cd '" + path_ + "' && '" TORRENTA_EXE "' " + spec + " > console.txt 2>&1 < /dev/null").c_str());
    return WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
  }

 private:
  std::string path_;
};

std::string example(const std::string& name) {
  std::ifstream in(std::string(TORRENTA_TEST_DIR) + "/../examples/" + name);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The report without its date line (the only line that differs between runs):
// the line after the three contact lines, "hh:mm:ss" in columns 46 to 53.
std::string without_date(const std::string& report) {
  std::istringstream in(report);
  std::string out, line;
  for (int i = 0; std::getline(in, line); ++i) {
    bool date = i == 11 && line.size() > 53 && line[47] == ':' && line[50] == ':';
    if (!date) out += line + "\n";
  }
  return out;
}

// The numbers of a report line after its label.
std::vector<double> numbers_after(const std::string& report, const std::string& label, int nth = 0) {
  std::string::size_type at = 0;
  for (int i = 0; i <= nth; ++i) {
    at = report.find(label, i ? at + 1 : 0);
    if (at == std::string::npos) return {};
  }
  std::istringstream in(report.substr(at + label.size(), report.find('\n', at) - at - label.size()));
  std::vector<double> v;
  for (double x; in >> x;) v.push_back(x);
  return v;
}

// A flow written as 0.5, 20 or 1,000,000: digits in groups of three after
// the first, or a decimal below 1; no exponent.
bool plain_flow_label(const std::string& s) {
  if (s.rfind("0.", 0) == 0) return s.size() > 2 && s.find_first_not_of("0123456789", 2) == std::string::npos;
  const std::size_t first = s.find(',') == std::string::npos ? s.size() : s.find(',');
  if (first == 0 || first > 3 || s.find_first_not_of("0123456789,") != std::string::npos) return false;
  for (std::size_t i = first; i < s.size(); i += 4)
    if (s[i] != ',' || i + 4 > s.size() || s.substr(i + 1, 3).find(',') != std::string::npos) return false;
  return true;
}

class ResultFilesRun : public ::testing::Test {
 protected:
  void SetUp() override {
    dir.write("willow_fork_peaks.txt", example("willow_fork_peaks.txt"));
    std::string spec = example("willow_fork.spc");
    dir.write("plain.spc", spec);
    dir.write("both.spc", spec + "PLOT YES\nJSON YES\n");
  }
  RunFolder dir;
};

}  // namespace

TEST_F(ResultFilesRun, ReportAndCsvUnchangedByTheNewOutputs) {
  ASSERT_EQ(dir.run("plain.spc"), 0) << dir.read("console.txt");
  ASSERT_EQ(dir.run("both.spc"), 0) << dir.read("console.txt");
  EXPECT_FALSE(dir.has("plain.svg"));
  EXPECT_FALSE(dir.has("plain.json"));
  // The reports differ only in the name of the specification file.
  std::string a = without_date(dir.read("plain.out")), b = without_date(dir.read("both.out"));
  auto at = a.find("plain.spc");
  ASSERT_NE(at, std::string::npos);
  a.replace(at, 9, "both.spc ");
  EXPECT_EQ(a, b);
  std::string ca = dir.read("plain.csv"), cb = dir.read("both.csv");
  at = ca.find("plain.spc");
  ASSERT_NE(at, std::string::npos);
  ca.replace(at, 9, "both.spc ");
  EXPECT_EQ(ca, cb);
}

// One taken name moves the whole set of a run to the next number.
TEST_F(ResultFilesRun, NumberedNamesNeverOverwrite) {
  dir.write("both.svg", "mine");
  ASSERT_EQ(dir.run("both.spc"), 0) << dir.read("console.txt");
  EXPECT_EQ(dir.read("both.svg"), "mine");
  for (const char* ext : {".out", ".csv", ".json"}) EXPECT_FALSE(dir.has(std::string("both") + ext)) << ext;
  for (const char* ext : {".out", ".csv", ".svg", ".json"})
    EXPECT_TRUE(dir.has(std::string("both_1") + ext)) << ext;
  ASSERT_EQ(dir.run("both.spc"), 0);
  for (const char* ext : {".out", ".csv", ".svg", ".json"})
    EXPECT_TRUE(dir.has(std::string("both_2") + ext)) << ext;
}

TEST_F(ResultFilesRun, JsonAgreesWithTheReportAndThePlotParses) {
  ASSERT_EQ(dir.run("both.spc"), 0) << dir.read("console.txt");
  std::string report = dir.read("both.out");
  testdoc::Json doc = testdoc::parse_json(dir.read("both.json"));

  // Moments: printed with six decimals.
  std::vector<double> with = numbers_after(report, "EMA, At-Site Data, w/Reg. Skew");
  ASSERT_EQ(with.size(), 3u);
  EXPECT_NEAR(doc["moments"]["with_regional_skew"]["mean"].num, with[0], 5e-7);
  EXPECT_NEAR(doc["moments"]["with_regional_skew"]["standard_deviation"].num, with[1], 5e-7);
  EXPECT_NEAR(doc["moments"]["with_regional_skew"]["skew"].num, with[2], 5e-7);

  // The frequency table: flows printed with two decimals.
  const auto& est = doc["estimates"];
  ASSERT_EQ(est.items.size(), 15u);
  for (int i = 0; i < 15; ++i) {
    std::vector<double> row = numbers_after(report, "EMA-Q", i);
    ASSERT_EQ(row.size(), 5u);
    EXPECT_NEAR(est[i]["aep"].num, row[0], 5e-5);
    EXPECT_NEAR(est[i]["estimate"].num, row[1], 0.005);
    EXPECT_NEAR(est[i]["at_site_estimate"].num, row[2], 0.005);
    EXPECT_NEAR(est[i]["ci_low"].num, row[3], 0.005);
    EXPECT_NEAR(est[i]["ci_high"].num, row[4], 0.005);
  }
  EXPECT_EQ(doc["counts"]["historic_peaks"].num, numbers_after(report, " Historic Peaks").at(0));
  EXPECT_EQ(doc["counts"]["observations"].num, numbers_after(report, " Total No. of Observations").at(0));
  EXPECT_EQ(doc["low_outliers"]["passes"].items.size(), 2u);
  EXPECT_EQ(doc["representation"].items.size(), 100u);

  // One mark per exact observation, one bar per interval year and low
  // outlier, one strip for the 28 censored years of the historical
  // period 1921-1950, and no bar for any of them.
  int exact = 0, bars = 0;
  double lo = 1e300, hi = 0.0;
  for (const auto& y : doc["representation"].items) {
    const bool is_exact = y["kind"].str == "systematic" || y["kind"].str == "historic";
    exact += is_exact;
    bars += y["kind"].str == "interval" || y["kind"].str == "low outlier";
    for (const char* bound : {"q_lower", "q_upper"})
      if (y[bound].kind == testdoc::Json::Number) lo = std::min(lo, y[bound].num), hi = std::max(hi, y[bound].num);
  }
  EXPECT_EQ(doc["observations"].items.size(), static_cast<std::size_t>(exact));
  std::vector<testdoc::XmlElement> els = testdoc::parse_xml(dir.read("both.svg"));
  EXPECT_EQ(plotcheck::count(els, "obs-systematic") + plotcheck::count(els, "obs-historic"), exact);
  EXPECT_EQ(plotcheck::count(els, "obs-historic"), 2);
  EXPECT_EQ(plotcheck::count(els, "interval-year") + plotcheck::count(els, "low-outlier-year"), bars);
  EXPECT_EQ(bars, 2);  // the QINT year 1977 and the low outlier
  EXPECT_EQ(plotcheck::count(els, "historical-period"), 1);
  EXPECT_EQ(plotcheck::legend_kinds(els), plotcheck::drawn_kinds(els));
  const std::vector<testdoc::XmlElement> t = plotcheck::texts(els);
  for (std::size_t i = 0; i < t.size(); ++i)
    for (std::size_t j = i + 1; j < t.size(); ++j)
      EXPECT_FALSE(plotcheck::text_box(t[i]).overlaps(plotcheck::text_box(t[j])))
          << "\"" << t[i].text << "\" and \"" << t[j].text << "\"";

  // The y axis: whole decades within one decade of the data, one label style.
  const std::vector<double> labels = plotcheck::y_label_flows(els);
  ASSERT_FALSE(labels.empty());
  const double bottom = *std::min_element(labels.begin(), labels.end());
  const double top = *std::max_element(labels.begin(), labels.end());
  EXPECT_EQ(std::log10(bottom), std::round(std::log10(bottom)));
  EXPECT_EQ(std::log10(top), std::round(std::log10(top)));
  EXPECT_GE(std::log10(bottom), std::log10(lo) - 1.0);
  EXPECT_LE(std::log10(top), std::log10(hi) + 1.0);
  for (const auto& e : els) {
    if (plotcheck::cls(e) != "y-label") continue;
    EXPECT_TRUE(plain_flow_label(e.text)) << e.text;
  }

  // The band: the lower limits across and the upper ones back, at the 15
  // standard and 60 more probabilities, in order of probability, through
  // each standard limit of the JSON (placed by the axis labels' scales).
  std::vector<std::pair<double, double>> band;
  std::map<std::string, double> aep_x;
  std::map<double, double> flow_y;
  for (const auto& e : els) {
    if (plotcheck::cls(e) == "confidence-band") {
      std::istringstream in(e.attributes.at("points"));
      for (std::string pt; in >> pt;)
        band.push_back({std::atof(pt.c_str()), std::atof(pt.substr(pt.find(',') + 1).c_str())});
    }
    if (e.name == "text" && plotcheck::attr(e, "y") > 580 && plotcheck::attr(e, "y") < 600)
      aep_x[e.text] = plotcheck::attr(e, "x");
    if (plotcheck::cls(e) == "y-label") flow_y[std::log10(labels[flow_y.size()])] = plotcheck::attr(e, "y") - 4;
  }
  ASSERT_EQ(band.size(), 150u);
  for (std::size_t i = 0; i + 1 < 75; ++i) {
    EXPECT_LT(band[i].first, band[i + 1].first);
    EXPECT_EQ(band[i].first, band[149 - i].first);
  }
  ASSERT_TRUE(aep_x.count("0.5") && aep_x.count("0.01") && flow_y.size() >= 2);
  const double z01 = 2.3263478740408408;  // the standard normal quantile of 0.99
  auto x_of = [&](double aep) {
    // the normal quantile of 1 - aep, by bisection on erfc
    double lo_z = -6, hi_z = 6;
    for (int k = 0; k < 200; ++k) {
      const double mid = (lo_z + hi_z) / 2;
      (0.5 * std::erfc(-mid / std::sqrt(2.0)) < 1.0 - aep ? lo_z : hi_z) = mid;
    }
    return aep_x["0.5"] + (aep_x["0.01"] - aep_x["0.5"]) * lo_z / z01;
  };
  const double ly0 = flow_y.begin()->first, ly1 = flow_y.rbegin()->first;
  auto y_of = [&](double q) {
    return flow_y[ly0] + (flow_y[ly1] - flow_y[ly0]) * (std::log10(q) - ly0) / (ly1 - ly0);
  };
  for (int i = 0; i < 15; ++i) {
    const double x = x_of(est[i]["aep"].num);
    bool low = false, high = false;
    for (const auto& p : band) {
      if (std::fabs(p.first - x) > 0.05) continue;
      low = low || std::fabs(p.second - y_of(est[i]["ci_low"].num)) < 0.1;
      high = high || std::fabs(p.second - y_of(est[i]["ci_high"].num)) < 0.1;
    }
    EXPECT_TRUE(low && high) << "AEP " << est[i]["aep"].num;
  }
}

// A station text with commas and quotes stays one CSV field, whole; the
// moments that follow are read back as the report prints them.
TEST_F(ResultFilesRun, CsvQuotesTextWithCommasAndKeepsEveryValue) {
  std::string spec = example("willow_fork.spc");
  const std::string from = "STATION Willow Fork near Alder Springs (synthetic example)";
  const std::string station = "WILLOW FORK AT \"OLD MILL\", ALDER SPRINGS, ST";
  ASSERT_NE(spec.find(from), std::string::npos);
  spec.replace(spec.find(from), from.size(), "STATION " + station);
  dir.write("quoted.spc", spec);
  ASSERT_EQ(dir.run("quoted.spc"), 0) << dir.read("console.txt");
  const std::string csv = dir.read("quoted.csv");
  EXPECT_EQ(csv.find('*'), std::string::npos) << "no value is lost to asterisks";
  const auto rows = testdoc::parse_csv(csv);
  ASSERT_GE(rows.size(), 6u);
  ASSERT_EQ(rows[0].size(), 1u);
  EXPECT_NE(rows[0][0].find(station), std::string::npos) << rows[0][0];
  const std::vector<double> g = numbers_after(dir.read("quoted.out"), "EMA, At-Site Data, w/Reg. Skew");
  ASSERT_EQ(g.size(), 3u);
  ASSERT_EQ(rows[5].size(), 4u);
  for (std::size_t k = 0; k < 3; ++k) EXPECT_NEAR(std::stod(rows[5][k + 1]), g[k], 1e-4 * std::fabs(g[k]));
}

namespace {

// The rows of the report's sorted-observation table by year: plotting
// position, observed flow, fitted flow.
std::map<int, std::vector<double>> sorted_observations(const std::string& report) {
  std::map<int, std::vector<double>> rows;
  std::istringstream in(report.substr(report.find("% Diff")));
  std::string line;
  std::getline(in, line);
  std::getline(in, line);  // the rule under the heading
  while (std::getline(in, line)) {
    std::istringstream f(line);
    std::vector<double> v;
    for (double x; f >> x;) v.push_back(x);
    if (v.size() != 5) break;
    rows[static_cast<int>(v[0])] = {v[1], v[2], v[3]};
  }
  return rows;
}

std::size_t column(const std::vector<std::string>& head, const std::string& name) {
  for (std::size_t i = 0; i < head.size(); ++i)
    if (head[i] == name) return i;
  ADD_FAILURE() << "no column " << name;
  return 0;
}

}  // namespace

// TABLES YES: both tables read by a strict CSV parser, against the values the
// report prints (flows with two decimals, plotting positions with four).
TEST_F(ResultFilesRun, TablesAgreeWithTheReport) {
  dir.write("tables.spc", example("willow_fork.spc") + "TABLES yes\nSITE 03335500\nUNITS ft3/s\n");
  ASSERT_EQ(dir.run("tables.spc"), 0) << dir.read("console.txt");
  const std::string report = dir.read("tables.out");
  const auto q = testdoc::parse_csv(dir.read("tables.quantiles.csv"));
  ASSERT_EQ(q.size(), 16u);
  const std::vector<std::string>& qh = q[0];
  const std::size_t aep = column(qh, "aep"), rp = column(qh, "return_period"),
                    est = column(qh, "estimate (ft3/s)"), syst = column(qh, "at_site_estimate (ft3/s)"),
                    lo = column(qh, "ci_low (ft3/s)"), hi = column(qh, "ci_high (ft3/s)"),
                    level = column(qh, "confidence_level"), var = column(qh, "variance_log10");
  for (int i = 0; i < 15; ++i) {
    const std::vector<std::string>& r = q[static_cast<std::size_t>(i) + 1];
    const std::vector<double> printed = numbers_after(report, "EMA-Q", i);
    ASSERT_EQ(printed.size(), 5u);
    ASSERT_EQ(r.size(), qh.size());
    EXPECT_EQ(r[column(qh, "site")], "03335500");
    const double p = std::stod(r[aep]);
    EXPECT_NEAR(p, printed[0], 5e-5);
    EXPECT_EQ(p * 1e4, std::round(p * 1e4)) << "aep " << r[aep] << " is not the nominal decimal";
    EXPECT_DOUBLE_EQ(std::stod(r[rp]), 1.0 / p);
    EXPECT_NEAR(std::stod(r[est]), printed[1], 0.005);
    EXPECT_NEAR(std::stod(r[syst]), printed[2], 0.005);
    EXPECT_NEAR(std::stod(r[lo]), printed[3], 0.005);
    EXPECT_NEAR(std::stod(r[hi]), printed[4], 0.005);
    EXPECT_EQ(std::stod(r[level]), 0.95);
    // The 95-percent limits lie about two standard errors of the log10
    // estimate on either side of it.
    const double half = (std::log10(printed[4]) - std::log10(printed[3])) / 2.0;
    EXPECT_NEAR(std::sqrt(std::stod(r[var])) / half, 0.5, 0.2) << "row " << i;
  }

  const auto y = testdoc::parse_csv(dir.read("tables.peaks.csv"));
  ASSERT_EQ(y.size(), 1u + static_cast<std::size_t>(numbers_after(report, " Total No. of Observations").at(0)));
  const std::vector<std::string>& yh = y[0];
  const std::size_t year = column(yh, "year"), kind = column(yh, "kind"), lower = column(yh, "lower (ft3/s)"),
                    upper = column(yh, "upper (ft3/s)"), pp = column(yh, "plotting_position_aep"),
                    fitted = column(yh, "fitted_flow (ft3/s)");
  const auto sorted = sorted_observations(report);
  std::map<std::string, int> kinds;
  for (std::size_t i = 1; i < y.size(); ++i) {
    const std::vector<std::string>& r = y[i];
    ASSERT_EQ(r.size(), yh.size());
    ++kinds[r[kind]];
    const bool exact = r[kind] == "systematic" || r[kind] == "historic";
    EXPECT_EQ(exact, sorted.count(std::stoi(r[year])) == 1) << r[year];
    if (!exact) {
      EXPECT_TRUE(r[pp].empty() && r[fitted].empty()) << r[year];
      if (r[kind] != "interval") {
        EXPECT_TRUE(r[lower].empty()) << r[year] << ": a censored year has no lower bound";
      }
      continue;
    }
    const std::vector<double>& s = sorted.at(std::stoi(r[year]));
    EXPECT_EQ(r[lower], r[upper]);
    EXPECT_NEAR(std::stod(r[pp]), s[0], 5e-5);
    EXPECT_NEAR(std::stod(r[lower]), s[1], 5e-5 * s[1]);
    EXPECT_NEAR(std::stod(r[fitted]), s[2], 5e-5 * s[2]);
  }
  // 70 gauged peaks (1977 a QINT interval, one peak a low outlier), 2
  // historic peaks, and 28 historical years known only to lie below 15000.
  EXPECT_EQ(kinds["historic"], numbers_after(report, " Historic Peaks").at(0));
  EXPECT_EQ(kinds["low outlier"], numbers_after(report, " Number of Censored Obs.").at(0));
  EXPECT_EQ(kinds["interval"], 1);
  EXPECT_EQ(kinds["systematic"] + kinds["low outlier"] + kinds["interval"],
            numbers_after(report, " Systematic Peaks").at(0));
  EXPECT_EQ(kinds["censored"], 28);
}

// The tables share the run's one number with the other outputs.
TEST_F(ResultFilesRun, TablesNeverOverwriteAndShareTheNumber) {
  dir.write("t.spc", example("willow_fork.spc") + "TABLES YES\nJSON YES\n");
  for (const char* taken : {"t.peaks.csv", "t_1.quantiles.csv", "t_2.out"}) dir.write(taken, "mine");
  ASSERT_EQ(dir.run("t.spc"), 0) << dir.read("console.txt");
  for (const char* taken : {"t.peaks.csv", "t_1.quantiles.csv", "t_2.out"}) EXPECT_EQ(dir.read(taken), "mine");
  for (const char* ext : {".out", ".csv", ".json", ".quantiles.csv", ".peaks.csv"})
    EXPECT_TRUE(dir.has(std::string("t_3") + ext)) << ext;
  for (const char* name : {"t.out", "t.quantiles.csv", "t_1.peaks.csv", "t_2.json"}) EXPECT_FALSE(dir.has(name)) << name;
}
