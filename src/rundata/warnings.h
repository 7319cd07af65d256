// What a run had to assume, or could not compute: collected while the run
// goes on, shown on the console as it happens, and listed again at the end
// of the report (a WARNINGS block, only when there is something to say) and
// in the JSON results (a "warnings" array).
#pragma once

#include <string>
#include <vector>

#include "utilityfuncs/thread_current.h"

namespace torrenta {

// Short machine-readable names of the kinds of warning a batch summary
// flags, so that a region's table can be filtered without reading texts.
namespace warning_flag {
constexpr const char* kShortRecord = "short_record";
constexpr const char* kWideLimits = "wide_limits";
constexpr const char* kLimitsAdjusted = "limits_adjusted";
constexpr const char* kPeaksNotUsed = "peaks_not_used";
constexpr const char* kUngaugedYears = "ungauged_years";
constexpr const char* kFlowFarBelowMedian = "flow_far_below_median";
constexpr const char* kSkewMseHigh = "skew_mse_high";
constexpr const char* kApproximateLimits = "approximate_limits";
constexpr const char* kUncomputed = "uncomputed";
}  // namespace warning_flag

struct RunWarnings {
  std::vector<std::string> items;  // the texts, in the order they arose, each once
  std::vector<std::string> flags;  // the flags raised (warning_flag), each once
};

// The warnings of the analysis running on this thread (the RunWarnings its
// DriverState owns; a thread without one has warnings of its own).
RunWarnings& current_warnings();

// Records one warning and writes it as a console line; `flag` (one of
// warning_flag, or null) marks its kind for the batch summary.  A text
// already recorded is not recorded or shown again.
void add_warning(const std::string& text, const char* flag = nullptr);

// One number written with one edit descriptor (layout "(F6.4)" and the like),
// without its leading blanks and its line end, for a warning or a stop
// message: each of those is one line wherever it is shown.
std::string field_text(const char* layout, double v);

// A warning naming the annual exceedance probabilities whose confidence
// limits the monotone adjustment moved: bit i of `changed` for the
// non-exceedance probability pq[i] (15 entries).
void warn_adjusted_limits(int changed, const double* pq);

}  // namespace torrenta
