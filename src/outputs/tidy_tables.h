// The two plain tables of TABLES YES, for spreadsheets and data frames: one
// header row, one row per record, numbers at full precision, no padding.
//
//   <base>.quantiles.csv  one row per probability of the frequency table
//   <base>.peaks.csv      one row per year of the data representation
//   <base>.compare.csv    with COMPARE: one row per skew option (the main
//                         one first) and compared probability
//
// An open bound (zero flow, no upper limit) and a value that does not apply
// to the row are empty cells.
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

#include "rundata/run_data.h"

namespace torrenta {

// A text (made valid UTF-8) as one CSV cell: quoted, quotes doubled, when it
// holds a comma, a quote or a line break.
std::string csv_cell(const std::string& s);

void write_quantile_table(std::ostream& out, const RunSpec& spec, const FitResults& fit);

void write_peak_table(std::ostream& out, const RunSpec& spec, const EmaData& ema,
                      const PeakCounts& counts, const FitResults& fit);

// The estimates and limits of each skew option at the compared
// probabilities (comparison_rows), with the log10 moments of its fit.
void write_compare_table(std::ostream& out, const RunSpec& spec, const FitResults& fit,
                         const std::vector<ComparedFit>& compared);

}  // namespace torrenta
