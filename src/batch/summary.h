// The summary table of torrenta-batch: a CSV file with a header and one
// record per specification file, and the merge of the tables of several
// runs (the shards of one set of gauges) into one.
//
// The first column, index, is the position of the specification file in
// the list of the run's inputs, from 1 (with --shard, in the sorted list of
// all the inputs), so that the records of the shards of a set, merged in
// index order, are the records of the run of the whole set.
#pragma once

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

#include "driver/driver.h"
#include "rundata/warnings.h"
#include "utilityfuncs/pending_file.h"

namespace torrenta::batch {

// The header line, without its line end: the estimate columns q_<aep> of
// the standard probabilities and of `extra` (torrenta-batch --aep), in order
// of probability.
std::string summary_header(const std::vector<double>& extra = {});

// True for a column of text (the others hold numbers or nothing).
bool is_text_column(const std::string& name);

// Splits one record (without its line end) into its fields by RFC 4180: a
// field in quotation marks may hold commas and doubled marks, a field
// without holds no mark (the table's writer puts no line break in a
// field).  What is wrong, or "".
std::string split_fields(const std::string& record, std::vector<std::string>& fields);

// What an exit status means, in a word or two ("finished", "fit stop").
std::string status_meaning(int status);

// The fields of a gauge from the status on, comma-separated, on one line:
// of an analysis (its outcome and the warnings of the run, whose texts are
// also the message of status 6), and of a gauge whose analysis never
// answered (its worker died; its warning fields are empty).
// The estimate columns are those of summary_header(extra).
std::string gauge_fields(const AnalysisOutcome& out, const RunWarnings& warnings,
                         const std::vector<double>& extra = {});
std::string lost_gauge_fields(int status, const std::string& message, const std::vector<double>& extra = {});

// One record: the index, the specification file and the fields, with its
// line end.
std::string summary_record(std::size_t index, const std::string& spec, const std::string& fields);

// The gauges counted by how they ended: status 0, status 6, any other.
struct Tally {
  std::size_t finished = 0, warned = 0, failed = 0;
  void add(int status);
  bool all_finished() const { return warned == 0 && failed == 0; }
  // "N gauges: F finished, W warned, X failed"
  std::string line() const;
};

// A summary table (or another file of the run, `what` in the messages) on
// its way to its name: written into a pending temporary beside it and
// published whole, never replacing anything, or not at all.
class SummaryFile {
 public:
  explicit SummaryFile(std::string what = "summary") : what_(std::move(what)) {}
  // Creates the temporary; false, with a message, when it cannot be.
  bool open(const std::string& name);
  void add(const std::string& text) { file_.stream() << text; }
  // Gives the table its name; false, with a message, when it was not
  // written whole or the name is taken (the temporary is removed).
  bool publish();

 private:
  std::string what_;
  std::string name_;
  PendingFile file_;
};

// Merges the summary tables `inputs` into a new file `output` in index
// order; writes the count line (or what is wrong) and returns the exit
// status: 0 when every gauge finished with status 0 and no index is
// missing, 1 when not, 2 when a table cannot be read or used or `output`
// cannot be written.  A table is used only when it is a regular file with
// the header of this version (with the estimate columns of `extra`, the
// --aep of the run that wrote it), every record ends with a line end and has the
// header's fields (strict CSV quoting), its number columns hold numbers or
// nothing (index and status always a number), and no index is in two
// records; what is wrong is named with the file and the line.
int merge_summaries(const std::vector<std::string>& inputs, const std::string& output,
                    const std::vector<double>& extra = {});

// Writes `text` to a new file `name`, never replacing a directory entry.
bool write_new_file(const std::string& name, const std::string& text);

}  // namespace torrenta::batch
