// Column checker for the report and the CSV file, for tests.
//
// check_report() reads a produced report line by line.  Every labelled line
// must carry its label at the label's column and each value right-aligned in
// its field, written the way its edit descriptor writes it (I, F, E, G or
// asterisks across the field).  The unlabelled rows of the frequency table,
// the threshold table, the data representation and the sorted observations
// are found by their section and checked field by field as well.  A label
// found at another column is a problem too.  check_csv() does the same for
// the comma-separated file.
//
// The checkers know nothing of the writer: the columns below are those of
// the report's layouts, so they can be run on golden files as well.
#pragma once

#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "document_parsers.h"

namespace torrenta {
namespace layout {

enum class Kind { Int, IntOrBlank, Fixed, Exp, General, Text, Blank };

// One field: first column (1-based), width, kind and decimals.
struct Field {
  int col;
  int width;
  Kind kind;
  int d = 0;
};

struct LabelledLine {
  std::string label;
  int label_col;
  std::vector<Field> fields;
};

struct Result {
  std::vector<std::string> problems;
  std::map<std::string, int> seen;  // label or row kind -> lines checked
};

inline std::vector<std::string> split_lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The columns col .. col+width-1 of a line; columns past its end are blanks
// (a writer may omit trailing blanks).
inline std::string columns(const std::string& line, int col, int width) {
  std::string s = static_cast<int>(line.size()) >= col ? line.substr(static_cast<size_t>(col - 1), static_cast<size_t>(width)) : "";
  s.resize(static_cast<size_t>(width), ' ');
  return s;
}

inline bool all_of_char(const std::string& s, char c) {
  return !s.empty() && s.find_first_not_of(c) == std::string::npos;
}

// Is `s` (exactly one field wide) a value written by the descriptor?
inline bool field_ok(const std::string& s, Kind kind, int d) {
  const int w = static_cast<int>(s.size());
  if (kind == Kind::Text) return true;
  if (kind == Kind::Blank) return s.find_first_not_of(' ') == std::string::npos;
  if (kind == Kind::IntOrBlank) return field_ok(s, Kind::Blank, 0) || field_ok(s, Kind::Int, 0);
  if (all_of_char(s, '*')) return true;
  const std::string dd = "[0-9]{" + std::to_string(d) + "}";
  const std::string expo = "(E[+-][0-9]{2}|[+-][0-9]{3})";
  switch (kind) {
    case Kind::Int: return std::regex_match(s, std::regex(" *-?[0-9]+"));
    case Kind::Fixed: return std::regex_match(s, std::regex(" *-?[0-9]*\\." + dd)) && s.find_first_of("0123456789") != std::string::npos;
    case Kind::Exp: return std::regex_match(s, std::regex(" *-?(0?\\." + dd + "|[1-9]\\." + dd + ")" + expo));
    case Kind::General: {
      if (field_ok(s, Kind::Exp, d)) return true;
      if (w < 5 || s.substr(static_cast<size_t>(w - 4)) != "    ") return false;
      const std::string f = s.substr(0, static_cast<size_t>(w - 4));
      if (all_of_char(f, '*')) return false;  // an F part that does not fit stars the whole field
      // d significant digits: d - e decimals with e digits before the point.
      for (int e = 0; e <= d; ++e) {
        if (field_ok(f, Kind::Fixed, d - e)) return true;
      }
      return false;
    }
    default: return false;
  }
}

inline void check_fields(const std::string& line, const std::vector<Field>& fields, const std::string& what,
                         int lineno, Result& r) {
  for (const Field& f : fields) {
    const std::string s = columns(line, f.col, f.width);
    if (!field_ok(s, f.kind, f.d)) {
      r.problems.push_back("line " + std::to_string(lineno) + " (" + what + "): columns " +
                           std::to_string(f.col) + "-" + std::to_string(f.col + f.width - 1) + " hold \"" + s +
                           "\"");
    }
  }
  ++r.seen[what];
}

inline Field I(int col, int w) { return {col, w, Kind::Int, 0}; }
inline Field F(int col, int w, int d) { return {col, w, Kind::Fixed, d}; }
inline Field G(int col, int w, int d) { return {col, w, Kind::General, d}; }
inline Field A(int col, int w) { return {col, w, Kind::Text, 0}; }
inline Field B(int col, int w) { return {col, w, Kind::Blank, 0}; }

// The labelled lines of the report.
inline const std::vector<LabelledLine>& report_labels() {
  static const std::vector<LabelledLine> labels = {
      {"EMA ANALYSIS", 40, {}},
      {"Computed by Torrenta", 33, {F(53, 6, 3)}},
      {" Spec. file", 30, {A(50, 80)}},
      {" Data file ", 30, {A(50, 80)}},
      // Blank when no year was retained.
      {" Historical Period Begins", 30, {{59, 9, Kind::IntOrBlank, 0}}},
      {" Historical Period Ends", 30, {I(59, 9)}},
      {" Length of Historical Period", 30, {I(59, 9)}},
      {" Total No. of Observations", 30, {I(59, 9)}},
      {" Years Without Information", 30, {I(59, 9)}},
      {" Number of Peaks", 30, {I(59, 9)}},
      {" Peaks Not Used", 30, {I(59, 9)}},
      {" Systematic Peaks", 30, {I(59, 9)}},
      {" Historic Peaks", 30, {I(59, 9)}},
      {" Years of Historic Record", 30, {I(59, 9)}},
      {" Skew Option", 30, {A(61, 11)}},
      {" Generalized Skew", 30, {F(59, 9, 2)}},
      {" Standard Error", 30, {F(59, 9, 4)}},
      {" (Pseudo)-MSE Employed", 30, {G(53, 15, 3)}},
      {" Gage Base Discharge", 30, {F(59, 9, 1)}},
      {" Cens. Left Tail Pct", 30, {F(59, 9, 1)}},
      {" Cens. Threshold (Q)", 30, {F(59, 9, 1)}},
      {" Low-Outlier Bound", 30, {}},
      {"Iterated GB", 57, {}},
      {"User Supplied", 55, {}},
      {"Multiple Grubbs-Beck", 49, {}},
      {" No. of Low Floods", 30, {I(59, 9)}},
      {" Low-Outlier Threshold", 30, {F(59, 9, 1)}},
      {"MULTIPLE GRUBBS-BECK TEST OF THE LOWEST PEAKS", 22, {}},
      {" Iteration", 30, {I(59, 9)}},
      {" - No. LOs in Iter.", 30, {I(49, 2), I(59, 9)}},
      {" - Crit. Val. Iter.", 30, {I(49, 2), F(59, 9, 1)}},
      {" - Thresh. Val. Iter.", 30, {I(51, 2), F(59, 9, 1)}},
      {" User supplied LO Bound", 30, {F(59, 9, 1)}},
      {" Number of Censored Obs.", 30, {I(59, 9)}},
      {"ANNUAL FREQUENCY CURVE PARAMETERS  -- LOG-PEARSON TYPE III", 20, {}},
      {"EMA, At-Site Data, w/o Reg. Skew", 10, {F(45, 10, 6), F(55, 10, 6), F(65, 10, 6)}},
      {"EMA, At-Site Data, w/Reg. Skew", 10, {F(45, 10, 6), F(55, 10, 6), F(65, 10, 6)}},
      {"MSE of At-Site Skew", 15, {F(45, 12, 6)}},
      {"MSE of Regional Skew", 15, {F(45, 12, 6)}},
      {"EMA FREQUENCY ESTIMATES", 35, {}},
      {"EMA-Q", 1, {B(6, 1), F(7, 6, 4), F(13, 13, 2), F(26, 13, 2), B(39, 13), F(52, 13, 2), F(65, 13, 2)}},
      {"PERCEPTION THRESHOLDS FOR EMA", 33, {}},
      {"EMA REPRESENTATION OF DATA", 35, {}},
      {"SORTED OBSERVATIONS", 28, {}},
      {"(Hirsch/Stedinger Plotting Positions)", 20, {}},
  };
  return labels;
}

// Rows of the three unlabelled tables.
inline const std::vector<Field>& threshold_row() {
  static const std::vector<Field> f = {B(1, 10), I(11, 2), B(13, 8), I(21, 4), B(25, 5), I(30, 4), B(34, 11),
                                       G(45, 12, 5), B(57, 3), G(60, 12, 5), B(72, 60)};
  return f;
}
inline const std::vector<Field>& representation_row() {
  static const std::vector<Field> f = {B(1, 1), I(2, 15), F(17, 15, 1), F(32, 15, 1), G(47, 14, 5), B(61, 1),
                                       G(62, 14, 5), B(76, 60)};
  return f;
}
inline const std::vector<Field>& observation_row() {
  static const std::vector<Field> f = {B(1, 1), I(2, 15), F(17, 9, 4), G(26, 14, 5), B(40, 1), G(41, 14, 5), B(55, 1),
                                       F(56, 10, 2), B(66, 60)};
  return f;
}

inline bool is_dash_rule(const std::string& line, int col, int count) {
  return columns(line, 1, col - 1).find_first_not_of(' ') == std::string::npos &&
         all_of_char(columns(line, col, count), '-') && line.find_first_not_of(' ', static_cast<size_t>(col - 1 + count)) == std::string::npos;
}

// Checks a whole report.
inline Result check_report(const std::string& report) {
  Result r;
  enum class Table { None, Thresholds, Representation, Sorted };
  Table table = Table::None;
  int rules = 0;  // dash rules seen in the current table head
  const std::vector<std::string> lines = split_lines(report);
  for (size_t n = 0; n < lines.size(); ++n) {
    const std::string& line = lines[n];
    const int lineno = static_cast<int>(n) + 1;
    bool labelled = false;
    for (const LabelledLine& l : report_labels()) {
      const size_t at = line.find(l.label);
      if (at == std::string::npos) continue;
      if (static_cast<int>(at) + 1 != l.label_col) {
        r.problems.push_back("line " + std::to_string(lineno) + ": \"" + l.label + "\" at column " +
                             std::to_string(at + 1) + ", expected " + std::to_string(l.label_col));
        continue;
      }
      check_fields(line, l.fields, l.label, lineno, r);
      labelled = true;
    }
    if (line.find("PERCEPTION THRESHOLDS FOR EMA") != std::string::npos) table = Table::Thresholds, rules = 0;
    if (line.find("EMA REPRESENTATION OF DATA") != std::string::npos) table = Table::Representation, rules = 0;
    if (line.find("SORTED OBSERVATIONS") != std::string::npos) table = Table::Sorted, rules = 0;
    if (labelled || table == Table::None) continue;
    // Each table head is a dash rule, the column heads and a second rule (the
    // title underlines stand in other columns); the rows follow up to the
    // next empty line.
    const int rule_col = table == Table::Thresholds ? 11 : 13;
    const int rule_len = table == Table::Thresholds ? 61 : table == Table::Representation ? 63 : 53;
    if (rules < 2) {
      if (is_dash_rule(line, rule_col, rule_len)) ++rules;
      continue;
    }
    if (line.find_first_not_of(' ') == std::string::npos) {
      table = Table::None;
      continue;
    }
    if (table == Table::Thresholds) {
      check_fields(line, threshold_row(), "threshold row", lineno, r);
    } else if (table == Table::Representation) {
      if (line == std::string(34, ' ') + "  . . .") {
        ++r.seen["elision"];
      } else {
        check_fields(line, representation_row(), "representation row", lineno, r);
      }
    } else {
      check_fields(line, observation_row(), "observation row", lineno, r);
    }
  }
  return r;
}

// A CSV cell written by the descriptor with at least its width: a value
// too wide for the field widens it, and asterisks never stand for a value.
inline bool csv_cell_ok(const std::string& c, Kind kind, int width, int d) {
  if (c.find('*') != std::string::npos || static_cast<int>(c.size()) < width) return false;
  if (static_cast<int>(c.size()) > width && c[0] == ' ') return false;  // widened more than needed
  return field_ok(c, kind, d);
}

// Checks a CSV file, read by the strict parser of document_parsers.h: the
// five header lines (the station text and file names whole, each one field
// however many commas or quotes they hold), the moments, the quantile head
// and rows, the observation head and rows.
inline Result check_csv(const std::string& csv) {
  Result r;
  std::vector<std::vector<std::string>> lines;
  try {
    lines = testdoc::parse_csv(csv);
  } catch (const std::exception& e) {
    r.problems.push_back(e.what());
    return r;
  }
  auto problem = [&](size_t n, const std::string& what) {
    r.problems.push_back("csv line " + std::to_string(n + 1) + ": " + what);
  };
  auto empty_line = [&](size_t n) { return n < lines.size() && lines[n].size() == 1 && lines[n][0].empty(); };
  auto joined = [&](size_t n) {
    std::string s;
    for (size_t k = 0; k < lines[n].size(); ++k) s += (k ? "," : "") + lines[n][k];
    return s;
  };
  const char* heads[] = {"Spec. file", "Data file ", "Historical Period Begins", "Historical Period Ends"};
  if (lines.size() < 5) {
    problem(lines.size(), "fewer than five header lines");
    return r;
  }
  if (lines[0].size() != 1 || lines[0][0].size() < 80) problem(0, "station line is not one field of 80 columns");
  for (int h = 0; h < 4; ++h) {
    const std::vector<std::string>& c = lines[static_cast<size_t>(h) + 1];
    if (c.size() != 2 || c[0] != heads[h]) problem(h + 1, std::string("expected ") + heads[h]);
    else if (h >= 2 && !csv_cell_ok(c[1], Kind::Int, 9, 0) && !c[1].empty()) problem(h + 1, "year not I9");
    else if (h < 2 && c[1].size() < 80) problem(h + 1, "name not 80 columns");
  }
  ++r.seen["header"];
  enum class Part { Moments, QuantHead, Quant, Obs } part = Part::Moments;
  for (size_t n = 5; n < lines.size(); ++n) {
    const std::vector<std::string>& c = lines[n];
    switch (part) {
      case Part::Moments:
        if (c.size() != 4 || c[0] != "     Moments") {
          problem(n, "expected the Moments line");
        } else {
          for (int k = 1; k <= 3; ++k) {
            if (!csv_cell_ok(c[static_cast<size_t>(k)], Kind::General, 10, 5)) problem(n, "moment not G10.5: \"" + c[static_cast<size_t>(k)] + "\"");
          }
        }
        ++r.seen["moments"];
        n += 2;  // two empty lines follow
        if (!empty_line(n - 1) || !empty_line(n)) problem(n, "two empty lines expected after Moments");
        part = Part::QuantHead;
        break;
      case Part::QuantHead:
        if (joined(n) != "          PP,   RetPeriod,     Z-Score,       Q_Est,        CI_L,        CI_U") problem(n, "quantile head");
        part = Part::Quant;
        break;
      case Part::Quant:
        if (empty_line(n)) {
          // Two empty lines, then the observation head.
          if (!empty_line(n + 1) || n + 2 >= lines.size() ||
              joined(n + 2) != "          WY,          PP,     Z-Score,          Ql,          Qu,       Q-fit") {
            problem(n, "two empty lines and the observation head expected");
          }
          n += 2;
          part = Part::Obs;
          break;
        }
        if (c.size() != 6) problem(n, "quantile row needs 6 cells");
        for (const std::string& s : c) {
          if (!csv_cell_ok(s, Kind::General, 12, 5)) problem(n, "quantile cell not G12.5: \"" + s + "\"");
        }
        ++r.seen["quantile row"];
        break;
      case Part::Obs:
        if (c.size() != 6 || !csv_cell_ok(c[0], Kind::Int, 12, 0)) {
          problem(n, "observation row must start with I12");
        } else {
          for (size_t k = 1; k < 6; ++k) {
            if (!csv_cell_ok(c[k], Kind::General, 12, 5)) problem(n, "observation cell not G12.5: \"" + c[k] + "\"");
          }
        }
        ++r.seen["observation row"];
        break;
    }
  }
  return r;
}

}  // namespace layout
}  // namespace torrenta
