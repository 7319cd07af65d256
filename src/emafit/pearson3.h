// Pearson Type III distribution of a log10 flow, described by its moment
// vector m = (mean, variance, skew).
//
// The gamma form degenerates as the skew goes to zero, so every function
// blends it with the Wilson-Hilferty normal approximation for skews of
// magnitude below 0.001: pure Wilson-Hilferty up to 0.0007, pure gamma from
// 0.001 (both single-precision values), a raised cosine in between.
#pragma once

#include <vector>

namespace torrenta {

// Stands for an unbounded quantile.
constexpr double kP3Infinity = 1e31;

// Wilson-Hilferty: standardized P3 value x = (X - mean) / sd to the standard
// normal deviate.  Saturates at g/6 - 6/g beyond the bound of the variable.
double whlp2z(double x, double g);
// Inverse Wilson-Hilferty: standard normal deviate to standardized P3 value.
double whz2lp(double z, double g);

// Blend weights of the Wilson-Hilferty part (wwh) and the gamma part (wg)
// for skew g; wwh + wg = 1.
void p3_blend_weights(double g, double& wwh, double& wg);

// Non-exceedance probability P[X <= x].
double pp3(double x, const double* m);
// Quantile of non-exceedance probability q (log10 flow).  q <= 0 and q >= 1
// give the bound of the variable, or -/+ kP3Infinity on an unbounded side.
double qp3(double q, const double* m);
// d qp3(q, m) / d m[2], the derivative of the quantile in the skew, for
// 0 < q < 1: the gamma quantile is differentiated from quantiles solved to
// full precision, the Wilson-Hilferty one analytically, and in the blend
// band the weights are differentiated too.
double qp3_dskew(double q, const double* m);
// qp3 of every q[i], for probabilities in order (ascending or descending):
// the gamma quantile of each is reached by Newton steps on the gamma
// distribution function from the quantile of the one before, and where
// that is not safe (the first, a large gap, the far tails where the gamma
// quantile saturates or reports a failure, no gamma part) by qp3 itself.
// Any order gives the same values; the order only saves work.
std::vector<double> qp3_ordered(const std::vector<double>& q, const double* m);
// Density at x.
double dp3(double x, const double* m);

}  // namespace torrenta
