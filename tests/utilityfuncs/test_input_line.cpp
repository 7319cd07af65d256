// Tests of the line reader, the word splitter, upper-casing and the
// free-format value reader.
#include "utilityfuncs/input_line.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <random>
#include <sstream>
#include <stdexcept>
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

// Every end of a line (LF, CR, CR LF; CR CR is two ends), tabs as blanks,
// the byte-order mark of the first line only, and the end of the file
// inside a line.
TEST(InputLines, EndsOfLinesTabsAndByteOrderMark) {
  const std::string bom = "\xEF\xBB\xBF";
  std::istringstream in(bom + "Q\t1990 100\rQINT 1 2 3\r\n\r\r\n" + bom + "x\n\nlast");
  const std::vector<std::string> expected = {"Q 1990 100", "QINT 1 2 3", "", "", bom + "x", "",
                                             "last"};
  InputLines lines(in, "peaks.txt", 100);
  std::string line;
  for (const std::string& e : expected) {
    ASSERT_TRUE(lines.next(line)) << e;
    EXPECT_EQ(line, buffer_of(e));
  }
  EXPECT_FALSE(lines.next(line));
  EXPECT_FALSE(lines.next(line));
  EXPECT_EQ(lines.count(), static_cast<int>(expected.size()));
}

// A buffer that hands out its text, then fails as a file that cannot be read
// does.
class FailingBuffer : public std::streambuf {
 public:
  explicit FailingBuffer(std::string text) : text_(std::move(text)) {
    setg(text_.data(), text_.data(), text_.data() + text_.size());
  }

 protected:
  int_type underflow() override { throw std::runtime_error("read error"); }

 private:
  std::string text_;
};

// The lines before the failure are read (a line that ends in a carriage
// return too: its end is complete); then the run stops with a file error.
TEST(InputLines, ReadFailureIsAFileErrorAfterTheLinesBeforeIt) {
  for (const char* text : {"Q 1990 100\nQ 19", "Q 1990 100\r", "Q 1990 100\n"}) {
    FailingBuffer buf(text);
    std::istream in(&buf);
    InputLines lines(in, "peaks.txt", 100);
    std::string line;
    ASSERT_TRUE(lines.next(line)) << text;
    EXPECT_EQ(line, buffer_of("Q 1990 100"));
    ConsoleCapture cap;
    try {
      lines.next(line);
      ADD_FAILURE() << "no stop for " << text;
    } catch (const RunStop& s) {
      EXPECT_EQ(s.status(), kExitFileError) << text;
      EXPECT_NE(cap.text().find("File error: cannot read peaks.txt"), std::string::npos)
          << cap.text();
    }
  }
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
      {"+2147483647", 2147483647}, {"-0", 0},  {"0007", 7},       {"-0012", -12},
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

// The C library's strtod, correctly rounded, is the reference for every real
// the reader takes: the bits of the value, the sign of a zero included.  The
// reference text is the word in C notation (a D exponent written as E).
void expect_strtod_value(const std::string& word, const std::string& reference) {
  const double expected = std::strtod(reference.c_str(), nullptr);
  double v = -7.0;
  read_free_value(word, v);
  EXPECT_EQ(std::memcmp(&v, &expected, sizeof v), 0)
      << word << " read as " << v << ", strtod gives " << expected;
}

struct StrtodCase {
  const char* word;
  const char* reference;
};

TEST(ReadFreeValue, RealsAreTheValuesOfStrtod) {
  const std::vector<StrtodCase> cases = {
      {"0.1", "0.1"}, {"-0", "-0"}, {"+0", "+0"}, {"-0.0E5", "-0.0E5"},
      {"9007199254740993", "9007199254740993"},  // halfway: rounds to even
      {"9007199254740993.00000000000000000000001", "9007199254740993.00000000000000000000001"},
      {"123456789012345678901234567890e-10", "123456789012345678901234567890e-10"},
      {"0.000000000000000000000000000001e30", "0.000000000000000000000000000001e30"},
      {"1.7976931348623157e308", "1.7976931348623157e308"},
      {"2.2250738585072011e-308", "2.2250738585072011e-308"},  // largest subnormal region
      {"2.2250738585072014D-308", "2.2250738585072014E-308"},
      {"4.9406564584124654e-324", "4.9406564584124654e-324"},
      {"2.4703282292062328e-324", "2.4703282292062328e-324"},  // rounds up to the least
      {"2.4703282292062327e-324", "2.4703282292062327e-324"},  // underflows to zero
      {"1e-400", "1e-400"}, {"-1D-400", "-1E-400"}, {"0e999999999999", "0e999999999999"},
      {"1d-3", "1e-3"},    {"+1.5D+300", "+1.5E+300"}, {"00012.50", "00012.50"},
      {"4160", "4160"},    {"1e99", "1e99"},
  };
  for (const StrtodCase& c : cases) expect_strtod_value(c.word, c.reference);
}

// Random reals of the reader's grammar, of 1 to 25 digits with exponents
// beyond both ends of the double range: the value is strtod's, and a value
// that strtod gives as infinite is an input error.
TEST(ReadFreeValue, RandomRealsAgreeWithStrtod) {
  std::mt19937 gen(19u);
  std::uniform_int_distribution<int> digits(1, 25), digit(0, 9), exponent(-345, 330), pick(0, 5);
  const char* const marks[] = {"e", "E", "d", "D"};
  for (int k = 0; k < 20000; ++k) {
    std::string mantissa = pick(gen) == 0 ? "-" : pick(gen) == 0 ? "+" : "";
    const int n = digits(gen), point = std::uniform_int_distribution<int>(0, n)(gen);
    for (int i = 0; i < n; ++i) {
      if (i == point && pick(gen) < 4) mantissa += '.';
      mantissa += static_cast<char>('0' + digit(gen));
    }
    const int e = exponent(gen), mark = pick(gen) % 4;
    const std::string word = pick(gen) == 0 ? mantissa : mantissa + marks[mark] + std::to_string(e);
    const std::string reference =
        word.size() == mantissa.size() ? word : mantissa + "e" + std::to_string(e);
    if (std::isfinite(std::strtod(reference.c_str(), nullptr))) {
      expect_strtod_value(word, reference);
      continue;
    }
    ConsoleCapture cap;
    double v = 5.0;
    EXPECT_THROW(read_free_value(word, v), RunStop) << word;
    EXPECT_EQ(v, 5.0) << word;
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
      {"2147483648", true}, {"-2147483649", true}, {"+-5", true}, {"0x10", true},
      {"+", true},      {"12x", true},
      {"1.7976931348623159e308", false}, {"1D400", false}, {"-1e309", false},
      {"0x1p3", false}, {"+-1", false}, {"1e+", false},    {"infinity", false},
      {"1e5x", false},  {"+", false},   {"1.5e3.0", false}, {"1E3D2", false}, {"NaN", false},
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
