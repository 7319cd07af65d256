// Noncentral t distribution function (Applied Statistics AS 243) with its
// auxiliaries: log-gamma (AS 245), incomplete beta ratio (AS 63) and normal
// tail area (AS 66).  Double precision throughout, but some constants of tnc
// are single-precision literals, which limits it to about 1e-7 relative.
// And an upper tail by quadrature over the chi variate, tighter, for the
// low-outlier test.  Nothing here prints.
#pragma once

#include <cstddef>

namespace torrenta {

// P(T <= t) for T noncentral t with df degrees of freedom (may be
// fractional) and noncentrality delta.  ifault: 0 success; 1 the series did
// not converge within 100 terms (only the partial series is returned);
// 2 df <= 0 (result 0).
double tnc(double t, double df, double delta, int& ifault);

// ln Gamma(xvalue).  ifault: 0; 1 xvalue <= 0 (result 0); 2 xvalue >= 1e305
// (result 0).
double alngam(double xvalue, int& ifault);

// Regularised incomplete beta ratio I_x(p, q); beta = ln B(p, q).
// ifault: 0; 1 p <= 0 or q <= 0 (result x); 2 x outside [0, 1] (result x).
double betain(double x, double p, double q, double beta, int& ifault);

// Standard normal distribution function Phi(x), or 1 - Phi(x) when upper.
double alnorm(double x, bool upper);

// P(T > t) = E Phi(delta - t s) for T = (Z + delta) / s noncentral t, s^2 =
// V / df with V chi-square on df (> 0, may be fractional) degrees of
// freedom, by Gauss rules over the chi variate; about 1e-10 absolute.
double noncentral_t_upper(double t, double df, double delta);

// upper[i] = noncentral_t_upper(t[i], df[i], delta[i]) for i < count, the
// same values; faster for many at once, the quadrature nodes of all of them
// worked together.
void noncentral_t_upper_many(std::size_t count, const double* t, const double* df, const double* delta,
                             double* upper);

}  // namespace torrenta
