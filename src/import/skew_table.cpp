/*
 * Reads CSV text into a map from site to skew settings, and checks such settings for consistency.
 * read_skew_table() pulls records through CsvReader; the first that is not blank fixes the column
 * positions, and site_row() reads each later one by them. A row is judged by laying it over
 * default ImportOptions and asking skew_problem(), the same check that callers can run on options
 * of their own. The first fault ends the reading with a SkewTableError, while an unknown column
 * only adds a warning.
 */
#include "import/skew_table.h"

#include "import/csv_records.h"

#include <cctype>
#include <cmath>
#include <cstdlib>

namespace torrenta {

namespace {

using Record = CsvRecord;

// The records of the table; a fault names the table and the line.
class CsvReader {
 public:
  CsvReader(const std::string& text, const std::string& name) : records_(text), name_(name) {}

  bool next(Record& r) {
    try {
      return records_.next(r);
    } catch (const ImportError& e) {
      fail(e.line(), e.what());
    }
  }

  [[noreturn]] void fail(int line, const std::string& what) const {
    throw SkewTableError(name_ + ", line " + std::to_string(line) + ": " + what);
  }

 private:
  CsvRecords records_;
  // A reference, so the string passed in must outlive the reader.
  const std::string& name_;
};

std::string lower(std::string s) {
  // The cast matters: std::tolower is undefined for a negative char other than EOF, which a
  // non-ASCII byte can be.
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

std::string upper(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

struct Columns {
  // -1 marks an absent column; after header() only option can still hold it.
  int site = -1, skew = -1, se = -1, option = -1;
  std::size_t count = 0;
};

Columns header(const CsvReader& csv, const Record& r, std::vector<std::string>& warnings) {
  Columns c;
  c.count = r.fields.size();
  for (std::size_t i = 0; i < r.fields.size(); ++i) {
    const std::string name = lower(r.fields[i]);
    // Picks the slot to fill, so a slot already set reveals a repeat: in "site,skew,site" the
    // third field finds c.site at 0 and fails.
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
  for (const auto& [column, name] : {std::pair{c.site, "site"}, {c.skew, "skew"}, {c.se, "skew_se"}})
    if (column < 0)
      csv.fail(r.line, std::string("the header row has no ") + name +
                           " column (it needs site, skew and skew_se; skew_option may follow)");
  return c;
}

// A finite number, or nothing for an empty field.
bool number_field(const CsvReader& csv, const Record& r, int column, const char* name, double& v) {
  const std::string& text = r.fields[static_cast<std::size_t>(column)];
  // v keeps its value here, so an empty skew or skew_se stays at SiteSkew's 0.0 and only the flag
  // tells it from a real zero.
  if (text.empty()) return false;
  char* end = nullptr;
  v = std::strtod(text.c_str(), &end);
  // strtod stops at the first character it cannot use, so "0.3x" leaves end at the x; "inf" is
  // read whole and needs the second test.
  if (*end != '\0' || !std::isfinite(v))
    csv.fail(r.line, std::string(name) + " \"" + text + "\" is not a finite number");
  return true;
}

SiteSkew site_row(const CsvReader& csv, const Record& r, const Columns& c, std::string& site) {
  // Must precede all indexing by column, since the positions are only known to lie below c.count.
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
  // An empty option with a skew counts as WEIGHTED, so a row with skew -0.1 and no skew_se is
  // rejected below; with neither value it passes.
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
    // emplace keeps the first row of a repeated site, so it->second.line is the earlier line.
    auto [it, added] = table.sites.emplace(site, s);
    if (!added)
      csv.fail(r.line, "site " + site + " is listed twice (lines " + std::to_string(it->second.line) + " and " +
                           std::to_string(r.line) + ")");
  }
  // Reached for empty text or blank lines alone; a header row without sites gives an empty table
  // instead.
  if (!have_header) csv.fail(1, "no header row (site,skew,skew_se[,skew_option])");
  return table;
}

ImportOptions with_site_skew(const ImportOptions& opt, const SiteSkew& row) {
  ImportOptions o = opt;
  // Empty fields overwrite too: a row without a skew clears the one in opt.
  o.has_skew = row.has_skew;
  o.genskew = row.skew;
  o.has_skewsd = row.has_se;
  o.skewsd = row.se;
  o.skewopt = row.option;
  return o;
}

}  // namespace torrenta
