// Incomplete gamma ratios that keep their relative accuracy at every shape:
// the lower and upper ratios P(a, x) and Q(a, x) = 1 - P(a, x), each computed
// directly (never as one minus the other where that would cancel), with the
// factor x^a e^-x / Gamma(a + 1) formed from log(1 + u) - u and the Stirling
// error term instead of from differences of large logarithms.  For large
// shapes near the centre of the distribution the uniform asymptotic
// expansion in the variable eta (eta^2 / 2 = u - log(1 + u)) is used, so the
// cost does not grow with the shape.
#pragma once

namespace torrenta {

// log(1 + u) - u, accurate to a few units in the last place for every
// u > -1 (-infinity at u = -1).
double log1pmx(double u);

// The error term of Stirling's formula:
// ln Gamma(a + 1) - (a + 1/2) ln a + a - ln(2 pi) / 2, for a > 0.
double stirlerr(double a);

// ln of x^a e^-x / Gamma(a + 1) at x = a (1 + u), for a > 0 and u >= -1.
double log_gamma_prefactor(double a, double u);

// P(a, x) and Q(a, x) at x = a (1 + u), for a > 0; u <= -1 gives (0, 1).
// Passing u instead of x keeps the position relative to the centre exact
// for large shapes.  Relative accuracy about 1e-14 in both, for shapes up
// to at least 1e12.
void gamma_ratios(double a, double u, double& p, double& q);

// d P / d s at fixed w for the standardized gamma variable
// W = (Z - a) / sqrt(a), Z standard gamma of shape a = 1 / s^2, s > 0:
// P = P(a, a (1 + s w)) = P(W <= w), and d Q / d s is its negative.  Taken
// along the path, so that the large and opposite changes of the shape and
// of the point (each of order a) never meet as a difference: by the
// derivative of the uniform expansion where gamma_ratios uses it, elsewhere
// by the series or the continued fraction differentiated term by term
// along the path.  0 at or below the bound of the support (w <= -1/s).
double std_gamma_lower_dscale(double s, double w);

// d/ds of ln(sqrt(a) x^a e^-x / Gamma(a + 1)) at x = a (1 + s w),
// a = 1 / s^2, at fixed w > -1/s: (1 + s w) times the density of
// W = (Z - a) / sqrt(a) is this logarithm's exponential, so that the score of
// that density in s is this less w / (1 + s w).
double std_gamma_log_boundary_dscale(double s, double w);

// The coefficient of eta^j in the expansion's c_k(eta), k = 0..9,
// j = 0..27 (for tests).
double temme_coefficient(int k, int j);

}  // namespace torrenta
