// Text made valid UTF-8 for the JSON and SVG outputs.
#include "utilityfuncs/utf8_text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace torrenta {
namespace {

// The UTF-8 bytes of U+FFFD, the replacement character.
const std::string kFffd = "\xEF\xBF\xBD";

// A character cut short is dropped only when nothing but blanks follows it, and those blanks stay,
// so a padded field loses just the partial bytes. Elsewhere each bad byte gives its own
// replacement: the surrogate ED A0 80 yields three, while C3 before "a" yields one and keeps the
// "a".
TEST(ValidUtf8, KeepsValidTextDropsACutCharacterReplacesTheRest) {
  struct Case {
    const char* what;
    // "\xC3" "a" is written as two literals because a hex escape would take the "a" as another
    // digit.
    std::string in;
    std::string out;
  };
  // Byte values from the UTF-8 encoding table (RFC 3629).
  const std::vector<Case> cases = {
      {"ASCII", "Willow Fork", "Willow Fork"},
      {"two-byte e acute", "Caf\xC3\xA9", "Caf\xC3\xA9"},
      {"three-byte euro", "\xE2\x82\xAC 5", "\xE2\x82\xAC 5"},
      {"four-byte character", "\xF0\x9F\x8C\x8A", "\xF0\x9F\x8C\x8A"},
      {"e acute cut at the end", "Caf\xC3", "Caf"},
      {"cut, then the padding blanks", "Caf\xC3   ", "Caf   "},
      {"three-byte character cut after two", "x\xE2\x82", "x"},
      {"Windows-1252 e acute", "Caf\xE9 au lait", "Caf" + kFffd + " au lait"},
      {"a lone continuation byte", "a\x80z", "a" + kFffd + "z"},
      {"overlong slash", "\xC0\xAF", kFffd + kFffd},
      {"surrogate", "\xED\xA0\x80", kFffd + kFffd + kFffd},
      {"beyond U+10FFFF", "\xF4\x90\x80\x80", kFffd + kFffd + kFffd + kFffd},
      {"lead byte followed by ASCII", "\xC3" "a", kFffd + "a"},
      {"empty", "", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(valid_utf8(c.in), c.out) << c.what;
}

}  // namespace
}  // namespace torrenta
