#include "probfun/distributions.h"

#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>

#include "numerics/normal_functions.h"
#include "utilityfuncs/fortran_format.h"
#include "utilityfuncs/run_stop.h"
#include "console_capture.h"

namespace torrenta {
namespace {

void expect_rel(double got, double want, double rel, const std::string& what) {
  EXPECT_NEAR(got, want, rel * std::fabs(want)) << what;
}

// Relative tolerance, but never below the rounding of a value near 1 (ln of
// a probability that rounds to 1).
void expect_rel_or_ulp(double got, double want, double rel, const std::string& what) {
  EXPECT_NEAR(got, want, std::max(rel * std::fabs(want), 2.3e-16)) << what;
}

// ---------------------------------------------------------------- normal

TEST(NormalFunctions, CentreValuesUseTheSinglePrecisionConstant) {
  EXPECT_EQ(fp_z_pdf(0.0), 0.3989422917366028);
  // The direct value carries the error-function fit's 1.2e-7.
  EXPECT_NEAR(fp_z_cdf(0.0), 0.5, 6e-8);
}

// Reference values computed offline with mpmath (40 digits): the tail series
// c * exp(-x^2/2) * S(x) / |x| with c = 0.3989422917366028 and S the
// Mills-ratio series closed by 12.5 (for x > 0 the value is 1 - Phi).
TEST(NormalFunctions, TailsBeyondSixAndAHalfAreTheAsymptoticSeries) {
  struct Case {
    double x;
    double tail;
  };
  const Case cases[] = {
      {-6.5, 4.0160007007407743e-11}, {-7.0, 1.2798125804147536e-12},
      {-8.0, 6.2209607510626212e-16}, {-10.0, 7.6198532406640278e-24},
      {-20.0, 2.7536241968451153e-89}, {-37.0, 5.7255713852055636e-300},
      {6.5, 4.0160007007407743e-11},  {7.0, 1.2798125804147536e-12},
      {8.0, 6.2209607510626212e-16},
  };
  for (const Case& c : cases) {
    if (c.x < 0) {
      expect_rel(fp_z_cdf(c.x), c.tail, 1e-13, "x = " + std::to_string(c.x));
    } else {
      EXPECT_NEAR(fp_z_cdf(c.x), 1.0 - c.tail, 2.3e-16) << "x = " << c.x;
    }
  }
  // The exact Phi(-7) is 1.279812543885835e-12: the series carries the
  // single-precision constant's relative error of about 2.9e-8.
  EXPECT_NEAR(fp_z_cdf(-7.0) / 1.279812543885835e-12 - 1.0, 2.854e-8, 0.01e-8);
}

// Across the switch points the blend must not jump.  Over the step 2 eps
// the distribution function itself rises by 2 eps phi(x).  Below -6 the
// direct value is 1 - (2 - erfc)/2, a multiple of 1.1e-16, so at -6 the
// check holds to that granularity; at -6.5 the asymptotic side is smooth and
// the check is tight: a reversed or misplaced ramp shows there as a jump of
// the direct value's error, about 1e-16 against a tail of 4e-11.
TEST(NormalFunctions, ContinuousAtTheBlendLimits) {
  const double eps = 1e-9;
  struct Case {
    double x, lower_tol;
  };
  const Case cases[] = {{6.0, 2.3e-16}, {6.5, 1e-10 * 4.016e-11}};
  for (const Case& c : cases) {
    const double rise = 2 * eps * std::exp(-c.x * c.x / 2) / std::sqrt(2 * std::acos(-1.0));
    const double lower_jump = fp_z_cdf(-c.x + eps) - fp_z_cdf(-c.x - eps) - rise;
    EXPECT_LT(std::fabs(lower_jump), c.lower_tol) << "x = " << -c.x;
    const double upper_jump = fp_z_cdf(c.x + eps) - fp_z_cdf(c.x - eps);
    EXPECT_LE(std::fabs(upper_jump), 2.3e-16) << "x = " << c.x;
  }
  // Halfway through the blend the weight is exactly 1/2.  The asymptotic
  // value at -6.25 is 2.0522634868487406e-10 (mpmath, as above); the direct
  // value is the kernel's.
  EXPECT_NEAR(fp_z_cdf(-6.25), 0.5 * 2.0522634868487406e-10 + 0.5 * dnordf(-6.25), 1e-24);
}

// Reference: mpmath ln Phi(x), phi(x)/Phi(x), phi(x)/(1 - Phi(x)).
TEST(NormalFunctions, SpZRatioAndHazard) {
  struct Case {
    double x, logphi, a, g;
  };
  const Case cases[] = {
      {-8.0, -35.01343715991455, 8.1213681122361127, 5.0522710835368954e-15},
      {-3.0, -6.6077262215103495, 3.2830986549304365, 0.0044378390421256638},
      {0.0, -0.69314718055994531, 0.79788456080286536, 0.79788456080286536},
      {2.0, -0.023012909328963488, 0.055247862678989959, 2.3732155328228409},
      {8.0, -6.2209605742717861e-16, 5.0522710835368954e-15, 8.1213681122361127},
  };
  for (const Case& c : cases) {
    double f, phi, logphi, a, g;
    sp_z(c.x, f, phi, logphi, a, g);
    const std::string at = "x = " + std::to_string(c.x);
    EXPECT_EQ(f, fp_z_pdf(c.x)) << at;
    EXPECT_EQ(phi, fp_z_cdf(c.x)) << at;
    expect_rel_or_ulp(logphi, c.logphi, 1e-6, at + " logphi");
    expect_rel(a, c.a, 1e-6, at + " a");
    expect_rel(g, c.g, 1e-6, at + " g");
  }
}

// ---------------------------------------------------------------- gamma

// Reference: mpmath x^(a-1) e^-x / Gamma(a); both sides of the switch at
// alpha + x = 100 (log-gamma path, about 1e-10 relative).
TEST(GammaFunctions, OneParameterDensity) {
  struct Case {
    double x, alpha, pdf;
  };
  const Case cases[] = {
      {0.5, 0.5, 0.4839414490382867},     {2.0, 3.0, 0.27067056647322538},
      {10.0, 4.5, 0.012342721456897703},  {50.0, 49.5, 0.05590133272444297},
      {50.5, 49.5, 0.054936571126497747}, {150.0, 200.0, 2.0050703837712039e-5},
      {1e-3, 0.2, 54.660449320985235},
  };
  for (const Case& c : cases) {
    expect_rel(fp_g1_pdf(c.x, c.alpha), c.pdf, 1e-9, "x = " + std::to_string(c.x));
  }
  EXPECT_EQ(fp_g1_pdf(0.0, 2.0), 0.0);
  EXPECT_EQ(fp_g1_pdf(-1.0, 2.0), 0.0);
  EXPECT_EQ(fp_g1_pdf(1.0, 0.0), 0.0);
}

TEST(GammaFunctions, ScaledShiftedAndReflectedDensities) {
  const double two[] = {16.0, 0.075};
  const double refl[] = {16.0, -0.075};
  const double three[] = {1.8, 16.0, 0.075};
  // X = 0.075 G: its density at 1.2 is the gamma(16) density at 16
  // (mpmath) over 0.075.
  const double g16 = 0.09921753162215582;
  expect_rel(fp_g2_pdf(1.2, two), g16 / 0.075, 1e-9, "two-parameter");
  expect_rel(fp_g2_pdf(-1.2, refl), g16 / 0.075, 1e-9, "reflected");
  expect_rel(fp_g3_pdf(3.0, three), g16 / 0.075, 1e-9, "three-parameter");
  EXPECT_EQ(fp_g2_pdf(1.2, refl), 0.0);
}

// Reference: mpmath regularized lower incomplete gamma P(a, x).
TEST(GammaFunctions, DistributionFunctions) {
  struct Case {
    double x, alpha, cdf;
  };
  const Case cases[] = {
      {0.5, 0.5, 0.6826894921370859},  {2.0, 3.0, 0.32332358381693654},
      {10.0, 4.5, 0.98208759547015673}, {30.0, 16.0, 0.99805252022212769},
      {12.0, 16.0, 0.15558434754981682},
  };
  for (const Case& c : cases) {
    const std::string at = "x = " + std::to_string(c.x);
    expect_rel(fp_g1_cdf(c.x, c.alpha), c.cdf, 1e-9, at);
    const double beta = 0.25;
    const double two[] = {c.alpha, beta};
    const double refl[] = {c.alpha, -beta};
    const double three[] = {-1.5, c.alpha, beta};
    expect_rel(fp_g2_cdf(c.x * beta, two), c.cdf, 1e-9, at + " scaled");
    EXPECT_NEAR(fp_g2_cdf(-c.x * beta, refl), 1.0 - c.cdf, 1e-9) << at << " reflected";
    expect_rel(fp_g3_cdf(c.x * beta - 1.5, three), c.cdf, 1e-9, at + " shifted");
  }
  const double step[] = {2.0, 0.0};
  EXPECT_EQ(fp_g2_cdf(0.1, step), 1.0);
  EXPECT_EQ(fp_g2_cdf(0.0, step), 0.0);
  EXPECT_EQ(fp_g2_cdf(-0.1, step), 0.0);
}

// Reference: mpmath root of P(a, x) = p.
TEST(GammaFunctions, Quantiles) {
  struct Case {
    double p, alpha, x;
  };
  const Case cases[] = {
      {0.01, 16.0, 8.1811077738328999}, {0.5, 16.0, 15.66792954431725},
      {0.99, 16.0, 26.74288591811768},  {0.3, 0.5, 0.074235930916272719},
      {0.9, 1.0, 2.3025850929940459},   {1e-6, 4.0, 0.070992391358621097},
  };
  for (const Case& c : cases) {
    const std::string at = "p = " + std::to_string(c.p);
    expect_rel(fp_g1_icdf(c.p, c.alpha), c.x, 1e-7, at);
    const double two[] = {c.alpha, 0.5};
    const double refl[] = {c.alpha, -0.5};
    const double three[] = {2.0, c.alpha, 0.5};
    expect_rel(fp_g2_icdf(c.p, two), 0.5 * c.x, 1e-7, at + " scaled");
    // A reflected gamma: its 1 - p quantile is beta times the p quantile.
    expect_rel(fp_g2_icdf(1.0 - c.p, refl), -0.5 * c.x, 1e-7, at + " reflected");
    expect_rel(fp_g3_icdf(c.p, three) - 2.0, 0.5 * c.x, 1e-7, at + " shifted");
  }
  // The reflected quantile still rises with p and inverts the reflected
  // distribution function.
  const double refl[] = {16.0, -0.5};
  EXPECT_LT(fp_g2_icdf(0.1, refl), fp_g2_icdf(0.9, refl));
  for (double p : {0.001, 0.1, 0.5, 0.9, 0.999}) {
    EXPECT_NEAR(fp_g2_cdf(fp_g2_icdf(p, refl), refl), p, 2e-9) << "p = " << p;
  }
}

TEST(GammaFunctions, QuantileLimits) {
  EXPECT_EQ(fp_g1_icdf(1.5, 3.0), 9e99);
  EXPECT_EQ(fp_g1_icdf(1e-12, 3.0), 0.0);
  EXPECT_EQ(fp_g1_icdf(9.9e-10, 3.0), 0.0);
  EXPECT_EQ(fp_g1_icdf(1.0, 3.0), 5e98);
  ConsoleCapture cap;
  const double flat[] = {3.0, 0.0};
  fp_g2_icdf(0.5, flat);
  EXPECT_EQ(cap.text(), "  INVALID PARAMETERS;  BETA = 0\n");
}

// Reference: mpmath quadrature of x^k x^(a-1) e^-x over the interval
// (clipped at 0) divided by that of x^(a-1) e^-x.
TEST(GammaFunctions, TruncatedMoments) {
  struct Case {
    double alpha, tl, tu;
    int k;
    double mom;
  };
  const Case cases[] = {
      {16.0, 10.0, 20.0, 1, 15.137087854969573}, {16.0, 10.0, 20.0, 3, 3766.4502478204051},
      {16.0, 0.0, 1e3, 2, 272.0},                {16.0, -5.0, 1e3, 2, 272.0},
      {2.5, 0.0, 1.0, 4, 0.32479729328500054},   {2.5, -3.0, 1.0, 4, 0.32479729328500054},
      {4.0, 5.0, 7.0, 6, 45436.113363054863},    {0.5, 0.1, 0.2, 2, 0.022237449210827039},
      {2.0, 20.0, 30.0, 2, 444.06038796772683},
  };
  for (const Case& c : cases) {
    const std::string at = "alpha = " + std::to_string(c.alpha) + " [" + std::to_string(c.tl) +
                           ", " + std::to_string(c.tu) + "] k = " + std::to_string(c.k);
    expect_rel(fp_g1_mom_trc(c.alpha, c.tl, c.tu, c.k), c.mom, 1e-8, at);
    EXPECT_EQ(fp_g1_mom_trc(c.alpha, c.tl, c.tu, 0), 1.0) << at;
    // Y = beta G with beta = +-0.5: E[Y^k] = beta^k E[G^k] over the mapped
    // interval (its bounds exchange for the negative scale).
    const double pos[] = {c.alpha, 0.5};
    const double neg[] = {c.alpha, -0.5};
    const double scale = std::pow(0.5, c.k);
    const double sign = c.k % 2 ? -1.0 : 1.0;
    expect_rel(fp_g2_mom_trc(pos, 0.5 * c.tl, 0.5 * c.tu, c.k), scale * c.mom, 1e-8, at);
    expect_rel(fp_g2_mom_trc(neg, -0.5 * c.tu, -0.5 * c.tl, c.k), sign * scale * c.mom, 1e-8,
               at + " reflected");
  }
}

TEST(GammaFunctions, TruncatedMomentsWithoutProbability) {
  // A point interval gives the point's powers.
  EXPECT_EQ(fp_g1_mom_trc(3.0, 2.0, 2.0, 3), 8.0);
  // Wholly below the support the upper bound stays: its powers.
  EXPECT_EQ(fp_g1_mom_trc(2.0, -3.0, -1.0, 3), -1.0);
  // Far above the mean the interval holds no probability: the lower bound.
  EXPECT_EQ(fp_g1_mom_trc(2.0, 900.0, 1000.0, 2), 810000.0);
  // Far below the mean of a large shape: P(1000, 2) underflows, so the
  // upper bound.
  EXPECT_EQ(fp_g1_mom_trc(1000.0, 1.0, 2.0, 2), 4.0);
}

// ---------------------------------------------------------------- choose

// Reference: mpmath binomial; above n = 169 the log-gamma path holds about
// 1e-9 relative.
TEST(Choose, BinomialCoefficients) {
  struct Case {
    int n, k;
    double value, rel;
  };
  const Case cases[] = {
      {5, 2, 10.0, 0.0},
      {5, 0, 1.0, 0.0},
      {5, 5, 1.0, 0.0},
      {0, 0, 1.0, 0.0},
      {12, 6, 924.0, 0.0},
      {169, 1, 169.0, 1e-15},
      {170, 85, 9.144841845131555e49, 1e-8},
      {200, 100, 9.0548514656103281e58, 1e-8},
      {250, 3, 2573000.0, 1e-8},
  };
  for (const Case& c : cases) {
    EXPECT_NEAR(choose(c.n, c.k), c.value, c.rel * c.value) << "C(" << c.n << ", " << c.k << ")";
  }
  // ln C(1000, 500) = 689.47 is beyond e^500: the sentinel.
  EXPECT_EQ(choose(1000, 500), -99.0);
  // No subsets of negative size, instead of a read below the factorial table.
  EXPECT_EQ(choose(5, -1), 0.0);
  EXPECT_EQ(choose(200, -2), 0.0);
}

TEST(Choose, KAboveNStopsTheRun) {
  ConsoleCapture cap;
  EXPECT_THROW(choose(4, 5), RunStop);
  EXPECT_EQ(cap.text(), "  ERROR IN CHOOSE: (N,K) 4 5\n");
  EXPECT_THROW(choose(-1, 0), RunStop);
}

}  // namespace
}  // namespace torrenta
