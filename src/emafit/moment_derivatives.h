// Derivatives of the expected moments of a censored Pearson Type III year.
//
// For X = tau + beta * Z, Z standard gamma with shape alpha, and an interval
// (xl, xu), these routines give the conditional non-central moments
// E[X^k | xl < X < xu], k = 1, 2, 3, and their Jacobian with respect to the
// population non-central moments (E[X], E[X^2], E[X^3]).  The covariance of
// the EMA moment estimators uses them for the censored parts of each
// perception-threshold row.
//
// Parameter vectors are (tau, alpha, beta); 3 x 3 matrices are stored by
// columns, J(i, j) at j[(i - 1) + 3 * (j - 1)], and J(i, j) is the derivative
// of output i with respect to input j.
#pragma once

namespace torrenta {

// jac(k, j) = d E[X^k | xmin < X < xmax] / d mn_j.
void expmomderiv(const double* parms, double xmin, double xmax, double* jac);

// m3(k) = E[X^k | tl < X < tu], k = 1..3; dm3(k, j) = d m3(k) / d parameter j
// of (tau, alpha, beta).  An empty or reversed interval, or beta = 0, gives
// zeros throughout.
void dexpect(double tau, double alpha, double beta, double tl, double tu, double* m3,
             double* dm3);

// jact(i, j) = d parameter i of (tau, alpha, beta) / d mn_j.
void dpdm(const double* parms, double* jact);

// d P(alpha, x) / d alpha, P the regularised lower incomplete gamma ratio.
// If its series does not converge it writes a message, waits for one line of
// keyboard input when that is a terminal, and stops the run.
double ddgam(double alpha, double x);

// x^i by integer exponentiation, with power(0, 0) = 1.
double power(double x, int i);

}  // namespace torrenta
