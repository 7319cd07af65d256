// What a completed fit could not compute, and what it computed with too
// little certainty to be used unquestioned.  Every result the outputs print
// is tested for being a finite number, the report's results for fitting
// their fields (a number the report cannot show is not reported), and the messages the numerical
// library reported without stopping are collected; each finding becomes a
// warning of the run (warnings.h).
#pragma once

#include "rundata/run_data.h"

namespace torrenta {

// Adds one warning per finding; returns the number of findings (0: every
// printed result is finite and the numerical library reported nothing).
int check_fit_results(const RunSpec& spec, const EmaData& ema, const PeakCounts& counts,
                      const FitResults& fit);

// Warns of results too uncertain to use without a second thought: 1 %
// annual exceedance probability confidence limits more than ten times
// apart, and a station-skew analysis whose at-site skew is less certain
// than a regional skew would be.  Such results are computed: the run's
// exit status does not change.
void check_uncertainty(const RunSpec& spec, const FitResults& fit);

}  // namespace torrenta
