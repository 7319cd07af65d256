/*
 * Splits CSV text into records, one per call of next, with the read position and line count kept
 * between calls. A field that opens with a quote is handed to quoted, so commas and line breaks
 * inside it stay data; malformed quoting throws ImportError.
 */
#include "import/csv_records.h"

#include "import/peak_file.h"

namespace torrenta {

namespace {

std::string trim(const std::string& s) {
  auto b = s.find_first_not_of(" \t");
  if (b == std::string::npos) return "";
  return s.substr(b, s.find_last_not_of(" \t") - b + 1);
}

}  // namespace

CsvRecords::CsvRecords(const std::string& text) : s_(text) {
  if (s_.compare(0, 3, "\xEF\xBB\xBF") == 0) pos_ = 3;
}

bool CsvRecords::next(CsvRecord& r) {
  if (pos_ >= s_.size()) return false;
  r.line = line_;
  // A blank line therefore yields a record with one empty field.
  r.fields.assign(1, "");
  while (pos_ < s_.size()) {
    const char c = s_[pos_++];
    if (c == ',') {
      r.fields.emplace_back();
    } else if (c == '\n' || (c == '\r' && peek('\n'))) {
      // Steps over the line feed of a CRLF pair; a lone carriage return stays in the field.
      pos_ += c == '\r';
      ++line_;
      break;
    } else if (c == '"' && trim(r.fields.back()).empty()) {
      quoted(r);
    } else if (c == '"') {
      throw ImportError(line_, "a quote inside a field that does not begin with one");
    } else {
      r.fields.back() += c;
    }
  }
  for (auto& f : r.fields) f = trim(f);
  return true;
}

// The rest of a quoted field.
void CsvRecords::quoted(CsvRecord& r) {
  // An unclosed quote is reported at its opening line, not at the end of the text.
  const int start = line_;
  std::string& f = r.fields.back();
  f.clear();
  while (true) {
    if (pos_ >= s_.size()) throw ImportError(start, "a quoted field without its closing quote");
    const char c = s_[pos_++];
    if (c == '"' && peek('"')) {
      f += '"';
      ++pos_;
    } else if (c == '"') {
      break;
    } else {
      line_ += c == '\n';
      f += c;
    }
  }
  while (peek(' ') || peek('\t')) ++pos_;
  if (pos_ < s_.size() && !peek(',') && !peek('\n') && !peek('\r'))
    throw ImportError(line_, "text after the closing quote of a field");
}

}  // namespace torrenta
