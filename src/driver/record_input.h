// One analysis of a gauge record held in memory (years and peak flows, with
// the settings of a specification file as values) instead of two files.
//
// The record is written out as the text of a specification file and a data
// file and read by the same readers, so every rule and check of the files
// applies unchanged.  Messages and warnings name the values instead of
// lines: "thresholds[1]", "flows[3] (year 1953)", "intervals[1950]".
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "outputs/json_results.h"

namespace torrenta {

// A perception-threshold row; an upper threshold of +infinity is "no upper
// limit" (1e99 in a specification file).
struct RecordThreshold {
  long long begin_year = 0;
  long long end_year = 0;
  double lower = 0.0;
  double upper = 0.0;
};

// A year whose peak lies between two flows (a QINT record); an upper bound
// of +infinity is "greater than the lower bound" (1e99).
struct RecordInterval {
  long long year = 0;
  double lower = 0.0;
  double upper = 0.0;
};

struct RecordInput {
  std::vector<long long> years;  // the exact peaks (Q records) ...
  std::vector<double> flows;     // ... of the same length
  std::vector<RecordInterval> intervals;
  std::optional<long long> begin;  // none: the first year of the record
  std::optional<long long> end;    // none: the last year of the record
  // None: the rows a peak-file import writes (default_thresholds).
  std::optional<std::vector<RecordThreshold>> thresholds;
  // For the default rows: the years whose peaks are historic (known from
  // outside the systematic record), the first year of the historical period
  // before the systematic record, and the lower threshold of the historical
  // periods (none: the smallest historic peak of each).
  std::vector<long long> historic;
  std::optional<long long> historic_begin;
  std::optional<double> historic_threshold;
  std::optional<double> genskew;
  std::optional<double> skewsd;
  std::string skewopt = "STATION";
  std::string lotype = "GB";
  std::optional<double> lothresh;
  std::optional<double> gage_base;
  std::string station;
  std::vector<double> aeps;  // annual exceedance probabilities added to the frequency table (AEP)
  std::optional<double> conflevel;  // the level of the confidence limits (CONFLEVEL)
  std::vector<std::string> compare;  // skew options fitted besides skewopt (COMPARE)
};

struct RecordOutcome {
  int status = 0;
  std::string message;    // the reason of a stop, values named ("" when none)
  std::string json_text;  // the JSON results after a fit (status 0 or 6) ...
  ResultValue json_values;  // ... or, when asked for, the same as values
};

// The threshold rows of a record without rows of its own, as a peak-file
// import writes them: one row per run of consecutive years with a
// systematic peak (exact or interval), lower threshold 0, no upper limit;
// each stretch outside those runs that holds historic peaks a historical
// period under historic_threshold (or its smallest historic peak; of an
// interval the lower bound, or the upper when the lower is 0), from the year
// after the run before it (or its first historic peak) to the year before
// the run after it (or its last historic peak); historic_begin moves the
// start of the historical period before the systematic record, or opens one
// (without historic peaks) under historic_threshold.  A historic setting
// that cannot be applied stops the run (status 1), naming the argument.
std::vector<RecordThreshold> default_thresholds(const RecordInput& in);

// Analyses the record; returns the exit status (also in out.status), the
// status a file with the same content would give.  The console lines go to
// the console stream, their values named as in the messages.  Nothing is
// written to any file.  With `as_values` the results are out.json_values
// (the text is not written).
int analyse_record(const RecordInput& in, RecordOutcome& out, bool as_values = false);

// The texts the record is read from, and a message or warning with its
// places ("file the settings, line 4, THRESHOLD") turned into the names of
// the values ("thresholds[1]").
class RecordTexts {
 public:
  explicit RecordTexts(const RecordInput& in);
  const std::string& spec_text() const { return spec_.text; }
  const std::string& data_text() const { return data_.text; }
  std::string relabel(const std::string& message) const;

  static const char* const kSpecName;  // name of the settings text (the keyword lines) in messages
  static const char* const kDataName;  // the data text's name in messages

 private:
  struct Text {
    std::string text;
    std::vector<std::string> labels;  // the value named by each line
    void add(const std::string& line, const std::string& label);
    std::string label(long line) const;  // the value of a line, "line N" past the end
    std::string relabel(const std::string& message, const std::string& name) const;
  };
  Text spec_;
  Text data_;
};

}  // namespace torrenta
