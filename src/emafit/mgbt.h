// The multiple Grubbs-Beck test for potentially influential low floods.
//
// For the n ordered log10 flows x(1) <= ... <= x(n) of a sample, w_k is
// x(k) standardised by the mean and standard deviation of the m = n - k
// values above it, k = 1 .. floor(n/2).  Its p-value p_k(eta) = P(w_k <= eta)
// under a normal parent integrates, over the probability level of x(k)
// (Beta(k, n + 1 - k)), a noncentral-t approximation of the conditional
// probability given x(k).  Two sweeps over the p-values (outward from
// floor(n/2) at 0.005, inward from 1 at 0.10) give the number k* of low
// floods; the threshold is x(k* + 1).  Zero flows count in n, sort below
// every positive flow and are always low.
//
// p_k is computed in double precision by fixed Gauss rules: Legendre over
// the normal deviate of x(k) with its order-statistic density, the nodes
// crowded about where the conditional probability falls, and, at each node,
// the noncentral-t probability as an expectation over the chi-square
// variate of S2 (numerics/noncentral_t.h).
#pragma once

#include <vector>

namespace torrenta {

constexpr double kMgbtAlphaOut = 0.005;  // outward sweep
constexpr double kMgbtAlphaIn = 0.10;    // inward sweep

// Raw moments E0..E4 of the standard normal truncated to (xi, inf) and the
// central moments C2..C4.
struct TruncatedNormalMoments {
  double e[5];
  double c2, c3, c4;
};
TruncatedNormalMoments truncated_normal_moments(double xi);

// Moments of the mean M and variance S2 (and S) of the m = n - k values above
// x(k) = xi, S2 taken as a scaled chi-square with nu degrees of freedom.
struct SampleMomentLaw {
  double c2;
  double mean_m, var_m;
  double mean_s2, var_s2, cov_m_s2;
  double nu, mean_s, var_s, cov_m_s;
};
SampleMomentLaw sample_moment_law(int n, int k, double xi);

// The law of w_k under a normal parent for one (n, k), discretised once:
// the quadrature nodes over the deviate of x(k) between its kEdge and
// 1 - kEdge quantiles, and at each the parts of the conditional probability
// that do not depend on eta.  Degenerate (p = 1) when the decorrelated mean
// has no variance left at some node (only for very few values above rank k).
class MgbtRankLaw {
 public:
  MgbtRankLaw(int n, int k);
  double pvalue(double eta) const;  // p_k(eta)

 private:
  void step(double eta, double& centre, double& width) const;
  int n_, k_;
  double lo_, hi_;    // the kEdge and 1 - kEdge quantiles of the deviate
  double median_;     // its median, nearly
  double log_beta_;  // log B(k, n + 1 - k)
  bool degenerate_;
};

// p_k(eta); 1 when the approximation is degenerate for this n and k.
double mgbt_pvalue(int n, int k, double eta);

// The critical value: the eta with p_k(eta) = alpha.
double mgbt_critical(int n, int k, double alpha);

// w_1 .. w_floor(n/2) of the ascending values x (entry k - 1 holds w_k).
std::vector<double> mgbt_statistics(const std::vector<double>& x);

// The two sweeps over p (entry k - 1 holds p_k); the first nzero ranks are
// zero flows, low whatever their p-value.
struct MgbtDecision {
  int k_out = 0;
  int k_in = 0;
  int k_star = 0;
};
MgbtDecision mgbt_decide(const std::vector<double>& p, int nzero);

// One rank of the tested sample.
struct MgbtRank {
  int year_index = 0;  // entry of the year in the fit's arrays
  double x = 0.0;      // log10 flow (the floor value for a zero flow)
  bool zero = false;   // a zero flow: no statistic
  double w = 0.0;
  double p = 0.0;
};

// The test on one record.  tested is false when there were too few positive
// peaks; threshold is log10, -99 without a test.
struct MgbtResult {
  bool tested = false;
  int n = 0;       // peaks in the sample, zero flows included
  int nzero = 0;   // zero flows
  MgbtDecision decision;
  double threshold = -99.0;
  std::vector<MgbtRank> ranks;  // the lowest floor(n/2) ranks, ascending
};

// The test over the exactly known peaks (ql == qu) of n years; peaks at or
// below zero_floor are zero flows.
MgbtResult mgbt_test(int n, const double* ql, const double* qu, double zero_floor);

}  // namespace torrenta
