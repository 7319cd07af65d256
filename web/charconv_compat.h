// The conversions in <charconv> that the C++ library of the web build
// (libc++ before 14) lacks: to_chars and from_chars of a double and the
// shortest to_chars of a float, with the results of the programs' library
// (libstdc++), built on the C library's correctly rounded printf, strtod and
// strtof.  Included ahead of every source of the
// web build; without effect where the library has them.
#pragma once

#include <charconv>

#if defined(_LIBCPP_VERSION) && _LIBCPP_VERSION < 14000

#include <cerrno>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <system_error>

namespace std {

namespace charconv_compat {

inline to_chars_result copy_out(char* first, char* last, const char* text, std::size_t n) {
  if (static_cast<std::size_t>(last - first) < n) return {last, errc::value_too_large};
  std::memcpy(first, text, n);
  return {first + n, errc()};
}

// printf's conversion of v with a format such as "%.*e".
inline std::string printed(const char* format, int precision, double v) {
  char buf[512];
  const int n = std::snprintf(buf, sizeof buf, format, precision, v);
  if (n >= 0 && n < static_cast<int>(sizeof buf)) return std::string(buf, static_cast<std::size_t>(n));
  std::string big(static_cast<std::size_t>(n) + 1, '\0');
  std::snprintf(big.data(), big.size(), format, precision, v);
  big.resize(static_cast<std::size_t>(n));
  return big;
}

// Reads a text back as a double or as a float.
inline bool reads_back(const std::string& text, double v) { return std::strtod(text.c_str(), nullptr) == v; }
inline bool reads_back(const std::string& text, float v) { return std::strtof(text.c_str(), nullptr) == v; }

// The shortest decimal digits that read back as v (finite, not zero, not
// negative) and the decimal exponent of the first digit.  Fifteen digits
// (six for a float) tell every decimal of that many digits apart: when v's
// rounding to them reads back as v, the shortest digits are those without
// their trailing zeros; otherwise more are needed, and the correctly
// rounded ones are the nearest.  A subnormal v holds fewer digits: every
// count is tried.
template <class T>
void shortest_digits(T v, std::string& digits, int& exponent) {
  constexpr bool single = sizeof(T) == sizeof(float);
  const int most = single ? 9 : 17;
  const int sure = single ? 6 : 15;
  std::string sci;
  for (int p = v < (single ? FLT_MIN : DBL_MIN) ? 1 : sure; p <= most; ++p) {
    sci = printed("%.*e", p - 1, static_cast<double>(v));
    if (reads_back(sci, v)) break;
  }
  const std::size_t e = sci.find('e');
  exponent = std::atoi(sci.c_str() + e + 1);
  digits.clear();
  for (std::size_t i = 0; i < e; ++i)
    if (sci[i] != '.') digits += sci[i];
  while (digits.size() > 1 && digits.back() == '0') digits.pop_back();
}

// The shortest text that reads back as v, in fixed or scientific notation,
// whichever is shorter (fixed when both are as long).
template <class T>
std::string shortest_text(T v) {
  if (std::isnan(v)) return std::signbit(v) ? "-nan" : "nan";
  if (std::isinf(v)) return v < 0 ? "-inf" : "inf";
  if (v == 0) return std::signbit(v) ? "-0" : "0";
  const std::string sign = v < 0 ? "-" : "";
  std::string d;
  int x = 0;
  shortest_digits(std::fabs(v), d, x);
  const int n = static_cast<int>(d.size());
  std::string sci = d.substr(0, 1) + (n > 1 ? "." + d.substr(1) : "") + "e" + (x < 0 ? "-" : "+");
  const int ax = x < 0 ? -x : x;
  sci += (ax < 10 ? "0" : "") + std::to_string(ax);
  std::string fixed;
  if (x >= n - 1) {
    fixed = printed("%.*f", 0, static_cast<double>(std::fabs(v)));  // a whole number: its exact digits
  } else if (x >= 0) {
    fixed = d.substr(0, static_cast<std::size_t>(x) + 1) + "." + d.substr(static_cast<std::size_t>(x) + 1);
  } else {
    fixed = "0." + std::string(static_cast<std::size_t>(-x - 1), '0') + d;
  }
  const std::size_t fixed_length = x >= n - 1 ? static_cast<std::size_t>(x) + 1 : fixed.size();
  return sign + (fixed_length <= sci.size() ? fixed : sci);
}

inline bool is_digit(char c) { return c >= '0' && c <= '9'; }

inline bool starts_nocase(const char* p, const char* last, const char* word) {
  for (; *word; ++p, ++word) {
    if (p == last) return false;
    const char c = (*p >= 'A' && *p <= 'Z') ? static_cast<char>(*p - 'A' + 'a') : *p;
    if (c != *word) return false;
  }
  return true;
}

// The end of the longest number at first: [-]digits[.digits][e[+-]digits],
// inf, infinity, nan or nan(chars); first when there is none.
inline const char* number_end(const char* first, const char* last, bool& special) {
  const char* p = first;
  special = false;
  if (p != last && *p == '-') ++p;
  if (starts_nocase(p, last, "infinity")) return special = true, p + 8;
  if (starts_nocase(p, last, "inf")) return special = true, p + 3;
  if (starts_nocase(p, last, "nan")) {
    special = true;
    p += 3;
    const char* q = p;
    if (q != last && *q == '(') {
      ++q;
      while (q != last && (is_digit(*q) || (*q >= 'a' && *q <= 'z') || (*q >= 'A' && *q <= 'Z') || *q == '_')) ++q;
      if (q != last && *q == ')') return q + 1;
    }
    return p;
  }
  int digits = 0;
  while (p != last && is_digit(*p)) ++p, ++digits;
  if (p != last && *p == '.') {
    ++p;
    while (p != last && is_digit(*p)) ++p, ++digits;
  }
  if (digits == 0) return first;
  if (p != last && (*p == 'e' || *p == 'E')) {
    const char* q = p + 1;
    if (q != last && (*q == '+' || *q == '-')) ++q;
    if (q != last && is_digit(*q)) {
      while (q != last && is_digit(*q)) ++q;
      p = q;
    }
  }
  return p;
}

}  // namespace charconv_compat

inline to_chars_result to_chars(char* first, char* last, double value) {
  const std::string s = charconv_compat::shortest_text(value);
  return charconv_compat::copy_out(first, last, s.data(), s.size());
}

inline to_chars_result to_chars(char* first, char* last, float value) {
  const std::string s = charconv_compat::shortest_text(value);
  return charconv_compat::copy_out(first, last, s.data(), s.size());
}

inline to_chars_result to_chars(char* first, char* last, double value, chars_format fmt, int precision) {
  if (std::isnan(value) || std::isinf(value)) return to_chars(first, last, value);
  const char* format = fmt == chars_format::fixed ? "%.*f" : fmt == chars_format::scientific ? "%.*e" : "%.*g";
  const std::string s = charconv_compat::printed(format, precision, value);
  return charconv_compat::copy_out(first, last, s.data(), s.size());
}

inline from_chars_result from_chars(const char* first, const char* last, double& value,
                                    chars_format = chars_format::general) {
  bool special = false;
  const char* end = charconv_compat::number_end(first, last, special);
  if (end == first) return {first, errc::invalid_argument};
  const std::string text(first, end);
  errno = 0;
  const double v = std::strtod(text.c_str(), nullptr);
  if (!special && errno == ERANGE && (std::isinf(v) || v == 0.0)) return {end, errc::result_out_of_range};
  value = v;
  return {end, errc()};
}

}  // namespace std

#endif
