// Conversions between central moments, non-central moments and the
// parameters of a Pearson Type III variable X = tau + beta * G.
#include "probfun/moment_conversions.h"

#include <cmath>

namespace torrenta {

void m2p(const double* m, double* p) {
  // The skew is 2 / sqrt(alpha) and the variance alpha * beta^2, so m = (10, 4, 1) gives alpha =
  // 4, beta = 1 and tau = 10 - 4 = 6.
  const double alpha = 4.0 / (m[2] * m[2]);
  double beta = std::sqrt(m[1] / alpha);
  if (m[2] < 0.0) beta = -beta;
  p[1] = alpha;
  p[2] = beta;
  p[0] = m[0] - alpha * beta;
}

void p2m(const double* p, double* m) {
  const double alpha = p[1];
  const double beta = p[2];
  m[0] = alpha * beta + p[0];
  m[1] = beta * beta * alpha;
  m[2] = 2.0 / std::sqrt(alpha);
  if (beta < 0.0) m[2] = -m[2];
}

void m2mn(const double* m, double* mn) {
  const double mu = m[0];
  mn[0] = mu;
  mn[1] = m[1] + mu * mu;
  // Reads mn[1], so the line above must run first; m = (1, 4, 1) gives mn[1] = 5 and then 8 + 15 -
  // 2 = 21.
  mn[2] = m[2] * std::pow(m[1], 1.5) + 3.0 * mn[1] * mu - 2.0 * mu * mu * mu;
}

void mn2m(const double* mn, double* m) {
  const double mu = mn[0];
  m[0] = mu;
  m[1] = mn[1] - mu * mu;
  // A negative variance in m[1] makes pow, and so the skew, NaN.
  m[2] = (mn[2] - 3.0 * mn[1] * mu + 2.0 * mu * mu * mu) / std::pow(m[1], 1.5);
}

void p2mn(const double* p, double* m) {
  const double t = p[0];
  const double a = p[1];
  const double b = p[2];
  m[0] = a * b + t;
  const double b2 = b * b;
  const double b3 = b * b * b;
  const double t2 = t * t;
  m[1] = (a + 1.0) * a * b2 + 2.0 * a * b * t + t2;
  m[2] = (a + 1.0) * a * (a + 2.0) * b3 + 3.0 * a * (a + 1.0) * b2 * t + 3.0 * a * b * t2 +
         t * t * t;
}

void mn2p(const double* m, double* p) {
  const double m1 = m[0];
  const double m2 = m[1];
  const double m3 = m[2];
  const double d = 2.0 * (m1 * m1 * m1) - 3.0 * m1 * m2 + m3;  // third central moment
  // v is minus the variance, hence the minus sign in alpha. Moments (1, 5, 21) give d = 8, v = -4
  // and parameters (-3, 4, 1); d = 0, a zero skew, divides by zero.
  const double v = m1 * m1 - m2;
  p[0] = (m1 * m1 * m2 - 2.0 * (m2 * m2) + m1 * m3) / d;
  p[1] = -4.0 * v * v * v / (d * d);
  p[2] = d / (2.0 * m2 - 2.0 * m1 * m1);
}

}  // namespace torrenta
