// Reading annual peak-flow files in the tab-delimited RDB form in which the
// national water information service delivers them: comment lines beginning
// with '#', a header row naming the columns (agency_cd, site_no, peak_dt,
// peak_tm, peak_va, peak_cd, ...), a row of column formats (5s 15s 10d ...),
// then one row per peak.
#pragma once

#include <istream>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

namespace torrenta {

// An input problem of the import, with the line where it was found (0: none).
class ImportError : public std::runtime_error {
 public:
  ImportError(int line, const std::string& what) : std::runtime_error(what), line_(line) {}
  int line() const { return line_; }

 private:
  int line_;
};

constexpr double kMaxFlow = 1e15;     // a peak flow must lie below this
constexpr int kMaxPeakLineBytes = 8192;   // the longest line read

// One peak row of the file.
struct PeakRow {
  int line = 0;           // line number in the file (1-based)
  std::string site;       // site_no
  std::string date;       // peak_dt as written (YYYY-MM-DD, month or day may be 00)
  int year = 0;
  int month = 0;          // 0 when unknown
  int day = 0;            // 0 when unknown
  bool has_flow = false;  // false for a year listed without a discharge
  double flow = 0.0;      // peak_va, cubic feet per second
  std::vector<std::string> codes;  // peak_cd, split at commas
  int year_last_pk = 0;   // the peak is the highest since this year (0: not given)
  // What the water-data service's responses give instead (see
  // service_peaks.h): its qualifier words, which have no meaning until the
  // user gives them one; the water year it states (0: from the date); the
  // agency of the site (""; the station is then "USGS SITE"); the unit of the
  // flow as a specification file writes it ("": ft3/s).
  std::vector<std::string> qualifiers;
  int stated_water_year = 0;
  std::string agency;
  std::string units;
  int source = 0;         // which file of PeakFile::sources the row came from
};

struct PeakFile {
  std::vector<PeakRow> rows;
  // Station names listed in the comment block ("USGS 03335500 WABASH RIVER ..."),
  // as written after the "Sites in this file include:" line.
  std::vector<std::string> site_lines;
  std::vector<std::string> sources;  // the names of the files read
  std::vector<std::string> warnings;  // of the reading: rows left out, pages missing
  // The pages of the water-data service read so far.
  struct Pages {
    int pages = 0;            // GeoJSON feature collections
    int with_next = 0;        // of them, those that link to a next page
    long long matched = -1;   // the largest numberMatched given (-1: none)
    std::set<std::string> ids;  // of the features read
    int repeated = 0;         // features whose id was read before
    long long features = 0;   // features read (each once), of any parameter
  } service;
};

// Reads the whole file; throws ImportError for a file that is not an RDB
// peak file, a missing column, a row with more fields than the header row or
// one that ends before its peak_va field (a shorter row's missing fields are
// empty), a last row without an end of line that stops inside its date or
// flow (a file cut short), a line longer than kMaxPeakLineBytes, a site number that is not a plain name, or a
// date, flow or year_last_pk that cannot be read (a flow must be finite,
// from 0 to below kMaxFlow; year_last_pk, an optional column, a year).
// Control characters inside a line are read as blanks (one_line).
PeakFile read_peak_file(std::istream& in);

// `text` with every control character but the tab (a carriage return among
// them) as a blank: a text taken from outside stays on its one line of a
// file we write, whose readers end a line at a carriage return too.
std::string one_line(std::string text);

// The pieces of a peak row that every form of peak file shares; each throws
// ImportError naming `line` when the text cannot be read.  A date is
// YYYY-MM-DD, its month or day 00 when unknown; a flow a finite number from
// 0 to below kMaxFlow ("" for none); year_last_pk "" or a year.
void parse_date(const std::string& text, int line, PeakRow& row);
void parse_flow(const std::string& text, int line, PeakRow& row);
void parse_year_last_pk(const std::string& text, int line, PeakRow& row);

// A site number names the output files: letters, digits, '.', '_' and '-'
// only, not beginning with a dot, so that it stays in the working folder.
bool plain_name(const std::string& s);

// The station line of a site from the comment block, or "" when absent.
std::string station_text(const PeakFile& file, const std::string& site);

}  // namespace torrenta
