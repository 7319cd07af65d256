// Standard normal distribution function and its inverse.
#pragma once

namespace torrenta {

// Phi(x), through erfcc (fractional error below 1.2e-7).
double dnordf(double x);

// Complementary error function erfc(x), fractional error below 1.2e-7.
double erfcc(double x);

// Phi^-1(p), computed in single precision and widened to double.  A p
// that is not inside (0, 1) after rounding to single precision prints the
// NORPPF message and gives -infinity (p <= 0) or +infinity (p >= 1), the
// limits of the quantile, instead of a stale earlier result.
double dnorin(double p);

// Phi^-1(p) in single precision.  For p outside (0, 1) it prints a message
// and leaves ppf unchanged.
void norppf(float p, float& ppf);

}  // namespace torrenta
