// Tests of the Fortran-style formatter.
#include "utilityfuncs/fortran_format.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <random>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace torrenta {
namespace {

struct FormatCase {
  const char* layout;
  std::vector<FVal> values;
  std::string expected;
};

const std::string kStation132 = "STATION" + std::string(125, ' ');
const double kInf = std::numeric_limits<double>::infinity();
const double kNaN = std::numeric_limits<double>::quiet_NaN();

// Expected strings were hand-worked and checked against the gfortran 12
// runtime (a throwaway program writing each layout with the same values);
// the non-finite rows and the Xk spelling follow this program's conventions
// (asterisks across the field; X1 written like 1X) and are hand-worked.
const std::vector<FormatCase>& format_cases() {
  static const std::vector<FormatCase> cases = {
    // Ik: sign and digits, overflow to asterisks.
    {"(I5)", {42},
     "   42\n"},
    {"(I3)", {-99},
     "-99\n"},
    {"(I3)", {1234},
     "***\n"},
    {"(I2)", {-10},
     "**\n"},
    {"(T59,I9)", {0},
     "                                                                  0\n"},
    // Fk.d: rounding of the exact binary value (ties to even), the optional
    // leading zero, the sign of a value that rounds to zero, rounding at the
    // field edge.
    {"(F6.3)", {0.93},
     " 0.930\n"},
    {"(F4.3)", {0.93},
     ".930\n"},
    {"(F3.1)", {-0.5},
     "-.5\n"},
    {"(F5.1)", {-0.01},
     " -0.0\n"},
    {"(F5.2)", {0.125},
     " 0.12\n"},
    {"(F5.2)", {0.375},
     " 0.38\n"},
    {"(F9.1)", {1000000000.0},
     "*********\n"},
    {"(F9.1)", {9999999.96},
     "*********\n"},
    {"(F9.1)", {9999999.94},
     "9999999.9\n"},
    {"(F15.1)", {1e-99},
     "            0.0\n"},
    {"(F5.0)", {0.3},
     "   0.\n"},
    {"(F13.2)", {10000000000.0},
     "*************\n"},
    {"(F13.2)", {9999999999.994},
     "9999999999.99\n"},
    {"(F6.4)", {0.99499999},
     "0.9950\n"},
    {"(3F10.6)", {3.1, 0.25, -0.123456789},
     "  3.100000  0.250000 -0.123457\n"},
    {"(F12.6)", {0.0123456789},
     "    0.012346\n"},
    // Ek.d with and without 1P; three-digit exponents lose the letter E.
    {"(E9.3)", {1.0},
     "0.100E+01\n"},
    {"(E8.3)", {1.0},
     ".100E+01\n"},
    {"(E9.3)", {-1.0},
     "-.100E+01\n"},
    {"(E7.3)", {1.0},
     "*******\n"},
    {"(E10.3)", {0.0},
     " 0.000E+00\n"},
    {"(1PE10.3)", {0.0},
     " 0.000E+00\n"},
    {"(E12.5)", {1e-99},
     " 0.10000E-98\n"},
    {"(1PE12.5)", {1e-99},
     " 1.00000E-99\n"},
    {"(E12.5)", {-1e+200},
     "-0.10000+201\n"},
    {"(1PE12.5)", {1e+50},
     " 1.00000E+50\n"},
    {"(1PE12.5)", {123456.789},
     " 1.23457E+05\n"},
    {"(E10.3)", {9.9996},
     " 0.100E+02\n"},
    {"(E12.5)", {1e+300},
     " 0.10000+301\n"},
    {"(1PE11.4)", {-9.99996e-05},
     "-1.0000E-04\n"},
    // Negative and larger scale factors, a negative zero, the leading zero
    // dropped before a three-digit exponent, a long fixed field.
    {"(-1PE12.5)", {1234.56},
     " 0.01235E+05\n"},
    {"(2PE12.5)", {1234.56},
     " 12.3456E+02\n"},
    {"(E11.4)", {-0.0},
     "-0.0000E+00\n"},
    {"(-1PE11.4)", {-5e-120},
     "-0.0500-118\n"},
    {"(-1PE10.4)", {-5e-120},
     "-.0500-118\n"},
    {"(F30.20)", {-2.5},
     "       -2.50000000000000000000\n"},
    {"(F4.0)", {-2.5},
     " -2.\n"},
    // Gk.d: zero, 0.1 <= N < 10^d for each e from 0 to d, otherwise E (with
    // the rounding to d digits deciding the branch); 1P acts only on E.
    {"(G10.3)", {0.0},
     "  0.00    \n"},
    {"(G10.3)", {0.0999},
     " 0.999E-01\n"},
    {"(G10.3)", {0.09996},
     " 0.100    \n"},
    {"(G10.3)", {0.5},
     " 0.500    \n"},
    {"(G10.3)", {1.5},
     "  1.50    \n"},
    {"(G10.3)", {12.3},
     "  12.3    \n"},
    {"(G10.3)", {999.4},
     "  999.    \n"},
    {"(G10.3)", {999.6},
     " 0.100E+04\n"},
    {"(G10.3)", {1234.0},
     " 0.123E+04\n"},
    {"(G10.3)", {-0.0},
     " -0.00    \n"},
    {"(1PG12.5)", {0.0},
     "  0.0000    \n"},
    {"(1PG12.5)", {1e+50},
     " 1.00000E+50\n"},
    {"(1PG12.5)", {12.5},
     "  12.500    \n"},
    {"(1PG12.5)", {0.05},
     " 5.00000E-02\n"},
    {"(G15.3)", {10000000000.0},
     "      0.100E+11\n"},
    {"(G14.5)", {1e-99},
     "   0.10000E-98\n"},
    {"(G14.5)", {10000000000.0},
     "   0.10000E+11\n"},
    {"(G14.5)", {5000.0},
     "    5000.0    \n"},
    {"(G12.5)", {-0.25},
     "-0.25000    \n"},
    {"(G12.5)", {99999.4},
     "  99999.    \n"},
    {"(G12.5)", {99999.6},
     " 0.10000E+06\n"},
    {"(G12.5)", {0.995},
     " 0.99500    \n"},
    // Ak and A.
    {"(A5)", {std::string("abcdefg")},
     "abcde\n"},
    {"(A5)", {std::string("ab")},
     "   ab\n"},
    {"(A)", {std::string("ab  ")},
     "ab  \n"},
    {"(T61,A11)", {kStation132},
     "                                                            STATION    \n"},
    // Positioning, literals, slashes, repeats, reversion and early stop.
    {"(T10,'abc',T3,'Z')", {},
     "  Z      abc\n"},
    {"('ab',TL1,'c',TR2,'d')", {},
     "ac  d\n"},
    {"(A,5X)", {std::string("ab")},
     "ab\n"},
    {"(T10,65('-'))", {},
     "         -----------------------------------------------------------------\n"},
    {"('It''s')", {},
     "It's\n"},
    {"()", {},
     "\n"},
    {"(/)", {},
     "\n\n"},
    {"(/,/,/,80('*'),/,/)", {},
     "\n\n\n********************************************************************************\n\n\n"},
    {"(3I4)", {1, 2, 3, 4, 5, 6, 7},
     "   1   2   3\n   4   5   6\n   7\n"},
    {"(I4,2(I3,':'))", {1, 2, 3, 4, 5, 6, 7},
     "   1  2:  3:\n  4:  5:\n  6:  7:\n"},
    {"(I4,'x',I4,'y')", {1},
     "   1x\n"},
    {"(I4,'x',:,I4,'y')", {1},
     "   1x\n"},
    {"(I4,/,/)", {1},
     "   1\n\n\n"},
    // Layouts of the report and the comma-separated file.
    {"(T30,' (Pseudo)-MSE Employed',T53,G15.3)", {10000000000.0},
     "                              (Pseudo)-MSE Employed       0.100E+11\n"},
    {"(T45,1PG12.5,3X,G12.5)", {0.0, 1e+50},
     "                                              0.0000        1.00000E+50\n"},
    {"(1X,I15,2(F15.1),2(G14.5,1X))", {1915, 1e-99, 5000.0, 1e-99, 10000000000.0},
     "            1915            0.0         5000.0   0.10000E-98    0.10000E+11\n"},
    {"(T30,' - No. LOs in Iter.',I2,T59,I9)", {3, 0},
     "                              - No. LOs in Iter. 3                0\n"},
    {"('EMA-Q',1X,F6.4,2(F13.2),13X,2(F13.2))", {0.995, 1234.567, 1200.0, 900.125, 1500.5},
     "EMA-Q 0.9950      1234.57      1200.00                    900.12      1500.50\n"},
    {"(A12,3(',',G10.5),/,/)", {std::string("Moments"), 3.5, 0.25, -0.1},
     "     Moments,3.5000    ,.25000    ,**********\n\n\n"},
    {"(I12,5(',',G12.5))", {1915, 0.0123, -2.25, 5000.0, 1e-99, 123456.0},
     "        1915, 0.12300E-01, -2.2500    ,  5000.0    , 0.10000E-98, 0.12346E+06\n"},
    {"(1P,E10.3,0P,E10.3)", {1.5, 1.5},
     " 1.500E+00 0.150E+01\n"},
    {"(3F5.1)", {1.0, 2.0, 3.0},
     "  1.0  2.0  3.0\n"},
    {"(T11,I2,T21,I4,T30,I4,T45,1PG12.5,3X,G12.5)", {2, 1901, 1930, 5000.0, 1e+50},
     "           2        1901     1930             5000.0        1.00000E+50\n"},
    {"(T33,A20,F6.3)", {std::string("Computed by Torrenta"), 0.9300000190734863},
     "                                Computed by Torrenta 0.930\n"},
    {"(X1,I15,2(F15.1),2(G14.5,X1))", {1915, 1e-99, 5000.0, 1e-99, 1e10},
     "            1915            0.0         5000.0   0.10000E-98    0.10000E+11\n"},
    // Integers handed to real fields and reals handed to I.
    {"(F5.1,I4)", {3, 12.9}, "  3.0  12\n"},
    // Non-finite values: asterisks across the field, whatever the descriptor.
    {"(F9.1)", {kInf}, "*********\n"},
    {"(G12.5)", {kNaN}, "************\n"},
    {"(E10.3)", {-kInf}, "**********\n"},
    {"(1PG12.5)", {kInf}, "************\n"},
    {"(I5)", {kNaN}, "*****\n"},
    {"(T59,F9.1)", {kInf}, std::string(58, ' ') + "*********\n"},
  };
  return cases;
}

TEST(FortranFormat, LayoutTable) {
  for (const FormatCase& c : format_cases()) {
    EXPECT_EQ(fwrite_vec(c.layout, c.values), c.expected) << "layout " << c.layout;
  }
}

// Layouts are parsed once and kept by their text: a layout written again,
// a layout whose buffer is reused for another text, and the table after
// thousands of layouts made at run time must all give the table's strings.
TEST(FortranFormat, KeptLayoutsGiveTheSameStrings) {
  std::string buffer;
  for (int pass = 0; pass < 3; ++pass) {
    for (const FormatCase& c : format_cases()) {
      EXPECT_EQ(fwrite_vec(c.layout, c.values), c.expected) << "pass " << pass << ", " << c.layout;
      buffer = c.layout;  // the same storage, holding one text after another
      EXPECT_EQ(fwrite_vec(buffer, c.values), c.expected) << "pass " << pass << ", " << c.layout;
    }
    for (int k = 0; k < 3000; ++k) {
      buffer = "(I5,'#" + std::to_string(k) + "')";
      ASSERT_EQ(fwrite_vec(buffer, {7}), "    7#" + std::to_string(k) + "\n");
    }
  }
  for (int pass = 0; pass < 2; ++pass) EXPECT_THROW(fwrite("(I5", {1}), std::invalid_argument);
}

// The digits of F and of 1PE are those of the C library's %f and %E, which
// round the exact binary value: compared on values spread over the whole
// range of magnitudes, halfway cases of the binary fractions, and values
// one unit either side of them.
TEST(FortranFormat, DigitsAgreeWithCLibrary) {
  std::vector<double> values = {0.0, -0.0, 0.5, 1.5, 2.5, 0.125, 0.375, 1e22, 9.5, 99.5, 0.05};
  std::mt19937_64 gen(23);
  std::uniform_real_distribution<double> mantissa(1.0, 10.0);
  std::uniform_int_distribution<int> exponent(-300, 300);
  for (int i = 0; i < 4000; ++i) {
    const double v = mantissa(gen) * std::pow(10.0, exponent(gen) / (i % 4 == 0 ? 1 : 30));
    values.push_back(i % 2 ? v : -v);
  }
  for (int k = 1; k < 200; ++k) {
    const double half = (k + 0.5) / 1024.0;
    for (double v : {half, std::nextafter(half, 0.0), std::nextafter(half, 1.0)}) values.push_back(v);
  }
  char c_text[1024];
  for (double v : values) {
    for (int d : {0, 1, 2, 4, 6, 10, 17, 25, 60}) {
      std::snprintf(c_text, sizeof c_text, "%#*.*f", 400, d, v);
      const std::string f = "(F400." + std::to_string(d) + ")";
      ASSERT_EQ(fwrite_vec(f, {v}), std::string(c_text) + "\n") << v << " " << f;
      std::snprintf(c_text, sizeof c_text, "%#*.*E", 100, d, v);
      if (std::fabs(v) >= 1e100 || (v != 0.0 && std::fabs(v) < 1e-99)) continue;  // E+ddd
      const std::string e = "(1PE100." + std::to_string(d) + ")";
      ASSERT_EQ(fwrite_vec(e, {v}), std::string(c_text) + "\n") << v << " " << e;
    }
  }
}

// F and the significant digits of E are rounded in integers while the scaled
// value stays below 10^19 and the scale within 10^-19 to 10^19; past those
// edges to_chars takes over.  Powers of ten and their neighbours, values
// either side of 2^53, 2^63 and 10^19, and exact halves and quarters of large
// integers (ties of the last kept digit) must all give the C library's digits.
TEST(FortranFormat, IntegerRoundingEdgesAgreeWithCLibrary) {
  std::vector<double> values = {9.999999999999999e18, 1e19, 1.0000000000000002e19, 0x1p63, 0x1p64,
                                0x1p53 - 1.0, 0x1p53, 0x1p53 + 2.0, 5e-324, 2.2250738585072014e-308};
  for (int k = -25; k <= 25; ++k) {
    const double p = std::pow(10.0, k);
    for (double u : {p, std::nextafter(p, 0.0), std::nextafter(p, 1e300), 0.5 * p, 9.5 * p}) values.push_back(u);
  }
  for (int k = 1; k <= 52; ++k) {
    const double big = std::ldexp(1.0, k);
    for (double f : {0.5, 0.25, 0.75, 0.125}) {
      if (k + 3 <= 52) values.push_back(big + f);
      values.push_back(big - 1.0 + f);
    }
  }
  char c_text[512];
  for (double magnitude : values) {
    for (double v : {magnitude, -magnitude}) {
      for (int d : {0, 1, 2, 3, 4, 5, 9, 15, 17, 18, 19, 20}) {
        std::snprintf(c_text, sizeof c_text, "%#*.*f", 400, d, v);
        const std::string f = "(F400." + std::to_string(d) + ")";
        ASSERT_EQ(fwrite_vec(f, {v}), std::string(c_text) + "\n") << v << " " << f;
        if (std::fabs(v) >= 1e100 || (v != 0.0 && std::fabs(v) < 1e-99)) continue;  // E+ddd
        std::snprintf(c_text, sizeof c_text, "%#*.*E", 100, d, v);
        const std::string e = "(1PE100." + std::to_string(d) + ")";
        ASSERT_EQ(fwrite_vec(e, {v}), std::string(c_text) + "\n") << v << " " << e;
      }
    }
  }
}

// G takes its fixed-point field from the significant digits it has already
// rounded; that field must be the F(w-4).(d-x) field followed by 4 blanks,
// x the digits before the point of |v| rounded to d significant digits (the
// C library's %E decides x here).  Compared on values where the rounding
// carries into a new digit, halfway cases and their neighbours, random
// values, both signs, and widths that force the leading zero out or stars.
TEST(FortranFormat, GeneralFixedFieldIsTheFixedField) {
  std::vector<double> values;
  for (double m : {0.1, 0.125, 0.375, 0.99949999, 0.9995, 0.99951, 0.999999, 1.0, 1.5, 2.675,
                   9.9995, 9.995, 9.94999, 4.445, 7.0})
    for (int e = -2; e <= 7; ++e) {
      const double v = m * std::pow(10.0, e);
      for (double u : {v, std::nextafter(v, 0.0), std::nextafter(v, 1e300)}) {
        values.push_back(u);
        values.push_back(-u);
      }
    }
  std::mt19937_64 gen(19);
  std::uniform_real_distribution<double> mantissa(1.0, 10.0);
  std::uniform_int_distribution<int> exponent(-2, 7);
  for (int i = 0; i < 2000; ++i) values.push_back(mantissa(gen) * std::pow(10.0, exponent(gen)));
  char c_text[256];
  int fixed_fields = 0;
  for (double v : values) {
    for (int d : {1, 2, 3, 5, 7, 12}) {
      std::snprintf(c_text, sizeof c_text, "%.*E", d - 1, v);
      const int x = std::atoi(std::strchr(c_text, 'E') + 1) + 1;
      if (x < 0 || x > d) continue;
      ++fixed_fields;
      for (int w : {d + 8, d + 6, d + 5, d + 4, 4, 3}) {
        const std::string g = "(G" + std::to_string(w) + "." + std::to_string(d) + ")";
        std::string expected = std::string(static_cast<std::size_t>(w > 0 ? w : 0), '*') + "\n";
        if (w > 4) {
          const std::string f = fwrite_vec(
              "(F" + std::to_string(w - 4) + "." + std::to_string(d - x) + ")", {v});
          if (f.find('*') == std::string::npos) expected = f.substr(0, f.size() - 1) + "    \n";
        }
        ASSERT_EQ(fwrite_vec(g, {v}), expected) << v << " " << g;
      }
    }
  }
  EXPECT_GT(fixed_fields, 5000);  // the cases reach the fixed-point branch
}

// Outside 0.1 <= N < 10^d, G is the E field of the same width and decimals
// under the same scale factor; without a scale factor G writes it from the
// digits it rounded for its own test.  Compared on values below 0.1 and at
// or above 10^d (carries into a new decade included), both signs, widths
// that force the zero before the point out or give stars, and 0P and 1P.
TEST(FortranFormat, GeneralExponentFormIsTheExponentField) {
  std::vector<double> values = {0.0999999, 0.09999996, 0.01234567, 1.5e-7, 3.25e-120, 9.9999999e15, 1e22};
  for (int e = 1; e <= 13; ++e) {
    const double p = std::pow(10.0, e);
    for (double u : {p, std::nextafter(p, 0.0), 0.99999 * p, 0.999995 * p, 4.4445 * p}) values.push_back(u);
  }
  int compared = 0;
  char c_text[64];
  for (double magnitude : values) {
    for (double v : {magnitude, -magnitude}) {
      for (int d : {1, 2, 3, 5, 7, 12}) {
        // x: the digits before the point of |v| rounded to d significant
        // digits, as the C library's %E rounds them.
        std::snprintf(c_text, sizeof c_text, "%.*E", d - 1, magnitude);
        const int x = std::atoi(std::strchr(c_text, 'E') + 1) + 1;
        if (x >= 0 && x <= d) continue;  // the fixed-point form
        for (int w : {d + 9, d + 7, d + 6, d + 5, d + 3}) {
          for (const char* scale : {"", "1P"}) {
            const std::string tail = std::to_string(w) + "." + std::to_string(d) + ")";
            const std::string g = fwrite_vec(std::string("(") + scale + "G" + tail, {v});
            ++compared;
            ASSERT_EQ(g, fwrite_vec(std::string("(") + scale + "E" + tail, {v})) << v << " " << scale << "G" << tail;
          }
        }
      }
    }
  }
  EXPECT_GT(compared, 2000);
}

// Lines appended to a text are the lines fwrite returns, whatever the text
// held before (columns count from the appended line's start, also after a
// text that does not end a line): tabs forward and back, a field a tab moves
// back over, format reversion onto new lines, a layout without values.
TEST(FortranFormat, AppendedLinesAreTheLinesOfFwrite) {
  const std::vector<std::string> prefixes = {"", "header line\n", "no line end",
                                             std::string(300, '#') + "\n"};
  for (const std::string& prefix : prefixes) {
    std::string text = prefix;
    fwrite_append(text, "(T5,I3,TL2,'x',F8.2)", {12, -3.5});
    EXPECT_EQ(text, prefix + fwrite("(T5,I3,TL2,'x',F8.2)", {12, -3.5})) << prefix;
    text = prefix;
    fwrite_append(text, "(1X,I15,2(G14.5,1X))", {1901, 0.001234, 98765.4, 1902, 7.0, -0.5});
    EXPECT_EQ(text, prefix + fwrite("(1X,I15,2(G14.5,1X))", {1901, 0.001234, 98765.4, 1902, 7.0, -0.5}))
        << prefix;
    text = prefix;
    fwrite_append(text, "(T35,'  . . .')", {});
    fwrite_append(text, "(I4,T2,I2)", {1234, 56});
    EXPECT_EQ(text, prefix + fwrite("(T35,'  . . .')", {}) + fwrite("(I4,T2,I2)", {1234, 56})) << prefix;
  }
  EXPECT_EQ(fwrite("(I4,T2,I2)", {1234, 56}), "1564\n");
}

TEST(FortranFormat, InitializerListMatchesVector) {
  EXPECT_EQ(fwrite("(T59,I9)", {1931}), std::string(58, ' ') + "     1931\n");
  EXPECT_EQ(fwrite("(T10,65('-'))", {}), std::string(9, ' ') + std::string(65, '-') + "\n");
}

TEST(FortranFormat, MalformedLayoutThrows) {
  for (const char* bad : {"I5", "(I5", "(F5)", "(Q3)", "('abc)", "(I5))"}) {
    EXPECT_THROW(fwrite(bad, {1}), std::invalid_argument) << bad;
  }
}

TEST(ListLine, BlankBeforeNumbersOnly) {
  struct Case {
    std::vector<FVal> items;
    const char* expected;
  };
  const std::vector<Case> cases = {
      {{"Specification lines read: ", 12}, " Specification lines read: 12\n"},
      {{"Data lines read:", 7}, " Data lines read: 7\n"},
      {{"a", "b", 1, 2}, " ab 1 2\n"},
      {{0.1, "x", 1e10}, " 0.1x 1e+10\n"},
      {{-2.5}, " -2.5\n"},
      {{}, " \n"},
  };
  for (const Case& c : cases) {
    std::string got;
    // list_line takes an initializer list; rebuild it for each size used here.
    switch (c.items.size()) {
      case 0: got = list_line({}); break;
      case 1: got = list_line({c.items[0]}); break;
      case 2: got = list_line({c.items[0], c.items[1]}); break;
      case 3: got = list_line({c.items[0], c.items[1], c.items[2]}); break;
      default: got = list_line({c.items[0], c.items[1], c.items[2], c.items[3]}); break;
    }
    EXPECT_EQ(got, c.expected);
  }
}

TEST(ConsoleStreams, RedirectAndRestore) {
  std::ostringstream out;
  set_console_stream(&out);
  console({"File does not exist: ", "site.spc"});
  console_text(fwrite("(T40,A12)", {"EMA ANALYSIS"}));
  set_console_stream(nullptr);
  EXPECT_EQ(out.str(), " File does not exist: site.spc\n" + std::string(39, ' ') + "EMA ANALYSIS\n");
  EXPECT_EQ(&console_stream(), &std::cout);

  std::istringstream in("site.spc\n");
  set_keyboard_stream(&in);
  std::string line;
  std::getline(keyboard_stream(), line);
  set_keyboard_stream(nullptr);
  EXPECT_EQ(line, "site.spc");
  EXPECT_EQ(&keyboard_stream(), &std::cin);
}

}  // namespace
}  // namespace torrenta

// The pause of a numerical routine does not wait when standard input is
// not a terminal: a pipe that stays open and silent must not hold the run.
TEST(KeyboardPause, NoWaitWithoutATerminal) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(fds[0], 0);
    torrenta::set_keyboard_stream(nullptr);
    torrenta::pause_for_keyboard_line();
    _exit(0);
  }
  int rc = -1;
  bool ended = false;
  for (int i = 0; i < 200 && !ended; ++i) {  // up to two seconds
    ended = waitpid(pid, &rc, WNOHANG) == pid;
    if (!ended) usleep(10000);
  }
  if (!ended) {
    kill(pid, SIGKILL);
    waitpid(pid, &rc, 0);
  }
  close(fds[0]);
  close(fds[1]);
  EXPECT_TRUE(ended) << "waited on a pipe";
}
