// Tests of reading the specification file and deriving its settings.
#include "inputs/spec_file.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <filesystem>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "owned_current.h"
#include "rundata/warnings.h"
#include "utilityfuncs/file_names.h"
#include "utilityfuncs/fortran_format.h"
#include "utilityfuncs/input_line.h"
#include "utilityfuncs/run_stop.h"

namespace torrenta {
namespace {

namespace fs = std::filesystem;

std::string upper(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

// Reads `text` as a specification file named "t.spc"; the console is kept.
class SpecRead : public ::testing::Test {
 protected:
  void SetUp() override { set_console_stream(&console_); }
  void TearDown() override {
    close_output_channels();
    set_console_stream(nullptr);
  }
  int read(const std::string& text, RunSpec& spec, const std::string& name = "t.spc") {
    std::istringstream in(text);
    std::string csv(80, ' ');
    return read_spec_file(in, name, spec, csv);
  }
  RunSpec read(const std::string& text) {
    RunSpec spec;
    read(text, spec);
    return spec;
  }
  // Expects the text to stop the run with an input error naming `where`.
  void expect_input_error(const std::string& text, const std::vector<std::string>& where) {
    console_.str("");
    RunSpec spec;
    try {
      read(text, spec);
      derive_spec(spec);
      ADD_FAILURE() << "no stop for:\n" << text;
    } catch (const RunStop& s) {
      EXPECT_EQ(s.status(), kExitInputError) << text;
      for (const std::string& w : where)
        EXPECT_NE(console_.str().find(w), std::string::npos) << console_.str() << " lacks " << w;
    }
  }
  std::ostringstream console_;
};

// The defaults hold where a file leaves a setting out; a file of nothing but
// comment lines (an empty one too) is no specification file at all.
TEST_F(SpecRead, DefaultsOfAnEmptyFile) {
  expect_input_error("", {"t.spc", "no keyword line"});
  expect_input_error("# a comment\n\nplain words\n", {"t.spc", "no keyword line"});
  RunSpec s = read("GENSKEW ,\n");  // a null value: nothing set
  EXPECT_EQ(s.data_filename, std::string(80, ' '));
  EXPECT_EQ(s.station, std::string(80, ' '));
  EXPECT_EQ(trim_trailing(s.skew_opt), "STATION");
  EXPECT_EQ(s.skew_opt.size(), 132u);
  EXPECT_EQ(s.skew_gen, 1e-99);
  EXPECT_EQ(s.skew_mse, 1e-99);
  EXPECT_EQ(s.skew_sd, std::sqrt(1e-99));
  EXPECT_EQ(s.beg_year, -99);
  EXPECT_EQ(s.end_year, -99);
  EXPECT_EQ(s.hist_period, -99);
  EXPECT_EQ(s.gbthresh0, 1e-99);
  EXPECT_EQ(s.gage_base_q, 1e-99);
  EXPECT_FALSE(s.csv_file);
  EXPECT_FALSE(s.clt);
  EXPECT_TRUE(s.thresholds.empty());
  EXPECT_EQ(s.lo_hist, 1e-99);
  EXPECT_EQ(s.hi_sys, 1e-99);
  EXPECT_EQ(s.hi_thresh, 1e-99);
  EXPECT_EQ(s.latitude, -99.0);
  EXPECT_EQ(s.longitude, -99.0);
  s.source.clear();  // settings not read from a file: the period is not checked
  derive_spec(s);
  EXPECT_EQ(s.n, 1);  // the single year -99
  EXPECT_EQ(s.hist_period, 1);
  EXPECT_EQ(s.skew_mse, 1e10);
  EXPECT_DOUBLE_EQ(s.lgbthresh0, -99.0);
}

struct KeyCase {
  const char* text;
  std::function<bool(const RunSpec&)> holds;
  const char* what;
};

TEST_F(SpecRead, KeywordTable) {
  const std::vector<KeyCase> cases = {
      {"begyear 1900", [](const RunSpec& s) { return s.beg_year == 1900; }, "lower-case keyword"},
      {"   BEGYEAR 1900", [](const RunSpec& s) { return s.beg_year == 1900; }, "leading blanks"},
      {"BEGYEARS 1900\nCLT 5", [](const RunSpec& s) { return s.beg_year == -99; }, "extra letters ignored"},
      {"ENDYEAR 2000", [](const RunSpec& s) { return s.end_year == 2000; }, "ENDYEAR"},
      {"HISTPERIOD 130", [](const RunSpec& s) { return s.hist_period == 130; }, "HISTPERIOD"},
      {"GENSKEW -0.3", [](const RunSpec& s) { return s.skew_gen == -0.3; }, "GENSKEW"},
      {"SKEWSD 0.55", [](const RunSpec& s) { return s.skew_sd == 0.55 && s.skew_mse == 0.55 * 0.55; }, "SKEWSD"},
      {"SKEWMSE 0.25", [](const RunSpec& s) { return s.skew_mse == 0.25 && s.skew_sd == 0.5; }, "SKEWMSE"},
      {"SKEWOPT weighted", [](const RunSpec& s) { return trim_trailing(s.skew_opt) == "WEIGHTED"; }, "SKEWOPT upper-cased"},
      {"SKEWOPT General/Var", [](const RunSpec& s) { return trim_trailing(s.skew_opt) == "GENERAL/VAR"; }, "SKEWOPT slash"},
      {"URB/REG 0.4", [](const RunSpec& s) { return s.urb_reg == 0.4; }, "URB/REG"},
      {"urb/reg 0.4", [](const RunSpec& s) { return s.urb_reg == 0.4; }, "urb/reg"},
      {"LOHIST 120", [](const RunSpec& s) { return s.lo_hist == 120.0; }, "LOHIST"},
      {"LOTHRESH 250", [](const RunSpec& s) { return s.gbthresh0 == 250.0; }, "LOTHRESH"},
      {"LOTYPE MGBT", [](const RunSpec& s) { return s.lo_test == LowOutlierTest::kMultipleGrubbsBeck; }, "LOTYPE MGBT"},
      {"lotype mgbt", [](const RunSpec& s) { return s.lo_test == LowOutlierTest::kMultipleGrubbsBeck; }, "LOTYPE in lower case"},
      {"LOTYPE MGBT\nLOTYPE GB", [](const RunSpec& s) { return s.lo_test == LowOutlierTest::kGrubbsBeck; }, "the last LOTYPE holds"},
      {"LOTHRESH 250\nLOTYPE MGBT", [](const RunSpec& s) { return s.gbthresh0 == 250.0 && s.lo_test == LowOutlierTest::kMultipleGrubbsBeck; }, "LOTYPE beside LOTHRESH"},
      {"GENSKEW 0.1", [](const RunSpec& s) { return s.lo_test == LowOutlierTest::kGrubbsBeck; }, "GB without a LOTYPE line"},
      {"HISYS 9000", [](const RunSpec& s) { return s.hi_sys == 9000.0; }, "HISYS"},
      {"HITHRESH 8000", [](const RunSpec& s) { return s.hi_thresh == 8000.0; }, "HITHRESH"},
      {"GAGEBASE 0", [](const RunSpec& s) { return s.gage_base_q == 1e-99; }, "GAGEBASE floored"},
      {"GAGEBASE 150", [](const RunSpec& s) { return s.gage_base_q == 150.0; }, "GAGEBASE"},
      {"LATITUDE 41.5", [](const RunSpec& s) { return s.latitude == 41.5; }, "LATITUDE"},
      {"LONGITUDE -112.25", [](const RunSpec& s) { return s.longitude == -112.25; }, "LONGITUDE"},
      {"CLT 10", [](const RunSpec& s) { return s.clt && s.pctclt == 10.0; }, "CLT"},
      {"CSV NO", [](const RunSpec& s) { return !s.csv_file; }, "CSV NO"},
      {"TABLES NO", [](const RunSpec& s) { return !s.tables_file; }, "TABLES NO"},
      {"SITE 03335500", [](const RunSpec& s) { return s.site == "03335500"; }, "SITE keeps its leading zero"},
      {"UNITS m3/s", [](const RunSpec& s) { return s.units == "m3/s"; }, "UNITS"},
      {"BEGYEAR 1900", [](const RunSpec& s) { return s.site.empty() && s.units.empty(); }, "no SITE, no UNITS"},
      {"I 'data/peaks.txt'", [](const RunSpec& s) { return s.data_filename == pad_field("data/peaks.txt", 80); }, "quoted name"},
      {"I data/peaks.txt", [](const RunSpec& s) { return s.data_filename == pad_field("data/peaks.txt", 80); }, "unquoted name runs to the blank"},
      {"I 'my data/peaks.txt'", [](const RunSpec& s) { return s.data_filename == pad_field("my data/peaks.txt", 80); }, "quoted name with a blank"},
      {"O report.txt", [](const RunSpec& s) { return s.output_filename == pad_field("report.txt", 80); }, "O"},
      {"GENSKEW -3.5D-1", [](const RunSpec& s) { return s.skew_gen == -0.35; }, "D exponent"},
      {"THRESHOLD 1900 1950 5000 1e99",
       [](const RunSpec& s) {
         return s.thresholds.size() == 1 && s.thresholds[0].tyr_beg == 1900 &&
                s.thresholds[0].tyr_end == 1950 && s.thresholds[0].tl_in == 5000.0 &&
                s.thresholds[0].tu_in == 1e99;
       },
       "THRESHOLD"},
      {"# BEGYEAR 1900\nrandom words here\n\nCLT 5", [](const RunSpec& s) { return s.beg_year == -99; }, "comments ignored"},
  };
  for (const KeyCase& c : cases) EXPECT_TRUE(c.holds(read(c.text))) << c.what << ": " << c.text;
}

TEST_F(SpecRead, LaterLineReplacesEarlierAndThresholdsAppend) {
  RunSpec s = read("BEGYEAR 1900\nBEGYEAR 1910\nSKEWSD 0.55\nSKEWMSE 0.1\n"
                   "THRESHOLD 1900 1950 5000 1e99\nTHRESHOLD 1951 2000 0 1e99\n"
                   "GENSKEW 0.1\nGENSKEW ,\nI first.txt\nI second.txt\n");
  EXPECT_EQ(s.beg_year, 1910);
  EXPECT_EQ(s.skew_mse, 0.1);
  EXPECT_EQ(s.skew_sd, std::sqrt(0.1));
  ASSERT_EQ(s.thresholds.size(), 2u);
  EXPECT_EQ(s.thresholds[1].tyr_beg, 1951);
  EXPECT_EQ(s.thresholds[1].tl_in, 0.0);
  EXPECT_EQ(s.skew_gen, 0.1);  // a null value keeps the earlier one
  EXPECT_EQ(s.data_filename, pad_field("second.txt", 80));
  RunSpec r = read("SKEWMSE 0.1\nSKEWSD 0.55\n");
  EXPECT_EQ(r.skew_sd, 0.55);
  EXPECT_EQ(r.skew_mse, 0.55 * 0.55);
}

TEST_F(SpecRead, StationCentred) {
  struct Case {
    std::string line;
    int start;  // 0-based first column of the text in the field
    std::string text;
  };
  // j = floor((80 - N) / 2): N = 10 gives 35, N = 11 gives 34, N = 72 gives 4.
  const std::vector<Case> cases = {
      {"STATION Test Creek", 35, "Test Creek"},
      {"STATION    Indented", 34, "   Indented"},  // leading blanks stay in the text
      {"STATION " + std::string(72, 'x'), 4, std::string(72, 'x')},
      {"station Low Case", 36, "Low Case"},
  };
  for (const Case& c : cases) {
    RunSpec s = read(c.line);
    EXPECT_EQ(s.station, std::string(c.start, ' ') + c.text +
                             std::string(80 - c.start - c.text.size(), ' '))
        << c.line;
  }
  RunSpec kept = read("STATION Old Name\nSTATION\nSTATION     \n");
  EXPECT_EQ(kept.station, std::string(36, ' ') + "Old Name" + std::string(36, ' '));
}

TEST_F(SpecRead, PseudoMseOfTheSkewOption) {
  struct Case {
    const char* text;
    double mse;
    double sd;
  };
  const std::vector<Case> cases = {
      {"SKEWOPT WEIGHTED\nSKEWSD 0.5", 0.25, 0.5},
      {"SKEWOPT WEIGHTED", 1e-99, std::sqrt(1e-99)},
      {"SKEWOPT STATION\nSKEWSD 0.5", 1e10, 0.5},
      {"SKEWSD 0.5", 1e10, 0.5},  // no SKEWOPT: STATION
      {"SKEWOPT GENERALIZED\nSKEWMSE 0.09", 0.0, 0.3},
      {"SKEWOPT GENERAL/VAR\nSKEWSD 0.5", -0.25, 0.5},
      {"SKEWOPT WEIGHT\nSKEWSD 0.5", 0.25, 0.5},  // the start of WEIGHTED: WEIGHTED
      {"SKEWOPT generalized\nSKEWSD 0.5", 0.0, 0.5},
  };
  for (const Case& c : cases) {
    RunSpec s = read(std::string("BEGYEAR 1990\nENDYEAR 2000\n") + c.text);
    derive_spec(s);
    EXPECT_DOUBLE_EQ(s.skew_mse, c.mse) << c.text;
    EXPECT_DOUBLE_EQ(s.skew_sd, c.sd) << c.text;
  }
}

// A SKEWOPT word: one of the four options as it stands; the start of
// exactly one of them, in any case, that option with a warning; anything
// else (a word of its own, the start of two options) an input error.
TEST_F(SpecRead, SkewOptionWords) {
  struct Case {
    const char* word;
    const char* option;  // null: an input error
    bool warned;
  };
  const std::vector<Case> cases = {
      {"STATION", "STATION", false},         {"WEIGHTED", "WEIGHTED", false},
      {"GENERALIZED", "GENERALIZED", false}, {"GENERAL/VAR", "GENERAL/VAR", false},
      {"WEIGHT", "WEIGHTED", true},          {"w", "WEIGHTED", true},
      {"Stat", "STATION", true},             {"GENERALI", "GENERALIZED", true},
      {"GENERAL/", "GENERAL/VAR", true},     {"GEN", nullptr, false},
      {"GENERAL", nullptr, false},           {"G", nullptr, false},
      {"REGIONAL", nullptr, false},          {"WEIGHTEDX", nullptr, false},
      {"WIEGHTED", nullptr, false},          {"STATON", nullptr, false},
  };
  for (const Case& c : cases) {
    const std::string text = std::string("BEGYEAR 1990\nENDYEAR 2000\nSKEWOPT ") + c.word + "\n";
    if (!c.option) {
      expect_input_error(text, {"t.spc, line 3, SKEWOPT: \"" + upper(c.word) +
                                    "\" is not an option; write STATION, WEIGHTED, GENERALIZED or GENERAL/VAR"});
      continue;
    }
    Owned<RunWarnings> warnings;
    const RunSpec s = read(text);
    EXPECT_EQ(trim_trailing(s.skew_opt), c.option) << c.word;
    EXPECT_EQ(s.skew_opt.size(), static_cast<std::size_t>(kSkewOptWidth)) << c.word;
    const std::vector<std::string> said = {"t.spc, line 3, SKEWOPT: \"" + upper(c.word) + "\" is read as " +
                                           c.option + "; write the whole word"};
    EXPECT_EQ(warnings.get().items, c.warned ? said : std::vector<std::string>()) << c.word;
  }
}

// COMPARE: the skew options besides the main one, in the order given, each
// a copy of the settings with only its skew option and pseudo-MSE changed;
// repeats and the main option (also one a later SKEWOPT names) left out.
TEST_F(SpecRead, ComparedSkewOptions) {
  struct Case {
    const char* text;
    std::vector<std::pair<const char*, double>> compared;  // option and pseudo-MSE
    int warnings;                                          // for shortened words
  };
  const std::vector<Case> cases = {
      {"SKEWOPT WEIGHTED\nGENSKEW -0.1\nSKEWSD 0.5\nCOMPARE STATION GENERALIZED\n",
       {{"STATION", 1e10}, {"GENERALIZED", 0.0}}, 0},
      {"COMPARE weighted Station\nCOMPARE GENERAL/VAR weighted station\nSKEWOPT WEIGHTED\nGENSKEW 0\nSKEWMSE 0.25\n",
       {{"STATION", 1e10}, {"GENERAL/VAR", -0.25}}, 0},
      {"COMPARE STATION\n", {}, 0},  // no SKEWOPT: the main option is STATION
      {"GENSKEW 0.2\nCOMPARE GENERALI\n", {{"GENERALIZED", 0.0}}, 1},
  };
  for (const Case& c : cases) {
    Owned<RunWarnings> warnings;
    const RunSpec given = read(std::string("BEGYEAR 1990\nENDYEAR 2000\nAEP 0.3\n") + c.text);
    RunSpec main = given;
    derive_spec(main);
    const std::vector<RunSpec> specs = compared_specs(given);
    ASSERT_EQ(specs.size(), c.compared.size()) << c.text;
    for (std::size_t i = 0; i < specs.size(); ++i) {
      EXPECT_EQ(specs[i].skew_opt, pad_field(c.compared[i].first, kSkewOptWidth)) << c.text;
      EXPECT_DOUBLE_EQ(specs[i].skew_mse, c.compared[i].second) << c.text;
      EXPECT_EQ(specs[i].skew_gen, main.skew_gen) << c.text;
      EXPECT_EQ(specs[i].n, main.n) << c.text;
      EXPECT_EQ(specs[i].aeps, main.aeps) << c.text;
      EXPECT_TRUE(specs[i].compare.empty()) << c.text;
    }
    EXPECT_EQ(static_cast<int>(warnings.get().items.size()), c.warnings) << c.text;
  }
}

// A word that is no skew option, an empty COMPARE line, and a compared
// option without the regional skew it needs stop the run naming the line.
TEST_F(SpecRead, ComparedSkewOptionErrors) {
  struct Case {
    const char* text;
    const char* said;
  };
  const std::vector<Case> cases = {
      {"COMPARE STATION REGIONAL", "t.spc, line 3, COMPARE: \"REGIONAL\" is not an option; write STATION, "
                                   "WEIGHTED, GENERALIZED or GENERAL/VAR"},
      {"COMPARE", "t.spc, line 3, COMPARE: needs 1 value after the keyword, found 0"},
      {"COMPARE WEIGHTED", "t.spc, line 3, COMPARE: WEIGHTED needs a regional skew (GENSKEW) and its error "
                           "(SKEWSD or SKEWMSE), which the file does not give"},
      {"COMPARE GENERAL/VAR\nGENSKEW 0.1", "t.spc, line 3, COMPARE: GENERAL/VAR needs its error (SKEWSD or "
                                           "SKEWMSE), which the file does not give"},
      {"SKEWSD 0.3\nCOMPARE STATION\nCOMPARE GENERALIZED",
       "t.spc, line 5, COMPARE: GENERALIZED needs a regional skew (GENSKEW), which the file does not give"},
  };
  for (const Case& c : cases) {
    console_.str("");
    try {
      compared_specs(read(std::string("BEGYEAR 1990\nENDYEAR 2000\n") + c.text + "\n"));
      ADD_FAILURE() << "no stop for:\n" << c.text;
    } catch (const RunStop& s) {
      EXPECT_EQ(s.status(), kExitInputError) << c.text;
      EXPECT_NE(console_.str().find(c.said), std::string::npos) << console_.str() << " lacks " << c.said;
    }
  }
}

TEST_F(SpecRead, DerivedSettings) {
  struct Case {
    const char* text;
    int n;
    int hist_period;
    double lgbthresh0;
  };
  const std::vector<Case> cases = {
      {"BEGYEAR 1901\nENDYEAR 2000", 100, 100, -99.0},
      {"BEGYEAR 1901\nENDYEAR 2000\nHISTPERIOD 150\nLOTHRESH 1000", 100, 150, 3.0},
      {"BEGYEAR 1\nENDYEAR 9999\nLOTHRESH 0", 9999, 9999, -99.0},  // the longest period
  };
  for (const Case& c : cases) {
    RunSpec s = read(c.text);
    derive_spec(s);
    EXPECT_EQ(s.n, c.n) << c.text;
    EXPECT_EQ(s.hist_period, c.hist_period) << c.text;
    EXPECT_DOUBLE_EQ(s.lgbthresh0, c.lgbthresh0) << c.text;
  }
}

// 1000 lines are read; a line after them is an input error naming it (it
// used to be cut off silently).
TEST_F(SpecRead, LinesReadStopAtOneThousand) {
  std::string twelve = "CLT 5\n";
  for (int i = 1; i < 12; ++i) twelve += "comment line\n";
  RunSpec s;
  EXPECT_EQ(read(twelve, s), 12);
  std::string many;
  for (int i = 0; i < 1000; ++i) many += "BEGYEAR 1900\n";
  RunSpec t;
  EXPECT_EQ(read(many, t), 1000);
  EXPECT_EQ(t.beg_year, 1900);
  expect_input_error(many + "BEGYEAR 1950\n", {"t.spc", "line 1001", "more than 1000 lines"});
}

TEST_F(SpecRead, ShortKeywordLinesAreInputErrors) {
  // The first line fills word slots 2 to 5, which a short line must not reuse.
  const std::string full = "THRESHOLD 1900 1950 5000 1e99\n";
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"THRESHOLD 1900 1950 5000", "THRESHOLD"},
      {"BEGYEAR", "BEGYEAR"},
      {"I", "I"},
      {"skewsd", "SKEWSD"},
      {"CSV", "CSV"},
      {"SKEWOPT", "SKEWOPT"},
      {"CLT", "CLT"},
      {"LOTYPE", "LOTYPE"},
  };
  for (const auto& c : cases) expect_input_error(full + c.first + "\n", {"t.spc", "line 2", c.second});
}

// Any word but GB or MGBT is an input error that lists the two.
TEST_F(SpecRead, UnknownLowOutlierTestIsAnInputError) {
  for (const char* word : {"MGB", "GRUBBS", "EMA", "1", "MGBT2"})
    expect_input_error(std::string("BEGYEAR 1950\nLOTYPE ") + word + "\n",
                       {"t.spc", "line 2", "LOTYPE", std::string("\"") + word + "\"", "write GB or MGBT"});
}

TEST_F(SpecRead, UnreadableValuesAreInputErrors) {
  const std::vector<std::pair<std::string, std::vector<std::string>>> cases = {
      {"BEGYEAR 1900.5", {"t.spc", "line 1", "BEGYEAR", "\"1900.5\""}},
      {"\nGENSKEW -0.1x", {"t.spc", "line 2", "GENSKEW", "\"-0.1x\""}},
      {"THRESHOLD 1900 1950 5000 big", {"line 1", "THRESHOLD", "\"big\""}},
      {"THRESHOLD 1900.0 1950 5000 1e99", {"line 1", "THRESHOLD", "\"1900.0\""}},
      {"\n\nLATITUDE N41", {"line 3", "LATITUDE", "\"N41\""}},
  };
  for (const auto& c : cases) expect_input_error(c.first, c.second);
}

// A regional skew beyond -9 to 9, or an error of a skew above 10, is no
// value a skew can have: an input error naming the value and the bound.
// The bounds themselves are taken.
TEST_F(SpecRead, SkewsOutOfRangeAreInputErrors) {
  const std::vector<std::pair<std::string, std::vector<std::string>>> cases = {
      {"SKEWOPT GENERALIZED\nGENSKEW -1e10", {"t.spc", "line 2", "GENSKEW", "-1e10", "-9 to 9"}},
      {"GENSKEW 9.01", {"line 1", "GENSKEW", "9.01", "-9 to 9"}},
      {"SKEWSD 10.5", {"line 1", "SKEWSD", "10.5", "above 10"}},
      {"SKEWMSE 1e10", {"line 1", "SKEWMSE", "1e10", "above 10"}},
      {"SKEWSD -0.1", {"line 1", "SKEWSD", "below zero"}},
  };
  for (const auto& c : cases) expect_input_error(c.first + "\n", c.second);
  const RunSpec s = read("GENSKEW -9\nSKEWSD 10\n");
  EXPECT_EQ(s.skew_gen, -9.0);
  EXPECT_EQ(s.skew_sd, 10.0);
  EXPECT_EQ(read("GENSKEW 9\nSKEWMSE 10\n").skew_mse, 10.0);
}

TEST_F(SpecRead, CapacitiesAreChecked) {
  auto rows = [](int k) {
    std::string t;
    for (int i = 0; i < k; ++i) t += "THRESHOLD 1900 1950 0 1e99\n";
    return t;
  };
  RunSpec s;
  read(rows(100), s);
  EXPECT_EQ(s.thresholds.size(), 100u);
  RunSpec c;
  read(rows(99) + "CLT 10\n", c);
  EXPECT_EQ(c.thresholds.size(), 99u);
  expect_input_error(rows(101), {"t.spc", "line 101", "THRESHOLD", "100"});
  expect_input_error("CLT 10\n" + rows(100), {"t.spc", "CLT", "99"});
  // Years have one to four digits, so a period holds at most 9999 years.
  expect_input_error("BEGYEAR 1\nENDYEAR 20001\n", {"line 2", "ENDYEAR", "20001", "1 to 9999"});
  expect_input_error("BEGYEAR -2000000000\nENDYEAR 2000000000\n", {"line 1", "BEGYEAR"});
}

// CSV YES starts the CSV output at once, named after the
// specification file; the file appears when the outputs are published.
TEST_F(SpecRead, CsvYesCreatesTheFileWhileReading) {
  const fs::path dir = fs::temp_directory_path() / "torrenta_spec_csv";
  fs::remove_all(dir);
  fs::create_directories(dir);
  const std::string spc = (dir / "gauge.v2.spc").string();
  std::istringstream in("CSV YES\nBEGYEAR 1900\n");
  RunSpec s;
  std::string csv(80, ' ');
  EXPECT_EQ(read_spec_file(in, spc, s, csv), 2);
  EXPECT_TRUE(s.csv_file);
  EXPECT_EQ(trim_trailing(csv), (dir / "gauge.csv").string());
  EXPECT_FALSE(fs::exists(dir / "gauge.csv"));
  EXPECT_EQ(publish_outputs(), std::vector<std::string>{(dir / "gauge.csv").string()});
  EXPECT_TRUE(fs::exists(dir / "gauge.csv"));
  close_output_channels();
  fs::remove_all(dir);
}

}  // namespace
}  // namespace torrenta
