// Tests of the covariance of the EMA moment estimators: var_mom, varb, varc
// and d_est.
#include "emafit/moment_covariance.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "emafit/pearson3.h"
#include "probfun/moment_conversions.h"

namespace torrenta {
namespace {

double at(const double* m, int i, int j) { return m[(i - 1) + 3 * (j - 1)]; }

double max_abs(const double* v, int n) {
  double m = 0.0;
  for (int i = 0; i < n; ++i) m = std::max(m, std::fabs(v[i]));
  return m;
}

// A perception-threshold table: one count and one threshold pair per row.
struct Table {
  std::vector<double> n, tl, tu;
};

void var_mom_of(const Table& t, const double* mc, double* varm) {
  var_mom(static_cast<int>(t.n.size()), t.n.data(), t.tl.data(), t.tu.data(), mc, varm);
}

// ---------------------------------------------------------------- varc, varb

TEST(Varc, HandCalculatedScatterOfMeasuredValues) {
  // e_x = (2, 5, 13, 35, 97, 275), nh = 10, p2 = 0.5: mu_n = 5 and
  // vc(i, j) = (e(i+j) - e(i) e(j)) * 5.
  const double e_x[6] = {2, 5, 13, 35, 97, 275};
  const double expected[9] = {5, 15, 45, 15, 50, 160, 45, 160, 530};
  double vc[9];
  varc(e_x, 10.0, 0.5, vc);
  for (int e = 0; e < 9; ++e) EXPECT_EQ(vc[e], expected[e]) << "element " << e;
}

TEST(Varb, HandCalculatedMultinomialScatter) {
  // Region moments mu_x(k, c) = c^k (columns below, between, above), nh = 10,
  // probabilities (0.2, 0.5, 0.3); vb = mu_x vn mu_x^T worked out in exact
  // fractions.
  const double mu_x[9] = {1, 1, 1, 2, 4, 8, 3, 9, 27};
  const double expected[9] = {4.9, 20.1, 66.7, 20.1, 84.9, 288.3, 66.7, 288.3, 996.1};
  double vb[9];
  varb(mu_x, 10.0, 0.2, 0.5, 0.3, vb);
  for (int e = 0; e < 9; ++e) EXPECT_NEAR(vb[e], expected[e], 1e-12 * expected[e]) << "element " << e;
}

TEST(Varb, NoScatterWhenEveryYearFallsInOneRegion) {
  const double mu_x[9] = {1, 1, 1, 2, 4, 8, 3, 9, 27};
  double vb[9];
  varb(mu_x, 25.0, 0.0, 1.0, 0.0, vb);
  for (double v : vb) EXPECT_EQ(v, 0.0);
}

// ---------------------------------------------------------------- d_est

TEST(DEst, CensoredRegionsCountOnlyAboveOneInAMillion) {
  const double mc[3] = {3.0, 0.09, 0.5};
  struct Case {
    double pa, pb;
    bool contributes;
  };
  const Case cases[] = {
      {1e-6, 1.0, false},                    // p1 at the limit
      {1.0000000000000002e-6, 1.0, true},    // p1 one step above
      {0.0, 0.9999990000000001, false},      // p3 = 9.999999999177e-7
      {0.0, 0.999999, true},                 // p3 = 1.0000000000288e-6
      {0.0, 1.0, false},
  };
  for (const Case& c : cases) {
    double d[9];
    d_est(10.0, mc, qp3(c.pa, mc), qp3(c.pb, mc), c.pa, c.pb, d);
    EXPECT_EQ(max_abs(d, 9) > 0.0, c.contributes) << "pa = " << c.pa << ", pb = " << c.pb;
  }
}

// A tail whose end lies at or beyond the bound of the support holds the whole
// distribution: the expected moments of its years are the moments
// themselves, so their Jacobian in the non-central moments is nh I exactly,
// however close the end is to the bound (unit variance, mean 0).
TEST(DEst, TailHoldingTheWholeDistributionHasTheIdentityJacobian) {
  const double nh = 7.0;
  for (const double g : {-0.93, -1.41, -2.0, -3.0, 0.93, 1.41, 2.0, 3.0}) {
    const double mc[3] = {0.0, 1.0, g};
    double parms[3];
    m2p(mc, parms);
    const double bound = parms[0];  // -2 / g as the fitted parameters place it
    for (const double beyond : {0.0, 1e-12, 1e-6, 0.01, 1.0, 3.0}) {
      // The row's threshold on the far side of the bound: the upper end of
      // the lower tail for a negative skew, the lower end of the upper tail
      // for a positive one; the other threshold sees everything.
      const double t = g < 0.0 ? bound + beyond : bound - beyond;
      const double tl = g < 0.0 ? t : -1e19;
      const double tu = g < 0.0 ? 1e19 : t;
      double d[9];
      d_est(nh, mc, tl, tu, pp3(tl, mc), pp3(tu, mc), d);
      for (int i = 1; i <= 3; ++i)
        for (int j = 1; j <= 3; ++j)
          EXPECT_NEAR(at(d, i, j), i == j ? nh : 0.0, 1e-13 * nh)
              << "skew " << g << ", " << beyond << " beyond the bound, d(" << i << ", " << j << ")";
    }
  }
}

// One year, unit variance, mean 0, one tail censored: its threshold from 3
// standard deviations inside the bound of the support to 3 beyond, skews from
// -3 to 3, against p dE[X^k | tail] / d mn_j at 80 digits
// (tests/reference/gen_d_est_sweep.py).  The largest error (relative to the
// larger of 1 and the element) is printed.
struct DEstCase {
  double g, t;
  bool upper;  // the tail above t is censored, else the one below
  double d[9];
};
const DEstCase kDEstCases[] = {
#include "emafit/reference/d_est_sweep.inc"
};

TEST(DEst, TailsAcrossTheBoundAgainstHighPrecision) {
  double worst = 0.0;
  for (const DEstCase& c : kDEstCases) {
    const double mc[3] = {0.0, 1.0, c.g};
    // Years below tl and above tu are censored.
    const double tl = c.upper ? -1e19 : c.t;
    const double tu = c.upper ? c.t : 1e19;
    double d[9];
    d_est(1.0, mc, tl, tu, pp3(tl, mc), pp3(tu, mc), d);
    for (int i = 0; i < 9; ++i) {
      // A threshold 0.01 sd from the bound of a shape below 1 holds the
      // stencil to 1e-4 sd: about 1e-9 of the derivative is left.
      const double err = std::fabs(d[i] - c.d[i]) / std::max(1.0, std::fabs(c.d[i]));
      EXPECT_LE(err, 1e-8) << "skew " << c.g << ", threshold " << c.t
                           << (c.upper ? " (upper tail)" : " (lower tail)") << ", element " << i
                           << ": " << d[i] << ", reference " << c.d[i];
      worst = std::max(worst, err);
    }
  }
  std::printf("d_est across the bound: largest error %.3g\n", worst);
}

// ---------------------------------------------------------------- var_mom

// Without censoring (both thresholds beyond the ends of the distribution)
// var_mom is the covariance of the sample non-central moments,
// (1/N)(mn(i+j) - mn(i) mn(j)).  The population moments mn(1..6) of each
// Pearson Type III were computed offline with mpmath (40 digits) from
// E[X^k] = sum over j of C(k, j) tau^(k-j) beta^j Gamma(alpha + j)/Gamma(alpha).
TEST(VarMom, WithoutCensoringIsTheSampleMomentCovariance) {
  struct Case {
    const char* name;
    double mc[3];
    double mn[6];
    Table table;
  };
  const Case cases[] = {
      {"positive skew, one row",
       {3.0, 0.09, 0.5},
       {3.0, 9.09, 27.8235, 86.0493375, 268.93812375, 849.58286484375},
       {{100.0}, {-99.0}, {99.0}}},
      {"positive skew, rows with thresholds below the lower bound",
       {3.0, 0.09, 0.5},
       {3.0, 9.09, 27.8235, 86.0493375, 268.93812375, 849.58286484375},
       {{60.0, 25.0, 15.0}, {-99.0, 0.5, 1.7}, {99.0, 99.0, 999.0}}},
      {"negative skew, thresholds above the upper bound",
       {2.0, 0.3, -0.8},
       {2.0, 4.3, 9.66854658619876, 22.50477268959008, 53.83578604019717, 131.76006889876282},
       {{20.0, 37.5}, {-99.0, -99.0}, {99.0, 5.0}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    double n_total = 0.0;
    for (double v : c.table.n) n_total += v;
    double varm[9];
    var_mom_of(c.table, c.mc, varm);
    for (int i = 1; i <= 3; ++i) {
      for (int j = 1; j <= 3; ++j) {
        const double expected = (c.mn[i + j - 1] - c.mn[i - 1] * c.mn[j - 1]) / n_total;
        EXPECT_NEAR(at(varm, i, j), expected, 1e-9 * std::fabs(expected)) << "(" << i << ", " << j << ")";
      }
    }
  }
}

// Covariance with censored rows, computed offline with mpmath (40 digits) by
// an independent implementation of the delta method: exact region
// probabilities and truncated moments from the regularised incomplete gamma
// ratio; D from numerical derivatives of the censored regions' conditional
// moments with respect to mn; varm = A (VB + VC) A^T / N^2, A = (I - D/N)^-1.
struct CensoredRef {
  const char* name;
  double mc[3];
  Table table;
  double varm[9];  // by columns
};
const CensoredRef kCensoredRefs[] = {
    {"historic period with a lower threshold",
     {3.2, 0.1, 0.4},
     {{30.0, 70.0}, {3.69897, -99.0}, {99.0, 99.0}},
     {0.0012729569347260969, 0.008234728020473134, 0.040315835816451366, 0.008234728020473134,
      0.05352007394915031, 0.2632799581688076, 0.040315835816451366, 0.2632799581688076,
      1.301510404338169}},
    {"negative skew, censoring below and above",
     {3.0, 0.09, -0.3},
     {{40.0, 25.0, 35.0}, {2.6, -99.0, -99.0}, {99.0, 3.5, 99.0}},
     {0.0009113402737726905, 0.005374153968183009, 0.024030606647499148, 0.005374153968183009,
      0.03187317066566181, 0.14328937739801811, 0.024030606647499148, 0.14328937739801811,
      0.6474523309163037}},
    {"strong skew, a row censored on both sides",
     {2.5, 0.2, 1.0},
     {{15.0, 45.0}, {2.3, 1.9}, {3.1, 99.0}},
     {0.0035087377617684175, 0.019130177173301732, 0.08143134009426425, 0.019130177173301732,
      0.10601510804608617, 0.4587519834080243, 0.08143134009426425, 0.4587519834080243,
      2.02035424792993}},
};

TEST(VarMom, CensoredTablesMatchHighPrecisionReference) {
  for (const CensoredRef& c : kCensoredRefs) {
    SCOPED_TRACE(c.name);
    double varm[9];
    var_mom_of(c.table, c.mc, varm);
    for (int e = 0; e < 9; ++e) EXPECT_NEAR(varm[e], c.varm[e], 1e-8 * std::fabs(c.varm[e])) << "element " << e;
    for (int i = 1; i <= 3; ++i) {
      for (int j = i + 1; j <= 3; ++j) {
        EXPECT_NEAR(at(varm, i, j), at(varm, j, i), 1e-13 * std::fabs(at(varm, i, j)));
      }
    }
  }
}

// Every per-row part is proportional to the row's count, so splitting a row
// into rows with the same thresholds changes nothing but rounding.
TEST(VarMom, SplittingARowLeavesTheCovarianceUnchanged) {
  struct Case {
    const char* name;
    double mc[3];
    Table whole, split;
  };
  const Case cases[] = {
      {"lower threshold row split in two",
       {3.2, 0.1, 0.4},
       {{30.0, 70.0}, {3.69897, -99.0}, {99.0, 99.0}},
       {{12.0, 70.0, 18.0}, {3.69897, -99.0, 3.69897}, {99.0, 99.0, 99.0}}},
      {"two-sided row split in three",
       {2.5, 0.2, 1.0},
       {{15.0, 45.0}, {2.3, 1.9}, {3.1, 99.0}},
       {{5.0, 45.0, 4.0, 6.0}, {2.3, 1.9, 2.3, 2.3}, {3.1, 99.0, 3.1, 3.1}}},
      {"upper censoring row split, negative skew",
       {3.0, 0.09, -0.3},
       {{40.0, 25.0, 35.0}, {2.6, -99.0, -99.0}, {99.0, 3.5, 99.0}},
       {{40.0, 10.0, 35.0, 15.0}, {2.6, -99.0, -99.0, -99.0}, {99.0, 3.5, 99.0, 3.5}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    double whole[9], split[9];
    var_mom_of(c.whole, c.mc, whole);
    var_mom_of(c.split, c.mc, split);
    for (int e = 0; e < 9; ++e) EXPECT_NEAR(split[e], whole[e], 1e-12 * std::fabs(whole[e])) << "element " << e;
  }
}

TEST(VarMom, ResultDoesNotDependOnEarlierCalls) {
  const CensoredRef& a = kCensoredRefs[0];
  const CensoredRef& b = kCensoredRefs[1];
  double first[9], other[9], again[9];
  var_mom_of(a.table, a.mc, first);
  var_mom_of(b.table, b.mc, other);
  var_mom_of(a.table, a.mc, again);
  EXPECT_EQ(std::memcmp(first, again, sizeof first), 0);
}

}  // namespace
}  // namespace torrenta
