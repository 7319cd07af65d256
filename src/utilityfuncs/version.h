// The program's version: one text, set by the build from the project version
// in CMakeLists.txt, shown by --version and in the JSON results; the report
// and the console banner print it as a number with three decimals.
#pragma once

#ifndef TORRENTA_VERSION
#error "TORRENTA_VERSION comes from project(torrenta VERSION ...) in CMakeLists.txt"
#endif

namespace torrenta {

inline constexpr char kVersionText[] = TORRENTA_VERSION;

// The value of a version text of the form DIGITS.DIGITS ("0.93" is 0.93),
// as the single-precision number the banner prints.
constexpr float version_number(const char* text) {
  double whole = 0.0;
  double scale = 1.0;
  bool fraction = false;
  for (const char* c = text; *c != '\0'; ++c) {
    if (*c == '.') {
      fraction = true;
      continue;
    }
    whole = whole * 10.0 + (*c - '0');
    if (fraction) scale *= 10.0;
  }
  return static_cast<float>(whole / scale);
}

inline constexpr float kVersionNumber = version_number(kVersionText);

}  // namespace torrenta
