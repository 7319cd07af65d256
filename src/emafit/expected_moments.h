// Expected moments of a Pearson Type III variable over an interval: the
// expectation step of the Expected Moments Algorithm.
#pragma once

namespace torrenta {

// Largest number of moments mp3 computes.
constexpr int kMp3MaxMoments = 12;

// mnout[k-1] = E[X^k | tl <= X <= tu], k = 1..n, for the P3 variable X with
// moment vector m = (mean, variance, skew).  Large magnitudes of tl, tu
// (99, 999) stand for an unbounded side.  An interval that carries no
// probability in double precision returns the powers of its bound nearer to
// the mean.  n > kMp3MaxMoments prints "mP3: error; n too large: " and stops
// the run.
void mp3(double tl, double tu, const double* m, double* mnout, int n);

}  // namespace torrenta
