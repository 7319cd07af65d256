/*
 * Reads peaks from the water-data service, as GeoJSON pages or CSV, and passes RDB text on to
 * read_peak_file, collecting rows from several files in one PeakFile. Both service forms are first
 * reduced to ServiceFields, a set of plain texts, so a single path through add_row and service_row
 * checks them and builds the row. Counters and feature ids in PeakFile::service are shared by all
 * files added, which is how a repeated or absent page is noticed. add_peak_file is called for each
 * file, and finish_peak_files once after the last, to turn those counts into warnings.
 */
#include "import/service_peaks.h"

#include <algorithm>
#include <cctype>
#include <map>
#include <sstream>

#include "import/csv_records.h"
#include "import/json_text.h"

namespace torrenta {

namespace {

constexpr const char* kDischarge = "00060";
constexpr std::size_t kMaxQualifierBytes = 64;  // a word of the service's vocabulary

// The properties of one feature, or the fields of one CSV row, as texts
// ("" for null or empty).
struct ServiceFields {
  // The line where the feature or record begins. Every fault found in its fields is reported
  // there.
  int line = 0;
  std::string place;  // for the messages: "column 12: " in JSON, "" in CSV
  std::string id, location, parameter, unit, time, water_year, value, year, month, day, peak_since;
  std::vector<std::string> qualifiers;
};

// Where the features left out were: by parameter and unit.
using LeftOut = std::map<std::string, int>;

bool all_digits(const std::string& s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

[[noreturn]] void fail(const ServiceFields& f, const std::string& what) { throw ImportError(f.line, f.place + what); }

int whole_number(const ServiceFields& f, const std::string& text, const char* name) {
  // At most five digits keep stoi in range. A JSON number arrives here as written, so 2001.0, 2e3
  // and -5 are refused as well.
  if (!all_digits(text) || text.size() > 5) fail(f, std::string(name) + " \"" + text + "\" is not a year or a whole number");
  return std::stoi(text);
}

// The unit as a specification file writes it: ft^3/s as ft3/s, m^3/s as m3/s.
std::string unit_word(const ServiceFields& f) {
  std::string u;
  for (char c : f.unit)
    if (c != '^') u += c;
  // Tested before the return, because an empty result means the default unit and a missing unit
  // must not pass for it.
  if (u.empty()) fail(f, "the discharge has no unit_of_measure");
  // The cast matters where char is signed: bytes of UTF-8 characters would be negative and count
  // as blanks.
  if (std::any_of(u.begin(), u.end(), [](char c) { return static_cast<unsigned char>(c) <= ' '; }))
    fail(f, "the unit_of_measure \"" + f.unit + "\" is not one word");
  return u == "ft3/s" ? "" : u;  // "": the unit of the RDB files
}

// Splits at the first dash: USGS-02238500 gives agency USGS and site 02238500, and a later dash
// stays in the site. "USGS-" has an empty site, which plain_name refuses.
void site_of(const ServiceFields& f, PeakRow& row) {
  const auto dash = f.location.find('-');
  if (dash == std::string::npos || dash == 0)
    fail(f, "the monitoring_location_id \"" + f.location + "\" is not AGENCY-NUMBER (such as USGS-02238500)");
  row.agency = f.location.substr(0, dash);
  row.site = f.location.substr(dash + 1);
  if (!plain_name(row.site) || !plain_name(row.agency))
    fail(f, "the monitoring_location_id \"" + f.location +
                "\" is not a plain name (letters, digits, '.', '_', '-'; no leading dot)");
}

std::string two_digits(int v) { return (v < 10 ? "0" : "") + std::to_string(v); }

// The date from time, else from year, month and day (00 when unknown); the
// parts given must agree with time.
void date_of(const ServiceFields& f, PeakRow& row) {
  // 0 stands for a part that is not given, both when the date is built and when the parts are
  // compared with it below.
  const int year = f.year.empty() ? 0 : whole_number(f, f.year, "year");
  const int month = f.month.empty() ? 0 : whole_number(f, f.month, "month");
  const int day = f.day.empty() ? 0 : whole_number(f, f.day, "day");
  if (f.time.empty() && year == 0) fail(f, "the peak has no time and no year");
  std::string date = f.time;
  // Year 1964 and month 9 without a day give 1964-09-00, the form in which the RDB files write an
  // unknown day. A year of fewer than four digits makes the text too short and is refused below.
  if (date.empty()) date = std::to_string(year) + "-" + two_digits(month) + "-" + two_digits(day);
  // parse_date knows the line but not the place in it, so its error is replaced by one that also
  // names the column of the feature.
  try {
    parse_date(date.size() == 10 ? date : "", f.line, row);
  } catch (const ImportError&) {
    fail(f, "cannot read the time \"" + date + "\" (expected YYYY-MM-DD)");
  }
  // Only the parts given are compared: time 1964-09-11 with month 9 and no day agrees, with month
  // 10 it does not.
  if ((year && year != row.year) || (month && month != row.month) || (day && day != row.day))
    fail(f, "the year, month and day do not agree with the time " + date);
}

// water_year as given, checked against the date: October to December belong
// to the next water year; with the month or the day unknown either year fits.
void water_year_of(const ServiceFields& f, PeakRow& row) {
  if (f.water_year.empty()) fail(f, "the peak has no water_year");
  const int wy = whole_number(f, f.water_year, "water_year");
  const bool known = row.month > 0 && row.day > 0;
  // For 1964-10-03 this is 1965, for 1964-09-11 it is 1964. It is used only when month and day are
  // both known; for 1964-10-00 both 1964 and 1965 are accepted.
  const int expected = row.month >= 10 ? row.year + 1 : row.year;
  if ((known && wy != expected) || (!known && wy != row.year && wy != row.year + 1))
    fail(f, "the water_year " + f.water_year + " does not fit the date " + row.date +
                " (October to December belong to the next water year)");
  row.stated_water_year = wy;
}

// The row of a discharge peak; false (counted in `left_out`) for another
// parameter.
bool service_row(const ServiceFields& f, PeakRow& row, LeftOut& left_out) {
  if (f.parameter.empty()) fail(f, "the peak has no parameter_code");
  // Decided before the other checks, so a peak of another parameter is counted and left out even
  // when its site, unit or date would be refused.
  if (f.parameter != kDischarge) {
    ++left_out["parameter " + f.parameter + (f.unit.empty() ? "" : " (" + f.unit + ")")];
    return false;
  }
  row.line = f.line;
  site_of(f, row);
  row.units = unit_word(f);
  date_of(f, row);
  water_year_of(f, row);
  // The shared parsers give a message without the place, so it is thrown again through fail, which
  // puts f.place in front. The line is the same in both.
  try {
    parse_flow(f.value, f.line, row);
    parse_year_last_pk(f.peak_since, f.line, row);
  } catch (const ImportError& e) {
    fail(f, e.what());
  }
  for (const auto& q : f.qualifiers) {
    if (q.size() > kMaxQualifierBytes)
      fail(f, "a qualifier word longer than " + std::to_string(kMaxQualifierBytes) + " characters");
    // Kept in qualifiers and not in codes, since these words have no fixed meaning. one_line keeps
    // a word taken from outside from breaking a line of an output file.
    row.qualifiers.push_back(one_line(q));
  }
  return true;
}

void add_row(const ServiceFields& f, PeakFile& file, LeftOut& left_out) {
  // The set spans all files added so far, so a page saved under two names is caught too. A feature
  // without an id cannot be recognised and is always read.
  if (!f.id.empty() && !file.service.ids.insert(f.id).second) {
    ++file.service.repeated;
    return;
  }
  // Counted before service_row may leave it out: the number is compared with the service's own
  // count of matches, not with the rows kept.
  ++file.service.features;
  PeakRow row;
  // The name of the current file is appended to sources only after it has been read, so the
  // present size is the index it will get.
  row.source = static_cast<int>(file.sources.size());
  if (service_row(f, row, left_out)) file.rows.push_back(std::move(row));
}

void note_left_out(const LeftOut& left_out, const std::string& name, PeakFile& file) {
  // Gives one warning for each parameter and unit, in the map's sorted order, instead of one for
  // each peak left out.
  for (const auto& [what, n] : left_out)
    file.warnings.push_back((name.empty() ? "" : name + ": ") + "left out " + std::to_string(n) + " peak" +
                            (n == 1 ? "" : "s") + " of " + what + ": only discharge, parameter 00060, is read");
}

// ---- GeoJSON ----

[[noreturn]] void fail_at(const JsonValue& v, const std::string& what) {
  throw ImportError(v.line, "column " + std::to_string(v.column) + ": " + what);
}

// A member as text: a string, or a number as written when `number` allows
// it; null or absent is "".
std::string member_text(const JsonValue& obj, const char* name, bool string, bool number) {
  const JsonValue* m = obj.find(name);
  if (m == nullptr || m->kind == JsonValue::Null) return "";
  // The text of a number is passed on unconverted, so whole_number and parse_flow see exactly the
  // digits that the response holds.
  if ((string && m->kind == JsonValue::String) || (number && m->kind == JsonValue::Number)) return m->text;
  fail_at(*m, std::string(name) + " is " + kind_name(m->kind) + ", not " +
                  (string && number ? "a string or a number" : string ? "a string" : "a number"));
}

// qualifier: a list of words (one word alone, or null, are taken too).
std::vector<std::string> qualifier_words(const JsonValue& props) {
  const JsonValue* q = props.find("qualifier");
  if (q == nullptr || q->kind == JsonValue::Null) return {};
  // An empty word is dropped here and in the loop below, so a list of blanks in quotes still
  // yields what it holds but "" yields nothing.
  if (q->kind == JsonValue::String) return q->text.empty() ? std::vector<std::string>{} : std::vector<std::string>{q->text};
  if (q->kind != JsonValue::Array) fail_at(*q, std::string("qualifier is ") + kind_name(q->kind) + ", not a list of words");
  std::vector<std::string> words;
  for (const JsonValue& w : q->items) {
    if (w.kind != JsonValue::String) fail_at(w, std::string("a qualifier is ") + kind_name(w.kind) + ", not a word");
    if (!w.text.empty()) words.push_back(w.text);
  }
  return words;
}

void read_feature(const JsonValue& feature, PeakFile& file, LeftOut& left_out) {
  if (feature.kind != JsonValue::Object) fail_at(feature, std::string("a feature is ") + kind_name(feature.kind) + ", not an object");
  const JsonValue* props = feature.find("properties");
  if (props == nullptr || props->kind != JsonValue::Object) fail_at(feature, "a feature without its properties object");
  ServiceFields f;
  f.line = feature.line;
  // Faults in the fields are reported at the start of the feature. member_text and
  // qualifier_words, which still have the JSON value at hand, point at the member itself.
  f.place = "column " + std::to_string(feature.column) + ": the feature: ";
  // Either kind is accepted and compared as text, so the id 12 and the id "12" count as the same
  // feature.
  f.id = member_text(feature, "id", true, true);
  f.location = member_text(*props, "monitoring_location_id", true, false);
  f.parameter = member_text(*props, "parameter_code", true, false);
  f.unit = member_text(*props, "unit_of_measure", true, false);
  f.time = member_text(*props, "time", true, false);
  f.water_year = member_text(*props, "water_year", false, true);
  f.year = member_text(*props, "year", false, true);
  f.month = member_text(*props, "month", false, true);
  f.day = member_text(*props, "day", false, true);
  // A flow may be a string or a number; parse_flow reads the text in either case. null gives "", a
  // peak without a discharge.
  f.value = member_text(*props, "value", true, true);
  f.peak_since = member_text(*props, "peak_since", false, true);
  f.qualifiers = qualifier_words(*props);
  add_row(f, file, left_out);
}

// Lenient on purpose of use: the result serves only a warning, so a page with no links, or links
// of another shape, counts as having no next page.
bool links_to_next(const JsonValue& page) {
  const JsonValue* links = page.find("links");
  if (links == nullptr || links->kind != JsonValue::Array) return false;
  for (const JsonValue& l : links->items) {
    const JsonValue* rel = l.kind == JsonValue::Object ? l.find("rel") : nullptr;
    if (rel != nullptr && rel->kind == JsonValue::String && rel->text == "next") return true;
  }
  return false;
}

void read_collection(const JsonValue& page, PeakFile& file, LeftOut& left_out) {
  const JsonValue* features = page.find("features");
  if (features == nullptr || features->kind != JsonValue::Array)
    fail_at(page, "a FeatureCollection without its features list");
  const std::string returned = member_text(page, "numberReturned", false, true);
  // The count is compared as text with the number of features held, before any of them is read. A
  // page that gives no numberReturned is not checked.
  if (!returned.empty() && returned != std::to_string(features->items.size()))
    fail_at(page, "the page says numberReturned " + returned + " but holds " + std::to_string(features->items.size()) +
                      " features: it is cut short");
  const std::string matched = member_text(page, "numberMatched", false, true);
  // Fewer than 16 digits always fit a long long. The largest number is kept because each page may
  // state the total again; -1 remains when none does.
  if (all_digits(matched) && matched.size() < 16) file.service.matched = std::max(file.service.matched, std::stoll(matched));
  ++file.service.pages;
  // Adds 1 for a page that links onward, else 0. finish_peak_files compares the sum with the
  // number of pages.
  file.service.with_next += links_to_next(page);
  for (const JsonValue& feature : features->items) read_feature(feature, file, left_out);
}

// Accepts a single page, a lone feature, or one list of them. in_list is true inside a list, so a
// list within a list falls through to the failure below instead of recursing.
void read_page(const JsonValue& v, PeakFile& file, LeftOut& left_out, bool in_list) {
  if (v.kind == JsonValue::Array && !in_list) {
    for (const JsonValue& page : v.items) read_page(page, file, left_out, true);
    return;
  }
  const JsonValue* type = v.kind == JsonValue::Object ? v.find("type") : nullptr;
  const std::string t = type != nullptr && type->kind == JsonValue::String ? type->text : "";
  if (t == "FeatureCollection") read_collection(v, file, left_out);
  else if (t == "Feature") read_feature(v, file, left_out);
  else fail_at(v, "not a GeoJSON FeatureCollection of peaks (its \"type\" is not FeatureCollection or Feature)");
}

void read_geojson(const std::string& text, PeakFile& file, LeftOut& left_out) {
  for (const JsonValue& v : read_json_values(text)) read_page(v, file, left_out, false);
}

// ---- CSV ----

struct CsvColumns {
  std::map<std::string, std::size_t> at;
  // Kept as a whole row as well, to recognise the same header when it returns at the top of a
  // further page. While it is empty, no header has been read.
  std::vector<std::string> header;
};

std::string without_bom(const std::string& s) { return s.compare(0, 3, "\xEF\xBB\xBF") == 0 ? s.substr(3) : s; }

CsvColumns csv_header(const CsvRecord& r) {
  CsvColumns c;
  for (std::size_t i = 0; i < r.fields.size(); ++i) {
    c.header.push_back(without_bom(r.fields[i]));
    // emplace leaves an existing entry alone and reports false. With two columns of one name it
    // would be unclear which one to read.
    if (!c.at.emplace(c.header.back(), i).second)
      throw ImportError(r.line, "the header row names the column " + c.header.back() + " twice");
  }
  // The other columns that read_csv asks for, such as id, year and qualifier, may be absent and
  // then read as empty.
  for (const char* needed : {"monitoring_location_id", "parameter_code", "unit_of_measure", "time", "water_year", "value"})
    if (c.at.count(needed) == 0)
      throw ImportError(r.line, std::string("the header row has no ") + needed + " column");
  return c;
}

// A list of words as a CSV field may hold it: REGULATED, or
// ["EST", "REGULATED"], {EST,REGULATED} or EST REGULATED.
std::vector<std::string> csv_words(const std::string& field) {
  std::string s;
  // Brackets, quotes and commas become blanks, and the stream then splits at blanks: ["EST",
  // "REGULATED"] leaves EST and REGULATED, and [] leaves no word.
  for (char c : field) s += std::string("[]{}()\"',").find(c) == std::string::npos ? c : ' ';
  std::istringstream words(s);
  std::vector<std::string> out;
  for (std::string w; words >> w;) out.push_back(w);
  return out;
}

void read_csv(const std::string& text, PeakFile& file, LeftOut& left_out) {
  CsvRecords records(text);
  CsvRecord r;
  CsvColumns c;
  while (records.next(r)) {
    if (r.fields.size() == 1 && r.fields[0].empty()) continue;  // a blank line
    if (c.header.empty()) {
      c = csv_header(r);
      continue;
    }
    // A further page appended to the file may bring its own byte-order mark. It has to go before
    // the comparison below, or the repeated header would be read as a peak.
    if (!r.fields.empty()) r.fields[0] = without_bom(r.fields[0]);
    if (r.fields == c.header) continue;  // the header row of a next page
    // Guarantees that every index in c.at lies inside the row, which the lambda below relies on.
    if (r.fields.size() != c.header.size())
      throw ImportError(r.line, "the row has " + std::to_string(r.fields.size()) + " fields; the header row names " +
                                    std::to_string(c.header.size()));
    auto field = [&](const char* name) {
      auto it = c.at.find(name);
      return it == c.at.end() ? std::string() : r.fields[it->second];
    };
    ServiceFields f;
    f.line = r.line;
    f.id = field("id");
    f.location = field("monitoring_location_id");
    f.parameter = field("parameter_code");
    f.unit = field("unit_of_measure");
    f.time = field("time");
    f.water_year = field("water_year");
    f.year = field("year");
    f.month = field("month");
    f.day = field("day");
    f.value = field("value");
    f.peak_since = field("peak_since");
    f.qualifiers = csv_words(field("qualifier"));
    add_row(f, file, left_out);
  }
  // Reached when the text holds nothing but blank lines; a header with no rows after it is
  // accepted.
  if (c.header.empty()) throw ImportError(1, "no header row");
}

}  // namespace

// Judges by content, not by the file's name. The order matters, since JSON text may also hold
// commas and the column name in its first line. What fits neither service form is taken as RDB,
// whose reader then reports what is wrong with it.
PeakFileForm peak_file_form(const std::string& text) {
  // The beginning is enough to decide and avoids copying a large file. A byte-order mark is
  // removed so that it does not hide the first bracket.
  const std::string s = without_bom(text.substr(0, std::min<std::size_t>(text.size(), 8192)));
  const auto first = s.find_first_not_of(" \t\r\n");
  if (first != std::string::npos && (s[first] == '{' || s[first] == '[')) return PeakFileForm::GeoJson;
  const std::string line = s.substr(0, s.find('\n'));
  if (line.find(',') != std::string::npos && line.find("monitoring_location_id") != std::string::npos)
    return PeakFileForm::Csv;
  return PeakFileForm::Rdb;
}

// Adds to what `all` already holds, so ids and page counts carry over from file to file. The
// warnings that depend on the whole set are left to finish_peak_files.
void add_peak_file(PeakFile& all, const std::string& text, const std::string& name) {
  LeftOut left_out;
  const PeakFileForm form = peak_file_form(text);
  if (form == PeakFileForm::GeoJson) {
    read_geojson(text, all, left_out);
  } else if (form == PeakFileForm::Csv) {
    read_csv(text, all, left_out);
  } else {
    std::istringstream in(text);
    PeakFile one = read_peak_file(in);
    for (auto& row : one.rows) {
      // read_peak_file sees one file and leaves source at 0, so the index within `all` is set
      // here.
      row.source = static_cast<int>(all.sources.size());
      all.rows.push_back(std::move(row));
    }
    all.site_lines.insert(all.site_lines.end(), one.site_lines.begin(), one.site_lines.end());
  }
  note_left_out(left_out, name, all);
  // Comes last because the rows just read took the size of sources before this as their index.
  all.sources.push_back(name);
}

// To be called once, after the last file: earlier, pages still to come would be reported as
// missing, and a second call would repeat the warnings.
void finish_peak_files(PeakFile& all) {
  const auto& s = all.service;
  if (s.repeated > 0)
    all.warnings.push_back(std::to_string(s.repeated) + " peak" + (s.repeated == 1 ? " was" : "s were") +
                           " read twice (the same feature id: a page saved twice?): each is read once");
  // A complete response has a last page without a next link, so with three pages read, three such
  // links mean the end is not among them, while two are as expected.
  if (s.pages > 0 && s.with_next == s.pages)
    all.warnings.push_back("every page read links to a next page: the last page of the response seems missing");
  const long long read = s.features;
  // Repeated features are not in this count, so a page saved twice cannot hide an absent one. When
  // no page gave a total, matched is -1 and the test fails.
  if (s.matched > read)
    all.warnings.push_back("the service matched " + std::to_string(s.matched) + " peaks, the pages read hold " +
                           std::to_string(read) + ": pages seem missing");
}

PeakFile read_peaks(const std::string& text, const std::string& name) {
  PeakFile file;
  add_peak_file(file, text, name);
  finish_peak_files(file);
  return file;
}

}  // namespace torrenta
