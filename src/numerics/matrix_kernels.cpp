// Small dense matrix kernels (column storage with leading dimensions) and an
// ascending heapsort.
#include "numerics/matrix_kernels.h"

#include <cmath>
#include <string>
#include <utility>

#include "utilityfuncs/fortran_format.h"
#include "utilityfuncs/run_stop.h"

namespace torrenta {
namespace {

// Each product, sum or scaling kernel compares its row and column counts first and ends the run
// through non_conforming before writing to C, so a mismatch never leaves a half-filled result.
// Inversion goes through dlinrg, which copies its input and lets gaussj overwrite the copy using
// the three row helpers. The matrix code addresses elements through the 1-based accessor at, and
// no function keeps state between calls. The sort and the strided fill stand apart from the matrix
// code.
constexpr int kMaxOrder = 50;  // capacity of gaussj's pivot bookkeeping

// Element (i, j), 1-based, of a column-stored matrix with leading dimension ld.
inline double& at(double* m, int ld, int i, int j) { return m[(i - 1) + (j - 1) * ld]; }
// Example: with ld = 4, element (2, 3) is m[1 + 2 * 4] = m[9].
inline double at(const double* m, int ld, int i, int j) { return m[(i - 1) + (j - 1) * ld]; }

// Prints the conformance message of `name` and ends the run.
[[noreturn]] void non_conforming(const char* name) {
  const std::string text = std::string(" NON-CONFORMING MATRICES (") + name + ")";
  console({text});
  stop_run(kExitNumericStop, text);
}

}  // namespace

void dmrrrr(int nra, int nca, const double* a, int lda, int nrb, int ncb, const double* b,
            int ldb, int nrc, int ncc, double* c, int ldc) {
  if (nca != nrb || nra != nrc || ncb != ncc) non_conforming("DMRRRR");
  for (int i = 1; i <= nrc; ++i) {
    for (int j = 1; j <= ncc; ++j) {
      double& cij = at(c, ldc, i, j);
      cij = 0.0;
      // C accumulates in place while later entries still read A and B, which is why overlapping
      // storage would corrupt the product.
      for (int k = 1; k <= nca; ++k) cij += at(a, lda, i, k) * at(b, ldb, k, j);
    }
  }
}

void dmxtyf(int nra, int nca, const double* a, int lda, int nrb, int ncb, const double* b,
            int ldb, int nrc, int ncc, double* c, int ldc) {
  if (nra != nrb || nca != nrc || ncb != ncc) non_conforming("DMXTYF");
  for (int i = 1; i <= nrc; ++i) {
    for (int j = 1; j <= ncc; ++j) {
      double& cij = at(c, ldc, i, j);
      cij = 0.0;
      for (int k = 1; k <= nra; ++k) cij += at(a, lda, k, i) * at(b, ldb, k, j);
    }
  }
}

void dmxytf(int nra, int nca, const double* a, int lda, int nrb, int ncb, const double* b,
            int ldb, int nrc, int ncc, double* c, int ldc) {
  if (nca != ncb || nra != nrc || nrb != ncc) non_conforming("DMXYTF");
  for (int i = 1; i <= nrc; ++i) {
    for (int j = 1; j <= ncc; ++j) {
      double& cij = at(c, ldc, i, j);
      cij = 0.0;
      for (int k = 1; k <= nca; ++k) cij += at(a, lda, i, k) * at(b, ldb, j, k);
    }
  }
}

void dmsum(int nra, int nca, const double* a, int lda, int nrb, int ncb, const double* b,
           int ldb, int nrc, int ncc, double* c, int ldc) {
  if (nra != nrb || nrb != nrc || nca != ncb || ncb != ncc) non_conforming("DMSUM");
  for (int j = 1; j <= ncc; ++j) {
    // Each entry depends only on the same position of A and B, so writing over an input with the
    // same leading dimension is harmless.
    for (int i = 1; i <= nrc; ++i) at(c, ldc, i, j) = at(a, lda, i, j) + at(b, ldb, i, j);
  }
}

void dmmult(double val, int nra, int nca, const double* a, int lda, int nrc, int ncc, double* c,
            int ldc) {
  if (nra != nrc || nca != ncc) non_conforming("DMMULT");
  for (int j = 1; j <= ncc; ++j) {
    for (int i = 1; i <= nrc; ++i) at(c, ldc, i, j) = val * at(a, lda, i, j);
  }
}

void dlinrg(int n, const double* a, int lda, double* ainv, int ldainv) {
  for (int j = 1; j <= n; ++j) {
    for (int i = 1; i <= n; ++i) at(ainv, ldainv, i, j) = at(a, lda, i, j);
  }
  // With m = 0 the loops over b's columns run zero times, so this only supplies an address.
  double unused = 0.0;
  gaussj(ainv, n, ldainv, &unused, 0, 1);
}

namespace {

void swap_rows(double* m, int ld, int ncols, int r1, int r2) {
  for (int l = 1; l <= ncols; ++l) std::swap(at(m, ld, r1, l), at(m, ld, r2, l));
}

void scale_row(double* m, int ld, int ncols, int r, double f) {
  for (int l = 1; l <= ncols; ++l) at(m, ld, r, l) *= f;
}

// row ll <- row ll - dum * row r
void eliminate_row(double* m, int ld, int ncols, int ll, int r, double dum) {
  for (int l = 1; l <= ncols; ++l) at(m, ld, ll, l) -= at(m, ld, r, l) * dum;
}

}  // namespace

void gaussj(double* a, int n, int np, double* b, int m, int /*mp*/) {
  // The bookkeeping arrays below have fixed size, so a larger order must stop here before it
  // indexes past them.
  if (n > kMaxOrder) {
    const std::string text = " GAUSSJ: MATRIX ORDER " + std::to_string(n) + " EXCEEDS 50";
    console({text});
    stop_run(kExitNumericStop, text);
  }
  // ipiv counts how often each column has served as pivot; indxr and indxc record each step's row
  // and column for the final unscrambling.
  int ipiv[kMaxOrder] = {};
  int indxr[kMaxOrder] = {};
  int indxc[kMaxOrder] = {};
  // The pivot position carries over from the previous step when a search
  // finds nothing (every candidate not a number); starting at (1, 1) keeps
  // it a valid position.
  int irow = 1;
  int icol = 1;
  for (int i = 1; i <= n; ++i) {
    double big = 0.0;
    for (int j = 1; j <= n; ++j) {
      if (ipiv[j - 1] == 1) continue;
      for (int k = 1; k <= n; ++k) {
        if (ipiv[k - 1] == 0) {
          // Since big starts at 0 and the test is >=, an all-zero remainder still yields a pivot,
          // which the zero test below reports. A NaN fails the comparison and is passed over.
          if (std::fabs(at(a, np, j, k)) >= big) {
            big = std::fabs(at(a, np, j, k));
            irow = j;
            icol = k;
          }
        } else if (ipiv[k - 1] > 1) {
          console({"SINGULAR MATRIX (DLINRG)"});
        }
      }
    }
    // Counting, not just flagging, lets a position reused after an empty search reach 2, which the
    // next search reports as singular.
    ++ipiv[icol - 1];
    if (irow != icol) {
      swap_rows(a, np, n, irow, icol);
      swap_rows(b, np, m, irow, icol);
    }
    indxr[i - 1] = irow;
    indxc[i - 1] = icol;
    if (at(a, np, icol, icol) == 0.0) console({"SINGULAR MATRIX (DLINRG)b"});
    const double pivinv = 1.0 / at(a, np, icol, icol);
    // Putting 1 here before scaling leaves the pivot's reciprocal in its place, so the inverse
    // grows inside a: a 1 x 1 matrix holding 4 becomes 0.25.
    at(a, np, icol, icol) = 1.0;
    scale_row(a, np, n, icol, pivinv);
    scale_row(b, np, m, icol, pivinv);
    for (int ll = 1; ll <= n; ++ll) {
      if (ll == icol) continue;
      // The factor must be saved before its entry is cleared; elimination then fills that entry
      // with the inverse's value, minus dum times the scaled pivot.
      const double dum = at(a, np, ll, icol);
      at(a, np, ll, icol) = 0.0;
      eliminate_row(a, np, n, ll, icol, dum);
      eliminate_row(b, np, m, ll, icol, dum);
    }
  }
  // Row swaps made on a become column swaps of its inverse, undone last to first. For rows (0, 2)
  // and (4, 0), the first pivot is 4 at (2, 1), elimination leaves diag(0.25, 0.5), and swapping
  // columns 2 and 1 gives rows (0, 0.25) and (0.5, 0).
  for (int l = n; l >= 1; --l) {
    if (indxr[l - 1] == indxc[l - 1]) continue;
    for (int k = 1; k <= n; ++k) std::swap(at(a, np, k, indxr[l - 1]), at(a, np, k, indxc[l - 1]));
  }
}

void dset(int n, double fvalue, double* fvar, int ispace) {
  // A step of zero or less would never advance; nothing is set then.
  if (ispace <= 0) return;
  for (int i = 1; i <= n; i += ispace) fvar[i - 1] = fvalue;
}

void dsvrgn(int n, const double* rb, double* ra) {
  if (ra != rb) {
    for (int i = 0; i < n; ++i) ra[i] = rb[i];
  }
  // A single value must return here: ir would drop from 1 to 0, miss the exit test and read before
  // the array.
  if (n <= 1) return;
  auto r = [ra](int k) -> double& { return ra[k - 1]; };  // 1-based heap view
  int l = n / 2 + 1;
  int ir = n;
  for (;;) {
    double rra;
    // While l > 1 this builds a heap with the largest value at the root; afterwards each pass
    // moves the root to the end and sifts the displaced value into the shorter heap. For 3, 1, 2
    // the root 3 goes last, 2 rises to the root, then 2 and 1 settle in order.
    if (l > 1) {
      rra = r(--l);
    } else {
      rra = r(ir);
      r(ir) = r(1);
      if (--ir == 1) {
        r(1) = rra;
        return;
      }
    }
    int i = l;
    int j = l + l;
    while (j <= ir) {
      if (j < ir && r(j) < r(j + 1)) ++j;
      if (rra < r(j)) {
        r(i) = r(j);
        i = j;
        j += j;
      } else {
        // Pushing j past ir ends the sift, as neither child exceeds rra.
        j = ir + 1;
      }
    }
    r(i) = rra;
  }
}

}  // namespace torrenta
