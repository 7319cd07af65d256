// Gamma, log-gamma and digamma functions and the factorial.
//
// dgamma, d9lgmc, dpsi and dcot evaluate Chebyshev series; each decides on
// its first call how many terms it needs and its argument limits.  Their
// errors are reported through xerror, which ends the run.
#pragma once

namespace torrenta {

// Gamma(x), full double precision.
double dgamma(double x);

// For x >= 10: ln Gamma(x) - (ln sqrt(2 pi) + (x - 0.5) ln x - x).
double d9lgmc(double x);

// Chebyshev series a[0..n-1] at x in [-1, 1], first term halved.
double dcsevl(double x, const double* a, int n);

// Number of terms of the series dos[0..nos-1] needed for accuracy eta.
int initds(const double* dos, int nos, float eta);

// The argument range in which Gamma neither underflows nor overflows.
void dgamlm(double& xmin, double& xmax);

// ln Gamma(xx) for xx > 0, about 10 significant digits (Lanczos series).
double dlngam(double xx);
// The same function as dlngam, bit for bit.
double gammln(double xx);

// ln Gamma(z), full double precision; ierr = 0 on success, 1 when z <= 0
// (the result is then 0).
double dgamln(double z, int& ierr);

// Digamma psi(x) = d ln Gamma(x) / dx.
double dpsi(double x);

// cot(x).
double dcot(double x);

// n! for 0 <= n <= 170.
double dfac(int n);

// Chebyshev coefficient tables of the series (all terms; the routines use
// as many as initds says they need).
extern const double gamcs[42];   // Gamma(1 + y) - 0.9375, 0 <= y < 1
extern const double algmcs[15];  // Stirling correction of ln Gamma, x >= 10
extern const double psics[42];   // psi(1 + y), 0 <= y < 1
extern const double apsics[16];  // psi(x) - ln x + 0.5/x, x > 10
extern const double cotcs[15];   // cotangent, reduced argument

}  // namespace torrenta
