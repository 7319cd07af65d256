// The strict JSON reader of the import: what it reads, and where it says a
// text goes wrong.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "import/json_text.h"
#include "import/peak_file.h"

using namespace torrenta;

// The first object and the one with "page" touch without any space, while a newline parts the
// second value from the empty array, so both ways of setting values in a row are covered. The byte
// order mark in front must not count as a value or a fault.
TEST(JsonText, ReadsValuesEscapesAndSeveralValuesInARow) {
  const std::vector<JsonValue> v = read_json_values(
      "\xEF\xBB\xBF{\"a\": [1, -0.5e+3, true, false, null],\n \"s\": \"\\\"\\\\\\/\\b\\f\\n\\r\\t\\u00e9\\ud83c\\udf0a\\u20ac\xC3\xA9\"}"
      "{\"page\": 2}\n[]");
  ASSERT_EQ(v.size(), 3u);
  const JsonValue& a = *v[0].find("a");
  ASSERT_EQ(a.items.size(), 5u);
  EXPECT_EQ(a.items[1].kind, JsonValue::Number);
  EXPECT_EQ(a.items[1].text, "-0.5e+3");  // as written
  EXPECT_EQ(a.items[2].text, "true");
  EXPECT_EQ(a.items[3].text, "false");
  EXPECT_EQ(a.items[4].kind, JsonValue::Null);
  // é as \u00e9, the wave (U+1F30A) as a surrogate pair, the euro sign, é as UTF-8.
  EXPECT_EQ(v[0].find("s")->text, "\"\\/\b\f\n\r\t\xC3\xA9\xF0\x9F\x8C\x8A\xE2\x82\xAC\xC3\xA9");
  // A value's place is its first character, counted from 1. On the second line a space, the three
  // characters of "s" in its quotes, the colon and another space fill columns 1 to 6, so the
  // opening quote stands in column 7.
  EXPECT_EQ(v[0].find("s")->line, 2);
  EXPECT_EQ(v[0].find("s")->column, 7);
  EXPECT_EQ(v[1].find("page")->text, "2");
  EXPECT_EQ(v[2].kind, JsonValue::Array);
  EXPECT_EQ(v[0].find("none"), nullptr);
}

TEST(JsonText, FaultsNameTheLineAndColumn) {
  struct Case {
    const char* what;
    std::string text;
    int line;
    std::string says;  // the message begins "column N: "
  };
  // Columns count from 1 and mark where reading cannot go on. In [012] the 0 is already a whole
  // number, so the 1 in column 3 stands where ',' or ']' belongs. The repeated name is reported at
  // column 13, the colon behind it, because it is known as a repeat only once it has been read to
  // its end.
  const std::vector<Case> cases = {
      {"a trailing comma", "{\"a\": [1, 2,]}", 1, "column 13: expected a value"},
      {"a comment", "{\n  // note\n  \"a\": 1}", 2, "column 3: expected a name in quotes"},
      {"NaN", "[NaN]", 1, "column 2: expected a value"},
      {"a leading zero", "[012]", 1, "column 3: expected ',' or ']'"},
      {"a bare decimal point", "[1.]", 1, "column 4: a number without digits after its decimal point"},
      {"an exponent without digits", "[1e]", 1, "column 4: a number without digits in its exponent"},
      {"a plus sign", "[+1]", 1, "column 2: expected a value"},
      {"a name given twice", "{\"a\": 1, \"a\": 2}", 1, "column 13: the name \"a\" is given twice"},
      {"a single quote", "{'a': 1}", 1, "column 2: expected a name in quotes"},
      {"a control character in a string", "[\"a\tb\"]", 1, "column 4: a control character inside a string"},
      {"an unknown escape", "[\"\\x41\"]", 1, "an unknown escape in a string"},
      {"a short \\u escape", "[\"\\u12\"]", 1, "four hexadecimal digits"},
      {"a lone first half of a surrogate pair", "[\"\\ud83c\"]", 1, "lone first half"},
      {"a lone second half of a surrogate pair", "[\"\\udf0a\"]", 1, "lone second half"},
      {"a stray continuation byte", "[\"\x80\"]", 1, "column 3: a string that is not UTF-8"},
      {"an overlong encoding", "[\"\xC0\xAF\"]", 1, "not UTF-8"},
      {"an encoded surrogate", "[\"\xED\xA0\x80\"]", 1, "not UTF-8"},
      {"a character cut at the end", "[\"\xE2\x82", 1, "not UTF-8"},
      {"cut inside a string", "{\"a\": \"12", 1, "a string without its closing quote: the text is cut short"},
      {"cut after a value", "{\"a\": [1,\n 2", 2, "column 3: the text ends where ',' or ']' in an array is expected"},
      {"cut where a value is expected", "{\"a\":", 1, "column 6: the text ends where a value is expected"},
      {"nothing", " \n ", 2, "no JSON value"},
      {"text after a value", "{} x", 1, "column 4: expected a value"},
  };
  for (const Case& c : cases) {
    try {
      read_json_values(c.text);
      // This records the failure without leaving the loop, so one text wrongly accepted does not
      // hide the cases after it.
      ADD_FAILURE() << "no fault found: " << c.what;
    } catch (const ImportError& e) {
      EXPECT_EQ(e.line(), c.line) << c.what;
      EXPECT_NE(std::string(e.what()).find(c.says), std::string::npos) << c.what << ": " << e.what();
    }
  }
}

// Arrays and objects nested kMaxJsonDepth deep are read, one more is refused
// before the reader's own stack could run out.
TEST(JsonText, NestingIsBounded) {
  // Brackets are balanced, nested(2) being "[[]]", so depth is the only ground for refusing such a
  // text.
  auto nested = [](int depth) { return std::string(depth, '[') + std::string(depth, ']'); };
  EXPECT_NO_THROW(read_json_values(nested(kMaxJsonDepth)));
  try {
    read_json_values(nested(100000));
    ADD_FAILURE() << "nesting beyond the bound was read";
  } catch (const ImportError& e) {
    // Each bracket takes one column: 64 are accepted and the next is refused at column 65. Both
    // numbers are written out here and must follow kMaxJsonDepth if it changes.
    EXPECT_NE(std::string(e.what()).find("column 65: arrays and objects nested deeper than 64"), std::string::npos)
        << e.what();
  }
}
