/*
 * Formats doubles with std::to_chars: shortest round-trip text, independent of the locale.
 */
#include "import/number_text.h"

#include <charconv>

namespace torrenta {

std::string number_text(double v) {
  char buf[64];
  auto res = std::to_chars(buf, buf + sizeof buf, v);
  return std::string(buf, res.ptr);
}

}  // namespace torrenta
