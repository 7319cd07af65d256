#include "numerics/gamma_ratio.h"

#include <cmath>
#include <limits>

namespace torrenta {

namespace {

constexpr double kEps = std::numeric_limits<double>::epsilon();
constexpr double kHalfLog2Pi = 0.91893853320467274178;  // ln(2 pi) / 2
constexpr double kSqrt2Pi = 2.50662827463100050242;

// ---- The uniform asymptotic expansion of the incomplete gamma ratios.
//
// Q(a, x) = erfc(eta sqrt(a/2)) / 2 + R, R = exp(-a eta^2/2) / sqrt(2 pi a)
// * sum_k c_k(eta) a^-k, with eta^2 / 2 = u - log(1 + u), u = x/a - 1, and
// eta of the sign of u.  The coefficient functions follow from
// c_0 = 1/u - 1/eta and c_k = c_{k-1}'(eta) / eta + (-1)^k g_k / u, where
// g_k are the coefficients of Stirling's series; g_k is exactly the value
// that removes the pole at eta = 0, so it comes out of the recursion.  The
// c_k are held as Taylor series in eta: u(eta) from the fixed point
// u = eta * G(u)^(-1/2), G(u) = 2 (u - log(1 + u)) / u^2, with 48 Taylor
// terms, then c_0 = (s - 1) / eta with s = eta / u, and each c_k from
// c_{k-1} by the recursion, truncated to the first 28 terms.  The table holds
// the double values of that construction, written exactly in hexadecimal;
// the tests carry the construction out again and compare every bit.

constexpr int kTerms = 10;       // c_0 .. c_9
constexpr int kCoefLength = 28;  // Taylor terms of each c_k
constexpr double kTemmeMinShape = 50.0;
constexpr double kTemmeMaxEta = 0.6;
// Outside the expansion's region the series and the continued fraction
// converge within a few hundred terms; this only bounds the work.
constexpr int kMaxTerms = 100000;

// kTemme[k][j] is the coefficient of eta^j in c_k(eta).
constexpr double kTemme[kTerms][kCoefLength] = {
    {-0x1.5555555555555p-2, 0x1.5555555555556p-4, -0x1.e573ac901e57bp-7, 0x1.2f684bda12f0dp-10,
     0x1.71de3a556c6a2p-12, -0x1.76e06fec72601p-13, 0x1.48c5892f7c7f7p-15, -0x1.25537064f9fdcp-19,
     -0x1.f1b22f590e092p-20, 0x1.bd6d21e5150ddp-21, -0x1.7b5f9a2bb3237p-23, 0x1.ccf5ce9831f3bp-28,
     0x1.6097d53527629p-27, -0x1.2d21984fca68ap-28, 0x1.f6e66a22811d1p-31, -0x1.c0d9c92f73076p-36,
     -0x1.0070def80fd33p-34, 0x1.ac94d5f6aeb2cp-36, -0x1.61c6e5704746p-38, 0x1.f1835b815757dp-44,
     0x1.7c0a4f3938662p-42, -0x1.393503e3a466bp-43, 0x1.0588d2700dcffp-45, 0x1.2649a7268f205p-53,
     -0x1.8140d01607e6cp-50, 0x1.753c01ba74f81p-50, -0x1.e29bcfa9f4ac5p-52, 0x1.b14d13bd1e39bp-53},
    {-0x1.e573ac901e5ep-10, -0x1.c71c71c71c7a8p-9, 0x1.5ac056b015a7ap-9, -0x1.0394f6f09e657p-10,
     0x1.af83440e53582p-13, -0x1.af8344039f7cp-22, -0x1.2fa4ae89c66f2p-16, 0x1.00a9cabda10d1p-17,
     -0x1.b0bdfcc4896b9p-20, 0x1.3f5921a944e5p-28, 0x1.280f2cc0d7224p-23, -0x1.ee23d1a89419ep-25,
     0x1.9aa7a06f185bep-27, -0x1.34a0c3218a0cp-36, -0x1.156523642a89cp-30, 0x1.c9b49b0d038cap-32,
     -0x1.78a104def987dp-34, 0x1.35adf60aec9ep-44, 0x1.f88820d0e1c57p-38, -0x1.9c61420273565p-39,
     0x1.57c65e0d05f9bp-41, 0x1.05af3ea0b0a6fp-46, -0x1.36bc02ef31be6p-45, 0x1.237e5b36682b3p-45,
     -0x1.841b4139dc0c4p-47, 0x1.65d2734904663p-48, -0x1.40a3a2175d49fp-45, 0x1.209642d74e78dp-45},
    {0x1.0ee643b990e89p-8, -0x1.5f7268edab389p-9, 0x1.948b0fcd6e19ep-11, 0x1.0db20a8fa5256p-19,
     -0x1.c253efa9ebb35p-14, 0x1.bbf43dafad957p-15, -0x1.ac2d05876ecd4p-17, 0x1.2615495635f2ap-25,
     0x1.70589271a1501p-20, -0x1.522cb0e953146p-21, 0x1.32ac7fca47de8p-23, -0x1.c24d7b775e53ep-33,
     -0x1.e437936aa96a8p-27, 0x1.ac0da5469711ap-28, -0x1.77c1820523158p-30, 0x1.30192dcc86ca9p-40,
     0x1.1b5a992ed7db9p-33, -0x1.e8f5035925fe3p-35, 0x1.ad1ab99c15915p-37, 0x1.57e4912acbb5ap-42,
     -0x1.aa999be5ae859p-41, 0x1.a2c0091d587d1p-41, -0x1.22f761b791797p-42, 0x1.178cab76becdbp-43,
     -0x1.0485494f9bd0fp-40, 0x1.e6fe36ad1c4cfp-41, 0x1.b2db5abedbf84p-43, 0x1.d24405b93932ap-40},
    {0x1.547d93b34d3dbp-11, 0x1.e13ce4664ab3ep-13, -0x1.ebfb188b4dbdep-12, 0x1.18b9b5bf68262p-12,
     -0x1.3d2a3a287d92fp-14, -0x1.0152a2e2cee2bp-22, 0x1.73df45fd42aacp-17, -0x1.7cd6f3261ca4ep-18,
     0x1.7e01fedeb8852p-20, -0x1.eab5c805069p-36, -0x1.6c2e176038deep-23, 0x1.5bdedce1a0023p-24,
     -0x1.48504e54213c6p-26, 0x1.398f234e16978p-38, 0x1.1bb0e6045ffdbp-29, -0x1.03c6fa2dc3c8cp-30,
     0x1.e2660d7852eddp-33, 0x1.9cf82b996fa13p-38, -0x1.0adcb729921f1p-36, 0x1.12cf5b7bfb824p-36,
     -0x1.9003d87c9029p-38, 0x1.91ccc69d5fbe6p-39, -0x1.86c794348b0f7p-36, 0x1.7c769b1c3ebc8p-36,
     0x1.61522933f2692p-38, 0x1.896966d4ac56cp-35, -0x1.d250cb8f3cec9p-36, 0x1.d0f173dc51952p-37},
    {-0x1.c3e0b02d722eep-11, 0x1.9b0ff687a5557p-11, -0x1.3999a8590958bp-12, -0x1.88f2afd097267p-20,
     0x1.16908b2d3c43bp-14, -0x1.4ce3fe25adaaap-15, 0x1.7db4bdb36c4f8p-17, 0x1.13614aecc2a04p-32,
     -0x1.c71c6086e0fecp-20, 0x1.de3845163eaeap-21, -0x1.ec622c374572cp-23, 0x1.effe7b66b6be5p-35,
     0x1.f06b374310f02p-26, -0x1.e70c3cc6d038fp-27, 0x1.e25eaabb3aba1p-29, 0x1.b6ce45daf3a08p-34,
     -0x1.2c3489eca0044p-32, 0x1.4654a9ce6f077p-32, -0x1.f403821646872p-34, 0x1.07ae5b08ca89cp-34,
     -0x1.0ca938ae895efp-31, 0x1.117540a2b0a59p-31, 0x1.08fd9df123aa8p-33, 0x1.335a585604106p-30,
     -0x1.7ae1a5618d49cp-31, 0x1.884bb9bc6998cp-32, 0x1.bc2cb426aa306p-29, 0x1.37d50ef77d059p-28},
    {-0x1.6128ac57a4787p-12, -0x1.24760498354edp-14, 0x1.22be871a7fbdbp-12, -0x1.a2042d0c2ba04p-13,
     0x1.1d1e9adaa3301p-14, 0x1.30bcae72f8e8ap-23, -0x1.c824555898254p-17, 0x1.0d0e5ed681bcbp-17,
     -0x1.338b6920df8ccp-19, -0x1.09e090ab65f6p-35, 0x1.74767c1494056p-22, -0x1.8bbcd58cea2c2p-23,
     0x1.a6012415d56e5p-25, 0x1.9c5325588355ap-30, -0x1.2c4127f9c0ca4p-28, 0x1.5aba4e828a58p-28,
     -0x1.19405d6754225p-29, 0x1.391db4039a08bp-30, -0x1.4fd37df9ea2fep-27, 0x1.66e9e4a39a0abp-27,
     0x1.6c5cb6c954cabp-29, 0x1.b9d1df1b1491ep-26, -0x1.1c293c0fb9c33p-26, 0x1.327b291b23bbp-27,
     0x1.68e4525f7d9c3p-24, 0x1.071bc4a0c81f7p-23, -0x1.5f69a9154722cp-30, 0x1.f62b805056b86p-23},
    {0x1.168ef194282fcp-11, -0x1.36773c678ad4bp-11, 0x1.1c094efc35015p-12, 0x1.a83fb4d0ee7p-21,
     -0x1.5600d7429860ap-14, 0x1.d6be61aa458f4p-15, -0x1.337fac59d41d1p-16, -0x1.d2a9d5b72abd8p-32,
     0x1.d18fa9f05ae29p-19, -0x1.100fd5f30e08ep-19, 0x1.3c7f29a86f58dp-21, 0x1.4f059cf4cbee5p-26,
     -0x1.06b83992aaf09p-24, 0x1.450e5399188adp-24, -0x1.1940397ee99dap-25, 0x1.4caf8d430c535p-26,
     -0x1.79cdee4ba2f16p-23, 0x1.aa35bfbf7ad7cp-23, 0x1.c773e44924bebp-25, 0x1.21f1ba69d742cp-21,
     -0x1.86b8b29532e1ap-22, 0x1.b8910b16a9e8ap-23, 0x1.0eab3dc79f5ffp-19, 0x1.9b1b633b38b27p-19,
     -0x1.1d85d9614d3c8p-25, 0x1.a7b4b443c9324p-18, -0x1.7b5123f4d55cep-17, -0x1.f4678c2a5e716p-17},
    {0x1.691875b362ca3p-12, 0x1.b1d74d03d99e3p-15, -0x1.5f33c7fbb5249p-12, 0x1.26eef7d8e1b8dp-12,
     -0x1.cc5f3ad6a30cdp-14, -0x1.d365072895699p-24, 0x1.d1f35805bc458p-16, -0x1.32175fa01430ep-16,
     0x1.8b8c1765e667bp-18, 0x1.cdb5d09f885a6p-23, -0x1.8a22b70fbd945p-21, 0x1.081be9cd6f574p-20,
     -0x1.ec2eb90202df3p-22, 0x1.37e3ddd563801p-22, -0x1.79cde987d870dp-19, 0x1.c4d91b996cf8bp-19,
     0x1.00312fcda49bcp-20, 0x1.584f0d65ceaeap-17, -0x1.e866df3dd9b14p-18, 0x1.211f2f46f25b9p-18,
     0x1.742b74f282578p-15, 0x1.277baf528f446p-14, -0x1.ac48c611cc351p-21, 0x1.4b052cd4f52f7p-13,
     -0x1.3431ed36ed5c6p-12, -0x1.a6375e43bfaedp-12, -0x1.4c73a818d183dp-11, -0x1.dd946aacd4eb9p-11},
    {-0x1.5629f660f5f14p-11, 0x1.b823ff5ea2c87p-11, -0x1.cb918e9b5edacp-12, -0x1.44420dbc05344p-21,
     0x1.5d6cb6c486e8ap-13, -0x1.0bcf7d124882ap-13, 0x1.8b87bd10aab7ep-15, 0x1.03ba278b618c3p-19,
     -0x1.eca9bf1b32beap-18, 0x1.6b26031ef2b87p-17, -0x1.7122e292c5f46p-18, 0x1.fad2456d92409p-19,
     -0x1.4a942ca18e8ddp-15, 0x1.a88b89ffbb5a6p-15, 0x1.00312fc053911p-16, 0x1.6dd3fe3c377c3p-13,
     -0x1.12b9dd92af4a4p-13, 0x1.57550824291a4p-14, 0x1.d136522f23834p-11, 0x1.83d2561c5c082p-10,
     -0x1.2672082c3da68p-16, 0x1.dbd7707220754p-9, -0x1.ce4ae3d2640abp-8, -0x1.49db41a4edc09p-7,
     -0x1.0e1df8942a3b2p-6, -0x1.92f53a01d3a6cp-6, -0x1.dcca5a8ceede4p-6, -0x1.92a6fa7d0865dp-4},
    {-0x1.38dae4267ded4p-11, -0x1.2d06e13c29fa4p-14, 0x1.63f1fcebdadc7p-11, -0x1.4f45c5d1ed325p-11,
     0x1.2856508daccd8p-12, 0x1.cb8ed221ee61bp-17, -0x1.ecf067530af43p-15, 0x1.988cbbd3793ffp-14,
     -0x1.cd6843873a3b8p-15, 0x1.5c6f10d23a4b8p-15, -0x1.efde38c14f2edp-12, 0x1.58f15fee3fc4ap-11,
     0x1.c056126176f87p-13, 0x1.56f6be608af4cp-9, -0x1.12b9dd945f9bap-9, 0x1.6cca58a683c99p-10,
     0x1.05ae8e3a876bap-6, 0x1.cc89c641abd93p-6, -0x1.700e8a373a0e2p-12, 0x1.384561cae54c8p-4,
     -0x1.3dd37ca0a4c8p-3, -0x1.da2b2e5d15c49p-3, -0x1.952cf4de3f58bp-2, -0x1.3acf95516d5a4p-1,
     -0x1.8364699282149p-1, -0x1.53bce3597f15ep+1, -0x1.70ace97b86e97p+1, -0x1.17e31baabae84p-5},
};

// eta of the expansion for x = a (1 + u): eta^2 / 2 = -log1pmx(u).
double temme_eta(double u) {
  const double e = std::sqrt(-2.0 * log1pmx(u));
  return u < 0.0 ? -e : e;
}

void temme(double a, double u, double eta, double& p, double& q) {
  double sum = 0.0;
  double ak = 1.0;
  for (int k = 0; k < kTerms; ++k) {
    double ck = 0.0;
    for (int j = kCoefLength - 1; j >= 0; --j) ck = ck * eta + kTemme[k][j];
    sum += ck * ak;
    ak /= a;
  }
  const double r = std::exp(a * log1pmx(u)) / (kSqrt2Pi * std::sqrt(a)) * sum;
  const double y = eta * std::sqrt(a / 2.0);
  q = 0.5 * std::erfc(y) + r;
  p = 0.5 * std::erfc(-y) - r;
}

// P(a, x) = D * sum_n x^n / ((a + 1) ... (a + n)), D = x^a e^-x / Gamma(a + 1).
double lower_series(double a, double x, double log_d) {
  double term = 1.0;
  double sum = 1.0;
  for (int n = 1; n < kMaxTerms; ++n) {
    term *= x / (a + n);
    sum += term;
    if (term < sum * kEps * 0.5) break;
  }
  return std::exp(log_d) * sum;
}

// Q(a, x) = a D * (the Legendre continued fraction), by the modified Lentz
// method.
double upper_fraction(double a, double x, double log_d) {
  constexpr double tiny = 1e-300;
  double b = x + 1.0 - a;
  double c = 1.0 / tiny;
  double d = 1.0 / b;
  double h = d;
  for (int i = 1; i < kMaxTerms; ++i) {
    const double an = -i * (i - a);
    b += 2.0;
    d = an * d + b;
    if (std::fabs(d) < tiny) d = tiny;
    c = b + an / c;
    if (std::fabs(c) < tiny) c = tiny;
    d = 1.0 / d;
    const double del = d * c;
    h *= del;
    if (std::fabs(del - 1.0) < kEps) break;
  }
  return a * std::exp(log_d) * h;
}

// ---- Derivatives along the standardized path x = a + sqrt(a) w, a = 1/s^2.

// N(u) = u^2 + 2 (1 + u) (log(1 + u) - u) = 2 sum_{m>=3} (-1)^m u^m / (m (m-1)),
// of order -u^3/3: by its series where the closed form would cancel.
double cubic_log_term(double u) {
  if (std::fabs(u) > 0.5) return u * u + 2.0 * (1.0 + u) * log1pmx(u);
  double um = u * u * u;
  double sum = 0.0;
  for (int m = 3; m < 80; ++m, um *= -u) {
    const double add = um / (m * (m - 1.0));
    sum += add;
    if (std::fabs(add) < 1e-17 * std::fabs(sum)) break;
  }
  return -2.0 * sum;
}

// d P / d s of the uniform expansion at fixed w (u = s w, eta = eta(u)):
// with E = exp(a log1pmx(u)) / sqrt(2 pi) and S = sum_k c_k(eta) s^(2k),
// P = erfc(-eta / (s sqrt 2)) / 2 - E s S, and
// d/ds (eta / s) = N / ((1 + u) eta s^2), d/ds (a log1pmx(u)) = -N / ((1 + u) s^3),
// d eta / ds = u^2 / ((1 + u) eta s), so that
// dP/ds = E [N (1/eta + S) / ((1 + u) s^2) - S - s dS/ds].
double temme_dscale(double s, double u, double eta) {
  const double a = 1.0 / (s * s);
  const double s2 = s * s;
  // s d eta / ds and N / eta; both vanish with u.
  const double n = cubic_log_term(u);
  const double s_deta = eta == 0.0 ? 0.0 : u * u / ((1.0 + u) * eta);
  const double n_eta = eta == 0.0 ? 0.0 : n / eta;
  double sum = 0.0, dsum = 0.0;  // S and s dS/ds
  double sk = 1.0;               // s^(2k)
  for (int k = 0; k < kTerms; ++k) {
    double ck = 0.0, dck = 0.0;
    for (int j = kCoefLength - 1; j >= 0; --j) {
      dck = dck * eta + ck;
      ck = ck * eta + kTemme[k][j];
    }
    sum += ck * sk;
    dsum += (dck * s_deta + 2.0 * k * ck) * sk;
    sk *= s2;
  }
  const double e = std::exp(a * log1pmx(u)) / kSqrt2Pi;
  return e * ((n_eta + n * sum) / ((1.0 + u) * s2) - sum - dsum);
}

// d stirlerr(a) / da = psi(a + 1) - ln a - 1 / (2 a): from Stirling's series
// at a >= 10, below from the derivative of the recursion of stirlerr,
// ln(1 + 1/a) - (a + 1/2) / (a (a + 1)) = -4 sum_{k>=1} k t^(2k+1) / (2k + 1)
// with t = 1 / (2a + 1), a sum of terms of one sign.
double stirlerr_dshape(double a) {
  double add = 0.0;
  while (a < 10.0) {
    const double t = 1.0 / (2.0 * a + 1.0);
    const double t2 = t * t;
    double tk = t * t2, sum = 0.0;
    for (int k = 1; k < 200; ++k, tk *= t2) {
      const double term = k * tk / (2.0 * k + 1.0);
      sum += term;
      if (term < 1e-17 * sum) break;
    }
    add -= 4.0 * sum;
    a += 1.0;
  }
  const double r = 1.0 / a;
  const double r2 = r * r;
  const double series =
      -r2 * (1.0 / 12.0 -
             r2 * (3.0 / 360.0 -
                   r2 * (5.0 / 1260.0 -
                         r2 * (7.0 / 1680.0 -
                               r2 * (9.0 / 1188.0 -
                                     r2 * (11.0 * 691.0 / 360360.0 -
                                           r2 * (13.0 / 156.0 - r2 * 15.0 * 3617.0 / 122400.0)))))));
  return series + add;
}

// d/ds ln B at fixed w, B = sqrt(a) x^a e^-x / Gamma(a + 1) at u = s w:
// d/ds (a log1pmx(u)) = -N(u) / ((1 + u) s^3) and da/ds = -2 / s^3.
double log_boundary_dscale(double s, double u) {
  return (2.0 * stirlerr_dshape(1.0 / (s * s)) - cubic_log_term(u) / (1.0 + u)) / (s * s * s);
}

// d P / d s along the path over D, from the series P = D sum_n t_n
// differentiated term by term along it: d ln t_n / ds =
// (n u / (1 + u) - 2 sum_{k<=n} k / (a + k)) / s, and d ln D / ds =
// 1 / s + d ln B / ds (B = sqrt(a) D), so that the changes of order a of
// the shape and of the point never appear apart.
double lower_series_path(double s, double u) {
  const double a = 1.0 / (s * s);
  const double x = a * (1.0 + u);
  const double c = u / (1.0 + u);
  double term = 1.0, mass = 1.0, sum = 1.0, hk = 0.0;
  for (int n = 1; n < kMaxTerms; ++n) {
    term *= x / (a + n);
    hk += n / (a + n);
    const double bracket = 1.0 + n * c - 2.0 * hk;
    mass += term;
    sum += term * bracket;
    if (term * (1.0 + std::fabs(bracket)) < mass * kEps * 0.25 && x < a + n) break;
  }
  return mass * log_boundary_dscale(s, u) + sum / s;
}

// d Q / d s along the path over D, Q = a D h with h the continued fraction
// of upper_fraction, whose derivative along the path is carried through the
// Lentz steps: there b = x + 1 - a = 1 + w / s moves by -w / s^2 and the
// partial numerators -i (i - a) by -2 i / s^3; d ln (a D) / ds =
// -1 / s + d ln B / ds.
double upper_fraction_path(double s, double u) {
  constexpr double tiny = 1e-300;
  const double a = 1.0 / (s * s);
  const double s3 = s * s * s;
  double b = a * u + 1.0;     // x + 1 - a
  const double db = -u / s3;  // -w / s^2 with w = u / s
  double c = 1.0 / tiny, dc = 0.0;
  double d = 1.0 / b, dd = -db * d * d;
  double h = d, dh = dd;
  for (int i = 1; i < kMaxTerms; ++i) {
    const double an = -i * (i - a);
    const double dan = -2.0 * i / s3;
    b += 2.0;
    double den = an * d + b;
    const double dden = dan * d + an * dd + db;
    if (std::fabs(den) < tiny) den = tiny;
    const double dc_next = db + dan / c - an * dc / (c * c);
    c = b + an / c;
    dc = dc_next;
    if (std::fabs(c) < tiny) c = tiny;
    d = 1.0 / den;
    dd = -dden * d * d;
    const double del = d * c;
    const double ddel = dd * c + d * dc;
    dh = dh * del + h * ddel;
    h *= del;
    if (std::fabs(del - 1.0) < kEps && std::fabs(ddel) * std::fabs(h) < kEps * std::fabs(dh))
      break;
  }
  return a * (h * (log_boundary_dscale(s, u) - 1.0 / s) + dh);
}

}  // namespace

double temme_coefficient(int k, int j) { return kTemme[k][j]; }

double log1pmx(double u) {
  if (!(std::fabs(u) <= 0.5)) return std::log1p(u) - u;
  // log(1 + u) = 2 atanh(s), s = u / (2 + u); 2s - u = -u s, so
  // log(1 + u) - u = s (2 s^2 (1/3 + s^2/5 + ...) - u), without cancellation.
  const double s = u / (2.0 + u);
  const double s2 = s * s;
  double term = 1.0;
  double sum = 0.0;
  for (int k = 3; k < 200; k += 2) {
    const double add = term / k;
    sum += add;
    if (add < 1e-17 * sum) break;
    term *= s2;
  }
  return s * (2.0 * s2 * sum - u);
}

double stirlerr(double a) {
  // Upward recursion stirlerr(a) = stirlerr(a + 1) + (a + 1/2) log(1 + 1/a) - 1
  // to where the asymptotic series holds.
  double add = 0.0;
  while (a < 10.0) {
    add += (a + 0.5) * std::log1p(1.0 / a) - 1.0;
    a += 1.0;
  }
  const double r = 1.0 / a;
  const double r2 = r * r;
  const double series =
      r * (1.0 / 12.0 -
           r2 * (1.0 / 360.0 -
                 r2 * (1.0 / 1260.0 -
                       r2 * (1.0 / 1680.0 -
                             r2 * (1.0 / 1188.0 -
                                   r2 * (691.0 / 360360.0 -
                                         r2 * (1.0 / 156.0 - r2 * 3617.0 / 122400.0)))))));
  return series + add;
}

double log_gamma_prefactor(double a, double u) {
  if (u <= -1.0) return -std::numeric_limits<double>::infinity();
  return a * log1pmx(u) - kHalfLog2Pi - 0.5 * std::log(a) - stirlerr(a);
}

void gamma_ratios(double a, double u, double& p, double& q) {
  if (!(a > 0.0 && a < std::numeric_limits<double>::infinity()) || std::isnan(u)) {
    p = q = std::numeric_limits<double>::quiet_NaN();
    return;
  }
  if (u <= -1.0) {
    p = 0.0;
    q = 1.0;
    return;
  }
  if (a >= kTemmeMinShape) {
    const double eta = temme_eta(u);
    if (std::fabs(eta) <= kTemmeMaxEta) {
      temme(a, u, eta, p, q);
      return;
    }
  }
  const double x = a * (1.0 + u);
  const double log_d = log_gamma_prefactor(a, u);
  if (x < a + 1.0) {
    p = lower_series(a, x, log_d);
    q = 1.0 - p;
  } else {
    q = upper_fraction(a, x, log_d);
    p = 1.0 - q;
  }
}

double std_gamma_log_boundary_dscale(double s, double w) {
  return log_boundary_dscale(s, s * w);
}

double std_gamma_lower_dscale(double s, double w) {
  const double u = s * w;
  if (u <= -1.0) return 0.0;
  const double a = 1.0 / (s * s);
  if (a >= kTemmeMinShape) {
    const double eta = temme_eta(u);
    if (std::fabs(eta) <= kTemmeMaxEta) return temme_dscale(s, u, eta);
  }
  const double d = std::exp(log_gamma_prefactor(a, u));
  if (d == 0.0) return 0.0;
  if (a * (1.0 + u) < a + 1.0) return d * lower_series_path(s, u);
  return -d * upper_fraction_path(s, u);
}

}  // namespace torrenta
