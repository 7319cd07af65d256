// Matrix kernels: products, sums, scaling, inversion, filling and sorting.
// Expected values are worked by hand.
#include "numerics/matrix_kernels.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "utilityfuncs/fortran_format.h"
#include "utilityfuncs/run_stop.h"
#include "console_capture.h"

namespace torrenta {
namespace {

// Integers this small are exact in a double, so EXPECT_EQ can compare the marker. It also sits in
// the padding of input matrices, where a kernel that read it would give a visibly wrong result.
constexpr double kSentinel = -777.0;  // marks storage a kernel must not touch

// ---------------------------------------------------------------------------
// Products

TEST(MatrixProducts, OuterProductOfColumnAndRow) {
  const double a[3] = {1, 2, 3};  // 3 x 1
  const double b[3] = {4, 5, 6};  // 1 x 3
  double c[9];
  // Each matrix is passed as rows, columns, storage, leading dimension. With ldb 1 the row vector
  // is contiguous, since stepping one column moves one element.
  dmrrrr(3, 1, a, 3, 1, 3, b, 1, 3, 3, c, 3);
  // Stored by columns: the second group of three is column 2, a times b[1], or 5, 10, 15.
  const double expected[9] = {4, 8, 12, 5, 10, 15, 6, 12, 18};
  for (int k = 0; k < 9; ++k) EXPECT_EQ(c[k], expected[k]) << k;
}

TEST(MatrixProducts, LeadingDimensionsLargerThanRowsLeaveColumnTailsAlone) {
  // A = [1 2 3; 4 5 6] stored with lda 3, B = [1 0; 0 1; 1 1] with ldb 4,
  // C with ldc 3.  A*B = [4 5; 10 11].
  const double a[9] = {1, 4, kSentinel, 2, 5, kSentinel, 3, 6, kSentinel};
  const double b[8] = {1, 0, 1, kSentinel, 0, 1, 1, kSentinel};
  double c[6] = {0, 0, kSentinel, 0, 0, kSentinel};
  // Row 2 times column 1 is 4*1 + 5*0 + 6*1 = 10, which lands in c[1]. Column 2 starts at c[3],
  // because ldc is 3 although C has only two rows.
  dmrrrr(2, 3, a, 3, 3, 2, b, 4, 2, 2, c, 3);
  const double expected[6] = {4, 10, kSentinel, 5, 11, kSentinel};
  for (int k = 0; k < 6; ++k) EXPECT_EQ(c[k], expected[k]) << k;
}

TEST(MatrixProducts, TransposedFirstFactorGivesRowTimesMatrix) {
  const double a[3] = {1, 2, 3};                    // 3 x 1 column
  const double b[9] = {1, 0, 2, 0, 1, 1, 3, 1, 0};  // columns (1,0,2), (0,1,1), (3,1,0)
  double c[3];
  // The product has nca rows and ncb columns, here 1 x 3, so ldc 1 packs the results next to each
  // other.
  dmxtyf(3, 1, a, 3, 3, 3, b, 3, 1, 3, c, 1);
  // a^T * columns: 1+0+6 = 7, 0+2+3 = 5, 3+2+0 = 5
  EXPECT_EQ(c[0], 7);
  EXPECT_EQ(c[1], 5);
  EXPECT_EQ(c[2], 5);
}

TEST(MatrixProducts, TransposedSecondFactor) {
  // A = [1 2; 3 4] (2 x 2), B = [5 6; 7 8; 9 10] (3 x 2); A*B^T is 2 x 3:
  // [1*5+2*6 1*7+2*8 1*9+2*10; 3*5+4*6 3*7+4*8 3*9+4*10] = [17 23 29; 39 53 67]
  const double a[4] = {1, 3, 2, 4};
  const double b[6] = {5, 7, 9, 6, 8, 10};
  double c[6];
  dmxytf(2, 2, a, 2, 3, 2, b, 3, 2, 3, c, 2);
  // The rows worked out above, read down the columns: (17, 39), (23, 53), (29, 67).
  const double expected[6] = {17, 39, 23, 53, 29, 67};
  for (int k = 0; k < 6; ++k) EXPECT_EQ(c[k], expected[k]) << k;
}

// ---------------------------------------------------------------------------
// Sums and scaling

TEST(MatrixSumAndScale, SumInPlaceOverTheFirstOperand) {
  double a[4] = {1, 2, 3, 4};
  const double b[4] = {10, 20, 30, 40};
  // The result goes into a itself, so each element of a must be read before its sum is written
  // there.
  dmsum(2, 2, a, 2, 2, 2, b, 2, 2, 2, a, 2);
  const double expected[4] = {11, 22, 33, 44};
  for (int k = 0; k < 4; ++k) EXPECT_EQ(a[k], expected[k]) << k;
}

TEST(MatrixSumAndScale, ScaleInPlaceRespectsLeadingDimension) {
  double a[6] = {1, 2, kSentinel, 3, 4, kSentinel};
  // If the padding were scaled too, -777 would turn into 388.5. Halving is exact in binary, so the
  // comparison needs no tolerance.
  dmmult(-0.5, 2, 2, a, 3, 2, 2, a, 3);
  const double expected[6] = {-0.5, -1, kSentinel, -1.5, -2, kSentinel};
  for (int k = 0; k < 6; ++k) EXPECT_EQ(a[k], expected[k]) << k;
}

// ---------------------------------------------------------------------------
// Conformance failures end the run with one console line.

struct NonConformingCase {
  const char* name;
  std::function<void()> call;
};

TEST(MatrixConformance, EachKernelPrintsItsNameAndStops) {
  const double a[9] = {};
  const double b[9] = {};
  double c[9];
  // The lambdas capture a, b and c by reference and run only in the loop below, so the arrays must
  // stay alive until then. Names repeat because each conformance condition of a kernel gets its
  // own case.
  const std::vector<NonConformingCase> cases = {
      {"DMRRRR", [&] { dmrrrr(3, 1, a, 3, 2, 3, b, 2, 3, 3, c, 3); }},  // nca != nrb
      {"DMRRRR", [&] { dmrrrr(3, 1, a, 3, 1, 3, b, 1, 2, 3, c, 3); }},  // nra != nrc
      {"DMXTYF", [&] { dmxtyf(3, 1, a, 3, 2, 3, b, 2, 1, 3, c, 1); }},  // nra != nrb
      {"DMXTYF", [&] { dmxtyf(3, 1, a, 3, 3, 3, b, 3, 1, 2, c, 1); }},  // ncb != ncc
      {"DMXYTF", [&] { dmxytf(2, 2, a, 2, 3, 1, b, 3, 2, 3, c, 2); }},  // nca != ncb
      {"DMXYTF", [&] { dmxytf(2, 2, a, 2, 3, 2, b, 3, 2, 2, c, 2); }},  // nrb != ncc
      {"DMSUM", [&] { dmsum(2, 2, a, 2, 2, 3, b, 2, 2, 2, c, 2); }},
      {"DMSUM", [&] { dmsum(2, 2, a, 2, 2, 2, b, 2, 3, 2, c, 3); }},
      {"DMMULT", [&] { dmmult(2.0, 2, 2, a, 2, 2, 3, c, 2); }},
  };
  for (const auto& tc : cases) {
    // A new capture for each case, made before the call, so that the text compared below is this
    // case's line alone.
    ConsoleCapture capture;
    EXPECT_THROW(tc.call(), RunStop) << tc.name;
    EXPECT_EQ(capture.text(), std::string("  NON-CONFORMING MATRICES (") + tc.name + ")\n");
  }
}

TEST(MatrixConformance, StopCarriesANonzeroStatus) {
  const double a[1] = {1};
  double c[1];
  try {
    // Declared inside the try block, so the capture has already been destroyed when the handler
    // runs.
    ConsoleCapture capture;
    dmmult(1.0, 1, 1, a, 1, 2, 1, c, 1);
    // Reached only if dmmult returns despite the 1 x 1 against 2 x 1 mismatch.
    FAIL() << "no stop";
  } catch (const RunStop& stop) {
    EXPECT_EQ(stop.status(), kExitNumericStop);
  }
}

// ---------------------------------------------------------------------------
// Inversion

struct InverseCase {
  const char* what;
  int n;
  std::vector<double> a;         // by columns, leading dimension n
  std::vector<double> expected;  // inverse, by columns
};

TEST(MatrixInverse, KnownInverses) {
  const std::vector<InverseCase> cases = {
      {"diagonal", 3, {2, 0, 0, 0, 4, 0, 0, 0, 8}, {0.5, 0, 0, 0, 0.25, 0, 0, 0, 0.125}},
      // P maps e1->e2, e2->e3, e3->e1; its inverse is its transpose.
      {"permutation", 3, {0, 1, 0, 0, 0, 1, 1, 0, 0}, {0, 0, 1, 1, 0, 0, 0, 1, 0}},
      // [4 7; 2 6]^-1 = [0.6 -0.7; -0.2 0.4]
      {"2x2", 2, {4, 2, 7, 6}, {0.6, -0.2, -0.7, 0.4}},
      // [2 -1 0; -1 2 -1; 0 -1 2]^-1 = [3 2 1; 2 4 2; 1 2 3] / 4
      {"tridiagonal", 3, {2, -1, 0, -1, 2, -1, 0, -1, 2},
       {0.75, 0.5, 0.25, 0.5, 1.0, 0.5, 0.25, 0.5, 0.75}},
      // Needs a row exchange: [0 1; 1 1]^-1 = [-1 1; 1 0]
      {"zero leading element", 2, {0, 1, 1, 1}, {-1, 1, 1, 0}},
  };
  for (const auto& tc : cases) {
    const std::vector<double> original = tc.a;
    // Prefilled so that an element dlinrg fails to write shows up as a mismatch.
    std::vector<double> inv(tc.a.size(), kSentinel);
    ConsoleCapture capture;
    dlinrg(tc.n, tc.a.data(), tc.n, inv.data(), tc.n);
    // Empty output means that no singularity message was printed, also for the case that needs a
    // row exchange.
    EXPECT_EQ(capture.text(), "") << tc.what;
    for (size_t k = 0; k < inv.size(); ++k) EXPECT_NEAR(inv[k], tc.expected[k], 1e-15) << tc.what << " " << k;
    EXPECT_EQ(tc.a, original) << tc.what;  // A is left unchanged
  }
}

TEST(MatrixInverse, SeparateLeadingDimensions) {
  // A = [4 7; 2 6] with lda 3, inverse into ldainv 4.
  const double a[6] = {4, 2, kSentinel, 7, 6, kSentinel};
  double inv[8];
  std::fill(inv, inv + 8, kSentinel);
  dlinrg(2, a, 3, inv, 4);
  const double expected[8] = {0.6, -0.2, kSentinel, kSentinel, -0.7, 0.4, kSentinel, kSentinel};
  // Doubles near 777 are about 1e-13 apart, so for the padding this tolerance amounts to exact
  // equality.
  for (int k = 0; k < 8; ++k) EXPECT_NEAR(inv[k], expected[k], 1e-15) << k;
}

TEST(MatrixInverse, ZeroMatrixReportsSingularPivotAndGoesOn) {
  const double a[9] = {};
  double inv[9];
  ConsoleCapture capture;
  EXPECT_NO_THROW(dlinrg(3, a, 3, inv, 3));
  const std::string out = capture.text();
  // The first line is 27 characters long, newline included. Anything printed after it is not
  // compared.
  EXPECT_EQ(out.substr(0, 27), " SINGULAR MATRIX (DLINRG)b\n");
  EXPECT_FALSE(std::isfinite(inv[8]));
}

TEST(MatrixInverse, SolvesRightHandSides) {
  // [2 1; 1 3] x = b for b = (3, 5) and (1, 0): x = (0.8, 1.4) and (0.6, -0.2);
  // inverse [3 -1; -1 2] / 5.
  double a[4] = {2, 1, 1, 3};
  double b[4] = {3, 5, 1, 0};
  // Both arguments are overwritten: a with its inverse, b with the solutions, one per column.
  // Since a is symmetric, only b shows the storage order. Check of the first solution: 2*0.8 + 1.4
  // = 3 and 0.8 + 3*1.4 = 5.
  gaussj(a, 2, 2, b, 2, 2);
  const double inv[4] = {0.6, -0.2, -0.2, 0.4};
  const double x[4] = {0.8, 1.4, 0.6, -0.2};
  for (int k = 0; k < 4; ++k) {
    EXPECT_NEAR(a[k], inv[k], 1e-15) << k;
    EXPECT_NEAR(b[k], x[k], 1e-15) << k;
  }
}

TEST(MatrixInverse, OrderAboveCapacityStops) {
  std::vector<double> a(51 * 51, 0.0);
  ConsoleCapture capture;
  // Zero right-hand sides are requested, hence the null b. The matrix has its full 51 x 51
  // storage.
  EXPECT_THROW(gaussj(a.data(), 51, 51, nullptr, 0, 1), RunStop);
  EXPECT_NE(capture.text(), "");
}

// ---------------------------------------------------------------------------
// Filling and sorting

struct DsetCase {
  // Upper bound on the positions, not the number of values written: n = 6 with ispace 2 sets 1, 3
  // and 5. A zero or negative n or ispace sets nothing.
  int n;
  int ispace;
  std::vector<int> set;  // 1-based positions that receive the value
};

TEST(MatrixFill, StridedPositions) {
  const std::vector<DsetCase> cases = {
      {5, 2, {1, 3, 5}}, {6, 2, {1, 3, 5}}, {6, 4, {1, 5}}, {3, 1, {1, 2, 3}},
      {0, 1, {}},        {-2, 1, {}},       {1, 5, {1}},      {4, 0, {}},  {4, -1, {}},
  };
  for (const auto& tc : cases) {
    // Longer than the largest n in the table, 6, so a write just past the end is seen.
    double v[8];
    std::fill(v, v + 8, kSentinel);
    dset(tc.n, 0.0, v, tc.ispace);
    for (int i = 1; i <= 8; ++i) {
      const bool want = std::find(tc.set.begin(), tc.set.end(), i) != tc.set.end();
      EXPECT_EQ(v[i - 1], want ? 0.0 : kSentinel) << "n=" << tc.n << " ispace=" << tc.ispace << " i=" << i;
    }
  }
}

TEST(MatrixSort, AscendingOrder) {
  const std::vector<std::vector<double>> inputs = {
      {3, 1, 2},
      {2, 2, 1},
      {1},
      {5, -1},
      {1, 2, 3, 4, 5, 6, 7},
      {7, 6, 5, 4, 3, 2, 1},
      {0.5, -99, 3.25, 3.25, 1e10, -6, 0, 2, 2, -99, 17},
  };
  for (const auto& in : inputs) {
    std::vector<double> expected = in;
    std::sort(expected.begin(), expected.end());
    std::vector<double> out(in.size(), kSentinel);
    dsvrgn(static_cast<int>(in.size()), in.data(), out.data());
    // Exact comparison holds because sorting only moves values; the repeated entries must all
    // survive.
    EXPECT_EQ(out, expected);
    std::vector<double> inplace = in;
    // Input and output are the same array here, so the sort must not rely on an intact copy of its
    // input.
    dsvrgn(static_cast<int>(inplace.size()), inplace.data(), inplace.data());
    EXPECT_EQ(inplace, expected);
  }
}

TEST(MatrixSort, EmptyInputWritesNothing) {
  // Differs from the sentinel, so copying even one element would be noticed.
  const double rb[1] = {4};
  double ra[1] = {kSentinel};
  dsvrgn(0, rb, ra);
  EXPECT_EQ(ra[0], kSentinel);
}

}  // namespace
}  // namespace torrenta
