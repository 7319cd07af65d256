// The branch-free exp, log and erfc of the vector loops, against the
// standard library's (an independent implementation, correctly rounded or
// within an ulp) over dense samples of each range the quadratures use, and
// at the ends of their ranges.
#include "numerics/lane_math.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <vector>

namespace torrenta {
namespace {

struct Span {
  double lo, hi;
  double rel;  // largest relative error allowed
};

// The largest relative error of f against ref over n uniform samples of s.
template <class F, class R>
double worst_relative(const Span& s, F f, R ref, int n = 200000) {
  std::mt19937_64 gen(20261231);
  std::uniform_real_distribution<double> u(s.lo, s.hi);
  double worst = 0.0;
  for (int i = 0; i < n; ++i) {
    const double x = u(gen);
    const double r = ref(x);
    worst = std::max(worst, std::fabs(f(x) - r) / std::fabs(r));
  }
  return worst;
}

TEST(LaneMath, ExpWithinTwoUlpsOverItsRange) {
  const double ulp = std::numeric_limits<double>::epsilon();
  for (const Span& s : std::vector<Span>{{-708.0, 709.0, 2 * ulp}, {-1.0, 1.0, 2 * ulp}, {-1e-10, 1e-10, ulp}})
    EXPECT_LE(worst_relative(s, [](double x) { return lane::exp(x); }, [](double x) { return std::exp(x); }), s.rel)
        << "over [" << s.lo << ", " << s.hi << "]";
}

TEST(LaneMath, ExpAtTheEndsOfItsRange) {
  EXPECT_EQ(lane::exp(0.0), 1.0);
  EXPECT_EQ(lane::exp(-708.5), 0.0);  // under 3.3e-308: flushed
  EXPECT_EQ(lane::exp(-1e300), 0.0);
  EXPECT_NEAR(lane::exp(-707.9) / std::exp(-707.9), 1.0, 4e-16);
  EXPECT_NEAR(lane::exp(708.9) / std::exp(708.9), 1.0, 4e-16);
}

TEST(LaneMath, ExpSumKeepsTheSmallPart) {
  // e^(-25 - 1e-12): the 1e-12 would lose four digits in the sum's rounding.
  const double hi = -25.0, lo = -1e-12;
  EXPECT_NEAR(lane::exp_sum(hi, lo) / (std::exp(hi) * std::exp(lo)), 1.0, 4e-16);
}

TEST(LaneMath, LogWithinTwoUlpsOverAllPositiveNormals) {
  const double ulp = std::numeric_limits<double>::epsilon();
  auto lane_log = [](double x) { return lane::log(x); };
  auto std_log = [](double x) { return std::log(x); };
  // Across the exponents (x = e^v), about 1 (where ln x is small and the
  // leading f carries it) and across the sqrt 2 switch of the mantissa.
  EXPECT_LE(worst_relative({-700.0, 700.0, 0}, [](double v) { return lane::log(std::exp(v)); },
                           [](double v) { return std::log(std::exp(v)); }),
            2 * ulp);
  EXPECT_LE(worst_relative({0.5, 2.0, 0}, lane_log, std_log), 2 * ulp);
  EXPECT_LE(worst_relative({1.0 - 1e-9, 1.0 + 1e-9, 0}, lane_log, std_log), 2 * ulp);
  EXPECT_LE(worst_relative({1.414, 1.4143, 0}, lane_log, std_log), 2 * ulp);
  EXPECT_EQ(lane::log(1.0), 0.0);
  EXPECT_DOUBLE_EQ(lane::log(std::numeric_limits<double>::min()), std::log(std::numeric_limits<double>::min()));
  EXPECT_DOUBLE_EQ(lane::log(std::numeric_limits<double>::max()), std::log(std::numeric_limits<double>::max()));
}

TEST(LaneMath, ErfcRelativeToItsValueOnBothSides) {
  auto lane_erfc = [](double x) { return lane::erfc(x); };
  auto std_erfc = [](double x) { return std::erfc(x); };
  for (const Span& s : std::vector<Span>{{-6.0, 0.0, 1.5e-15},
                                          {0.0, 1.0, 1.5e-15},
                                          {1.0, 4.0, 1.5e-15},  // about the series' centre, t = 0 at 4
                                          {4.0, 12.0, 1.5e-15},
                                          {12.0, 26.5, 1.5e-15}})
    EXPECT_LE(worst_relative(s, lane_erfc, std_erfc), s.rel) << "over [" << s.lo << ", " << s.hi << "]";
}

TEST(LaneMath, ErfcAtItsLimits) {
  EXPECT_NEAR(lane::erfc(0.0), 1.0, 1e-16);
  EXPECT_EQ(lane::erfc(30.0), 0.0);
  EXPECT_EQ(lane::erfc(1e300), 0.0);
  EXPECT_EQ(lane::erfc(-30.0), 2.0);
  EXPECT_EQ(lane::erfc(-1e300), 2.0);
  // Published value: erfc(1) = 0.157299207050285130658779364917...
  EXPECT_NEAR(lane::erfc(1.0), 0.15729920705028513066, 3e-16);
}

}  // namespace
}  // namespace torrenta
