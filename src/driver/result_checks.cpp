#include "driver/result_checks.h"

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "rundata/method_names.h"
#include "outputs/report.h"
#include "outputs/result_tables.h"
#include "rundata/warnings.h"
#include "emafit/fit_state.h"
#include "emafit/pearson3.h"
#include "numerics/error_messages.h"
#include "utilityfuncs/fortran_format.h"

namespace torrenta {

namespace {

// A finite logarithm is not enough: 400 is finite, but 10^400 overflows a double to infinity. A
// very negative logarithm gives 0 and passes.
bool flow_finite(double log10_value) {
  return std::isfinite(log10_value) && std::isfinite(std::pow(10.0, log10_value));
}

// pq is the probability of not being exceeded, so 0.99 gives "0.0100", with the four decimals of
// the report's frequency table.
std::string aep_text(double pq) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.4f", 1.0 - pq);
  return buf;
}

// A number for a warning: in `layout`, or with six significant digits when
// too wide for it.
std::string number_text(const char* layout, double v) {
  const std::string s = field_text(layout, v);
  if (s.find('*') == std::string::npos) return s;
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.6g", v);
  return buf;
}

// A finite result the report cannot show: wider than its field (asterisks),
// or, where `whole` (a flood of the median or rarer: a record of positive
// peaks puts it above zero), a positive flow so small that the field shows
// zero.  The lower tail of a record with zero flows is near zero by right.
int check_field(const std::string& quantity, const char* edit, double v, bool whole) {
  if (!std::isfinite(v)) return 0;
  const std::string shown = fwrite("(" + std::string(edit) + ")", {v});
  const bool wide = shown.find('*') != std::string::npos;
  const bool lost = whole && v > 0.0 && shown.find_first_of("123456789") == std::string::npos;
  if (!wide && !lost) return 0;
  char value[32];
  std::snprintf(value, sizeof value, "%.6g", v);
  add_warning(quantity + ", " + value + ", is too " + (wide ? "wide" : "small") + " for its report field (" +
                  edit + ")",
              warning_flag::kUncomputed);
  return 1;
}

int check_moment_fields(const FitResults& fit) {
  static const char* kNames[] = {"mean", "standard deviation", "skew"};
  int found = 0;
  for (int set = 0; set < 2; ++set)
    for (int k = 0; k < 3; ++k) {
      const double v = fit.cmomsm[3 * set + k];
      found += check_field(std::string("the log10 ") + kNames[k] + (set == 0 ? " with" : " without") +
                               " regional skew",
                           kMomentEdit, k == 1 ? std::sqrt(v) : v, false);
    }
  return found + check_field("the MSE of the at-site skew", kSkewMseEdit, fit.state.at_site_skew_mse, false);
}

int check_moments(const FitResults& fit) {
  static const char* kNames[] = {"mean", "standard deviation", "skew"};
  int found = 0;
  for (int set = 0; set < 2; ++set) {
    std::string bad;
    for (int k = 0; k < 3; ++k) {
      const double v = fit.cmomsm[3 * set + k];
      const bool ok = std::isfinite(v) && (k != 1 || std::isfinite(std::sqrt(v)));
      if (!ok) bad += (bad.empty() ? "" : ", ") + std::string(kNames[k]);
    }
    if (bad.empty()) continue;
    add_warning(std::string("log10 moments ") + (set == 0 ? "with" : "without") +
                " regional skew could not be computed: " + bad, warning_flag::kUncomputed);
    ++found;
  }
  if (!std::isfinite(fit.state.at_site_skew_mse)) {
    add_warning("the MSE of the at-site skew could not be computed", warning_flag::kUncomputed);
    ++found;
  }
  return found;
}

int check_quantiles(const FitResults& fit) {
  int found = 0;
  const FrequencyTable tab = frequency_table(fit);  // the extra rows of AEP lines too
  for (std::size_t i = 0; i < tab.size(); ++i) {
    const double syst = qp3(tab.pq[i], fit.cmomsm.data() + 3);
    std::string bad;
    const std::pair<const char*, double> cols[] = {{"EMA estimate", tab.yp[i]},
                                                   {"at-site estimate", syst},
                                                   {"lower confidence limit", tab.ci_low[i]},
                                                   {"upper confidence limit", tab.ci_high[i]}};
    for (const auto& c : cols) {
      if (!flow_finite(c.second)) {
        bad += (bad.empty() ? "" : ", ") + std::string(c.first);
        continue;
      }
      found += check_field("annual exceedance probability " + aep_text(tab.pq[i]) + ": the " + c.first,
                           kFlowEdit, std::pow(10.0, c.second), 1.0 - tab.pq[i] <= 0.5 + 1e-9);
    }
    if (bad.empty()) continue;
    add_warning("annual exceedance probability " + aep_text(tab.pq[i]) +
                ": could not be computed: " + bad, warning_flag::kUncomputed);
    ++found;
  }
  return found;
}

int check_low_outliers(const LowOutlierPasses& passes) {
  int found = 0;
  for (int k = 0; k < passes.ngbiter && k < kMaxGbPasses; ++k) {
    if (std::isfinite(passes.gbcrit_v[k]) && std::isfinite(passes.gbthresh_v[k])) continue;
    add_warning("low-outlier pass " + std::to_string(k + 1) +
                ": the critical value or threshold could not be computed", warning_flag::kUncomputed);
    ++found;
  }
  return found;
}

int check_years(const RunSpec& spec, const EmaData& ema, const PeakCounts& counts,
                const FitResults& fit) {
  std::vector<int> order;
  const std::vector<YearResult> years = year_results(spec, ema, counts, fit, order);
  int bad = 0;
  for (const YearResult& y : years)
    if (!std::isfinite(y.pp) || !flow_finite(y.fit_log)) ++bad;
  if (bad == 0) return 0;
  add_warning("plotting position or fitted flow of " + std::to_string(bad) +
              (bad == 1 ? " year" : " years") + " could not be computed", warning_flag::kUncomputed);
  return 1;
}

int check_library_messages() {
  int found = 0;
  for (const std::string& m : reported_error_messages()) {
    add_warning("the numerical library reported: " + m, warning_flag::kUncomputed);
    ++found;
  }
  return found;
}

// The confidence limits of the 100-year flood (1 % annual exceedance
// probability) more than this factor apart say that the record cannot pin
// the flood down.
constexpr double kWideLimitsRatio = 10.0;
// The mean square error of a regional skew of standard error 0.55, the
// usual one; an at-site skew less certain than that should be weighted.
constexpr double kRegionalSkewMse = 0.302;

void check_limit_width(const FitResults& fit) {
  for (int i = 0; i < kNumQuantiles; ++i) {
    if (std::fabs(1.0 - fit.pq[i] - 0.01) > 1e-6) continue;
    const double lo = fit.ci_low[i], hi = fit.ci_high[i];
    if (!flow_finite(lo) || !flow_finite(hi) || !(std::pow(10.0, hi - lo) > kWideLimitsRatio)) return;
    add_warning("the confidence limits of the 0.01 annual exceedance probability flood, " +
                    number_text("(F20.2)", std::pow(10.0, lo)) + " to " +
                    number_text("(F20.2)", std::pow(10.0, hi)) + ", lie " +
                    number_text("(F12.1)", std::pow(10.0, hi - lo)) + " times apart (more than " +
                    field_text("(I4)", kWideLimitsRatio) + "): the record says little of floods that rare",
                warning_flag::kWideLimits);
    return;
  }
}

void check_station_skew(const RunSpec& spec, double at_site_skew_mse) {
  if (skew_option_name(spec) != "STATION" || !(at_site_skew_mse > kRegionalSkewMse)) return;
  add_warning("the at-site skew has an MSE of " + field_text("(F12.4)", at_site_skew_mse) + ", more than " +
                  field_text("(F6.3)", kRegionalSkewMse) +
                  ", that of a regional skew of standard error 0.55: weight a regional skew "
                  "(SKEWOPT WEIGHTED with GENSKEW and SKEWSD)",
              warning_flag::kSkewMseHigh);
}

// The derivative of the standard error in the variance steps by 0.05 of the
// variance's standard error, sqrt(2 v / N); a log10 standard deviation of at
// most sqrt(0.005 / N) leaves its lower point without variance, and the fit
// took a fallback step.
void check_variance_step(const FitResults& fit) {
  if (!fit.state.coarse_variance_step) return;
  const double years = static_cast<double>(fit.state.recoded.ql.size());
  add_warning("the confidence limits are approximate: the log10 standard deviation, " +
                  field_text("(F10.5)", std::sqrt(fit.cmomsm[1])) + ", is not above " +
                  field_text("(F10.5)", std::sqrt(0.005 / years)) + " (0.0707 over the root of " +
                  field_text("(I6)", years) +
                  " years), too small a spread for the variance step of the standard error's derivative",
              warning_flag::kApproximateLimits);
}

}  // namespace

void check_uncertainty(const RunSpec& spec, const FitResults& fit) {
  check_limit_width(fit);
  check_station_skew(spec, fit.state.at_site_skew_mse);
  check_variance_step(fit);
}

int check_fit_results(const RunSpec& spec, const EmaData& ema, const PeakCounts& counts,
                      const FitResults& fit) {
  return check_moments(fit) + check_moment_fields(fit) + check_quantiles(fit) + check_low_outliers(fit.state.passes) +
         check_years(spec, ema, counts, fit) + check_library_messages();
}

}  // namespace torrenta
