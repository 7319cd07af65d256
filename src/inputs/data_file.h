// The peak-flow data file and the EMA data representation built from it.
#pragma once

#include <iosfwd>
#include <string>

#include "rundata/run_data.h"

namespace torrenta {

// Reads the Q and QINT records of the open data file `in` (named `datafile`)
// into `recs`, at most kMaxDataLines lines; returns the number of lines read.
// A record line with fewer words than it reads, or an unreadable year or
// flow, stops the run with an input error naming the file and the line.
int read_data_file(std::istream& in, const std::string& datafile, DataRecords& recs);

// Builds the per-year representation and its counters from the settings and
// the records: period and thresholds, peaks, left-tail censoring (which may
// append a threshold row to spec.thresholds), censoring and retention.
// Stops the run when no threshold row was given (kExitSetupStop) or when more
// than kMaxRetained years are retained (kExitInputError).
void build_ema_data(RunSpec& spec, const DataRecords& recs, EmaData& ema, PeakCounts& counts);

}  // namespace torrenta
