// Numbers as short, exact texts for the files the import writes.
#pragma once

#include <string>

namespace torrenta {

// The shortest text that reads back as the same double (30800, 0.5, 1e+99).
std::string number_text(double v);

}  // namespace torrenta
