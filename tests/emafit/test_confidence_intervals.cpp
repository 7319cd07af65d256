// Confidence limits of a quantile and the noncentral t inverse.
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>

#include "emafit/fit_state.h"
#include "emafit/confidence_intervals.h"
#include "utilityfuncs/fortran_format.h"
#include "utilityfuncs/run_stop.h"
#include "console_capture.h"

namespace torrenta {
namespace {

// 0.975 quantiles of Student's t (scipy.stats.t.ppf, offline), and for
// nu > 20 the normal approximation inverted in closed form, evaluated in
// 40-digit mpmath with the exact normal quantile 1.9599639845400542.
struct TQuantile {
  double nu;
  double t;
};
constexpr TQuantile kCentralT975[] = {
    {0.5, 164.55767352096103}, {0.7, 36.61141502986894}, {1.0, 12.706204736432095}, {2.5, 3.5746548420118773}, {5.0, 2.5705818366147395},
    {10.0, 2.2281388519649385}, {20.0, 2.0859634472658364}};
constexpr TQuantile kClosedForm975[] = {
    {20.5, 2.0868822914575409}, {30.0, 2.0440943028748718}, {100.0, 1.9841199161382931},
    {1000.0, 1.9623405099752424}, {1e6, 1.9599663568155303}};
// The closed form at nu = 20 (mpmath as above); the zero search must not give it.
constexpr double kClosedFormAt20 = 2.09037433831469;

// The normal quantile is computed in single precision (about 3e-7 relative
// at 0.975), which bounds the closed form's agreement with the exact reference.
constexpr double kSinglePrecisionRel = 1e-6;

TEST(TncInverse, CentralTUpToTwentyDegreesBySearch) {
  for (const TQuantile& c : kCentralT975) {
    // The zero search stops within 1e-6 |t| + 1e-6; AS 243 is good to about 1e-7.
    EXPECT_NEAR(fp_tnc_icdf(0.975, c.nu, 0.0), c.t, 4e-6 * std::fabs(c.t) + 4e-6) << "nu " << c.nu;
  }
  EXPECT_GT(std::fabs(fp_tnc_icdf(0.975, 20.0, 0.0) - kClosedFormAt20), 4e-3);
  // Lower quantiles, by symmetry; the search's starting interval misses them
  // and has to be widened.
  for (const TQuantile& c : kCentralT975) {
    EXPECT_NEAR(fp_tnc_icdf(0.025, c.nu, 0.0), -c.t, 4e-6 * std::fabs(c.t) + 4e-6) << "nu " << c.nu;
  }
}

TEST(TncInverse, ClosedFormAboveTwentyDegrees) {
  for (const TQuantile& c : kClosedForm975) {
    EXPECT_NEAR(fp_tnc_icdf(0.975, c.nu, 0.0), c.t, kSinglePrecisionRel * c.t) << "nu " << c.nu;
  }
  // It tends to the normal quantile.
  EXPECT_NEAR(fp_tnc_icdf(0.975, 1e12, 0.0), 1.9599639845400542, kSinglePrecisionRel * 2);
}

TEST(TncInverse, InvertsTheDistributionFunction) {
  struct RoundTrip {
    double t, nu, delta;
  };
  const RoundTrip cases[] = {{2.0, 5.0, 0.0},   {-1.3, 3.0, 0.0},  {0.7, 20.0, 0.0},
                             {3.0, 8.0, 1.5},   {-0.4, 12.0, -0.8}, {1.1, 1.0, 0.0},
                             {2.0, 20.5, 0.0},  {-2.5, 40.0, 0.0}, {1.7, 300.0, 0.6},
                             {0.3, 25.0, -1.2}};
  for (const RoundTrip& c : cases) {
    const double p = fp_tnc_cdf(c.t, c.nu, c.delta);
    const double back = fp_tnc_icdf(p, c.nu, c.delta);
    // Zero-search tolerances up to 20 degrees; above, the closed form undoes the
    // approximation up to the single-precision normal quantile and the 1e-7
    // accuracy of the normal distribution function.
    const double tol = c.nu <= 20.0 ? 4e-6 * std::fabs(c.t) + 4e-6 : 2e-6 * std::fabs(c.t) + 1e-6;
    EXPECT_NEAR(back, c.t, tol) << "t " << c.t << " nu " << c.nu << " delta " << c.delta;
  }
}

TEST(TncInverse, SearchedFunctionIsTheDistributionLessP) {
  const Ftncinv ftncinv{0.9, 7.0, 0.25};
  EXPECT_EQ(ftncinv(1.0), fp_tnc_cdf(1.0, 7.0, 0.25) - 0.9);
}

TEST(TncInverse, FailedSearchReportsAndDoesNotWaitAtEndOfInput) {
  // 1 - p below 1e-9: the chi-square quantile is 0, so the bracket cannot be
  // formed.  The keyboard is at end of input: the wait must return at once.
  ConsoleCapture capture("");
  EXPECT_EQ(fp_tnc2_icdf(1.0 - 1e-12, 5.0, 0.0), 0.0);
  EXPECT_NE(capture.text().find("ERROR IN FP_TNC2_ICDF"), std::string::npos);
}

TEST(TncInverse, FailedSearchConsumesOneLine) {
  std::istringstream keys("first\nsecond\n");
  std::ostringstream out;
  set_console_stream(&out);
  set_keyboard_stream(&keys);
  EXPECT_EQ(fp_tnc2_icdf(1.0 - 1e-12, 5.0, 0.0), 0.0);
  std::string rest;
  std::getline(keys, rest);
  set_console_stream(nullptr);
  set_keyboard_stream(nullptr);
  EXPECT_EQ(rest, "second");
}

TEST(TncDistribution, NormalApproximationWhenTheSeriesFails) {
  // tp = 35, nu = 10, delta = 30: AS 243 cannot reach its error bound in 100
  // terms (checked offline with a transcription of AS 243).  Reference:
// Phi((35 (1 - 1/40) - 30) / sqrt(35^2/20 + 1)) in mpmath.
  ConsoleCapture capture;
  // The normal distribution function is good to about 1e-7.
  EXPECT_NEAR(fp_tnc_cdf(35.0, 10.0, 30.0), 0.69945111211456631, 1e-7);
  EXPECT_NE(capture.text().find("TROUBLE IN FP_TNC_CDF:TP,NU,DELTA"), std::string::npos);
}

TEST(TncDistribution, CentralTAndNormalApproximation) {
  ConsoleCapture capture;
  // Student t (scipy.stats.t.cdf, offline).
  EXPECT_NEAR(fp_tnc_cdf(2.228, 10.0, 0.0), 0.9749941140914443, 1e-7);
  EXPECT_NEAR(fp_tnc_cdf(-1.5, 4.0, 0.0), 0.10399999999999991, 1e-7);
  // Above 20 degrees the normal approximation (mpmath, as above).
  EXPECT_NEAR(fp_tnc_cdf(2.0, 30.0, 0.5), 0.92453173578363201, 1e-7);
  EXPECT_EQ(capture.text(), "");
}

// ---- ci_ema_m3

struct Limits {
  double low, high;
};

Limits limits(double yp, double v_yp, double cov, double v_syp) {
  const double cv[4] = {v_yp, cov, cov, v_syp};
  const double eps[1] = {0.95};
  Limits l{};
  ci_ema_m3(yp, cv, 1, eps, &l.low, &l.high);
  return l;
}

// Var(Syp) that gives nu degrees of freedom for the given Var(yp) and Cov.
double v_syp_for(double nu, double v_yp, double cov) { return v_yp * 0.5 / nu + cov * cov / v_yp; }

TEST(CiEmaM3, SymmetricWithoutCorrelation) {
  const double yp = 3.2, v = 0.0144;
  for (const TQuantile& c : {kCentralT975[5], kClosedForm975[1], kClosedForm975[3]}) {
    const Limits l = limits(yp, v, 0.0, v_syp_for(c.nu, v, 0.0));
    EXPECT_NEAR(l.high - yp, 0.12 * c.t, 1e-5) << "nu " << c.nu;
    EXPECT_NEAR(yp - l.low, 0.12 * c.t, 1e-5) << "nu " << c.nu;
    EXPECT_NEAR(l.high - yp, yp - l.low, 1e-14);
  }
}

TEST(CiEmaM3, HalfWidthDivisors) {
  // nu = 30 (closed form t = 2.04409...); beta1 = cov / v.
  const double yp = 3.0, v = 0.01, sd = 0.1, t = kClosedForm975[1].t, nu = 30.0;
  struct Case {
    double beta1;
    double c_up, c_lo;
  };
  const Case cases[] = {
      {0.3, 0.5, 1.0 + 0.3 * t},    // beta1 t >= 0.5: upper divisor held at 0.5
      {-0.3, 1.0 + 0.3 * t, 0.5},   // beta1 t <= -0.5: lower divisor held at 0.5
      {0.1, 1.0 - 0.1 * t, 1.0 + 0.1 * t},
      {0.5 / t, 0.5, 1.5},          // exactly 0.5: "greater than" fails, 0.5 either way
  };
  for (const Case& c : cases) {
    const double cov = c.beta1 * v;
    const Limits l = limits(yp, v, cov, v_syp_for(nu, v, cov));
    EXPECT_NEAR(l.high - yp, sd * t / c.c_up, 1e-6) << "beta1 " << c.beta1;
    EXPECT_NEAR(yp - l.low, sd * t / c.c_lo, 1e-6) << "beta1 " << c.beta1;
  }
}

TEST(CiEmaM3, SmallDegreesOfFreedomReplacedWithWarning) {
  const double yp = 3.0, v = 0.01;
  Limits at_min{};
  {
    ConsoleCapture capture;
    at_min = limits(yp, v, 0.0, v_syp_for(0.5, v, 0.0));
    const std::string out = capture.text();
    EXPECT_NE(out.find("warning: ci_ema_m3"), std::string::npos);
    EXPECT_NE(out.find("estimated nu too small"), std::string::npos);
    EXPECT_NE(out.find("value replaced with"), std::string::npos);
    EXPECT_NEAR(at_min.high - yp, 0.1 * kCentralT975[0].t, 1e-3);
  }
  {
    ConsoleCapture capture;
    const Limits below = limits(yp, v, 0.0, v_syp_for(0.2, v, 0.0));
    EXPECT_NE(capture.text().find("warning: ci_ema_m3"), std::string::npos);
    EXPECT_EQ(below.low, at_min.low);
    EXPECT_EQ(below.high, at_min.high);
  }
  {
    ConsoleCapture capture;
    limits(yp, v, 0.0, v_syp_for(0.51, v, 0.0));
    EXPECT_EQ(capture.text().find("warning"), std::string::npos);
  }
}

TEST(CiEmaM3, SeveralLevels) {
  // Level 0.9 uses the 0.95 quantile: scipy.stats.t.ppf(0.95, 10) = 1.8124611228107335.
  const double v = 0.04;
  const double cv[4] = {v, 0.0, 0.0, v_syp_for(10.0, v, 0.0)};
  const double eps[2] = {0.9, 0.95};
  double lo[2], hi[2];
  ci_ema_m3(2.5, cv, 2, eps, lo, hi);
  EXPECT_NEAR(hi[0] - 2.5, 0.2 * 1.8124611228107335, 2e-6);
  EXPECT_NEAR(hi[1] - 2.5, 0.2 * kCentralT975[5].t, 2e-6);
  EXPECT_NEAR(2.5 - lo[1], 0.2 * kCentralT975[5].t, 2e-6);
}

}  // namespace
}  // namespace torrenta
