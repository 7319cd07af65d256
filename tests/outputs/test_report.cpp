// Tests of the report and CSV writer: hand-made records and fit blocks in,
// lines checked column by column.
#include "outputs/report.h"

#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "report_layout.h"
#include "rundata/warnings.h"
#include "emafit/fit_state.h"

namespace torrenta {
namespace {

// Passed to write_report as an argument, so the heading does not depend on the clock. The text is
// 24 characters long, and the heading test expects six blanks after it, which makes a 30-column
// field.
const std::string kDate = "Thu Mar  6 14:05:09 2008";

// Cuts as well as fills: resize drops whatever lies past w. The report prints these fields with
// their trailing blanks, so the expected lines must carry them too; "site.txt" padded to 80 ends
// in 72 blanks that take part in the comparison.
std::string pad(const std::string& s, size_t w) {
  std::string r = s;
  r.resize(w, ' ');
  return r;
}

// A line built from texts placed at hand-counted columns (1-based).
std::string line_at(std::initializer_list<std::pair<int, std::string>> pieces) {
  // Pieces must come in increasing column order. The resize fills with blanks up to the column
  // before the next piece, and would cut the end of an earlier piece that ran past it. With {30, "
  // Spec. file"} and {50, x}, the label takes columns 30 to 40, blanks fill 41 to 49 and x starts
  // at 50. Nothing is added after the last piece, so trailing blanks must be written into it.
  std::string s;
  for (const auto& p : pieces) {
    s.resize(static_cast<size_t>(p.first - 1), ' ');
    s += p.second;
  }
  return s;
}

// One year of the fit's recoded data (log10 values).
struct Year {
  int wy;
  // Bounds of the flow (ql, qu) and of the perception range (tl, tu). Equal ql and qu make an
  // exact peak and ql < qu an interval. The values -99 and 99 serve as open ends: the data table
  // prints them as 0.0 and 0.10000E+11.
  double ql, qu, tl, tu;
};

// The inputs of write_report in one value, apart from the streams and the date. Tests take
// standard_case(), change the few fields they are about and hand the result to run_report, so a
// change to the defaults reaches nearly every expected line below.
struct Case {
  std::string specfile = pad("site.spc", 80);
  RunSpec spec;
  EmaData ema;
  PeakCounts counts;
  FitResults fit;
  RunWarnings warnings;  // none: the report shows no WARNINGS block
};

// Loads years into the record and the fit's recoded years.
void load_years(Case& c, const std::vector<Year>& years) {
  // Both year lists start afresh, so a second call replaces the years of standard_case instead of
  // adding to them. Settings, thresholds, fit results and the counts other than n_true keep their
  // values.
  c.ema = EmaData();
  c.fit.state.recoded = RecodedYears();
  c.ema.n = static_cast<int>(years.size());
  // The same numbers go into the record and into the fit's recoded years. A year that the fit
  // would have recoded, such as a low outlier, must therefore be given in its recoded form.
  for (size_t i = 0; i < years.size(); ++i) {
    const Year& y = years[i];
    c.ema.wy.push_back(y.wy);
    c.ema.lql.push_back(y.ql);
    c.ema.lqu.push_back(y.qu);
    c.ema.ltl.push_back(y.tl);
    c.ema.ltu.push_back(y.tu);
    c.fit.state.recoded.ql.push_back(y.ql);
    c.fit.state.recoded.qu.push_back(y.qu);
    c.fit.state.recoded.tl.push_back(y.tl);
    c.fit.state.recoded.tu.push_back(y.tu);
  }
  c.counts.n_true = c.ema.n;
}

// 1901-1910: four years below a perception threshold of 5000, a historic
// peak of 6000 in 1905, systematic peaks from 1906 with a low outlier in 1908
// recoded by the fit to [-6, log10 500] and every systematic threshold raised
// to the critical value 400.  Zero skews make the fitted quantiles normal in
// the logs, so the fit values can be worked out independently.
Case standard_case() {
  Case c;
  const double t5000 = std::log10(5000.0), t400 = std::log10(400.0);
  load_years(c, {{1901, -99, t5000, t5000, 99},
                 {1902, -99, t5000, t5000, 99},
                 {1903, -99, t5000, t5000, 99},
                 {1904, -99, t5000, t5000, 99},
                 {1905, std::log10(6000.0), std::log10(6000.0), t5000, 99},
                 {1906, std::log10(2000.0), std::log10(2000.0), t400, 99},
                 {1907, std::log10(3000.0), std::log10(3000.0), t400, 99},
                 {1908, -6, std::log10(500.0), t400, 99},
                 {1909, std::log10(1500.0), std::log10(1500.0), t400, 99},
                 {1910, std::log10(8000.0), std::log10(8000.0), t400, 99}});
  c.spec.station = pad("          TEST CREEK NEAR NOWHERE", 80);
  c.spec.data_filename = pad("site.txt", 80);
  c.spec.beg_year = 1901;
  c.spec.end_year = 1910;
  c.spec.hist_period = 10;
  // Printed as 0.100E+11 next to the skew option STATION. It is separate from skew_sd below, whose
  // square, 0.55 * 0.55 = 0.3025, is the regional skew MSE in the parameter table.
  c.spec.skew_mse = 1e10;
  c.spec.skew_sd = 0.55;
  // These are the thresholds as specified, and the threshold table prints them. The recoded years
  // above hold 400 for 1906-1910 where this list holds 0, so the two tables must differ for those
  // years.
  c.spec.thresholds = {{1901, 1905, 5000.0, 1e99}, {1906, 1910, 0.0, 1e99}};
  // -99 is the log value of an unset LOTHRESH, which leads the report to its iterated-test lines.
  c.spec.lgbthresh0 = -99;
  // The counts are set by hand and must agree with each other: 7 peaks are 1 not used, 5
  // systematic (1906-1910, the low outlier among them) and 1 historic (1905).
  c.counts.n = 10;
  c.counts.n_peaks = 7;
  c.counts.n_not_used = 1;
  c.counts.n_sys = 5;
  c.counts.n_historic = 1;
  // Two triples of mean, variance and skew. The first is the fit with regional skew, the second
  // the at-site fit. The report shows standard deviations, so 0.04 appears as 0.200000 and 0.09 as
  // 0.300000.
  c.fit.cmomsm = {3.5, 0.04, 0.0, 3.0, 0.09, 0.0};
  // Non-exceedance probabilities in rising order. The report prints the complement, so the first
  // row reads 0.9950 and the last 0.0020.
  const float pq[kNumQuantiles] = {0.005f, 0.01f, 0.05f, 0.1f, 0.2f, 0.3333f, 0.5f, 0.5708f,
                                   0.8f,   0.9f,  0.96f, 0.98f, 0.99f, 0.995f, 0.998f};
  // Entry 6 (probability 0.5) gets exactly 3.0, hence 1000 with bounds 100 and 10000 in the
  // tables. These quantiles do not follow from the moments above, whose median would be 10^3.5 =
  // 3162.3, so a printed 1000 comes from yp and a fitted value of 3162.3 from the moments.
  for (int i = 0; i < kNumQuantiles; ++i) {
    c.fit.pq[i] = pq[i];
    c.fit.yp[i] = 3.0 + 0.05 * (i - 6);
    c.fit.ci_low[i] = c.fit.yp[i] - 1.0;
    c.fit.ci_high[i] = c.fit.yp[i] + 1.0;
  }
  c.fit.state.at_site_skew_mse = 0.123456;
  // Iterated Grubbs-Beck: one low outlier in the first pass, none in the second.
  c.fit.state.last_pass.gbthresh = std::log10(500.0);
  c.fit.state.last_pass.gbcrit = t400;
  // The number of valid entries in the per-pass arrays; the report writes one group of lines for
  // each pass counted here. A test that changes it must fill that many entries.
  c.fit.state.passes.ngbiter = 2;
  for (int j = 0; j < 2; ++j) {
    c.fit.state.passes.gbcrit_v[j] = t400;
    c.fit.state.passes.gbthresh_v[j] = std::log10(500.0);
  }
  c.fit.state.passes.nlow_v[0] = 1;
  c.fit.state.passes.nlow_v[1] = 0;
  return c;
}

struct Output {
  std::string rpt;
  std::string csv;
};

Output run_report(const Case& c, bool with_csv = true) {
  std::ostringstream rpt, csv;
  // A null second stream means that no CSV is wanted; the csv string then stays empty.
  write_report(rpt, with_csv ? &csv : nullptr, c.specfile, c.spec, c.ema, c.counts, c.fit, kDate, c.warnings);
  return {rpt.str(), csv.str()};
}

// The same splitter as the layout checker uses. Tests of the end of the report rely on the last
// element being the last printed line.
std::vector<std::string> lines_of(const std::string& text) { return layout::split_lines(text); }

// Index of the first line at or after `from` that starts with `prefix`.
size_t find_line(const std::vector<std::string>& lines, const std::string& prefix, size_t from = 0) {
  // A prefix match, so a label is found whatever value follows it. A line shorter than the prefix
  // does not match. The result is npos when nothing matches, and callers assert on that before
  // doing arithmetic with the index, since npos + 1 wraps round to 0.
  for (size_t i = from; i < lines.size(); ++i) {
    if (lines[i].compare(0, prefix.size(), prefix) == 0) return i;
  }
  return std::string::npos;
}

// Equal to line_at({{30, label}}). The labels bring their own leading blank, so the visible text
// starts in column 31.
std::string label30(const std::string& label) { return std::string(29, ' ') + label; }

TEST(ReportHeading, LinesAndColumns) {
  const Case c = standard_case();
  const std::vector<std::string> l = lines_of(run_report(c).rpt);
  // The 17 heading lines occupy indexes 0 to 16. The assertion stops the test before the loop
  // could read past the end of a shorter report.
  ASSERT_GT(l.size(), 16u);
  const std::string stars(80, '*');
  const std::vector<std::string> expected = {
      "", "", "", stars, "", "",
      line_at({{40, "EMA ANALYSIS"}}),
      line_at({{33, "Computed by Torrenta 0.930"}}),
      line_at({{39, "Torrenta team "}}),
      line_at({{39, "see README.md  "}}),
      line_at({{39, "project issues"}}),
      line_at({{35, kDate + "      "}}),
      "", stars, "", "",
      "     " + c.spec.station,
  };
  for (size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(l[i], expected[i]) << "heading line " << i + 1;
}

TEST(ReportSummary, LabelsAndRightAlignedValues) {
  const Case c = standard_case();
  const std::vector<std::string> l = lines_of(run_report(c).rpt);
  const size_t at = find_line(l, label30(" Spec. file"));
  ASSERT_NE(at, std::string::npos);
  EXPECT_EQ(l[at - 1], "");
  // Apart from the two file names, the values end in column 67: nine characters from column 59,
  // eleven from 57 and fifteen from 53 all do. STATION ends there as well, and its field carries
  // four more blanks up to column 71.
  const std::vector<std::string> expected = {
      line_at({{30, " Spec. file"}, {50, c.specfile}}),
      line_at({{30, " Data file "}, {50, c.spec.data_filename}}),
      "",
      line_at({{30, " Historical Period Begins"}, {59, "     1901"}}),
      line_at({{30, " Historical Period Ends"}, {59, "     1910"}}),
      line_at({{30, " Length of Historical Period"}, {59, "       10"}}),
      line_at({{30, " Total No. of Observations"}, {59, "       10"}}),
      line_at({{30, " Years Without Information"}, {59, "        0"}}),
      line_at({{30, " Number of Peaks"}, {59, "        7"}}),
      line_at({{30, " Peaks Not Used"}, {59, "        1"}}),
      line_at({{30, " Systematic Peaks"}, {59, "        5"}}),
      line_at({{30, " Historic Peaks"}, {59, "        1"}}),
      line_at({{30, " Years of Historic Record"}, {59, "       10"}}),
      line_at({{30, " Skew Option"}, {61, "STATION    "}}),
      line_at({{30, " Generalized Skew"}, {59, "     0.00"}}),
      line_at({{30, " Standard Error"}, {59, "   0.5500"}}),
      line_at({{30, " (Pseudo)-MSE Employed"}, {53, "      0.100E+11"}}),
      line_at({{30, " Gage Base Discharge"}, {59, "      0.0"}}),
      line_at({{30, " Low-Outlier Bound"}, {57, "Iterated GB"}}),
  };
  for (size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(l[at + i], expected[i]) << "summary line " << i;
  EXPECT_EQ(find_line(l, label30(" Cens.")), std::string::npos) << "no CLT lines without CLT";
}

TEST(ReportSummary, LeftTailCensoringLines) {
  struct CltCase {
    double lqclt;
    const char* threshold;  // F9.1 of 10^lqclt
  };
  // -99 stands for no threshold and prints as 0.0, and the middle value survives the trip through
  // log10. For 12 the number 1000000000000.0 needs 15 characters, more than the nine of the field,
  // so the field fills with asterisks.
  for (const CltCase& k : {CltCase{-99.0, "      0.0"}, CltCase{std::log10(1234.5), "   1234.5"},
                           CltCase{12.0, "*********"}}) {
    Case c = standard_case();
    c.spec.clt = true;
    c.spec.pctclt = 25.0;
    c.counts.lqclt = k.lqclt;
    const std::vector<std::string> l = lines_of(run_report(c).rpt);
    // The two censoring lines have a fixed place between the base discharge and the low-outlier
    // bound, so all three following lines are checked by their distance from this one.
    const size_t at = find_line(l, label30(" Gage Base Discharge"));
    ASSERT_NE(at, std::string::npos);
    EXPECT_EQ(l[at + 1], line_at({{30, " Cens. Left Tail Pct"}, {59, "     25.0"}}));
    EXPECT_EQ(l[at + 2], line_at({{30, " Cens. Threshold (Q)"}, {59, k.threshold}}));
    EXPECT_EQ(l[at + 3], line_at({{30, " Low-Outlier Bound"}, {57, "Iterated GB"}}));
  }
}

TEST(ReportLowOutliers, IteratedTestBranch) {
  const Case c = standard_case();
  const std::vector<std::string> l = lines_of(run_report(c).rpt);
  const size_t at = find_line(l, label30(" Low-Outlier Bound"));
  ASSERT_NE(at, std::string::npos);
  // One line for the kind of test, four for each of the two passes and one for the count. The pass
  // number stands in column 49 or 51 because it follows directly on labels of 19 and 21
  // characters. Critical value and threshold are stored as logs and printed as flows, 400.0 and
  // 500.0.
  const std::vector<std::string> expected = {
      line_at({{30, " Low-Outlier Bound"}, {57, "Iterated GB"}}),
      line_at({{30, " Iteration"}, {59, "        1"}}),
      line_at({{30, " - No. LOs in Iter."}, {49, " 1"}, {59, "        1"}}),
      line_at({{30, " - Crit. Val. Iter."}, {49, " 1"}, {59, "    400.0"}}),
      line_at({{30, " - Thresh. Val. Iter."}, {51, " 1"}, {59, "    500.0"}}),
      line_at({{30, " Iteration"}, {59, "        2"}}),
      line_at({{30, " - No. LOs in Iter."}, {49, " 2"}, {59, "        0"}}),
      line_at({{30, " - Crit. Val. Iter."}, {49, " 2"}, {59, "    400.0"}}),
      line_at({{30, " - Thresh. Val. Iter."}, {51, " 2"}, {59, "    500.0"}}),
      line_at({{30, " Number of Censored Obs."}, {59, "        1"}}),
  };
  for (size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(l[at + i], expected[i]) << "line " << i;
}

// The censored count is the count of the last pass that found any.
TEST(ReportLowOutliers, CensoredCountOfTheLastPassWithLowOutliers) {
  struct CountCase {
    std::vector<int> nlow;
    const char* expected;
  };
  // In the first case the answer is 3, neither the sum 5 nor the 0 of the final pass. The last
  // case looks back over three empty passes to the 1 of the first. When no pass found any, the
  // count is 0.
  const std::vector<CountCase> cases = {
      {{2, 3, 0}, "        3"}, {{0}, "        0"}, {{4, 0}, "        4"}, {{1, 0, 0, 0}, "        1"}};
  for (const CountCase& k : cases) {
    Case c = standard_case();
    // Set together with the entries below. For a single pass, the second entry left by
    // standard_case lies beyond this count.
    c.fit.state.passes.ngbiter = static_cast<int>(k.nlow.size());
    for (size_t j = 0; j < k.nlow.size(); ++j) {
      c.fit.state.passes.nlow_v[j] = k.nlow[j];
      c.fit.state.passes.gbcrit_v[j] = -99.0;  // too few exact peaks: prints as 0.0
      c.fit.state.passes.gbthresh_v[j] = -99.0;
    }
    const std::string rpt = run_report(c).rpt;
    const std::vector<std::string> l = lines_of(rpt);
    const size_t at = find_line(l, label30(" Number of Censored Obs."));
    ASSERT_NE(at, std::string::npos);
    EXPECT_EQ(l[at], line_at({{30, " Number of Censored Obs."}, {59, k.expected}}));
    EXPECT_NE(find_line(l, line_at({{30, " - Crit. Val. Iter."}, {49, " 1"}, {59, "      0.0"}})), std::string::npos);
  }
}

// LOTHRESH 500, used by the fit.
TEST(ReportLowOutliers, UserSuppliedBranch) {
  Case c = standard_case();
  c.spec.gbthresh0 = 500.0;
  // The log form of gbthresh0; the two must be changed together. The last pass below reports this
  // same threshold, as it does when the fit has used the supplied value.
  c.spec.lgbthresh0 = std::log10(500.0);
  c.fit.state.last_pass.gbthresh = c.spec.lgbthresh0;
  c.fit.state.passes.ngbiter = 1;
  c.fit.state.passes.nlow_v[0] = 2;
  const std::vector<std::string> l = lines_of(run_report(c).rpt);
  const size_t at = find_line(l, label30(" Low-Outlier Bound"));
  ASSERT_NE(at, std::string::npos);
  // Column 55 instead of 57, because this text is two characters longer than "Iterated GB" and
  // both end in column 67.
  EXPECT_EQ(l[at], line_at({{30, " Low-Outlier Bound"}, {55, "User Supplied"}}));
  EXPECT_EQ(l[at + 1], line_at({{30, " User supplied LO Bound"}, {59, "    500.0"}}));
  EXPECT_EQ(l[at + 2], line_at({{30, " Number of Censored Obs."}, {59, "        2"}}));
  // With a supplied bound there is nothing to iterate, so the per-pass lines are absent although
  // ngbiter is 1.
  EXPECT_EQ(find_line(l, label30(" Iteration")), std::string::npos);
}

// No LOTHRESH and too few exact peaks for the test: the single pass finds
// no threshold (-99, as the unset LOTHRESH is) and is still reported as
// the iterated test, not as a user's threshold.
TEST(ReportLowOutliers, NoThresholdFoundIsStillTheIteratedTest) {
  Case c = standard_case();
  c.spec.gbthresh0 = 0.0;
  c.spec.lgbthresh0 = -99.0;
  // The last threshold now equals lgbthresh0, exactly as in the user-supplied case. Comparing
  // those two alone cannot tell the branches apart; the value -99 has to count as unset.
  c.fit.state.last_pass.gbthresh = c.fit.state.last_pass.gbcrit = -99.0;
  c.fit.state.passes.ngbiter = 1;
  c.fit.state.passes.nlow_v[0] = 0;
  c.fit.state.passes.gbcrit_v[0] = c.fit.state.passes.gbthresh_v[0] = -99.0;
  const std::vector<std::string> l = lines_of(run_report(c).rpt);
  const size_t at = find_line(l, label30(" Low-Outlier Bound"));
  ASSERT_NE(at, std::string::npos);
  EXPECT_EQ(l[at], line_at({{30, " Low-Outlier Bound"}, {57, "Iterated GB"}}));
  EXPECT_EQ(l[at + 1], line_at({{30, " Iteration"}, {59, "        1"}}));
  EXPECT_EQ(find_line(l, label30(" User supplied LO Bound")), std::string::npos);
}

TEST(ReportTables, ParametersAndFrequencyRow) {
  const Case c = standard_case();
  const std::vector<std::string> l = lines_of(run_report(c).rpt);
  const size_t at = find_line(l, line_at({{20, "ANNUAL FREQUENCY CURVE PARAMETERS  -- LOG-PEARSON TYPE III"}}));
  ASSERT_NE(at, std::string::npos);
  EXPECT_EQ(l[at - 1], "");
  EXPECT_EQ(l[at - 2], "");
  // The at-site row comes first although its moments are the second triple in cmomsm. The 0.302500
  // is skew_sd squared, not skew_mse.
  const std::vector<std::string> expected = {
      "", "",
      line_at({{10, "Log10 Moments"}, {50, "M"}, {60, "S"}, {70, "G"}}),
      line_at({{10, std::string(65, '-')}}),
      line_at({{10, "EMA, At-Site Data, w/o Reg. Skew"}, {45, "  3.000000  0.300000  0.000000"}}),
      line_at({{10, "EMA, At-Site Data, w/Reg. Skew"}, {45, "  3.500000  0.200000  0.000000"}}),
      "",
      line_at({{15, "MSE of At-Site Skew"}, {45, "    0.123456"}}),
      line_at({{15, "MSE of Regional Skew"}, {45, "    0.302500"}}),
      "", "",
      line_at({{35, "EMA FREQUENCY ESTIMATES"}}),
      "",
      std::string(77, '-'),
      line_at({{1, "Ann. Exc. Prob."}, {18, "EMA Est."}, {31, "Syst. Est."}, {57, "Ci-Low"}, {69, "CI-High"}}),
      std::string(77, '-'),
  };
  for (size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(l[at + 1 + i], expected[i]) << "line " << i;
  // Index of the first EMA-Q row; row i belongs to entry i of pq and yp.
  const size_t rows = at + 1 + expected.size();
  // Row 7: probability 0.5; 10^3; the at-site median 10^3.0; bounds 10^2 and 10^4.
  EXPECT_EQ(l[rows + 6], "EMA-Q 0.5000      1000.00      1000.00" + std::string(13, ' ') + "       100.00     10000.00");
  EXPECT_EQ(l[rows].substr(0, 12), "EMA-Q 0.9950");
  EXPECT_EQ(l[rows + 14].substr(0, 12), "EMA-Q 0.0020");
}

TEST(ReportTables, ThresholdTableWithCappedUpperBound) {
  Case c = standard_case();
  // The row added by left-tail censoring carries an upper bound of 1e99 too.
  c.spec.thresholds.push_back({1901, 1910, 1234.5, 1e99});
  const std::vector<std::string> l = lines_of(run_report(c).rpt);
  const size_t at = find_line(l, line_at({{33, "PERCEPTION THRESHOLDS FOR EMA"}}));
  ASSERT_NE(at, std::string::npos);
  // The eight lines before the title, in order. The lone "1" is what Fortran carriage control uses
  // in the first column to start a new page.
  const std::vector<std::string> before = {"", "", "", std::string(80, '*'), "", "1", "", ""};
  for (size_t i = 0; i < before.size(); ++i) EXPECT_EQ(l[at - before.size() + i], before[i]) << i;
  // Rows follow the order of the list, not of the years: the added row comes last although it
  // starts in 1901. The upper bound 1e99 is shown as 1.00000E+50. The four blanks after T_lower
  // belong to the field, as Fortran's G editing leaves them where an exponent would stand.
  const std::vector<std::string> expected = {
      line_at({{33, std::string(29, '-')}}),
      "",
      line_at({{11, std::string(61, '-')}}),
      line_at({{11, " T"}, {16, "Beg. Year"}, {26, "End Year"}, {48, "T_lower"}, {63, "T_upper"}}),
      line_at({{11, std::string(61, '-')}}),
      line_at({{11, " 1"}, {21, "1901"}, {30, "1905"}, {45, "  5000.0    "}, {57, "    1.00000E+50"}}),
      line_at({{11, " 2"}, {21, "1906"}, {30, "1910"}, {45, "  0.0000    "}, {57, "    1.00000E+50"}}),
      line_at({{11, " 3"}, {21, "1901"}, {30, "1910"}, {45, "  1234.5    "}, {57, "    1.00000E+50"}}),
  };
  for (size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(l[at + 1 + i], expected[i]) << "line " << i;
}

TEST(ReportTables, DataRepresentationRows) {
  const Case c = standard_case();
  const std::vector<std::string> l = lines_of(run_report(c).rpt);
  const size_t at = find_line(l, line_at({{35, "EMA REPRESENTATION OF DATA"}}));
  ASSERT_NE(at, std::string::npos);
  for (int k = 1; k <= 4; ++k) EXPECT_EQ(l[at - k], "") << k;
  const std::string interval = "         5000.0      5000.0        0.10000E+11";
  // 1901 to 1904 are equal and consecutive, so the marker replaces 1902 and 1903. The lower bounds
  // -99 and -6 both show as 0.0, and the upper threshold 99 as 0.10000E+11. For 1908 the table
  // shows the recoded interval up to 500, not a peak.
  const std::vector<std::string> expected = {
      line_at({{35, std::string(26, '-')}}),
      "",
      "     " + c.spec.station,
      "",
      line_at({{13, std::string(63, '-')}}),
      line_at({{13, "Year"}, {25, "Q_lower"}, {40, "Q_upper"}, {52, "T_lower"}, {67, "T_upper"}}),
      line_at({{13, std::string(63, '-')}}),
      "            1901            0.0         5000.0    5000.0        0.10000E+11",
      line_at({{35, "  . . ."}}),
      "            1904            0.0         5000.0    5000.0        0.10000E+11",
      "            1905         6000.0         6000.0    5000.0        0.10000E+11",
      "            1906         2000.0         2000.0    400.00        0.10000E+11",
      "            1907         3000.0         3000.0    400.00        0.10000E+11",
      "            1908            0.0          500.0    400.00        0.10000E+11",
      "            1909         1500.0         1500.0    400.00        0.10000E+11",
      "            1910         8000.0         8000.0    400.00        0.10000E+11",
      "",
  };
  for (size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(l[at + 1 + i], expected[i]) << "line " << i;
}

// The years (or "...") shown by the data representation.
std::vector<std::string> shown_rows(const std::string& rpt) {
  const std::vector<std::string> l = lines_of(rpt);
  size_t at = find_line(l, line_at({{13, "Year"}, {25, "Q_lower"}}));
  std::vector<std::string> shown;
  // Starts past the heading and the rule beneath it and stops at the blank line that closes the
  // table. The year stands in columns 13 to 16, which is offset 12.
  for (at += 2; at < l.size() && !l[at].empty(); ++at) {
    shown.push_back(l[at].find(". . .") != std::string::npos ? "..." : l[at].substr(12, 4));
  }
  return shown;
}

TEST(ReportTables, ElisionRule) {
  const double e = 3.0, t = std::log10(5000.0);
  // An exact peak with an open perception range. Its flow bounds differ from those of cens(), so
  // it ends a censored run even when the years are consecutive.
  auto exact = [](int wy, double v) { return Year{wy, v, v, -99, 99}; };
  auto cens = [t](int wy) { return Year{wy, -99, t, t, 99}; };
  struct ElisionCase {
    const char* name;
    std::vector<Year> years;
    std::vector<std::string> shown;
  };
  // A row belongs to a run when its year follows directly and its four values are the same.
  // However many rows are hidden, one marker stands for them: eight in the first case, one in the
  // third. The row before the last is expected too, even inside a run: 1911 in the gap case and
  // 1904 in the case after it.
  const std::vector<ElisionCase> cases = {
      {"ten censored years collapse to first and last",
       {cens(1901), cens(1902), cens(1903), cens(1904), cens(1905), cens(1906), cens(1907), cens(1908), cens(1909),
        cens(1910), exact(1911, e)},
       {"1901", "...", "1910", "1911"}},
      {"a run of two shows both rows",
       {exact(1901, e), cens(1902), cens(1903), exact(1904, e)},
       {"1901", "1902", "1903", "1904"}},
      {"a run of three hides its middle row",
       {exact(1901, e), cens(1902), cens(1903), cens(1904), exact(1905, e)},
       {"1901", "1902", "...", "1904", "1905"}},
      {"a gap in the years starts a new run",
       {cens(1901), cens(1902), cens(1910), cens(1911), cens(1912)},
       {"1901", "1902", "1910", "1911", "1912"}},
      {"the last row is always shown",
       {exact(1901, e), cens(1902), cens(1903), cens(1904), cens(1905)},
       {"1901", "1902", "...", "1904", "1905"}},
      {"a change of upper threshold alone shows the row",
       {cens(1901), cens(1902), {1903, -99, t, t, 5.0}, cens(1904)},
       {"1901", "1902", "1903", "1904"}},
  };
  for (const ElisionCase& k : cases) {
    Case c = standard_case();
    load_years(c, k.years);
    EXPECT_EQ(shown_rows(run_report(c).rpt), k.shown) << k.name;
  }
}

// Plotting positions worked by hand: thresholds 400 and 5000, bands
// [400, 5000) with 1500, 2000, 3000 and [5000, inf) with 6000, 8000; the
// single-precision ratios 2/10 and 3/4 give exceedance probabilities 0.2 and
// 0.8.  Fit values 10^(3.5 + 0.2 z) with z from scipy's norm.ppf (offline).
TEST(ReportTables, SortedObservations) {
  const Case c = standard_case();
  const std::vector<std::string> l = lines_of(run_report(c).rpt);
  const size_t at = find_line(l, line_at({{20, "        SORTED OBSERVATIONS          "}}));
  ASSERT_NE(at, std::string::npos);
  for (int k = 1; k <= 3; ++k) EXPECT_EQ(l[at - k], "") << k;
  // The top band spans exceedance 0 to 0.2 and holds two peaks: 0.2 * 1/3 = 0.0667 and 0.2 * 2/3 =
  // 0.1333. The next spans 0.2 to 0.8 with three: 0.2 + 0.6 * 1/4 = 0.35, then 0.50 and 0.65. The
  // difference is relative to the fitted value: (6312.7 - 8000) / 6312.7 = -26.73 %. Censored
  // years and the recoded 1908 have no row.
  const std::vector<std::string> expected = {
      line_at({{20, "(Hirsch/Stedinger Plotting Positions)"}}),
      line_at({{20, std::string(37, '-')}}),
      "",
      "",
      line_at({{13, std::string(53, '-')}}),
      line_at({{13, "Year"}, {18, "Plot Pos"}, {31, "Obs. Q"}, {43, "Fit Value Q"}, {60, "% Diff"}}),
      line_at({{13, std::string(53, '-')}}),
      "            1910   0.0667    8000.0         6312.7         -26.73",
      "            1905   0.1333    6000.0         5274.2         -13.76",
      "            1907   0.3500    3000.0         3776.3          20.56",
      "            1906   0.5000    2000.0         3162.3          36.75",
      "            1909   0.6500    1500.0         2648.1          43.36",
  };
  ASSERT_EQ(l.size(), at + 1 + expected.size()) << "the report ends with the sorted observations";
  for (size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(l[at + 1 + i], expected[i]) << "line " << i;
}

TEST(ReportTables, EqualValuesLaterYearFirst) {
  Case c = standard_case();
  const double v = std::log10(2500.0);
  // The lower threshold -99 in all three years leaves a single band, so the positions reduce to
  // rank / (n + 1).
  load_years(c, {{1901, v, v, -99, 99}, {1902, 3.0, 3.0, -99, 99}, {1903, v, v, -99, 99}});
  const std::vector<std::string> l = lines_of(run_report(c).rpt);
  const size_t at = find_line(l, line_at({{13, "Year"}, {18, "Plot Pos"}}));
  ASSERT_NE(at, std::string::npos);
  // Heading, rule and three rows, which also guards the indexes used below.
  ASSERT_EQ(l.size(), at + 5);
  // Weibull positions 1/4, 2/4, 3/4: 1901 and 1903 tie, 1903 comes first.
  EXPECT_EQ(l[at + 2].substr(0, 25), "            1903   0.2500");
  EXPECT_EQ(l[at + 3].substr(0, 25), "            1901   0.5000");
  EXPECT_EQ(l[at + 4].substr(0, 25), "            1902   0.7500");
}

TEST(ReportCsv, LinesInOrder) {
  const Case c = standard_case();
  const Output out = run_report(c);
  const std::vector<std::string> l = lines_of(out.csv);
  ASSERT_EQ(l.size(), 5u + 3 + 1 + 15 + 2 + 1 + 5);
  EXPECT_EQ(l[0], c.spec.station);
  EXPECT_EQ(l[1], "Spec. file," + c.specfile);
  EXPECT_EQ(l[2], "Data file ," + c.spec.data_filename);
  EXPECT_EQ(l[3], "Historical Period Begins,     1901");
  EXPECT_EQ(l[4], "Historical Period Ends,     1910");
  // The moments of the fit with regional skew, the first triple of cmomsm, with the variance 0.04
  // turned into 0.2.
  EXPECT_EQ(l[5], "     Moments,3.5000    ,.20000    ,0.0000    ");
  EXPECT_EQ(l[6], "");
  EXPECT_EQ(l[7], "");
  EXPECT_EQ(l[8], "          PP,   RetPeriod,     Z-Score,       Q_Est,        CI_L,        CI_U");
  // Probability 0.5: exceedance 0.5, return period 2, quantile 10^3, bounds 10^2 and 10^4.
  EXPECT_EQ(l[15].substr(0, 26), " 0.50000    ,  2.0000    ,");
  // Offset 38 skips the Z-Score field at 26 to 37, so its text for probability 0.5 is not compared
  // here.
  EXPECT_EQ(l[15].substr(38), ",  1000.0    ,  100.00    ,  10000.    ");
  EXPECT_EQ(l[24], "");
  EXPECT_EQ(l[25], "");
  EXPECT_EQ(l[26], "          WY,          PP,     Z-Score,          Ql,          Qu,       Q-fit");
  // 1910: exceedance 1/15 of the top band (E form below 0.1), z 1.50109 (scipy).
  EXPECT_EQ(l[27], "        1910, 0.66667E-01,  1.5011    ,  8000.0    ,  8000.0    ,  6312.7    ");
  const char* years[] = {"1910", "1905", "1907", "1906", "1909"};
  // The year is right-aligned in a field of 12 characters, so it begins at offset 8.
  for (int k = 0; k < 5; ++k) EXPECT_EQ(l[27 + k].substr(8, 4), years[k]);
  EXPECT_TRUE(layout::check_csv(out.csv).problems.empty());
}

// Writing the report and the CSV lines to one stream shows where each CSV
// line falls among the report sections.
TEST(ReportCsv, InterleavedWithTheReportSections) {
  const Case c = standard_case();
  std::ostringstream both;
  write_report(both, &both, c.specfile, c.spec, c.ema, c.counts, c.fit, kDate, c.warnings);
  const std::vector<std::string> l = lines_of(both.str());
  const size_t gage = find_line(l, label30(" Gage Base Discharge"));
  ASSERT_NE(gage, std::string::npos);
  // The five CSV head lines come directly after the base discharge, which pushes the low-outlier
  // line from distance 1 to distance 6.
  EXPECT_EQ(l[gage + 1], c.spec.station);
  EXPECT_EQ(l[gage + 5].substr(0, 23), "Historical Period Ends,");
  EXPECT_EQ(l[gage + 6], label30(" Low-Outlier Bound") + std::string(9, ' ') + "Iterated GB");
  const size_t heads = find_line(l, "Ann. Exc. Prob.");
  ASSERT_NE(heads, std::string::npos);
  EXPECT_EQ(l[heads + 2].substr(0, 12), "     Moments");
  EXPECT_EQ(l[heads + 5].substr(0, 14), "          PP, ");
  // Report row and CSV row alternate for each quantile. A comma at offset 12, after the first
  // 12-character field, identifies the CSV row.
  for (int i = 0; i < kNumQuantiles; ++i) {
    EXPECT_EQ(l[heads + 6 + 2 * i].substr(0, 5), "EMA-Q") << i;
    EXPECT_EQ(l[heads + 7 + 2 * i].substr(12, 1), ",") << i;
  }
  // The search starts at the frequency table because the report heading holds the same station
  // line.
  const size_t station2 = find_line(l, "     " + c.spec.station, heads);
  ASSERT_NE(station2, std::string::npos);
  // One blank line comes from the report and two from the CSV. The CSV heading follows them,
  // before the rule of the data table.
  EXPECT_EQ(l[station2 + 1], "");
  EXPECT_EQ(l[station2 + 2], "");
  EXPECT_EQ(l[station2 + 3], "");
  EXPECT_EQ(l[station2 + 4].substr(0, 14), "          WY, ");
  EXPECT_EQ(l[station2 + 5], line_at({{13, std::string(63, '-')}}));
  const size_t sorted = find_line(l, line_at({{13, "Year"}, {18, "Plot Pos"}}));
  ASSERT_NE(sorted, std::string::npos);
  // Heading and rule, then five pairs of a report row and a CSV row.
  ASSERT_EQ(l.size(), sorted + 2 + 10);
  for (int k = 0; k < 5; ++k) {
    EXPECT_EQ(l[sorted + 2 + 2 * k].substr(0, 1), " ") << k;
    EXPECT_EQ(l[sorted + 3 + 2 * k].substr(12, 1), ",") << k;
  }
}

TEST(ReportCsv, NothingWithoutCsvFile) {
  const Case c = standard_case();
  const Output with = run_report(c, true);
  const Output without = run_report(c, false);
  EXPECT_EQ(without.csv, "");
  // The report must not depend on whether a CSV is written, so the two texts are compared whole.
  EXPECT_EQ(with.rpt, without.rpt);
}

TEST(ReportLayoutChecker, StandardReportPasses) {
  const Case c = standard_case();
  const layout::Result r = layout::check_report(run_report(c).rpt);
  for (const std::string& p : r.problems) ADD_FAILURE() << p;
  // The counts show that the checker recognised the rows and did not merely find no fault with
  // them. The eight representation rows are 1901, 1904 and 1905 to 1910; the two hidden years
  // appear as the single elision.
  EXPECT_EQ(r.seen.at("EMA-Q"), kNumQuantiles);
  EXPECT_EQ(r.seen.at("threshold row"), 2);
  EXPECT_EQ(r.seen.at("representation row"), 8);
  EXPECT_EQ(r.seen.at("elision"), 1);
  EXPECT_EQ(r.seen.at("observation row"), 5);
  EXPECT_EQ(r.seen.at(" Iteration"), 2);
  EXPECT_EQ(r.seen.at(" Spec. file"), 1);
}

// The checker must catch a value or a label out of its columns.
TEST(ReportLayoutChecker, CatchesMisplacedFields) {
  const Case c = standard_case();
  const std::string good = run_report(c).rpt;
  struct Mutation {
    const char* name;
    std::string from, to;
  };
  // Each entry replaces the first occurrence of a text in a good report. The first two change the
  // length, so what follows on that line moves too. The others keep it: in the 1906 row the year
  // moves one column left while 2000.0 stays in place, and in the last entry the number takes two
  // decimals within the same 14 characters.
  const std::vector<Mutation> mutations = {
      {"I9 value one column left", line_at({{30, " Historical Period Ends"}, {59, "     1910"}}),
       line_at({{30, " Historical Period Ends"}, {58, "     1910"}})},
      {"label one column right", label30(" Systematic Peaks"), std::string(30, ' ') + " Systematic Peaks"},
      {"wrong decimals in F9.1", line_at({{59, "    500.0"}}).substr(58), "   500.00"},
      {"EMA-Q value in the 13-blank gap", "      1000.00" + std::string(13, ' '),
       "      1000.00" + std::string(12, ' ') + "1"},
      {"representation row shifted", "            1906         2000.0", "           1906          2000.0"},
      {"observation row with a G field not in G form", "    6312.7    ", "     6312.70  "},
  };
  for (const Mutation& m : mutations) {
    const size_t at = good.find(m.from);
    // The texts must occur exactly as the standard report prints them, so a change of layout or of
    // standard_case has to be carried over to this list.
    ASSERT_NE(at, std::string::npos) << m.name;
    // A fresh copy for each entry, so the checker meets one misplaced field at a time.
    std::string bad = good;
    bad.replace(at, m.from.size(), m.to);
    EXPECT_FALSE(layout::check_report(bad).problems.empty()) << m.name;
  }
}

TEST(ReportEmpty, NoRetainedYearWritesEmptyTables) {
  Case c = standard_case();
  // Sets n and n_true to 0 while counts.n stays at 10: a record with observations of which no year
  // was kept.
  load_years(c, {});
  c.counts.n = 10;
  const Output out = run_report(c);
  const layout::Result r = layout::check_report(out.rpt);
  for (const std::string& p : r.problems) ADD_FAILURE() << p;
  // Uses count() because the key is missing when no such row was seen, and at() would throw.
  EXPECT_EQ(r.seen.count("representation row"), 0u);
  EXPECT_EQ(r.seen.count("observation row"), 0u);
  const std::vector<std::string> l = lines_of(out.rpt);
  EXPECT_NE(find_line(l, label30(" Historical Period Begins")), std::string::npos);
  // The prefix search would also accept a line with a value, so the whole line is compared: the
  // label stands alone when there is no first year.
  EXPECT_EQ(l[find_line(l, label30(" Historical Period Begins"))], label30(" Historical Period Begins"));
  // The report still ends with the heading and rule of the sorted observations, with no rows
  // beneath.
  EXPECT_EQ(l.back(), line_at({{13, std::string(53, '-')}}));
  for (const char* bad : {"nan", "NaN", "Infinity", "-inf"}) EXPECT_EQ(out.rpt.find(bad), std::string::npos) << bad;
  EXPECT_EQ(lines_of(out.csv)[3], "Historical Period Begins,");
}

TEST(ReportNonFinite, AsterisksAcrossTheField) {
  Case c = standard_case();
  // Entry 6 is the 0.5 row. The at-site estimate beside it comes from the moments and still prints
  // as 1000.00, so one bad value must not spoil its neighbours.
  c.fit.yp[6] = 1e300;                                   // 10^yp overflows
  c.fit.ci_low[6] = std::nan("");                        // not a number
  c.fit.state.at_site_skew_mse = std::nan("");
  const std::vector<std::string> l = lines_of(run_report(c).rpt);
  // Thirteen asterisks fill the width of a quantile field. The blank gap of 13 columns stays in
  // place, which keeps the confidence bound in its own column.
  EXPECT_NE(find_line(l, "EMA-Q 0.5000*************      1000.00" + std::string(13, ' ') + "*************"),
            std::string::npos);
  EXPECT_NE(find_line(l, line_at({{15, "MSE of At-Site Skew"}, {45, "************"}})), std::string::npos);
}

}  // namespace
}  // namespace torrenta
