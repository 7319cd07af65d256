// The JSON results and the SVG frequency plot, written from a small
// hand-made record and fit.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <set>
#include <cstring>
#include <limits>
#include <sstream>

#include "document_parsers.h"
#include "plot_checks.h"
#include "outputs/json_results.h"
#include "outputs/result_tables.h"
#include "outputs/svg_plot.h"
#include "emafit/fit_state.h"
#include "emafit/pearson3.h"
#include "probfun/plotting_positions.h"
#include "utilityfuncs/input_line.h"

using namespace torrenta;

namespace {

// The fixed non-exceedance probabilities as the decimals they stand for.
const double kNominalPq[] = {0.005, 0.01, 0.05, 0.1, 0.2, 0.3333, 0.5, 0.5708, 0.8, 0.9, 0.96, 0.98, 0.99, 0.995, 0.998};

// Six years: four systematic peaks, one historic peak above a threshold of
// 5000 and one year censored below that threshold.
struct Fixture {
  RunSpec spec;
  EmaData ema;
  PeakCounts counts;
  FitResults fit;
  RunWarnings warnings;  // none

  Fixture() {
    spec.station = "      Test Creek <at> Smith & Sons' bridge";
    spec.station.resize(80, ' ');
    spec.beg_year = 1900;
    spec.end_year = 1905;
    spec.thresholds = {{1900, 1901, 5000.0, 1e99}, {1902, 1905, 0.0, 1e99}};
    spec.lgbthresh0 = -99.0;
    const int years[] = {1900, 1901, 1902, 1903, 1904, 1905};
    const double ql[] = {-99.0, std::log10(8000.0), std::log10(1200.0), std::log10(900.0), std::log10(2500.0),
                         std::log10(1700.0)};
    const double qu[] = {std::log10(5000.0), ql[1], ql[2], ql[3], ql[4], ql[5]};
    const double tl[] = {std::log10(5000.0), std::log10(5000.0), -99, -99, -99, -99};
    ema.n = 6;
    for (int i = 0; i < 6; ++i) {
      ema.wy.push_back(years[i]);
      ema.lql.push_back(ql[i]);
      ema.lqu.push_back(qu[i]);
      ema.ltl.push_back(tl[i]);
      ema.ltu.push_back(99.0);
      fit.state.recoded.ql.push_back(ql[i]);
      fit.state.recoded.qu.push_back(qu[i]);
      fit.state.recoded.tl.push_back(tl[i]);
      fit.state.recoded.tu.push_back(99.0);
    }
    counts.n = counts.n_true = 6;
    counts.n_peaks = 5;
    counts.n_sys = 4;
    counts.n_historic = 1;
    fit.cmomsm = {3.3, 0.04, 0.2, 3.3, 0.05, 0.1};
    for (int i = 0; i < kNumQuantiles; ++i) {
      fit.pq[i] = kPqdForTest(i);
      fit.yp[i] = qp3(fit.pq[i], fit.cmomsm.data());
      fit.ci_low[i] = fit.yp[i] - 0.1;
      fit.ci_high[i] = fit.yp[i] + 0.15;
    }
    fit.state.last_pass = {-99.0, -99.0, 0};
    fit.state.passes.ngbiter = 1;
    fit.state.passes.gbcrit_v[0] = fit.state.passes.gbthresh_v[0] = -99.0;
    fit.state.at_site_skew_mse = 0.123;
  }
  // The fit's probabilities: single-precision literals widened to double.
  static double kPqdForTest(int i) { return static_cast<float>(kNominalPq[i]); }
};

}  // namespace

TEST(JsonNumber, ShortestRoundTripAndNullForNonFinite) {
  const double third = 1.0 / 3.0;
  struct Case {
    double v;
    const char* text;
  } cases[] = {{1.0, "1"}, {0.1, "0.1"}, {-2.5, "-2.5"}, {1e99, "1e+99"}, {1e-99, "1e-99"},
               {third, "0.3333333333333333"}, {std::numeric_limits<double>::quiet_NaN(), "null"},
               {std::numeric_limits<double>::infinity(), "null"}, {-std::numeric_limits<double>::infinity(), "null"}};
  for (const auto& c : cases) EXPECT_EQ(json_number(c.v), c.text);
  EXPECT_EQ(std::strtod(json_number(third).c_str(), nullptr), third);
  EXPECT_EQ(json_string("a\"b\\c\td"), "\"a\\\"b\\\\c\\u0009d\"");
}

TEST(JsonResults, HoldsTheRunAsNumbers) {
  Fixture f;
  std::ostringstream out;
  write_json_results(out, "site.spc", f.spec, f.ema, f.counts, f.fit, f.warnings);
  testdoc::Json doc = testdoc::parse_json(out.str());

  EXPECT_EQ(doc["settings"]["station"].str, "Test Creek <at> Smith & Sons' bridge");
  EXPECT_EQ(doc["settings"]["skew_option"].str, "STATION");
  EXPECT_EQ(doc["settings"]["low_outlier_threshold"].kind, testdoc::Json::Null);
  EXPECT_EQ(doc["counts"]["historic_peaks"].num, 1);
  EXPECT_EQ(doc["counts"]["years_without_information"].num, 0);
  EXPECT_EQ(doc["moments"]["at_site_skew_mse"].num, 0.123);
  EXPECT_EQ(doc["moments"]["with_regional_skew"]["standard_deviation"].num, 0.2);

  // Nothing was given for the regional skew, its error, the gauge base or
  // the low-outlier threshold, and the station skew uses no pseudo-MSE.
  for (const char* key : {"site", "units", "regional_skew", "regional_skew_standard_error",
                          "regional_skew_mse", "pseudo_mse", "gage_base_discharge", "low_outlier_threshold"})
    EXPECT_EQ(doc["settings"][key].kind, testdoc::Json::Null) << key;

  // The probabilities as the decimals they stand for, whatever the widening
  // of the fit's probabilities; flows rounded to 12 significant digits.
  const double aep[] = {0.995, 0.99, 0.95, 0.9, 0.8, 0.6667, 0.5, 0.4292, 0.2, 0.1, 0.04, 0.02, 0.01, 0.005, 0.002};
  const double years[] = {1.0 / 0.995, 1.0 / 0.99, 1.0 / 0.95, 1.0 / 0.9, 1.25, 1.0 / 0.6667, 2.0, 1.0 / 0.4292,
                          5.0, 10.0, 25.0, 50.0, 100.0, 200.0, 500.0};
  const auto& est = doc["estimates"];
  ASSERT_EQ(est.items.size(), 15u);
  for (int i = 0; i < 15; ++i) {
    EXPECT_EQ(est[i]["non_exceedance"].num, kNominalPq[i]);
    EXPECT_EQ(est[i]["aep"].num, aep[i]);
    EXPECT_DOUBLE_EQ(est[i]["return_period"].num, years[i]);
    EXPECT_EQ(est[i]["confidence_level"].num, 0.95);
    EXPECT_NEAR(est[i]["estimate"].num, std::pow(10.0, f.fit.yp[i]), 1e-11 * est[i]["estimate"].num);
    EXPECT_NEAR(est[i]["ci_high"].num, std::pow(10.0, f.fit.yp[i] + 0.15), 1e-11 * est[i]["ci_high"].num);
  }
  ASSERT_EQ(doc["thresholds"].items.size(), 2u);
  EXPECT_EQ(doc["thresholds"][0]["lower"].num, 5000.0);
  EXPECT_EQ(doc["thresholds"][0]["upper"].kind, testdoc::Json::Null);
  ASSERT_EQ(doc["representation"].items.size(), 6u);
  EXPECT_EQ(doc["representation"][0]["q_upper"].num, 5000.0);
  EXPECT_EQ(doc["representation"][0]["q_lower"].kind, testdoc::Json::Null);
  EXPECT_EQ(doc["representation"][0]["t_upper"].kind, testdoc::Json::Null);
  EXPECT_EQ(doc["representation"][1]["q_lower"].num, 8000.0);
  const char* kinds[] = {"censored", "historic", "systematic", "systematic", "systematic", "systematic"};
  for (std::size_t i = 0; i < 6; ++i) EXPECT_EQ(doc["representation"][i]["kind"].str, kinds[i]) << i;

  // Exact peaks only, largest first, with the historic one marked.
  const auto& obs = doc["observations"];
  ASSERT_EQ(obs.items.size(), 5u);
  EXPECT_EQ(obs[0]["year"].num, 1901);
  EXPECT_TRUE(obs[0]["historic"].b);
  EXPECT_FALSE(obs[1]["historic"].b);
  for (std::size_t i = 1; i < obs.items.size(); ++i) {
    EXPECT_LT(obs[i]["flow"].num, obs[i - 1]["flow"].num);
    EXPECT_GT(obs[i]["plotting_position"].num, obs[i - 1]["plotting_position"].num);
  }
}

// The kind of a year, from its bounds before and after the fit's recoding;
// year 1903 (900 in the fixture) is changed in each case.
TEST(JsonResults, KindOfEachYear) {
  const double l900 = std::log10(900.0), l950 = std::log10(950.0), l500 = std::log10(500.0);
  struct Case {
    const char* what;
    double ql, qu, tl;          // in the data representation
    double fql, fqu, ftl;       // after the fit's recoding
    const char* kind;
  } cases[] = {
      {"exact peak", l900, l900, -99.0, l900, l900, -99.0, "systematic"},
      {"recoded by the low-outlier test", l900, l900, -99.0, -6.0, l950, l950, "low outlier"},
      {"less-than peak (QINT 0 500)", -99.0, l500, -99.0, -99.0, l500, -99.0, "interval"},
      {"QINT 800 1000", std::log10(800.0), 3.0, -99.0, std::log10(800.0), 3.0, -99.0, "interval"},
      {"below its perception threshold", -99.0, std::log10(5000.0), std::log10(5000.0), -99.0,
       std::log10(5000.0), std::log10(5000.0), "censored"},
  };
  for (const Case& c : cases) {
    Fixture f;
    f.ema.lql[3] = c.ql, f.ema.lqu[3] = c.qu, f.ema.ltl[3] = c.tl;
    f.fit.state.recoded.ql[3] = c.fql, f.fit.state.recoded.qu[3] = c.fqu, f.fit.state.recoded.tl[3] = c.ftl;
    std::ostringstream out;
    write_json_results(out, "site.spc", f.spec, f.ema, f.counts, f.fit, f.warnings);
    const testdoc::Json doc = testdoc::parse_json(out.str());
    EXPECT_EQ(doc["representation"][3]["kind"].str, c.kind) << c.what;
    const bool open_lower = c.fql <= -6.0;
    EXPECT_EQ(doc["representation"][3]["q_lower"].kind == testdoc::Json::Null, open_lower) << c.what;
  }
}

namespace {

// Every text of the plot in its own place: no two text boxes overlap, and
// no label of a threshold line covers a mark.
void expect_texts_apart(const std::vector<testdoc::XmlElement>& els) {
  const std::vector<testdoc::XmlElement> t = plotcheck::texts(els);
  for (std::size_t i = 0; i < t.size(); ++i)
    for (std::size_t j = i + 1; j < t.size(); ++j)
      EXPECT_FALSE(plotcheck::text_box(t[i]).overlaps(plotcheck::text_box(t[j])))
          << "\"" << t[i].text << "\" and \"" << t[j].text << "\"";
  for (const auto& e : t) {
    if (plotcheck::cls(e) != "line-label") continue;
    for (const plotcheck::Box& m : plotcheck::mark_boxes(els))
      EXPECT_FALSE(plotcheck::text_box(e).overlaps(m)) << "\"" << e.text << "\" covers a mark";
  }
}

}  // namespace

TEST(SvgPlot, OneMarkPerPeakOneRegionPerHistoricalPeriod) {
  struct Case {
    const char* what;
    int low_outliers;     // years the low-outlier test censored
    double lothresh;      // a LOTHRESH, 0 when none
    const char* skewopt;
    int low_outlier_lines;
    const char* curve_name;
  } cases[] = {
      {"nothing censored: no low-outlier line", 0, 0.0, "STATION", 0, "EMA fit, station skew"},
      {"one year censored: the line, with its count", 1, 0.0, "WEIGHTED", 1, "EMA fit, weighted skew"},
      {"a LOTHRESH: the line", 0, 950.0, "GENERALIZED", 1, "EMA fit, regional skew"},
  };
  for (const Case& c : cases) {
    Fixture f;
    f.spec.skew_opt = c.skewopt;
    f.fit.state.last_pass.gbthresh = std::log10(950.0);
    f.fit.state.passes.nlow_v[0] = c.low_outliers;
    f.spec.gbthresh0 = c.lothresh > 0 ? c.lothresh : 1e-99;
    f.spec.lgbthresh0 = c.lothresh > 0 ? std::log10(c.lothresh) : -99.0;
    std::ostringstream out;
    write_svg_plot(out, f.spec, f.ema, f.counts, f.fit);
    std::vector<testdoc::XmlElement> els = testdoc::parse_xml(out.str());
    ASSERT_FALSE(els.empty());
    EXPECT_EQ(els[0].name, "svg");
    EXPECT_EQ(els[0].attributes["version"], "1.1");
    EXPECT_EQ(plotcheck::count(els, "obs-systematic"), 4) << c.what;
    EXPECT_EQ(plotcheck::count(els, "obs-historic"), 1) << c.what;
    // 1900, censored below the threshold of 5000: a region, not a bar.
    EXPECT_EQ(plotcheck::count(els, "historical-period"), 1) << c.what;
    EXPECT_EQ(plotcheck::count(els, "interval-year") + plotcheck::count(els, "low-outlier-year"), 0) << c.what;
    EXPECT_EQ(plotcheck::count(els, "perception-threshold"), 1) << c.what;  // the zero threshold draws no line
    EXPECT_EQ(plotcheck::count(els, "low-outlier-threshold"), c.low_outlier_lines) << c.what;
    EXPECT_EQ(plotcheck::count(els, "ema-curve"), 1);
    EXPECT_EQ(plotcheck::count(els, "at-site-curve"), std::string(c.skewopt) == "STATION" ? 0 : 1) << c.what;
    EXPECT_EQ(plotcheck::count(els, "confidence-band"), 1);
    EXPECT_EQ(plotcheck::legend_kinds(els), plotcheck::drawn_kinds(els)) << c.what;
    EXPECT_NE(out.str().find(c.curve_name), std::string::npos) << c.what;
    if (c.low_outliers == 1) {
      EXPECT_NE(out.str().find("(1 year below)"), std::string::npos);
    }
    EXPECT_NE(out.str().find("Smith &amp; Sons&apos; bridge"), std::string::npos);
    expect_texts_apart(els);
  }
}

// Each compared skew option (COMPARE) gets a curve through its own moments,
// in a stroke and dash of its own, and a legend entry after the analysis's
// curves, in the order given; a fit with the analysis's moments draws the
// analysis's curve.
TEST(SvgPlot, ComparedOptionsOverlayTheirCurves) {
  Fixture f;
  f.spec.skew_opt = pad_field("WEIGHTED", kSkewOptWidth);
  const char* const options[] = {"GENERAL/VAR", "STATION", "GENERALIZED"};
  std::vector<ComparedFit> compared;
  for (int i = 0; i < 3; ++i) {
    ComparedFit c{f.spec, f.fit};
    c.spec.skew_opt = pad_field(options[i], kSkewOptWidth);
    c.fit.cmomsm[2] = 0.2 + 0.3 * i;  // the first one the analysis's skew
    compared.push_back(c);
  }
  std::ostringstream out;
  write_svg_plot(out, f.spec, f.ema, f.counts, f.fit, compared);
  const std::vector<testdoc::XmlElement> els = testdoc::parse_xml(out.str());
  std::vector<testdoc::XmlElement> curves, ema;
  std::vector<std::string> kinds, compared_texts;
  for (const auto& e : els) {
    const std::string c = plotcheck::cls(e);
    if (c == "compared-curve") curves.push_back(e);
    if (c == "ema-curve") ema.push_back(e);
    if (c == "legend-entry") kinds.push_back(e.attributes.at("data-kind"));
    if (e.name == "text" && e.text.rfind("Compared: ", 0) == 0) compared_texts.push_back(e.text);
  }
  ASSERT_EQ(curves.size(), 3u);
  ASSERT_EQ(ema.size(), 1u);
  EXPECT_EQ(curves[0].attributes.at("points"), ema[0].attributes.at("points"));
  EXPECT_NE(curves[1].attributes.at("points"), curves[0].attributes.at("points"));
  EXPECT_NE(curves[2].attributes.at("points"), curves[1].attributes.at("points"));
  std::set<std::pair<std::string, std::string>> strokes;
  for (const auto& e : curves) strokes.insert({e.attributes.at("stroke"), e.attributes.at("stroke-dasharray")});
  strokes.insert({ema[0].attributes.at("stroke"), ""});
  EXPECT_EQ(strokes.size(), 4u);
  EXPECT_EQ(compared_texts, (std::vector<std::string>{"Compared: SKEWOPT GENERAL/VAR", "Compared: SKEWOPT STATION",
                                                      "Compared: SKEWOPT GENERALIZED"}));
  ASSERT_GE(kinds.size(), 6u);
  EXPECT_EQ(std::vector<std::string>(kinds.begin(), kinds.begin() + 6),
            (std::vector<std::string>{"ema-curve", "confidence-band", "at-site-curve", "compared-curve",
                                      "compared-curve", "compared-curve"}));
  EXPECT_EQ(plotcheck::legend_kinds(els), plotcheck::drawn_kinds(els));
  expect_texts_apart(els);
}

// Censored years in two threshold rows of one threshold (1900-1901 and
// 1903-1904 below 5000, 1902 a peak between them) make one strip, labelled
// with its years as ranges, along the threshold from the plot's left edge and
// clear of every peak; the low outliers 1906-1908 and 1912 make one bar per
// run, the run of three with its count.
TEST(SvgPlot, CensoredStretchesAsStripsLowOutliersAsRuns) {
  Fixture f;
  f.spec.beg_year = 1900;
  f.spec.end_year = 1915;
  f.spec.thresholds = {{1900, 1901, 5000.0, 1e99}, {1902, 1902, 0.0, 1e99}, {1903, 1904, 5000.0, 1e99},
                       {1905, 1915, 0.0, 1e99}};
  const double flows[] = {0, 0, 8000, 0, 0, 2400, 150, 160, 170, 1900, 2100, 1300, 180, 3100, 900, 1500};
  const double lt = std::log10(5000.0), lo = std::log10(300.0);
  f.ema = EmaData{};
  f.fit.state.recoded = {};
  for (int i = 0; i < 16; ++i) {
    const int year = 1900 + i;
    const bool censored = flows[i] == 0, low = flows[i] > 0 && flows[i] < 300;
    const double q = censored ? -99.0 : std::log10(flows[i]);
    const double tl = censored ? lt : low ? lo : -99.0;
    f.ema.wy.push_back(year);
    f.ema.lql.push_back(q);
    f.ema.lqu.push_back(censored ? lt : q);
    f.ema.ltl.push_back(censored ? lt : -99.0);
    f.ema.ltu.push_back(99.0);
    f.fit.state.recoded.ql.push_back(censored || low ? -99.0 : q);
    f.fit.state.recoded.qu.push_back(censored ? lt : low ? lo : q);
    f.fit.state.recoded.tl.push_back(tl);
    f.fit.state.recoded.tu.push_back(99.0);
  }
  f.ema.n = 16;
  f.counts.n = f.counts.n_true = 16;
  f.counts.n_peaks = 12;
  f.counts.n_sys = 12;
  f.counts.n_historic = 0;
  f.fit.state.last_pass.gbthresh = lo;
  f.fit.state.passes.nlow_v[0] = 4;
  std::ostringstream out;
  write_svg_plot(out, f.spec, f.ema, f.counts, f.fit);
  const std::vector<testdoc::XmlElement> els = testdoc::parse_xml(out.str());

  std::vector<testdoc::XmlElement> strips, labels, bars, counts;
  double threshold_y = -1;
  for (const auto& e : els) {
    const std::string c = plotcheck::cls(e);
    if (c == "historical-period") strips.push_back(e);
    if (c == "censored-label") labels.push_back(e);
    if (c == "low-outlier-year") bars.push_back(e);
    if (c == "run-count") counts.push_back(e);
    if (c == "perception-threshold") threshold_y = plotcheck::attr(e, "y1");
  }
  ASSERT_EQ(strips.size(), 1u);
  ASSERT_EQ(labels.size(), 1u);
  EXPECT_EQ(labels[0].text, "1900-1901, 1903-1904: 4 years below 5,000");
  const plotcheck::Box strip{plotcheck::attr(strips[0], "x"), plotcheck::attr(strips[0], "y"),
                             plotcheck::attr(strips[0], "x") + plotcheck::attr(strips[0], "width"),
                             plotcheck::attr(strips[0], "y") + plotcheck::attr(strips[0], "height")};
  EXPECT_NEAR(strip.y0, threshold_y, 0.01);  // hangs from the threshold line
  EXPECT_GT(strip.y1, strip.y0);
  EXPECT_LT(strip.x0, 100.0);  // from the left edge of the plot area (x 95 and 0.15 beyond the 0.995 line)
  for (const plotcheck::Box& m : plotcheck::mark_boxes(els)) EXPECT_FALSE(strip.overlaps(m));
  const plotcheck::Box label = plotcheck::text_box(labels[0]);
  EXPECT_TRUE(label.x0 >= strip.x0 && label.x1 <= strip.x1 && label.y0 >= strip.y0 && label.y1 <= strip.y1 + 1);

  ASSERT_EQ(bars.size(), 2u);
  std::multiset<std::string> runs;
  for (const auto& b : bars) runs.insert(b.attributes.at("data-years"));
  EXPECT_EQ(runs, (std::multiset<std::string>{"1", "3"}));
  ASSERT_EQ(counts.size(), 1u);
  EXPECT_EQ(counts[0].text, "3");
  EXPECT_EQ(plotcheck::legend_kinds(els), plotcheck::drawn_kinds(els));
  expect_texts_apart(els);
}

// Left-tail censoring raises every year's lower threshold to the censoring
// threshold (here 1000, above the historic threshold of 800), so the raised
// thresholds no longer tell systematic from historic peaks: only 1901, the
// peak above its threshold row of 800, is historic.
TEST(ResultOutputs, HistoricPeaksUnderLeftTailCensoring) {
  Fixture f;
  const double lclt = 3.0;
  f.spec.clt = true;
  f.spec.pctclt = 20.0;
  f.spec.thresholds = {{1900, 1901, 800.0, 1e99}, {1902, 1905, 0.0, 1e99}, {1900, 1905, 1000.0, 1e99}};
  f.counts.lqclt = lclt;
  // 1900 below 800 and 1903 (900) below 1000 become censored; all thresholds raised to 1000.
  const double ql[] = {-99.0, std::log10(8000.0), std::log10(1200.0), -99.0, std::log10(2500.0), std::log10(1700.0)};
  const double qu[] = {lclt, ql[1], ql[2], lclt, ql[4], ql[5]};
  for (int i = 0; i < 6; ++i) {
    f.ema.lql[i] = f.fit.state.recoded.ql[i] = ql[i];
    f.ema.lqu[i] = f.fit.state.recoded.qu[i] = qu[i];
    f.ema.ltl[i] = f.fit.state.recoded.tl[i] = lclt;
  }

  std::ostringstream json;
  write_json_results(json, "site.spc", f.spec, f.ema, f.counts, f.fit, f.warnings);
  const testdoc::Json doc = testdoc::parse_json(json.str());
  const auto& obs = doc["observations"];
  ASSERT_EQ(obs.items.size(), 4u);
  for (std::size_t i = 0; i < obs.items.size(); ++i)
    EXPECT_EQ(obs[i]["historic"].b, obs[i]["year"].num == 1901) << obs[i]["year"].num;

  std::ostringstream svg;
  write_svg_plot(svg, f.spec, f.ema, f.counts, f.fit);
  int historic = 0, systematic = 0;
  for (const auto& e : testdoc::parse_xml(svg.str())) {
    const auto c = e.attributes.find("class");
    if (c == e.attributes.end()) continue;
    historic += c->second == "obs-historic";
    systematic += c->second == "obs-systematic";
  }
  EXPECT_EQ(historic, 1);
  EXPECT_EQ(systematic, 3);
}

// The columns kept for the latest inputs: equal to the plotting positions
// and quantiles computed directly, and computed again whenever any input
// changes in any bit (a changed bound, threshold, moment or length, and a
// negative zero for a zero).
TEST(FittedColumns, KeptOnlyForTheSameInputs) {
  std::vector<double> ql = {3.1, -99.0, 3.4, 2.9, 3.4, 3.7, 3.0, 3.25};
  std::vector<double> tl = {3.3, 3.3, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0};
  std::vector<double> m = {3.2, 0.06, -0.2};
  auto direct = [&](int n) {
    std::vector<double> pp(static_cast<size_t>(n)), xs(pp.size()), f(pp.size());
    std::vector<int> asc(pp.size());
    double mu = 0.0, sigma = 0.0;
    ppfit(n, ql.data(), tl.data(), mu, sigma, pp.data(), xs.data());
    porder(ql.data(), n, asc.data());
    std::vector<double> ordered(pp.size());
    for (size_t i = 0; i < pp.size(); ++i) ordered[i] = pp[static_cast<size_t>(asc[i])];
    const std::vector<double> q = qp3_ordered(ordered, m.data());
    for (size_t i = 0; i < pp.size(); ++i) f[static_cast<size_t>(asc[i])] = q[i];
    return FittedColumns{pp, f, asc};
  };
  struct Change {
    const char* what;
    std::vector<double>* v;
    size_t i;
    double value;
  };
  const Change changes[] = {{"none", nullptr, 0, 0.0},     {"bound", &ql, 3, 3.8},
                            {"threshold", &tl, 0, 3.35},  {"mean", &m, 0, 3.21},
                            {"skew", &m, 2, -0.25},       {"zero sign", &tl, 2, -0.0},
                            {"same again", nullptr, 0, 0.0}};
  for (int n : {8, 7}) {
    for (const Change& c : changes) {
      if (c.v) (*c.v)[c.i] = c.value;
      const FittedColumns& kept = fitted_columns(n, ql.data(), tl.data(), m.data());
      const FittedColumns want = direct(n);
      EXPECT_EQ(kept.ascending, want.ascending) << c.what << ", " << n << " years";
      ASSERT_EQ(kept.pp.size(), want.pp.size()) << c.what;
      EXPECT_EQ(std::memcmp(kept.pp.data(), want.pp.data(), want.pp.size() * sizeof(double)), 0)
          << c.what << ", " << n << " years";
      EXPECT_EQ(std::memcmp(kept.fit_log.data(), want.fit_log.data(),
                            want.fit_log.size() * sizeof(double)), 0)
          << c.what << ", " << n << " years";
    }
  }
}

// A flow is its log10 value raised to a power of ten and rounded to 12
// significant digits: the same double as the C library's %.12g text read
// back by strtod, for whole flows as gauges record them, random flows over
// many decades, and the log10 of exact 12-digit values and their neighbours.
TEST(FlowValue, TwelveDigitsAsTheCLibraryReadsThem) {
  std::vector<double> logs;
  for (double q : {1.0, 7.0, 190000.0, 9823.0, 123456789012.0, 0.5, 3.4e-5, 1e22})
    for (double l : {std::log10(q), std::nextafter(std::log10(q), 0.0), std::nextafter(std::log10(q), 99.0)})
      logs.push_back(l);
  std::mt19937_64 gen(12);
  std::uniform_real_distribution<double> spread(-8.0, 12.0);
  for (int i = 0; i < 20000; ++i) logs.push_back(spread(gen));
  char text[40];
  for (double l : logs) {
    const double v = std::pow(10.0, l);
    std::snprintf(text, sizeof text, "%.12g", v);
    const double want = std::strtod(text, nullptr);
    const double got = flow_value(l);
    ASSERT_EQ(std::memcmp(&got, &want, sizeof got), 0) << "log10 " << l << ": " << got << " vs " << text;
  }
  EXPECT_EQ(flow_value(-400.0), 0.0);
  EXPECT_TRUE(std::isinf(flow_value(400.0)));
}

TEST(DocumentParsers, RejectMalformedDocuments) {
  EXPECT_THROW(testdoc::parse_xml("<a><b></a></b>"), std::runtime_error);
  EXPECT_THROW(testdoc::parse_xml("<a x=1/>"), std::runtime_error);
  EXPECT_THROW(testdoc::parse_xml("<a>&nbsp;</a>"), std::runtime_error);
  EXPECT_THROW(testdoc::parse_xml("<a/><b/>"), std::runtime_error);
  EXPECT_NO_THROW(testdoc::parse_xml("<?xml version=\"1.0\"?>\n<a x=\"1\"><b/>t &amp; u</a>\n"));
  EXPECT_THROW(testdoc::parse_json("{\"a\": nan}"), std::runtime_error);
  EXPECT_THROW(testdoc::parse_json("{\"a\": 1,}"), std::runtime_error);
  EXPECT_THROW(testdoc::parse_json("[1] 2"), std::runtime_error);
  EXPECT_EQ(testdoc::parse_json("{\"a\": [1e+99, null, true]}")["a"][0].num, 1e99);
  for (const char* bad : {"a,b\"c\n", "\"a\"b,c\n", "\"open,c\n"})
    EXPECT_THROW(testdoc::parse_csv(bad), std::runtime_error) << bad;
  const auto rows = testdoc::parse_csv("\"x, \"\"y\"\"\",2\n\n,\n");
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0], (std::vector<std::string>{"x, \"y\"", "2"}));
  EXPECT_EQ(rows[1], (std::vector<std::string>{""}));
  EXPECT_EQ(rows[2], (std::vector<std::string>{"", ""}));
}
