// The regional skews of many sites, from a CSV table with a header row:
//
//   site,skew,skew_se,skew_option
//   03335500,-0.1,0.3,
//   03339000,0.05,0.28,WEIGHTED
//
// site, skew and skew_se are needed, skew_option (WEIGHTED, STATION or
// GENERALIZED; empty: WEIGHTED when a skew is given) may follow; other
// columns are ignored.  Fields may be quoted as in RFC 4180; a byte-order
// mark and CR LF line ends are accepted.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "import/site_record.h"

namespace torrenta {

// The names under which the skew settings reach the user, for the messages:
// the options --genskew, --skewsd, --skewopt, or the table's columns.
struct SkewNames {
  std::string skew, se, option;
};

// What is wrong with the skew settings of `opt` ("" when nothing): an
// unknown skew option, an option that needs a skew or a standard error
// without it, a negative standard error.
std::string skew_problem(const ImportOptions& opt, const SkewNames& names);

// One row of the table: the settings of a site, as the fields of
// ImportOptions.
struct SiteSkew {
  int line = 0;
  bool has_skew = false;
  double skew = 0.0;
  bool has_se = false;
  double se = 0.0;
  std::string option;  // upper case; empty when not given
};

struct SkewTable {
  std::map<std::string, SiteSkew> sites;
  std::vector<std::string> warnings;  // columns ignored
};

// A fault of the table; the text names the table and the line.
class SkewTableError : public ImportError {
 public:
  explicit SkewTableError(const std::string& what) : ImportError(0, what) {}
};

// Reads the text of the table named `name`; throws SkewTableError, whose
// text begins with "NAME, line N: ", for a missing column, a row with another
// number of fields than the header row, a quote out of place, an empty or
// repeated site, a skew or standard error that is not a finite number, or
// settings that skew_problem() rejects.
SkewTable read_skew_table(const std::string& text, const std::string& name);

// `opt` with the skew settings of a row of the table.
ImportOptions with_site_skew(const ImportOptions& opt, const SiteSkew& row);

}  // namespace torrenta
