// The warnings of a run: each text one line, recorded once, shown on the
// console as it arises.
#include "rundata/warnings.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "console_capture.h"
#include "owned_current.h"

namespace torrenta {
namespace {

// The limits moved at the first and third probabilities: the text names their
// annual exceedance probabilities (1 - 0.995 and 1 - 0.998, four decimals) on
// one line, and the console shows that one line.
TEST(Warnings, AdjustedLimitsNamedOnOneLine) {
  ConsoleCapture capture;
  std::vector<double> pq(15, 0.5);
  pq[0] = 0.995f;  // the fixed probabilities are single-precision literals
  pq[2] = 0.998f;
  {
    Owned<RunWarnings> warnings;
    warn_adjusted_limits((1 << 0) | (1 << 2), pq.data());
  const std::string text =
      "confidence limits adjusted to run monotonically across the probabilities, "
      "at annual exceedance probabilities 0.0050, 0.0020";
    EXPECT_EQ(warnings.get().items, std::vector<std::string>{text});
    EXPECT_EQ(warnings.get().flags, std::vector<std::string>{warning_flag::kLimitsAdjusted});
    EXPECT_EQ(capture.text(), " Warning: " + text + "\n");
  }
  // Nothing moved: nothing to say.
  Owned<RunWarnings> warnings;
  warn_adjusted_limits(0, pq.data());
  EXPECT_TRUE(warnings.get().items.empty());
}

}  // namespace
}  // namespace torrenta
