// Conversions between the three descriptions of a Pearson Type III variable
// X = tau + beta * G, G ~ gamma(alpha):
//   mc    central moments      (mean, variance, skew coefficient)
//   mn    non-central moments  (E[X], E[X^2], E[X^3])
//   parms parameters           (tau, alpha > 0, beta with the sign of the skew)
// Each is an array of three doubles.  The first argument is read, the second
// written; they must be different arrays.
#pragma once

namespace torrenta {

// Central moments to parameters.  A zero skew gives alpha = +inf, beta = 0 and
// an undefined tau; callers treat (near-)zero skew separately.
void m2p(const double* m, double* p);
// Parameters to central moments.
void p2m(const double* p, double* m);
// Central to non-central moments.
void m2mn(const double* m, double* mn);
// Non-central to central moments (E[X^2] < E[X]^2 gives a negative variance).
void mn2m(const double* mn, double* m);
// Parameters to non-central moments.
void p2mn(const double* p, double* m);
// Non-central moments to parameters.
void mn2p(const double* m, double* p);

}  // namespace torrenta
