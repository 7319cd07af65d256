// Tests of the line reader, the word splitter, upper-casing and the
// free-format value reader.
#include "utilityfuncs/input_line.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "utilityfuncs/fortran_format.h"
#include "utilityfuncs/run_stop.h"
#include "console_capture.h"

namespace torrenta {
namespace {

std::string buffer_of(const std::string& text) {
  std::string b = pad_field(text.substr(0, 80), 80);
  b.resize(132, ' ');
  return b;
}

// ---------------------------------------------------------------- readio1

struct SplitCase {
  std::string line;
  int nval;
  std::vector<std::string> words;
};

TEST(Readio1, SplitsOnBlanksOnly) {
  const std::vector<SplitCase> cases = {
      {"THRESHOLD 1900 1950 5000 1e99", 5, {"THRESHOLD", "1900", "1950", "5000", "1e99"}},
      {"   BEGYEAR    1900   ", 2, {"BEGYEAR", "1900"}},
      // A tab does not separate: "1900<tab>1950" is one word.
      {"BEGYEAR 1900\t1950", 2, {"BEGYEAR", "1900\t1950"}},
      // Commas, slashes and quotes belong to words.
      {"I 'a,b/c' x,y", 3, {"I", "'a,b/c'", "x,y"}},
      // Twelve words: only the first ten are kept.
      {"a b c d e f g h i j k l", 10, {"a", "b", "c", "d", "e", "f", "g", "h", "i", "j"}},
      // A word that ends in column 80.
      {std::string(75, ' ') + "Q1234", 1, {"Q1234"}},
  };
  for (const SplitCase& c : cases) {
    std::string slots[kWordSlots];
    int nval = -1;
    readio1(buffer_of(c.line), nval, slots);
    EXPECT_EQ(nval, c.nval) << c.line;
    for (std::size_t i = 0; i < c.words.size(); ++i) {
      EXPECT_EQ(slots[i], pad_field(c.words[i], 132)) << c.line << " word " << i + 1;
    }
  }
}

// Lines of any length, not only the padded buffer: a word that reaches the
// end of the text, trailing blanks, a text of blanks only.
TEST(Readio1, SplitsTextsOfAnyLength) {
  const std::vector<SplitCase> cases = {
      {"Q 1990 4160", 3, {"Q", "1990", "4160"}},
      {"Q 1990 4160   ", 3, {"Q", "1990", "4160"}},
      {"x", 1, {"x"}},
      {"   ", 0, {std::string(132, ' ')}},
      {"", 0, {std::string(132, ' ')}},
      {"  QINT  1  2 3", 4, {"QINT", "1", "2", "3"}},
  };
  for (const SplitCase& c : cases) {
    std::string slots[kWordSlots] = {"old"};
    int nval = -1;
    readio1(c.line, nval, slots);
    EXPECT_EQ(nval, c.nval) << "[" << c.line << "]";
    for (std::size_t i = 0; i < c.words.size(); ++i)
      EXPECT_EQ(slots[i], pad_field(c.words[i], 132)) << "[" << c.line << "] word " << i + 1;
  }
}

TEST(Readio1, ShortLineKeepsLaterSlotsOfEarlierLines) {
  std::string slots[kWordSlots];
  int nval = 0;
  readio1(buffer_of("THRESHOLD 1900 1950 5000 1e99"), nval, slots);
  // A blank line: no words, slot 1 blanked, slot 2 keeps "1900".
  readio1(buffer_of(""), nval, slots);
  EXPECT_EQ(nval, 0);
  EXPECT_EQ(slots[0], std::string(132, ' '));
  EXPECT_EQ(slots[1], pad_field("1900", 132));
  // A one-word line rewrites slot 1 only.
  readio1(buffer_of("BEGYEAR"), nval, slots);
  EXPECT_EQ(nval, 1);
  EXPECT_EQ(slots[0], pad_field("BEGYEAR", 132));
  EXPECT_EQ(slots[4], pad_field("1e99", 132));
}

// The fields are rewritten in place line after line: a short word after a
// long one in the same slot leaves nothing of the long one, and a slot that
// held text of another length (or none) comes out at the field width.
TEST(Readio1, RewrittenSlotsHoldOnlyTheNewWord) {
  struct Step {
    std::string line;
    std::vector<std::string> words;
  };
  const std::vector<Step> steps = {
      {"QINT 1999 123456789012 98765432109876", {"QINT", "1999", "123456789012", "98765432109876"}},
      {"Q 7 1", {"Q", "7", "1"}},
      {std::string(40, 'w') + " x", {std::string(40, 'w'), "x"}},
      {"a " + std::string(77, 'v'), {"a", std::string(77, 'v')}},
      {"Q 1 2", {"Q", "1", "2"}},
  };
  std::string slots[kWordSlots];
  slots[0] = "left over from the caller";
  slots[2] = std::string(300, 'z');
  int nval = 0;
  for (const Step& step : steps) {
    readio1(buffer_of(step.line), nval, slots);
    ASSERT_EQ(nval, static_cast<int>(step.words.size())) << step.line;
    for (std::size_t i = 0; i < step.words.size(); ++i)
      EXPECT_EQ(slots[i], pad_field(step.words[i], 132)) << step.line << " word " << i + 1;
  }
  // The fourth slot was last written by the first line.
  EXPECT_EQ(slots[3], pad_field("98765432109876", 132));
}

// Numbers in the words after the first (the record type): a word is cut at
// its commas and every piece that reads as a real number counts.
TEST(CountNumbers, CountsThePiecesBetweenCommas) {
  struct Case {
    std::vector<std::string> words;  // the record type first
    int expected;
  };
  const std::vector<Case> cases = {
      {{"Q", "1990", "4160"}, 2},
      {{"Q", "1990", "4,160"}, 3},
      {{"QINT", "1990", "0,5", "7"}, 4},
      {{"Q", "1990", "1e99"}, 2},
      {{"Q", "abc", "x,y"}, 0},
      {{"Q", ",", "1,,2"}, 2},
      {{"Q", "1,", ",2"}, 2},
      {{"Q", ""}, 0},
      {{"12", "13"}, 1},  // the first word is never counted
  };
  for (const Case& c : cases) {
    std::string slots[kWordSlots];
    for (std::size_t i = 0; i < c.words.size(); ++i) slots[i] = pad_field(c.words[i], 132);
    EXPECT_EQ(count_numbers(slots, 1, static_cast<int>(c.words.size())), c.expected)
        << c.words[1];
  }
}

// ------------------------------------------------------------ line reading

TEST(ReadInputLine, KeepsEightyColumnsAndDropsCarriageReturn) {
  const std::string long_line = std::string(79, 'x') + "YZ-beyond";
  std::istringstream in(long_line + "\nQ 1990 100\r\nlast");
  std::string line;
  ASSERT_TRUE(read_input_line(in, "f", line));
  EXPECT_EQ(line, std::string(79, 'x') + "Y" + std::string(52, ' '));
  ASSERT_TRUE(read_input_line(in, "f", line));
  EXPECT_EQ(line, buffer_of("Q 1990 100"));
  ASSERT_TRUE(read_input_line(in, "f", line));  // last line without a newline
  EXPECT_EQ(line, buffer_of("last"));
  EXPECT_FALSE(read_input_line(in, "f", line));
}

// --------------------------------------------------------------- cvrtupcase

TEST(Cvrtupcase, UpperCasesAsciiLettersOnly) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"urb/reg", "URB/REG"}, {"begyear", "BEGYEAR"}, {"Q1990-x_9", "Q1990-X_9"}, {"", ""}};
  for (const auto& c : cases) {
    std::string b(c.first.size(), '?');
    cvrtupcase(c.first, b);
    EXPECT_EQ(b, c.second);
  }
  // Over the shorter length: a short destination takes the first characters.
  std::string b3 = "...";
  cvrtupcase("skewopt", b3);
  EXPECT_EQ(b3, "SKE");
  std::string b9 = "123456789";
  cvrtupcase("ab", b9);
  EXPECT_EQ(b9, "AB3456789");
}

// ---------------------------------------------------------- read_free_value

struct IntCase {
  const char* word;
  int expected;  // -7 is the previous content, kept by a null value
};

TEST(ReadFreeValue, Integers) {
  const std::vector<IntCase> cases = {
      {"1900", 1900},     {"  1900", 1900},  {"-99", -99},       {"+12", 12},
      {"12,000", 12},     {"1900/", 1900},   {"1900 1950", 1900}, {",1900", -7},
      {"/1900", -7},      {"2147483647", 2147483647}, {"-2147483648", -2147483647 - 1},
  };
  for (const IntCase& c : cases) {
    int v = -7;
    read_free_value(c.word, v);
    EXPECT_EQ(v, c.expected) << c.word;
  }
}

struct RealCase {
  const char* word;
  double expected;
};

TEST(ReadFreeValue, Reals) {
  const std::vector<RealCase> cases = {
      {"0.55", 0.55},   {"-.5", -0.5},      {"5.", 5.0},       {"7", 7.0},
      {"1.5E3", 1500.0}, {"1.5e+3", 1500.0}, {"2.5D-2", 0.025}, {"2.5d2", 250.0},
      {"1e99", 1e99},   {"1E-99", 1e-99},   {"12,000", 12.0},  {"1.2/", 1.2},
      {",3.5", -7.0},   {"/3.5", -7.0},     {"  +0.25", 0.25},
  };
  for (const RealCase& c : cases) {
    double v = -7.0;
    read_free_value(c.word, v);
    EXPECT_EQ(v, c.expected) << c.word;
  }
}

struct TextCase {
  const char* word;
  int width;
  const char* expected;  // before padding to width
};

TEST(ReadFreeValue, Texts) {
  const std::vector<TextCase> cases = {
      {"'data/peaks.txt'", 80, "data/peaks.txt"},
      {"data/peaks.txt", 80, "data"},
      {"peaks.txt,extra", 80, "peaks.txt"},
      {"'it''s here'", 80, "it's here"},
      {"\"say \"\"hi\"\", ok\"", 80, "say \"hi\", ok"},
      {"\"it's\"", 80, "it's"},
      {"'a b,c/d' tail", 80, "a b,c/d"},
      {"   site.spc", 80, "site.spc"},
      {"abcdefgh", 5, "abcde"},
      {",name", 80, "previous"},
      {"/name", 80, "previous"},
  };
  for (const TextCase& c : cases) {
    std::string v = pad_field("previous", c.width);
    read_free_value(c.word, v, c.width);
    EXPECT_EQ(v, pad_field(c.expected, c.width)) << c.word;
  }
}

struct BadCase {
  const char* word;
  bool integer;  // integer destination, else real
};

TEST(ReadFreeValue, InvalidCharactersStopWithPlaceAndWord) {
  const std::vector<BadCase> cases = {
      {"1900.", true}, {"19a0", true},  {"1e3", true},   {"'12'", true},
      {"99999999999", true}, {"-", true}, {"1900\t1950", true},
      {"1.2.3", false}, {"abc", false}, {"1e", false},   {"E5", false},
      {".", false},     {"nan", false}, {"inf", false},  {"1e400", false},
      {"1.5+3", false}, {"", false},    {"   ", true},
  };
  for (const BadCase& c : cases) {
    ConsoleCapture cap;
    const InputPlace where{"site.spc", 7, "BEGYEAR"};
    int i = 5;
    double d = 5.0;
    try {
      if (c.integer) read_free_value(c.word, i, where); else read_free_value(c.word, d, where);
      ADD_FAILURE() << "no stop for \"" << c.word << "\"";
    } catch (const RunStop& s) {
      EXPECT_EQ(s.status(), kExitInputError) << c.word;
      const std::string msg = cap.text();
      EXPECT_NE(msg.find("site.spc"), std::string::npos) << msg;
      EXPECT_NE(msg.find("line 7"), std::string::npos) << msg;
      EXPECT_NE(msg.find("BEGYEAR"), std::string::npos) << msg;
      const std::string w = c.word;
      const std::string item = w.find_first_not_of(' ') == std::string::npos ? "" : w;
      EXPECT_NE(msg.find("\"" + item + "\""), std::string::npos) << msg;
    }
    EXPECT_EQ(i, 5);
    EXPECT_EQ(d, 5.0);
  }
}

// ------------------------------------------------------------ the keyboard

class Keyboard : public ::testing::Test {
 protected:
  void feed(const std::string& text) {
    in_.str(text);
    set_keyboard_stream(&in_);
  }
  void TearDown() override { set_keyboard_stream(nullptr); }
  std::istringstream in_;
  ConsoleCapture cap_;
};

TEST_F(Keyboard, SkipsEmptyLinesThenReadsOneValue) {
  feed("\n   \n 'my site.spc' rest\nnext.spc\n");
  std::string v = pad_field("", 80);
  read_keyboard_value(v, 80, "the name");
  EXPECT_EQ(v, pad_field("my site.spc", 80));
  read_keyboard_value(v, 80, "the name");
  EXPECT_EQ(v, pad_field("next.spc", 80));
}

TEST_F(Keyboard, SlashKeepsThePreviousName) {
  feed("/site.spc\n");
  std::string v = pad_field("old.spc", 80);
  read_keyboard_value(v, 80, "the name");
  EXPECT_EQ(v, pad_field("old.spc", 80));
}

TEST_F(Keyboard, EndOfInputStopsWithFileError) {
  feed("\n\n");
  std::string v = pad_field("", 80);
  try {
    read_keyboard_value(v, 80, "the SPECIFICATION file name");
    ADD_FAILURE() << "no stop at the end of keyboard input";
  } catch (const RunStop& s) {
    EXPECT_EQ(s.status(), kExitFileError);
    EXPECT_NE(cap_.text().find("SPECIFICATION file name"), std::string::npos);
  }
}

}  // namespace
}  // namespace torrenta
