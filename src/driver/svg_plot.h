// The frequency plot: the fitted curve against the observed peaks on
// normal-probability paper, as an SVG 1.1 document.
//
// x: annual exceedance probability on a normal scale (the standard normal
// quantile of the non-exceedance probability); y: discharge, logarithmic.
// Shows the EMA curve with regional skew, its 95-percent confidence band,
// the at-site curve (dashed), the exact peaks at their plotting positions
// (systematic and historic apart), censored and interval years as vertical
// bars, the perception thresholds, the low-outlier threshold and a legend.
#pragma once

#include <iosfwd>

#include "driver/run_data.h"

namespace torrenta {

void write_svg_plot(std::ostream& out, const RunSpec& spec, const EmaData& ema, const PeakCounts& counts,
                    const FitResults& fit);

}  // namespace torrenta
