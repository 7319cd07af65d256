// Reading annual peak-flow files in the tab-delimited RDB form in which the
// national water information service delivers them: comment lines beginning
// with '#', a header row naming the columns (agency_cd, site_no, peak_dt,
// peak_tm, peak_va, peak_cd, ...), a row of column formats (5s 15s 10d ...),
// then one row per peak.
#pragma once

#include <istream>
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
};

struct PeakFile {
  std::vector<PeakRow> rows;
  // Station names listed in the comment block ("USGS 03335500 WABASH RIVER ..."),
  // as written after the "Sites in this file include:" line.
  std::vector<std::string> site_lines;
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

// The station line of a site from the comment block, or "" when absent.
std::string station_text(const PeakFile& file, const std::string& site);

}  // namespace torrenta
