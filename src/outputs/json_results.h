// The results of a run as one JSON object, for other programs.
//
// Flows and thresholds are in flow units; numbers are written at full double
// precision in their shortest round-trip form; non-finite values are null.
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

#include "rundata/run_data.h"
#include "rundata/warnings.h"

namespace torrenta {

// One value of the results: what the JSON text shows, before it is written.
// An object's members keep their order; a row is an object written on one
// line.  A number that is not finite is null.  A text is valid UTF-8.
struct ResultValue {
  enum class Kind : unsigned char { kNull, kBool, kInteger, kNumber, kText, kArray, kObject, kRow };
  Kind kind = Kind::kNull;
  bool truth = false;
  long long integer = 0;
  double number = 0.0;
  std::string text;
  std::vector<ResultValue> items;   // the elements of an array, the values of an object's members
  std::vector<const char*> keys;  // the keys of an object's members (plain names)

  static ResultValue null() { return ResultValue(); }
  static ResultValue boolean(bool b);
  static ResultValue whole(long long v);
  static ResultValue real(double v);
  static ResultValue string(const std::string& s);  // made valid UTF-8
  static ResultValue array();
  static ResultValue object();
  static ResultValue row();
  ResultValue& add(const char* key, ResultValue v);  // a member of an object or a row
  ResultValue& push(ResultValue v);                  // an element of an array
};

// The results of a run, as the JSON results file holds them; with compared
// skew options (COMPARE) their fits under "comparisons".
ResultValue json_results(const std::string& specfile, const RunSpec& spec, const EmaData& ema,
                       const PeakCounts& counts, const FitResults& fit, const RunWarnings& warnings,
                       const std::vector<ComparedFit>& compared = {});

// Writes the results as the JSON text: objects with a member a line, rows on
// one line, array elements a line each, two blanks of indent a level.
void write_json(std::ostream& out, const ResultValue& results);

void write_json_results(std::ostream& out, const std::string& specfile, const RunSpec& spec,
                        const EmaData& ema, const PeakCounts& counts, const FitResults& fit,
                        const RunWarnings& warnings, const std::vector<ComparedFit>& compared = {});

// A JSON number (shortest round-trip form) or null when not finite.
std::string json_number(double v);

// A JSON string literal with the needed escapes, of the text made valid
// UTF-8 (valid_utf8).
std::string json_string(const std::string& s);

}  // namespace torrenta
