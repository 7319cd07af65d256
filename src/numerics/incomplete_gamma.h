// Regularised incomplete gamma ratio, gamma distribution function and the
// gamma and chi-square quantiles.
#pragma once

namespace torrenta {

// P(a, x), the regularised lower incomplete gamma ratio.
double gammp(double a, double x);

// Series value of P(a, x) in gamser; gln = ln Gamma(a).
void gser(double& gamser, double a, double x, double& gln);

// Continued-fraction value of Q(a, x) = 1 - P(a, x) in gammcf;
// gln = ln Gamma(a).
void gcf(double& gammcf, double a, double x, double& gln);

// P(a, x), the gamma(a) distribution function at x; blends to the
// Wilson-Hilferty approximation for shapes between 1.0e6 and 1.1e6.
double dgamdf(double x, double a);

// Chi-square quantile at p with nu degrees of freedom.
double dchiin(double p, double nu);

// Gamma(b) quantile at prob in xt; ier = 0 on success, 129 on failure.
void mgaminv(double b, double prob, double& xt, int& ier);

}  // namespace torrenta
