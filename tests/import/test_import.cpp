// Import of annual peak-flow files: water years, qualification codes,
// perception thresholds, never-overwritten output names, and a whole import
// followed by an analysis of the result.
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "inputs/data_file.h"
#include "document_parsers.h"
#include "inputs/spec_file.h"
#include "import/import_files.h"
#include "import/peak_file.h"
#include "import/site_record.h"
#include "import/skew_table.h"
#include "import_run.h"

using namespace torrenta;

namespace {

// The lines kept here set the numbering that error tests rely on, and the comment block supplies
// the name that station_text finds by site number. Adding or dropping a line shifts the expected
// error lines in tests that use it. The column names must be followed by the format row before any
// data.
const char* kHeader =
    "# test peaks\n"
    "#\n"
    "# Sites in this file include:\n"
    "#  USGS 01234567 TEST CREEK NEAR NOWHERE, XX\n"
    "#\n"
    "agency_cd\tsite_no\tpeak_dt\tpeak_tm\tpeak_va\tpeak_cd\tgage_ht\n"
    "5s\t15s\t10d\t6s\t8s\t33s\t8s\n";

// Fills seven tab-separated fields to match the seven columns of kHeader, leaving peak_tm and
// gage_ht empty. The tab before the newline is the empty last field: without it the row has six
// fields and the reader refuses it.
std::string row(const std::string& date, const std::string& flow, const std::string& codes = "",
                const std::string& site = "01234567") {
  return "USGS\t" + site + "\t" + date + "\t\t" + flow + "\t" + codes + "\t\n";
}

// Header and body are read as one text, so the line stored in a row or an error counts from the
// top of the header. An ImportError passes through to the caller.
PeakFile parse(const std::string& body) {
  std::istringstream in(std::string(kHeader) + body);
  return read_peak_file(in);
}

// Chains the reader and the site builder and asks for site 01234567 alone, which is the default
// site of row(). An ImportError from either step reaches the test, which is how the tests of
// rejected records catch it.
SiteRecord site(const std::string& body, const ImportOptions& opt = ImportOptions()) {
  return build_site(parse(body), "01234567", opt);
}

// The path has to be absolute, because run_in changes to another folder before the command opens
// the file.
std::string wabash_rdb() { return std::string(TORRENTA_TEST_DIR) + "/import/data/03335500-wabash-lafayette.rdb"; }
std::string three_sites_rdb() { return std::string(TORRENTA_TEST_DIR) + "/import/data/three-sites.rdb"; }

}  // namespace

TEST(WaterYear, OctoberStartsTheNextYearUnlessTheDateIsUncertain) {
  // By its date alone 1943-11-15 would fall in water year 1944; the codes Bd and Bm hold it in
  // 1943. The pair "2,Bm" shows that the code counts anywhere in the comma-separated list, not
  // just in first place.
  struct Case {
    std::string date, codes;
    int expected;
  } cases[] = {
      {"1942-12-30", "", 1943}, {"1943-09-30", "", 1943}, {"1943-10-01", "", 1944},
      {"1943-01-01", "", 1943}, {"1943-11-00", "", 1943},  // unknown day: calendar year
      {"1943-00-00", "", 1943},                             // unknown month
      {"1943-11-15", "Bd", 1943}, {"1943-11-15", "2,Bm", 1943},
  };
  for (const auto& c : cases) {
    PeakFile f = parse(row(c.date, "100", c.codes));
    EXPECT_EQ(water_year(f.rows.at(0)), c.expected) << c.date << " " << c.codes;
  }
}

TEST(PeakFileReader, ReadsRowsCodesAndTheStation) {
  // The lone CR LF after the two rows is a blank line to the reader: it must yield neither a third
  // row nor an error. The second row has an empty flow field, which is kept as a row with has_flow
  // false and not read as zero.
  PeakFile f = parse(row("1950-03-01", "1200", "2,7") + row("1951-04-02", "") + "\r\n");
  ASSERT_EQ(f.rows.size(), 2u);
  EXPECT_EQ(f.rows[0].line, 8);
  EXPECT_DOUBLE_EQ(f.rows[0].flow, 1200.0);
  EXPECT_EQ(f.rows[0].codes, (std::vector<std::string>{"2", "7"}));
  EXPECT_FALSE(f.rows[1].has_flow);
  EXPECT_EQ(station_text(f, "01234567"), "USGS 01234567 TEST CREEK NEAR NOWHERE, XX");
}

TEST(PeakFileReader, BadInputNamesTheLine) {
  struct Case {
    std::string text;
    int line;
    std::string words;
  } cases[] = {
      {"just some text\nmore text\n", 1, "not an RDB"},
      {"agency_cd\tsite_no\tpeak_dt\tpeak_cd\n5s\t15s\t10d\t33s\n", 1, "peak_va"},
      {"agency_cd\tsite_no\tpeak_dt\tpeak_va\nUSGS\t1\t1950-01-01\t5\n", 2, "column formats"},
      {std::string(kHeader) + row("1950-3-1", "100"), 8, "peak date"},
      {std::string(kHeader) + row("1950-13-01", "100"), 8, "peak date"},
      {std::string(kHeader) + row("1950-03-01", "12,000"), 8, "peak flow"},
      {std::string(kHeader) + row("1950-03-01", "-5"), 8, "peak flow"},
      {"", 0, "no header"},
  };
  for (const auto& c : cases) {
    std::istringstream in(c.text);
    try {
      // Reaching the next statement means nothing was thrown. An exception of another type is not
      // caught here and fails the test through the framework.
      read_peak_file(in);
      ADD_FAILURE() << "no error for: " << c.text;
    } catch (const ImportError& e) {
      EXPECT_EQ(e.line(), c.line) << c.text;
      EXPECT_NE(std::string(e.what()).find(c.words), std::string::npos) << e.what();
    }
  }
}

TEST(SiteRecord, CodesFourAndEightBecomeIntervals) {
  // Code 4 makes the flow an upper limit, so 500 becomes the interval 0 to 500. Code 8 makes it a
  // lower limit, so 900 becomes 900 to 1e99, where 1e99 stands for no upper bound. The data file
  // then writes QINT for these two and a plain Q line for the uncoded 700.
  SiteRecord r = site(row("1950-03-01", "500", "4") + row("1951-03-01", "900", "8") + row("1952-03-01", "700"));
  ASSERT_EQ(r.peaks.size(), 3u);
  EXPECT_EQ(r.peaks[0].lower, 0.0);
  EXPECT_EQ(r.peaks[0].upper, 500.0);
  EXPECT_EQ(r.peaks[1].lower, 900.0);
  EXPECT_EQ(r.peaks[1].upper, 1e99);
  std::string data = data_file_text(r, "x.rdb");
  EXPECT_NE(data.find("QINT 1950 0 500\n"), std::string::npos);
  EXPECT_NE(data.find("QINT 1951 900 1e+99\n"), std::string::npos);
  EXPECT_NE(data.find("Q 1952 700\n"), std::string::npos);
}

TEST(SiteRecord, GapsInTheSystematicRecordCarryNoThreshold) {
  // The years 1952 and 1953 have no row, so the record splits into the spans 1950-1951 and
  // 1954-1955. The period of the analysis still runs unbroken from 1950 to 1955; only the
  // thresholds leave the gap out.
  SiteRecord r = site(row("1950-03-01", "1") + row("1951-03-01", "2") + row("1954-03-01", "3") +
                      row("1955-03-01", "4"));
  ASSERT_EQ(r.thresholds.size(), 2u);
  EXPECT_EQ(r.thresholds[0].begin, 1950);
  EXPECT_EQ(r.thresholds[0].end, 1951);
  EXPECT_EQ(r.thresholds[1].begin, 1954);
  EXPECT_EQ(r.thresholds[1].end, 1955);
  EXPECT_EQ(r.thresholds[1].lower, 0.0);
  EXPECT_EQ(r.begin_year, 1950);
  EXPECT_EQ(r.end_year, 1955);
  std::string spec = spec_file_text(r, ImportOptions(), "01234567.dat", "x.rdb");
  EXPECT_NE(spec.find("THRESHOLD 1950 1951 0 1e+99\n"), std::string::npos);
  EXPECT_NE(spec.find("THRESHOLD 1954 1955 0 1e+99\n"), std::string::npos);
  EXPECT_NE(spec.find("SKEWOPT STATION\n"), std::string::npos);
  // The newline in front ties the match to the start of a line, so the same words inside a comment
  // line do not count.
  EXPECT_NE(spec.find("\nSITE 01234567\n"), std::string::npos) << "the site number with its leading zero";
  EXPECT_NE(spec.find("\nUNITS ft3/s\n"), std::string::npos);
  EXPECT_NE(spec.find("# To weight the at-site skew"), std::string::npos);
}

// New specification files ask for the multiple Grubbs-Beck test, and say
// which keyword gives the older one; a LOTHRESH option still follows it.
TEST(SiteRecord, NewSpcFilesUseTheMultipleGrubbsBeckTest) {
  SiteRecord r = site(row("1950-03-01", "1") + row("1951-03-01", "2"));
  std::string spec = spec_file_text(r, ImportOptions(), "d.dat", "x.rdb");
  EXPECT_NE(spec.find("\nLOTYPE MGBT\n"), std::string::npos);
  EXPECT_NE(spec.find("LOTYPE GB selects the older"), std::string::npos);
  // has_lothresh and lothresh go together: the flag says that the value was given, so a test has
  // to set both.
  ImportOptions opt;
  opt.has_lothresh = true;
  opt.lothresh = 150.0;
  spec = spec_file_text(r, opt, "d.dat", "x.rdb");
  EXPECT_LT(spec.find("LOTYPE MGBT\n"), spec.find("LOTHRESH 150\n"));
}

// --aep values go into AEP lines of at most eight values (the most a line
// takes), --conflevel into a CONFLEVEL line; they read back as given.
TEST(SiteRecord, AepOptionsWriteAepLines) {
  SiteRecord r = site(row("1950-03-01", "1") + row("1951-03-01", "2"));
  EXPECT_EQ(spec_file_text(r, ImportOptions(), "d.dat", "x.rdb").find("AEP"), std::string::npos);
  ImportOptions opt;
  opt.aeps = {0.001, 0.0005, 0.25, 0.3, 0.35, 0.45, 0.55, 0.65, 0.75, 0.0001};
  opt.conflevel = 0.9;
  const std::string text = spec_file_text(r, opt, "d.dat", "x.rdb");
  std::istringstream in(text);
  RunSpec spec;
  std::string csv_name;
  read_spec_file(in, "x.spc", spec, csv_name);
  EXPECT_EQ(spec.aeps, opt.aeps) << text;
  EXPECT_EQ(spec.conf_level, 0.9) << text;
}

// --compare options go into COMPARE lines, in the order given, that read
// back as the same skew options.
TEST(SiteRecord, CompareOptionsWriteCompareLines) {
  SiteRecord r = site(row("1950-03-01", "1") + row("1951-03-01", "2"));
  EXPECT_EQ(spec_file_text(r, ImportOptions(), "d.dat", "x.rdb").find("COMPARE"), std::string::npos);
  ImportOptions opt;
  opt.compare = {"GENERALIZED", "STATION"};
  const std::string text = spec_file_text(r, opt, "d.dat", "x.rdb");
  std::istringstream in(text);
  RunSpec spec;
  std::string csv_name;
  read_spec_file(in, "x.spc", spec, csv_name);
  ASSERT_EQ(spec.compare.size(), 2u) << text;
  EXPECT_EQ(spec.compare[0].skew_opt, "GENERALIZED");
  EXPECT_EQ(spec.compare[1].skew_opt, "STATION");
}

TEST(SiteRecord, HistoricPeaksBeforeTheRecordOpenAHistoricalPeriod) {
  std::string body = row("1880-05-01", "9000", "7") + row("1896-05-01", "7000", "7") + row("1900-03-01", "100") +
                     row("1901-03-01", "200");
  // The period runs from the first historic peak, 1880, to the year before the systematic record,
  // 1900 - 1 = 1899. With peaks of 9000 and 7000 the threshold is 7000, so both historic peaks
  // reach it. The specification marks this value as assumed because no option supplied it.
  SiteRecord r = site(body);
  ASSERT_EQ(r.thresholds.size(), 2u);
  EXPECT_TRUE(r.thresholds[0].historic);
  EXPECT_EQ(r.thresholds[0].begin, 1880);
  EXPECT_EQ(r.thresholds[0].end, 1899);
  EXPECT_EQ(r.thresholds[0].lower, 7000.0);  // the smallest historic peak
  EXPECT_EQ(r.n_historic, 2);
  EXPECT_EQ(r.n_systematic, 2);
  std::string spec = spec_file_text(r, ImportOptions(), "d.dat", "x.rdb");
  EXPECT_NE(spec.find("ASSUMED lower threshold 7000"), std::string::npos);
  EXPECT_NE(spec.find("THRESHOLD 1880 1899 7000 1e+99\n"), std::string::npos);

  // The options replace both derived values: the period opens in 1850 instead of 1880 and its
  // threshold is 6000 instead of 7000. The row no longer counts as assumed, and the start of the
  // whole analysis moves back with it.
  ImportOptions opt;
  opt.hist_begin = 1850;
  opt.hist_threshold = 6000;
  r = site(body, opt);
  EXPECT_EQ(r.thresholds[0].begin, 1850);
  EXPECT_EQ(r.thresholds[0].lower, 6000.0);
  EXPECT_FALSE(r.thresholds[0].assumed);
  EXPECT_EQ(r.begin_year, 1850);

  // A period opening in 1890 would leave the 1880 peak outside it, so the site is refused instead
  // of losing that peak silently.
  opt.hist_begin = 1890;  // after the first historic peak
  EXPECT_THROW(site(body, opt), ImportError);
}

TEST(SiteRecord, HistoricPeakInAGapCoversTheGap) {
  // The gap between the systematic years 1950 and 1956 is 1951 to 1955. The historic peak of 1953
  // lies inside it, so the whole gap gets one row with that peak's 800 as lower threshold, between
  // the one-year rows of 1950 and 1956.
  SiteRecord r = site(row("1950-03-01", "1") + row("1953-03-01", "800", "7") + row("1956-03-01", "3"));
  ASSERT_EQ(r.thresholds.size(), 3u);
  EXPECT_EQ(r.thresholds[1].begin, 1951);
  EXPECT_EQ(r.thresholds[1].end, 1955);
  EXPECT_EQ(r.thresholds[1].lower, 800.0);
}

// An analysis takes the years 1 to 9999.  A peak of October to December
// 9999 belongs to water year 10000: the site cannot be imported, and the
// message names the peak's line (found by fuzzing: the import used to write
// ENDYEAR 10000, which the analysis rejects).  With the month unknown the
// peak stays in its calendar year and the site imports.
TEST(SiteRecord, WaterYearsEndAt9999) {
  try {
    site(row("9999-09-30", "100") + row("9999-10-01", "200"));
    ADD_FAILURE() << "a peak in water year 10000 was imported";
  } catch (const ImportError& e) {
    EXPECT_EQ(e.line(), 9);
    EXPECT_NE(std::string(e.what()).find("water year 10000"), std::string::npos) << e.what();
  }
  // The day is 00 here, so the October date does not move to the next water year and the record
  // ends in 9999, the last year allowed.
  const SiteRecord r = site(row("9998-03-01", "100") + row("9999-10-00", "200"));
  EXPECT_EQ(r.end_year, 9999);
  EXPECT_NE(spec_file_text(r, ImportOptions(), "x.dat", "x.rdb").find("\nENDYEAR 9999\n"), std::string::npos);
}

// A downloaded file is outside input: a carriage return (which ends a line
// for the analysis's readers) inside the station line, a code or the file's
// name must not start a line of its own in the files written.
TEST(SiteFiles, CarriageReturnsInThePeakFileCannotAddLines) {
  // If the control characters went through, the written files would gain lines that begin with
  // GENSKEW and Q. The escape \x0c ends before the S only because S is no hex digit; a letter from
  // a to f there would become part of the escape.
  const std::string text =
      "# Sites in this file include:\n"
      "#  USGS 01234567 TEST CREEK\rGENSKEW 0.9\x0cSKEWSD 0.1\n"
      "#\n"
      "agency_cd\tsite_no\tpeak_dt\tpeak_tm\tpeak_va\tpeak_cd\tgage_ht\n"
      "5s\t15s\t10d\t6s\t8s\t33s\t8s\n" +
      row("1950-03-01", "1200", "7\rQ 1900 999999") + row("1951-03-01", "1500") + row("1952-03-01", "900");
  std::istringstream in(text);
  const SiteRecord rec = build_site(read_peak_file(in), "01234567", ImportOptions());
  // The input file's name is quoted in both outputs, so it carries a carriage return too, followed
  // by what would read as a LOTHRESH line.
  const std::string spec_text = spec_file_text(rec, ImportOptions(), "x.dat", "peaks\rLOTHRESH 5000.rdb");
  const std::string data_text = data_file_text(rec, "peaks\rLOTHRESH 5000.rdb");
  // Counts every character below the space other than newline and tab, over both texts. Where char
  // is signed, a byte above 127 is negative and would be counted as well.
  for (const std::string* t : {&spec_text, &data_text})
    EXPECT_EQ(std::count_if(t->begin(), t->end(), [](char c) { return c != '\n' && c != '\t' && c < ' '; }), 0)
        << *t;

  // The texts are read back with the readers of the analysis itself, so the check covers what
  // those readers take as a line and not just which characters are present.
  RunSpec spec;
  std::string csv(kNameWidth, ' ');
  std::istringstream spec_in(spec_text);
  read_spec_file(spec_in, "x.spc", spec, csv);
  // The value 1e-99 is what the specification holds when the keyword was not read. A GENSKEW line
  // that got through would have put 0.9 here.
  EXPECT_EQ(spec.skew_gen, 1e-99);    // no GENSKEW
  EXPECT_EQ(spec.gbthresh0, 1e-99);   // no LOTHRESH
  // Each control character has turned into one space, so the injected words stay visible as part
  // of the station text.
  EXPECT_NE(spec.station.find("USGS 01234567 TEST CREEK GENSKEW 0.9 SKEWSD 0.1"), std::string::npos)
      << spec.station;
  DataRecords recs;
  std::istringstream data_in(data_text);
  read_data_file(data_in, "x.dat", recs);
  // The year 1900 from the text inside the code field must not appear: only the three real rows
  // count as peaks.
  EXPECT_EQ(recs.wy_in, (std::vector<int>{1950, 1951, 1952}));
}

// The analysis reads lines of at most 4096 characters, comments too: a
// peak with 1500 codes (the RDB line holds 3000 characters) is commented in
// a line it can read, the codes past the first named counted (the data file
// written used to stop the analysis).
TEST(SiteFiles, ManyCodesStayWithinALineTheAnalysisReads) {
  std::string codes = "7";
  for (int i = 1; i < 1500; ++i) codes += ",2";
  const SiteRecord rec = site(row("1950-03-01", "900", codes) + row("1951-03-01", "100") + row("1952-03-01", "200"));
  const std::string data_text = data_file_text(rec, "x.rdb");
  std::istringstream lines(data_text);
  for (std::string line; std::getline(lines, line);) EXPECT_LE(line.size(), 4096u);
  EXPECT_NE(data_text.find(" code 2 estimate; and "), std::string::npos);
  DataRecords recs;
  std::istringstream data_in(data_text);
  read_data_file(data_in, "x.dat", recs);
  EXPECT_EQ(recs.wy_in, (std::vector<int>{1950, 1951, 1952}));
}

TEST(SiteRecord, TwoPeaksInAWaterYearKeepTheLarger) {
  // The peak of 1 November 1950 belongs to water year 1951, as does that of 1 June 1951. The
  // larger, 500, stays and the other goes into a note, so three rows give two peaks.
  SiteRecord r = site(row("1950-11-01", "300") + row("1951-06-01", "500") + row("1952-03-01", "10"));
  ASSERT_EQ(r.peaks.size(), 2u);
  EXPECT_EQ(r.peaks[0].water_year, 1951);
  EXPECT_EQ(r.peaks[0].upper, 500.0);
  ASSERT_FALSE(r.notes.empty());
  EXPECT_NE(r.notes[0].find("water year 1951 has two peaks"), std::string::npos);
}

TEST(SiteRecord, ExclusionsBlankFlowsAndDecisionCodes) {
  // One row for each kind of handling: codes 6 and C are kept by default but reported, a blank
  // flow cannot be kept, and code 2 is only remarked on in the data file. Four rows therefore
  // leave three peaks.
  std::string body = row("1950-03-01", "100", "6") + row("1951-03-01", "200", "C") + row("1952-03-01", "") +
                     row("1953-03-01", "300", "2");
  SiteRecord kept = site(body);
  EXPECT_EQ(kept.peaks.size(), 3u);
  std::string spec = spec_file_text(kept, ImportOptions(), "d.dat", "x.rdb");
  EXPECT_NE(spec.find("code 6 (regulation or diversion) kept in 1 water years: 1950"), std::string::npos);
  EXPECT_NE(spec.find("code C ("), std::string::npos);
  EXPECT_NE(data_file_text(kept, "x.rdb").find("# 1953 (1953-03-01): code 2 estimate\n"), std::string::npos);

  ImportOptions opt;
  // Excluding 6 and C on top of the blank flow leaves only 1953. Each loss must leave its own
  // note: two that say excluded and one that says no discharge, three in all.
  opt.exclude_codes = {"6", "C"};
  SiteRecord dropped = site(body, opt);
  ASSERT_EQ(dropped.peaks.size(), 1u);
  EXPECT_EQ(dropped.peaks[0].water_year, 1953);
  int notes_about_drops = 0;
  for (const auto& n : dropped.notes)
    if (n.find("excluded") != std::string::npos || n.find("no discharge") != std::string::npos) ++notes_about_drops;
  EXPECT_EQ(notes_about_drops, 3);
}

TEST(SiteFiles, NeverOverwriteAndNumberTheNames) {
  TempFolder tmp;
  // write_site_files puts its files in the current folder, so the test process itself moves into
  // the temporary one and has to move back before that is removed. With a null buffer, getcwd
  // allocates the string here, hence the free at the end.
  char* old = getcwd(nullptr, 0);
  ASSERT_EQ(chdir(tmp.path().c_str()), 0);
  SiteRecord r = site(row("1950-03-01", "1") + row("1951-03-01", "2"));
  { std::ofstream taken("01234567.spc"); taken << "mine\n"; }
  // Only the .spc name is taken, yet the data file also gets _1: the pair shares one number, so
  // the two files can be matched by name. The second call finds _1 in use and goes on to _2.
  SiteFiles f1 = write_site_files(r, ImportOptions(), "x.rdb");
  SiteFiles f2 = write_site_files(r, ImportOptions(), "x.rdb");
  EXPECT_EQ(f1.spec, "01234567_1.spc");
  EXPECT_EQ(f1.data, "01234567_1.dat");
  EXPECT_EQ(f2.spec, "01234567_2.spc");
  EXPECT_EQ(tmp.read("01234567.spc"), "mine\n");
  // The specification has to name the numbered data file; with the plain name it would point to a
  // file that this import did not write.
  EXPECT_NE(tmp.read("01234567_1.spc").find("I 01234567_1.dat\n"), std::string::npos);
  ASSERT_EQ(chdir(old), 0);
  free(old);
}

// The real file: 116 water years 1901-2019 with gaps in 1903, 1905 and 1906,
// code 5 from 1968 (counted from the file with an independent script).
TEST(ImportCommand, RealPeakFileThenAnalysis) {
  TempFolder tmp;
  std::string rdb = std::string(TORRENTA_TEST_DIR) + "/import/data/03335500-wabash-lafayette.rdb";
  ASSERT_EQ(run_in(tmp.path(), std::string(TORRENTA_IMPORT_EXE) + " '" + rdb + "' --csv"), 0)
      << tmp.read("console.txt");
  EXPECT_NE(tmp.read("console.txt").find("03335500: water years 1901-2019"), std::string::npos)
      << tmp.read("console.txt");
  std::string spec = tmp.read("03335500.spc");
  // Each gap year ends a row and the next year with a peak opens another. 1904 stands alone
  // between 1903 and 1905, so its row begins and ends in the same year.
  EXPECT_NE(spec.find("THRESHOLD 1901 1902 0 1e+99\nTHRESHOLD 1904 1904 0 1e+99\nTHRESHOLD 1907 2019 0 1e+99\n"),
            std::string::npos)
      << spec;
  // The count is inclusive: 2019 - 1968 + 1 = 52.
  EXPECT_NE(spec.find("code 5 (regulation or diversion to an unknown degree) kept in 52 water years: 1968-2019\n"),
            std::string::npos);
  EXPECT_NE(tmp.read("03335500.dat").find("Q 1928 63500\n"), std::string::npos);  // 1927-12-02

  ASSERT_EQ(run_in(tmp.path(), std::string(TORRENTA_EXE) + " 03335500.spc"), 0) << tmp.read("console.txt");
  std::string report = tmp.read("03335500.out");
  // Takes the number between the label and the end of its line; atoi skips the blanks before it. A
  // label that is not found gives -1 and not 0, because 0 is the expected count of historic peaks.
  auto value = [&](const std::string& label) {
    auto at = report.find(label);
    if (at == std::string::npos) return -1;
    auto eol = report.find('\n', at);
    return std::atoi(report.substr(at + label.size(), eol - at - label.size()).c_str());
  };
  // The period is 2019 - 1901 + 1 = 119 years. Without the three gap years 1903, 1905 and 1906
  // there remain 116, and each of those years has one systematic peak.
  EXPECT_EQ(value(" Length of Historical Period"), 119);
  EXPECT_EQ(value(" Total No. of Observations"), 116);
  EXPECT_EQ(value(" Years Without Information"), 3);
  EXPECT_EQ(value(" Systematic Peaks"), 116);
  EXPECT_EQ(value(" Historic Peaks"), 0);
  EXPECT_TRUE(tmp.has("03335500.csv"));
}

TEST(ImportCommand, BadCommandLinesFail) {
  TempFolder tmp;
  std::string exe = TORRENTA_IMPORT_EXE;
  // Status 1 answers a wrong command line or wrong file contents, status 2 a file or folder that
  // cannot be opened or created. Scripts can tell the two apart, so a new error has to go into the
  // right group.
  EXPECT_EQ(run_in(tmp.path(), exe), 1);
  EXPECT_EQ(run_in(tmp.path(), exe + " missing.rdb"), 2);
  { std::ofstream bad(tmp.path() + "/bad.rdb"); bad << "hello\n"; }
  EXPECT_EQ(run_in(tmp.path(), exe + " bad.rdb"), 1);
  EXPECT_NE(tmp.read("console.txt").find("bad.rdb, line 1: not an RDB"), std::string::npos) << tmp.read("console.txt");
  EXPECT_EQ(run_in(tmp.path(), exe + " bad.rdb --skewopt WEIGHTED"), 1);
  EXPECT_EQ(run_in(tmp.path(), exe + " bad.rdb --genskew x"), 1);
  EXPECT_EQ(run_in(tmp.path(), exe + " '" + three_sites_rdb() + "' --batch-list"), 1);
  // bad.rdb exists as a regular file, so no folder of that name can be created. That is a failure
  // of the file system and gives 2, not the 1 of a wrong option.
  EXPECT_EQ(run_in(tmp.path(), exe + " '" + three_sites_rdb() + "' --outdir bad.rdb"), 2);
  EXPECT_NE(tmp.read("console.txt").find("cannot create the folder bad.rdb"), std::string::npos)
      << tmp.read("console.txt");
}

namespace {

// The line of the ImportError that reading `text` raises; 0 when none.
int error_line(const std::string& text, std::string* what = nullptr) {
  std::istringstream in(text);
  try {
    read_peak_file(in);
  } catch (const ImportError& e) {
    if (what) *what = e.what();
    // An error that carries no line becomes -1, so that 0 keeps its one meaning, that the text was
    // read without an error.
    return e.line() > 0 ? e.line() : -1;
  }
  return 0;
}

}  // namespace

// kHeader holds 7 lines, so the first row is line 8.
TEST(PeakFileReader, MalformedRowsAreErrorsWithTheirLine) {
  struct Case {
    const char* what;
    std::string body;
    int line;
    const char* says;
  };
  const std::string good = row("1950-03-01", "100");
  const std::vector<Case> cases = {
      {"a field too many", good + "USGS\t01234567\t1951-03-01\t\t200\t\t\t\n", 9, "8 fields; the header row names 7"},
      {"a row that ends before its flow", good + "USGS\t01234567\t1951-03-01\t\n", 9, "before its peak_va"},
      {"a flow of 1e308", row("1951-03-01", "1e308"), 8, "flow"},
      {"a flow of 1e15", good + row("1951-03-01", "1e15"), 9, "flow"},
      {"a flow of inf", row("1951-03-01", "inf"), 8, "flow"},
      {"a last row cut inside its flow", good + "USGS\t01234567\t1951-03-01\t\t6", 9, "inside its flow"},
      {"a last row cut inside its date", good + "USGS\t01234567\t1951-0", 9, "inside its date"},
      {"a last row cut before its flow", good + "USGS\t01234567\t1951-03-01\t", 9, "cut short"},
      {"a parent-folder site number", row("1950-03-01", "100", "", "../../evil"), 8, "plain name"},
      {"an absolute site number", row("1950-03-01", "100", "", "/abs/x"), 8, "plain name"},
      {"a hidden site number", row("1950-03-01", "100", "", ".profile"), 8, "plain name"},
      {"a line of 10,000 characters", good + std::string(10000, 'x') + "\n", 9, "longer"},
  };
  for (const Case& c : cases) {
    std::string what;
    EXPECT_EQ(error_line(std::string(kHeader) + c.body, &what), c.line) << c.what;
    EXPECT_NE(what.find(c.says), std::string::npos) << c.what << ": " << what;
  }
  // What stays readable: a flow just below the bound, a site with a dot,
  // underscore and dash inside, a comment as the last line without its end.
  EXPECT_EQ(error_line(std::string(kHeader) + row("1951-03-01", "9.99e14")), 0);
  EXPECT_EQ(error_line(std::string(kHeader) + row("1951-03-01", "5", "", "a.b_c-1")), 0);
  EXPECT_EQ(error_line(std::string(kHeader) + good + "# end"), 0);
}

// Rows that end after their last non-empty field, and a last row without an
// end of line that reaches past its flow, are read; their missing fields are
// empty.
TEST(PeakFileReader, ShortRowsHaveEmptyTrailingFields) {
  const PeakFile f = parse("USGS\t01234567\t1950-03-01\t\t100\n" "USGS\t01234567\t1951-03-01\t\t200\t7\t\n"
                           "USGS\t01234567\t1952-03-01\t\t300\t2,7");
  ASSERT_EQ(f.rows.size(), 3u);
  EXPECT_EQ(f.rows[0].flow, 100.0);
  EXPECT_TRUE(f.rows[0].codes.empty());
  EXPECT_EQ(f.rows[1].codes, std::vector<std::string>{"7"});
  EXPECT_EQ(f.rows[2].flow, 300.0);
  EXPECT_EQ(f.rows[2].codes, (std::vector<std::string>{"2", "7"}));
}

// The Karthaus record as downloaded, its rows ending after their last
// non-empty field (line 15 has 8 fields of the 13 of the header row).
TEST(PeakFileReader, RaggedKarthausRecordImports) {
  std::ifstream in(std::string(TORRENTA_TEST_DIR) + "/import/data/01542500-karthaus-ragged.rdb");
  const PeakFile f = read_peak_file(in);
  const SiteRecord r = build_site(f, "01542500", ImportOptions());
  std::vector<int> years;
  for (const auto& p : r.peaks) years.push_back(p.water_year);
  EXPECT_EQ(years, (std::vector<int>{1936, 1940, 1941, 1942, 1943, 1944, 1945, 1946, 1947, 1948, 1949, 1965, 1966,
                                     1967, 1969, 1970}));
  EXPECT_TRUE(r.peaks[0].historic);
  EXPECT_EQ(r.n_historic, 1);
  EXPECT_EQ(r.peaks[4].row.date, "1942-10-16");  // October: the next water year
  EXPECT_EQ(r.peaks[14].row.date, "1968-12-29");
  const std::string spec = spec_file_text(r, ImportOptions(), "01542500.dat", "karthaus.rdb");
  for (const char* line : {"\nSTATION USGS 01542500 WEST BRANCH SUSQUEHANNA RIVER AT KARTHAUS, PA\n",
                           "\nBEGYEAR 1936\n", "\nTHRESHOLD 1936 1939 135000 1e+99\n",
                           "\nTHRESHOLD 1940 1949 0 1e+99\n", "code 6 (regulation or diversion) kept in 5 water years: "
                           "1965-1967, 1969-1970\n"})
    EXPECT_NE(spec.find(line), std::string::npos) << line << spec;
}

// A site number that would leave the working folder writes nothing
// anywhere; the message names the line.
TEST(ImportCommand, SiteNumbersCannotLeaveTheFolder) {
  TempFolder tmp;
  // The folder lies two levels down so that ../../evil would land in the temporary folder itself,
  // where has() can look for it and the cleanup would remove it.
  const std::string inner = tmp.path() + "/a/b";
  ASSERT_EQ(std::system(("mkdir -p '" + inner + "'").c_str()), 0);
  for (const std::string site : {"../../evil", "/tmp/torrenta-import-abs"}) {
    { std::ofstream f(inner + "/p.rdb"); f << kHeader << row("1950-03-01", "100", "", site); }
    EXPECT_EQ(run_in(inner, std::string(TORRENTA_IMPORT_EXE) + " p.rdb"), 1) << site;
    EXPECT_NE(tmp.read("a/b/console.txt").find("p.rdb, line 8"), std::string::npos) << tmp.read("a/b/console.txt");
  }
  EXPECT_FALSE(tmp.has("evil.spc"));
  EXPECT_FALSE(tmp.has("evil.dat"));
  // This name is absolute, so it is looked up directly; has() would put the temporary folder in
  // front of it.
  EXPECT_NE(access("/tmp/torrenta-import-abs.spc", F_OK), 0);
  // Only the peak file and the console output are in the working folder.
  EXPECT_EQ(std::system(("test \"$(ls -A '" + inner + "' | wc -l)\" -eq 2").c_str()), 0);
}

// A site number of 61 characters or more would give names (SITE_99999.dat
// on the I line, SITE_99999.quantiles.csv among the outputs) longer than
// the 80 columns a specification file reads: refused, naming the site and
// the limit.  One of 60 imports, and the analysis finds its data file.
TEST(ImportCommand, SiteNumbersLongerThanANameFieldAreRefused) {
  TempFolder tmp;
  const std::string too_long(61, '7'), longest(60, '6');
  { std::ofstream f(tmp.path() + "/p.rdb");
    f << kHeader;
    for (int y = 1950; y < 1970; ++y)
      for (const std::string& site : {too_long, longest})
        f << row(std::to_string(y) + "-03-01", std::to_string(100 + 37 * ((y * 7) % 20)), "", site); }
  EXPECT_EQ(run_in(tmp.path(), std::string(TORRENTA_IMPORT_EXE) + " p.rdb"), 1) << tmp.read("console.txt");
  const std::string console = tmp.read("console.txt");
  EXPECT_NE(console.find("site " + too_long + ": the site number has 61 characters; at most 60"), std::string::npos)
      << console;
  EXPECT_NE(console.find("80 columns"), std::string::npos) << console;
  EXPECT_FALSE(tmp.has(too_long + ".spc"));
  EXPECT_FALSE(tmp.has(too_long + ".dat"));
  ASSERT_TRUE(tmp.has(longest + ".spc"));
  EXPECT_EQ(run_in(tmp.path(), std::string(TORRENTA_EXE) + " " + longest + ".spc"), 0) << tmp.read("console.txt");
  EXPECT_NE(tmp.read("console.txt").find("Data lines read:"), std::string::npos) << tmp.read("console.txt");
}

// One site without a usable peak: the other site is still written, the
// console counts both, the status says a site failed.
TEST(ImportCommand, OneFailingSiteLeavesTheOthers) {
  TempFolder tmp;
  { std::ofstream f(tmp.path() + "/two.rdb");
    // The only row of site 22222222 has a blank flow, so nothing is left to analyse there, while
    // site 11111111 has two usable peaks.
    f << kHeader << row("1950-03-01", "100", "", "11111111") << row("1951-03-01", "200", "", "11111111")
      << row("1950-03-01", "", "", "22222222"); }
  EXPECT_EQ(run_in(tmp.path(), std::string(TORRENTA_IMPORT_EXE) + " two.rdb"), 1) << tmp.read("console.txt");
  EXPECT_TRUE(tmp.has("11111111.spc"));
  EXPECT_TRUE(tmp.has("11111111.dat"));
  EXPECT_FALSE(tmp.has("22222222.spc"));
  EXPECT_NE(tmp.read("console.txt").find("Sites written: 1, failed: 1"), std::string::npos) << tmp.read("console.txt");
}

// A folder, a FIFO and a device are refused at once with status 2.
TEST(ImportCommand, OnlyARegularPeakFileIsRead) {
  TempFolder tmp;
  ASSERT_EQ(mkdir((tmp.path() + "/folder.rdb").c_str(), 0755), 0);
  // Opening a FIFO for reading blocks until a writer appears, and /dev/zero never ends, so the
  // kind of file must be settled before any reading. If the import did hang, timeout would stop it
  // after 10 seconds and return 124, which fails the comparison with 2.
  ASSERT_EQ(mkfifo((tmp.path() + "/fifo.rdb").c_str(), 0644), 0);
  for (const std::string f : {"folder.rdb", "fifo.rdb", "/dev/zero"}) {
    const auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(run_in(tmp.path(), "timeout 10 " + std::string(TORRENTA_IMPORT_EXE) + " " + f), 2) << f;
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(1)) << f;
    EXPECT_NE(tmp.read("console.txt").find("not a regular file"), std::string::npos) << tmp.read("console.txt");
  }
}

// A full disk (a small tmpfs, root only): status 2 and no partial pair.
TEST(ImportCommand, FullDiskLeavesNoPartialPair) {
  if (geteuid() != 0) GTEST_SKIP() << "mounting a small file system needs root";
  TempFolder tmp;
  const std::string disk = tmp.path() + "/disk";
  ASSERT_EQ(mkdir(disk.c_str(), 0755), 0);
  // Space on a tmpfs is given out in whole pages. With pages of 4 KiB the 64 KiB limit is 16
  // pages, and a filler of 63 KiB already occupies all of them.
  if (mount("tmpfs", disk.c_str(), "tmpfs", 0, "size=64k") != 0) GTEST_SKIP() << "cannot mount a tmpfs here";
  std::string rdb = std::string(TORRENTA_TEST_DIR) + "/import/data/03335500-wabash-lafayette.rdb";
  // Fill the disk but for a few hundred bytes: the data file cannot be written.
  std::system(("dd if=/dev/zero of='" + disk + "/filler' bs=1k count=63 2>/dev/null").c_str());
  // The status, the names left over and the console text are collected first and checked only
  // after the unmount, since the files vanish with the tmpfs. The unmount also has to come before
  // TempFolder removes the tree, because a mount point cannot be deleted.
  const int status = run_in(disk, std::string(TORRENTA_IMPORT_EXE) + " '" + rdb + "'");
  std::string left;
  for (const char* n : {"03335500.spc", "03335500.dat"})
    if (access((disk + "/" + n).c_str(), F_OK) == 0) left += n;
  const std::string listing = tmp.read("disk/console.txt");
  umount(disk.c_str());
  EXPECT_EQ(status, 2) << listing;
  EXPECT_EQ(left, "");
}

// ---- Regions: year_last_pk, the skew table, the output folder, the list ----

namespace {

const char* kHeaderLastPk =
    "agency_cd\tsite_no\tpeak_dt\tpeak_tm\tpeak_va\tpeak_cd\tyear_last_pk\n"
    "5s\t15s\t10d\t6s\t8s\t33s\t4s\n";

// A since of 0 leaves the last field empty. The date is always 1 March, so the water year equals
// the year passed in and the expected spans can be read straight from the arguments.
std::string row_since(int year, const std::string& flow, const std::string& codes = "", int since = 0) {
  return "USGS\t01234567\t" + std::to_string(year) + "-03-01\t\t" + flow + "\t" + codes + "\t" +
         (since ? std::to_string(since) : "") + "\n";
}

SiteRecord site_since(const std::string& body, const ImportOptions& opt = ImportOptions()) {
  std::istringstream in(std::string(kHeaderLastPk) + body);
  return build_site(read_peak_file(in), "01234567", opt);
}

// Systematic peaks of 100 in the given years.
std::string systematic(int first, int last, std::initializer_list<int> missing = {}) {
  std::string body;
  // Both ends are included: 1901 to 1914 without 1903 and 1913 gives 14 - 2 = 12 rows.
  for (int y = first; y <= last; ++y)
    if (std::find(missing.begin(), missing.end(), y) == missing.end()) body += row_since(y, "100");
  return body;
}

// Call it only after the analysis that writes the file has run; a missing file reaches the parser
// as empty text.
testdoc::Json json_of(const TempFolder& tmp, const std::string& name) { return testdoc::parse_json(tmp.read(name)); }

}  // namespace

TEST(PeakFileReader, YearLastPkIsAnOptionalYear) {
  std::istringstream in(std::string(kHeaderLastPk) + row_since(1913, "500", "", 1828) + row_since(1914, "90"));
  PeakFile f = read_peak_file(in);
  EXPECT_EQ(f.rows.at(0).year_last_pk, 1828);
  // An empty field is stored as 0, meaning no statement, which is why a written "0" has to be
  // refused together with letters and five-digit years.
  EXPECT_EQ(f.rows.at(1).year_last_pk, 0);
  for (const char* bad : {"18x8", "0", "18280"}) {
    std::string what;
    const std::string bad_row = "USGS\t01234567\t1914-03-01\t\t90\t\t" + std::string(bad) + "\n";
    EXPECT_EQ(error_line(std::string(kHeaderLastPk) + row_since(1913, "500") + bad_row, &what), 4) << bad;
    EXPECT_NE(what.find("year_last_pk"), std::string::npos) << what;
  }
}

// The rows a peak "highest since YEAR" implies, worked out by hand: the years
// after YEAR and before the peak that no other row covers, with the peak as
// lower threshold; two statements about one year keep the lower flow.
TEST(SiteRecord, YearLastPkImpliesHistoricalRowsThatOverlapNothing) {
  // Both years of a span are included. peak_year is the year of the peak whose statement implied
  // the row, not a year inside the span.
  struct Span {
    int begin, end;
    double lower;
    int peak_year;
  };
  struct Case {
    const char* what;
    std::string body;
    std::vector<Span> implied;
    int begin_unused, begin_used;  // BEGYEAR without and with --use-year-last-pk
  };
  // In the first case the statement covers 1881 to 1912. The systematic years take out 1901, 1902
  // and 1904 to 1912, which leaves 1881-1900 and 1903; the gap of 1915 lies after the peak and
  // gets nothing. In the second the historic peak of 1890 already holds 1890-1900, so only
  // 1851-1889 is left. In the last the 1910 peak speaks for 1851-1900 with 700 and the 1913 peak
  // for 1881-1900 with 500, so the shared years take 500 and 700 keeps 1851-1880.
  const std::vector<Case> cases = {
      {"before the record and the gap before the peak, not the gap after it",
       systematic(1901, 1914, {1903, 1913}) + row_since(1913, "500", "", 1880) + row_since(1916, "100"),
       {{1881, 1900, 500, 1913}, {1903, 1903, 500, 1913}}, 1901, 1881},
      {"up to an existing historical period",
       row_since(1890, "800", "7") + systematic(1901, 1912) + row_since(1913, "500", "", 1850),
       {{1851, 1889, 500, 1913}}, 1890, 1851},
      {"a year inside the record says nothing", systematic(1901, 1912) + row_since(1913, "500", "", 1905), {}, 1901, 1901},
      {"two statements: the lower flow where both speak",
       systematic(1901, 1909) + row_since(1910, "700", "", 1850) + systematic(1911, 1912) +
           row_since(1913, "500", "", 1880),
       {{1851, 1880, 700, 1910}, {1881, 1900, 500, 1913}}, 1901, 1851},
  };
  for (const Case& c : cases) {
    // The implied rows must be the same with and without the option; only the commented flag and
    // the first year of the analysis differ.
    for (bool use : {false, true}) {
      ImportOptions opt;
      opt.use_year_last_pk = use;
      SiteRecord r = site_since(c.body, opt);
      std::vector<Span> got;
      for (const auto& s : r.thresholds) {
        // A last_pk_year of 0 marks the rows that come from the systematic record or from historic
        // peaks. They are left out here but take part in the overlap check below.
        if (s.last_pk_year == 0) continue;
        got.push_back({s.begin, s.end, s.lower, s.last_pk_year});
        EXPECT_EQ(s.commented, !use) << c.what;
        EXPECT_EQ(s.upper, 1e99) << c.what;
      }
      // Stops here on a wrong count, since the loop below indexes both lists by the same i.
      ASSERT_EQ(got.size(), c.implied.size()) << c.what;
      for (std::size_t i = 0; i < got.size(); ++i) {
        EXPECT_EQ(got[i].begin, c.implied[i].begin) << c.what;
        EXPECT_EQ(got[i].end, c.implied[i].end) << c.what;
        EXPECT_EQ(got[i].lower, c.implied[i].lower) << c.what;
        EXPECT_EQ(got[i].peak_year, c.implied[i].peak_year) << c.what;
      }
      // Compares each pair among all the rows, commented ones included, because removing the
      // comment sign must also give a valid file. Both ends are inclusive, so two rows that share
      // a single year already overlap.
      for (std::size_t i = 0; i < r.thresholds.size(); ++i)
        for (std::size_t j = i + 1; j < r.thresholds.size(); ++j)
          EXPECT_TRUE(r.thresholds[i].end < r.thresholds[j].begin || r.thresholds[j].end < r.thresholds[i].begin)
              << c.what << ": rows " << i << " and " << j << " overlap";
      EXPECT_EQ(r.begin_year, use ? c.begin_used : c.begin_unused) << c.what;
    }
  }
}

// Commented out, the rows leave the analysis as it was and say how to use
// them; with --use-year-last-pk they are rows of the analysis and BEGYEAR
// moves to their start.
TEST(SiteFiles, YearLastPkRowsAreCommentedOutUnlessUsed) {
  // "Highest since 1880" says something from 1881 on, and the systematic record starts in 1901, so
  // the implied row is 1881 to 1900 with the peak's own flow, 500.
  const std::string body = systematic(1901, 1912) + row_since(1913, "500", "", 1880);
  ImportOptions opt;
  std::string spec = spec_file_text(site_since(body, opt), opt, "d.dat", "x.rdb");
  EXPECT_NE(spec.find("# ASSUMED from year_last_pk of the 1913 peak: highest since 1880\n"
                      "# THRESHOLD 1881 1900 500 1e+99\n"),
            std::string::npos)
      << spec;
  EXPECT_NE(spec.find("\nBEGYEAR 1901\n"), std::string::npos);
  // Removing the comment sign alone would leave the row before the start of the analysis, so the
  // file also has to tell its user the new first year.
  EXPECT_NE(spec.find("set BEGYEAR 1881"), std::string::npos) << spec;
  opt.use_year_last_pk = true;
  spec = spec_file_text(site_since(body, opt), opt, "d.dat", "x.rdb");
  EXPECT_NE(spec.find("# ASSUMED from year_last_pk of the 1913 peak: highest since 1880\n"
                      "THRESHOLD 1881 1900 500 1e+99\n"),
            std::string::npos)
      << spec;
  EXPECT_NE(spec.find("\nBEGYEAR 1881\n"), std::string::npos);
  // With the row in use BEGYEAR is already 1881, so the hint must be gone.
  EXPECT_EQ(spec.find("set BEGYEAR"), std::string::npos);
}

// The real file: the 1913 peak, 190000 ft3/s (line 84), is the highest since
// 1828.  Used, it implies no flood above 190000 in 1829-1900 and in the gap
// years 1903, 1905 and 1906: the period 1829-2019 of 2019 - 1829 + 1 = 191
// years, every one of them with information.
TEST(ImportCommand, WabashYearLastPkUsedGivesTheHandCountedPeriod) {
  TempFolder tmp;
  ASSERT_EQ(run_in(tmp.path(), std::string(TORRENTA_IMPORT_EXE) + " '" + wabash_rdb() + "' --json --sheet --use-year-last-pk"), 0)
      << tmp.read("console.txt");
  const std::string spec = tmp.read("03335500.spc");
  for (const char* line : {"\nBEGYEAR 1829\n", "\nTHRESHOLD 1829 1900 190000 1e+99\n",
                           "\nTHRESHOLD 1903 1903 190000 1e+99\n", "\nTHRESHOLD 1905 1906 190000 1e+99\n",
                           "\nJSON YES\n", "\nSHEET YES\n"})
    EXPECT_NE(spec.find(line), std::string::npos) << line << spec;
  ASSERT_EQ(run_in(tmp.path(), std::string(TORRENTA_EXE) + " 03335500.spc"), 0) << tmp.read("console.txt");
  for (const char* sheet : {"03335500.sheet.pdf", "03335500.sheet.png"})
    EXPECT_NE(tmp.read("console.txt").find(std::string("Output file written: ") + sheet), std::string::npos) << sheet;
  const testdoc::Json j = json_of(tmp, "03335500.json");
  EXPECT_EQ(j["settings"]["begin_year"].num, 1829);
  EXPECT_EQ(j["settings"]["historic_record_years"].num, 191);
  EXPECT_EQ(j["counts"]["period_years"].num, 191);
  EXPECT_EQ(j["counts"]["years_without_information"].num, 0);
  EXPECT_EQ(j["counts"]["systematic_peaks"].num, 116);
  EXPECT_EQ(j["counts"]["historic_peaks"].num, 0);
}

// Without the switch the rows are there, commented out, and the analysis is
// that of the same file without them.
TEST(ImportCommand, WabashYearLastPkCommentedOutChangesNothing) {
  TempFolder tmp;
  ASSERT_EQ(run_in(tmp.path(), std::string(TORRENTA_IMPORT_EXE) + " '" + wabash_rdb() + "' --json"), 0);
  const std::string spec = tmp.read("03335500.spc");
  EXPECT_NE(spec.find("\n# THRESHOLD 1829 1900 190000 1e+99\n"), std::string::npos) << spec;
  EXPECT_NE(spec.find("\nBEGYEAR 1901\n"), std::string::npos);
  // Builds a twin of the specification without the commented rows. It goes in a folder of its own
  // under the same name, together with the data file, so that the two analyses differ only in
  // those lines and neither takes the output names of the other.
  ASSERT_EQ(std::system(("cd '" + tmp.path() + "' && mkdir plain && grep -v '^# \\(THRESHOLD\\|ASSUMED\\)' 03335500.spc" +
                         " > plain/03335500.spc && cp 03335500.dat plain/").c_str()),
            0);
  // Confirms that the filter really removed the rows; otherwise the comparison below would set two
  // equal files against each other.
  ASSERT_EQ(tmp.read("plain/03335500.spc").find("# THRESHOLD"), std::string::npos);
  ASSERT_EQ(run_in(tmp.path(), std::string(TORRENTA_EXE) + " 03335500.spc"), 0) << tmp.read("console.txt");
  ASSERT_EQ(run_in(tmp.path() + "/plain", std::string(TORRENTA_EXE) + " 03335500.spc"), 0);
  const testdoc::Json with = json_of(tmp, "03335500.json");
  const testdoc::Json without = json_of(tmp, "plain/03335500.json");
  // The commented rows must not count as information, so the three gap years are still without
  // any.
  EXPECT_EQ(with["counts"]["years_without_information"].num, 3);
  // Walks all the numbers in both sections and skips members of another kind. Equality is exact
  // and without a tolerance, because both runs should do the same arithmetic on the same input.
  for (const char* part : {"counts", "moments"})
    for (const auto& [name, value] : with[part].members)
      if (value.kind == testdoc::Json::Number) {
        EXPECT_EQ(value.num, without[part][name].num) << part << "." << name;
      }
  for (std::size_t i = 0; i < with["estimates"].items.size(); ++i)
    EXPECT_EQ(with["estimates"][i]["estimate"].num, without["estimates"][i]["estimate"].num) << i;
}

// A table as a spreadsheet saves it: a byte-order mark, CR LF, quoted fields
// (a comma and a doubled quote inside one), a column of its own, a blank
// line, the option in lower case or left empty.
TEST(SkewTable, ReadsASpreadsheetExport) {
  const std::string text =
      "\xEF\xBB\xBFsite,name,skew,skew_se,skew_option\r\n"
      "\"01230001\",\"Alder Brook, \"\"upper\"\"\",-0.25,0.3,\r\n"
      "\r\n"
      "01230002, Birch Run ,0.1,0.25,generalized\r\n"
      "09990003,Cedar,,,station";
  // The second argument only gives the table its name in messages; the contents come from the
  // text.
  const SkewTable t = read_skew_table(text, "skews.csv");
  ASSERT_EQ(t.sites.size(), 3u);
  // Sites are looked up by their text, so the leading zero is part of the key and must survive the
  // reading.
  const SiteSkew& a = t.sites.at("01230001");
  EXPECT_EQ(a.line, 2);
  EXPECT_TRUE(a.has_skew && a.has_se);
  EXPECT_EQ(a.skew, -0.25);
  EXPECT_EQ(a.se, 0.3);
  // An empty option stays empty in the table and is not replaced by a default at this stage.
  EXPECT_EQ(a.option, "");
  EXPECT_EQ(t.sites.at("01230002").line, 4);
  EXPECT_EQ(t.sites.at("01230002").option, "GENERALIZED");
  EXPECT_FALSE(t.sites.at("09990003").has_skew);
  EXPECT_EQ(t.sites.at("09990003").option, "STATION");
  ASSERT_EQ(t.warnings.size(), 1u);
  EXPECT_NE(t.warnings[0].find("\"name\" is ignored"), std::string::npos);
}

// A bad table stops the import before anything is written, with status 1
// and a message that names the table's line.
TEST(ImportCommand, BadSkewTablesFailNamingTheLine) {
  struct Case {
    const char* what;
    std::string table;
    std::string message;
  };
  const std::string head = "site,skew,skew_se,skew_option\n";
  // Each message is given in full with its line. Column names are compared without regard to case,
  // so Skew repeats skew. A site listed twice is reported at its second row, and an open quote at
  // the row where it begins, even though the field could run on to the end of the file.
  const std::vector<Case> cases = {
      {"no skew_se column", "site,skew\n01230001,0.1\n", "skews.csv, line 1: the header row has no skew_se column"},
      {"a column named twice", "site,skew,skew_se,Skew\n", "skews.csv, line 1: the header row names the column skew twice"},
      {"no header row", "\n", "skews.csv, line 1: no header row"},
      {"a skew that is no number", head + "01230001,0.1,0.3,\n01230002,-0.2x,0.3,\n",
       "skews.csv, line 3: skew \"-0.2x\" is not a finite number"},
      {"an infinite skew", head + "01230001,inf,0.3,\n", "skews.csv, line 2: skew \"inf\" is not a finite number"},
      {"a decimal comma", head + "01230001,\"0,1\",0.3,\n", "skews.csv, line 2: skew \"0,1\" is not a finite number"},
      {"a negative standard error", head + "01230001,0.1,-0.3,\n", "skews.csv, line 2: skew_se must not be negative"},
      {"a weighted skew without its standard error", head + "01230001,0.1,,\n",
       "skews.csv, line 2: a weighted skew needs skew_se"},
      {"a generalized skew without a skew", head + "01230001,,0.3,GENERALIZED\n",
       "skews.csv, line 2: skew_option GENERALIZED needs skew"},
      {"an unknown option", head + "01230001,0.1,0.3,WEIGTHED\n",
       "skews.csv, line 2: skew_option must be WEIGHTED, STATION or GENERALIZED, not \"WEIGTHED\""},
      {"a site twice", head + "01230001,0.1,0.3,\n01230002,0.1,0.3,\n01230001,0.2,0.3,\n",
       "skews.csv, line 4: site 01230001 is listed twice (lines 2 and 4)"},
      {"a row without a site", head + " ,0.1,0.3,\n", "skews.csv, line 2: the row has no site"},
      {"a field missing", head + "01230001,0.1,0.3\n", "skews.csv, line 2: the row has 3 fields; the header row names 4"},
      {"a quote without its end", head + "01230001,0.1,0.3,\n\"01230002,0.1,0.3,\n",
       "skews.csv, line 3: a quoted field without its closing quote"},
      {"text after a closing quote", head + "\"0123\"0001,0.1,0.3,\n",
       "skews.csv, line 2: text after the closing quote of a field"},
      {"a quote inside a bare field", head + "0123\"0001,0.1,0.3,\n",
       "skews.csv, line 2: a quote inside a field that does not begin with one"},
  };
  for (const Case& c : cases) {
    // A new folder for each case, so that a file written in one case cannot affect the check of
    // the next.
    TempFolder tmp;
    { std::ofstream f(tmp.path() + "/skews.csv", std::ios::binary); f << c.table; }
    EXPECT_EQ(run_in(tmp.path(), std::string(TORRENTA_IMPORT_EXE) + " '" + three_sites_rdb() + "' --skew-table skews.csv"),
              1)
        << c.what;
    EXPECT_NE(tmp.read("console.txt").find("torrenta-import: " + c.message), std::string::npos)
        << c.what << ":\n" << tmp.read("console.txt");
    EXPECT_FALSE(tmp.has("01230001.spc")) << c.what;
  }
  TempFolder tmp;
  // A table that cannot be opened gives 2, in contrast to the 1 for a table with wrong contents.
  EXPECT_EQ(run_in(tmp.path(), std::string(TORRENTA_IMPORT_EXE) + " '" + three_sites_rdb() + "' --skew-table none.csv"), 2);
}

namespace {

// Holds the folder across two imports, so it is passed by reference. The console text is copied
// out after each import, because the analyses that follow overwrite console.txt in the same
// folder.
struct RegionalRun {
  TempFolder tmp;
  int status = -1;
  std::string console;
};

// The regional import of the three-site file under out/region with a list.
void import_region(RegionalRun& r) {
  r.status = run_in(r.tmp.path(), std::string(TORRENTA_IMPORT_EXE) + " '" + three_sites_rdb() +
                                      "' --skew-table skews.csv --genskew 0.05 --skewsd 0.4 --outdir out/region"
                                      " --batch-list region.txt --json --plot --tables --compare station"
                                      " --compare GENERALIZED");
  r.console = r.tmp.read("console.txt");
}

}  // namespace

// Each site of the table analyses with its own regional skew, compared with
// the options of --compare other than its own; the site the table lacks
// gets a warning and the skew of the command line; a table site that the
// file lacks gets a warning.  The list names the files under the
// output folder as seen from the working folder, and each of them runs.
TEST(ImportCommand, RegionWithSkewTableOutdirAndBatchList) {
  RegionalRun r;
  { std::ofstream f(r.tmp.path() + "/skews.csv");
    f << "site,skew,skew_se,skew_option\n01230001,-0.25,0.3,\n01230002,0.1,0.25,GENERALIZED\n1230003,0.3,0.3,\n"; }
  import_region(r);
  ASSERT_EQ(r.status, 0) << r.console;
  EXPECT_NE(r.console.find("warning: site 09990003 is not in skews.csv; it gets SKEWOPT WEIGHTED with --genskew 0.05"),
            std::string::npos)
      << r.console;
  EXPECT_NE(r.console.find("warning: skews.csv, line 4: site 1230003 is not in the peak file"), std::string::npos);
  EXPECT_EQ(r.console.find("warning: site 0123"), std::string::npos) << r.console;
  ASSERT_EQ(r.tmp.read("region.txt"), "out/region/01230001.spc\nout/region/01230002.spc\nout/region/09990003.spc\n");

  struct Expected {
    std::string site, option;
    double skew, se;
    std::vector<std::string> compared;
  } expected[] = {{"01230001", "WEIGHTED", -0.25, 0.3, {"STATION", "GENERALIZED"}},
                  {"01230002", "GENERALIZED", 0.1, 0.25, {"STATION"}},
                  {"09990003", "WEIGHTED", 0.05, 0.4, {"STATION", "GENERALIZED"}}};
  for (const Expected& e : expected) {
    const std::string base = "out/region/" + e.site;
    ASSERT_EQ(run_in(r.tmp.path(), std::string(TORRENTA_EXE) + " " + base + ".spc"), 0) << r.tmp.read("console.txt");
    const testdoc::Json j = json_of(r.tmp, base + ".json");
    EXPECT_EQ(j["settings"]["site"].str, e.site);
    EXPECT_EQ(j["settings"]["skew_option"].str, e.option);
    EXPECT_EQ(j["settings"]["regional_skew"].num, e.skew) << e.site;
    EXPECT_EQ(j["settings"]["regional_skew_standard_error"].num, e.se) << e.site;
    std::vector<std::string> compared;
    for (const testdoc::Json& c : j["comparisons"].items) compared.push_back(c["skew_option"].str);
    EXPECT_EQ(compared, e.compared) << e.site;
    for (const char* ext : {".svg", ".quantiles.csv", ".peaks.csv", ".compare.csv"})
      EXPECT_TRUE(r.tmp.has(base + ext)) << base << ext;
  }

  // Again: nothing is overwritten, the new pairs and the new list are numbered.
  const std::string first_spec = r.tmp.read("out/region/01230001.spc");
  import_region(r);
  ASSERT_EQ(r.status, 0) << r.console;
  EXPECT_EQ(r.tmp.read("region.txt"), "out/region/01230001.spc\nout/region/01230002.spc\nout/region/09990003.spc\n");
  EXPECT_EQ(r.tmp.read("region_1.txt"),
            "out/region/01230001_1.spc\nout/region/01230002_1.spc\nout/region/09990003_1.spc\n");
  EXPECT_EQ(r.tmp.read("out/region/01230001.spc"), first_spec);
  EXPECT_NE(r.tmp.read("out/region/01230001_1.spc").find("\nI 01230001_1.dat\n"), std::string::npos);
}
