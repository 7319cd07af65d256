// The results of a run as one JSON object, for other programs.
//
// Flows and thresholds are in flow units; numbers are written at full double
// precision in their shortest round-trip form; non-finite values are null.
#pragma once

#include <iosfwd>
#include <string>

#include "rundata/run_data.h"
#include "rundata/warnings.h"

namespace torrenta {

void write_json_results(std::ostream& out, const std::string& specfile, const RunSpec& spec,
                        const EmaData& ema, const PeakCounts& counts, const FitResults& fit,
                        const RunWarnings& warnings);

// A JSON number (shortest round-trip form) or null when not finite.
std::string json_number(double v);

// A JSON string literal with the needed escapes, of the text made valid
// UTF-8 (valid_utf8).
std::string json_string(const std::string& s);

}  // namespace torrenta
