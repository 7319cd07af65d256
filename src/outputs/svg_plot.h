// The frequency plot: the fitted curve against the observed peaks on
// normal-probability paper, drawn once through the drawing surface
// (canvas.h): as an SVG 1.1 document, or painted by cairo on a page.
//
// x: annual exceedance probability on a normal scale (the standard normal
// quantile of the non-exceedance probability), with the return periods 2 to
// 500 years along the top; y: discharge, logarithmic, whole decades from the
// data, labelled in one style, with the units when UNITS gave them.  Shows
// the EMA curve (named after the skew option), its confidence band, the
// at-site curve (dashed; not under the station skew, where it is the same
// curve), the exact peaks at their plotting positions (systematic and
// historic apart), the censored years under one perception threshold as one
// strip along it labelled with their years, interval years as vertical bars,
// each run of consecutive low outliers as one bar, the perception thresholds, and the low-outlier threshold when the test
// censored a year or LOTHRESH gave it.  Line labels are placed where they
// touch no mark, curve or band.  To the right: a legend of what is drawn and
// a summary of the record and the fit.
#pragma once

#include <iosfwd>
#include <vector>

#include "outputs/canvas.h"
#include "rundata/run_data.h"

namespace torrenta {

// The annual exceedance probabilities, besides the standard 15, at which
// the fit computes the limits the plot's confidence band passes through
// (FitResults::band): evenly spaced on the normal scale between the
// smallest and the largest standard probability.
std::vector<double> plot_band_aeps();

// The figure, 1000 by 640 units, drawn on `c` from begin() to end().
void draw_frequency_plot(Canvas& c, const RunSpec& spec, const EmaData& ema, const PeakCounts& counts,
                         const FitResults& fit, const std::vector<ComparedFit>& compared = {});

// `compared`: the fits of the COMPARE lines, drawn over the plot.
void write_svg_plot(std::ostream& out, const RunSpec& spec, const EmaData& ema, const PeakCounts& counts,
                    const FitResults& fit, const std::vector<ComparedFit>& compared = {});

}  // namespace torrenta
