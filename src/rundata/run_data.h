// The data of one run: the settings of the specification file, the data
// records, the EMA data representation with its counters, and the fit's
// results.  Arrays are 0-based (entry i of the 1-based numbering is i - 1).
// Text fields hold their full declared width, blank-padded.
#pragma once

#include <array>
#include <string>
#include <vector>

#include "emafit/fit_state.h"
#include "emafit/low_outliers.h"
#include "utilityfuncs/version.h"

namespace torrenta {

constexpr int kNameWidth = 80;        // file names and the station text
constexpr int kSkewOptWidth = 132;    // skew option word
constexpr int kMaxSpecLines = 1000;   // lines read from a specification file
constexpr int kMaxThresholds = 100;   // threshold rows, including the left-tail censoring row
constexpr int kMaxDataLines = 20000;  // lines read from a data file
constexpr int kMaxRecords = 20000;    // data records
constexpr int kMaxPeriod = 20000;     // years in the analysis period
constexpr int kFirstYear = 1;         // years are written with one to four digits
constexpr int kLastYear = 9999;
constexpr int kMaxRetained = 10000;   // retained years the fit and the plotting positions hold
constexpr int kNumQuantiles = 15;     // fixed probabilities of the frequency table
constexpr float kVersion = kVersionNumber;  // program version shown in the banner and heading

// One perception-threshold row: years tyr_beg..tyr_end observed under the
// flow thresholds tl_in (lower) and tu_in (upper), in flow units.
struct ThresholdRow {
  int tyr_beg = 0;
  int tyr_end = 0;
  double tl_in = 0.0;
  double tu_in = 0.0;
  int line = 0;  // its line in the specification file, 0 when it has none
};

// A skew option of a COMPARE line, fitted besides the one of SKEWOPT.
struct ComparedOption {
  std::string skew_opt;  // STATION, WEIGHTED, GENERALIZED or GENERAL/VAR
  int line = 0;          // its line in the specification file
};

// The paper of the review sheet: US Letter (8.5 by 11 in) or ISO A4.
enum class Paper { kLetter, kA4 };

// Settings of the specification file.  1e-99 marks a flow or value that was
// not given, -99 a year or log10 value that was not given.
struct RunSpec {
  std::string data_filename = std::string(kNameWidth, ' ');
  std::string output_filename = std::string(kNameWidth, ' ');
  std::string station = std::string(kNameWidth, ' ');
  std::string skew_opt = "STATION" + std::string(kSkewOptWidth - 7, ' ');
  double skew_gen = 1e-99;
  double skew_mse = 1e-99;  // after derive_spec(): the pseudo-MSE passed to the fit
  double skew_sd = 3.1622776601683795e-50;  // sqrt(1e-99) when neither SKEWSD nor SKEWMSE is given
  int beg_year = -99;
  int end_year = -99;
  int hist_period = -99;
  double gbthresh0 = 1e-99;
  std::vector<double> aeps;  // AEP: annual exceedance probabilities besides the standard ones
  double conf_level = 0.95;  // CONFLEVEL: the two-sided level of the confidence limits
  std::vector<ComparedOption> compare;  // COMPARE: skew options fitted as well, in the order given
  LowOutlierTest lo_test = LowOutlierTest::kGrubbsBeck;  // LOTYPE
  double gage_base_q = 1e-99;
  bool csv_file = false;
  bool plot_file = false;  // PLOT YES: a frequency plot (.svg) was requested and created
  bool json_file = false;  // JSON YES: the results as JSON (.json) were requested and created
  bool tables_file = false;  // TABLES YES: the quantile and peak tables (.quantiles.csv, .peaks.csv)
  bool sheet_file = false;   // SHEET YES: the review sheet (.sheet.pdf, .sheet.png)
  Paper paper = Paper::kLetter;  // PAPER: the size of the review sheet
  std::string plot_outfile;
  std::string json_outfile;
  std::string quantiles_outfile;
  std::string peaks_outfile;
  std::string compare_outfile;  // with TABLES YES and COMPARE: the table of the skew options (.compare.csv)
  std::string sheet_pdf_outfile;
  std::string sheet_png_outfile;
  std::string site;   // SITE: the station number, "" when not given
  std::string units;  // UNITS: the flow units, such as ft3/s; "" when not given
  bool clt = false;
  double pctclt = 0.0;
  std::vector<ThresholdRow> thresholds;  // nt = thresholds.size(), at most kMaxThresholds
  double urb_reg = 0.0;
  double lo_hist = 1e-99;
  double hi_sys = 1e-99;
  double hi_thresh = 1e-99;
  double latitude = -99.0;
  double longitude = -99.0;

  // Where the settings came from, for the messages that check them.
  std::string source;      // the specification file's name
  int beg_year_line = 0;   // line of the BEGYEAR that holds, 0 when none
  int end_year_line = 0;   // line of the ENDYEAR that holds, 0 when none

  // Derived settings (derive_spec).
  double lgbthresh0 = -99.0;  // log10 of the low-outlier threshold
  int n = 0;                  // years in the analysis period
};

// Data records in file order (flow units).
struct DataRecords {
  std::vector<int> wy_in;
  std::vector<double> ql_in;
  std::vector<double> qu_in;
  int n_recs() const { return static_cast<int>(wy_in.size()); }
};

// The EMA data representation: one entry per retained year, log10 bounds of
// the peak and log10 perception thresholds.
struct EmaData {
  int n = 0;  // retained years (n_true)
  std::vector<int> wy;
  std::vector<double> lql;
  std::vector<double> lqu;
  std::vector<double> ltl;
  std::vector<double> ltu;
};

// Counters shown in the report's input summary.
struct PeakCounts {
  int n = 0;           // years in the analysis period
  int n_true = 0;      // retained years
  int n_peaks = 0;     // records whose year lies in the period
  int n_not_used = 0;  // records whose year lies outside the period
  int n_sys = 0;       // systematic peaks
  int n_historic = 0;  // historic peaks
  double lqclt = -99.0;  // log10 left-tail censoring threshold, -99 when none
};

// Results of the fit.
struct FitResults {
  std::array<double, 6> cmomsm{};  // mean, variance, skew with regional skew; then at-site
  std::array<double, kNumQuantiles> pq{};
  std::array<double, kNumQuantiles> yp{};
  std::array<double, kNumQuantiles> ci_low{};
  std::array<double, kNumQuantiles> ci_high{};
  FitState state;  // the low-outlier screening, recoded years, skew MSE, quantile variances
  ExtraQuantiles extra;  // the AEP keyword's probabilities, besides the standard 15
  ExtraQuantiles band;   // the plot's probabilities for its confidence band, when a plot is written
  double conf_level = 0.95;  // the two-sided level of ci_low and ci_high
};

// The fit of one more skew option of a COMPARE line: the settings of the
// run with only the skew option changed, and its results.
struct ComparedFit {
  RunSpec spec;
  FitResults fit;
};

// The frequency table the outputs show: the standard probabilities and the
// extra ones merged in order of probability, with the variance of each log10
// quantile and the annual exceedance probability each stands for (the
// standard ones as four-decimal values, the extra ones as asked).
// `standard[i]` is the standard index of row i, or -1 for an extra row.
// Without extra probabilities it is the standard 15.
struct FrequencyTable {
  std::vector<double> aep, pq, yp, ci_low, ci_high, variance;
  std::vector<int> standard;
  std::size_t size() const { return pq.size(); }
};
FrequencyTable frequency_table(const FitResults& fit);

// The rows of `tab` at which skew options are compared: the annual
// exceedance probabilities 0.5, 0.1, 0.02, 0.01 and 0.002 and those of the
// AEP lines (`aeps`), in the table's order.
std::vector<std::size_t> comparison_rows(const FrequencyTable& tab, const std::vector<double>& aeps);

}  // namespace torrenta
