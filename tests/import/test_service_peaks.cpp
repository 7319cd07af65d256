// Annual peaks from the water-data service's responses (GeoJSON and CSV
// pages of its peaks collection): what is read, what is left out, the water
// year checked against the date, the meanings given to qualifier words, and
// the same files and the same regional summary as from the RDB form.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "import/csv_records.h"
#include "import/import_files.h"
#include "import/peak_file.h"
#include "import/service_peaks.h"
#include "import/site_record.h"
#include "import_run.h"

using namespace torrenta;

namespace {

// The command tests pass these paths to programs run in other folders, so TORRENTA_TEST_DIR has to
// be an absolute path.
std::string data_path(const std::string& name) { return std::string(TORRENTA_TEST_DIR) + "/import/data/" + name; }

// Binary mode keeps line ends and byte order marks as they are in the file. A file that cannot be
// opened gives an empty string and no error here, so a missing data file shows up later as a wrong
// count of peaks.
std::string file_text(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The response of the service quoted in the report of the user: a stage
// feature and a discharge feature of one site.
const char* kResponse = R"({"type": "FeatureCollection", "numberReturned": 2, "features": [
 {"type": "Feature", "id": "0086ea19-1bca-47a3-adc4-7c7b46802cdd",
  "geometry": {"type": "Point", "coordinates": [-81.8808333333333, 29.0811111111111]},
  "properties": {"monitoring_location_id": "USGS-02238500", "parameter_code": "00065", "unit_of_measure": "ft",
   "time": "1970-04-06", "time_of_day": "17:00:00+00:00", "water_year": 1970, "year": 1970, "month": 4, "day": 6,
   "value": "49.98", "qualifier": ["GHNOTASSCPKQ"], "peak_since": null,
   "time_series_id": "e1a7644feb9741f790c736370e1d37d8", "last_modified": "2026-05-01T19:58:50.468810+00:00"}},
 {"type": "Feature", "id": "00bddab2-237a-4a85-9140-536654040e8f",
  "geometry": {"type": "Point", "coordinates": [-81.8808333333333, 29.0811111111111]},
  "properties": {"monitoring_location_id": "USGS-02238500", "parameter_code": "00060", "unit_of_measure": "ft^3/s",
   "time": "1954-01-11", "time_of_day": null, "water_year": 1954, "year": 1954, "month": 1, "day": 11,
   "value": "1060", "qualifier": ["REGULATED"], "peak_since": null,
   "time_series_id": "a085297138aa44aa9fa70207f838cf3b", "last_modified": "2026-05-01T19:57:58.041777+00:00"}}]})";

// One discharge feature; `change` replaces properties (the JSON text of the
// value; "" removes the property).
std::string feature(const std::map<std::string, std::string>& change = {}) {
  // The values are JSON text, not plain strings, so a string brings its own quotes and a number or
  // null has none. This lets a case give a property the wrong JSON type, such as a quoted water
  // year.
  std::map<std::string, std::string> p = {
      {"monitoring_location_id", "\"USGS-01230001\""}, {"parameter_code", "\"00060\""},
      {"unit_of_measure", "\"ft^3/s\""}, {"time", "\"1954-01-11\""}, {"water_year", "1954"},
      {"value", "\"1060\""}, {"qualifier", "null"}, {"peak_since", "null"}};
  // Assignment by name both replaces a default and adds a property that has none, such as year,
  // month or day.
  for (const auto& [k, v] : change) p[k] = v;
  std::string props;
  // The separator depends on what has been written so far, not on the position in the map, so a
  // removed first property leaves no stray comma.
  for (const auto& [k, v] : p)
    if (!v.empty()) props += (props.empty() ? "" : ", ") + ("\"" + k + "\": " + v);
  // The feature holds no line break. The line numbers expected of texts built by collection rest
  // on that.
  return "{\"type\": \"Feature\", \"properties\": {" + props + "}}";
}

std::string collection(const std::vector<std::string>& features) {
  std::string text = "{\"type\": \"FeatureCollection\", \"features\": [\n";
  for (std::size_t i = 0; i < features.size(); ++i) text += (i ? ",\n" : "") + features[i];
  return text + "]}\n";
}

// A discharge peak of 01230001 on `date` with qualifier words.
std::string peak(const std::string& date, int water_year, const std::string& value, const std::string& words = "") {
  // The words come in as JSON strings already quoted and parted by commas, and only the brackets
  // are added here. No words give null, as for a peak without qualifiers.
  return feature({{"time", "\"" + date + "\""}, {"water_year", std::to_string(water_year)},
                  {"value", "\"" + value + "\""}, {"qualifier", words.empty() ? "null" : "[" + words + "]"}});
}

// A part of a text is enough for a match, so a test can name the words that matter and leave out
// file names or counts around them.
bool contains(const std::vector<std::string>& texts, const std::string& part) {
  for (const auto& t : texts)
    if (t.find(part) != std::string::npos) return true;
  return false;
}

}  // namespace

TEST(ServicePeaks, TheResponseOfTheReportGivesItsDischargePeak) {
  const PeakFile f = read_peaks(kResponse, "peaks.json");
  ASSERT_EQ(f.rows.size(), 1u);
  const PeakRow& r = f.rows[0];
  // The location USGS-02238500 is split at its hyphen into agency and site number, and the leading
  // zero stays because the number is kept as text.
  EXPECT_EQ(r.site, "02238500");
  EXPECT_EQ(r.agency, "USGS");
  EXPECT_EQ(r.date, "1954-01-11");
  EXPECT_EQ(water_year(r), 1954);
  EXPECT_EQ(r.flow, 1060.0);
  EXPECT_EQ(r.units, "");  // ft3/s
  EXPECT_EQ(r.qualifiers, std::vector<std::string>{"REGULATED"});
  EXPECT_EQ(r.line, 8);
  EXPECT_TRUE(contains(f.warnings, "peaks.json: left out 1 peak of parameter 00065 (ft): only discharge"));
}

TEST(ServicePeaks, TheFormIsToldByContentNotByName) {
  const struct {
    std::string text;
    PeakFileForm form;
  } cases[] = {
      {"{\"type\": \"FeatureCollection\"}", PeakFileForm::GeoJson},
      {"\xEF\xBB\xBF\n  [{}]", PeakFileForm::GeoJson},
      {"id,monitoring_location_id,parameter_code,time\n", PeakFileForm::Csv},
      {"\xEF\xBB\xBFmonitoring_location_id,value\r\n", PeakFileForm::Csv},
      {"# comment\nagency_cd\tsite_no\tpeak_dt\n", PeakFileForm::Rdb},
      {"monitoring_location_id\tvalue\n", PeakFileForm::Rdb},  // no comma: not the CSV form
      {"", PeakFileForm::Rdb},
  };
  // A leading byte order mark and blank space do not hide the form. A brace or bracket then means
  // GeoJSON, and a header with monitoring_location_id needs commas to count as CSV. The last case
  // shows that even an empty text gets a form, RDB, and not an error.
  for (const auto& c : cases) EXPECT_EQ(peak_file_form(c.text), c.form) << c.text;
}

// The water year given is checked against the date: October to December
// belong to the next water year; with the month or day unknown either year
// fits, and the one given is taken.
TEST(ServicePeaks, TheWaterYearGivenMustFitTheDate) {
  // Each case changes a feature that is valid as it stands. 1968-12-29 belongs to water year 1969,
  // so 1968 is refused. 1943-11-00 has no known day, so 1943 and 1944 both pass but 1945 does not.
  // Without a time the date is put together from year, month and day; with one, a year that
  // contradicts it is refused even though the water year fits.
  const struct {
    std::map<std::string, std::string> change;
    int water_year;  // 0: refused
  } cases[] = {
      {{{"time", "\"1942-09-30\""}, {"water_year", "1942"}}, 1942},
      {{{"time", "\"1942-10-16\""}, {"water_year", "1943"}}, 1943},
      {{{"time", "\"1968-12-29\""}, {"water_year", "1968"}}, 0},
      {{{"time", "\"1968-03-29\""}, {"water_year", "1969"}}, 0},
      {{{"time", "\"1943-11-00\""}, {"water_year", "1944"}}, 1944},
      {{{"time", "\"1943-11-00\""}, {"water_year", "1943"}}, 1943},
      {{{"time", "\"1943-11-00\""}, {"water_year", "1945"}}, 0},
      {{{"time", "null"}, {"year", "1943"}, {"water_year", "1943"}}, 1943},
      {{{"time", "null"}, {"year", "1943"}, {"month", "12"}, {"day", "2"}, {"water_year", "1944"}}, 1944},
      {{{"time", "\"1943-12-02\""}, {"year", "1942"}, {"water_year", "1944"}}, 0},
      {{{"water_year", ""}}, 0},
  };
  for (const auto& c : cases) {
    const std::string text = collection({feature(c.change)});
    // No case has a real water year of 0, so 0 is free to mark a refusal. The continue is needed
    // because a refused text gives no row to look at.
    if (c.water_year == 0) {
      EXPECT_THROW(read_peaks(text), ImportError) << text;
      continue;
    }
    const PeakFile f = read_peaks(text);
    ASSERT_EQ(f.rows.size(), 1u) << text;
    EXPECT_EQ(water_year(f.rows[0]), c.water_year) << text;
  }
}

TEST(ServicePeaks, BadFeaturesNameTheirLineAndColumn) {
  const struct {
    const char* what;
    std::string text;
    int line;
    std::string says;
  } cases[] = {
      {"a water year that does not fit", collection({feature(), feature({{"time", "\"1954-10-05\""}})}), 3,
       "column 1: the feature: the water_year 1954 does not fit the date 1954-10-05 (October to December"},
      {"a flow with a comma", collection({feature({{"value", "\"12,000\""}})}), 2, "cannot read the peak flow \"12,000\""},
      {"a negative flow", collection({feature({{"value", "-5"}})}), 2, "cannot read the peak flow"},
      {"a flow as true", collection({feature({{"value", "true"}})}), 2, "value is true or false, not a string or a number"},
      {"a water year as a string", collection({feature({{"water_year", "\"1954\""}})}), 2,
       "water_year is a string, not a number"},
      {"a fractional water year", collection({feature({{"water_year", "1954.5"}})}), 2, "is not a year"},
      {"a qualifier as an object", collection({feature({{"qualifier", "{}"}})}), 2, "qualifier is an object, not a list"},
      {"a qualifier list of numbers", collection({feature({{"qualifier", "[7]"}})}), 2, "a qualifier is a number"},
      {"a qualifier of 65 characters", collection({feature({{"qualifier", "[\"" + std::string(65, 'Q') + "\"]"}})}), 2,
       "a qualifier word longer than 64 characters"},
      {"a site without its agency", collection({feature({{"monitoring_location_id", "\"02238500\""}})}), 2,
       "is not AGENCY-NUMBER"},
      {"a site that leaves the folder", collection({feature({{"monitoring_location_id", "\"USGS-../x\""}})}), 2,
       "not a plain name"},
      {"no parameter", collection({feature({{"parameter_code", ""}})}), 2, "no parameter_code"},
      {"a unit of two words", collection({feature({{"unit_of_measure", "\"cubic feet\""}})}), 2, "not one word"},
      {"no date", collection({feature({{"time", ""}})}), 2, "no time and no year"},
      {"a date and time", collection({feature({{"time", "\"1954-01-11T10:00:00Z\""}})}), 2, "cannot read the time"},
      {"a peak_since of 0", collection({feature({{"peak_since", "0"}})}), 2, "year_last_pk \"0\""},
      {"a feature without properties", "{\"type\": \"FeatureCollection\", \"features\": [{\"type\": \"Feature\"}]}", 1,
       "column 44: a feature without its properties"},
      {"a page cut short", "{\"type\": \"FeatureCollection\", \"numberReturned\": 2, \"features\": [" + feature() + "]}",
       1, "column 1: the page says numberReturned 2 but holds 1 features: it is cut short"},
      {"another kind of GeoJSON", "{\"type\": \"Point\", \"coordinates\": [0, 0]}", 1, "not a GeoJSON FeatureCollection"},
      {"an array of arrays", "[[" + collection({feature()}) + "]]", 1, "not a GeoJSON FeatureCollection"},
      {"a response cut inside a feature", collection({feature()}).substr(0, 60), 2, "the text is cut short"},
  };
  for (const auto& c : cases) {
    try {
      read_peaks(c.text);
      ADD_FAILURE() << "no fault found: " << c.what;
    } catch (const ImportError& e) {
      EXPECT_EQ(e.line(), c.line) << c.what;
      // The place and the words are checked apart, so a message that is right but points to the
      // wrong line still fails.
      EXPECT_NE(std::string(e.what()).find(c.says), std::string::npos) << c.what << ": " << e.what();
    }
  }
}

namespace {

// The peaks as an analysis sees them, to compare the forms.
struct Peak {
  // Only what the forms have in common is held. Qualifiers, units, line numbers and the agency are
  // left out of the comparison, since RDB has peak codes where the service has words and the rows
  // stand on other lines.
  std::string site, date;
  int water_year;
  double flow;
  int year_last_pk;
  // Flows are compared without a tolerance: the same record read from another form has to give the
  // very same number.
  bool operator==(const Peak& o) const {
    return site == o.site && date == o.date && water_year == o.water_year && flow == o.flow &&
           year_last_pk == o.year_last_pk;
  }
};

std::vector<Peak> peaks_of(const PeakFile& f) {
  std::vector<Peak> out;
  // The water year is worked out by water_year from the row, so the comparison covers that step as
  // well as the fields read. The order of the rows is kept.
  for (const auto& r : f.rows) out.push_back({r.site, r.date, water_year(r), r.flow, r.year_last_pk});
  return out;
}

// This takes the path of several files: each one is added to the same PeakFile, and
// finish_peak_files runs once after the last. The warnings on repeated and missing pages are
// expected with totals over all the files, so they need the whole set. The files are named file0,
// file1 and so on.
PeakFile read_files(const std::vector<std::string>& texts) {
  PeakFile all;
  for (std::size_t i = 0; i < texts.size(); ++i) add_peak_file(all, texts[i], "file" + std::to_string(i));
  finish_peak_files(all);
  return all;
}

}  // namespace

// The Karthaus record in every form a user may save the pages in: two files,
// the pages one after the other in one file (in either order), a JSON array
// of pages, the CSV pages one after the other; each gives the 16 discharge
// peaks of the RDB file, the stage features left out.
TEST(ServicePeaks, EveryFormOfThePagesGivesThePeaksOfTheRdbFile) {
  const std::string page1 = file_text(data_path("01542500-karthaus-page1.json"));
  const std::string page2 = file_text(data_path("01542500-karthaus-page2.json"));
  const std::vector<Peak> rdb = peaks_of(read_peaks(file_text(data_path("01542500-karthaus-ragged.rdb"))));
  // The count is checked first, because two empty lists would compare equal and let a form that
  // reads nothing pass.
  ASSERT_EQ(rdb.size(), 16u);
  const struct {
    const char* what;
    std::vector<std::string> files;
  } forms[] = {
      {"two files", {page1, page2}},
      {"one file", {page1 + page2}},
      {"one file, the last page first", {page2 + page1}},
      {"an array of pages", {file_text(data_path("01542500-karthaus-pages-array.json"))}},
      {"CSV pages", {file_text(data_path("01542500-karthaus-pages.csv"))}},
  };
  for (const auto& form : forms) {
    const PeakFile f = read_files(form.files);
    std::vector<Peak> got = peaks_of(f);
    // Dates written year first sort as text in the order of time. Sorting is needed as one form
    // has the last page first; the RDB peaks are not sorted, so their file has to be in date
    // order.
    std::sort(got.begin(), got.end(), [](const Peak& a, const Peak& b) { return a.date < b.date; });
    EXPECT_TRUE(got == rdb) << form.what;
    // An exact count also shows that complete pages give no warning of repeats or missing pages,
    // whatever their order.
    EXPECT_EQ(f.warnings.size(), form.files.size()) << form.what;  // one for the stage features of each file
    EXPECT_TRUE(contains(f.warnings, "left out ")) << form.what;
    // The 1936 peak shows that its qualifier word is carried through each form. The check after
    // the search must stop the test when nothing is found, since the iterator is used next.
    const auto historic = std::find_if(f.rows.begin(), f.rows.end(), [](const PeakRow& r) { return r.year == 1936; });
    ASSERT_NE(historic, f.rows.end());
    EXPECT_EQ(historic->qualifiers, std::vector<std::string>{"HISTORICAL"}) << form.what;
  }
}

// A page saved twice is read once; pages that all link to a next page, or
// fewer peaks than the service matched, say that pages are missing.
TEST(ServicePeaks, RepeatedAndMissingPagesAreWarned) {
  const std::string page1 = file_text(data_path("01542500-karthaus-page1.json"));
  const std::string page2 = file_text(data_path("01542500-karthaus-page2.json"));
  PeakFile twice = read_files({page1, page2, page1});
  // Page 1 comes in a second time as the third file, yet the rows stay at 16. The 14 repeats are
  // all the features of that page, its stage features included, not just its 8 discharge peaks.
  EXPECT_EQ(twice.rows.size(), 16u);
  EXPECT_TRUE(contains(twice.warnings, "14 peaks were read twice (the same feature id")) << twice.warnings.back();
  PeakFile first = read_files({page1});
  EXPECT_EQ(first.rows.size(), 8u);
  EXPECT_TRUE(contains(first.warnings, "every page read links to a next page"));
  // Page 1 alone gives 8 rows but counts as 14 peaks here, because the number matched by the
  // service covers stage and discharge together. Comparing rows with it would report missing pages
  // for a complete download.
  EXPECT_TRUE(contains(first.warnings, "the service matched 29 peaks, the pages read hold 14"));
  const std::string csv = file_text(data_path("01542500-karthaus-pages.csv"));
  // The two pages in the CSV file hold 14 and 15 peaks, so reading the file twice repeats 29.
  EXPECT_TRUE(contains(read_files({csv, csv}).warnings, "29 peaks were read twice"));
}

TEST(ServicePeaks, CsvPagesHeaderRowsAndQualifierLists) {
  const std::string head = "id,monitoring_location_id,parameter_code,unit_of_measure,time,water_year,value,qualifier\n";
  // One field can carry its list in several ways: empty, a bare word, words in braces, a JSON list
  // with its quotes doubled as CSV asks, or words parted by spaces. All have to end as the same
  // plain list of words.
  const struct {
    std::string field;
    std::vector<std::string> words;
  } lists[] = {
      {"", {}}, {"REGULATED", {"REGULATED"}}, {"\"{EST,REGULATED}\"", {"EST", "REGULATED"}},
      {"\"[\"\"EST\"\", \"\"REGULATED\"\"]\"", {"EST", "REGULATED"}}, {"EST REGULATED", {"EST", "REGULATED"}},
  };
  for (const auto& l : lists) {
    // Pages saved one after the other repeat their header, here once plainly and once behind a
    // byte order mark. Both must be skipped and still counted as lines: header 1, first row 2,
    // headers 3 and 4, second row 5. The ids differ so that the rows are not taken for repeats.
    const PeakFile f = read_peaks(head + "a1,USGS-01230001,00060,ft^3/s,1954-01-11,1954,1060," + l.field + "\n" + head +
                                  "\xEF\xBB\xBF" + head + "a2,USGS-01230001,00060,ft^3/s,1955-01-11,1955,900,\n");
    ASSERT_EQ(f.rows.size(), 2u) << l.field;
    EXPECT_EQ(f.rows[0].qualifiers, l.words) << l.field;
    EXPECT_EQ(f.rows[1].line, 5) << l.field;
  }
  const struct {
    std::string text;
    int line;
    std::string says;
  } faults[] = {
      {"monitoring_location_id,parameter_code,time,water_year,value\n", 1, "no unit_of_measure column"},
      {head + "a1,USGS-01230001,00060,ft^3/s,1954-01-11,1954\n", 2, "the row has 6 fields; the header row names 8"},
      {head + "a1,USGS-01230001,00060,ft^3/s,1954-01-11,1955,1060,\n", 2, "does not fit the date"},
      {head + "a1,USGS-01230001,00060,ft^3/s,1954-01-11,1954,\"1060,\n", 2, "a quoted field without its closing quote"},
  };
  for (const auto& c : faults) {
    try {
      read_peaks(c.text);
      ADD_FAILURE() << "no fault found: " << c.text;
    } catch (const ImportError& e) {
      EXPECT_EQ(e.line(), c.line) << c.text;
      EXPECT_NE(std::string(e.what()).find(c.says), std::string::npos) << e.what();
    }
  }
}

// A discharge in m^3/s keeps its unit, written as the UNITS of the
// specification file; a site with peaks in two units cannot be imported.
TEST(ServicePeaks, AnotherDischargeUnitIsKept) {
  const std::string metric = collection({feature({{"unit_of_measure", "\"m^3/s\""}})});
  const SiteRecord r = build_site(read_peaks(metric), "01230001", ImportOptions());
  const std::string spec = spec_file_text(r, ImportOptions(), "d.dat", "x.json");
  EXPECT_NE(spec.find("\nUNITS m3/s\n"), std::string::npos) << spec;
  EXPECT_NE(spec.find("\nSTATION USGS 01230001\n"), std::string::npos) << spec;
  // The second peak moves to 1955, date and water year together, so that the unit is the only
  // thing wrong between the two. The unit ft3/s is stored as an empty string, yet the message has
  // to spell it out.
  const std::string mixed = collection({feature({{"unit_of_measure", "\"m^3/s\""}}),
                                        feature({{"time", "\"1955-01-11\""}, {"water_year", "1955"}})});
  try {
    build_site(read_peaks(mixed), "01230001", ImportOptions());
    ADD_FAILURE() << "two units in one site";
  } catch (const ImportError& e) {
    EXPECT_NE(std::string(e.what()).find("has peaks in m3/s and in ft3/s"), std::string::npos) << e.what();
  }
}

// The import gives a qualifier word no meaning of its own: each word found
// is listed with its water years; the options give H, L, G and X their
// meanings, A keeps its peak systematic with a warning.
TEST(ServicePeaks, QualifierWordsTakeTheMeaningsGiven) {
  const std::string text = collection({peak("1950-03-01", 1950, "500", "\"A\""), peak("1951-03-01", 1951, "600", "\"A\""),
                                       peak("1952-03-01", 1952, "700", "\"L\", \"A\""), peak("1953-03-01", 1953, "800", "\"G\""),
                                       peak("1954-03-01", 1954, "900", "\"X\""), peak("1930-03-01", 1930, "5000", "\"H\"")});
  ImportOptions none;
  const SiteRecord plain = build_site(read_peaks(text), "01230001", none);
  EXPECT_EQ(plain.n_historic, 0);
  EXPECT_EQ(plain.n_systematic, 6);
  for (const char* w : {"qualifier A has no meaning given: its peaks are kept as systematic, in 3 water years: 1950-1952",
                        "qualifier G has no meaning given", "qualifier H has no meaning given: its peaks are kept as "
                        "systematic, in 1 water year: 1930", "qualifier L has", "qualifier X has"})
    EXPECT_TRUE(contains(plain.warnings, w)) << w;
  const std::string plain_spec = spec_file_text(plain, none, "d.dat", "x.json");
  // Without a meaning for H the peak of 1930 is an ordinary year of record, so its threshold
  // covers that one year and starts at 0.
  EXPECT_NE(plain_spec.find("\nTHRESHOLD 1930 1930 0 1e+99\n"), std::string::npos) << plain_spec;
  EXPECT_NE(plain_spec.find("\n# WARNING: qualifier A has no meaning given"), std::string::npos) << plain_spec;

  ImportOptions opt;
  opt.historic_words = {"H"};
  opt.less_than_words = {"L"};
  opt.greater_than_words = {"G"};
  opt.leave_out_words = {"X"};
  const SiteRecord r = build_site(read_peaks(text), "01230001", opt);
  EXPECT_EQ(r.n_historic, 1);
  // Six peaks less the historic one of 1930 and the one left out of 1954 leave 1950 to 1953. A
  // peak known only as less or greater than its value still counts as systematic.
  EXPECT_EQ(r.n_systematic, 4);  // the peak of 1954 left out
  // The whole list is compared, so the words that were given a meaning must no longer warn.
  // Qualifier A still covers 1952, although L on the same peak has a meaning.
  EXPECT_EQ(r.warnings, std::vector<std::string>{"qualifier A has no meaning given: its peaks are kept as systematic, "
                                                 "in 3 water years: 1950-1952"});
  for (const char* n : {"qualifier H (historic) in 1 water year: 1930", "qualifier L (less than the value) in 1 water year: 1952",
                        "qualifier G (greater than the value) in 1 water year: 1953",
                        "peak of 1954-03-01 (line 6) with qualifier X left out (--leave-out)"})
    EXPECT_TRUE(contains(r.notes, n)) << n;
  const std::string spec = spec_file_text(r, opt, "d.dat", "x.json");
  // Now that the peak of 1930 is historic, its flow of 5000 is the lower bound for the years from
  // 1930 up to 1949, the last before the systematic peaks begin in 1950.
  EXPECT_NE(spec.find("\nTHRESHOLD 1930 1949 5000 1e+99\n"), std::string::npos) << spec;
  EXPECT_NE(spec.find("\n#   qualifier H (historic) in 1 water year: 1930\n"), std::string::npos) << spec;
  const std::string data = data_file_text(r, "x.json", opt);
  // The value becomes one end of an interval: L with 700 gives 0 to 700, and G with 800 gives 800
  // to 1e+99, which stands for no upper limit.
  for (const char* line : {"\nQINT 1952 0 700\n", "\nQINT 1953 800 1e+99\n", "\n# 1952 (1952-03-01): qualifier L less than "
                           "the value; qualifier A (no meaning given)\n"})
    EXPECT_NE(data.find(line), std::string::npos) << line << data;
  // The spaces on both sides look for the year as a field of its own, so a date such as 1954-03-01
  // in a comment would not count.
  EXPECT_EQ(data.find(" 1954 "), std::string::npos) << data;
}

// ---- Through the command ----

namespace {

// The lines of a file written that are not comments, but for STATION, which
// in the RDB form carries the station's name from the comment block.
std::string analysed_lines(const std::string& text) {
  std::istringstream in(text);
  std::string out;
  for (std::string line; std::getline(in, line);)
    if (!line.empty() && line[0] != '#' && line.rfind("STATION ", 0) != 0) out += line + "\n";
  return out;
}

// The quotes keep a path with spaces as one argument in the shell. The path itself must not
// contain a single quote.
std::string quoted(const std::string& path) { return "'" + path + "'"; }

}  // namespace

// The RDB, GeoJSON and CSV forms of the Karthaus record write the same
// specification and data files: every line the analysis reads is the same
// (the comments differ: peak codes against qualifier words).
TEST(ImportCommand, ThreeFormsOfOneRecordWriteTheSameFiles) {
  TempFolder tmp;
  const std::string exe = TORRENTA_IMPORT_EXE;
  const std::string opts = " --historic HISTORICAL --use-year-last-pk --genskew 0.1 --skewsd 0.3";
  const struct {
    const char* folder;
    std::string files;
  } forms[] = {
      {"rdb", quoted(data_path("01542500-karthaus-ragged.rdb"))},
      {"geojson", quoted(data_path("01542500-karthaus-page1.json")) + " " + quoted(data_path("01542500-karthaus-page2.json"))},
      {"csv", quoted(data_path("01542500-karthaus-pages.csv"))},
  };
  for (const auto& f : forms) {
    // Each form gets its own folder, because all three write files with the same names and would
    // otherwise replace each other's.
    ASSERT_EQ(run_in(tmp.path(), std::string("mkdir ") + f.folder), 0);
    ASSERT_EQ(run_in(tmp.path() + "/" + f.folder, exe + " " + f.files + opts), 0) << tmp.read(std::string(f.folder) + "/console.txt");
  }
  // The RDB files are checked against fixed lines first. The comparison below only shows that the
  // forms agree, which would hold just as well if all of them were wrong in the same way.
  const std::string spec = tmp.read("rdb/01542500.spc");
  for (const char* line : {"\nTHRESHOLD 1890 1935 57300 1e+99\n", "\nTHRESHOLD 1936 1939 135000 1e+99\n",
                           "\nBEGYEAR 1890\n", "\nUNITS ft3/s\n"})
    EXPECT_NE(spec.find(line), std::string::npos) << line << spec;
  for (const char* form : {"geojson", "csv"}) {
    for (const char* ext : {".spc", ".dat"}) {
      const std::string name = std::string("01542500") + ext;
      EXPECT_EQ(analysed_lines(tmp.read(std::string(form) + "/" + name)), analysed_lines(tmp.read("rdb/" + name)))
          << form << " " << ext;
    }
    // The service forms have no station name to add, so the line ends after the number. This is
    // the difference analysed_lines leaves out, checked here on its own.
    EXPECT_NE(tmp.read(std::string(form) + "/01542500.spc").find("\nSTATION USGS 01542500\n"), std::string::npos);
    const std::string console = tmp.read(std::string(form) + "/console.txt");
    EXPECT_NE(console.find("warning: site 01542500: qualifier REGULATED has no meaning given: its peaks are kept as "
                           "systematic, in 5 water years: 1965-1967, 1969-1970"),
              std::string::npos)
        << console;
    // The count before these words is left out of the search: GeoJSON comes as two files with a
    // warning for each, CSV as one file with a single total.
    EXPECT_NE(console.find(" peaks of parameter 00065 (ft): only discharge, parameter 00060, is read"), std::string::npos)
        << console;
  }
  EXPECT_NE(tmp.read("geojson/01542500.spc").find("from 01542500-karthaus-page1.json and 01542500-karthaus-page2.json;"),
            std::string::npos);
}

TEST(ImportCommand, QualifierOptionsAreChecked) {
  TempFolder tmp;
  const std::string run = std::string(TORRENTA_IMPORT_EXE) + " " + quoted(data_path("01542500-karthaus-pages.csv"));
  // A word with two meanings is an error that stops the run, as is an option without its word. A
  // word that no peak has only warns, and the run still succeeds.
  EXPECT_EQ(run_in(tmp.path(), run + " --leave-out REGULATED --historic REGULATED"), 1);
  EXPECT_NE(tmp.read("console.txt").find("the qualifier REGULATED is given to --leave-out and another meaning"),
            std::string::npos)
      << tmp.read("console.txt");
  EXPECT_EQ(run_in(tmp.path(), run + " --historic"), 1);
  // HISTORIC is close to the word in the data, HISTORICAL, but words must match in full. The run
  // therefore gives two warnings, one for the option that found nothing and one for the word left
  // without a meaning.
  EXPECT_EQ(run_in(tmp.path(), run + " --historic HISTORIC --leave-out REGULATED"), 0) << tmp.read("console.txt");
  const std::string console = tmp.read("console.txt");
  EXPECT_NE(console.find("warning: --historic HISTORIC: no peak has this qualifier"), std::string::npos) << console;
  EXPECT_NE(console.find("qualifier HISTORICAL has no meaning given"), std::string::npos) << console;
  // 1936 systematic, the five REGULATED peaks of 1965-1970 left out.
  EXPECT_NE(console.find("11 systematic and 0 historic peaks"), std::string::npos) << console;
}

namespace {

std::vector<std::map<std::string, std::string>> summary_rows(const std::string& text) {
  CsvRecords records(text);
  CsvRecord header, r;
  records.next(header);
  std::vector<std::map<std::string, std::string>> rows;
  while (records.next(r)) {
    std::map<std::string, std::string> row;
    // Fields are stored under their column name, so the comparison does not depend on the order of
    // columns. A row shorter than the header simply lacks the last names, and looking one up with
    // at then throws and fails the test.
    for (std::size_t i = 0; i < header.fields.size() && i < r.fields.size(); ++i) row[header.fields[i]] = r.fields[i];
    rows.push_back(row);
  }
  return rows;
}

bool is_number(const std::string& s) {
  char* end = nullptr;
  std::strtod(s.c_str(), &end);
  // The whole text has to be used up, so 1954-01-11 is no number although it starts like one. The
  // empty string needs its own test, because strtod stops at its end at once and would seem to
  // have read it all.
  return !s.empty() && *end == '\0';
}

}  // namespace

// From the download to a region in one command per step: the region's pages
// as GeoJSON and as CSV give the batch summary of the same peaks as RDB
// (every numeric column equal), with a skew table and a batch list.
TEST(ImportCommand, RegionFromServicePagesGivesTheSummaryOfTheRdbForm) {
  TempFolder tmp;
  { std::ofstream f(tmp.path() + "/skews.csv");
    // The closing brace on this line ends the stream's scope, which writes the table out and
    // closes it before a command reads it. Site 09990003 has no row here, and only 01230002 names
    // its own skew option.
    f << "site,skew,skew_se,skew_option\n01230001,-0.25,0.3,\n01230002,0.1,0.25,GENERALIZED\n01542500,0.2,0.35,\n"; }
  // The commands run inside the folder of each form, one level below the table, hence the step up
  // in its path.
  const std::string opts = " --historic HISTORICAL --skew-table ../skews.csv --outdir sites --batch-list region.txt";
  const struct {
    const char* folder;
    std::string files;
  } forms[] = {
      {"rdb", quoted(data_path("three-sites.rdb")) + " " + quoted(data_path("01542500-karthaus-ragged.rdb"))},
      {"geojson", quoted(data_path("three-sites-page1.json")) + " " + quoted(data_path("three-sites-page2.json")) + " " +
                      quoted(data_path("three-sites-page3.json")) + " " + quoted(data_path("01542500-karthaus-pages-array.json"))},
      {"csv", quoted(data_path("three-sites-pages.csv")) + " " + quoted(data_path("01542500-karthaus-pages.csv"))},
  };
  std::map<std::string, std::vector<std::map<std::string, std::string>>> summaries;
  for (const auto& f : forms) {
    const std::string dir = tmp.path() + "/" + f.folder;
    ASSERT_EQ(run_in(tmp.path(), std::string("mkdir ") + f.folder), 0);
    ASSERT_EQ(run_in(dir, std::string(TORRENTA_IMPORT_EXE) + " " + f.files + opts), 0) << tmp.read(std::string(f.folder) + "/console.txt");
    // Sites are listed in the order in which the files bring them, not by number: 01542500 comes
    // last because its file is given last. The paths are relative to the folder of the run, so the
    // batch command has to start in that same folder.
    EXPECT_EQ(tmp.read(std::string(f.folder) + "/region.txt"),
              "sites/01230001.spc\nsites/01230002.spc\nsites/09990003.spc\nsites/01542500.spc\n");
    ASSERT_EQ(run_in(dir, std::string(TORRENTA_BATCH_EXE) + " -j 2 @region.txt"), 0) << tmp.read(std::string(f.folder) + "/console.txt");
    summaries[f.folder] = summary_rows(tmp.read(std::string(f.folder) + "/torrenta-summary.csv"));
  }
  const auto& rdb = summaries["rdb"];
  ASSERT_EQ(rdb.size(), 4u);
  // Rows are expected in the order of the batch list, so row 3 is 01542500 with its historic peak
  // of 1936 and row 1 is 01230002 with the option from the skew table.
  EXPECT_EQ(rdb[3].at("historic_peaks"), "1");
  EXPECT_EQ(rdb[1].at("skew_option"), "GENERALIZED");
  for (const char* form : {"geojson", "csv"}) {
    const auto& got = summaries[form];
    ASSERT_EQ(got.size(), rdb.size()) << form;
    for (std::size_t i = 0; i < rdb.size(); ++i) {
      int numbers = 0;
      for (const auto& [column, value] : rdb[i]) {
        // The station text differs between the forms, since only RDB brings the name, so it cannot
        // be compared.
        if (column == "spec_file" || column == "station") continue;
        if (is_number(value)) ++numbers;
        // The values are compared as text, so numbers have to agree in each digit printed, and
        // columns that hold words are covered too.
        EXPECT_EQ(got[i].at(column), value) << form << " row " << i << " column " << column;
      }
      // This guards against a summary that agrees only because it is nearly empty: more than 40
      // columns of each row must hold numbers.
      EXPECT_GT(numbers, 40) << form << " row " << i;
    }
  }
}
