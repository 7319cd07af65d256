// Machine constants and the error-message package of the kernels.
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>

#include "numerics/error_messages.h"
#include "numerics/machine_constants.h"
#include "owned_current.h"
#include "utilityfuncs/fortran_format.h"
#include "utilityfuncs/run_stop.h"

namespace torrenta {
namespace {

// Captures the console and starts every test with the package as at
// program start.
class ErrorPackage : public ::testing::Test {
 protected:
  void SetUp() override { set_console_stream(&out_); }
  // Tests own the stream, so the console has to let go of it before the fixture's members are
  // destroyed.
  void TearDown() override { set_console_stream(nullptr); }
  // Runs a report that must end the run; returns the console text.
  std::string fatal(std::string_view messg, int nerr, int level) {
    try {
      // The length travels separately from the text, since xerror takes a character count and not
      // a terminated string.
      xerror(messg, static_cast<int>(messg.size()), nerr, level);
      // Reached only when xerror returns. ADD_FAILURE does not leave the function, so the caller
      // still gets the text to compare.
      ADD_FAILURE() << "the report did not end the run";
    } catch (const RunStop& stop) {
      EXPECT_EQ(stop.status(), kExitNumericStop);
    }
    // Holds everything printed since the stream was last cleared, so a test that has already
    // caused output clears it first.
    return out_.str();
  }
  Owned<LibraryMessages> messages_;  // the test's own table, current while it runs
  std::ostringstream out_;
};

TEST(MachineConstants, IeeeDoubleValues) {
  // IEEE 754 binary64: 2^-1022, the largest finite, 2^-53, 2^-52, log10 2.
  struct Case { int i; double expected; };
  const Case cases[] = {
      {1, 2.2250738585072014e-308}, {2, 1.7976931348623157e308},
      {3, 1.1102230246251565e-16},  {4, 2.220446049250313e-16},
      {5, 0.3010299956639812},
  };
  // Equality is exact: each constant must be the very double its decimal literal rounds to, with
  // no tolerance.
  for (const Case& c : cases) EXPECT_EQ(d1mach(c.i), c.expected) << "d1mach(" << c.i << ")";
}

TEST(MachineConstants, IntegerTable) {
  // Indexed from 1 in i1mach, hence expected[i - 1]. The entries 53, -1021 and 1024 are the
  // binary64 precision and exponent limits, in step with d1mach: 2^-53 is its third value and
  // 2^(-1021 - 1) its first.
  const int expected[16] = {5, 6, 7, 6, 32, 4, 2, 31, 2147483647, 2, 24, -125, 128, 53, -1021, 1024};
  for (int i = 1; i <= 16; ++i) EXPECT_EQ(i1mach(i), expected[i - 1]) << "i1mach(" << i << ")";
}

TEST_F(ErrorPackage, D1machOutOfBoundsPrintsOneLineAndStops) {
  // The nearest indices on either side of the valid 1 to 5.
  for (int i : {0, 6}) {
    out_.str("");
    EXPECT_THROW(d1mach(i), RunStop);
    EXPECT_EQ(out_.str(), "1ERROR    1 IN D1MACH - I OUT OF BOUNDS\n");
  }
}

TEST_F(ErrorPackage, I1machOutOfBoundsIsAFatalReport) {
  EXPECT_THROW(i1mach(17), RunStop);
  EXPECT_NE(out_.str().find(" I1MACH -- I OUT OF BOUNDS\n ERROR NUMBER =         1\n"),
            std::string::npos)
      << out_.str();
}

// The complete blocks of a first fatal and a first recoverable report.
TEST_F(ErrorPackage, FirstReportBlocks) {
  struct Case { const char* messg; int nerr; int level; const char* expected; };
  // The summary keeps the first 20 characters of a message, padded when shorter, then three
  // columns of 10. "DCSEVL  X OUTSIDE (-1,+1)" is therefore cut after "(-". Levels 2 and 1 both
  // end the run here, with different closing lines.
  const Case cases[] = {
      {"DGAMMA  X IS 0", 4, 2,
       "  \n"
       " FATAL ERROR IN...\n"
       " DGAMMA  X IS 0\n"
       " ERROR NUMBER =         4\n"
       " JOB ABORT DUE TO FATAL ERROR.\n"
       "0          ERROR MESSAGE SUMMARY\n"
       " MESSAGE START             NERR     LEVEL     COUNT\n"
       " DGAMMA  X IS 0               4         2         1\n"
       " \n"},
      {"DCSEVL  X OUTSIDE (-1,+1)", 1, 1,
       "  \n"
       " RECOVERABLE ERROR IN...\n"
       " DCSEVL  X OUTSIDE (-1,+1)\n"
       " ERROR NUMBER =         1\n"
       " JOB ABORT DUE TO UNRECOVERED ERROR.\n"
       "0          ERROR MESSAGE SUMMARY\n"
       " MESSAGE START             NERR     LEVEL     COUNT\n"
        " DCSEVL  X OUTSIDE (-         1         1         1\n"
       " \n"},
  };
  for (const Case& c : cases) {
    // A table of its own for each case keeps the summary to one row with count 1; a shared one
    // would also list the case before.
    Owned<LibraryMessages> fresh;
    out_.str("");
    EXPECT_EQ(fatal(c.messg, c.nerr, c.level), c.expected) << c.messg;
  }
}

TEST_F(ErrorPackage, LongMessageSplitsAt72Characters) {
  // 80 characters: 72 fill the first line and the 8 B's go to a second, each line with its own
  // leading blank.
  const std::string messg = std::string(72, 'A') + "BBBBBBBB";
  const std::string text = fatal(messg, 7, 2);
  EXPECT_NE(text.find("\n " + std::string(72, 'A') + "\n BBBBBBBB\n"), std::string::npos) << text;
  EXPECT_NE(text.find("\n AAAAAAAAAAAAAAAAAAAA         7         2         1\n"), std::string::npos)
      << text;
}

TEST_F(ErrorPackage, InvalidInput) {
  struct Case { int nmessg; int nerr; int level; };
  // One bad argument per row: error number 0, length 0, a level above 2, a level below -1.
  const Case cases[] = {{5, 0, 2}, {0, 3, 2}, {5, 3, 3}, {5, 3, -2}};
  for (const Case& c : cases) {
    out_.str("");
    EXPECT_THROW(xerror("HELLO", c.nmessg, c.nerr, c.level), RunStop);
    // Comparing the whole text also shows that neither an error number nor a summary is printed on
    // this path.
    EXPECT_EQ(out_.str(),
              " FATAL ERROR IN...\n XERROR -- INVALID INPUT\n JOB ABORT DUE TO FATAL ERROR.\n")
        << c.nmessg << " " << c.nerr << " " << c.level;
  }
}

// Warnings return to the caller; a level-0 warning is printed for its first
// ten reports, a level -1 warning only once; both are counted.
TEST_F(ErrorPackage, WarningsAreCountedAndPrintedUpToTheirLimit) {
  struct Case { int level; const char* intro; int printed; };
  const Case cases[] = {{0, " WARNING IN...\n", 10},
                        {-1, " WARNING MESSAGE...THIS MESSAGE WILL ONLY BE PRINTED ONCE.\n", 1}};
  for (const Case& c : cases) {
    Owned<LibraryMessages> fresh;
    out_.str("");
    // Twelve reports exceed both limits, so the level 0 case prints 10 blocks and the level -1
    // case 1.
    for (int k = 0; k < 12; ++k) xerror("SOME WARNING", 12, 9, c.level);
    const std::string block =
        std::string("  \n") + c.intro + " SOME WARNING\n ERROR NUMBER =         9\n";
    std::string expected;
    for (int k = 0; k < c.printed; ++k) expected += block;
    EXPECT_EQ(out_.str(), expected) << "level " << c.level;
    // Parameter 1 holds the latest error number; passing false reads it without storing the 0.
    EXPECT_EQ(j4save(1, 0, false), 9);
    int count = 0;
    // This call is itself a report and adds to the count: 12 from the loop plus this one give 13.
    xersav("SOME WARNING", 12, 9, c.level, count);
    EXPECT_EQ(count, 13);
  }
}

TEST_F(ErrorPackage, SummaryListsEveryEntryAndTheOverflow) {
  // Ten different warnings fill the table; the eleventh goes uncounted.
  for (int k = 1; k <= 11; ++k) xerror("W" + std::to_string(k), k < 10 ? 2 : 3, k, 0);
  out_.str("");
  // LAST is the twelfth distinct message and finds the table full, so it joins W11 in the overflow
  // count of 2.
  fatal("LAST", 99, 2);
  const std::string text = out_.str();
  EXPECT_NE(text.find(" W1                           1         0         1\n"), std::string::npos);
  EXPECT_NE(text.find(" W10                         10         0         1\n"), std::string::npos);
  EXPECT_EQ(text.find(" W11"), std::string::npos);
  // The message line has LAST followed directly by a newline; only a padded summary row could
  // match the trailing blanks.
  EXPECT_EQ(text.find("LAST    "), std::string::npos);  // the full table keeps no room
  EXPECT_NE(text.find("\n0OTHER ERRORS NOT INDIVIDUALLY TABULATED=         2\n \n"),
            std::string::npos)
      << text;
}

TEST_F(ErrorPackage, ValuesShownWithAMessage) {
  // Two integers and one real are announced by the counts 2 and 1, so the final 0.0f must not
  // appear as R2.
  xerrwv("CHECK", 5, 3, 0, 2, 17, -4, 1, 1.5f, 0.0f);
  EXPECT_EQ(out_.str(),
            "  \n WARNING IN...\n CHECK\n"
            "           IN ABOVE MESSAGE, I1=        17\n"
            "           IN ABOVE MESSAGE, I2=        -4\n"
            "           IN ABOVE MESSAGE, R1=    0.15000000E+01\n"
            " ERROR NUMBER =         3\n");
}

TEST_F(ErrorPackage, ParametersAndUnits) {
  const int start[9] = {0, 2, 0, 10, 1, 0, 0, 0, 0};
  // Has to run before any report or store, both of which change these starting values.
  for (int i = 1; i <= 9; ++i) EXPECT_EQ(j4save(i, 0, false), start[i - 1]) << i;
  EXPECT_EQ(j4save(4, 3, true), 10);  // returns the old value, then stores
  EXPECT_EQ(j4save(4, 0, false), 3);
  // Filled with -1 so that the unit 0 checked below must have been written by xgetua.
  int units[5] = {-1, -1, -1, -1, -1};
  int n = 0;
  xgetua(units, n);
  EXPECT_EQ(n, 1);
  EXPECT_EQ(units[0], 0);
}

// The table of the next analysis holds nothing of the one before.
TEST_F(ErrorPackage, ANewTableGivesAFreshSummary) {
  xerror("FIRST WARNING", 13, 1, 0);
  Owned<LibraryMessages> next;
  // The warning's own printed text contains FIRST; clearing it leaves only the second report and
  // its summary to search.
  out_.str("");
  const std::string text = fatal("SECOND", 2, 2);
  EXPECT_EQ(text.find("FIRST"), std::string::npos) << text;
}

}  // namespace
}  // namespace torrenta
