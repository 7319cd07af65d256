// The review sheet: one page per gauge that a reviewer signs, with the
// station and period, the frequency plot, the frequency table with its
// confidence limits, the settings, the counts, every warning and the
// program that wrote it.  Written as a one-page PDF and as the same page in
// a PNG picture at 300 dots per inch, on Letter or A4 paper (PAPER).
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

#include "rundata/run_data.h"
#include "rundata/warnings.h"

namespace torrenta {

// What the page shows: the results of one fitted and checked analysis.
struct SheetContent {
  const std::string& specfile;
  const RunSpec& spec;
  const EmaData& ema;
  const PeakCounts& counts;
  const FitResults& fit;
  const RunWarnings& warnings;
  const std::string& date_text;  // when the analysis ran, as the report dates it
  const std::vector<ComparedFit>& compared;  // the fits of the COMPARE lines
};

// The page's size in points (1/72 inch) and its picture's in pixels.
struct PaperSize {
  double width_pt, height_pt;
  int width_px, height_px;
};
PaperSize paper_size(Paper paper);

// The page as a PDF document; false when cairo could not write it.
bool write_sheet_pdf(std::ostream& out, const SheetContent& c);
// The page as a PNG picture at 300 dots per inch; false when cairo could not write it.
bool write_sheet_png(std::ostream& out, const SheetContent& c);

// The frequency plot alone as a PNG picture, `scale` pixels to the plot's
// unit (the plot is 1000 by 640 units).
bool write_plot_png(std::ostream& out, const RunSpec& spec, const EmaData& ema, const PeakCounts& counts,
                    const FitResults& fit, double scale);

}  // namespace torrenta
