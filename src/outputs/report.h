// The report file and the comma-separated results file.
//
// The report is written once, after the fit: heading, input summary,
// low-outlier section, fitted parameters, frequency table, perception
// thresholds, the EMA representation of the data and the sorted observations
// with their plotting positions.  The CSV lines go to `csv` (nullptr when no
// CSV file was requested), interleaved with the report sections.  The
// low-outlier results and the recoded year data come from the fit's state
// (FitResults::state).
//
// Names (specfile, data file, station) are written as 80-character fields;
// shorter texts are padded with blanks.  Non-finite values print as
// asterisks across their fields.
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

#include "rundata/run_data.h"
#include "rundata/warnings.h"

namespace torrenta {

// The edit descriptors of the report's computed results, shared with the
// check that each result fits its field (driver/result_checks.h).
inline constexpr char kFlowEdit[] = "F13.2";      // flows of the frequency table
inline constexpr char kMomentEdit[] = "F10.6";    // log10 mean, standard deviation, skew
inline constexpr char kSkewMseEdit[] = "F12.6";   // MSE of the at-site skew

// The current local date and time, 24 characters: "Thu Mar  6 14:05:09 2008".
std::string local_date_time();

// Heading: asterisk rules, title, version, contact lines, the date line
// (`date_text`, padded to 30 columns) and the station.
void write_heading(std::ostream& rpt, const RunSpec& spec, const std::string& date_text);

// Input summary: files, period, counts, skew settings, gauge base and, when
// left-tail censoring is on, its two lines.
void write_input_summary(std::ostream& rpt, const std::string& specfile, const RunSpec& spec,
                         const EmaData& ema, const PeakCounts& counts);

// The five CSV header lines: station, spec file, data file, period.
void write_csv_header(std::ostream& csv, const std::string& specfile, const RunSpec& spec,
                      const EmaData& ema);

// Low-outlier section: the iterated Grubbs-Beck passes, or the user-supplied
// bound, then the number of censored observations.
void write_low_outliers(std::ostream& rpt, const RunSpec& spec, const FitState& fs);

// Parameters section, frequency table (with the CSV moments and quantile
// lines), the skew options compared (COMPARE), perception thresholds, EMA representation (with the CSV
// observation heads) and sorted observations (with their CSV lines).
void write_tables(std::ostream& rpt, std::ostream* csv, const RunSpec& spec, const EmaData& ema,
                  const PeakCounts& counts, const FitResults& fit,
                  const std::vector<ComparedFit>& compared = {});

// The whole report in order, with the CSV lines in their places.
void write_report(std::ostream& rpt, std::ostream* csv, const std::string& specfile,
                  const RunSpec& spec, const EmaData& ema, const PeakCounts& counts,
                  const FitResults& fit, const std::string& date_text,
                  const RunWarnings& warnings, const std::vector<ComparedFit>& compared = {});

}  // namespace torrenta
