// The gamma form of a Pearson Type III variable, computed so that it keeps
// its digits at every skew: conditional moments over an interval and the
// standardized quantile with its derivative in the skew.
//
// X has moment vector m = (mean, variance, skew g), g != 0; the gamma form is
// X = tau + beta Z with Z standard gamma of shape alpha = 4 / g^2.  Moments
// are taken about the mean and in units of the standard deviation, so that
// nothing large cancels as the skew goes to zero (where the gamma form tends
// to the normal distribution).
#pragma once

namespace torrenta {

// d[k] = E[((X - mean) / sd)^k | tl <= X <= tu], k = 0..n (d[0] = 1), for
// 0 <= n <= 12, g != 0.  An interval beyond the variable's bound gives the
// powers of the bound of the interval nearer to the support, and one that
// carries no probability in double precision the powers of its bound on the
// side of the mean, as the truncated gamma moments do.
void p3_std_moments_trc(double tl, double tu, const double* m, int n, double* d);

// As p3_std_moments_trc, and ends[0], ends[1] = the density of the
// standardized value at the standardized tl and tu over the probability of
// the interval (0 beyond the bound of the support or at an unbounded side):
// the boundary terms of the derivatives of the moments in the mean and the
// standard deviation.  False, with ends left alone, where the interval
// carries no probability and the moments are the powers of one point.
bool p3_std_moments_trc_ends(double tl, double tu, const double* m, int n, double* d,
                             double* ends);

// As p3_std_moments_trc_ends, and dd[k] = d d[k] / dg at fixed tl, tu and
// fixed mean and variance (dd[0] = 0), analytic: over a short interval by
// the quadrature of the moments with the density's score in the skew, else
// by the recurrence of the moments differentiated.  False, with dd left
// alone, where p3_std_moments_trc_ends gives false.
bool p3_std_moments_trc_dskew(double tl, double tu, const double* m, int n, double* d,
                              double* ends, double* dd);

// K(q, g): the q-quantile of the standardized gamma form (X - mean) / sd
// with skew g (g = 0 gives the normal quantile), solved to full precision,
// for 0 < q < 1.
double p3_std_quantile(double q, double g);

// dK/dg at (q, g), by implicit differentiation of the distribution function,
// within a few units in the 15th digit of its scale.
double p3_std_quantile_dskew(double q, double g);

}  // namespace torrenta
