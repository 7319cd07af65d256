// The specification file: keyword lines that say what to analyse and how.
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

#include "rundata/run_data.h"

namespace torrenta {

// Reads the open specification file `in` (named `specfile`) into `spec`, at
// most kMaxSpecLines lines; returns the number of lines read.  A CSV YES line
// creates the CSV file at once (channel 14) and puts its name in
// `csv_outfile`.  A keyword line with fewer words than its keyword reads, an
// unreadable value, or more threshold rows than the capacity stop the run
// with an input error naming the file, the line and the keyword.
int read_spec_file(std::istream& in, const std::string& specfile, RunSpec& spec,
                   std::string& csv_outfile);

// Switches the review sheet on and starts its two outputs, the page
// (.sheet.pdf, channel 19) and its picture (.sheet.png, channel 20), as
// SHEET YES does; a sheet already started is not started again.
void start_sheet(const std::string& specfile, RunSpec& spec);

// The settings that depend on the whole file: lgbthresh0, n, the default of
// hist_period and the pseudo-MSE of the skew option.  Stops the run with an
// input error when the period is longer than kMaxPeriod years.
void derive_spec(RunSpec& spec);

// The skew option `word` names, in any case (STATION, WEIGHTED, GENERALIZED
// or GENERAL/VAR); "" for any other word.
std::string skew_option_of(const std::string& word);

// The settings of each skew option of the COMPARE lines other than the main
// one, in the order given: copies of `given` (as read, before derive_spec)
// with only the skew option changed, then derived.  An option that needs a
// regional skew the file does not give (GENSKEW; for WEIGHTED and
// GENERAL/VAR also SKEWSD or SKEWMSE) stops the run with an input error
// naming its COMPARE line.
std::vector<RunSpec> compared_specs(const RunSpec& given);

}  // namespace torrenta
