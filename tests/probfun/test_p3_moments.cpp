// Gamma form of the Pearson Type III variable at every skew: standardized
// conditional moments over intervals, the standardized quantile and its
// derivative in the skew, against tables computed offline with mpmath at 40
// digits (tests/reference/gen_p3_moments.py, gen_p3_quantiles.py,
// gen_p3_moment_dskew.py).
#include "probfun/p3_moments.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <sstream>
#include <string>

#include "largest_error.h"

namespace torrenta {
namespace {

struct MomentCase {
  double tl, tu;
  double m[3];  // mean, variance, skew
  int n;
  double prob;   // probability of [tl, tu]
  double d[12];  // d[k-1] = E[((X - mean) / sd)^k | tl <= X <= tu]
};
const MomentCase kMomentCases[] = {
#include "probfun/reference/p3_std_moments.inc"
};

const MomentCase kBoundSweepCases[] = {
#include "probfun/reference/p3_bound_sweep.inc"
};

struct EndsCase {
  double g, lo, hi;
  double ends[2];  // the density at lo and at hi over the probability of [lo, hi]
};
const EndsCase kEndsCases[] = {
#include "probfun/reference/p3_moment_ends.inc"
};

struct DskewCase {
  double g, lo, hi;
  double dd[3];  // d E[y^k | lo <= y <= hi] / dg, k = 1..3, y standardized
};
const DskewCase kDskewCases[] = {
#include "probfun/reference/p3_moment_dskew.inc"
};

struct QuantileCase {
  double q, g, k, dk_dg;
};
const QuantileCase kQuantileCases[] = {
#include "probfun/reference/p3_quantiles.inc"
};

std::string where(const MomentCase& c) {
  std::ostringstream os;
  os.precision(17);
  os << "[" << c.tl << ", " << c.tu << "] mean " << c.m[0] << " variance " << c.m[1] << " skew "
     << c.m[2] << " (probability " << c.prob << ")";
  return os.str();
}

// Intervals in both tails, far out, straddling the mean, narrow, and reaching
// the bound of the variable, for skews from 7.5e-4 to 2 of either sign: the
// moments about the mean in units of the standard deviation carry no
// cancellation however small the skew, so they are held to 1e-10 of their
// scale (the moments of an interval far out exceed 1e5, where a double
// resolves only 1e-11).  From the 7th moment on, an interval that reaches the
// bound of a strongly skewed variable (shape below about 10) keeps about
// 1e-8 of it.
TEST(P3StdMoments, AgainstHighPrecisionForEverySkew) {
  LargestError worst("largest_absolute_error");
  for (const MomentCase& c : kMomentCases) {
    double d[13];
    std::fill(d, d + 13, std::nan(""));
    p3_std_moments_trc(c.tl, c.tu, c.m, c.n, d);
    EXPECT_EQ(d[0], 1.0) << where(c);
    for (int k = 1; k <= c.n; ++k) {
      const double err = std::fabs(d[k] - c.d[k - 1]);
      EXPECT_LE(err, (k <= 6 ? 1e-10 : 1e-7) * std::max(1.0, std::fabs(c.d[k - 1])))
          << "k " << k << ": " << d[k] << ", reference " << c.d[k - 1] << " on " << where(c);
      worst.see(err / std::max(1.0, std::fabs(c.d[k - 1])));
    }
  }
}

// Tails from 3 standard deviations inside the bound of the support to 3
// beyond it, for skews from -3 to 3, and tails from the bound at skews near
// 3.54 (shape about 0.32), where the bound rebuilt from its standardized
// value misses it by a rounding for one skew in five: an interval that starts
// at the bound starts there exactly, with no mass lost below it and no
// boundary term.  The largest error per moment order is printed.
TEST(P3StdMoments, TailsAcrossTheBoundAgainstHighPrecision) {
  LargestError worst("largest_relative_error");
  double worst_k[7] = {};
  for (const MomentCase& c : kBoundSweepCases) {
    double d[13];
    std::fill(d, d + 13, std::nan(""));
    p3_std_moments_trc(c.tl, c.tu, c.m, c.n, d);
    for (int k = 1; k <= c.n; ++k) {
      const double scale = std::max(1.0, std::fabs(c.d[k - 1]));
      const double err = std::fabs(d[k] - c.d[k - 1]) / scale;
      EXPECT_LE(err, 1e-10) << "k " << k << ": " << d[k] << ", reference " << c.d[k - 1]
                            << " on " << where(c);
      worst.see(err);
      worst_k[k] = std::max(worst_k[k], err);
    }
  }
  for (int k = 1; k <= 6; ++k)
    std::printf("moment %d: largest error %.3g of its scale\n", k, worst_k[k]);
}

// The boundary terms of the derivatives of the moments, at skews 0.002 to 3.5
// (shapes 1e6 to 0.33): tails, intervals in the body (by quadrature and by
// the recurrence) and next to the bound of the support; 0 at an unbounded
// end or one beyond the bound.  The moments themselves are those of
// p3_std_moments_trc.
TEST(P3StdMomentsEnds, DensityAtTheEndsOverTheProbabilityAgainstHighPrecision) {
  LargestError worst("largest_relative_error");
  for (const EndsCase& c : kEndsCases) {
    const double m[3] = {0.0, 1.0, c.g};
    double d[4], plain[4], ends[2] = {-1.0, -1.0};
    ASSERT_TRUE(p3_std_moments_trc_ends(c.lo, c.hi, m, 3, d, ends)) << "g " << c.g;
    p3_std_moments_trc(c.lo, c.hi, m, 3, plain);
    for (int k = 0; k <= 3; ++k) EXPECT_EQ(d[k], plain[k]) << "k " << k;
    for (int e = 0; e < 2; ++e) {
      // Within 1e-2 sd of the bound 1 + g y / 2 keeps some 1e-12 of itself,
      // and the density's exponent (4 / g^2) log(1 + g y / 2) multiplies that
      // by the shape.
      const double y = e == 0 ? c.lo : c.hi;
      const double rel = std::fabs(y + 2.0 / c.g) < 1.01e-2 ? 1e-10 : 1e-12;
      const double err = std::fabs(ends[e] - c.ends[e]);
      EXPECT_LE(err, rel * std::fabs(c.ends[e]))
          << "g " << c.g << " [" << c.lo << ", " << c.hi << "] end " << e << ": " << ends[e]
          << ", reference " << c.ends[e];
      if (c.ends[e] != 0.0) worst.see(err / std::fabs(c.ends[e]));
    }
  }
}

// An interval with no probability (beyond the bound of the support) has the
// moments of a point and no boundary terms nor skew derivatives.
TEST(P3StdMomentsEnds, NoProbabilityLeavesTheEndsAlone) {
  const double m[3] = {0.0, 1.0, 0.5};  // bound at -4
  double d[4], ends[2] = {-1.0, -1.0}, dd[4] = {-1.0, -1.0, -1.0, -1.0};
  EXPECT_FALSE(p3_std_moments_trc_ends(-9.0, -5.0, m, 3, d, ends));
  EXPECT_EQ(ends[0], -1.0);
  EXPECT_EQ(ends[1], -1.0);
  EXPECT_FALSE(p3_std_moments_trc_dskew(-9.0, -5.0, m, 3, d, ends, dd));
  for (const double x : dd) EXPECT_EQ(x, -1.0);
}

// The skew derivatives of the moments at fixed ends, mean and variance, for
// skews 0.002 to 3.5 of either sign over tails, short and long intervals
// (those by quadrature, these by the recurrence) and next to the bound of
// the support, where the moments are unchanged by the extra output.  Each
// within 1e-11 of itself plus 1e-13 of the row's largest (some 1e-12 is
// seen); an end within 1e-2 sd of the bound, where the score and the
// probability's derivative grow alike and their difference cancels, within
// 1e-7 of itself (some 1e-8 is seen at skew 0.3, a tail of probability
// 1e-60).
TEST(P3StdMomentsDskew, AgainstHighPrecision) {
  LargestError worst("largest_error_over_tolerance");
  for (const DskewCase& c : kDskewCases) {
    const double m[3] = {0.0, 1.0, c.g};
    double d[4], plain[4], ends[2], dd[4];
    ASSERT_TRUE(p3_std_moments_trc_dskew(c.lo, c.hi, m, 3, d, ends, dd)) << "g " << c.g;
    p3_std_moments_trc(c.lo, c.hi, m, 3, plain);
    for (int k = 0; k <= 3; ++k) EXPECT_EQ(d[k], plain[k]) << "k " << k;
    EXPECT_EQ(dd[0], 0.0);
    const double bound = -2.0 / c.g;
    const bool near = std::min(std::fabs(c.lo - bound), std::fabs(c.hi - bound)) < 1.01e-2;
    const double size = std::max({std::fabs(c.dd[0]), std::fabs(c.dd[1]), std::fabs(c.dd[2])});
    for (int k = 1; k <= 3; ++k) {
      const double ref = c.dd[k - 1];
      const double tol = (near ? 1e-7 : 1e-11) * std::fabs(ref) + 1e-13 * size;
      const double err = std::fabs(dd[k] - ref);
      EXPECT_LE(err, tol) << "g " << c.g << " [" << c.lo << ", " << c.hi << "] k " << k << ": "
                          << dd[k] << ", reference " << ref;
      worst.see(err / tol);
    }
  }
}

// Skews from 0.0011 to 3.5 of either sign, and zero skew (the normal
// quantile).
TEST(P3StdQuantile, AgainstHighPrecision) {
  LargestError worst("largest_absolute_error");
  for (const QuantileCase& c : kQuantileCases) {
    const double k = p3_std_quantile(c.q, c.g);
    const double err = std::fabs(k - c.k);
    EXPECT_LE(err, 1e-13) << "q " << c.q << " g " << c.g << ": " << k << ", reference " << c.k;
    worst.see(err);
  }
}

// The derivative within 1e-13 of itself plus 1e-14 (some 3e-15 is seen).
constexpr double kDerivativeRel = 1e-13;
constexpr double kDerivativeAbs = 1e-14;

TEST(P3StdQuantile, DerivativeInTheSkewAgainstHighPrecision) {
  LargestError worst("largest_relative_error");
  for (const QuantileCase& c : kQuantileCases) {
    if (c.g == 0.0) continue;
    const double dk = p3_std_quantile_dskew(c.q, c.g);
    const double err = std::fabs(dk - c.dk_dg);
    EXPECT_LE(err, kDerivativeRel * std::fabs(c.dk_dg) + kDerivativeAbs)
        << "q " << c.q << " g " << c.g << ": " << dk << ", reference " << c.dk_dg;
    const double rel = err / std::fabs(c.dk_dg);
    worst.see(rel);
  }
}

// The latest derivative is kept for the same (q, g): asked in turns for
// alternating cases, and for a skew one unit of the last place away, each
// answer must still be the one of its own arguments.
TEST(P3StdQuantile, KeptDerivativeBelongsToItsArguments) {
  std::vector<const QuantileCase*> cases;
  for (const QuantileCase& c : kQuantileCases)
    if (c.g != 0.0) cases.push_back(&c);
  ASSERT_GE(cases.size(), 2u);
  for (std::size_t i = 0; i + 1 < cases.size(); ++i) {
    for (const QuantileCase* c : {cases[i], cases[i + 1], cases[i], cases[i], cases[i + 1]}) {
      const double dk = p3_std_quantile_dskew(c->q, c->g);
      EXPECT_LE(std::fabs(dk - c->dk_dg), kDerivativeRel * std::fabs(c->dk_dg) + kDerivativeAbs)
          << "q " << c->q << " g " << c->g;
    }
    const QuantileCase& c = *cases[i];
    const double near = p3_std_quantile_dskew(c.q, std::nextafter(c.g, 0.0));
    EXPECT_LE(std::fabs(near - c.dk_dg), kDerivativeRel * std::fabs(c.dk_dg) + kDerivativeAbs)
        << "q " << c.q << " g " << c.g;
  }
}

}  // namespace
}  // namespace torrenta
