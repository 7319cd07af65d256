// Noncentral t distribution function and its auxiliaries.
//
// Reference values were computed offline with Python mpmath at 40 digits:
// the noncentral t distribution function as the integral of
// Phi(t*sqrt(u/df) - delta) against the chi-square(df) density (mp.quad,
// cross-checked against scipy.stats.nct.cdf to 1e-9), ln Gamma by
// mp.loggamma, I_x(p, q) by mp.betainc(regularized=True), and the normal
// upper tail by mp.ncdf(-x).
#include "numerics/noncentral_t.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace torrenta {
namespace {

// ---------------------------------------------------------------------------
// tnc

struct TncCase {
  double t, df, delta, ref;
};

// Converging cases (the series meets its truncation target within 100 terms).
const std::vector<TncCase> kTncCases = {
      {-3.0, 1.0, -1.5, 0.37242216599341452},
      {-3.0, 1.0, 0.0, 0.10241638234956673},
      {-3.0, 1.0, 0.8, 0.031273938442260736},
      {-3.0, 1.0, 2.0, 0.0022320951318502338},
      {-3.0, 1.0, 4.5, 1.8387040249891876e-7},
      {-3.0, 2.5, -1.5, 0.23073998868972114},
      {-3.0, 2.5, 0.0, 0.036288047774515922},
      {-3.0, 2.5, 0.8, 0.0080564475563766341},
      {-3.0, 2.5, 2.0, 0.00036752105654915558},
      {-3.0, 2.5, 4.5, 1.4335137257891504e-8},
      {-3.0, 10.0, -1.5, 0.11664837576564476},
      {-3.0, 10.0, 0.0, 0.0066718275112847886},
      {-3.0, 10.0, 0.8, 0.00076802152924637355},
      {-3.0, 10.0, 2.0, 1.2230169286078767e-5},
      {-3.0, 10.0, 4.5, 5.4265081113042392e-11},
      {-3.0, 49.0, -1.5, 0.077563879636681609},
      {-3.0, 49.0, 0.0, 0.0021179481150722923},
      {-3.0, 49.0, 0.8, 0.00014287924264912643},
      {-3.0, 49.0, 2.0, 8.7406114386639301e-7},
      {-3.0, 49.0, 4.5, 3.3488959255067378e-13},
      {-0.5, 1.0, -1.5, 0.85411038623474889},
      {-0.5, 1.0, 0.0, 0.35241638234956673},
      {-0.5, 1.0, 0.8, 0.12513743856755845},
      {-0.5, 1.0, 2.0, 0.010361382640355905},
      {-0.5, 1.0, 4.5, 9.8434461840167588e-7},
      {-0.5, 2.5, -1.5, 0.84709346306404128},
      {-0.5, 2.5, 0.0, 0.32884895993485734},
      {-0.5, 2.5, 0.8, 0.10991725735642416},
      {-0.5, 2.5, 2.0, 0.0080970799597034682},
      {-0.5, 2.5, 4.5, 5.7577072586727955e-7},
      {-0.5, 10.0, -1.5, 0.84284477201533258},
      {-0.5, 10.0, 0.0, 0.31394680287148647},
      {-0.5, 10.0, 0.8, 0.10028279925392222},
      {-0.5, 10.0, 2.0, 0.0067003844791260094},
      {-0.5, 10.0, 4.5, 3.5462076153510115e-7},
      {-0.5, 49.0, -1.5, 0.84165296371056471},
      {-0.5, 49.0, 0.0, 0.30965659310506569},
      {-0.5, 49.0, 0.8, 0.097519810044537071},
      {-0.5, 49.0, 2.0, 0.0063102220730720056},
      {-0.5, 49.0, 4.5, 3.0006056233541246e-7},
      {0.5, 1.0, -1.5, 0.96617711888625126},
      {0.5, 1.0, 0.0, 0.64758361765043327},
      {0.5, 1.0, 0.8, 0.34913691219977107},
      {0.5, 1.0, 2.0, 0.063276887479946749},
      {0.5, 1.0, 4.5, 5.6009771614916765e-5},
      {0.5, 2.5, -1.5, 0.97216578181853159},
      {0.5, 2.5, 0.0, 0.67115104006514266},
      {0.5, 2.5, 0.8, 0.36699769384609769},
      {0.5, 2.5, 2.0, 0.065227489685534205},
      {0.5, 2.5, 4.5, 3.9461056945537682e-5},
      {0.5, 10.0, -1.5, 0.97591342752876973},
      {0.5, 10.0, 0.0, 0.68605319712851353},
      {0.5, 10.0, 0.8, 0.37809479642200817},
      {0.5, 10.0, 2.0, 0.066401776593194396},
      {0.5, 10.0, 4.5, 3.3408357817225061e-5},
      {0.5, 49.0, -1.5, 0.97697486751362385},
      {0.5, 49.0, 0.0, 0.69034340689493431},
      {0.5, 49.0, 0.8, 0.38126385061048975},
      {0.5, 49.0, 2.0, 0.066724528825249889},
      {0.5, 49.0, 4.5, 3.2015270968391174e-5},
      {1.0, 1.0, -1.5, 0.97914223300747441},
      {1.0, 1.0, 0.0, 0.75},
      {1.0, 1.0, 0.8, 0.48992382001105805},
      {1.0, 1.0, 2.0, 0.15111344691562301},
      {1.0, 1.0, 4.5, 0.0014621817017279137},
      {1.0, 2.5, -1.5, 0.9874254951210335},
      {1.0, 2.5, 0.0, 0.79796948636086327},
      {1.0, 2.5, 0.8, 0.53713547046011988},
      {1.0, 2.5, 2.0, 0.15686460037621359},
      {1.0, 2.5, 4.5, 0.00055886352011398805},
      {1.0, 10.0, -1.5, 0.99222090464566338},
      {1.0, 10.0, 0.0, 0.82955343384897006},
      {1.0, 10.0, 0.8, 0.5678276936880527},
      {1.0, 10.0, 2.0, 0.1585150595377117},
      {1.0, 10.0, 4.5, 0.00029348494249734643},
      {1.0, 49.0, -1.5, 0.99347555221603978},
      {1.0, 49.0, 0.0, 0.8388882970246622},
      {1.0, 49.0, 0.8, 0.57687796713570454},
      {1.0, 49.0, 2.0, 0.15864905117158355},
      {1.0, 49.0, 4.5, 0.0002440162739577798},
      {2.228, 1.0, -1.5, 0.98978084241597713},
      {2.228, 1.0, 0.0, 0.86571045352760542},
      {2.228, 1.0, 0.8, 0.70182198758417317},
      {2.228, 1.0, 2.0, 0.40983198380743797},
      {2.228, 1.0, 4.5, 0.065378997044788903},
      {2.228, 2.5, -1.5, 0.99708348820798998},
      {2.228, 2.5, 0.0, 0.93505904450365749},
      {2.228, 2.5, 0.8, 0.81182847478621433},
      {2.228, 2.5, 2.0, 0.49380891531091608},
      {2.228, 2.5, 4.5, 0.040319750077086968},
      {2.228, 10.0, -1.5, 0.99956661113456239},
      {2.228, 10.0, 0.0, 0.97499411409144432},
      {2.228, 10.0, 0.8, 0.89140000712893983},
      {2.228, 10.0, 2.0, 0.56040090260658233},
      {2.228, 10.0, 4.5, 0.018902385087815005},
      {2.228, 49.0, -1.5, 0.99985751569328272},
      {2.228, 49.0, 0.0, 0.98474851745017107},
      {2.228, 49.0, 0.8, 0.91657957937872991},
      {2.228, 49.0, 2.0, 0.58364616702713564},
      {2.228, 49.0, 4.5, 0.012967479773468148},
      {5.0, 1.0, -1.5, 0.99534889970988599},
      {5.0, 1.0, 0.0, 0.93716704181099882},
      {5.0, 1.0, 0.8, 0.85630169950697411},
      {5.0, 1.0, 2.0, 0.69353741748789857},
      {5.0, 1.0, 4.5, 0.37749414877215978},
      {5.0, 2.5, -1.5, 0.99954441290581202},
      {5.0, 2.5, 0.0, 0.98827440501456908},
      {5.0, 2.5, 0.8, 0.96146184549994673},
      {5.0, 2.5, 2.0, 0.86458003896905001},
      {5.0, 2.5, 4.5, 0.47745239825824557},
      {5.0, 10.0, -1.5, 0.99999813908634444},
      {5.0, 10.0, 0.0, 0.99973133319862177},
      {5.0, 10.0, 0.8, 0.99787698462556626},
      {5.0, 10.0, 2.0, 0.97618725414641738},
      {5.0, 10.0, 4.5, 0.59383188148335953},
      {5.0, 49.0, -1.5, 0.99999999729247359},
      {5.0, 49.0, 0.0, 0.99999613194177686},
      {5.0, 49.0, 0.8, 0.99991108455147522},
      {5.0, 49.0, 2.0, 0.99616241573043381},
      {5.0, 49.0, 4.5, 0.66368239241544211},
      {12.0, 1.0, -1.5, 0.99805324955712422},
      {12.0, 1.0, 0.0, 0.97353532394041012},
      {12.0, 1.0, 0.8, 0.93904912573200575},
      {12.0, 1.0, 2.0, 0.86752123664082561},
      {12.0, 1.0, 4.5, 0.70862401229754913},
      {12.0, 2.5, -1.5, 0.99994696937343132},
      {12.0, 2.5, 0.0, 0.99858189248496084},
      {12.0, 2.5, 0.8, 0.99516840031811627},
      {12.0, 2.5, 2.0, 0.98153161435916549},
      {12.0, 2.5, 4.5, 0.90292676577993744},
      {12.0, 10.0, -1.5, 0.99999999932306773},
      {12.0, 10.0, 0.0, 0.99999985392955876},
      {12.0, 10.0, 0.8, 0.99999845853074368},
      {12.0, 10.0, 2.0, 0.99997001050444364},
      {12.0, 10.0, 4.5, 0.99742218178385078},
      {12.0, 49.0, -1.5, 1.0},
      {12.0, 49.0, 0.0, 0.99999999999999983},
      {12.0, 49.0, 0.8, 0.99999999999998147},
      {12.0, 49.0, 2.0, 0.99999999998965256},
      {12.0, 49.0, 4.5, 0.99999959680353375},
      {8.0, 49.0, 10.0, 0.056769214840248585},
      {14.0, 49.0, 10.0, 0.98965580955647805},
      {3.5, 9.0, 6.0, 0.023647362829401361},
      {9.0, 9.0, 6.0, 0.88503309827743293},
};

// The series stops when its truncation bound falls below 1e-6, so the
// result is good to that bound.  With delta = 0 only the incomplete beta
// term remains, whose one error source is the single-precision ln sqrt(pi)
// (relative 1.7e-8 on a term of at most 0.5).
TEST(NoncentralT, AgreesWithReference) {
  for (const auto& c : kTncCases) {
    int ifault = -1;
    const double v = tnc(c.t, c.df, c.delta, ifault);
    EXPECT_EQ(ifault, 0) << c.t << " " << c.df << " " << c.delta;
    const double tol = (c.delta == 0.0) ? 1e-8 : 1e-6;
    EXPECT_NEAR(v, c.ref, tol) << c.t << " " << c.df << " " << c.delta;
  }
}

TEST(NoncentralT, CentralTQuantileFromTables) {
  // Student's t table: the 0.975 point for 10 degrees of freedom is 2.228
  // (to 3 decimals; the density there, 0.04, turns that rounding into 6e-6).
  int ifault = -1;
  EXPECT_NEAR(tnc(2.228, 10, 0, ifault), 0.975, 1e-5);
  EXPECT_EQ(ifault, 0);
}

TEST(NoncentralT, ReflectionAndOrigin) {
  for (const auto& c : kTncCases) {
    int f1 = -1, f2 = -1;
    const double up = tnc(c.t, c.df, c.delta, f1);
    const double down = tnc(-c.t, c.df, -c.delta, f2);
    EXPECT_NEAR(down, 1.0 - up, 1e-15) << c.t << " " << c.df << " " << c.delta;
    EXPECT_EQ(f2, 0);
  }
  for (double delta : {-2.0, 0.0, 0.7, 3.0}) {
    int ifault = -1;
    EXPECT_EQ(tnc(0.0, 7.0, delta, ifault), alnorm(delta, true)) << delta;
    EXPECT_EQ(ifault, 0);
  }
}

TEST(NoncentralT, HugeAbscissae) {
  // t*t overflows: the distribution function is 1 (or 0) to the accuracy of
  // the series (its truncation target and the single-precision sqrt(2/pi)).
  for (double t : {1e200, std::numeric_limits<double>::infinity()}) {
    int ifault = -1;
    EXPECT_NEAR(tnc(t, 10.0, 1.0, ifault), 1.0, 1e-6) << t;
    EXPECT_EQ(ifault, 0);
    EXPECT_NEAR(tnc(-t, 10.0, 1.0, ifault), 0.0, 1e-6) << t;
    EXPECT_EQ(ifault, 0);
  }
}

TEST(NoncentralT, Faults) {
  int ifault = -1;
  EXPECT_EQ(tnc(1.5, 0.0, 1.0, ifault), 0.0);
  EXPECT_EQ(ifault, 2);
  EXPECT_EQ(tnc(1.5, -3.0, 1.0, ifault), 0.0);
  EXPECT_EQ(ifault, 2);
  // Large noncentrality with t^2/(t^2 + df) near 1: the series has not met
  // its target after 100 terms; only the partial series comes back (without
  // the normal tail term), far below the true value (reference 0.93660639).
  ifault = -1;
  const double partial = tnc(20.0, 49.0, 16.5, ifault);
  EXPECT_EQ(ifault, 1);
  EXPECT_LT(partial, 0.01);
  ifault = -1;
  tnc(100.0, 1.0, 15.0, ifault);
  EXPECT_EQ(ifault, 1);
  // Faults of the auxiliaries do not reach the caller: df/2 beyond the
  // log-gamma range makes alngam report 2.
  ifault = -1;
  tnc(1.0, 1e307, 0.5, ifault);
  EXPECT_NE(ifault, 2);
}

// ---------------------------------------------------------------------------
// noncentral_t_upper

// Against a 30-digit integral over the chi variate
// (tests/reference/gen_noncentral_t_upper.py), through each of its rules:
// few degrees of freedom; a step wider than the law of s; a steeper step on
// either side of zero; far in both tails and with the step below s = 0.
TEST(NoncentralTUpper, AgreesWithTheHighPrecisionIntegral) {
  const TncCase cases[] = {
      {2.0, 5.3, 1.5, 0.36560260709873707},        {4.0, 12.7, 3.9, 0.49634865446685295},
      {-1.0, 8.0, 0.5, 0.92327690688869975},       {5.0, 60.5, 4.6, 0.36521742694767489},
      {-3.0, 200.0, -2.8, 0.57693459215128821},    {20.0, 1500.0, 19.5, 0.32044821458074768},
      {0.0, 40.0, 0.3, 0.61791142218895264},       {12.0, 80.0, 11.2, 0.29096223374257164},
      {30.0, 115.0, 31.5, 0.76128857805961582},    {400.0, 10000.0, 395.0, 0.047946049622546384},
      {-25.0, 150.0, -24.0, 0.70617288005596765},  {40.0, 100.0, 33.0, 0.0094134805868523066},
      {40.0, 100.0, 47.0, 0.99000946361340233},    {30.0, 100.0, -5.0, 4.0599267465519287e-76},
  };
  for (const TncCase& c : cases)
    EXPECT_NEAR(noncentral_t_upper(c.t, c.df, c.delta), c.ref, 1e-10) << c.t << " " << c.df << " " << c.delta;
}

// The rules meet where the step's width b crosses 0.8 and 1 times that of
// s: no jump there.
TEST(NoncentralTUpper, ContinuousWhereTheRulesMeet) {
  for (double df : {60.0, 400.0, 5000.0}) {
    for (double b : {0.8, 1.0}) {
      const double t = b * std::sqrt(2.0 * df);  // b = t sd(s)
      for (double delta : {t - 1.0, t, t + 1.0}) {
        const double below = noncentral_t_upper(t * (1.0 - 1e-14), df, delta);
        const double above = noncentral_t_upper(t * (1.0 + 1e-14), df, delta);
        EXPECT_NEAR(below, above, 1e-10) << df << " " << b << " " << delta;
      }
    }
  }
}

// ---------------------------------------------------------------------------
// alngam

struct XRef {
  double x, ref;
};

const std::vector<XRef> kAlngamCases = {
      {1e-12, 27.631021115927971},
      {1e-05, 11.512919692895826},
      {0.1, 2.2527126517342059},
      {0.3, 1.0957979948180756},
      {0.5, 0.57236494292470009},
      {0.7, 0.26086724653166657},
      {1.0, 0.0},
      {1.2, -0.085374090003315837},
      {1.5, -0.12078223763524522},
      {2.0, 0.0},
      {2.7, 0.43482055365510467},
      {3.9, 1.6675803472417397},
      {4.0, 1.791759469228055},
      {4.11, 1.9316320549215087},
      {6.5, 5.6625620598571415},
      {11.9, 17.258477450595522},
      {12.0, 17.502307845873886},
      {30.0, 71.257038967168009},
      {1234.5, 7550.5509010778949},
      {5100000.0, 73668223.794805227},
      {6000000.0, 87643613.278457508},
      {1e+100, 2.2925850929940457e+102},
};

// The 12-digit published coefficients give about 1e-9 relative.
TEST(LogGammaAs245, AgreesWithReference) {
  for (const auto& c : kAlngamCases) {
    int ifault = -1;
    const double v = alngam(c.x, ifault);
    EXPECT_EQ(ifault, 0) << c.x;
    EXPECT_NEAR(v, c.ref, 2e-9 * std::max(1.0, std::fabs(c.ref))) << c.x;
  }
}

TEST(LogGammaAs245, Faults) {
  int ifault = -1;
  EXPECT_EQ(alngam(0.0, ifault), 0.0);
  EXPECT_EQ(ifault, 1);
  EXPECT_EQ(alngam(-2.5, ifault), 0.0);
  EXPECT_EQ(ifault, 1);
  EXPECT_EQ(alngam(1e305, ifault), 0.0);
  EXPECT_EQ(ifault, 2);
  EXPECT_NEAR(alngam(1.0, ifault), 0.0, 1e-15);
  EXPECT_NEAR(alngam(2.0, ifault), 0.0, 1e-15);
  EXPECT_EQ(ifault, 0);
}

// ---------------------------------------------------------------------------
// betain

struct BetaCase {
  double x, p, q, ref;
};

const std::vector<BetaCase> kBetainCases = {
      {0.5, 2, 2, 0.5},
      {0.1, 0.5, 5.0, 0.68335708497998776},
      {0.9, 0.5, 5.0, 0.99999742941030077},
      {0.3, 0.5, 0.5, 0.36901011956554538},
      {0.99, 0.5, 24.5, 1.0},
      {0.01, 3.0, 1.5, 2.1792804000221561e-6},
      {0.75, 10.0, 2.5, 0.29066912879898155},
      {0.2, 0.5, 50.0, 0.9999975498265865},
      {0.6, 7.5, 7.5, 0.77924200274434},
      {0.95, 0.5, 0.25, 0.63747104990465635},
      {0.5, 1.0, 1.0, 0.5},
};

double log_beta(double p, double q) { return std::lgamma(p) + std::lgamma(q) - std::lgamma(p + q); }

TEST(IncompleteBetaAs63, AgreesWithReference) {
  for (const auto& c : kBetainCases) {
    int ifault = -1;
    const double v = betain(c.x, c.p, c.q, log_beta(c.p, c.q), ifault);
    EXPECT_EQ(ifault, 0) << c.x << " " << c.p << " " << c.q;
    EXPECT_NEAR(v, c.ref, 1e-13 * c.ref) << c.x << " " << c.p << " " << c.q;
  }
}

TEST(IncompleteBetaAs63, EndsAndFaults) {
  int ifault = -1;
  const double lb = log_beta(2, 2);
  EXPECT_EQ(betain(0.0, 2, 2, lb, ifault), 0.0);
  EXPECT_EQ(ifault, 0);
  EXPECT_EQ(betain(1.0, 2, 2, lb, ifault), 1.0);
  EXPECT_EQ(ifault, 0);
  EXPECT_EQ(betain(1.5, 2, 2, lb, ifault), 1.5);
  EXPECT_EQ(ifault, 2);
  EXPECT_EQ(betain(-0.25, 2, 2, lb, ifault), -0.25);
  EXPECT_EQ(ifault, 2);
  EXPECT_EQ(betain(0.3, 0.0, 2, lb, ifault), 0.3);
  EXPECT_EQ(ifault, 1);
  EXPECT_EQ(betain(0.3, 2, -1, lb, ifault), 0.3);
  EXPECT_EQ(ifault, 1);
}

// ---------------------------------------------------------------------------
// alnorm

// Upper tail Q(x) = 1 - Phi(x).
const std::vector<XRef> kAlnormCases = {
      {0.0, 0.5},
      {0.3, 0.38208857781104737},
      {1.0, 0.15865525393145705},
      {1.28, 0.10027256795444209},
      {1.2800001, 0.10027255036970017},
      {1.96, 0.024997895148220436},
      {2.5, 0.0062096653257761352},
      {4.0, 3.1671241833119921e-5},
      {7.0, 1.279812543885835e-12},
      {7.5, 3.1908916729108962e-14},
      {10.0, 7.6198530241605261e-24},
      {18.0, 9.7409489189371505e-73},
      {18.66, 5.2365606056071927e-78},
};

TEST(NormalTailAs66, UpperAndLowerTails) {
  for (const auto& c : kAlnormCases) {
    // Hill's approximation: about 4e-12 absolute, 4e-11 relative in the tail.
    EXPECT_NEAR(alnorm(c.x, true), c.ref, 1e-10 * c.ref) << c.x;
    EXPECT_NEAR(alnorm(-c.x, false), c.ref, 1e-10 * c.ref) << c.x;
    EXPECT_NEAR(alnorm(c.x, false), 1.0 - c.ref, 1e-11) << c.x;
    EXPECT_NEAR(alnorm(-c.x, true), 1.0 - c.ref, 1e-11) << c.x;
  }
}

TEST(NormalTailAs66, CutOffs) {
  EXPECT_NEAR(alnorm(1.96, true), 0.0249979, 5e-8);
  EXPECT_EQ(alnorm(-40.0, false), 0.0);
  EXPECT_EQ(alnorm(40.0, true), 0.0);
  EXPECT_EQ(alnorm(10.0, false), 1.0);  // lower tail beyond 7 is 1
  EXPECT_EQ(alnorm(18.7, true), 0.0);   // upper tail beyond 18.66 is 0
  EXPECT_GT(alnorm(18.6, true), 0.0);
}

}  // namespace
}  // namespace torrenta
