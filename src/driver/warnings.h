// What a run had to assume, or could not compute: collected while the run
// goes on, shown on the console as it happens, and listed again at the end
// of the report (a WARNINGS block, only when there is something to say) and
// in the JSON results (a "warnings" array).
#pragma once

#include <string>
#include <vector>

namespace torrenta {

struct RunWarnings {
  std::vector<std::string> items;
};

// The warnings of the current analysis.
extern RunWarnings run_warnings;

// Records one warning and writes it as a console line.
void add_warning(const std::string& text);

// Forgets the warnings of an earlier analysis.
void clear_warnings();

// A warning naming the annual exceedance probabilities whose confidence
// limits the monotone adjustment moved: bit i of `changed` for the
// non-exceedance probability pq[i] (15 entries).
void warn_adjusted_limits(int changed, const double* pq);

}  // namespace torrenta
