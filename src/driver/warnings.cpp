#include "driver/warnings.h"

#include <algorithm>

#include "utilityfuncs/fortran_format.h"

namespace torrenta {

RunWarnings run_warnings;

namespace {
bool holds(const std::vector<std::string>& list, const std::string& s) {
  return std::find(list.begin(), list.end(), s) != list.end();
}

// One formatted field inside a warning text: the record's line end dropped,
// so that the text stays one line wherever it is shown.
std::string one_field(const char* layout, double v) {
  std::string s = fwrite(layout, {v});
  s.pop_back();
  return s;
}
}  // namespace

void add_warning(const std::string& text, const char* flag) {
  if (flag != nullptr && !holds(run_warnings.flags, flag)) run_warnings.flags.push_back(flag);
  if (holds(run_warnings.items, text)) return;
  run_warnings.items.push_back(text);
  console({"Warning: " + text});
}

void clear_warnings() {
  run_warnings.items.clear();
  run_warnings.flags.clear();
}

void warn_adjusted_limits(int changed, const double* pq) {
  constexpr int kProbabilities = 15;
  std::string list;
  for (int i = 0; i < kProbabilities; ++i)
    if (changed & (1 << i)) list += (list.empty() ? "" : ", ") + one_field("(F6.4)", 1.0 - pq[i]);
  if (list.empty()) return;
  add_warning("confidence limits adjusted to run monotonically across the probabilities, "
              "at annual exceedance probabilities " + list, warning_flag::kLimitsAdjusted);
}

}  // namespace torrenta
