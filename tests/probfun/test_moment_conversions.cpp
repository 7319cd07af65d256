// Conversions between central moments, non-central moments and Pearson
// Type III parameters.  Expected values are worked by hand from
// X = tau + beta*G, G ~ gamma(alpha): E[G] = alpha, E[G^2] = alpha(alpha+1),
// E[G^3] = alpha(alpha+1)(alpha+2).
#include "probfun/moment_conversions.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace torrenta {
namespace {

struct Triple {
  double v[3];
};

void expect_near3(const double* got, const double* want, double rel, const char* what) {
  for (int k = 0; k < 3; ++k) {
    EXPECT_NEAR(got[k], want[k], rel * std::max(1.0, std::fabs(want[k]))) << what << " element " << k + 1;
  }
}

// ---------------------------------------------------------------------------
// Hand-worked values

struct MomentsParmsCase {
  const char* what;
  Triple mc;
  Triple parms;
};

TEST(MomentConversionsByHand, CentralMomentsAndParameters) {
  const std::vector<MomentsParmsCase> cases = {
      // alpha = 4/0.25 = 16, beta = sqrt(0.09/16) = 0.075, tau = 3 - 1.2
      {"positive skew", {{3, 0.09, 0.5}}, {{1.8, 16, 0.075}}},
      // beta negative, tau above the mean
      {"negative skew", {{3, 0.09, -0.5}}, {{4.2, 16, -0.075}}},
      // alpha = 1, beta = 2, tau = -1: exponential shifted
      {"skew 2", {{1, 4, 2}}, {{-1, 1, 2}}},
  };
  for (const auto& tc : cases) {
    double p[3];
    m2p(tc.mc.v, p);
    expect_near3(p, tc.parms.v, 1e-15, tc.what);
    double m[3];
    p2m(tc.parms.v, m);
    expect_near3(m, tc.mc.v, 1e-15, tc.what);
  }
}

struct ParmsNoncentralCase {
  const char* what;
  Triple parms;
  Triple mc;
  Triple mn;
};

TEST(MomentConversionsByHand, NoncentralMoments) {
  const std::vector<ParmsNoncentralCase> cases = {
      // tau 1, alpha 2, beta 3: E[X] = 7, E[X^2] = 1 + 2*3*2 + 9*6 = 67,
      // E[X^3] = 1 + 3*3*2 + 3*9*6 + 27*24 = 829; variance 18, skew 2/sqrt(2).
      {"tau 1 alpha 2 beta 3", {{1, 2, 3}}, {{7, 18, std::sqrt(2.0)}}, {{7, 67, 829}}},
      // tau 0, alpha 4, beta -0.5: E[X] = -2, E[X^2] = 20*0.25 = 5,
      // E[X^3] = -120/8 = -15; variance 1, skew -1.
      {"negative beta", {{0, 4, -0.5}}, {{-2, 1, -1}}, {{-2, 5, -15}}},
  };
  for (const auto& tc : cases) {
    double out[3];
    p2mn(tc.parms.v, out);
    expect_near3(out, tc.mn.v, 1e-15, tc.what);
    m2mn(tc.mc.v, out);
    expect_near3(out, tc.mn.v, 1e-14, tc.what);
    mn2m(tc.mn.v, out);
    expect_near3(out, tc.mc.v, 1e-14, tc.what);
    mn2p(tc.mn.v, out);
    expect_near3(out, tc.parms.v, 1e-14, tc.what);
  }
}

TEST(MomentConversionsByHand, ZeroSkewHasNoFiniteParameters) {
  const double mc[3] = {2, 1, 0};
  double p[3];
  m2p(mc, p);
  EXPECT_TRUE(std::isinf(p[1]) && p[1] > 0);
  EXPECT_EQ(p[2], 0.0);
  EXPECT_TRUE(std::isnan(p[0]));
}

TEST(MomentConversionsByHand, NoncentralMomentsBelowTheSquaredMean) {
  const double mn[3] = {2, 3, 1};  // E[X^2] < E[X]^2
  double m[3];
  mn2m(mn, m);
  EXPECT_EQ(m[1], -1.0);
  EXPECT_TRUE(std::isnan(m[2]));
}

// ---------------------------------------------------------------------------
// Round trips over a grid of moments typical of log10 annual peaks

TEST(MomentConversionsRoundTrip, CentralParametersAndNoncentral) {
  for (double mean : {-1.5, 0.0, 2.3, 4.1}) {
    for (double var : {0.004, 0.09, 0.5}) {
      for (double skew : {-2.5, -1.0, -0.1, 0.02, 0.7, 1.41, 3.0}) {
        const double mc[3] = {mean, var, skew};
        double p[3], back[3], mn[3], mn_p[3];
        m2p(mc, p);
        p2m(p, back);
        expect_near3(back, mc, 1e-12, "m2p/p2m");
        m2mn(mc, mn);
        mn2m(mn, back);
        // mn2m cancels E[X]^2 and E[X]^3 terms; the loss is about
        // (mean^2/var)^1.5 ulps in the skew.
        const double cancel = std::pow(1.0 + mean * mean / var, 1.5);
        EXPECT_NEAR(back[0], mc[0], 1e-15 * (1 + std::fabs(mean)));
        EXPECT_NEAR(back[1], mc[1], 1e-14 * (var + mean * mean));
        EXPECT_NEAR(back[2], mc[2], 1e-14 * cancel * (1 + std::fabs(skew)));
        // p2mn sums terms of size up to (|tau| + (alpha + 2)|beta|)^k, which
        // cancel when alpha is large (small skew).
        p2mn(p, mn_p);
        const double size = std::fabs(p[0]) + (p[1] + 2.0) * std::fabs(p[2]);
        for (int k = 0; k < 3; ++k) {
          EXPECT_NEAR(mn_p[k], mn[k], 1e-14 * std::pow(size, k + 1.0)) << "p2mn element " << k + 1;
        }
      }
    }
  }
}

}  // namespace
}  // namespace torrenta
