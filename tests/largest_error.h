// Keeps the largest error a table test saw, for the test report
// (--gtest_output=xml lists it as a property of the test).
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>

namespace torrenta {

class LargestError {
 public:
  explicit LargestError(const char* name) : name_(name) {}
  ~LargestError() {
    char text[32];
    std::snprintf(text, sizeof text, "%.3g", worst_);
    ::testing::Test::RecordProperty(name_, text);
  }
  LargestError(const LargestError&) = delete;
  LargestError& operator=(const LargestError&) = delete;

  // A NaN is kept as the worst.
  void see(double err) {
    if (std::isnan(err) || (!std::isnan(worst_) && err > worst_)) worst_ = err;
  }

 private:
  const char* name_;
  double worst_ = 0.0;
};

}  // namespace torrenta
