// Standard normal distribution function and its single-precision inverse.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <sstream>
#include <string>

#include "numerics/normal_functions.h"
#include "utilityfuncs/fortran_format.h"

namespace torrenta {
namespace {

struct Case {
  double x;
  double expected;
};

// Reference values in this file were computed offline with mpmath at 40
// significant digits (erfc, ncdf, and the normal quantile as sqrt(2)
// erfinv(2p - 1)) and rounded to double.

// The Chebyshev-fitted erfc has a fractional error below 1.2e-7.
TEST(Erfcc, FractionalErrorBound) {
  const Case cases[] = {
      {-3.0, 1.9999779095030015}, {-1.0, 1.8427007929497148}, {-0.2, 1.2227025892104784},
      {0.0, 1.0},                 {0.1, 0.887537083981715},   {0.5, 0.4795001221869535},
      {1.0, 0.15729920705028513}, {2.0, 0.004677734981047266},
      {2.61872768654273, 0.00021269532791515027}, {4.0, 1.541725790028002e-08},
      {7.0, 4.183825607779414e-23}, {10.0, 2.088487583762545e-45},
      {14.9, 1.4439369102175773e-98},
  };
  for (const Case& c : cases) EXPECT_NEAR(erfcc(c.x) / c.expected, 1.0, 1.2e-7) << c.x;
}

// The same fit evaluated offline in mpmath with the coefficients as the
// program holds them (each rounded to single precision, widened to double)
// and 1/sqrt(2) likewise: only the double rounding of the exponent
// -z^2 + ... separates the two.
TEST(Erfcc, SinglePrecisionCoefficientsWidened) {
  const Case cases[] = {
      {-3.0, 1.9999779095011758},  {-0.2, 1.2227025346543976}, {0.0, 1.0000000521540655},
      {0.5, 0.47950010817318733},  {1.0, 0.15729921682210155}, {2.0, 0.00467773509354767},
      {4.0, 1.5417257068016025e-08}, {7.0, 4.1838257674506634e-23},
      {10.0, 2.0884877955998747e-45}, {14.9, 1.4439368777683616e-98},
  };
  for (const Case& c : cases)
    EXPECT_NEAR(erfcc(c.x) / c.expected, 1.0, 4e-16 * (2.0 + c.x * c.x)) << c.x;
}

TEST(Dnordf, SinglePrecisionLiterals) {
  const Case cases[] = {
      {-8.0, 6.220933076122881e-16}, {-5.0, 2.86651073975897e-07},
      {-2.0, 0.022750123223724265},  {-1.0, 0.15865525016955692},
      {-0.1, 0.4601721449526302},    {0.0, 0.49999997392296724},
      {0.5, 0.6914624846083202},     {1.0, 0.841344749830443},
      {1.96, 0.9750021140800512},    {3.0, 0.9986501027906722},
      {6.0, 0.9999999990134149},
  };
  for (const Case& c : cases)
    EXPECT_NEAR(dnordf(c.x), c.expected, 2.3e-16 + 2e-16 * (2.0 + c.x * c.x) * c.expected) << c.x;
}

TEST(Erfcc, VanishesFrom15) {
  const Case cases[] = {{15.0, 0.0}, {40.0, 0.0}, {-15.0, 2.0}, {-40.0, 2.0}};
  for (const Case& c : cases) EXPECT_EQ(erfcc(c.x), c.expected) << c.x;
}

// Phi = 1 - erfc(x/sqrt 2)/2 inherits the erfc bound on its smaller tail;
// x/sqrt(2) uses 1/sqrt(2) rounded to single precision, which moves the
// argument by at most 7e-8 relative.
TEST(Dnordf, AgainstReference) {
  const Case cases[] = {
      {-8.0, 6.220960574271784e-16}, {-5.0, 2.866515718791939e-07},
      {-2.0, 0.02275013194817921},   {-1.0, 0.15865525393145705},
      {-0.1, 0.460172162722971},     {0.5, 0.6914624612740131},
      {1.0, 0.8413447460685429},     {1.96, 0.9750021048517795},
      {3.0, 0.9986501019683699},     {6.0, 0.9999999990134123},
  };
  for (const Case& c : cases) {
    const double tail = std::min(c.expected, 1.0 - c.expected);
    const double density = std::exp(-0.5 * c.x * c.x) / 2.5066282746310002;
    const double tol = 1.2e-7 * tail + 7e-8 * std::fabs(c.x) * density + 2.3e-16;
    EXPECT_NEAR(dnordf(c.x), c.expected, tol) << c.x;
  }
}

TEST(Dnordf, ExactValuesFarOut) {
  const Case cases[] = {{22.0, 1.0}, {9.0, 1.0}, {-22.0, 0.0}, {-21.3, 0.0}};
  for (const Case& c : cases) EXPECT_EQ(dnordf(c.x), c.expected) << c.x;
  // Below about -8 the result is 1 - (2 - erfc)/2: whole units of 2^-53.
  for (double x : {-8.2, -8.5, -9.0}) {
    const double units = dnordf(x) / std::ldexp(1.0, -53);
    EXPECT_EQ(units, std::floor(units)) << x;
  }
}

TEST(Dnordf, AtZeroCarriesTheFitErrorOfErfc) {
  // erfc(0) is exp of the sum of the ten single-precision coefficients,
  // 7 / 2^27 exactly, so Phi(0) = 1 - exp(7 / 2^27) / 2 (hand calculation),
  // 2.6e-8 below one half.
  EXPECT_NEAR(dnordf(0.0), 1.0 - std::exp(7.0 / 134217728.0) / 2.0, 1e-16);
}

// The inverse works in single precision: the reference is the exact
// quantile of p rounded to single precision (and of 1 - p formed in single
// precision above 0.5); the rational approximation adds at most 1e-6.
TEST(Dnorin, SinglePrecisionAccuracy) {
  const Case cases[] = {
      {1e-06, -4.7534243093331225}, {0.001, -3.090232292061434}, {0.01, -2.3263478824273123},
      {0.025, -1.9599639781660516}, {0.1, -1.2815515570538296},  {0.3, -0.5244004784222137},
      {0.45, -0.1256613769732702},  {0.55, 0.1256613769732702},  {0.7, 0.5244004784222137},
      {0.9, 1.2815514296922788},    {0.975, 1.959964392476387},  {0.99, 2.326348231863753},
      {0.999, 3.0902361298491052},  {0.999999, 4.7507577546030335},
  };
  for (const Case& c : cases) EXPECT_NEAR(dnorin(c.x), c.expected, 1e-6) << c.x;
}

TEST(Dnorin, FiguresOfTheSinglePrecisionPath) {
  // 1.9599645 (exact quantile 1.9599640) and 4.75076 (exact 4.75342, the
  // difference being 1 - p formed in single precision).
  EXPECT_NEAR(dnorin(0.975), 1.9599645, 5e-8);
  EXPECT_NEAR(dnorin(0.999999), 4.75076, 5e-6);
  EXPECT_EQ(dnorin(0.5), 0.0);
}

TEST(Dnorin, RoundTripThroughTheDistributionFunction) {
  for (double p : {0.002, 0.05, 0.2, 0.5, 0.8, 0.95, 0.998}) {
    EXPECT_NEAR(dnordf(dnorin(p)), p, 2e-7 * std::min(p, 1.0 - p) + 1e-7) << p;
  }
}

class NorppfMessage : public ::testing::Test {
 protected:
  void SetUp() override { set_console_stream(&out_); }
  void TearDown() override { set_console_stream(nullptr); }
  std::ostringstream out_;
};

// Outside (0, 1) the two-line message is printed, norppf leaves its result
// alone and dnorin returns the limit of the quantile on that side.
TEST_F(NorppfMessage, ArgumentOutsideTheUnitInterval) {
  const double inf = std::numeric_limits<double>::infinity();
  struct Outside { double p; const char* shown; double expected; };
  const Outside cases[] = {
      {0.0, " 0.00000000E+00", -inf},  {-0.5, "-0.50000000E+00", -inf},
      {1.0, " 0.10000000E+01", inf},   {1.5, " 0.15000000E+01", inf},
      {1.0 - 1e-9, " 0.10000000E+01", inf},  // rounds to 1 in single precision
  };
  for (const Outside& c : cases) {
    out_.str("");
    EXPECT_EQ(dnorin(c.p), c.expected) << c.p;
    EXPECT_EQ(out_.str(),
              " ***** FATAL ERROR--THE FIRST  INPUT ARGUMENT TO THE NORPPF SUBROUTINE IS "
              "OUTSIDE THE ALLOWABLE (0,1) INTERVAL *****\n"
              " ***** THE VALUE OF THE ARGUMENT IS " +
                  std::string(c.shown) + " *****\n");
    float ppf = 7.0f;
    norppf(static_cast<float>(c.p), ppf);
    EXPECT_EQ(ppf, 7.0f);
  }
  // A later valid call is not affected.
  EXPECT_EQ(dnorin(0.5), 0.0);
}

}  // namespace
}  // namespace torrenta
