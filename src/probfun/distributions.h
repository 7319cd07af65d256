// Normal and gamma distribution functions.
//
// Standard normal density, distribution function and quantile; densities,
// distribution functions, quantiles and truncated raw moments of the gamma
// family with one parameter (shape alpha, unit scale), two parameters
// (parms = alpha, beta: the variable beta * G) and three parameters
// (parms = tau, alpha, beta: the variable tau + beta * G, the Pearson Type III
// parameter vector).  beta may be negative (a reflected gamma, negative skew).
// Also the binomial coefficient.
#pragma once

namespace torrenta {

// Standard normal at xsi: density f, distribution function phi, ln phi,
// ratio a = f / phi and hazard g = f / (1 - phi).  Beyond |xsi| = 6 the
// values blend into the asymptotic Mills-ratio series, which alone is used
// from |xsi| = 6.5 on.
void sp_z(double xsi, double& f, double& phi, double& logphi, double& a, double& g);

// Standard normal density (the f of sp_z).
double fp_z_pdf(double x);
// Standard normal distribution function (the phi of sp_z).
double fp_z_cdf(double x);
// Standard normal quantile, single-precision accuracy.
double fp_z_icdf(double p);

// Gamma densities; 0 outside the support.
double fp_g1_pdf(double x, double alpha);
double fp_g2_pdf(double x, const double* parms);
double fp_g3_pdf(double x, const double* parms);

// Gamma distribution functions.
double fp_g1_cdf(double x, double alpha);
double fp_g2_cdf(double x, const double* parms);
double fp_g3_cdf(double x, const double* parms);

// Gamma quantiles.  fp_g1_icdf gives 9e99 for p > 1 and 0 for p below 1e-9
// (single precision).  fp_g2_icdf with beta = 0 prints
// " INVALID PARAMETERS;  BETA = 0" and returns 0.
double fp_g1_icdf(double p, double alpha);
double fp_g2_icdf(double p, const double* parms);
double fp_g3_icdf(double p, const double* parms);

// E[G^k | tl < G < tu], G one-parameter gamma(alpha), k >= 0.
double fp_g1_mom_trc(double alpha, double tl, double tu, int k);
// E[(beta G)^k | tl < beta G < tu].  beta = 0 prints
// " INVALID PARAMETERS;  BETA = 0" and returns 0.
double fp_g2_mom_trc(const double* parms, double tl, double tu, int k);

// Binomial coefficient C(n, k) as a double; -99 when it exceeds e^500.
// n < k prints " ERROR IN CHOOSE: (N,K) " with n and k and stops the run.
double choose(int n, int k);

}  // namespace torrenta
