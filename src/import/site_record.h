// Turning the peak rows of one site into an annual series by water year,
// with the perception thresholds that an EMA analysis needs.
#pragma once

#include <set>
#include <string>
#include <vector>

#include "import/peak_file.h"

namespace torrenta {

struct ImportOptions {
  std::set<std::string> exclude_codes;  // peaks carrying any of these codes are dropped
  int hist_begin = 0;                   // first year of the historical period (0: first historic peak)
  double hist_threshold = -1.0;         // lower perception threshold of historic years (<0: smallest historic peak)
  bool has_skew = false;
  double genskew = 0.0;
  bool has_skewsd = false;
  double skewsd = 0.0;
  std::string skewopt;                  // empty: STATION, or WEIGHTED when a regional skew is given
  bool has_lothresh = false;
  double lothresh = 0.0;
  bool csv = false;                     // the outputs the specification files ask for
  bool plot = false;
  bool json = false;
  bool tables = false;
  bool sheet = false;                   // SHEET YES: the review sheet
  std::vector<double> aeps;             // --aep: the AEP lines' annual exceedance probabilities
  double conflevel = 0.0;               // --conflevel: a CONFLEVEL line (0: none)
  std::vector<std::string> compare;     // --compare: the COMPARE lines' skew options
  bool use_year_last_pk = false;        // the periods implied by year_last_pk are active rows
  std::string outdir;                   // folder of the written pairs ("": the working folder)
  std::string skew_table;               // CSV of the sites' regional skews ("": none)
  std::string batch_list;               // list of the written specification files ("": none)
  // The meanings the user gives to the qualifier words of the water-data
  // service (--historic, --less-than, --greater-than, --leave-out).  A word
  // given none keeps its peak systematic, with a warning.
  std::set<std::string> historic_words;
  std::set<std::string> less_than_words;
  std::set<std::string> greater_than_words;
  std::set<std::string> leave_out_words;
};

// One water year of the annual series.
struct AnnualPeak {
  int water_year = 0;
  double lower = 0.0;  // flow bounds; equal for an exact peak
  double upper = 0.0;
  bool historic = false;
  PeakRow row;         // the row the year's peak came from
};

struct ThresholdSpan {
  int begin = 0;
  int end = 0;
  double lower = 0.0;
  double upper = 1e99;
  bool historic = false;  // a historical period whose lower threshold is a judgement
  bool assumed = false;   // the lower threshold was taken from the smallest historic peak
  // A period implied by year_last_pk: the peak of water year last_pk_year is
  // the highest since the year `since`.  Written commented out unless
  // --use-year-last-pk makes it a row of the analysis.
  int last_pk_year = 0;
  int since = 0;
  bool commented = false;
};

struct SiteRecord {
  std::string site;
  std::string station;
  std::vector<AnnualPeak> peaks;  // by increasing water year
  std::vector<ThresholdSpan> thresholds;  // by increasing first year, none overlapping
  std::vector<std::string> notes;  // what the console summary and the files must say
  std::vector<std::string> warnings;  // qualifier words without a meaning: console and specification file
  std::string agency;  // of the site ("": USGS)
  std::string units;   // of the flows, as UNITS writes them
  int begin_year = 0;  // the period of the rows that are not commented out
  int end_year = 0;
  int n_historic = 0;
  int n_systematic = 0;
};

// The water year (October to September) of a peak date; a date whose month
// or day is unknown (00, or the codes Bd / Bm) belongs to its calendar year.
// The water year a row states (the water-data service's) is taken as given.
int water_year(const PeakRow& row);

// A short meaning of a qualification code, or "" for an unknown code.
std::string code_meaning(const std::string& code);

// True for the codes a hydrologist must decide on (dam failure, regulation or
// diversion, urbanization or other change, opportunistic value).
bool is_decision_code(const std::string& code);

// The meaning the options give a qualifier word: "historic", "less than
// the value", "greater than the value", "left out", or "" for none.
std::string qualifier_meaning(const std::string& word, const ImportOptions& opt);

// The sites of the file, in order of first appearance.
std::vector<std::string> sites_of(const PeakFile& file);

// Builds the annual series and the thresholds of one site; throws
// ImportError when the site has no usable peak.
SiteRecord build_site(const PeakFile& file, const std::string& site, const ImportOptions& opt);

}  // namespace torrenta
