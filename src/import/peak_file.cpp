/*
 * Reads an annual peak file in tab-delimited RDB form into PeakRow records, line by line.
 * read_peak_file runs a small state machine: the header row fixes where the columns are, the
 * format row confirms the kind of file, and each later non-blank line becomes a row. Comment lines
 * may stand anywhere and are searched for the list of stations. The parsing functions outside the
 * unnamed namespace, such as parse_date and parse_flow, also check the texts that come from the
 * water-data service, so a change to their limits affects both forms.
 */
#include "import/peak_file.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <string>
#include <utility>

namespace torrenta {

namespace {

// Keeps empty fields, so a field's index stays equal to its column: "a", tab, tab, "b" gives
// three. An empty text gives one empty field, not none.
std::vector<std::string> split(const std::string& s, char sep) {
  std::vector<std::string> out;
  std::string::size_type start = 0;
  while (true) {
    auto pos = s.find(sep, start);
    out.push_back(s.substr(start, pos - start));
    if (pos == std::string::npos) break;
    start = pos + 1;
  }
  return out;
}

std::string trim(const std::string& s) {
  auto b = s.find_first_not_of(" \t\r");
  if (b == std::string::npos) return "";
  auto e = s.find_last_not_of(" \t\r");
  return s.substr(b, e - b + 1);
}

// Gives the first column with that name, or -1. The order of columns in the file is therefore
// free.
int column_of(const std::vector<std::string>& header, const char* name) {
  for (std::size_t i = 0; i < header.size(); ++i)
    if (trim(header[i]) == name) return static_cast<int>(i);
  return -1;
}

bool all_digits(const std::string& s) {
  if (s.empty()) return false;
  for (char c : s)
    if (!std::isdigit(static_cast<unsigned char>(c))) return false;
  return true;
}

// A column-format word such as 5s, 10d or 8n.
bool is_format_word(const std::string& w) {
  if (w.size() < 2) return false;
  char kind = w.back();
  return (kind == 's' || kind == 'd' || kind == 'n') && all_digits(w.substr(0, w.size() - 1));
}

struct Columns {
  // -1 means the column is absent. read_header refuses that for site, date and flow, while codes
  // and last_pk may stay -1 and then read as empty.
  int site = -1, date = -1, flow = -1, codes = -1, last_pk = -1;
  int count = 0;  // fields of the header row
};

Columns read_header(const std::string& text, int line) {
  auto header = split(text, '\t');
  Columns c;
  c.count = static_cast<int>(header.size());
  c.site = column_of(header, "site_no");
  c.date = column_of(header, "peak_dt");
  c.flow = column_of(header, "peak_va");
  c.codes = column_of(header, "peak_cd");
  c.last_pk = column_of(header, "year_last_pk");
  if (c.site < 0 || c.date < 0)
    throw ImportError(line, "not an RDB annual peak file: the header row has no site_no and peak_dt columns");
  if (c.flow < 0) throw ImportError(line, "the header row has no peak_va column");
  return c;
}

// A row may end after its last non-empty field (an editor strips trailing
// tabs; a copy is shortened): the fields it lacks are empty.  It must reach
// the peak_va column, and never hold more fields than the header row.  A last
// row without an end of line (`ended` false) whose text stops inside its
// date or its flow may have been cut there: the file is cut short.
void check_field_count(const std::vector<std::string>& fields, int line, const Columns& c, bool ended) {
  const int n = static_cast<int>(fields.size());
  if (n > c.count)
    throw ImportError(line, "the row has " + std::to_string(n) + " fields; the header row names " +
                                std::to_string(c.count));
  // The columns may come in any order, so the rightmost of the three decides. With site 1, date 2
  // and flow 4 a row needs 5 fields.
  const int needed = std::max({c.site, c.date, c.flow}) + 1;
  // A flow cut short can still look valid, 30800 becoming 308, so a last row ending in its flow or
  // date is refused when no newline proves it complete.
  if (!ended && (n < needed || n - 1 == c.date || n - 1 == c.flow)) {
    const char* where = n - 1 == c.date ? "inside its date" : n - 1 == c.flow ? "inside its flow" : "before its flow";
    throw ImportError(line, std::string("the last row stops ") + where +
                                " without an end of line: the file is cut short");
  }
  if (n < needed)
    throw ImportError(line, "the row ends after " + std::to_string(n) + " fields, before its peak_va column (field " +
                                std::to_string(c.flow + 1) + ")");
}

PeakRow read_row(const std::string& text, int line, const Columns& c, bool ended) {
  auto fields = split(text, '\t');
  check_field_count(fields, line, c, ended);
  // Both an absent column (-1) and a field the row stops before give "". Since check_field_count
  // has run, the latter can happen only to columns right of the site, date and flow.
  auto field = [&](int i) { return i >= 0 && i < static_cast<int>(fields.size()) ? trim(fields[i]) : ""; };
  PeakRow row;
  row.line = line;
  row.site = field(c.site);
  if (row.site.empty()) throw ImportError(line, "the row has no site number");
  if (!plain_name(row.site))
    throw ImportError(line, "the site number \"" + row.site +
                                "\" is not a plain name (letters, digits, '.', '_', '-'; no leading dot)");
  parse_date(field(c.date), line, row);
  parse_flow(field(c.flow), line, row);
  parse_year_last_pk(field(c.last_pk), line, row);
  // An empty peak_cd splits into one empty piece, which is dropped below, so the row then has no
  // codes.
  for (const auto& code : split(field(c.codes), ',')) {
    std::string t = trim(code);
    if (!t.empty()) row.codes.push_back(t);
  }
  return row;
}

// in_sites carries over from one comment line to the next: the heading turns it on without being
// stored itself, and the first empty comment line turns it off. The caller has checked that the
// text begins with '#', which substr removes.
void note_site_line(const std::string& text, bool& in_sites, PeakFile& file) {
  std::string body = trim(text.substr(1));
  if (body.rfind("Sites in this file include", 0) == 0) {
    in_sites = true;
  } else if (in_sites) {
    if (body.empty()) in_sites = false;
    else file.site_lines.push_back(body);
  }
}

// Reads one line, at most one character beyond kMaxPeakLineBytes of it (the
// rest of a longer line is left unread: such a line is refused).  `ended`
// tells whether the line ended with a newline.
bool read_bounded_line(std::istream& in, std::string& text, bool& ended) {
  text.clear();
  ended = false;
  for (int ch = in.get(); ch != std::char_traits<char>::eof(); ch = in.get()) {
    if (ch == '\n') {
      ended = true;
      return true;
    }
    text += static_cast<char>(ch);
    // Stops with one character too many, so the caller can tell a line that is too long from one
    // of exactly kMaxPeakLineBytes and refuse it without holding the rest in memory.
    if (static_cast<int>(text.size()) > kMaxPeakLineBytes) return true;
  }
  // A read error also ends the loop like the end of the file, and would otherwise pass for a
  // shorter file.
  if (in.bad()) throw ImportError(0, "the file cannot be read");
  // Text before the end of the file is still a line, returned with `ended` false; the next call
  // finds nothing and returns false.
  return !text.empty();
}

}  // namespace

void parse_date(const std::string& text, int line, PeakRow& row) {
  // YYYY-MM-DD; the month or the day may be 00 when unknown.
  bool ok = text.size() == 10 && text[4] == '-' && text[7] == '-' && all_digits(text.substr(0, 4)) &&
            all_digits(text.substr(5, 2)) && all_digits(text.substr(8, 2));
  if (ok) {
    row.year = std::atoi(text.substr(0, 4).c_str());
    row.month = std::atoi(text.substr(5, 2).c_str());
    row.day = std::atoi(text.substr(8, 2).c_str());
    // Year 0000 is refused, while 00 passes as month or day: 1913-03-00 gives day 0, meaning
    // unknown.
    ok = row.year > 0 && row.month <= 12 && row.day <= 31;
  }
  if (!ok) throw ImportError(line, "cannot read the peak date \"" + text + "\" (expected YYYY-MM-DD)");
  row.date = text;
}

void parse_flow(const std::string& text, int line, PeakRow& row) {
  // has_flow stays false, which keeps a missing discharge apart from a flow of 0.
  if (text.empty()) return;  // a year listed without a discharge
  char* end = nullptr;
  double v = std::strtod(text.c_str(), &end);
  // strtod stops at the first character it cannot use, so `end` must have moved and must have
  // reached the end of the text. It also accepts inf and nan, which isfinite refuses.
  if (end == text.c_str() || *end != '\0' || !std::isfinite(v) || v < 0.0 || v >= kMaxFlow)
    throw ImportError(line, "cannot read the peak flow \"" + text +
                                "\" (a number from 0 to below 1e15 is expected)");
  row.has_flow = true;
  row.flow = v;
}

// year_last_pk: blank, or the year since which the peak is the highest.
void parse_year_last_pk(const std::string& text, int line, PeakRow& row) {
  if (text.empty()) return;
  // Four digits at most keep atoi in range. Year 0 is refused because 0 in the row stands for "not
  // given".
  if (!all_digits(text) || text.size() > 4 || std::atoi(text.c_str()) == 0)
    throw ImportError(line, "cannot read year_last_pk \"" + text + "\" (a year is expected)");
  row.year_last_pk = std::atoi(text.c_str());
}

bool plain_name(const std::string& s) {
  // Refusing a leading dot also rules out "." and "..", and the loop below refuses the separators
  // of a path.
  if (s.empty() || s[0] == '.') return false;
  for (char ch : s)
    if (!std::isalnum(static_cast<unsigned char>(ch)) && ch != '.' && ch != '_' && ch != '-') return false;
  return true;
}

PeakFile read_peak_file(std::istream& in) {
  PeakFile file;
  Columns columns;
  // The states move forward only, each by one accepted line. Comment lines leave the state as it
  // is.
  enum { kHeader, kFormats, kRows } state = kHeader;
  bool in_sites = false;
  std::string text;
  int line = 0;
  bool ended = true;
  while (read_bounded_line(in, text, ended)) {
    ++line;
    // Must come first: such a line was read only in part, and the next read would continue in its
    // middle.
    if (static_cast<int>(text.size()) > kMaxPeakLineBytes)
      throw ImportError(line, "the line is longer than " + std::to_string(kMaxPeakLineBytes) + " characters");
    // Removes the carriage return of a CRLF line end before one_line would turn it into a blank.
    if (!text.empty() && text.back() == '\r') text.pop_back();
    text = one_line(std::move(text));
    if (!text.empty() && text[0] == '#') {
      note_site_line(text, in_sites, file);
      continue;
    }
    if (state == kHeader) {
      if (trim(text).empty()) continue;
      columns = read_header(text, line);
      state = kFormats;
    } else if (state == kFormats) {
      for (const auto& w : split(text, '\t'))
        if (!is_format_word(trim(w)))
          throw ImportError(line, "not an RDB file: expected the row of column formats (such as 5s 15s 10d)");
      state = kRows;
    } else if (!trim(text).empty()) {
      file.rows.push_back(read_row(text, line, columns, ended));
    }
  }
  // An input without a header ends here with the number of the last line read, or 0 when it was
  // empty.
  if (state == kHeader) throw ImportError(line, "not an RDB annual peak file: no header row");
  return file;
}

std::string one_line(std::string text) {
  for (char& ch : text) {
    // Compared as unsigned, so the bytes of UTF-8 characters, which may be negative as char, are
    // not taken for control characters.
    const unsigned char u = static_cast<unsigned char>(ch);
    if ((u < 0x20 && ch != '\t') || u == 0x7F) ch = ' ';
  }
  return text;
}

// Matches the second word of a line, so for "USGS 03335500 WABASH RIVER" the site is 03335500. The
// first matching line wins, and the agency in front is not compared.
std::string station_text(const PeakFile& file, const std::string& site) {
  for (const auto& s : file.site_lines) {
    auto words = split(s, ' ');
    if (words.size() >= 2 && words[1] == site) return s;
  }
  return "";
}

}  // namespace torrenta
