#include "emafit/expected_moments.h"
#include "emafit/pearson3.h"
#include "probfun/distributions.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "largest_error.h"
#include "utilityfuncs/fortran_format.h"
#include "utilityfuncs/run_stop.h"

namespace torrenta {
namespace {

constexpr double kMu = 3.0;
constexpr double kSigma = 0.3;
constexpr double kVar = 0.09;

std::string label(double tl, double tu, double g, int k) {
  std::ostringstream os;
  os << "[" << tl << ", " << tu << "] g " << g << " k " << k;
  return os.str();
}

// ---------------------------------------------------- intervals without mass

TEST(ExpectedMomentsDegenerate, PointIntervalGivesThePowers) {
  const double skews[] = {0.0, 0.0005, 0.00085, 0.5, -1.0};
  const double points[] = {2.5, 3.7, -1.2, 0.0};
  for (double g : skews) {
    for (double x : points) {
      const double m[] = {kMu, kVar, g};
      double out[13];
      mp3(x, x, m, out, 13);  // 13 moments: the limit does not apply here
      for (int k = 1; k <= 13; ++k) {
        EXPECT_NEAR(out[k - 1], std::pow(x, k), 4e-16 * k * std::fabs(std::pow(x, k)))
            << label(x, x, g, k);
      }
    }
  }
}

// Intervals beyond the bound of a skewed variable: both Wilson-Hilferty
// deviates saturate, and the result is the bound nearer the mean.
TEST(ExpectedMomentsDegenerate, IntervalBeyondTheBoundGivesTheNearerBound) {
  struct Case {
    double tl, tu, g, point;
  };
  const Case cases[] = {
      {1.0, 1.5, 0.5, 1.5},    // lower bound tau = 1.8
      {-99.0, 1.7, 0.5, 1.7},
      {4.5, 5.0, -0.5, 4.5},   // upper bound tau = 4.2
      {6.0, 9.0, 0.0, 6.0},    // 10 to 20 sd above: Phi rounds to 1 at both
  };
  for (const Case& c : cases) {
    const double m[] = {kMu, kVar, c.g};
    double out[3];
    mp3(c.tl, c.tu, m, out, 3);
    for (int k = 1; k <= 3; ++k) {
      EXPECT_DOUBLE_EQ(out[k - 1], std::pow(c.point, k)) << label(c.tl, c.tu, c.g, k);
    }
  }
}

TEST(ExpectedMomentsDegenerate, TooManyMomentsStopTheRun) {
  std::ostringstream console_out;
  set_console_stream(&console_out);
  const double m[] = {kMu, kVar, 0.2};
  double out[13];
  EXPECT_THROW(mp3(2.5, 3.5, m, out, 13), RunStop);
  set_console_stream(nullptr);
  EXPECT_EQ(console_out.str(), " mP3: error; n too large: 13\n");
}

// ---------------------------------------------------- population moments

// Bounds far outside the distribution give the population moments:
// mu, mu^2 + sigma^2, mu^3 + 3 mu sigma^2 + g sigma^3 (exact by hand).  At
// small skews the gamma form rebuilds E[X^3] from moments about a location
// tau = mu - 2 sigma / g far from the mean, and loses digits to cancellation.
TEST(ExpectedMomentsPopulation, BoundsFarOutside) {
  struct Case {
    double g, rel;
  };
  const Case cases[] = {
      {0.0, 1e-15},    {0.0005, 1e-14}, {-0.0006, 1e-14}, {0.0010000000474974513, 1e-9},
      {-0.0011, 1e-8}, {0.002, 1e-8},   {0.01, 1e-11},    {0.1, 1e-14},
      {0.5, 1e-14},    {-0.5, 1e-14},   {1.2, 1e-14},     {-2.0, 1e-14},
  };
  for (const Case& c : cases) {
    for (double bound : {99.0, 999.0}) {
      const double m[] = {kMu, kVar, c.g};
      double out[3];
      mp3(-bound, bound, m, out, 3);
      const double want[] = {kMu, kMu * kMu + kVar,
                             kMu * kMu * kMu + 3 * kMu * kVar + c.g * kVar * kSigma};
      for (int k = 1; k <= 3; ++k) {
        EXPECT_NEAR(out[k - 1], want[k - 1], c.rel * want[k - 1]) << label(-bound, bound, c.g, k);
      }
    }
  }
}

// Reference: mpmath quadrature of (mu + sigma h(z))^k phi(z) over the whole
// line, h the inverse Wilson-Hilferty transform (pure Wilson-Hilferty skews):
// all twelve moments and the normal moments up to order 36.
TEST(ExpectedMomentsPopulation, TwelveWilsonHilfertyMoments) {
  struct Case {
    double g;
    double mom[12];
  };
  const Case cases[] = {
      {0.0005,
       {3.0, 9.09, 27.810013500000031, 85.884462003150375, 267.66572719725385, 841.6489441313606,
        2669.5037184363637, 8538.8258828154319, 27538.838516244418, 89534.26211535838,
        293392.92935668233, 968838.15959084431}},
      {-0.0006,
       {3.0, 9.09, 27.809983799999946, 85.884105604535352, 267.66302748803334,
        841.63242518104647, 2669.4144430716291, 8538.3807117499496, 27536.738837772262,
        89524.748407949016, 293351.08715098898, 968658.23353137503}},
  };
  for (const Case& c : cases) {
    const double m[] = {kMu, kVar, c.g};
    double out[12];
    mp3(-99.0, 99.0, m, out, 12);
    for (int k = 1; k <= 12; ++k) {
      EXPECT_NEAR(out[k - 1], c.mom[k - 1], 1e-14 * c.mom[k - 1]) << label(-99, 99, c.g, k);
    }
  }
}

// ---------------------------------------------------- truncated intervals

// Zero skew over mu -+ sigma: E[X] = mu and
// E[X^2] = mu^2 + sigma^2 (1 - 2 phi(1) / (Phi(1) - Phi(-1))), the bracket
// 0.29112509477279321 (mpmath); E[X^3] = mu^3 + 3 mu sigma^2 times the same.
// The normal distribution function carries about 1e-8 here.
TEST(ExpectedMomentsTruncated, NormalOverOneSigma) {
  const double c = 0.29112509477279321;
  const double m[] = {kMu, kVar, 0.0};
  double out[3];
  mp3(kMu - kSigma, kMu + kSigma, m, out, 3);
  EXPECT_NEAR(out[0], kMu, 1e-14);
  EXPECT_NEAR((out[1] - kMu * kMu) / kVar, c, 5e-8);
  EXPECT_NEAR(out[2], kMu * kMu * kMu + 3 * kMu * kVar * c, 5e-8);
}

struct IntervalCase {
  double tl, tu, g;
  int n;
  double rel;
  double mom[12];
};

void check_intervals(const std::vector<IntervalCase>& cases) {
  for (const IntervalCase& c : cases) {
    const double m[] = {kMu, kVar, c.g};
    double out[12];
    mp3(c.tl, c.tu, m, out, c.n);
    for (int k = 1; k <= c.n; ++k) {
      EXPECT_NEAR(out[k - 1], c.mom[k - 1], c.rel * std::fabs(c.mom[k - 1]))
          << label(c.tl, c.tu, c.g, k);
    }
  }
}

// Reference: mpmath quadrature of the truncated normal (zero skew) and of
// the Wilson-Hilferty transform of a truncated normal (pure Wilson-Hilferty
// skews), mean 3, variance 0.09.  The tolerance is that of the normal
// distribution function (1.2e-7 relative in its tail), growing with k.
TEST(ExpectedMomentsTruncated, WilsonHilfertyAgainstQuadrature) {
  check_intervals({
      {2.7, 3.6, 0.0005, 6, 3e-9,
       {3.068871706947765, 9.4647536953536963, 29.336504200158967, 91.386738528543769,
        286.10908318304859, 900.20677835837527}},
      {3.1, 99.0, -0.0006, 6, 3e-9,
       {3.3064201449276484, 10.959135306347752, 36.4170719612251, 121.3377892489131,
        405.41770637765045, 1358.5619784479864}},
      {-99.0, 2.8, 0.0, 12, 1.5e-6,
       {2.6204465977973866, 6.8885902672248424, 18.161752516009568, 48.013220635027644,
        127.24841521242143, 338.02865764743688, 899.89701278536663, 2400.5204004333608,
        6415.5267122317981, 17175.912713879922, 46059.4631305822, 123704.24563270241}},
      // 30 to 40 sd below the mean: finite moments near the upper bound.
      // Reference from the closed forms of the normal truncated above at
      // b = -30, with r = phi(b)/Phi(b) in mpmath: E[Z] = -r,
      // E[Z^2] = 1 - b r, E[Z^3] = -(b^2 + 2) r.
      {-9.0, -6.0, 0.0, 3, 1e-13, {-6.0099779002301031, 36.119933700690309, -217.0811993282542}},
  });
}

// Reference: mpmath quadrature of x^k times the P3 density over the interval
// (clipped at the bound tau), divided by the quadrature of the density; mean
// 3, variance 0.09.  The gamma distribution function limits the agreement
// to about 1e-8.
TEST(ExpectedMomentsTruncated, GammaAgainstQuadrature) {
  check_intervals({
      {2.8, 3.4, 0.5, 6, 2e-8,
       {3.055645823773872, 9.3627170266811668, 28.767743954473833, 88.6380837041759,
        273.87195926264287, 848.56634387005541}},
      {-99.0, 2.9, 0.5, 6, 2e-8,
       {2.7178118348399894, 7.4039257131689366, 20.215354332079664, 55.313640647035998,
        151.66009003164203, 416.63606140370669}},
      {1.7, 2.9, 0.5, 6, 2e-8,  // the lower bound 1.7 lies below tau = 1.8
       {2.7178118348399894, 7.4039257131689366, 20.215354332079664, 55.313640647035998,
        151.66009003164203, 416.63606140370669}},
      {3.2, 99.0, 0.5, 6, 2e-8,
       {3.4107885618834807, 11.667698225818841, 40.038811373307653, 137.86046849325845,
        476.39289059272001, 1652.6079581784511}},
      {2.8, 3.4, -0.8, 6, 2e-8,
       {3.0976167750943495, 9.6206387883832484, 29.958421806515908, 93.531975009495709,
        292.76019977021551, 918.66416808284563}},
      {-99.0, 2.6, -0.8, 6, 2e-8,
       {2.3931702792459928, 5.7645731302680405, 13.961906178564096, 33.975966865298637,
        83.020205774839614, 203.59469850400336}},
      {3.3, 99.0, 1.5, 6, 2e-8,
       {3.5661075270687372, 12.78385161412351, 46.096853231834236, 167.31448224447326,
        611.795724651842, 2255.8109091446956}},
      {2.0, 2.9, -1.5, 6, 2e-8,
       {2.653953206165283, 7.0860215784043899, 19.022851847954511, 51.319449013610208,
        139.06327359021941, 378.33718621338477}},
  });
}

// Small skews, first three moments: in the blend band and just above it the
// gamma form rebuilds the moments about a distant location and its
// incomplete-gamma errors are amplified; this is the accuracy the blend
// gives there.  Same reference as above.
TEST(ExpectedMomentsTruncated, SmallSkewsAgainstQuadrature) {
  check_intervals({
      {2.7, 3.3, 0.00085, 3, 5e-6, {2.9999698728156189, 9.0260204961445327, 27.234996446260411}},
      {2.7, 3.3, 0.0011, 3, 5e-6, {2.9999610118782425, 9.0259673310069432, 27.234756777972781}},
      {2.7, 3.3, 0.01, 3, 5e-6, {2.9996455610672473, 9.0240747247634249, 27.226225279618383}},
  });
}

// ---------------------------------------------------- gamma form and blend band

// Standardized conditional moments of the gamma form, from
// tests/reference/gen_p3_moments.py (mpmath, 40 digits); with mean 0 and
// variance 1 they are the non-central moments mp3 returns.
struct GammaFormCase {
  double tl, tu;
  double m[3];
  int n;
  double prob;
  double d[12];
};
const GammaFormCase kGammaFormCases[] = {
#include "probfun/reference/p3_std_moments.inc"
};

// The same intervals at skews inside the blend band: the gamma form and the
// Wilson-Hilferty cubic of a truncated normal, weighted as the skew says
// (same generator).
struct BlendCase {
  double tl, tu, g;
  int n;
  double mom[12];
};
const BlendCase kBlendCases[] = {
#include "emafit/reference/mp3_blend.inc"
};

std::string label17(double tl, double tu, double g, int k) {
  std::ostringstream os;
  os.precision(17);
  os << "[" << tl << ", " << tu << "] g " << g << " k " << k;
  return os.str();
}

// Error allowed in the k-th moment about the mean in units of the standard
// deviation: 1e-10 of the moment's scale (the moments of an interval far out
// exceed 1e5, where a double resolves only 1e-11); from the 7th moment on
// an interval that reaches the bound of a strongly skewed variable keeps
// about 1e-8 of it.
double moment_tolerance(int k, double ref) {
  return (k <= 6 ? 1e-10 : 1e-7) * std::max(1.0, std::fabs(ref));
}

// mp3 takes an interval as a point when its Wilson-Hilferty deviates have
// the same normal probability, however skewed the variable.
bool wilson_hilferty_point(double tl, double tu, const double* m) {
  const double sd = std::sqrt(m[1]);
  return fp_z_cdf(whlp2z((tl - m[0]) / sd, m[2])) == fp_z_cdf(whlp2z((tu - m[0]) / sd, m[2]));
}

// From the single-precision 0.001 up, mp3 is the gamma form alone, and with
// mean 0 and variance 1 nothing large cancels, in every tail, far out, near
// the bound and over narrow intervals.
TEST(ExpectedMomentsGammaForm, PureGammaSkewsAgainstHighPrecision) {
  LargestError worst("largest_absolute_error");
  for (const GammaFormCase& c : kGammaFormCases) {
    if (c.m[0] != 0.0 || c.m[1] != 1.0 || !(std::fabs(c.m[2]) >= 0.0010000000474974513)) continue;
    if (wilson_hilferty_point(c.tl, c.tu, c.m)) continue;
    double out[12];
    mp3(c.tl, c.tu, c.m, out, c.n);
    for (int k = 1; k <= c.n; ++k) {
      const double err = std::fabs(out[k - 1] - c.d[k - 1]);
      EXPECT_LE(err, moment_tolerance(k, c.d[k - 1]))
          << out[k - 1] << ", reference " << c.d[k - 1] << " on " << label17(c.tl, c.tu, c.m[2], k);
      worst.see(err / std::max(1.0, std::fabs(c.d[k - 1])));
    }
  }
}

// Inside the band mp3 is the weighted sum of the gamma form and the
// Wilson-Hilferty part.  The Wilson-Hilferty part keeps the program's
// single-precision normal functions (the normal distribution function good
// to about 1e-7, its tail beyond 6 standard deviations to about 3e-8 of the
// tail), so its share is held to 5e-6 of the moment's scale, times its
// weight; the gamma form's share to 1e-10.  The part's normal moments run to
// three times the order asked for, and over a narrow interval their
// recurrence magnifies that error (the 6th moment over 0.05 standard
// deviations is off by 0.7 percent), so narrow intervals are checked to the
// 3rd moment, the order of the moment iteration, and the others to the 6th,
// the order of the covariance.
TEST(ExpectedMomentsGammaForm, BlendBandIsTheWeightedSumOfBothForms) {
  LargestError worst("largest_relative_error");
  for (const BlendCase& c : kBlendCases) {
    const double m[3] = {0.0, 1.0, c.g};
    if (wilson_hilferty_point(c.tl, c.tu, m)) continue;
    double wwh = 0.0, wg = 0.0;
    p3_blend_weights(c.g, wwh, wg);
    double out[12];
    mp3(c.tl, c.tu, m, out, c.n);
    const int kmax = std::min(c.n, c.tu - c.tl >= 1.0 ? 6 : 3);
    for (int k = 1; k <= kmax; ++k) {
      const double scale = std::max(1.0, std::fabs(c.mom[k - 1]));
      const double err = std::fabs(out[k - 1] - c.mom[k - 1]);
      EXPECT_LE(err, (1e-10 + 5e-6 * wwh) * scale)
          << out[k - 1] << ", reference " << c.mom[k - 1] << " on " << label17(c.tl, c.tu, c.g, k);
      worst.see(err / scale);
    }
  }
}

}  // namespace
}  // namespace torrenta
