#include "utilityfuncs/utf8_text.h"

namespace torrenta {

namespace {

const char kReplacement[] = "\xEF\xBF\xBD";  // U+FFFD

// Length of the sequence a lead byte opens (0: not a lead byte), and the
// range its second byte must lie in (no overlong forms, no surrogates,
// nothing beyond U+10FFFF).
int sequence_length(unsigned char b, unsigned char& lo, unsigned char& hi) {
  lo = 0x80;
  hi = 0xBF;
  if (b < 0x80) return 1;
  if (b >= 0xC2 && b <= 0xDF) return 2;
  if (b >= 0xE0 && b <= 0xEF) {
    if (b == 0xE0) lo = 0xA0;
    if (b == 0xED) hi = 0x9F;
    return 3;
  }
  if (b >= 0xF0 && b <= 0xF4) {
    if (b == 0xF0) lo = 0x90;
    if (b == 0xF4) hi = 0x8F;
    return 4;
  }
  return 0;
}

// Number of bytes from i that form a valid character; 0 when they do not;
// -1 when they are a valid start that the end of the text cuts short.
int valid_at(const std::string& s, std::size_t i, std::size_t end) {
  unsigned char lo = 0, hi = 0;
  const int n = sequence_length(static_cast<unsigned char>(s[i]), lo, hi);
  if (n <= 1) return n;
  for (int k = 1; k < n; ++k) {
    if (i + k >= end) return -1;
    const unsigned char c = static_cast<unsigned char>(s[i + k]);
    if (c < (k == 1 ? lo : 0x80) || c > (k == 1 ? hi : 0xBF)) return 0;
  }
  return n;
}

}  // namespace

std::string valid_utf8(const std::string& s) {
  std::size_t end = s.size();
  while (end > 0 && s[end - 1] == ' ') --end;
  std::string out;
  std::size_t i = 0;
  while (i < end) {
    const int n = valid_at(s, i, end);
    if (n < 0) break;  // cut at the end of the text: dropped whole
    if (n == 0) {
      out += kReplacement;
      ++i;
      continue;
    }
    out.append(s, i, static_cast<std::size_t>(n));
    i += static_cast<std::size_t>(n);
  }
  out.append(s, end, std::string::npos);
  return out;
}

}  // namespace torrenta
