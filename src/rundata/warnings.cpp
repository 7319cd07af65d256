/*
 * Collects the warnings of the thread's current run, dropping repeats, and formats the numbers
 * they quote. The lists live in the object ThreadCurrent hands out, so a warning lands in
 * whichever run is current on the calling thread.
 */
#include "rundata/warnings.h"

#include <algorithm>

#include "utilityfuncs/fortran_format.h"

namespace torrenta {

RunWarnings& current_warnings() { return ThreadCurrent<RunWarnings>::get(); }

namespace {
bool holds(const std::vector<std::string>& list, const std::string& s) {
  return std::find(list.begin(), list.end(), s) != list.end();
}

}  // namespace

void add_warning(const std::string& text, const char* flag) {
  RunWarnings& run_warnings = current_warnings();
  // Done before the repeat check below, so a text already recorded can still raise a new flag.
  if (flag != nullptr && !holds(run_warnings.flags, flag)) run_warnings.flags.push_back(flag);
  if (holds(run_warnings.items, text)) return;
  run_warnings.items.push_back(text);
  console({"Warning: " + text});
}

std::string field_text(const char* layout, double v) {
  const std::string s = fwrite(layout, {v});
  const std::size_t b = s.find_first_not_of(' ');
  return b == std::string::npos ? "" : s.substr(b, s.find_last_not_of(" \n") + 1 - b);
}

// With changed = 5, bits 0 and 2 are set and pq[0] and pq[2] are named; a pq of 0.99 is written as
// 0.0100.
void warn_adjusted_limits(int changed, const double* pq) {
  constexpr int kProbabilities = 15;
  std::string list;
  for (int i = 0; i < kProbabilities; ++i)
    if (changed & (1 << i)) list += (list.empty() ? "" : ", ") + field_text("(F6.4)", 1.0 - pq[i]);
  if (list.empty()) return;
  add_warning("confidence limits adjusted to run monotonically across the probabilities, "
              "at annual exceedance probabilities " + list, warning_flag::kLimitsAdjusted);
}

}  // namespace torrenta
