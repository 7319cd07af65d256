// Gamma, log-gamma and digamma functions and the factorial.
#include "numerics/gamma_functions.h"

#include <algorithm>
#include <cmath>

#include "numerics/error_messages.h"
#include "numerics/machine_constants.h"

namespace torrenta {

namespace {
constexpr double kPi = 3.14159265358979323846264338327950e0;
// The constant term of Stirling's formula, added in dgamma before the exponential is taken.
constexpr double kSq2pil = 0.91893853320467274178032973640562e0;  // ln sqrt(2 pi)
}  // namespace

// Gamma(1 + y) - 0.9375 on 0 <= y < 1 as a Chebyshev series in 2y - 1
// (SLATEC DGAMMA, W. Fullerton, FNLIB 1977).
extern const double gamcs[42] = {
    +.8571195590989331421920062399942e-2,
    +.4415381324841006757191315771652e-2,
    +.5685043681599363378632664588789e-1,
    -.4219835396418560501012500186624e-2,
    +.1326808181212460220584006796352e-2,
    -.1893024529798880432523947023886e-3,
    +.3606925327441245256578082217225e-4,
    -.6056761904460864218485548290365e-5,
    +.1055829546302283344731823509093e-5,
    -.1811967365542384048291855891166e-6,
    +.3117724964715322277790254593169e-7,
    -.5354219639019687140874081024347e-8,
    +.9193275519859588946887786825940e-9,
    -.1577941280288339761767423273953e-9,
    +.2707980622934954543266540433089e-10,
    -.4646818653825730144081661058933e-11,
    +.7973350192007419656460767175359e-12,
    -.1368078209830916025799499172309e-12,
    +.2347319486563800657233471771688e-13,
    -.4027432614949066932766570534699e-14,
    +.6910051747372100912138336975257e-15,
    -.1185584500221992907052387126192e-15,
    +.2034148542496373955201026051932e-16,
    -.3490054341717405849274012949108e-17,
    +.5987993856485305567135051066026e-18,
    -.1027378057872228074490069778431e-18,
    +.1762702816060529824942759660748e-19,
    -.3024320653735306260958772112042e-20,
    +.5188914660218397839717833550506e-21,
    -.8902770842456576692449251601066e-22,
    +.1527474068493342602274596891306e-22,
    -.2620731256187362900257328332799e-23,
    +.4496464047830538670331046570666e-24,
    -.7714712731336877911703901525333e-25,
    +.1323635453126044036486572714666e-25,
    -.2270999412942928816702313813333e-26,
    +.3896418998003991449320816639999e-27,
    -.6685198115125953327792127999999e-28,
    +.1146998663140024384347613866666e-28,
    -.1967938586345134677295103999999e-29,
    +.3376448816585338090334890666666e-30,
    -.5793070335782135784625493333333e-31
};

// Stirling correction of ln Gamma(x) for x >= 10, times x, in 2(10/x)^2 - 1
// (SLATEC D9LGMC, W. Fullerton, FNLIB 1977).
extern const double algmcs[15] = {
    +.1666389480451863247205729650822e+0,
    -.1384948176067563840732986059135e-4,
    +.9810825646924729426157171547487e-8,
    -.1809129475572494194263306266719e-10,
    +.6221098041892605227126015543416e-13,
    -.3399615005417721944303330599666e-15,
    +.2683181998482698748957538846666e-17,
    -.2868042435334643284144622399999e-19,
    +.3962837061046434803679306666666e-21,
    -.6831888753985766870111999999999e-23,
    +.1429227355942498147573333333333e-24,
    -.3547598158101070547199999999999e-26,
    +.1025680058010470912000000000000e-27,
    -.3401102254316748799999999999999e-29,
    +.1276642195630062933333333333333e-30
};

// psi(1 + y) on 0 <= y < 1 as a Chebyshev series in 2y - 1
// (SLATEC DPSI, W. Fullerton, FNLIB 1977).
extern const double psics[42] = {
    -.38057080835217921520437677667039e-1,
    +.49141539302938712748204699654277e+0,
    -.56815747821244730242892064734081e-1,
    +.83578212259143131362775650747862e-2,
    -.13332328579943425998079274172393e-2,
    +.22031328706930824892872397979521e-3,
    -.37040238178456883592889086949229e-4,
    +.62837936548549898933651418717690e-5,
    -.10712639085061849855283541747074e-5,
    +.18312839465484165805731589810378e-6,
    -.31353509361808509869005779796885e-7,
    +.53728087762007766260471919143615e-8,
    -.92116814159784275717880632624730e-9,
    +.15798126521481822782252884032823e-9,
    -.27098646132380443065440589409707e-10,
    +.46487228599096834872947319529549e-11,
    -.79752725638303689726504797772737e-12,
    +.13682723857476992249251053892838e-12,
    -.23475156060658972717320677980719e-13,
    +.40276307155603541107907925006281e-14,
    -.69102518531179037846547422974771e-15,
    +.11856047138863349552929139525768e-15,
    -.20341689616261559308154210484223e-16,
    +.34900749686463043850374232932351e-17,
    -.59880146934976711003011081393493e-18,
    +.10273801628080588258398005712213e-18,
    -.17627049424561071368359260105386e-19,
    +.30243228018156920457454035490133e-20,
    -.51889168302092313774286088874666e-21,
    +.89027730345845713905005887487999e-22,
    -.15274742899426728392894971904000e-22,
    +.26207314798962083136358318079999e-23,
    -.44964642738220696772598388053333e-24,
    +.77147129596345107028919364266666e-25,
    -.13236354761887702968102638933333e-25,
    +.22709994362408300091277311999999e-26,
    -.38964190215374115954491391999999e-27,
    +.66851981388855302310679893333333e-28,
    -.11469986654920864872529919999999e-28,
    +.19679385886541405920515413333333e-29,
    -.33764488189750979801907200000000e-30,
    +.57930703193214159246677333333333e-31
};

// psi(x) - ln x + 0.5/x for x > 10 in 2(10/x)^2 - 1
// (SLATEC DPSI, W. Fullerton, FNLIB 1977).
extern const double apsics[16] = {
    -.832710791069290760174456932269e-3,
    -.416251842192739352821627121990e-3,
    +.103431560978741291174463193961e-6,
    -.121468184135904152987299556365e-9,
    +.311369431998356155521240278178e-12,
    -.136461337193177041776516100945e-14,
    +.902051751315416565130837974000e-17,
    -.831542997421591464829933635466e-19,
    +.101224257073907254188479482666e-20,
    -.156270249435622507620478933333e-22,
    +.296542716808903896133226666666e-24,
    -.674686886765702163741866666666e-26,
    +.180345311697189904213333333333e-27,
    -.556901618245983607466666666666e-29,
    +.195867922607736251733333333333e-30,
    -.775195892523335680000000000000e-32
};

// cot(pi y / 2) y - 0.5 on 0 < y <= 0.25 in 32 y^2 - 1
// (SLATEC DCOT, W. Fullerton, FNLIB 1977).
extern const double cotcs[15] = {
    +.240259160982956302509553617744970e+0,
    -.165330316015002278454746025255758e-1,
    -.429983919317240189356476228239895e-4,
    -.159283223327541046023490851122445e-6,
    -.619109313512934872588620579343187e-9,
    -.243019741507264604331702590579575e-11,
    -.956093675880008098427062083100000e-14,
    -.376353798194580580416291539706666e-16,
    -.148166574646746578852176794666666e-18,
    -.583335658903666579477984000000000e-21,
    -.229662646964645773928533333333333e-23,
    -.904197057307483326719999999999999e-26,
    -.355988551920600064000000000000000e-28,
    -.140155139824298666666666666666666e-30,
    -.551800436872533333333333333333333e-33
};

namespace {

// ln Gamma(n) for n = 1..100 (AMOS DGAMLN, D. E. Amos, Sandia 1983).
constexpr double gln[100] = {
    0.00000000000000000e+00,
    0.00000000000000000e+00,
    6.93147180559945309e-01,
    1.79175946922805500e+00,
    3.17805383034794562e+00,
    4.78749174278204599e+00,
    6.57925121201010100e+00,
    8.52516136106541430e+00,
    1.06046029027452502e+01,
    1.28018274800814696e+01,
    1.51044125730755153e+01,
    1.75023078458738858e+01,
    1.99872144956618861e+01,
    2.25521638531234229e+01,
    2.51912211827386815e+01,
    2.78992713838408916e+01,
    3.06718601060806728e+01,
    3.35050734501368889e+01,
    3.63954452080330536e+01,
    3.93398841871994940e+01,
    4.23356164607534850e+01,
    4.53801388984769080e+01,
    4.84711813518352239e+01,
    5.16066755677643736e+01,
    5.47847293981123192e+01,
    5.80036052229805199e+01,
    6.12617017610020020e+01,
    6.45575386270063311e+01,
    6.78897431371815350e+01,
    7.12570389671680090e+01,
    7.46582363488301644e+01,
    7.80922235533153106e+01,
    8.15579594561150372e+01,
    8.50544670175815174e+01,
    8.85808275421976788e+01,
    9.21361756036870925e+01,
    9.57196945421432025e+01,
    9.93306124547874269e+01,
    1.02968198614513813e+02,
    1.06631760260643459e+02,
    1.10320639714757395e+02,
    1.14034211781461703e+02,
    1.17771881399745072e+02,
    1.21533081515438634e+02,
    1.25317271149356895e+02,
    1.29123933639127215e+02,
    1.32952575035616310e+02,
    1.36802722637326368e+02,
    1.40673923648234259e+02,
    1.44565743946344886e+02,
    1.48477766951773032e+02,
    1.52409592584497358e+02,
    1.56360836303078785e+02,
    1.60331128216630907e+02,
    1.64320112263195181e+02,
    1.68327445448427652e+02,
    1.72352797139162802e+02,
    1.76395848406997352e+02,
    1.80456291417543771e+02,
    1.84533828861449491e+02,
    1.88628173423671591e+02,
    1.92739047287844902e+02,
    1.96866181672889994e+02,
    2.01009316399281527e+02,
    2.05168199482641199e+02,
    2.09342586752536836e+02,
    2.13532241494563261e+02,
    2.17736934113954227e+02,
    2.21956441819130334e+02,
    2.26190548323727593e+02,
    2.30439043565776952e+02,
    2.34701723442818268e+02,
    2.38978389561834323e+02,
    2.43268849002982714e+02,
    2.47572914096186884e+02,
    2.51890402209723194e+02,
    2.56221135550009525e+02,
    2.60564940971863209e+02,
    2.64921649798552801e+02,
    2.69291097651019823e+02,
    2.73673124285693704e+02,
    2.78067573440366143e+02,
    2.82474292687630396e+02,
    2.86893133295426994e+02,
    2.91323950094270308e+02,
    2.95766601350760624e+02,
    3.00220948647014132e+02,
    3.04686856765668715e+02,
    3.09164193580146922e+02,
    3.13652829949879062e+02,
    3.18152639620209327e+02,
    3.22663499126726177e+02,
    3.27185287703775217e+02,
    3.31717887196928473e+02,
    3.36261181979198477e+02,
    3.40815058870799018e+02,
    3.45379407062266854e+02,
    3.49954118040770237e+02,
    3.54539085519440809e+02,
    3.59134205369575399e+02
};

// Stirling-series coefficients B(2k) / (2k (2k - 1)) (AMOS DGAMLN).
constexpr double cf[22] = {
    8.33333333333333333e-02,
    -2.77777777777777778e-03,
    7.93650793650793651e-04,
    -5.95238095238095238e-04,
    8.41750841750841751e-04,
    -1.91752691752691753e-03,
    6.41025641025641026e-03,
    -2.95506535947712418e-02,
    1.79644372368830573e-01,
    -1.39243221690590112e+00,
    1.34028640441683920e+01,
    -1.56848284626002017e+02,
    2.19310333333333333e+03,
    -3.61087712537249894e+04,
    6.91472268851313067e+05,
    -1.52382215394074162e+07,
    3.82900751391414141e+08,
    -1.08822660357843911e+10,
    3.47320283765002252e+11,
    -1.23696021422692745e+13,
    4.88788064793079335e+14,
    -2.13203339609193739e+16
};
constexpr double kCon = 1.83787706640934548e+00;  // ln(2 pi) (AMOS DGAMLN)

// The Lanczos series with gamma = 5 (Numerical Recipes, first edition,
// GAMMLN); stp is sqrt(2 pi) to 12 digits.
constexpr double kLanczosCof[6] = {76.18009173e0, -86.50532033e0, 24.01409822e0,
                                   -1.231739516e0, .120858003e-2, -.536382e-5};
constexpr double kLanczosStp = 2.50662827465e0;

// Level 2 does not return. Level 1 also ends the run while the control flag is 2, its initial
// value, so the code after a level 1 report is reached only with a lower flag.
void report(std::string_view messg, int nerr, int level) {
  xerror(messg, static_cast<int>(messg.size()), nerr, level);
}

// Accuracy asked of the gamma, digamma and cotangent series: a tenth of the
// double rounding unit, the product formed in single precision.
float tenth_rounding_unit() { return 0.1f * static_cast<float>(d1mach(3)); }

// True when x < -0.5 lies so near a negative integer that half the digits
// of the result are lost.
bool near_negative_integer(double x, double dxrel) {
  // For negative x, trunc(x - 0.5) is the nearest integer: -3.2 gives trunc(-3.7) = -3 and -3.7
  // gives trunc(-4.2) = -4. The distance is taken relative to x, and the -0.5 bound keeps values
  // close to zero out of the test.
  return x < -0.5 && std::fabs((x - std::trunc(x - 0.5)) / x) < dxrel;
}

}  // namespace

// Up to |x| = 10 the value comes from the Chebyshev series on 1 <= x < 2 and the recurrence
// Gamma(x + 1) = x Gamma(x). Beyond that it comes from Stirling's formula at |x|, and a negative x
// is then reached by reflection.
double dgamma(double x) {
  // Series length and limits, fixed by the machine: set once, read only.
  struct Limits {
    int ngam;
    double xmin, xmax, dxrel;
  };
  // The initialisation of a local static runs once even when several threads arrive together, so
  // the limits need no lock. The series length must be found here because it depends on the
  // machine's rounding unit.
  static const Limits lim = [] {
    Limits l{initds(gamcs, 42, tenth_rounding_unit()), 0.0, 0.0, std::sqrt(d1mach(4))};
    dgamlm(l.xmin, l.xmax);
    return l;
  }();
  const int ngam = lim.ngam;
  const double xmin = lim.xmin, xmax = lim.xmax, dxrel = lim.dxrel;
  double y = std::fabs(x);
  if (y <= 10.0) {
    // Gamma(x) from Gamma(1 + y), 0 <= y < 1, by the recurrence.
    int n = static_cast<int>(x);
    // Conversion to int truncates towards zero, so a negative x needs one more step down to keep y
    // from going negative: -2.5 gives n = -3 and y = 0.5. A negative integer gives y = 1, which
    // the series still accepts.
    if (x < 0.0) --n;
    y = x - n;
    --n;
    double result = 0.9375 + dcsevl(2.0 * y - 1.0, gamcs, ngam);
    // Here 1 <= x < 2, and the series is already the answer.
    if (n == 0) return result;
    if (n > 0) {
      // For x = 4.5, y = 0.5 and n = 3, so Gamma(1.5) = 0.8862 is multiplied by 1.5, 2.5 and 3.5,
      // giving 11.63.
      for (int i = 1; i <= n; ++i) result *= y + i;
      return result;
    }
    const int m = -n;
    if (x == 0.0) report("DGAMMA  X IS 0", 4, 2);
    // At a negative integer m is 2 - x, for example 4 at x = -2, so the sum is exactly zero. This
    // must come before the divisions below, one of which would be by zero.
    if (x < 0.0 && x + (m - 2) == 0.0) report("DGAMMA  X IS A NEGATIVE INTEGER", 4, 2);
    if (near_negative_integer(x, dxrel))
      report("DGAMMA  ANSWER LT HALF PRECISION BECAUSE X TOO NEAR NEGATIVE INTEGER", 1, 1);
    // For x = -2.5, m = 4 and Gamma(1.5) is divided by -2.5, -1.5, -0.5 and 0.5, giving -0.9453.
    // For 0 < x < 1, m = 1 and x is the only divisor.
    for (int i = 1; i <= m; ++i) result /= x + (i - 1);
    return result;
  }
  // The limits are tested before the exponential so that it cannot overflow. For negative x,
  // dgamlm keeps xmin at or above 1 - xmax, so Gamma(|x|) below stays in range as well.
  if (x > xmax) report("DGAMMA  X SO BIG GAMMA OVERFLOWS", 3, 2);
  if (x < xmin) {
    report("DGAMMA  X SO SMALL GAMMA UNDERFLOWS", 2, 1);
    return 0.0;
  }
  // This is Gamma(|x|), since y has not changed on this path; d9lgmc supplies the correction and
  // accepts y because it is above 10.
  double result = std::exp((y - 0.5) * std::log(y) - y + kSq2pil + d9lgmc(y));
  if (x > 0.0) return result;
  // x is below -10 here, so the -0.5 bound of near_negative_integer is not needed. A negative
  // integer has distance 0 and is reported by this test first.
  if (std::fabs((x - std::trunc(x - 0.5)) / x) < dxrel)
    report("DGAMMA  ANSWER LT HALF PRECISION, X TOO NEAR NEGATIVE INTEGER", 1, 1);
  const double sinpiy = std::sin(kPi * y);
  if (sinpiy == 0.0) report("DGAMMA  X IS A NEGATIVE INTEGER", 4, 2);
  // Reflection, Gamma(-y) Gamma(y) = -pi / (y sin(pi y)), solved for Gamma(-y) with y = |x|.
  return -kPi / (y * sinpiy * result);
}

// Returns what Stirling's formula lacks: ln Gamma(x) - ((x - 0.5) ln x - x + ln sqrt(2 pi)). It
// needs x >= 10, because the argument of its series is 1 at x = 10 and would leave the Chebyshev
// interval below that.
double d9lgmc(double x) {
  struct Limits {
    int nalgm;
    double xbig, xmax;
  };
  // From xbig on, the terms after 1/(12 x) are lost in rounding. xmax is the smaller of two
  // bounds, one where 12 x would overflow and one where 1/(12 x) would fall below the smallest
  // normal number.
  static const Limits lim{initds(algmcs, 15, static_cast<float>(d1mach(3))), 1.0 / std::sqrt(d1mach(3)),
                          std::exp(std::min(std::log(d1mach(2) / 12.0), -std::log(12.0 * d1mach(1))))};
  const int nalgm = lim.nalgm;
  const double xbig = lim.xbig, xmax = lim.xmax;
  if (x < 10.0) report("D9LGMC  X MUST BE GE 10", 1, 2);
  if (x >= xmax) {
    report("D9LGMC  X SO BIG D9LGMC UNDERFLOWS", 2, 1);
    return 0.0;
  }
  if (x >= xbig) return 1.0 / (12.0 * x);
  const double t = 10.0 / x;
  // The coefficients describe x times the correction, hence the division.
  return dcsevl(2.0 * t * t - 1.0, algmcs, nalgm) / x;
}

// Sums a Chebyshev series whose first coefficient counts half. With n = 2 the loop leaves b0 = 2 x
// a[1] + a[0] and b2 = 0, and the result is a[0]/2 + x a[1]. The tables in this file follow that
// convention, so a new table must too.
double dcsevl(double x, const double* a, int n) {
  if (n < 1) report("DCSEVL  NUMBER OF TERMS LE 0", 2, 2);
  if (n > 1000) report("DCSEVL  NUMBER OF TERMS GT 1000", 3, 2);
  if (x < -1.0 || x > 1.0) report("DCSEVL  X OUTSIDE (-1,+1)", 1, 1);
  // Clenshaw recurrence.
  const double twox = 2.0 * x;
  double b0 = 0.0, b1 = 0.0, b2 = 0.0;
  // The recurrence has to run from the last coefficient to the first, since each step uses the two
  // sums before it.
  for (int i = n; i >= 1; --i) {
    b2 = b1;
    b1 = b0;
    b0 = twox * b1 - b2 + a[i - 1];
  }
  return 0.5 * (b0 - b2);
}

// Finds how many terms a series needs so that the absolute values of the dropped coefficients sum
// to at most eta. With coefficients 1, 0.1, 0.001 and eta 0.01, the sum is 0.001 and then 0.101,
// so two terms are kept.
int initds(const double* dos, int nos, float eta) {
  if (nos < 1) report("INITDS  NUMBER OF COEFFICIENTS LT 1", 2, 2);
  // The tail is summed from the last coefficient in single precision.
  float err = 0.0f;
  int i = nos;
  for (; i >= 1; --i) {
    err += std::fabs(static_cast<float>(dos[i - 1]));
    if (err > eta) break;
  }
  // The loop runs out when even the sum of all coefficients stays within eta; one term is still
  // returned because dcsevl refuses fewer.
  if (i < 1) i = 1;
  // The last coefficient alone already exceeds eta, so the table is too short to show that the
  // requested accuracy is reached.
  if (i == nos) report("INITDS  ETA MAY BE TOO SMALL", 1, 2);
  return i;
}

void dgamlm(double& xmin, double& xmax) {
  // Newton steps on ln Gamma(-xmin) = ln(smallest double) and
  // ln Gamma(xmax) = ln(largest double), Stirling form.
  const double alnsml = std::log(d1mach(1));
  // During the iteration xmin holds the positive magnitude, because its logarithm is needed; the
  // sign is put back afterwards.
  xmin = -alnsml;
  bool found = false;
  for (int i = 1; i <= 10 && !found; ++i) {
    const double xold = xmin;
    const double xln = std::log(xmin);
    // A Newton step f/f' with numerator and denominator both multiplied by x: f' = ln x + 0.5/x
    // becomes x ln x + 0.5.
    xmin = xmin - xmin * ((xmin + 0.5) * xln - xmin - 0.2258 + alnsml) / (xmin * xln + 0.5);
    found = std::fabs(xmin - xold) < 0.005;
  }
  if (!found) report("DGAMLM  UNABLE TO FIND XMIN", 1, 2);
  // The margin of 0.01 is twice the tolerance of the iteration and moves the limit towards zero,
  // so the remaining error does not admit an argument that underflows. xmax is moved inwards in
  // the same way.
  xmin = -xmin + 0.01;

  const double alnbig = std::log(d1mach(2));
  xmax = alnbig;
  found = false;
  for (int i = 1; i <= 10 && !found; ++i) {
    const double xold = xmax;
    const double xln = std::log(xmax);
    xmax = xmax - xmax * ((xmax - 0.5) * xln - xmax + 0.9189 - alnbig) / (xmax * xln - 0.5);
    found = std::fabs(xmax - xold) < 0.005;
  }
  if (!found) report("DGAMLM  UNABLE TO FIND XMAX", 2, 2);
  xmax = xmax - 0.01;
  // Reflection in dgamma computes Gamma(|x|) for negative x, so |x| must also stay below the
  // overflow limit: with this bound it is at most xmax - 1.
  xmin = std::max(xmin, 1.0 - xmax);
}

// ln Gamma(xx) for xx > 0, with no check of the argument and no report. The six short coefficients
// limit its accuracy to well below full double precision; dgamln is the more accurate routine.
double gammln(double xx) {
  const double x = xx - 1.0;
  double tmp = x + 5.5;
  tmp = (x + 0.5) * std::log(tmp) - tmp;
  double ser = 1.0;
  for (int j = 1; j <= 6; ++j) ser += kLanczosCof[j - 1] / (x + j);
  // The logarithm of the power and exponential factors is already in tmp, so only the series is
  // passed to log and Gamma itself, which could overflow, is never formed.
  return tmp + std::log(kLanczosStp * ser);
}

double dlngam(double xx) { return gammln(xx); }

// ln Gamma(z) from a table for whole z up to 100, and from the Stirling series otherwise. For z <=
// 0 it returns 0 with ierr = 1 and reports nothing, so the caller has to look at ierr.
double dgamln(double z, int& ierr) {
  ierr = 0;
  if (z <= 0.0) {
    ierr = 1;
    return 0.0;
  }
  int nz = 0;
  if (z <= 101.0) {
    // An integer argument up to 100, judged in single precision, is looked up.
    nz = static_cast<int>(static_cast<float>(z));
    const double fz = z - static_cast<float>(nz);
    // The difference can be negative, since rounding to single precision may lift z to the next
    // integer: 2.9999999999 gives nz = 3 and is looked up as 3. A positive z below 1 that is not
    // lifted leaves a positive difference, so nz - 1 stays a valid index.
    if (fz <= 0.0 && nz <= 100) return gln[nz - 1];
  }
  const double wdtol = std::max(d1mach(4), 0.5e-18);
  // The decimal digits of a double, about 15.95 for 53 bits. This makes fln about 12.95, zm about
  // 6.82 and zmin 7.
  const double rln = d1mach(5) * i1mach(14);
  const double fln = std::min(std::max(rln, 3.0), 20.0) - 3.0;
  const double zm = 1.8 + 0.3875 * fln;
  const double zmin = static_cast<int>(zm) + 1;
  // Below zmin the Stirling series is taken at z + zinc and brought back
  // by the recurrence.
  double zdmy = z;
  double zinc = 0.0;
  if (z < zmin) {
    // For z = 2.5, nz = 2 and zinc = 5, so the series is taken at 7.5. Because zinc is whole, the
    // shift can be undone by a product of zinc factors.
    zinc = zmin - nz;
    zdmy = z + zinc;
  }
  double zp = 1.0 / zdmy;
  const double t1 = cf[0] * zp;
  double s = t1;
  // For larger z the first term is enough, and the loop would add nothing.
  if (zp >= wdtol) {
    const double zsq = zp * zp;
    const double tst = t1 * wdtol;
    for (int k = 2; k <= 22; ++k) {
      zp *= zsq;
      const double trm = cf[k - 1] * zp;
      // The series is asymptotic and its coefficients eventually grow, so it is cut at the first
      // term that is negligible beside the leading one.
      if (std::fabs(trm) < tst) break;
      s += trm;
    }
  }
  if (zinc == 0.0) {
    const double tlg = std::log(z);
    return z * (tlg - 1.0) + 0.5 * (kCon - tlg) + s;
  }
  double prod = 1.0;
  const int n = static_cast<int>(zinc);
  // Gamma(z + n) = z (z + 1) ... (z + n - 1) Gamma(z). At z = 2.5 the product runs from 2.5 to
  // 6.5, and its logarithm is subtracted from ln Gamma(7.5).
  for (int i = 1; i <= n; ++i) prod *= z + (i - 1);
  const double tlg = std::log(zdmy);
  return zdmy * (tlg - 1.0) - std::log(prod) + 0.5 * (kCon - tlg) + s;
}

// Follows the same plan as dgamma, but with sums instead of products, since psi(x + 1) = psi(x) +
// 1/x. Beyond |x| = 10 it uses ln x - 0.5/x plus a correction, and reflection through dcot for
// negative x.
double dpsi(double x) {
  struct Limits {
    int ntpsi, ntapsi;
    double xbig, dxrel;
  };
  static const Limits lim{initds(psics, 42, tenth_rounding_unit()), initds(apsics, 16, tenth_rounding_unit()),
                          1.0 / std::sqrt(d1mach(3)), std::sqrt(d1mach(4))};
  const int ntpsi = lim.ntpsi, ntapsi = lim.ntapsi;
  const double xbig = lim.xbig, dxrel = lim.dxrel;
  double y = std::fabs(x);
  if (y <= 10.0) {
    // psi(x) from psi(1 + y), 0 <= y < 1, by the recurrence.
    int n = static_cast<int>(x);
    if (x < 0.0) --n;
    y = x - n;
    --n;
    double result = dcsevl(2.0 * y - 1.0, psics, ntpsi);
    if (n == 0) return result;
    if (n > 0) {
      // For x = 4.5, y = 0.5 and n = 3: psi(1.5) = 0.0365 plus 1/1.5, 1/2.5 and 1/3.5 gives
      // 1.3889.
      for (int i = 1; i <= n; ++i) result += 1.0 / (y + i);
      return result;
    }
    const int m = -n;
    if (x == 0.0) report("DPSI    X IS 0", 2, 2);
    if (x < 0.0 && x + (m - 2) == 0.0) report("DPSI    X IS A NEGATIVE INTEGER", 3, 2);
    if (near_negative_integer(x, dxrel))
      report("DPSI    ANSWER LT HALF PRECISION BECAUSE X TOO NEAR NEGATIVE INTEGER", 1, 1);
    // For x = -1.5, m = 3 and the reciprocals of -1.5, -0.5 and 0.5 are subtracted from psi(1.5),
    // giving 0.7032. The checks above have excluded a zero divisor.
    for (int i = 1; i <= m; ++i) result -= 1.0 / (x + (i - 1));
    return result;
  }
  double aux = 0.0;
  // From xbig on, the correction, about 1/(12 x^2), is too small to matter and aux stays 0.
  if (y < xbig) {
    const double t = 10.0 / y;
    aux = dcsevl(2.0 * t * t - 1.0, apsics, ntapsi);
  }
  // psi(x) = psi(1 - x) - pi cot(pi x). With x = -y, psi(1 + y) is ln y + 0.5/y + aux, which
  // explains the unchanged sign pattern in -0.5/x. Negative integers below -10 have no check here;
  // dcot reports them as too near a multiple of pi.
  if (x < 0.0) return std::log(std::fabs(x)) - 0.5 / x + aux - kPi * dcot(kPi * x);
  return std::log(x) - 0.5 / x + aux;
}

double dcot(double x) {
  constexpr double pi2rec = .011619772367581343075535053490057e0;  // 2/pi - 0.625
  struct Limits {
    int nterms;
    double xmax, xsml, xmin, sqeps;
  };
  // Below xmin 1/x would overflow, and up to xsml cot x equals 1/x to working accuracy. Above xmax
  // neighbouring doubles are at least 1 apart, so no useful fraction of a period is left.
  static const Limits lim{initds(cotcs, 15, tenth_rounding_unit()), 1.0 / d1mach(4), std::sqrt(3.0 * d1mach(3)),
                          std::exp(std::max(std::log(d1mach(1)), -std::log(d1mach(2))) + 0.01),
                          std::sqrt(d1mach(4))};
  const int nterms = lim.nterms;
  const double xmax = lim.xmax, xsml = lim.xsml, xmin = lim.xmin, sqeps = lim.sqeps;
  double y = std::fabs(x);
  if (y < xmin) report("DCOT    DABS(X) IS ZERO OR SO SMALL DCOT OVERFLOWS", 2, 2);
  if (y > xmax) report("DCOT    NO PRECISION BECAUSE DABS(X) IS BIG", 3, 2);
  // |x| in quarter periods, 2/pi = 0.625 + pi2rec keeping the product exact;
  // y is the fraction, ifn the parity of the whole quarter periods.
  double ainty = std::trunc(y);
  const double yrem = y - ainty;
  const double prodbg = 0.625 * ainty;
  ainty = std::trunc(prodbg);
  // The three fractional parts together can reach 1 or more, so whole units are split off once
  // more below. For x = 4: prodbg = 2.5, y = 0.5 + 0 + 0.0465 = 0.5465 and ainty = 2, matching 4 *
  // 2/pi = 2.5465.
  y = (prodbg - ainty) + 0.625 * yrem + pi2rec * y;
  const double ainty2 = std::trunc(y);
  ainty += ainty2;
  y -= ainty2;
  const bool ifn = std::fmod(ainty, 2.0) == 1.0;
  // In an odd quarter period the cotangent is minus that of the mirrored fraction, so y is
  // mirrored here and the sign changes at the end. For x = 2 the fraction 0.2732 becomes 0.7268
  // and the result is -0.4577.
  if (ifn) y = 1.0 - y;
  // After mirroring, a small y means that x is close to a multiple of pi, where the reduction has
  // cancelled most digits. The bound of 0.5 leaves out x near zero, where a small y is exact
  // enough.
  if (std::fabs(x) > 0.5 && y < std::fabs(x) * sqeps)
    report("DCOT    ANSWER LT HALF PRECISION, ABS(X) TOO BIG OR X NEAR N*PI (N.NE.0)", 1, 1);
  double result;
  if (y <= 0.25) {
    result = 1.0 / x;
    // The series covers y up to 0.25, where its argument reaches 1. Larger y are halved once or
    // twice, and that is why the factor 32 becomes 8 and then 2.
    if (y > xsml) result = (0.5 + dcsevl(32.0 * y * y - 1.0, cotcs, nterms)) / y;
  } else if (y <= 0.5) {
    // One doubling of the angle.
    result = (0.5 + dcsevl(8.0 * y * y - 1.0, cotcs, nterms)) / (0.5 * y);
    // cot 2a = (cot^2 a - 1) / (2 cot a), where a is half the reduced angle.
    result = (result * result - 1.0) * 0.5 / result;
  } else {
    // Two doublings of the angle.
    result = (0.5 + dcsevl(2.0 * y * y - 1.0, cotcs, nterms)) / (0.25 * y);
    result = (result * result - 1.0) * 0.5 / result;
    result = (result * result - 1.0) * 0.5 / result;
  }
  // The reduction worked on |x|, so the sign is restored from x because the cotangent is odd. Only
  // then may the odd-quarter change of sign be applied, since copysign would discard an earlier
  // one.
  if (x != 0.0) result = std::copysign(std::fabs(result), x);
  if (ifn) result = -result;
  return result;
}

double dfac(int n) {
  // 170! is about 7.26e306 and 171! exceeds the largest double. The check also guards the table
  // index below.
  if (n < 0 || n > 170) report("DFAC    N IS OUTSIDE 0 TO 170", 1, 2);
  // The factorials as running products, made once: fact[i] = i!.
  struct Table {
    double fact[171];
  };
  static const Table table = [] {
    Table t{{1.0}};
    // Each product is rounded once. The values are exact up to 22!, the last factorial whose odd
    // part fits in 53 bits.
    for (int i = 1; i <= 170; ++i) t.fact[i] = i * t.fact[i - 1];
    return t;
  }();
  return table.fact[n];
}

}  // namespace torrenta
