// Bracketing root finder and numerical differentiator.  Roots and
// derivatives are known in closed form; evaluation counts of the root finder
// are worked by hand from its iteration.
#include "numerics/root_finding.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

namespace torrenta {
namespace {

// Evaluation bookkeeping shared by the test functions (they must be plain
// function pointers).
int g_calls = 0;
double g_lowest = 0.0;
double g_highest = 0.0;

void reset_calls() {
  g_calls = 0;
  g_lowest = std::numeric_limits<double>::infinity();
  g_highest = -std::numeric_limits<double>::infinity();
}

double note(double x) {
  ++g_calls;
  g_lowest = std::min(g_lowest, x);
  g_highest = std::max(g_highest, x);
  return x;
}

double sq_minus_2(double x) { note(x); return x * x - 2.0; }
double sq_plus_1(double x) { note(x); return x * x + 1.0; }
double line_at_1_5(double x) { note(x); return x - 1.5; }
double pole_at_1_3(double x) { note(x); return 1.0 / (x - 1.3); }
double step_at_0(double x) { note(x); return x >= 0.0 ? 1.0 : -1.0; }
double cubic(double x) { note(x); return (x - 0.25) * (x * x + 1.0); }

// ---------------------------------------------------------------------------
// dzeroin

TEST(ZeroFinder, SquareRootOfTwoInSevenEvaluations) {
  reset_calls();
  double b = 1.0, c = 2.0;
  int iflag = 0;
  dzeroin(sq_minus_2, b, c, 1e-6, 1e-6, iflag);
  EXPECT_EQ(iflag, 1);
  EXPECT_EQ(g_calls, 7);
  EXPECT_LE(std::fabs(b - std::sqrt(2.0)), 1e-6 * std::fabs(b) + 1e-6);
  EXPECT_LE((b * b - 2.0) * (c * c - 2.0), 0.0);  // the final bracket
}

struct ZeroCase {
  const char* what;
  double (*f)(double);
  double b, c, re, ae;
  int iflag;
  double root;  // NaN: no root to check
  double tol;
};

TEST(ZeroFinder, Outcomes) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const std::vector<ZeroCase> cases = {
      {"root of a cubic", cubic, -3.0, 5.0, 1e-10, 1e-12, 1, 0.25, 1e-10 * 0.25 + 1e-12},
      {"bracket given in reverse", sq_minus_2, 2.0, 1.0, 1e-6, 1e-6, 1, std::sqrt(2.0), 2.5e-6},
      // Relative tolerance below the machine floor falls back to 4 eps.
      {"machine floor", sq_minus_2, 1.0, 2.0, 0.0, 0.0, 1, std::sqrt(2.0), 3e-15},
      {"no sign change", sq_plus_1, 1.0, 2.0, 1e-6, 1e-6, 4, nan, 0},
      // The first step is a bisection (p = 0.5 = cmb*q) onto the exact zero.
      {"exact zero at an iterate", line_at_1_5, 1.0, 2.0, 1e-6, 1e-6, 2, 1.5, 0},
      {"pole", pole_at_1_3, 1.0, 2.0, 1e-6, 1e-6, 3, 1.3, 1e-5},
  };
  for (const auto& tc : cases) {
    reset_calls();
    double b = tc.b, c = tc.c;
    int iflag = 0;
    dzeroin(tc.f, b, c, tc.re, tc.ae, iflag);
    EXPECT_EQ(iflag, tc.iflag) << tc.what;
    if (!std::isnan(tc.root)) {
      EXPECT_NEAR(b, tc.root, tc.tol) << tc.what;
    }
  }
}

TEST(ZeroFinder, StopsAfterFiveHundredAndOneEvaluations) {
  // A jump at 0 with no absolute tolerance: the bracket around 0 never gets
  // small relative to |b|, and halving towards 0 needs over 1000 steps.
  reset_calls();
  double b = -1.0, c = 2.0;
  int iflag = 0;
  dzeroin(step_at_0, b, c, 0.0, 0.0, iflag);
  EXPECT_EQ(iflag, 5);
  EXPECT_EQ(g_calls, 501);
}

// ---------------------------------------------------------------------------
// diff

double expx(double x) { note(x); return std::exp(x); }
double sin3_plus_sq(double x) { note(x); return std::sin(3.0 * x) + x * x; }
double xlog1p(double x) { note(x); return x * std::log(1.0 + x); }
double inverse(double x) { note(x); return 1.0 / x; }
double constant(double x) { note(x); return 3.0; }

// sin x plus a deterministic +-1e-9 that flips with the low bits of x.
double noisy_sin(double x) {
  note(x);
  std::uint64_t bits;
  std::memcpy(&bits, &x, sizeof bits);
  bits ^= bits >> 29;
  bits *= 0xbf58476d1ce4e5b9ULL;
  bits ^= bits >> 32;
  return std::sin(x) + (((bits >> 40) & 1) ? 1e-9 : -1e-9);
}

struct DiffCase {
  const char* what;
  int iord;
  double x0, xmin, xmax;
  double (*f)(double);
  double exact;
};

// The accuracy a careful extrapolating differentiator reaches in double
// precision on smooth functions, relative to the derivative, by order.
constexpr double kOrderAccuracy[3] = {1e-12, 1e-9, 1e-7};

TEST(Differentiator, SmoothFunctions) {
  const double e05 = std::exp(0.5);
  const std::vector<DiffCase> cases = {
      {"exp central at 0", 1, 0.0, -0.1, 0.1, expx, 1.0},
      {"exp'' central at 0", 2, 0.0, -0.1, 0.1, expx, 1.0},
      {"exp''' central at 0", 3, 0.0, -0.1, 0.1, expx, 1.0},
      {"exp' uneven room", 1, 0.5, -1.0, 2.0, expx, e05},
      {"exp'' uneven room", 2, 0.5, -1.0, 2.0, expx, e05},
      {"exp''' uneven room", 3, 0.5, -1.0, 2.0, expx, e05},
      {"exp' right only", 1, 0.5, 0.5, 2.0, expx, e05},
      {"exp'' right only", 2, 0.5, 0.5, 2.0, expx, e05},
      {"exp''' right only", 3, 0.5, 0.5, 2.0, expx, e05},
      {"exp' left only", 1, 0.5, -1.0, 0.5, expx, e05},
      {"exp' wide interval", 1, 3.0, -100.0, 100.0, expx, std::exp(3.0)},
      {"sin3x+x^2 '", 1, 1.0, -1.0, 1.0, sin3_plus_sq, 3.0 * std::cos(3.0) + 2.0},
      {"sin3x+x^2 ''", 2, 1.0, -1.0, 1.0, sin3_plus_sq, -9.0 * std::sin(3.0) + 2.0},
      {"sin3x+x^2 '''", 3, 1.0, -1.0, 1.0, sin3_plus_sq, -27.0 * std::cos(3.0)},
      {"x log(1+x) '", 1, 2.0, 0.0, 10.0, xlog1p, std::log(3.0) + 2.0 / 3.0},
      {"x log(1+x) ''", 2, 2.0, 0.0, 10.0, xlog1p, 1.0 / 3.0 + 1.0 / 9.0},
      {"1/x near its pole", 1, 0.01, 0.001, 1.0, inverse, -1e4},
      {"1/x'' near its pole", 2, 0.01, 0.001, 1.0, inverse, 2e6},
      {"large x0", 1, 1e6, 0.0, 2e6, inverse, -1e-12},
  };
  for (const auto& tc : cases) {
    reset_calls();
    double acc = 0.0, deriv = 0.0, error = 0.0;
    int ifail = -1;
    diff(tc.iord, tc.x0, tc.xmin, tc.xmax, tc.f, 0.0, acc, deriv, error, ifail);
    EXPECT_EQ(ifail, 0) << tc.what;
    const double actual = std::fabs(deriv - tc.exact);
    EXPECT_LE(actual, kOrderAccuracy[tc.iord - 1] * std::fabs(tc.exact)) << tc.what;
    EXPECT_LE(actual, error) << tc.what << ": the error estimate must bound the error";
    EXPECT_GE(g_lowest, tc.xmin) << tc.what;
    EXPECT_LE(g_highest, tc.xmax) << tc.what;
  }
}

TEST(Differentiator, OneSidedRoomIsRespected) {
  for (int iord = 1; iord <= 3; ++iord) {
    reset_calls();
    double acc = 0.0, deriv = 0.0, error = 0.0;
    int ifail = -1;
    diff(iord, 1.0, 1.0, 1.5, expx, 0.0, acc, deriv, error, ifail);
    EXPECT_EQ(ifail, 0) << iord;
    EXPECT_GE(g_lowest, 1.0) << iord;
    reset_calls();
    diff(iord, 1.0, 0.5, 1.0, expx, 0.0, acc, deriv, error, ifail);
    EXPECT_EQ(ifail, 0) << iord;
    EXPECT_LE(g_highest, 1.0) << iord;
    EXPECT_NEAR(deriv, std::exp(1.0), kOrderAccuracy[iord - 1] * std::exp(1.0)) << iord;
  }
}

struct InvalidCase {
  int iord;
  double x0, xmin, xmax;
};

TEST(Differentiator, InvalidArgumentsDoNotEvaluate) {
  const std::vector<InvalidCase> cases = {
      {0, 0.0, -1.0, 1.0}, {4, 0.0, -1.0, 1.0}, {1, 0.0, 1.0, 1.0},
      {1, 0.0, 1.0, -1.0}, {1, 2.0, -1.0, 1.0}, {2, -1.5, -1.0, 1.0},
  };
  for (const auto& tc : cases) {
    reset_calls();
    double acc = 0.0, deriv = 0.0, error = 0.0;
    int ifail = -1;
    diff(tc.iord, tc.x0, tc.xmin, tc.xmax, expx, 0.0, acc, deriv, error, ifail);
    EXPECT_EQ(ifail, 2) << tc.iord << " " << tc.x0 << " " << tc.xmin << " " << tc.xmax;
    EXPECT_EQ(g_calls, 0);
  }
}

TEST(Differentiator, ConstantFunction) {
  double acc = 0.0, deriv = 1.0, error = 1.0;
  int ifail = -1;
  diff(1, 0.0, -1.0, 1.0, constant, 0.0, acc, deriv, error, ifail);
  EXPECT_EQ(ifail, 0);
  EXPECT_EQ(deriv, 0.0);
  EXPECT_EQ(error, 0.0);
}

TEST(Differentiator, IntervalTooSmall) {
  double acc = 0.0, deriv = 0.0, error = 0.0;
  int ifail = -1;
  // Room of a few rounding units of x0.
  diff(1, 1.0, 1.0, 1.0 + 1e-15, expx, 0.0, acc, deriv, error, ifail);
  EXPECT_EQ(ifail, 3);
  diff(1, 1.0, 1.0 - 1e-15, 1.0 + 1e-15, expx, 0.0, acc, deriv, error, ifail);
  EXPECT_EQ(ifail, 3);
}

// Room of a few rounding units on one side of x0 and plenty on the other:
// the derivative is still found to full accuracy from the roomy side.
TEST(Differentiator, LittleRoomOnOneSide) {
  struct Case {
    int iord;
    double xmin, xmax;
  };
  const double x0 = 0.5;
  const std::vector<Case> cases = {
      {1, x0 - 1e-14, 2.0}, {1, x0 - 2e-14, 2.0}, {1, -1.0, x0 + 2e-14},
      {2, x0 - 2e-14, 2.0}, {2, x0 - 1e-12, 2.0}, {2, -1.0, x0 + 1e-12},
      {3, x0 - 3e-14, 2.0}, {3, x0 - 1e-13, 2.0}, {3, -1.0, x0 + 1e-12},
  };
  for (const auto& tc : cases) {
    reset_calls();
    double acc = 0.0, deriv = 0.0, error = 0.0;
    int ifail = -1;
    diff(tc.iord, x0, tc.xmin, tc.xmax, expx, 0.0, acc, deriv, error, ifail);
    const std::string what = std::to_string(tc.iord) + " on [" + std::to_string(tc.xmin) + ", " +
                             std::to_string(tc.xmax) + "]";
    EXPECT_EQ(ifail, 0) << what;
    EXPECT_LE(std::fabs(deriv - std::exp(x0)), kOrderAccuracy[tc.iord - 1] * std::exp(x0)) << what;
    EXPECT_LE(std::fabs(deriv - std::exp(x0)), error) << what;
    EXPECT_GE(g_lowest, tc.xmin) << what;
    EXPECT_LE(g_highest, tc.xmax) << what;
  }
}

// One-sided room that holds a single step of the sequence and no second
// one: no error estimate can be formed, so the interval is too small.
TEST(Differentiator, RoomForASingleStepIsTooSmall) {
  struct Case {
    int iord;
    double room;
  };
  const std::vector<Case> cases = {{2, 2e-14}, {3, 3e-14}};
  for (const auto& tc : cases) {
    double acc = 0.0, deriv = 0.0, error = 0.0;
    int ifail = -1;
    diff(tc.iord, 0.5, 0.5, 0.5 + tc.room, expx, 0.0, acc, deriv, error, ifail);
    EXPECT_EQ(ifail, 3) << tc.iord;
  }
}

TEST(Differentiator, RequestedAccuracy) {
  struct Case {
    double eps;
    int ifail;
  };
  const std::vector<Case> cases = {{1e-30, 1}, {-1e-30, 1}, {1e-6, 0}, {-1e-6, 0}};
  for (const auto& tc : cases) {
    double acc = 0.0, deriv = 0.0, error = 0.0;
    int ifail = -1;
    diff(1, 0.3, -1.0, 1.0, expx, tc.eps, acc, deriv, error, ifail);
    EXPECT_EQ(ifail, tc.ifail) << tc.eps;
    EXPECT_NEAR(deriv, std::exp(0.3), 1e-12) << tc.eps;
  }
}

TEST(Differentiator, NoisyValuesAndStatedAccuracy) {
  const double exact = std::cos(0.7);
  {
    // Estimated accuracy: the error estimate must still bound the error.
    double acc = 0.0, deriv = 0.0, error = 0.0;
    int ifail = -1;
    diff(1, 0.7, 0.0, 1.4, noisy_sin, 0.0, acc, deriv, error, ifail);
    EXPECT_EQ(ifail, 0);
    EXPECT_LE(std::fabs(deriv - exact), error);
    EXPECT_LT(error, 1e-6);
  }
  {
    // Stated absolute accuracy of the values.
    double acc = 2e-9, deriv = 0.0, error = 0.0;
    int ifail = -1;
    diff(1, 0.7, 0.0, 1.4, noisy_sin, 0.0, acc, deriv, error, ifail);
    EXPECT_EQ(ifail, 0);
    EXPECT_EQ(acc, 2e-9);
    EXPECT_LE(std::fabs(deriv - exact), error);
  }
  {
    // Stated relative accuracy: the argument comes back as 0.
    double acc = -1e-8, deriv = 0.0, error = 0.0;
    int ifail = -1;
    diff(1, 0.7, 0.0, 1.4, noisy_sin, 0.0, acc, deriv, error, ifail);
    EXPECT_EQ(ifail, 0);
    EXPECT_EQ(acc, 0.0);
    EXPECT_LE(std::fabs(deriv - exact), error);
  }
}

// ---------------------------------------------------------------------------
// faccur

TEST(FunctionAccuracy, SeesTheNoiseLevel) {
  double h0 = 0.1, h1 = 1e-3, facc = 0.0;
  faccur(h0, h1, facc, 0.7, noisy_sin, std::ldexp(1.0, -1019), std::sin(0.7), noisy_sin(0.7 + 0.1));
  EXPECT_GE(facc, 5e-10);
  EXPECT_LE(facc, 1e-8);
}

TEST(FunctionAccuracy, SmoothValuesGiveRoundingLevel) {
  double h0 = 0.1, h1 = 1e-3, facc = 1.0;
  faccur(h0, h1, facc, 0.7, expx, std::ldexp(1.0, -1019), std::exp(0.7), std::exp(0.7 + 0.1));
  EXPECT_LE(facc, 1e-14);
}

}  // namespace
}  // namespace torrenta
