// Test support: captures the console, and optionally feeds the keyboard,
// for the life of the object.
#pragma once

#include <sstream>
#include <string>

#include "utilityfuncs/fortran_format.h"

namespace torrenta {

class ConsoleCapture {
 public:
  explicit ConsoleCapture(const std::string& keyboard = "") : keys_(keyboard) {
    set_console_stream(&out_);
    set_keyboard_stream(&keys_);
  }
  ~ConsoleCapture() {
    set_console_stream(nullptr);
    set_keyboard_stream(nullptr);
  }
  ConsoleCapture(const ConsoleCapture&) = delete;
  ConsoleCapture& operator=(const ConsoleCapture&) = delete;
  std::string text() const { return out_.str(); }

 private:
  std::ostringstream out_;
  std::istringstream keys_;
};

}  // namespace torrenta
