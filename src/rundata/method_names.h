// The names of the methods an analysis used, from one place, so that the
// report, the plot, the JSON results, the tables and the batch summary all
// say the same thing.
#pragma once

#include <string>

#include "rundata/run_data.h"

namespace torrenta {

// The low-outlier screening a run actually applied: a LOTHRESH threshold
// replaces whichever test LOTYPE asked for.
enum class LowOutlierMethod { kMultipleGrubbsBeck, kIteratedGrubbsBeck, kUserThreshold };

LowOutlierMethod low_outlier_method(const RunSpec& spec);

// "multiple Grubbs-Beck", "iterated Grubbs-Beck" or "user threshold".
const char* low_outlier_method_name(LowOutlierMethod method);

// The skew option word the analysis used: STATION,
// WEIGHTED, GENERALIZED or GENERAL/VAR, trimmed of its blank padding.
std::string skew_option_name(const RunSpec& spec);

}  // namespace torrenta
