/*
 * Turns a CSV text into a map from site to skew settings, checking each row as it is read. The
 * reader hands out one record at a time; the first that is not blank fixes the column positions,
 * and the later ones are read by them. Each row is laid over default import options so that the
 * same check serves table rows and complete option sets. A fault ends the reading with an
 * exception, so a table that is returned holds every row.
 */
#include "import/skew_table.h"

#include <cctype>
#include <cmath>
#include <cstdlib>

namespace torrenta {

namespace {

struct Record {
  int line = 0;  // where the record begins
  std::vector<std::string> fields;
};

std::string trim(const std::string& s) {
  auto b = s.find_first_not_of(" \t");
  if (b == std::string::npos) return "";
  return s.substr(b, s.find_last_not_of(" \t") - b + 1);
}

class CsvReader {
 public:
  CsvReader(const std::string& text, const std::string& name) : s_(text), name_(name) {
    // Left in place, the byte-order mark would become part of the first column name, and that
    // column would not be recognised.
    if (s_.compare(0, 3, "\xEF\xBB\xBF") == 0) pos_ = 3;
  }

  // The next record; false at the end of the text.
  bool next(Record& r) {
    if (pos_ >= s_.size()) return false;
    r.line = line_;
    // Starting with one empty field keeps back() valid and gives a blank line a single empty
    // field, by which read_skew_table() knows it.
    r.fields.assign(1, "");
    while (pos_ < s_.size()) {
      const char c = s_[pos_++];
      if (c == ',') {
        r.fields.emplace_back();
      } else if (c == '\n' || (c == '\r' && peek('\n'))) {
        // Steps over the LF of a CR LF pair; a CR without an LF is no line end and stays in the
        // field.
        pos_ += c == '\r';
        ++line_;
        break;
      } else if (c == '"' && trim(r.fields.back()).empty()) {
        quoted(r);
      } else if (c == '"') {
        fail(line_, "a quote inside a field that does not begin with one");
      } else {
        r.fields.back() += c;
      }
    }
    // Quoted fields are trimmed too, so " 03335500 " in quotes gives the key 03335500.
    for (auto& f : r.fields) f = trim(f);
    return true;
  }

  [[noreturn]] void fail(int line, const std::string& what) const {
    throw SkewTableError(name_ + ", line " + std::to_string(line) + ": " + what);
  }

 private:
  bool peek(char c) const { return pos_ < s_.size() && s_[pos_] == c; }

  // The rest of a quoted field: a doubled quote stands for one, a line end
  // belongs to the field.
  void quoted(Record& r) {
    // line_ moves on with each line end inside the quotes, so the opening line is kept for the
    // message.
    const int start = line_;
    std::string& f = r.fields.back();
    f.clear();
    while (true) {
      if (pos_ >= s_.size()) fail(start, "a quoted field without its closing quote");
      const char c = s_[pos_++];
      // Must be tested before the closing quote: "a""b" reads as a"b.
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
      fail(line_, "text after the closing quote of a field");
  }

  // Both are references: the text and the name must outlive the reader.
  const std::string& s_;
  const std::string& name_;
  std::size_t pos_ = 0;
  int line_ = 1;
};

std::string lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

std::string upper(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

struct Columns {
  // -1 marks a column not found; after header() only option can still be -1.
  int site = -1, skew = -1, se = -1, option = -1;
  std::size_t count = 0;
};

Columns header(const CsvReader& csv, const Record& r, std::vector<std::string>& warnings) {
  Columns c;
  c.count = r.fields.size();
  for (std::size_t i = 0; i < r.fields.size(); ++i) {
    const std::string name = lower(r.fields[i]);
    int* column = name == "site" ? &c.site : name == "skew" ? &c.skew : name == "skew_se" ? &c.se
                : name == "skew_option" ? &c.option : nullptr;
    if (column == nullptr) {
      warnings.push_back("the column \"" + r.fields[i] + "\" is ignored");
    } else if (*column >= 0) {
      csv.fail(r.line, "the header row names the column " + name + " twice");
    } else {
      *column = static_cast<int>(i);
    }
  }
  // site_row() uses these positions as indexes unchecked, so a missing column has to stop the
  // reading here.
  for (const auto& [column, name] : {std::pair{c.site, "site"}, {c.skew, "skew"}, {c.se, "skew_se"}})
    if (column < 0)
      csv.fail(r.line, std::string("the header row has no ") + name +
                           " column (it needs site, skew and skew_se; skew_option may follow)");
  return c;
}

// A finite number, or nothing for an empty field.
bool number_field(const CsvReader& csv, const Record& r, int column, const char* name, double& v) {
  const std::string& text = r.fields[static_cast<std::size_t>(column)];
  // v keeps its earlier value, and the caller learns from false that none was given.
  if (text.empty()) return false;
  char* end = nullptr;
  v = std::strtod(text.c_str(), &end);
  // The whole field must be used up: "0.3x" stops at the x and fails, as do "nan" and "1e999",
  // which overflows to infinity.
  if (*end != '\0' || !std::isfinite(v))
    csv.fail(r.line, std::string(name) + " \"" + text + "\" is not a finite number");
  return true;
}

SiteSkew site_row(const CsvReader& csv, const Record& r, const Columns& c, std::string& site) {
  // Comes first because the column positions are valid only for a row as long as the header row.
  if (r.fields.size() != c.count)
    csv.fail(r.line, "the row has " + std::to_string(r.fields.size()) + " fields; the header row names " +
                         std::to_string(c.count));
  site = r.fields[static_cast<std::size_t>(c.site)];
  if (site.empty()) csv.fail(r.line, "the row has no site");
  SiteSkew s;
  s.line = r.line;
  s.has_skew = number_field(csv, r, c.skew, "skew", s.skew);
  s.has_se = number_field(csv, r, c.se, "skew_se", s.se);
  if (c.option >= 0) s.option = upper(r.fields[static_cast<std::size_t>(c.option)]);
  const std::string problem = skew_problem(with_site_skew(ImportOptions(), s), {"skew", "skew_se", "skew_option"});
  if (!problem.empty()) csv.fail(r.line, problem);
  return s;
}

}  // namespace

std::string skew_problem(const ImportOptions& opt, const SkewNames& names) {
  const std::string& o = opt.skewopt;
  if (o != "" && o != "WEIGHTED" && o != "STATION" && o != "GENERALIZED")
    return names.option + " must be WEIGHTED, STATION or GENERALIZED, not \"" + o + "\"";
  // A skew without an option counts as weighted, so a row with skew 0.1 and an empty skew_se is
  // refused, while GENERALIZED passes without a standard error.
  const bool weighted = o == "WEIGHTED" || (o.empty() && opt.has_skew);
  if ((weighted || o == "GENERALIZED") && !opt.has_skew) return names.option + " " + o + " needs " + names.skew;
  if (weighted && !opt.has_skewsd) return "a weighted skew needs " + names.se;
  if (opt.has_skewsd && opt.skewsd < 0) return names.se + " must not be negative";
  return "";
}

SkewTable read_skew_table(const std::string& text, const std::string& name) {
  CsvReader csv(text, name);
  SkewTable table;
  Record r;
  Columns c;
  bool have_header = false;
  while (csv.next(r)) {
    if (r.fields.size() == 1 && r.fields[0].empty()) continue;  // a blank line
    if (!have_header) {
      c = header(csv, r, table.warnings);
      have_header = true;
      continue;
    }
    std::string site;
    const SiteSkew s = site_row(csv, r, c, site);
    // emplace leaves an existing entry alone, so on a repeat it->second.line is still the line of
    // the first row.
    auto [it, added] = table.sites.emplace(site, s);
    if (!added)
      csv.fail(r.line, "site " + site + " is listed twice (lines " + std::to_string(it->second.line) + " and " +
                           std::to_string(r.line) + ")");
  }
  if (!have_header) csv.fail(1, "no header row (site,skew,skew_se[,skew_option])");
  return table;
}

// All five skew settings are replaced, even by absent ones: a row with an empty skew clears a skew
// set in opt.
ImportOptions with_site_skew(const ImportOptions& opt, const SiteSkew& row) {
  ImportOptions o = opt;
  o.has_skew = row.has_skew;
  o.genskew = row.skew;
  o.has_skewsd = row.has_se;
  o.skewsd = row.se;
  o.skewopt = row.option;
  return o;
}

}  // namespace torrenta
