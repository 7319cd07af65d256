#include "emafit/pearson3.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "probfun/distributions.h"

namespace torrenta {
namespace {

const double kNaN = std::numeric_limits<double>::quiet_NaN();

// ------------------------------------------------------- Wilson-Hilferty

// Reference: mpmath (6/g)((g^2/36 - 1) + cbrt(1 + g x/2)).
TEST(WilsonHilferty, ForwardTransformValues) {
  struct Case {
    double x, g, z;
  };
  const Case cases[] = {
      {1.0, 0.5, 1.0099414735246357},   {-1.5, 0.5, -1.6568109866064847},
      {2.0, -1.2, 4.8000000000000002},  {-3.0, 0.0005, -3.0006669793230027},
      {0.7, 2.0, 0.91378290911534413},  {1.3, 0.0, 1.3},
  };
  for (const Case& c : cases) {
    EXPECT_NEAR(whlp2z(c.x, c.g), c.z, 1e-12 * (1 + std::fabs(c.z))) << "x " << c.x << " g " << c.g;
  }
  // Beyond the bound of the variable the deviate saturates at g/6 - 6/g.
  EXPECT_NEAR(whlp2z(-5.0, 0.5), 0.5 / 6 - 12.0, 1e-13);
  EXPECT_NEAR(whlp2z(4.0, -0.5), -0.5 / 6 + 12.0, 1e-13);
  EXPECT_EQ(whlp2z(-4.0, 0.5), whlp2z(-50.0, 0.5));
}

// A skew that is tiny but not zero (rounding noise of a symmetric sample, or
// the default regional skew 1e-99 used as is) must not cancel every digit.
// Reference: mpmath at 300 digits of the two transforms as written.
TEST(WilsonHilferty, TinySkewKeepsItsDigits) {
  struct Case {
    double v, g, to_z, to_x;  // whlp2z(v, g) and whz2lp(v, g)
  };
  const Case cases[] = {
      {-3.0, 1e-109, -3.0, -3.0},
      {2.3263, 1e-109, 2.3263, 2.3263},
      {-3.0, 1e-17, -3.0000000000000000133, -2.9999999999999999867},
      {2.3263, 1e-17, 2.3262999999999999926, 2.3263000000000000074},
      {0.5, 1e-12, 0.500000000000125, 0.499999999999875},
      {2.3263, 1e-12, 2.3262999999992647214, 2.3263000000007352786},
      {-3.0, 1e-8, -3.0000000133333334583, -2.999999986666666675},
      {2.3263, 1e-8, 2.3262999926472139083, 2.3263000073527861487},
      {0.5, 5e-7, 0.50000006250000144676, 0.49999993749999334491},
      {2.3263, -3e-9, 2.3263000022058358502, 2.3262999977941641549},
  };
  for (const Case& c : cases) {
    EXPECT_NEAR(whlp2z(c.v, c.g), c.to_z, 2e-15 * std::fabs(c.to_z)) << c.v << " g " << c.g;
    EXPECT_NEAR(whz2lp(c.v, c.g), c.to_x, 2e-15 * std::fabs(c.to_x)) << c.v << " g " << c.g;
  }
  // The quantile of a near-zero skew is the normal one, not the mean.
  const double tiny[3] = {3.0, 0.04, 1.5e-109};
  const double zero[3] = {3.0, 0.04, 0.0};
  EXPECT_NEAR(qp3(0.99, tiny), qp3(0.99, zero), 1e-14);
  EXPECT_GT(qp3(0.99, tiny), 3.4);
  EXPECT_NEAR(pp3(3.3, tiny), pp3(3.3, zero), 1e-14);
}

TEST(WilsonHilferty, TransformsAreInverse) {
  const double skews[] = {-2.0, -0.5, -0.01, -0.0005, 0.0, 0.0005, 0.3, 1.0, 2.0};
  const double xs[] = {-4.0, -1.5, -0.3, 0.0, 0.8, 2.5, 6.0};
  for (double g : skews) {
    for (double x : xs) {
      if (!(1 + g * x / 2 > 0)) continue;
      // The small skews lose digits to the factor 6/g: about 1e-12.
      EXPECT_NEAR(whz2lp(whlp2z(x, g), g), x, 1e-11 * (1 + std::fabs(x))) << "x " << x << " g " << g;
    }
  }
}

// Reference: the raised cosine with the widened single-precision constants,
// evaluated in mpmath.
TEST(BlendWeights, RaisedCosineBetweenTheLimits) {
  struct Case {
    double g, wwh;
  };
  const Case cases[] = {
      {0.0, 1.0},
      {0.0005, 1.0},
      {-0.0005, 1.0},
      {0.000699999975040555, 1.0},
      {0.0008, 0.74999998372160574},
      {0.00085, 0.50000003714865517},
      {-0.00085, 0.50000003714865517},
      {0.001, 4.2018698626163775e-14},
      {0.0010000000474974513, 0.0},
      {0.002, 0.0},
      {-1.5, 0.0},
      {kNaN, 1.0},
  };
  for (const Case& c : cases) {
    double wwh = -1, wg = -1;
    p3_blend_weights(c.g, wwh, wg);
    EXPECT_NEAR(wwh, c.wwh, 1e-15) << "g = " << c.g;
    EXPECT_EQ(wg, 1.0 - wwh) << "g = " << c.g;
  }
}

// ------------------------------------------------------ pp3, qp3, dp3

// Reference: mpmath regularized incomplete gamma of the P3 variable with
// mean 3, variance 0.09 (scipy's gammainc for the shape 1e6 of g = -0.002).
TEST(PearsonType3, DistributionFunction) {
  struct Case {
    double x, mu, var, g, cdf, tol;
  };
  const Case cases[] = {
      {2.5, 3, 0.09, 0.5, 0.029262904296823097, 1e-10},
      {3.6, 3, 0.09, 0.5, 0.96559990594042521, 1e-10},
      {2.5, 3, 0.09, -0.5, 0.05938937206949035, 1e-10},
      {3.4, 3, 0.09, -0.5, 0.9241067767479763, 1e-10},
      {0.3, 0, 1, 2, 0.72746820696598739, 1e-10},
      {3.6, 3, 0.09, -0.002, 0.97730388599326323, 1e-7},
      // Below the lower bound (tau = 2.6) and above the upper bound.
      {2.2, 3, 0.09, 1.5, 0.0, 0.0},
      {3.5, 3, 0.09, -1.5, 1.0, 0.0},
      {1.0, 3, 0.09, 0.5, 0.0, 0.0},
  };
  for (const Case& c : cases) {
    const double m[] = {c.mu, c.var, c.g};
    EXPECT_NEAR(pp3(c.x, m), c.cdf, c.tol) << "x " << c.x << " g " << c.g;
  }
}

TEST(PearsonType3, ZeroSkewIsNormal) {
  const double m[] = {3.0, 0.09, 0.0};
  for (double x : {2.1, 2.7, 3.0, 3.45, 4.2}) {
    EXPECT_EQ(pp3(x, m), fp_z_cdf((x - 3.0) / 0.3)) << "x " << x;
  }
  EXPECT_EQ(qp3(0.5, m), 3.0);
  // mu + sigma Phi^-1(q); the inverse normal has single-precision accuracy.
  EXPECT_NEAR(qp3(0.975, m), 3.0 + 0.3 * 1.9599639845400542, 0.3 * 2e-6);
  EXPECT_NEAR(qp3(0.01, m), 3.0 - 0.3 * 2.3263478740408411, 0.3 * 2e-6);
}

// In the blend band both parts are evaluated; each is close to the normal
// distribution at this skew.
TEST(PearsonType3, BlendBandMixesBothParts) {
  const double m[] = {3.0, 0.09, 0.00085};
  const double m0[] = {3.0, 0.09, 0.0};
  for (double x : {2.5, 3.0, 3.3}) {
    EXPECT_NEAR(pp3(x, m), pp3(x, m0), 2e-4) << "x " << x;
    EXPECT_NE(pp3(x, m), pp3(x, m0)) << "x " << x;
  }
  EXPECT_NEAR(qp3(0.9, m), qp3(0.9, m0), 1e-4);
}

TEST(PearsonType3, QuantileBounds) {
  const double mu = 3.0, sigma = 0.3;
  struct Case {
    double q, g, want;
  };
  const Case cases[] = {
      {0.0, 0.5, mu - 4 * sigma}, {-0.2, 0.5, mu - 4 * sigma}, {0.0, -0.5, -1e31},
      {0.0, 0.0, -1e31},          {1.0, -0.5, mu + 4 * sigma}, {1.3, -0.5, mu + 4 * sigma},
      {1.0, 0.5, 1e31},           {1.0, 0.0, 1e31},
  };
  for (const Case& c : cases) {
    const double m[] = {mu, sigma * sigma, c.g};
    EXPECT_NEAR(qp3(c.q, m), c.want, 1e-13 * std::fabs(c.want)) << "q " << c.q << " g " << c.g;
  }
}

// Reference: mpmath root of the P3 distribution function (mean 3, variance
// 0.09).
TEST(PearsonType3, QuantileValues) {
  struct Case {
    double q, g, x;
  };
  const Case cases[] = {
      {0.01, 0.5, 2.4135830830374675}, {0.5, 0.5, 2.9750947158237937},
      {0.99, 0.5, 3.805716443858826},  {0.01, -0.5, 2.1942835561411739},
      {0.99, -0.5, 3.5864169169625324}, {0.002, 2.0, 2.7006006008012019},
      {0.998, -2.0, 3.2993993991987981}, {0.5, -2.0, 3.0920558458320164},
  };
  for (const Case& c : cases) {
    const double m[] = {3.0, 0.09, c.g};
    EXPECT_NEAR(qp3(c.q, m), c.x, 1e-8) << "q " << c.q << " g " << c.g;
  }
}

// From a skew magnitude of 0.001 (single precision) on, qp3 is the gamma
// quantile alone, the inverse of pp3 to the accuracy of the secant search
// (residual at most 1e-9 of the probability, on the reflected side of the
// complement).
TEST(PearsonType3, QuantileInvertsDistributionFunction) {
  const double skews[] = {-2.0, -1.0, -0.5, -0.1, -0.01, -0.002, -0.0010000000474974513,
                          0.0010000000474974513, 0.0015, 0.002, 0.01, 0.1, 0.5, 1.0, 2.0};
  const double qs[] = {1.1e-6, 1e-4, 0.01, 0.1, 0.5, 0.9, 0.99, 0.9999, 1 - 1.1e-6};
  for (double g : skews) {
    for (double q : qs) {
      const double m[] = {3.0, 0.09, g};
      const double tol = 1.5e-9 * std::max(q, 1 - q) + 1e-15;
      EXPECT_NEAR(pp3(qp3(q, m), m), q, tol) << "q " << q << " g " << g;
    }
  }
}

// Reference: mpmath P3 density (gamma skews) and Wilson-Hilferty density
// phi(z) / sigma * (1 + g x/2)^(-2/3) (small skews), mean 3, variance 0.09.
TEST(PearsonType3, Density) {
  struct Case {
    double x, g, pdf, rel;
  };
  const Case cases[] = {
      {2.5, 0.5, 0.32031377103241479, 1e-9},  {3.6, 0.5, 0.19433014981481544, 1e-9},
      {2.5, -0.5, 0.3127848711273602, 1e-9},  {3.4, -0.5, 0.62574228804344432, 1e-9},
      {2.7, 0.0005, 0.80670352858445964, 1e-7}, {3.5, -0.0005, 0.33160068300535822, 1e-7},
  };
  for (const Case& c : cases) {
    const double m[] = {3.0, 0.09, c.g};
    EXPECT_NEAR(dp3(c.x, m), c.pdf, c.rel * c.pdf) << "x " << c.x << " g " << c.g;
  }
  const double m[] = {3.0, 0.09, 1.5};
  EXPECT_EQ(dp3(2.2, m), 0.0);
}

// ------------------------------------------------------- qp3_ordered

// The quantiles of ordered plotting positions by Newton steps: each is the
// root of the distribution function (closer than qp3's secant search, which
// stops at a relative error of 1e-9 in the probability), in whatever order
// the probabilities come; without a gamma part (|g| < 0.0007) and in the
// far tails, where qp3 gives the bound or its failure, they are qp3's own.
// The roots are those of the accurate incomplete gamma ratio; pp3's ratio
// carries the error of its six-term log-gamma, up to some 1e-10 in the
// probability, which bounds the round trip through it.
TEST(PearsonType3, OrderedQuantilesSolveTheDistributionFunction) {
  struct Case {
    double g;
    int n;
  };
  const Case cases[] = {{0.3, 9999}, {-0.3, 1000}, {2.0, 100}, {-2.5, 9999},
                        {0.00085, 1000}, {-0.0015, 100}, {0.0005, 1000}, {1.0, 20}};
  for (const Case& c : cases) {
    const double m[] = {3.5, 0.09, c.g};
    std::vector<double> q(static_cast<std::size_t>(c.n));
    for (int i = 0; i < c.n; ++i) q[static_cast<std::size_t>(i)] = (i + 1 - 0.44) / (c.n + 0.12);
    const std::vector<double> x = qp3_ordered(q, m);
    const std::vector<double> reversed_q(q.rbegin(), q.rend());
    const std::vector<double> reversed = qp3_ordered(reversed_q, m);
    double wwh, wg;
    p3_blend_weights(c.g, wwh, wg);
    for (std::size_t i = 0; i < q.size(); ++i) {
      const std::string where = "g " + std::to_string(c.g) + " q " + std::to_string(q[i]);
      if (wg == 0.0) {
        EXPECT_EQ(x[i], qp3(q[i], m)) << where;
      } else if (wwh == 0.0) {
        // The distribution function's own rounding is of the order of 1e-13;
        // in the tails the rounding of the quantile itself (the bound plus a
        // small gamma variable) limits the round trip to qp3's tolerance.
        const double tail = std::min(q[i], 1.0 - q[i]);
        const double tol = tail > 1e-3 ? 5e-10 : 2e-9 * tail;
        EXPECT_NEAR(pp3(x[i], m), q[i], tol) << where;
        EXPECT_NEAR(pp3(reversed[q.size() - 1 - i], m), q[i], tol) << where;
      }
      // Also the blend band: qp3's search error only.
      EXPECT_NEAR(x[i], qp3(q[i], m), 2e-6 * std::fabs(x[i])) << where;
      EXPECT_NEAR(reversed[q.size() - 1 - i], x[i], 1e-11 * std::fabs(x[i])) << where;
    }
  }
}

struct StandardQuantile {
  double q, g, k, dk_dg;
};

// K(q, g), the q-quantile of the standardized gamma form, from
// tests/reference/gen_p3_quantiles.py (mpmath, 40 digits).
constexpr StandardQuantile kStandardQuantiles[] = {
#include "probfun/reference/p3_quantiles.inc"
};

// The ordered quantiles of each nonzero skew of the table against the
// high-precision roots, the probabilities far apart (no start from the
// neighbour holds there).  From shape 1e6 (|g| up to 0.002) the distribution
// function blends into the Wilson-Hilferty approximation, whose quantile is
// only close.
TEST(PearsonType3, OrderedQuantilesAgainstHighPrecision) {
  const std::size_t rows = std::size(kStandardQuantiles);
  for (std::size_t first = 0, end = 0; first < rows; first = end) {
    const double g = kStandardQuantiles[first].g;
    std::vector<double> q;
    for (end = first; end < rows && kStandardQuantiles[end].g == g; ++end) q.push_back(kStandardQuantiles[end].q);
    if (g == 0.0) continue;  // the normal quantile, not a gamma form
    const double m[] = {0.0, 1.0, g};
    const std::vector<double> x = qp3_ordered(q, m);
    const double tol = std::fabs(g) <= 0.002 ? 2e-7 : 1e-13;
    for (std::size_t i = first; i < end; ++i) {
      const double want = kStandardQuantiles[i].k;
      EXPECT_NEAR(x[i - first], want, tol * std::max(1.0, std::fabs(want))) << "g " << g << " q " << q[i - first];
    }
  }
}

TEST(PearsonType3, OrderedQuantilesKeepTheBoundsAndTails) {
  const double m[] = {3.5, 0.09, 1.2};
  const std::vector<double> q = {0.0, 1e-12, 5e-9, 0.3, 0.3, 0.7, 1.0 - 1e-12, 1.0};
  const std::vector<double> x = qp3_ordered(q, m);
  for (std::size_t i : {0, 1, 2, 6, 7}) EXPECT_EQ(x[i], qp3(q[i], m)) << "q " << q[i];
  EXPECT_EQ(x[3], x[4]);
  EXPECT_TRUE(qp3_ordered({}, m).empty());
}

}  // namespace
}  // namespace torrenta
