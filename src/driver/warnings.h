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

}  // namespace torrenta
