// Tests of reading the data file and building the EMA data representation.
#include "inputs/data_file.h"

#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "owned_current.h"
#include "rundata/warnings.h"
#include "utilityfuncs/fortran_format.h"
#include "utilityfuncs/run_stop.h"

namespace torrenta {
namespace {

class DataFile : public ::testing::Test {
 protected:
  void SetUp() override { set_console_stream(&console_); }
  void TearDown() override { set_console_stream(nullptr); }
  int read(const std::string& text, DataRecords& recs) {
    std::istringstream in(text);
    return read_data_file(in, "peaks.txt", recs);
  }
  std::ostringstream console_;
};

// Settings of the period beg..end with the given rows, already derived.
RunSpec period(int beg, int end, std::vector<ThresholdRow> rows, double gage_base = 1e-99) {
  RunSpec s;
  s.beg_year = beg;
  s.end_year = end;
  s.n = end - beg + 1;
  s.thresholds = std::move(rows);
  s.gage_base_q = gage_base;
  return s;
}

DataRecords records(const std::vector<std::pair<int, double>>& peaks) {
  DataRecords r;
  for (const auto& p : peaks) {
    r.wy_in.push_back(p.first);
    r.ql_in.push_back(p.second);
    r.qu_in.push_back(p.second);
  }
  return r;
}

TEST_F(DataFile, ReadsQAndQintRecordsOnly) {
  DataRecords r;
  const int lines = read(
      "Peak flows of a test gauge\n"
      "YEAR FLOW\n"
      "\n"
      "Q 1990 1200\n"
      "q 1991 12000 cfs, estimated\n"
      "QINT 1992 300 450.5\n"
      "  qint 1993 1.2D3 1.5e3\n"
      "QQ 1994 1\n"
      "Q 1995 0\n",
      r);
  EXPECT_EQ(lines, 9);
  const std::vector<int> wy = {1990, 1991, 1992, 1993, 1995};
  const std::vector<double> ql = {1200, 12000, 300, 1200, 0};
  const std::vector<double> qu = {1200, 12000, 450.5, 1500, 0};
  EXPECT_EQ(r.wy_in, wy);
  EXPECT_EQ(r.ql_in, ql);
  EXPECT_EQ(r.qu_in, qu);
}

// 20000 lines are read; a line after them is an input error naming it, not
// a silent cut (years repeat: every year from 1000 twice, then 5000).
TEST_F(DataFile, LinesReadStopAtTwentyThousand) {
  std::string text;
  for (int i = 0; i < 20000; ++i) text += "Q " + std::to_string(1000 + i % 9000) + " 5\n";
  DataRecords r;
  EXPECT_EQ(read(text, r), 20000);
  EXPECT_EQ(r.n_recs(), 20000);
  EXPECT_EQ(r.wy_in.back(), 1000 + 19999 % 9000);
  console_.str("");
  DataRecords more;
  try {
    read(text + "# one line too many\n", more);
    ADD_FAILURE() << "no stop after 20000 lines";
  } catch (const RunStop& s) {
    EXPECT_EQ(s.status(), kExitInputError);
    EXPECT_NE(console_.str().find("peaks.txt, line 20001: more than 20000 lines"), std::string::npos)
        << console_.str();
  }
}

// Two records of one year: a warning names the year, the line of its latest
// record so far and the later line; the first and the last year a file can
// hold included.  Beyond ten such warnings the rest are counted.
TEST_F(DataFile, DuplicateYearsAreNamedWithTheirLines) {
  {
    Owned<RunWarnings> warnings;
    DataRecords r;
    read("Q 9999 5\nQ 1 5\nQ 1500 5\nQ 1 6\nQ 9999 7\nQ 1 8\n", r);
    const std::vector<std::string> expected = {
        "peaks.txt: two records for 1, lines 2 and 4; the later (line 4) is used",
        "peaks.txt: two records for 9999, lines 1 and 5; the later (line 5) is used",
        "peaks.txt: two records for 1, lines 4 and 6; the later (line 6) is used"};
    EXPECT_EQ(warnings.get().items, expected);
    EXPECT_EQ(r.n_recs(), 6);
  }
  Owned<RunWarnings> warnings;
  std::string text;
  for (int y = 2001; y <= 2013; ++y) text += "Q " + std::to_string(y) + " 1\n";
  DataRecords twice;
  read(text + text, twice);
  ASSERT_EQ(warnings.get().items.size(), 11u);
  EXPECT_EQ(warnings.get().items[9],
            "peaks.txt: two records for 2010, lines 10 and 23; the later (line 23) is used");
  EXPECT_EQ(warnings.get().items[10], "3 more years with two records not listed");
}

// A Q flow more than 1000 times below the median of the positive Q flows is
// named with its line; zero flows are neither warned nor part of the median.
// The medians and ratios by hand, in the comments.
TEST_F(DataFile, FlowsFarBelowTheMedianAreNamed) {
  struct Case {
    const char* text;
    std::vector<std::string> warned;  // the lines named, in order
  };
  const std::vector<Case> cases = {
      {"Q 1 1000\nQ 2 3000\nQ 3 5000\n", {}},                     // median 3000
      {"Q 1 1000\nQ 2 3000\nQ 3 5000\nQ 4 3.1\n", {}},          // median 2000: 3.1 is 645 times below
      {"Q 1 1000\nQ 2 3000\nQ 3 5000\nQ 4 1.9\n", {"line 4"}},  // median 2000: 1.9 is 1053 times below
      {"Q 1 0\nQ 2 0\nQ 3 0\nQ 4 2000\nQ 5 4000\n", {}},         // zeros: no warning, median 3000
      {"Q 1 0\nQ 2 0\nQ 3 0\nQ 4 2000\nQ 5 4000\nQ 6 1.5\n", {"line 6"}},  // median 2000: 1333 times
      // Median 30000 (4.16 is 7212 times below); a QINT's bounds are not checked.
      {"QINT 1 0.001 0.002\nQ 2 30000\nQ 3 4.160\nQ 4 50000\n", {"line 3"}},
  };
  for (const Case& c : cases) {
    Owned<RunWarnings> warnings;
    DataRecords r;
    read(c.text, r);
    std::vector<std::string> named;
    for (const std::string& w : warnings.get().items) {
      EXPECT_NE(w.find("times below the median peak"), std::string::npos) << w;
      named.push_back(w.substr(11, w.find(',', 11) - 11));  // after "peaks.txt, "
    }
    EXPECT_EQ(named, c.warned) << c.text;
  }
  Owned<RunWarnings> warnings;
  DataRecords r;
  read("Q 1951 4.160\nQ 1952 23500\nQ 1953 29100\n", r);
  EXPECT_EQ(warnings.get().items,
            std::vector<std::string>{"peaks.txt, line 1, Q: the flow 4.160 lies more than 1000 times "
                                     "below the median peak 23500; check it for a thousands point "
                                     "(4.160 reads as 4.16, not 4160)"});
}

TEST_F(DataFile, ShortAndUnreadableRecordsAreInputErrors) {
  const std::vector<std::pair<std::string, std::vector<std::string>>> cases = {
      {"Q 1990 100 remarks\nQ 1991\n", {"peaks.txt", "line 2", "Q"}},
      {"Q 1990 100 200 300 400\n", {"peaks.txt", "line 1", "Q", "5 numbers where 2"}},
      {"Q 1951 4,160\n", {"line 1", "Q", "thousands separators"}},
      {"QINT 1951 0,5 3\n", {"line 1", "QINT", "decimal commas"}},
      {"Q 10000 100\n", {"line 1", "the year 10000 lies outside 1 to 9999"}},
      {"Q 0 100\n", {"line 1", "the year 0"}},
      {"QINT 1990 100\n", {"peaks.txt", "line 1", "QINT"}},
      {"Q\n", {"line 1", "Q"}},
      {"\nQ 1990.5 100\n", {"line 2", "\"1990.5\""}},
      {"Q 1990 lots\n", {"line 1", "\"lots\""}},
      {"QINT 1990 100 1e400\n", {"QINT", "\"1e400\""}},
  };
  for (const auto& c : cases) {
    console_.str("");
    DataRecords r;
    try {
      read(c.first, r);
      ADD_FAILURE() << "no stop for " << c.first;
    } catch (const RunStop& s) {
      EXPECT_EQ(s.status(), kExitInputError);
      for (const std::string& w : c.second)
        EXPECT_NE(console_.str().find(w), std::string::npos) << console_.str() << " lacks " << w;
    }
  }
}

// One year of each common situation.  Flows are powers of ten so that every
// expected logarithm is an integer: gauge base b = 100 (log 2).
struct YearCase {
  const char* what;
  std::vector<ThresholdRow> rows;  // rows for the single year 2000
  double gage_base;
  bool has_record;
  double q;
  bool kept;
  double lql, lqu, ltl;
  int n_sys, n_historic;
};

TEST_F(DataFile, CommonSituations) {
  const double inf = 1e99;
  const std::vector<YearCase> cases = {
      {"T <= b, Q >= b: exact, systematic", {{2000, 2000, 10, inf}}, 100, true, 1000, true, 3, 3, 2, 1, 0},
      {"T <= b, Q < b: below the gauge base", {{2000, 2000, 10, inf}}, 100, true, 10, true, -99, 2, 2, 1, 0},
      {"T > b, Q >= T: exact, historic", {{2000, 2000, 1000, inf}}, 100, true, 10000, true, 4, 4, 3, 0, 1},
      {"T > b, Q < T: historic interval", {{2000, 2000, 1000, inf}}, 100, true, 200, true, -99, 3, 3, 0, 1},
      {"T > 0, no record", {{2000, 2000, 1000, inf}}, 1e-99, false, 0, true, -99, 3, 3, 0, 0},
      // Under a threshold no flood stays below, a year without a record is
      // one the gauge did not see: no information, not a censored year.
      {"T = 0, no record: no information", {{2000, 2000, 0, inf}}, 1e-99, false, 0, false, 0, 0, 0, 0, 0},
      {"0 < T <= b, no record: no information", {{2000, 2000, 10, inf}}, 100, false, 0, false, 0, 0, 0, 0, 0},
      {"T = b, no record: no information", {{2000, 2000, 100, inf}}, 100, false, 0, false, 0, 0, 0, 0, 0},
      {"T just above b, no record: censored", {{2000, 2000, 1000, inf}}, 100, false, 0, true, -99, 3, 3, 0, 0},
      {"T = 0, default base, flow 0", {{2000, 2000, 0, inf}}, 1e-99, true, 0, true, -99, -99, -99, 1, 0},
      {"default base, T = 10: historic", {{2000, 2000, 10, inf}}, 1e-99, true, 1000, true, 3, 3, 1, 0, 1},
      {"no row covers the year: not used", {{1990, 1999, 0, inf}}, 1e-99, true, 1000, false, 0, 0, 0, 0, 0},
      {"last overlapping row wins", {{1990, 2010, 1000, inf}, {2000, 2000, 0, inf}}, 1e-99, true, 100, true, 2, 2, -99, 1, 0},
      {"first row only when later misses", {{1990, 2010, 1000, inf}, {1980, 1999, 0, inf}}, 1e-99, true, 100, true, -99, 3, 3, 0, 1},
  };
  for (const YearCase& c : cases) {
    RunSpec spec = period(2000, 2000, c.rows, c.gage_base);
    DataRecords recs = c.has_record ? records({{2000, c.q}}) : DataRecords{};
    EmaData ema;
    PeakCounts counts;
    build_ema_data(spec, recs, ema, counts);
    EXPECT_EQ(counts.n, 1) << c.what;
    EXPECT_EQ(counts.n_peaks, c.has_record && c.kept ? 1 : 0) << c.what;
    EXPECT_EQ(counts.n_not_used, c.has_record && !c.kept ? 1 : 0) << c.what;
    EXPECT_EQ(counts.n_sys, c.n_sys) << c.what;
    EXPECT_EQ(counts.n_historic, c.n_historic) << c.what;
    ASSERT_EQ(counts.n_true, c.kept ? 1 : 0) << c.what;
    ASSERT_EQ(ema.n, counts.n_true);
    if (!c.kept) continue;
    EXPECT_EQ(ema.wy[0], 2000);
    EXPECT_DOUBLE_EQ(ema.lql[0], c.lql) << c.what;
    EXPECT_DOUBLE_EQ(ema.lqu[0], c.lqu) << c.what;
    EXPECT_DOUBLE_EQ(ema.ltl[0], c.ltl) << c.what;
    EXPECT_DOUBLE_EQ(ema.ltu[0], 99.0) << c.what;
  }
}

TEST_F(DataFile, CountersAndRetention) {
  // 1901-1910: a row only for 1901-1905 (threshold 1000) and 1908-1910 (0).
  // 1910 has no record under the zero threshold: no information.
  RunSpec spec = period(1901, 1910, {{1901, 1905, 1000, 1e99}, {1908, 1910, 0, 1e99}});
  DataRecords recs = records({{1890, 5}, {1903, 5000}, {1906, 70}, {1908, 100}, {1908, 1000},
                              {1909, 10}, {2011, 9}});
  EmaData ema;
  PeakCounts counts;
  build_ema_data(spec, recs, ema, counts);
  EXPECT_EQ(counts.n, 10);
  // Peaks Not Used: 1890 and 2011 outside the period, 1906 that no row
  // covers; every record is either used (a peak) or not.
  EXPECT_EQ(counts.n_not_used, 3);
  EXPECT_EQ(counts.n_peaks, 4);
  EXPECT_EQ(counts.n_peaks + counts.n_not_used, recs.n_recs());
  EXPECT_EQ(counts.n_sys, 3);       // 1908 twice and 1909
  EXPECT_EQ(counts.n_historic, 1);  // 1903
  EXPECT_EQ(counts.n_sys + counts.n_historic, counts.n_peaks);
  ASSERT_EQ(counts.n_true, 7);      // 1906, 1907 and 1910 dropped
  const std::vector<int> wy = {1901, 1902, 1903, 1904, 1905, 1908, 1909};
  const std::vector<double> lql = {-99, -99, std::log10(5000.0), -99, -99, 3, 1};
  const std::vector<double> lqu = {3, 3, std::log10(5000.0), 3, 3, 3, 1};
  const std::vector<double> ltl = {3, 3, 3, 3, 3, -99, -99};
  EXPECT_EQ(ema.wy, wy);
  for (int i = 0; i < 7; ++i) {
    EXPECT_DOUBLE_EQ(ema.lql[i], lql[i]) << wy[i];
    EXPECT_DOUBLE_EQ(ema.lqu[i], lqu[i]) << wy[i];
    EXPECT_DOUBLE_EQ(ema.ltl[i], ltl[i]) << wy[i];
  }
}

TEST_F(DataFile, NoThresholdRowStopsTheRun) {
  RunSpec spec = period(1901, 1910, {});
  EmaData ema;
  PeakCounts counts;
  try {
    build_ema_data(spec, records({{1905, 100}}), ema, counts);
    ADD_FAILURE() << "no stop";
  } catch (const RunStop& s) {
    EXPECT_EQ(s.status(), kExitSetupStop);
    EXPECT_EQ(console_.str(),
              "  ** Error in Specification File:   **\n  ** Observation thresholds missing **\n");
  }
  // A reversed period has no year, so the test is never made.
  RunSpec reversed = period(1910, 1901, {});
  build_ema_data(reversed, records({{1905, 100}}), ema, counts);
  EXPECT_EQ(counts.n_true, 0);
  EXPECT_EQ(counts.n_not_used, 1);
}

TEST_F(DataFile, LeftTailCensoringAtTenPercentOfThirtyPeaks) {
  // 30 systematic peaks 1000, 2000, ..., 30000 in scrambled order.  p = 3.1,
  // nclt = 3, w = 0.1: lqclt = 0.9 log10 3000 + 0.1 log10 4000
  // = 3.48961512838049243 (mpmath, 30 digits); 10^lqclt = 3087.558026894282.
  const double lqclt = 3.48961512838049243;
  std::vector<std::pair<int, double>> peaks;
  for (int i = 0; i < 30; ++i) peaks.push_back({1971 + i, 1000.0 * ((i * 7) % 30 + 1)});
  RunSpec spec = period(1971, 2000, {{1971, 2000, 0, 1e99}});
  spec.clt = true;
  spec.pctclt = 10;
  EmaData ema;
  PeakCounts counts;
  build_ema_data(spec, records(peaks), ema, counts);
  EXPECT_NEAR(counts.lqclt, lqclt, 1e-13);
  ASSERT_EQ(spec.thresholds.size(), 2u);
  EXPECT_EQ(spec.thresholds[1].tyr_beg, 1971);
  EXPECT_EQ(spec.thresholds[1].tyr_end, 2000);
  EXPECT_NEAR(spec.thresholds[1].tl_in, 3087.558026894282, 1e-9);
  EXPECT_EQ(spec.thresholds[1].tu_in, 1e99);
  ASSERT_EQ(counts.n_true, 30);
  int censored = 0;
  for (int i = 0; i < 30; ++i) {
    const double q = peaks[i].second;
    EXPECT_NEAR(ema.ltl[i], lqclt, 1e-13) << ema.wy[i];
    if (q < 3087.56) {
      ++censored;
      EXPECT_EQ(ema.lql[i], -99.0) << ema.wy[i];
      EXPECT_NEAR(ema.lqu[i], lqclt, 1e-13) << ema.wy[i];
    } else {
      EXPECT_DOUBLE_EQ(ema.lql[i], std::log10(q)) << ema.wy[i];
      EXPECT_EQ(ema.lqu[i], ema.lql[i]);
    }
  }
  EXPECT_EQ(censored, 3);
}

TEST_F(DataFile, LeftTailCensoringFormsAThresholdOnlyWithRoom) {
  struct Case {
    int n_sys;
    double pctclt;
    double lqclt;  // -99: none formed
  };
  // Peaks 100, 200, ..., 100 n_sys.  n_sys = 8, 50 %: p = 4.5, nclt = 4 < 5,
  // lqclt = (log10 400 + log10 500) / 2 = 2.650514997831990598 (mpmath).
  const std::vector<Case> cases = {
      {30, 0, -99},  {4, 50, -99}, {5, 50, -99}, {8, 50, 2.650514997831990598},
      {8, 60, -99},  // p = 5.4, nclt = 5 is not below n_sys - 3 = 5
      {8, 5, -99},   // p = 0.45, nclt = 0
  };
  for (const Case& c : cases) {
    std::vector<std::pair<int, double>> peaks;
    for (int i = 0; i < c.n_sys; ++i) peaks.push_back({1971 + i, 100.0 * (i + 1)});
    RunSpec spec = period(1971, 1971 + c.n_sys - 1, {{1900, 2100, 0, 1e99}});
    spec.clt = true;
    spec.pctclt = c.pctclt;
    EmaData ema;
    PeakCounts counts;
    build_ema_data(spec, records(peaks), ema, counts);
    EXPECT_NEAR(counts.lqclt, c.lqclt, 1e-13) << c.n_sys << " " << c.pctclt;
    EXPECT_EQ(spec.thresholds.size(), c.lqclt == -99 ? 1u : 2u);
    if (c.lqclt == -99) {
      for (int i = 0; i < c.n_sys; ++i) EXPECT_DOUBLE_EQ(ema.lql[i], std::log10(100.0 * (i + 1)));
    }
  }
}

TEST_F(DataFile, RetainedYearsAreLimited) {
  // Years without a record under a positive threshold are censored, retained.
  RunSpec ok = period(1, 10000, {{1, 10000, 1, 1e99}});
  EmaData ema;
  PeakCounts counts;
  build_ema_data(ok, DataRecords{}, ema, counts);
  EXPECT_EQ(counts.n_true, 10000);
  RunSpec big = period(1, 10001, {{1, 10001, 1, 1e99}});
  try {
    build_ema_data(big, DataRecords{}, ema, counts);
    ADD_FAILURE() << "no stop";
  } catch (const RunStop& s) {
    EXPECT_EQ(s.status(), kExitInputError);
    EXPECT_NE(console_.str().find("10001"), std::string::npos);
  }
  // A long period is fine while the years with information fit.
  RunSpec sparse = period(1, 20000, {{1, 10000, 1, 1e99}});
  build_ema_data(sparse, DataRecords{}, ema, counts);
  EXPECT_EQ(counts.n_true, 10000);
  EXPECT_EQ(counts.n, 20000);
}

}  // namespace
}  // namespace torrenta
