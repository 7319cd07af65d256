// Tests of the expected-moment derivatives: ddgam, dexpect, dpdm,
// expmomderiv and power.
#include "emafit/moment_derivatives.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <iostream>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "largest_error.h"
#include "probfun/distributions.h"
#include "probfun/moment_conversions.h"
#include "utilityfuncs/fortran_format.h"
#include "utilityfuncs/run_stop.h"

namespace torrenta {
namespace {

double at(const double* m, int i, int j) { return m[(i - 1) + 3 * (j - 1)]; }

double max_abs(const double* v, int n) {
  double m = 0.0;
  for (int i = 0; i < n; ++i) m = std::max(m, std::fabs(v[i]));
  return m;
}

// ---------------------------------------------------------------- power

TEST(Power, IntegerPowers) {
  struct Case {
    double x;
    int i;
    double expected;
  };
  const Case cases[] = {
      {0.0, 0, 1.0}, {0.0, 2, 0.0},   {-2.0, 3, -8.0}, {1.5, 5, 7.59375},
      {3.0, 0, 1.0}, {2.0, -2, 0.25}, {-0.5, 1, -0.5}, {10.0, 6, 1e6},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(power(c.x, c.i), c.expected) << "x = " << c.x << ", i = " << c.i;
  }
}

// ---------------------------------------------------------------- ddgam

TEST(Ddgam, ZeroOutsideItsDomainAndFarFromTheMode) {
  struct Case {
    double alpha, x;
  };
  const Case cases[] = {
      {0.0, 1.0},    {-1.0, 1.0},  {2.0, 0.0}, {2.0, -3.0},
      {1.0, 20.0},   // |x - alpha| = 19 > 7 sqrt(2)
      {100.0, 25.0},  // 75 > 7 sqrt(101)
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ddgam(c.alpha, c.x), 0.0) << "alpha = " << c.alpha << ", x = " << c.x;
  }
}

// d P(a, x) / d a at a = alpha, computed offline with mpmath (40 digits) by
// numerical differentiation of the regularised incomplete gamma ratio.  The
// power-series rows carry a wider tolerance: their result ends with
// psi(a) P(a, x), and P has a relative accuracy of about 1e-10.
TEST(Ddgam, MatchesHighPrecisionReferenceInEachRegime) {
  struct Case {
    double alpha, x, expected, tol;
  };
  const Case cases[] = {
      // x < 5: power series of P
      {0.5, 0.3, -0.77057035137535192, 3e-10},
      {2.5, 1.7, -0.26654260855002463, 3e-10},
      {3.0, 4.9, -0.11956409401809486, 3e-10},
      {0.1, 0.01, -2.7761608124254223, 1e-9},
      {7.0, 4.5, -0.10432715698079759, 3e-10},
      // 5 <= x <= alpha + 30: series of P in x^(a+n) / Gamma(a+n+1)
      {10.0, 8.0, -0.11260572310818614, 1e-10},
      {4.0, 6.0, -0.11316185544391703, 1e-10},
      {2.0, 5.0, -0.055859896052536778, 1e-10},
      {100.0, 90.0, -0.02461191684397991, 1e-10},
      {100.0, 130.0, -0.0008101300285622899, 1e-10},
      {1000.0, 1025.0, -0.0091638217949998383, 1e-10},
      // x > alpha + 30: asymptotic series of the upper tail
      {20.0, 50.5, -3.4262111222427315e-7, 1e-10},
      {18.3, 48.7, -2.080590269571025e-7, 1e-10},
      {100.5, 135.0, -0.00027053374859172406, 1e-10},
      {1000.0, 1100.0, -0.00011048987784079389, 1e-10},
  };
  for (const Case& c : cases) {
    EXPECT_NEAR(ddgam(c.alpha, c.x), c.expected, c.tol) << "alpha = " << c.alpha << ", x = " << c.x;
  }
}

// Five-point central difference of P(a, x) in a, from the distribution
// function alone.
TEST(Ddgam, AgreesWithCentralDifferencesOfTheDistributionFunction) {
  struct Case {
    double alpha, x;
  };
  const Case cases[] = {
      {0.7, 0.4}, {1.5, 2.0}, {4.0, 4.99},                 // x < 5
      {3.0, 5.0}, {12.0, 15.0}, {60.0, 55.0}, {40.0, 70.0},  // middle
      {30.0, 60.5}, {200.0, 240.0}, {500.0, 560.0},          // x > alpha + 30
  };
  for (const Case& c : cases) {
    const double h = 1e-3 * std::max(1.0, c.alpha / 10.0);
    auto p = [&](double a) { return fp_g1_cdf(c.x, a); };
    const double cd =
        (8.0 * (p(c.alpha + h) - p(c.alpha - h)) - (p(c.alpha + 2 * h) - p(c.alpha - 2 * h))) / (12.0 * h);
    EXPECT_NEAR(ddgam(c.alpha, c.x), cd, 1e-8) << "alpha = " << c.alpha << ", x = " << c.x;
  }
}

// A series that does not converge writes four lines, waits for one line of
// keyboard input and stops.  The wait must end at once when the keyboard is
// at end of input or closed, and must take exactly one line otherwise.
class DdgamFailure : public ::testing::Test {
 protected:
  void SetUp() override { set_console_stream(&out_); }
  void TearDown() override {
    set_console_stream(nullptr);
    set_keyboard_stream(nullptr);
  }
  std::ostringstream out_;
};

TEST_F(DdgamFailure, WritesItsMessageAndStopsWhateverTheKeyboardState) {
  struct Case {
    const char* name;
    std::string keyboard;
    bool closed;
    double alpha, x;
    std::string left_over;  // keyboard text not consumed by the wait
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const Case cases[] = {
      {"end of input, not-a-number shape", "", false, nan, 2.0, ""},
      {"closed keyboard", "ignored\n", true, nan, 2.0, ""},
      {"one line is read and no more", "first\nsecond\n", false, nan, 2.0, "second"},
      // a huge shape at its mode: the middle series needs more than 10000 terms
      {"slow series at a huge shape", "", false, 1e7, 1e7, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    out_.str("");
    std::istringstream in(c.keyboard);
    if (c.closed) in.setstate(std::ios::badbit);
    set_keyboard_stream(&in);
    try {
      ddgam(c.alpha, c.x);
      ADD_FAILURE() << "ddgam returned instead of stopping";
    } catch (const RunStop& stop) {
      EXPECT_NE(stop.status(), kExitNormal);
    }
    const std::string text = out_.str();
    EXPECT_EQ(text.rfind(" SOMETHING BAD (DDGAM).....\n", 0), 0u) << text;
    EXPECT_NE(text.find("\n ALPHA: "), std::string::npos) << text;
    EXPECT_NE(text.find("\n X:     "), std::string::npos) << text;
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 4) << text;
    if (!c.closed) {
      in.clear();
      std::string rest;
      std::getline(in, rest);
      EXPECT_EQ(rest, c.left_over);
    }
  }
}

// The same wait on the process's own standard input, here at end of file.
TEST_F(DdgamFailure, DoesNotWaitOnStandardInputAtEndOfFile) {
  set_keyboard_stream(nullptr);
  ASSERT_NE(std::freopen("/dev/null", "r", stdin), nullptr);
  EXPECT_THROW(ddgam(std::numeric_limits<double>::quiet_NaN(), 2.0), RunStop);
  EXPECT_EQ(out_.str().rfind(" SOMETHING BAD (DDGAM).....\n", 0), 0u);
  std::cin.clear();
}

// ---------------------------------------------------------------- dexpect

TEST(Dexpect, EmptyIntervalOrZeroScaleGivesZeros) {
  struct Case {
    double tau, alpha, beta, tl, tu;
  };
  const Case cases[] = {
      {1.8, 16.0, 0.075, 3.0, 3.0},  // tu = tl
      {1.8, 16.0, 0.075, 3.2, 2.9},  // reversed
      {1.8, 16.0, 0.0, 2.0, 3.0},    // beta = 0
  };
  for (const Case& c : cases) {
    double m3[3] = {7, 7, 7}, dm3[9] = {7, 7, 7, 7, 7, 7, 7, 7, 7};
    dexpect(c.tau, c.alpha, c.beta, c.tl, c.tu, m3, dm3);
    for (double v : m3) EXPECT_EQ(v, 0.0);
    for (double v : dm3) EXPECT_EQ(v, 0.0);
  }
}

struct Parms {
  double tau, alpha, beta;
};
const Parms kWholeSupportCases[] = {
    {1.8, 16.0, 0.075},   // mc = (3, 0.09, 0.5)
    {4.2, 16.0, -0.075},  // mc = (3, 0.09, -0.5)
    {2.0, 1.3, 0.4},      // strong positive skew
    {6.0, 100.0, -0.03},  // mc = (3, 0.09, -0.2)
};

TEST(Dexpect, WholeSupportGivesThePopulationMoments) {
  for (const Parms& c : kWholeSupportCases) {
    const double p[3] = {c.tau, c.alpha, c.beta};
    double mn[3], m3[3], dm3[9];
    p2mn(p, mn);
    dexpect(c.tau, c.alpha, c.beta, -1e19, 1e19, m3, dm3);
    for (int k = 0; k < 3; ++k) {
      EXPECT_NEAR(m3[k], mn[k], 1e-12 * std::fabs(mn[k])) << "alpha = " << c.alpha << ", k = " << k + 1;
    }
  }
}

// Conditional moments and their parameter derivatives, computed offline with
// mpmath (40 digits): E[Z^k | l < Z < u] = Gamma(a + k)/Gamma(a) times a
// ratio of regularised incomplete gamma differences, shifted binomially to
// X = tau + beta Z, and differentiated numerically in tau, alpha and beta.
struct DexpectRef {
  double tau, alpha, beta, tl, tu;
  double m3[3];
  double dm3[9];  // by columns: d/dtau, d/dalpha, d/dbeta
};
const DexpectRef kDexpectRefs[] = {
    {1.8, 16.0, 0.075, 2.7, 3.4,
     {3.0104566314368157, 9.096563314622616, 27.589255229005218},
     {0.3486534985873345, 2.1046801645657593, 9.552357328973551, 0.02778093632997042,
      0.16808332754844504, 0.7645983580098289, 5.993632864127296, 36.34593337150252,
      165.71062778156434}},
    // lower threshold below the lower bound tau: the clamped bound adds nothing
    {1.8, 16.0, 0.075, 1.0, 2.9,
     {2.7178118348399893, 7.403925713168936, 20.215354332079663},
     {0.3768321934500321, 1.9943841907039312, 7.935978193343583, 0.020630377471941883,
      0.10960239300785198, 0.4377232390840109, 3.097696635133663, 16.511538587203457,
      66.15313739129581}},
    {4.2, 16.0, -0.075, 2.5, 3.3,
     {2.967807527346752, 8.848961107669064, 26.502965521517503},
     {0.40516608829649514, 2.3905656632766146, 10.613233284733298, -0.03300880652867376,
      -0.19418913203383698, -0.859640292264588, 7.303037918759299, 42.83593546286231,
      189.0715490330023}},
    {1.8, 16.0, 0.075, -1e19, 2.8,
     {2.6523671163668143, 7.047656808655034, 18.75853801816014},
     {0.315706065913509, 1.63214025360868, 6.3409384590326185, 0.016085267263644825,
      0.08342847890142442, 0.3251394423744059, 2.2409757637376466, 11.65597359019452,
      45.549804277476824}},
    {4.2, 16.0, -0.075, 3.3, 1e19,
     {3.4187568297068807, 11.696761264925334, 40.04984828326047},
     {0.2632557997912093, 1.8325241834071586, 9.574975525686499, -0.012333610397259508,
      -0.08568348695095651, -0.44678822445605565, 1.5756452014027655, 10.927257483749193,
      56.878261947963274}},
    {2.0, 1.3, 0.4, 2.1, 3.0,
     {2.4352063459640476, 5.987233072387659, 14.865279432291517},
     {0.12749089562409247, 0.6214409881883689, 2.286276258681529, 0.13824569671694392,
      0.6826643159609954, 2.544209904007402, 0.35626953102556697, 1.7820716227954319,
      6.7270212296676215}},
};

TEST(Dexpect, MatchesHighPrecisionReference) {
  for (const DexpectRef& c : kDexpectRefs) {
    SCOPED_TRACE("tau = " + std::to_string(c.tau) + ", tl = " + std::to_string(c.tl) +
                 ", tu = " + std::to_string(c.tu));
    double m3[3], dm3[9];
    dexpect(c.tau, c.alpha, c.beta, c.tl, c.tu, m3, dm3);
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(m3[k], c.m3[k], 1e-9 * std::fabs(c.m3[k]));
    for (int e = 0; e < 9; ++e) {
      EXPECT_NEAR(dm3[e], c.dm3[e], 1e-8 * max_abs(c.dm3 + 3 * (e / 3), 3)) << "element " << e;
    }
  }
}

// ---------------------------------------------------------------- dpdm

// Five-point central-difference Jacobian of p2mn with respect to the
// parameters (tau, alpha, beta), by columns.
void p2mn_jacobian(const double* p, double* jac) {
  for (int j = 0; j < 3; ++j) {
    const double h = 1e-4 * std::max(1.0, std::fabs(p[j]));
    double f[4][3];
    const double steps[4] = {-2 * h, -h, h, 2 * h};
    for (int s = 0; s < 4; ++s) {
      double q[3] = {p[0], p[1], p[2]};
      q[j] += steps[s];
      p2mn(q, f[s]);
    }
    for (int i = 0; i < 3; ++i) {
      jac[i + 3 * j] = (8.0 * (f[2][i] - f[1][i]) - (f[3][i] - f[0][i])) / (12.0 * h);
    }
  }
}

TEST(Dpdm, IsTheInverseOfTheJacobianOfP2mn) {
  for (const Parms& c : kWholeSupportCases) {
    SCOPED_TRACE("alpha = " + std::to_string(c.alpha) + ", beta = " + std::to_string(c.beta));
    const double p[3] = {c.tau, c.alpha, c.beta};
    double jact[9], jp[9];
    dpdm(p, jact);
    p2mn_jacobian(p, jp);
    // jact * jp must be the identity; each element is scaled by the size of
    // the terms that add up to it.
    for (int i = 1; i <= 3; ++i) {
      for (int j = 1; j <= 3; ++j) {
        double sum = 0.0, size = 0.0;
        for (int k = 1; k <= 3; ++k) {
          sum += at(jact, i, k) * at(jp, k, j);
          size += std::fabs(at(jact, i, k) * at(jp, k, j));
        }
        EXPECT_NEAR(sum, i == j ? 1.0 : 0.0, 1e-8 * size) << "(" << i << ", " << j << ")";
      }
    }
  }
}

// ---------------------------------------------------------------- expmomderiv

TEST(Expmomderiv, WholeSupportGivesTheIdentity) {
  for (const Parms& c : kWholeSupportCases) {
    SCOPED_TRACE("alpha = " + std::to_string(c.alpha) + ", beta = " + std::to_string(c.beta));
    const double p[3] = {c.tau, c.alpha, c.beta};
    double jac[9];
    expmomderiv(p, -1e19, 1e19, jac);
    // Tolerance: rounding relative to the magnitudes of the products summed
    // in the chain rule.  The map from mn to the parameters is ill-conditioned
    // for a mean far from 0 and a small skew: the third central moment is a
    // difference of terms some 1e4 times larger.
    double m3[3], dm3[9], jact[9];
    dexpect(c.tau, c.alpha, c.beta, -1e19, 1e19, m3, dm3);
    dpdm(p, jact);
    for (int i = 1; i <= 3; ++i) {
      for (int j = 1; j <= 3; ++j) {
        double size = 0.0;
        for (int k = 1; k <= 3; ++k) size += std::fabs(at(dm3, i, k) * at(jact, k, j));
        EXPECT_NEAR(at(jac, i, j), i == j ? 1.0 : 0.0, 1e-10 * size) << "(" << i << ", " << j << ")";
      }
    }
  }
}

// Jacobians of the conditional moments with respect to the population
// non-central moments, computed offline with mpmath (40 digits): the moments
// mapped to (tau, alpha, beta) by the closed-form inverse of the moment
// formulas, the conditional moments as in the dexpect reference, and the
// derivative taken numerically in each mn_j.
struct ExpmomRef {
  double mc[3];
  double xmin, xmax;
  double jac[9];  // by columns
};
const ExpmomRef kExpmomRefs[] = {
    {{3.0, 0.09, 0.5}, -1e19, 2.8,
     {74.30067988810164, 376.93221382126995, 1437.5745427179875, -23.16877164679767,
      -117.4451951735827, -447.575036985027, 2.384585847399996, 12.078148055512832,
      45.99254190140107}},
    {{3.0, 0.09, -0.5}, 3.3, 1e19,
     {67.75319303927583, 476.04898856213623, 2510.9717467033906, -24.51461131117338,
      -172.1923328726426, -907.9672169531295, 2.9188753438780957, 20.49642584734604,
      108.04571069090844}},
    {{2.5, 0.25, 1.2}, 2.0, 3.0,
     {-13.139047440406129, -64.29566467354387, -237.74180509884485, 4.954817144535398,
      24.20611535797282, 89.3588992839398, -0.5835918847410455, -2.846128195219632,
      -10.488608459568974}},
    {{3.2, 0.1, 0.4}, -1e19, 3.69897,
     {-15.318262270420888, -121.14903812666849, -679.002827044222, 5.711252074030181,
      43.095682106504796, 234.46134009857084, -0.6587093853659802, -4.825907727824363,
      -25.735757539505485}},
};

TEST(Expmomderiv, MatchesHighPrecisionReferenceForCensoredRegions) {
  for (const ExpmomRef& c : kExpmomRefs) {
    SCOPED_TRACE("skew = " + std::to_string(c.mc[2]) + ", interval " + std::to_string(c.xmin) +
                 " to " + std::to_string(c.xmax));
    double p[3], jac[9];
    m2p(c.mc, p);
    expmomderiv(p, c.xmin, c.xmax, jac);
    const double size = max_abs(c.jac, 9);
    for (int e = 0; e < 9; ++e) EXPECT_NEAR(jac[e], c.jac[e], 1e-7 * size) << "element " << e;
  }
}

// Jacobians over censored tails at every probability level of the
// threshold, from tests/reference/gen_expmomderiv.py (mpmath, 40 digits):
// the parameters (tau, alpha, beta) of mean 0, variance 0.09 or 1 and skews
// from 0.01 to 1.5 of either sign, the intervals below and above the
// population quantiles of probability 1e-5 to 0.99999 and below and above 4
// sd under the mean.
struct ExpmomTableCase {
  double parms[3];
  double xmin, xmax;
  double jac[9];  // by columns
};
const ExpmomTableCase kExpmomTable[] = {
#include "emafit/reference/expmomderiv.inc"
};

// Jacobians at skews 0.002 to 3.5 in magnitude (shapes 1e6 to 0.33), over
// tails and short intervals in the body and within 1e-2 and 1e-4 standard
// deviations of the bound of the support, from
// tests/reference/gen_expmomderiv_bounds.py (mpmath.diff of the closed form,
// score integrals at the largest shapes).
const ExpmomTableCase kExpmomBoundsTable[] = {
#include "emafit/reference/expmomderiv_bounds.inc"
};

// Distance, in standard deviations, from the nearer end of the interval to
// the bound of the support (tau).
double ends_from_bound(const ExpmomTableCase& c) {
  const double sd = std::fabs(c.parms[2]) * std::sqrt(c.parms[1]);
  return std::min(std::fabs(c.xmin - c.parms[0]), std::fabs(c.xmax - c.parms[0])) / sd;
}

// Every element within rel_tol of itself plus abs_tol of the largest
// element; for intervals with an end within 1e-2 sd of the bound of the
// support, within 1e-6 and 1e-7.  There the skew's step shrinks to keep the
// stencil from crossing the moving bound (to 1e-10 at skew 0.002), and a
// tail of mass 1e-44 next to the bound has moments good to some 1e-7.
void expect_table(const char* property, const ExpmomTableCase* begin, const ExpmomTableCase* end,
                  double rel_tol, double abs_tol) {
  LargestError worst(property);
  for (const ExpmomTableCase* c = begin; c != end; ++c) {
    std::ostringstream os;
    os.precision(17);
    os << "tau " << c->parms[0] << " alpha " << c->parms[1] << " beta " << c->parms[2]
       << ", interval " << c->xmin << " to " << c->xmax;
    SCOPED_TRACE(os.str());
    double jac[9];
    expmomderiv(c->parms, c->xmin, c->xmax, jac);
    const double size = max_abs(c->jac, 9);
    const bool near_bound = ends_from_bound(*c) <= 1.01e-2;
    const double rel = near_bound ? 1e-6 : rel_tol;
    const double abs = near_bound ? 1e-7 : abs_tol;
    for (int e = 0; e < 9; ++e) {
      const double tol = rel * std::fabs(c->jac[e]) + abs * size;
      const double err = std::fabs(jac[e] - c->jac[e]);
      EXPECT_LE(err, tol) << "element " << e << ": " << jac[e] << ", reference " << c->jac[e];
      worst.see(err / tol);
    }
  }
}

TEST(Expmomderiv, MatchesHighPrecisionTableAcrossSkewsAndThresholds) {
  expect_table("largest_error_over_tolerance", std::begin(kExpmomTable), std::end(kExpmomTable),
               1e-8, 1e-12);
}

TEST(Expmomderiv, MatchesHighPrecisionTableAtExtremeSkewsAndNextToTheBound) {
  expect_table("largest_error_over_tolerance", std::begin(kExpmomBoundsTable),
               std::end(kExpmomBoundsTable), 1e-8, 1e-12);
}

}  // namespace
}  // namespace torrenta
