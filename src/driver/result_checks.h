// What a completed fit could not compute.  Every result the outputs print
// is tested for being a finite number, and the messages the numerical
// library reported without stopping are collected; each finding becomes a
// warning of the run (warnings.h).
#pragma once

#include "driver/run_data.h"

namespace torrenta {

// Adds one warning per finding; returns the number of findings (0: every
// printed result is finite and the numerical library reported nothing).
int check_fit_results(const RunSpec& spec, const EmaData& ema, const PeakCounts& counts,
                      const FitResults& fit);

}  // namespace torrenta
