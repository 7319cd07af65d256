#include "driver/warnings.h"

#include "utilityfuncs/fortran_format.h"

namespace torrenta {

RunWarnings run_warnings;

void add_warning(const std::string& text) {
  run_warnings.items.push_back(text);
  console({"Warning: " + text});
}

void clear_warnings() { run_warnings.items.clear(); }

}  // namespace torrenta
