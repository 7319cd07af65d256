// Branch-free exp, log and erfc for loops over quadrature nodes.
//
// The standard library's functions are calls the compiler cannot spread
// across vector lanes.  These are written in plain arithmetic on doubles
// and their bit patterns, every branch a select, so that a loop calling
// them runs several nodes per instruction; their polynomials are evaluated
// by Estrin's scheme, whose short chains of dependent operations keep the
// lanes busy.  They give the same bits on every target: no fused
// multiply-add is asked for and each lane rounds as the scalar code does.
// Accuracy against the standard library: exp and log within 2 units in the
// last place, erfc within 1.5e-15 relative up to 26.5 (0 beyond 26.6, where
// erfc is subnormal).
#pragma once

#include <cstdint>
#include <cstring>

// A function of vector loops compiled for each width of x86-64 vectors
// (AVX-512, AVX2 and the baseline), the widest the processor has chosen when
// the program loads.  No fused multiply-add is among the options, so every
// clone rounds alike.  Not under ThreadSanitizer: the loader runs the
// choosing code before the sanitizer's runtime is up, and it crashes there.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__) && !defined(__SANITIZE_THREAD__)
#define TORRENTA_LANE_CLONES __attribute__((target_clones("avx512f", "avx2", "default")))
#else
#define TORRENTA_LANE_CLONES
#endif

// The functions of a vector loop must all be inlined into it.
#if defined(__GNUC__)
#define TORRENTA_LANE_INLINE __attribute__((always_inline)) inline
#else
#define TORRENTA_LANE_INLINE inline
#endif

namespace torrenta {
namespace lane {

TORRENTA_LANE_INLINE std::uint64_t bits(double x) {
  std::uint64_t b;
  std::memcpy(&b, &x, sizeof b);
  return b;
}

TORRENTA_LANE_INLINE double from_bits(std::uint64_t b) {
  double x;
  std::memcpy(&x, &b, sizeof x);
  return x;
}

// a[B] + a[B + 1] x + ... + a[B + N - 1] x^(N - 1) by Estrin's scheme: the
// two halves side by side, joined by a power of x, so that the chain of
// dependent operations is about 2 log2 N long and not 2 N.
template <int P>
TORRENTA_LANE_INLINE double power_of_two_power(double x) {  // x^P, P a power of 2
  if constexpr (P == 1) {
    return x;
  } else {
    const double h = power_of_two_power<P / 2>(x);
    return h * h;
  }
}

template <int B, int N>
TORRENTA_LANE_INLINE double estrin(const double* a, double x) {
  if constexpr (N == 1) {
    return a[B];
  } else if constexpr (N == 2) {
    return a[B] + x * a[B + 1];
  } else {
    constexpr int kHalf = N > 16 ? 16 : N > 8 ? 8 : N > 4 ? 4 : 2;
    return estrin<B, kHalf>(a, x) + power_of_two_power<kHalf>(x) * estrin<B + kHalf, N - kHalf>(a, x);
  }
}

// 1 / j! for j = 3 .. 13: e^r = 1 + r + r^2 / 2 + r^3 (1 / 3! + r / 4! + ...).
constexpr double kExpTaylor[11] = {1.0 / 6.0,        1.0 / 24.0,        1.0 / 120.0,       1.0 / 720.0,
                                   1.0 / 5040.0,     1.0 / 40320.0,     1.0 / 362880.0,    1.0 / 3628800.0,
                                   1.0 / 39916800.0, 1.0 / 479001600.0, 1.0 / 6227020800.0};

// e^(hi + lo) for |lo| small beside |hi|: 0 below -708 (where e^x is under
// 3.3e-308) and not finite above 709.  e^x = 2^n e^r with n = round(x / ln 2)
// and |r| <= ln 2 / 2, e^r by its Taylor series to r^13 / 13! (the next term
// is under 2e-16 of the sum).  lo enters r after n ln 2 is taken off hi, so
// that it is not lost in a large hi.
TORRENTA_LANE_INLINE double exp_sum(double hi, double lo) {
  constexpr double kLog2e = 1.4426950408889634074;
  constexpr double kLn2Hi = 6.93147180369123816490e-01;  // ln 2 to 32 bits
  constexpr double kLn2Lo = 1.90821492927058770002e-10;  // the rest
  constexpr double kShift = 6755399441055744.0;           // 1.5 * 2^52
  const double x = hi + lo;
  const double xc = x < -708.0 ? -708.0 : (x > 709.0 ? 709.0 : x);
  const double kd = xc * kLog2e + kShift;  // n in the low bits of kd
  const double n = kd - kShift;
  // Out of range r is meaningless, and the result is then 0 (below) or not
  // finite (above).
  const double r = ((hi - n * kLn2Hi) - n * kLn2Lo) + lo;
  // The last steps in order, for the rounding of the leading terms.
  const double p = 1.0 + r * (1.0 + r * (0.5 + r * estrin<0, 11>(kExpTaylor, r)));
  const double scale = from_bits((bits(kd) + 1023u) << 52);  // 2^n
  return x < -708.0 ? 0.0 : p * scale;
}

TORRENTA_LANE_INLINE double exp(double x) { return exp_sum(x, 0.0); }

// 1 / (2j + 3) for j = 0 .. 9: atanh(s) / s = 1 + s^2 (1 / 3 + s^2 / 5 + ...).
constexpr double kAtanhSeries[10] = {1.0 / 3.0,  1.0 / 5.0,  1.0 / 7.0,  1.0 / 9.0,  1.0 / 11.0,
                                     1.0 / 13.0, 1.0 / 15.0, 1.0 / 17.0, 1.0 / 19.0, 1.0 / 21.0};

// ln x for positive normal x.  x = 2^e m with m in [sqrt(1/2), sqrt(2)),
// ln m = 2 atanh(s), s = (m - 1) / (m + 1), |s| <= 0.172, by its series to
// s^21.
TORRENTA_LANE_INLINE double log(double x) {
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
  const double p = estrin<0, 10>(kAtanhSeries, s2);
  // 2 s = f - s f, with the low-order part kept apart from the leading f.
  const double ln_m = f - s * f + 2.0 * s * s2 * p;
  return e * kLn2Hi + (ln_m + e * kLn2Lo);
}

// ln(1 + u) for |u| <= 0.17: 2 atanh(s), s = u / (2 + u), as in log without
// the split of the exponent, so that a small u keeps its digits.
TORRENTA_LANE_INLINE double log1p_small(double u) {
  const double s = u / (2.0 + u);
  const double s2 = s * s;
  return u - s * u + 2.0 * s * s2 * estrin<0, 10>(kAtanhSeries, s2);
}

// ln(1 + u) for u > -1: ln y for y = 1 + u rounded, corrected by the
// rounding, (u - (y - 1)) / y.
TORRENTA_LANE_INLINE double log1p(double u) {
  const double y = 1.0 + u;
  return lane::log(y) + (u - (y - 1.0)) / y;
}

// The coefficients of t^0 .. t^24 of h below (tests/reference/gen_lane_erfc.py).
constexpr double kErfcPolynomial[25] = {
    6.1649755931277625515e-1, -6.9810558420281145792e-2, 7.6898260513098019902e-3,
    3.4048527127334543918e-2, -5.0519533018150277089e-2, 4.6866417499547204064e-2,
    -3.3165182906093488518e-2, 1.8583757763277835097e-2, -8.0988670298996331231e-3,
    2.5159850338287444595e-3, -3.7888663068654781627e-4, -9.9628573305455941884e-5,
    7.5310745006202361047e-5, -1.219887321121820818e-5, -5.6106435061767425029e-6,
    2.8533022074478667341e-6, 1.4598666889815060738e-7, -4.1054695212802839933e-7,
    3.87349636350897096e-8, 5.3169278092974418463e-8, -1.0280324637849600813e-8,
    -6.1734330219117643141e-9, 1.5847940957824086011e-9, 4.6558724891162864081e-10,
    -1.3297998451213446776e-10};

// erfc x = e^(-x^2) 2 / (1 + 2|x|) h(t) for x >= 0, h a polynomial of degree
// 24 in t = (|x| - 4) / (|x| + 4); 2 - erfc|x| for x < 0.
TORRENTA_LANE_INLINE double erfc(double x) {
  const double ax_full = x < 0.0 ? -x : x;
  const double ax = ax_full > 27.0 ? 27.0 : ax_full;  // erfc is 0 from 26.6 on
  // t and 2 / (1 + 2|x|) from one division.
  const double q = 1.0 / ((ax + 4.0) * (1.0 + 2.0 * ax));
  const double t = (ax - 4.0) * (1.0 + 2.0 * ax) * q;
  const double h = estrin<0, 25>(kErfcPolynomial, t);
  // e^(-x^2) with x^2 = xh^2 + (x - xh)(x + xh) exactly but for the small
  // second term, xh the leading 26 bits of x (Veltkamp's split).
  const double split = ax * 134217729.0;  // 2^27 + 1
  const double xh = split - (split - ax);
  const double v = lane::exp_sum(-xh * xh, -(ax - xh) * (ax + xh)) * (2.0 * (ax + 4.0) * q) * h;
  return x < 0.0 ? 2.0 - v : v;
}

// The 16 factors (a + i + 1/2) / (a + i), i = 0 .. 15, as two products.
template <int I>
TORRENTA_LANE_INLINE void shift_ratios(double a, double& num, double& den) {
  num *= a + (I + 0.5);
  den *= a + I;
  if constexpr (I > 0) shift_ratios<I - 1>(a, num, den);
}

// ln Gamma(a + 1/2) - ln Gamma(a) for a > 0: the Stirling series of the
// difference at A = a + 16, ln A / 2 + sum c_j / A^j over odd j to 11 (the
// next term is under 3e-18 there), less the logarithm of the 16 ratios
// (a + i + 1/2) / (a + i) that shift a to A.
TORRENTA_LANE_INLINE double log_gamma_half_ratio(double a) {
  double num = 1.0, den = 1.0;
  shift_ratios<15>(a, num, den);
  const double x = a + 16.0;
  const double r = 1.0 / x, r2 = r * r;
  const double series =
      r * (-1.0 / 8.0 +
           r2 * (1.0 / 192.0 +
                 r2 * (-1.0 / 640.0 + r2 * (17.0 / 14336.0 + r2 * (-31.0 / 18432.0 + r2 * (691.0 / 180224.0))))));
  return 0.5 * lane::log(x) + series - lane::log(num / den);
}

}  // namespace lane
}  // namespace torrenta
