// Branch-free exp, log and erfc for loops over quadrature nodes.
//
// The standard library's functions are calls the compiler cannot spread
// across vector lanes.  These are written in plain arithmetic on doubles
// and their bit patterns, every branch a select, so that a loop calling
// them runs several nodes per instruction.  They give the same bits on
// every target: no fused multiply-add is asked for and each lane rounds as
// the scalar code does.  Accuracy against the standard library: exp and log
// within 2 units in the last place, erfc within 1e-15 relative up to 26.5
// (0 beyond 26.6, where erfc is subnormal).
#pragma once

#include <cstdint>
#include <cstring>

// A function of vector loops compiled for each width of x86-64 vectors
// (AVX-512, AVX2 and the baseline), the widest the processor has chosen when
// the program loads.  No fused multiply-add is among the options, so every
// clone rounds alike.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
#define TORRENTA_LANE_CLONES __attribute__((target_clones("avx512f", "avx2", "default")))
#else
#define TORRENTA_LANE_CLONES
#endif

namespace torrenta {
namespace lane {

inline std::uint64_t bits(double x) {
  std::uint64_t b;
  std::memcpy(&b, &x, sizeof b);
  return b;
}

inline double from_bits(std::uint64_t b) {
  double x;
  std::memcpy(&x, &b, sizeof x);
  return x;
}

// e^(hi + lo) for |lo| small beside |hi|, and any hi + lo: 0 below -708
// (where e^x is under 3.3e-308); above 709 it is not asked for.  e^x = 2^n
// e^r with n = round(x / ln 2) and |r| <= ln 2 / 2, e^r by its Taylor series
// to r^13 / 13! (the next term is under 2e-16 of the sum).  lo enters r after
// n ln 2 is taken off hi, so that it is not lost in a large hi.
inline double exp_sum(double hi, double lo) {
  constexpr double kLog2e = 1.4426950408889634074;
  constexpr double kLn2Hi = 6.93147180369123816490e-01;  // ln 2 to 32 bits
  constexpr double kLn2Lo = 1.90821492927058770002e-10;  // the rest
  constexpr double kShift = 6755399441055744.0;           // 1.5 * 2^52
  const double x = hi + lo;
  const double xc = x < -708.0 ? -708.0 : (x > 709.0 ? 709.0 : x);
  const double kd = xc * kLog2e + kShift;  // n in the low bits of kd
  const double n = kd - kShift;
  const double hc = x < -708.0 || x > 709.0 ? xc : hi;
  const double lc = x < -708.0 || x > 709.0 ? 0.0 : lo;
  const double r = ((hc - n * kLn2Hi) - n * kLn2Lo) + lc;
  double p = 1.0 / 6227020800.0;
  p = p * r + 1.0 / 479001600.0;
  p = p * r + 1.0 / 39916800.0;
  p = p * r + 1.0 / 3628800.0;
  p = p * r + 1.0 / 362880.0;
  p = p * r + 1.0 / 40320.0;
  p = p * r + 1.0 / 5040.0;
  p = p * r + 1.0 / 720.0;
  p = p * r + 1.0 / 120.0;
  p = p * r + 1.0 / 24.0;
  p = p * r + 1.0 / 6.0;
  p = p * r + 0.5;
  p = p * r + 1.0;
  p = p * r + 1.0;
  const double scale = from_bits((bits(kd) + 1023u) << 52);  // 2^n
  return x < -708.0 ? 0.0 : p * scale;
}

inline double exp(double x) { return exp_sum(x, 0.0); }

// ln x for positive normal x.  x = 2^e m with m in [sqrt(1/2), sqrt(2)),
// ln m = 2 atanh(s), s = (m - 1) / (m + 1), |s| <= 0.172, by its series to
// s^21.
inline double log(double x) {
  constexpr double kLn2Hi = 6.93147180369123816490e-01;
  constexpr double kLn2Lo = 1.90821492927058770002e-10;
  constexpr double kSqrt2 = 1.41421356237309504880;
  constexpr double kTwo52 = 4503599627370496.0;  // 2^52
  const std::uint64_t b = bits(x);
  // The biased exponent as a double: its bits under 2^52's.
  const double biased = from_bits((b >> 52) | 0x4330000000000000u) - kTwo52;
  const double m1 = from_bits((b & 0x000FFFFFFFFFFFFFu) | 0x3FF0000000000000u);  // in [1, 2)
  const bool high = m1 > kSqrt2;
  const double m = high ? 0.5 * m1 : m1;
  const double e = biased - 1023.0 + (high ? 1.0 : 0.0);
  const double f = m - 1.0;
  const double s = f / (2.0 + f);
  const double s2 = s * s;
  double p = 1.0 / 21.0;
  p = p * s2 + 1.0 / 19.0;
  p = p * s2 + 1.0 / 17.0;
  p = p * s2 + 1.0 / 15.0;
  p = p * s2 + 1.0 / 13.0;
  p = p * s2 + 1.0 / 11.0;
  p = p * s2 + 1.0 / 9.0;
  p = p * s2 + 1.0 / 7.0;
  p = p * s2 + 1.0 / 5.0;
  p = p * s2 + 1.0 / 3.0;
  // 2 s = f - s f, with the low-order part kept apart from the leading f.
  const double ln_m = f - s * f + 2.0 * s * s2 * p;
  return e * kLn2Hi + (ln_m + e * kLn2Lo);
}

constexpr double kErfcSeries[25] = {
    1.1774832005374486986,    -3.6303983101509502392e-3, -4.0632561618092498929e-2,
    3.0046064020611124999e-2, -1.4376967790138330135e-2, 5.297831681736430007e-3,
    -1.5684636472771321191e-3, 3.7282471862680920216e-4, -6.8484825150502703407e-5,
    8.5919308001504685565e-6, -3.5791823117251734317e-7, -1.2130699721224766007e-7,
    2.788285469785178202e-8,  -1.0528934756904747407e-9, -5.8589446759424784247e-10,
    9.54917758622834396e-11,  7.0443588210440648323e-12, -3.4505541602404074777e-12,
    4.5839791820556466431e-14, 1.0727254143277276496e-13, -7.3582875135053121119e-15,
    -3.3343375593852039619e-15, 3.752299254940041514e-16, 1.1100465033331600191e-16,
    -1.5852449478165444045e-17};

// erfc x = e^(-x^2) 2 / (1 + 2|x|) h(t) for x >= 0, h a Chebyshev series in
// t = (|x| - 4) / (|x| + 4) (tests/reference/gen_lane_erfc.py); 2 - erfc|x|
// for x < 0.
inline double erfc(double x) {
  const double ax_full = x < 0.0 ? -x : x;
  const double ax = ax_full > 27.0 ? 27.0 : ax_full;  // erfc is 0 from 26.6 on
  const double t = (ax - 4.0) / (ax + 4.0);
  // Clenshaw's recurrence, the first coefficient halved.
  const double t2 = 2.0 * t;
  double b1 = 0.0, b2 = 0.0;
#pragma GCC unroll 24
  for (int r = 24; r >= 1; --r) {
    const double b0 = t2 * b1 - b2 + kErfcSeries[r];
    b2 = b1;
    b1 = b0;
  }
  const double h = t * b1 - b2 + 0.5 * kErfcSeries[0];
  // e^(-x^2) with x^2 = xh^2 + (x - xh)(x + xh) exactly but for the small
  // second term, xh the leading 26 bits of x (Veltkamp's split).
  const double split = ax * 134217729.0;  // 2^27 + 1
  const double xh = split - (split - ax);
  const double v = lane::exp_sum(-xh * xh, -(ax - xh) * (ax + xh)) * (2.0 / (1.0 + 2.0 * ax)) * h;
  return x < 0.0 ? 2.0 - v : v;
}

}  // namespace lane
}  // namespace torrenta
