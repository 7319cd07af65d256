// Incomplete gamma ratio, gamma distribution function and quantiles.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <sstream>
#include <string>

#include "numerics/gamma_functions.h"
#include "numerics/incomplete_gamma.h"
#include "utilityfuncs/fortran_format.h"

namespace torrenta {
namespace {

struct GammaCase {
  double x;
  double a;
  double expected;
};

// Reference values in this file were computed offline with mpmath at 30
// significant digits: the regularised incomplete gamma ratio (as 1 minus the
// upper ratio for shapes near 1e6) and the chi-square quantile by root
// finding on it.  The Wilson-Hilferty rows use the same arithmetic model as
// the program's normal function (the single-precision erfc coefficients and
// 1/sqrt(2) widened to double) evaluated in mpmath.

// The ratio carries the error of the Lanczos log-gamma (up to 2.1e-10) and
// the rounding of the exponent a ln x, both relative to the share that is
// computed: P by the series below a + 1, Q = 1 - P by the continued
// fraction above.
double gamma_tolerance(const GammaCase& c) {
  const double share = c.x < c.a + 1.0 ? c.expected : 1.0 - c.expected;
  return (2.2e-10 + 4.0 * DBL_EPSILON * c.a * std::fabs(std::log(c.x))) * share + 1e-16;
}

TEST(Dgamdf, AgainstReference) {
  const GammaCase cases[] = {
      {0.5, 0.3, 0.8138118046743926},
      {1.0, 1.0, 0.6321205588285577},
      {3.0, 2.5, 0.6937810815867216},
      {12.980633564409048, 12.103811672800482, 0.6336822600838724},
      {2.0, 7.0, 0.004533805526248867},
      {50.0, 60.0, 0.09226505195893311},
      {0.01, 0.01, 0.9603474235215091},
      {0.2, 5.0, 2.2581905529578213e-06},
      {30.0, 10.0, 0.9999928782491372},
      {10050.0, 10000.0, 0.6923424407025656},
      {9900.0, 10000.0, 0.15865119219356466},
      {400000.0, 400000.0, 0.500210261046422},
      {999499.00025, 999999.0, 0.30862555693481775},
      {1002500.0, 1000000.0, 0.9937596451389117},
  };
  for (const GammaCase& c : cases) {
    EXPECT_NEAR(dgamdf(c.x, c.a), c.expected, gamma_tolerance(c)) << c.x << " " << c.a;
    EXPECT_NEAR(gammp(c.a, c.x), c.expected, gamma_tolerance(c)) << c.x << " " << c.a;
  }
}

// At a = 1.05e6 the result is the even mean of the incomplete gamma ratio
// and the Wilson-Hilferty value; from 1.1e6 on it is the latter alone.
TEST(Dgamdf, WilsonHilfertyBlendForHugeShapes) {
  const GammaCase cases[] = {
      {1046925.9147702121, 1050000.0, 0.0013383877669048533},
      {1049487.652461702, 1050000.0, 0.30862342182520125},
      {1050000.0, 1050000.0, 0.500129763303214},
      {1051024.695076596, 1050000.0, 0.8413447884638527},
      {1052561.73769149, 1050000.0, 0.9937603860600305},
      {1196713.664654969, 1200000.0, 0.0013391296108839989},
      {1199452.2774424949, 1200000.0, 0.30861786075439657},
      {1200000.0, 1200000.0, 0.5001213689564658},
      {1201095.4451150103, 1200000.0, 0.8413447871482529},
      {1202738.6127875259, 1200000.0, 0.9937623223430055},
  };
  for (const GammaCase& c : cases)
    EXPECT_NEAR(dgamdf(c.x, c.a), c.expected, 5e-10) << c.x << " " << c.a;
}

TEST(Dgamdf, BoundsOfTheSupport) {
  for (double a : {0.5, 4.0, 1e4, 1.2e6}) {
    EXPECT_EQ(dgamdf(0.0, a), 0.0) << a;
    EXPECT_EQ(dgamdf(-1.0, a), 0.0) << a;
    EXPECT_EQ(dgamdf(a + 20.0 * std::sqrt(a) * 1.0001, a), 1.0) << a;
    EXPECT_EQ(gammp(a, 0.0), 0.0) << a;
  }
}

// The series and the continued fraction are two evaluations of one
// function: P + Q = 1 where both converge, up to the common log-gamma
// error, and both give ln Gamma(a).
TEST(IncompleteGamma, SeriesAndContinuedFractionAgree) {
  struct Point { double a; double x; };
  const Point points[] = {{0.5, 1.5}, {2.5, 3.5}, {10.0, 11.0}, {100.0, 101.0}, {3.0, 8.0}};
  for (const Point& p : points) {
    double gamser = 0.0, gammcf = 0.0, gln1 = 0.0, gln2 = 0.0;
    gser(gamser, p.a, p.x, gln1);
    gcf(gammcf, p.a, p.x, gln2);
    EXPECT_NEAR(gamser + gammcf, 1.0, 2.2e-10) << p.a << " " << p.x;
    EXPECT_EQ(gln1, gammln(p.a));
    EXPECT_EQ(gln2, gammln(p.a));
  }
}

// Console messages: the text, then the value in free format.
class IncompleteGammaMessages : public ::testing::Test {
 protected:
  void SetUp() override { set_console_stream(&out_); }
  void TearDown() override { set_console_stream(nullptr); }
  // The value printed after `prefix` on the only console line.
  double value_after(const std::string& prefix) {
    const std::string text = out_.str();
    EXPECT_EQ(text.compare(0, prefix.size(), prefix), 0) << text;
    EXPECT_EQ(text.find('\n'), text.size() - 1) << text;
    return std::strtod(text.c_str() + prefix.size(), nullptr);
  }
  std::ostringstream out_;
};

TEST_F(IncompleteGammaMessages, InvalidArguments) {
  EXPECT_EQ(gammp(2.0, -1.0), 0.0);
  EXPECT_EQ(out_.str(), " GAMMP: X < 0\n");
  out_.str("");
  EXPECT_EQ(dgamdf(1.0, -2.0), 1.0);
  EXPECT_EQ(value_after(" DGAMDF:  A = "), -2.0);
  out_.str("");
  EXPECT_EQ(gammp(0.0, 1.0), 1.0);
  EXPECT_EQ(out_.str().compare(0, 10, " GAMMP: A "), 0) << out_.str();
  out_.str("");
  double gamser = 1.0, gln = 0.0;
  gser(gamser, 2.0, -1.0, gln);
  EXPECT_EQ(gamser, 0.0);
  EXPECT_EQ(out_.str().compare(0, 12, " GSER: X < 0"), 0) << out_.str();
}

TEST_F(IncompleteGammaMessages, MgaminvRejectsProbabilitiesNearZeroAndOne) {
  struct Case { double prob; double xt; };
  const Case cases[] = {{1e-10, 1e89}, {1.0 - 1e-10, (1.0 - 1e-10) * 1e99}, {0.0, 0.0}};
  for (const Case& c : cases) {
    out_.str("");
    double xt = -1.0;
    int ier = 0;
    mgaminv(3.0, c.prob, xt, ier);
    EXPECT_EQ(ier, 129);
    EXPECT_EQ(xt, c.xt);
    EXPECT_EQ(value_after(" ERROR IN MGAMINV: P = "), c.prob);
  }
}

TEST(Dchiin, AgainstReference) {
  struct Case { double p; double nu; double expected; };
  const Case cases[] = {
      {0.95, 10.0, 18.307038053275143},  {0.05, 10.0, 3.94029913611906},
      {0.5, 1.0, 0.4549364231195728},    {0.975, 3.0, 9.348403604496147},
      {0.025, 30.0, 16.790772265566623}, {0.9858870870110178, 0.3410923413607856, 3.5776477372583138},
      {0.999, 200.0, 267.5405278227572}, {0.01, 1000.0, 898.9124469296132},
  };
  for (const Case& c : cases) {
    const double x = dchiin(c.p, c.nu);
    EXPECT_NEAR(x / c.expected, 1.0, 1e-7) << c.p << " " << c.nu;
    // The search stops once the probability is within 1e-9 of p, relatively.
    EXPECT_NEAR(dgamdf(x / 2.0, c.nu / 2.0), c.p, 1.0001e-9 * c.p) << c.p << " " << c.nu;
  }
}

TEST(Dchiin, ProbabilitiesAtTheEnds) {
  for (double nu : {1.0, 10.0}) {
    EXPECT_EQ(dchiin(0.0, nu), 0.0);
    EXPECT_EQ(dchiin(-0.5, nu), 0.0);
    EXPECT_EQ(dchiin(1.0, nu), 1e99);
    EXPECT_EQ(dchiin(1.5, nu), 1e99);
  }
}

TEST(Mgaminv, QuantileOfTheGammaDistribution) {
  // Shape 1 is the exponential distribution: the quantile is -ln(1 - p).
  for (double p : {0.001, 0.1, 0.5, 0.9, 0.999}) {
    double xt = 0.0;
    int ier = -1;
    mgaminv(1.0, p, xt, ier);
    EXPECT_EQ(ier, 0);
    EXPECT_NEAR(xt, -std::log1p(-p), 2e-8 * -std::log1p(-p) / (1.0 - p) + 1e-12) << p;
  }
}

// For these shapes the Wilson-Hilferty start of a deep lower quantile is
// negative, both first iterates sit where the distribution function is 0
// and the secant overshoots to where it is 1; the search must walk back
// instead of dividing by a zero difference.
TEST(Mgaminv, DeepLowerQuantileFromAFlatStart) {
  struct Case { double b; double prob; double expected; };
  const Case cases[] = {{3.16228, 1e-8, 0.005563313315178923},
                        {3.98107, 1e-8, 0.021675383453827662}};
  for (const Case& c : cases) {
    double xt = 0.0;
    int ier = -1;
    mgaminv(c.b, c.prob, xt, ier);
    EXPECT_EQ(ier, 0) << c.b;
    EXPECT_NEAR(xt / c.expected, 1.0, 1e-9) << c.b;
  }
}

}  // namespace
}  // namespace torrenta
