// Gamma, log-gamma, digamma, cotangent and factorial.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <functional>
#include <sstream>
#include <string>

#include "numerics/error_messages.h"
#include "numerics/gamma_functions.h"
#include "numerics/machine_constants.h"
#include "owned_current.h"
#include "utilityfuncs/fortran_format.h"
#include "utilityfuncs/run_stop.h"

namespace torrenta {
namespace {

struct Case {
  double x;
  double expected;
};

// Reference values in this file were computed offline with mpmath (gamma,
// loggamma, digamma, cot) at 40 significant digits, 80 for the Stirling
// correction, and rounded to double.

TEST(Initds, TermCountsOfThePublishedSeries) {
  const float tenth = 0.1f * static_cast<float>(d1mach(3));
  EXPECT_EQ(initds(gamcs, 42, tenth), 23);
  EXPECT_EQ(initds(algmcs, 15, static_cast<float>(d1mach(3))), 6);
  EXPECT_EQ(initds(psics, 42, tenth), 23);
  EXPECT_EQ(initds(apsics, 16, tenth), 6);
  EXPECT_EQ(initds(cotcs, 15, tenth), 8);
}

TEST(Initds, TailIsSummedInSinglePrecision) {
  struct Series { double dos[4]; int nos; float eta; int expected; };
  const Series cases[] = {
      // 0.0625, then 0.1875 > 0.1 at the third coefficient.
      {{0.5, 0.25, 0.125, 0.0625}, 4, 0.1f, 3},
      // In double, 1 + 1e-9 exceeds 1 at the second coefficient; in single
      // precision the sum stays 1 and only the first one exceeds it.
      {{1.0, 1e-9, 1.0, 0.0}, 3, 1.0f, 1},
      // Every coefficient is negative: absolute values are summed.
      {{-0.5, -0.25, -0.125, -0.0625}, 4, 0.1f, 3},
  };
  for (const Series& s : cases) EXPECT_EQ(initds(s.dos, s.nos, s.eta), s.expected);
}

TEST(Dgamlm, ArgumentRangeOfGamma) {
  double xmin = 0.0, xmax = 0.0;
  dgamlm(xmin, xmax);
  EXPECT_EQ(xmin, -170.56749727266123);
  EXPECT_EQ(xmax, 171.61447887182297);
}

TEST(Dcsevl, ClenshawSumWithHalvedFirstTerm) {
  // 1/2 a1 + a2 T1(x) + a3 T2(x) with T1 = x, T2 = 2x^2 - 1, by hand.
  const double a[3] = {2.0, 3.0, 5.0};
  const Case cases[] = {{0.0, 1.0 - 5.0}, {0.5, 1.0 + 1.5 - 2.5}, {-1.0, 1.0 - 3.0 + 5.0},
                        {1.0, 1.0 + 3.0 + 5.0}};
  for (const Case& c : cases) EXPECT_DOUBLE_EQ(dcsevl(c.x, a, 3), c.expected) << c.x;
}

// The exponential form above 10 turns the rounding of the exponent
// ln|Gamma| into a relative error of about |ln Gamma| units, so the
// tolerance grows with it.
TEST(Dgamma, AgainstReference) {
  const Case cases[] = {
      {0.5, 1.772453850905516},       {1.5, 0.886226925452758},
      {5.0, 24.0},                    {1e-08, 99999999.42278434},
      {0.001, 999.4237724845955},     {0.3, 2.991568987687591},
      {2.7, 1.5446858458505939},      {9.9, 289867.70384010964},
      {10.0, 362880.0},               {10.5, 1133278.3889487856},
      {20.3, 2.9724610752355725e+17}, {57.1, 1.0644188555680014e+75},
      {100.7, 2.3417900214543305e+157}, {170.5, 5.56209241456e+305},
      {171.6, 1.5858969096672565e+308}, {-0.5, -3.544907701811032},
      {-2.5, -0.9453087204829419},    {-4.2, -0.16406105047761405},
      {-9.614686492037793, 2.2732257408433135e-06}, {-10.5, -2.640121820547716e-07},
      {-15.3, 1.3011224134470245e-12}, {-100.5, -3.3536908198076787e-159},
      {-170.3, -1.1449279983878122e-307},
  };
  for (const Case& c : cases) {
    const double tol = 1e-15 * std::max(1.0, std::fabs(std::log(std::fabs(c.expected))));
    EXPECT_NEAR(dgamma(c.x) / c.expected, 1.0, tol) << c.x;
  }
  EXPECT_EQ(dgamma(5.0), 24.0);
  EXPECT_NEAR(dgamma(0.5), std::sqrt(3.14159265358979323846), 2.3e-16 * 1.78);
}

TEST(D9lgmc, StirlingCorrection) {
  const Case cases[] = {
      {10.0, 0.00833056343336287},       {15.5, 0.005375599032926835},
      {100.0, 0.0008333305556349147},    {10000.0, 8.333333330555555e-06},
      {10000000.0, 8.33333333333333e-09}, {100000000.0, 8.333333333333334e-10},
      {1000000000000.0, 8.333333333333334e-14},
  };
  for (const Case& c : cases) EXPECT_NEAR(d9lgmc(c.x) / c.expected, 1.0, 1e-15) << c.x;
}

// Lanczos series: about 2e-10 absolute, plus the rounding of a large result.
TEST(LanczosLogGamma, AgainstReferenceAndIdenticalPair) {
  const Case cases[] = {
      {1.0, 0.0},                  {1.5, -0.12078223763524522}, {2.0, 0.0},
      {3.0, 0.6931471805599453},   {10.5, 13.940625219403763},
      {15.018954337127386, 25.241924029182712}, {99.5, 356.8353828236131},
      {1234.5, 7550.550901077895}, {100000.3, 1051291.1628502465},
      {999999.5, 12815497.661392707},
  };
  for (const Case& c : cases) {
    const double tol = 2.2e-10 + 4.0 * DBL_EPSILON * std::fabs(c.expected);
    EXPECT_NEAR(gammln(c.x), c.expected, tol) << c.x;
    EXPECT_EQ(dlngam(c.x), gammln(c.x)) << c.x;
  }
}

// Below 7 the series is shifted up and brought back by a product; the
// cancellation costs a few units of 1e-16 absolute where ln Gamma is small.
TEST(Dgamln, AgainstReference) {
  const Case cases[] = {
      {1e-05, 11.512919692895826},  {0.5, 0.5723649429247001},
      {0.9997557241112641, 0.0001410489525691829}, {1.5, -0.12078223763524522},
      {2.5, 0.2846828704729192},    {2.731207024498626, 0.45990255942775693},
      {6.9, 6.3927444564055955},    {7.5, 7.534364236758733},
      {50.5, 146.51925549072064},   {100.5, 361.4355404677776},
      {101.0, 363.73937555556347},  {101.5, 366.04569819527677},
      {1234.5, 7550.550901077895},  {1000000.5, 12815511.476902766},
  };
  for (const Case& c : cases) {
    int ierr = -1;
    EXPECT_NEAR(dgamln(c.x, ierr), c.expected, 4e-15 * std::max(1.0, std::fabs(c.expected)))
        << c.x;
    EXPECT_EQ(ierr, 0);
  }
}

TEST(Dgamln, IntegersUpTo100AreLookedUp) {
  // ln 2, ln 6 and ln 99! correctly rounded; 3 - 1e-10 rounds to 3 in
  // single precision and takes the value of 3.
  const Case cases[] = {{1.0, 0.0}, {2.0, 0.0}, {3.0, 0.6931471805599453},
                        {3.0 - 1e-10, 0.6931471805599453}, {4.0, 1.791759469228055},
                        {100.0, 359.1342053695754}};
  for (const Case& c : cases) {
    int ierr = -1;
    EXPECT_EQ(dgamln(c.x, ierr), c.expected) << c.x;
    EXPECT_EQ(ierr, 0);
  }
}

TEST(Dgamln, NonPositiveArgumentSetsIerr) {
  for (double z : {0.0, -1.0, -2.5}) {
    int ierr = 0;
    dgamln(z, ierr);
    EXPECT_EQ(ierr, 1) << z;
  }
}

// Where psi has a zero the error is absolute; below -10 the reflection
// through cot(pi x) adds the rounding of pi x, which grows with |x|.
TEST(Dpsi, AgainstReference) {
  const Case cases[] = {
      {1.0, -0.5772156649015329},  {0.5, -1.9635100260214235},
      {1.4616321449683622, -9.241265521729427e-17}, {2.5, 0.7031566406452432},
      {9.9, 2.2411803166063815},   {10.5, 2.3030010342976865},
      {20.0, 2.970523992242149},   {1000.0, 6.907255195648812},
      {1000000000.0, 20.723265836446412}, {-0.5, 0.03648997397857652},
      {-0.25, 2.9141391202135276}, {-2.5, 1.103156640645243},
      {-9.3, 4.56531611494131},    {-10.5, 2.3982391295357814},
      {-12.3, 4.832199881811456},  {-100.7, 2.334602156719901},
  };
  for (const Case& c : cases) {
    const double tol =
        1e-15 * std::max(1.0, std::fabs(c.expected)) * (c.x < -10.0 ? -c.x : 1.0);
    EXPECT_NEAR(dpsi(c.x), c.expected, tol) << c.x;
  }
}

// The reduction to quarter periods loses about |x| units of 1e-16 in the
// angle; an angle error d gives a cotangent error d (1 + cot^2).
TEST(Dcot, AgainstReference) {
  const Case cases[] = {
      {-10.3, -0.834750896062991},  {-33.0, 0.01327791753728693},
      {-100.7, -5.859478939959775}, {-1000.2, -0.4195673596365018},
      {-32.98672286269283, 4.904777002955296e-16}, {0.7, 1.1872418321266796},
      {5.5, -1.0044355348765333},   {0.001, 999.9996666666444},
  };
  for (const Case& c : cases) {
    const double tol =
        4e-16 * std::max(1.0, std::fabs(c.x)) * (1.0 + c.expected * c.expected);
    EXPECT_NEAR(dcot(c.x), c.expected, tol) << c.x;
  }
}

TEST(Dfac, Factorials) {
  // Exact integers, and 170! as the running product rounded at every step
  // (computed offline in IEEE double), which is within 1e-14 of the exact
  // 7.257415615307998967e306.
  EXPECT_EQ(dfac(0), 1.0);
  EXPECT_EQ(dfac(1), 1.0);
  EXPECT_EQ(dfac(10), 3628800.0);
  EXPECT_EQ(dfac(20), 2432902008176640000.0);
  EXPECT_EQ(dfac(170), 7.257415615307994e306);
  EXPECT_NEAR(dfac(170) / 7.257415615307998967e306, 1.0, 1e-14);
}

// Every failure of the family is a report of level 1 or 2 and ends the run.
class GammaFailures : public ::testing::Test {
 protected:
  void SetUp() override { set_console_stream(&out_); }
  void TearDown() override { set_console_stream(nullptr); }
  Owned<LibraryMessages> messages_;  // the test's own table, current while it runs
  std::ostringstream out_;
};

TEST_F(GammaFailures, ReportsAndStops) {
  struct Failure {
    std::function<void()> call;
    const char* messg;
    int nerr;
    int level;
  };
  const Failure cases[] = {
      {[] { dgamma(0.0); }, "DGAMMA  X IS 0", 4, 2},
      {[] { dgamma(-3.0); }, "DGAMMA  X IS A NEGATIVE INTEGER", 4, 2},
      {[] { dgamma(171.7); }, "DGAMMA  X SO BIG GAMMA OVERFLOWS", 3, 2},
      {[] { dgamma(-171.5); }, "DGAMMA  X SO SMALL GAMMA UNDERFLOWS", 2, 1},
      {[] { dgamma(-5.0 + 1e-10); },
       "DGAMMA  ANSWER LT HALF PRECISION BECAUSE X TOO NEAR NEGATIVE INTEGER", 1, 1},
      {[] { dgamma(-20.0 + 1e-12); },
       "DGAMMA  ANSWER LT HALF PRECISION, X TOO NEAR NEGATIVE INTEGER", 1, 1},
      {[] { d9lgmc(9.5); }, "D9LGMC  X MUST BE GE 10", 1, 2},
      {[] { dcsevl(0.5, gamcs, 0); }, "DCSEVL  NUMBER OF TERMS LE 0", 2, 2},
      {[] { dcsevl(0.5, gamcs, 1001); }, "DCSEVL  NUMBER OF TERMS GT 1000", 3, 2},
      {[] { dcsevl(1.5, gamcs, 3); }, "DCSEVL  X OUTSIDE (-1,+1)", 1, 1},
      {[] { initds(gamcs, 0, 0.1f); }, "INITDS  NUMBER OF COEFFICIENTS LT 1", 2, 2},
      {[] { initds(gamcs, 42, 1e-40f); }, "INITDS  ETA MAY BE TOO SMALL", 1, 2},
      {[] { dpsi(0.0); }, "DPSI    X IS 0", 2, 2},
      {[] { dpsi(-3.0); }, "DPSI    X IS A NEGATIVE INTEGER", 3, 2},
      {[] { dpsi(-3.0 + 1e-10); },
       "DPSI    ANSWER LT HALF PRECISION BECAUSE X TOO NEAR NEGATIVE INTEGER", 1, 1},
      {[] { dcot(0.0); }, "DCOT    DABS(X) IS ZERO OR SO SMALL DCOT OVERFLOWS", 2, 2},
      {[] { dcot(1e16); }, "DCOT    NO PRECISION BECAUSE DABS(X) IS BIG", 3, 2},
      {[] { dcot(3.141592653589793); },
       "DCOT    ANSWER LT HALF PRECISION, ABS(X) TOO BIG OR X NEAR N*PI (N.NE.0)", 1, 1},
      {[] { dfac(171); }, "DFAC    N IS OUTSIDE 0 TO 170", 1, 2},
      {[] { dfac(-1); }, "DFAC    N IS OUTSIDE 0 TO 170", 1, 2},
  };
  for (const Failure& f : cases) {
    Owned<LibraryMessages> fresh;
    out_.str("");
    try {
      f.call();
      ADD_FAILURE() << f.messg << ": the run went on";
    } catch (const RunStop& stop) {
      EXPECT_EQ(stop.status(), kExitNumericStop) << f.messg;
    }
    const std::string intro = f.level == 2 ? "FATAL ERROR IN..." : "RECOVERABLE ERROR IN...";
    const std::string expected = "  \n " + intro + "\n " + f.messg + "\n" +
                                 fwrite("(' ERROR NUMBER =',I10)", {f.nerr});
    EXPECT_EQ(out_.str().substr(0, expected.size()), expected) << out_.str();
  }
}

}  // namespace
}  // namespace torrenta
