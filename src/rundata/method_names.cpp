/*
 * Derives from the run's settings the method names that the outputs print; nothing is stored, so
 * the settings must be final when these are called.
 */
#include "rundata/method_names.h"

#include "emafit/low_outliers.h"

namespace torrenta {

LowOutlierMethod low_outlier_method(const RunSpec& spec) {
  // Tested before lo_test, so a user threshold wins over either test.
  if (spec.lgbthresh0 > kGbtmin) return LowOutlierMethod::kUserThreshold;
  return spec.lo_test == LowOutlierTest::kMultipleGrubbsBeck ? LowOutlierMethod::kMultipleGrubbsBeck
                                                             : LowOutlierMethod::kIteratedGrubbsBeck;
}

const char* low_outlier_method_name(LowOutlierMethod method) {
  switch (method) {
    case LowOutlierMethod::kMultipleGrubbsBeck: return "multiple Grubbs-Beck";
    case LowOutlierMethod::kIteratedGrubbsBeck: return "iterated Grubbs-Beck";
    case LowOutlierMethod::kUserThreshold: return "user threshold";
  }
  return "";
}

std::string skew_option_name(const RunSpec& spec) {
  // "STATION" padded with blanks gives end = 6, so 7 characters are kept; an all-blank field gives
  // an empty string.
  const std::size_t end = spec.skew_opt.find_last_not_of(' ');
  return end == std::string::npos ? std::string() : spec.skew_opt.substr(0, end + 1);
}

}  // namespace torrenta
