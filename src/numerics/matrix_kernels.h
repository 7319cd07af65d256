// Small dense matrix kernels and an ascending sort.
//
// Matrices are arrays of doubles stored column by column with a separate
// leading dimension: element (i, j) of `a` (1-based) is a[(i-1) + (j-1)*lda].
// The logical sizes are separate arguments (nra rows and nca columns of a,
// and so on); a leading dimension larger than the row count leaves the tail
// of each column untouched.  Nothing is allocated.
//
// A conformance failure in a product, sum or scaling kernel prints
// " NON-CONFORMING MATRICES (NAME)" and ends the run (RunStop).
#pragma once

namespace torrenta {

// C = A * B.  Needs nca == nrb, nra == nrc, ncb == ncc.  C must not share
// storage with A or B.
void dmrrrr(int nra, int nca, const double* a, int lda, int nrb, int ncb, const double* b,
            int ldb, int nrc, int ncc, double* c, int ldc);

// C = A^T * B.  Needs nra == nrb, nca == nrc, ncb == ncc.  No shared storage.
void dmxtyf(int nra, int nca, const double* a, int lda, int nrb, int ncb, const double* b,
            int ldb, int nrc, int ncc, double* c, int ldc);

// C = A * B^T.  Needs nca == ncb, nra == nrc, nrb == ncc.  No shared storage.
void dmxytf(int nra, int nca, const double* a, int lda, int nrb, int ncb, const double* b,
            int ldb, int nrc, int ncc, double* c, int ldc);

// C = A + B, element by element; C may be the same array as A or B.
// Needs nra == nrb == nrc and nca == ncb == ncc.
void dmsum(int nra, int nca, const double* a, int lda, int nrb, int ncb, const double* b,
           int ldb, int nrc, int ncc, double* c, int ldc);

// C = val * A, element by element; C may be the same array as A.
// Needs nra == nrc and nca == ncc.
void dmmult(double val, int nra, int nca, const double* a, int lda, int nrc, int ncc, double* c,
            int ldc);

// ainv = A^-1 by Gauss-Jordan elimination (gaussj); A is left unchanged.
// n <= 50.  A singular matrix prints " SINGULAR MATRIX (DLINRG)" and the
// result is then not finite; the run goes on.
void dlinrg(int n, const double* a, int lda, double* ainv, int ldainv);

// Gauss-Jordan elimination with full pivoting: inverts the n x n matrix `a`
// (leading dimension np) in place and solves for the m right-hand-side
// columns of `b` (leading dimension np).  With m == 0, b is not touched and
// may be nullptr.  n <= 50; `mp` is the column capacity of b (unused).
void gaussj(double* a, int n, int np, double* b, int m, int mp);

// fvar(i) = fvalue for i = 1, 1 + ispace, 1 + 2*ispace, ... while i <= n
// (nothing when n < 1 or ispace < 1).
void dset(int n, double fvalue, double* fvar, int ispace);

// ra = the n values of rb in ascending order (heapsort); rb and ra may be the
// same array.
void dsvrgn(int n, const double* rb, double* ra);

}  // namespace torrenta
