/*
 * Keeps the warnings of a run in one global list, echoing each to the console as it is added.
 */
#include "driver/warnings.h"

#include "utilityfuncs/fortran_format.h"

namespace torrenta {

RunWarnings run_warnings;

void add_warning(const std::string& text) {
  run_warnings.items.push_back(text);
  console({"Warning: " + text});
}

void clear_warnings() { run_warnings.items.clear(); }

void warn_adjusted_limits(int changed, const double* pq) {
  constexpr int kProbabilities = 15;
  std::string list;
  // Bit i of changed stands for pq[i]: a value of 5 lists 1 - pq[0] and 1 - pq[2].
  for (int i = 0; i < kProbabilities; ++i)
    if (changed & (1 << i)) list += (list.empty() ? "" : ", ") + fwrite("(F6.4)", {1.0 - pq[i]});
  if (list.empty()) return;
  add_warning("confidence limits adjusted to run monotonically across the probabilities, "
              "at annual exceedance probabilities " + list);
}

}  // namespace torrenta
