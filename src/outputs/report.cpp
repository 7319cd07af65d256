// The report file and the comma-separated results file.
#include "outputs/report.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <ctime>
#include <ostream>
#include <stdexcept>
#include <vector>

#include "rundata/method_names.h"
#include "outputs/result_tables.h"
#include "rundata/warnings.h"
#include "emafit/fit_state.h"
#include "emafit/emafit.h"
#include "emafit/mgbt.h"
#include "emafit/pearson3.h"
#include "probfun/distributions.h"
#include "probfun/plotting_positions.h"
#include "utilityfuncs/fortran_format.h"
#include "utilityfuncs/input_line.h"

namespace torrenta {

namespace {

constexpr double kThresholdCap = 1e50;  // largest upper threshold the threshold table shows
constexpr double kReprCap = 1e10;       // largest upper threshold the data representation shows

void put(std::ostream& os, std::string_view layout, std::initializer_list<FVal> values) {
  os << fwrite(layout, values);
}

double pow10(double x) { return std::pow(10.0, x); }

bool same_bits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// 10^x for a column whose value repeats from row to row (a threshold over
// its years, the upper bound of an exact peak): the latest result is given
// again for the same x.
class Pow10Column {
 public:
  double operator()(double x) {
    if (!(used_ && x == x_ && std::signbit(x) == std::signbit(x_))) {
      x_ = x;
      y_ = pow10(x);
      used_ = true;
    }
    return y_;
  }

 private:
  bool used_ = false;
  double x_ = 0.0, y_ = 0.0;
};

constexpr std::size_t kRowChars = 80;  // room a table row takes at most, as a rule

std::string name_field(const std::string& s) { return pad_field(s, kNameWidth); }

// With no retained year there is no first year to show: its field stays blank.
bool has_first_year(const EmaData& ema) { return ema.n >= 1 && !ema.wy.empty(); }

// Number of years the tables cover; the record arrays must hold them.
int table_years(const EmaData& ema, const PeakCounts& counts) {
  const int n = counts.n_true;
  if (n < 0 || n > static_cast<int>(ema.wy.size()) || n > kMaxFitYears || n > kMaxPlotYears) {
    throw std::invalid_argument("report: n_true does not match the data representation");
  }
  return n;
}

// --- Comma-separated lines ---------------------------------------------------

// A text as one CSV field: quoted, with its quotes doubled, when it holds a
// comma, a quote or a line break; unchanged otherwise.
std::string csv_text(const std::string& s) {
  if (s.find_first_of(",\"\r\n") == std::string::npos) return s;
  std::string q = "\"";
  for (char c : s) q += c == '"' ? std::string("\"\"") : std::string(1, c);
  return q + "\"";
}

// One edit descriptor applied to one value, widened one column at a time
// until a finite value fits: a CSV field never loses its value to asterisks.
std::string widened(char kind, int w, int d, const FVal& v) {
  const bool finite = v.kind() != FVal::Kind::Real || std::isfinite(v.as_real());
  for (int width = w;; ++width) {
    char layout[32] = {'(', kind};  // (Gw.d) or (Iw)
    char* end = std::to_chars(layout + 2, layout + 16, width).ptr;
    if (kind != 'I') {
      *end++ = '.';
      end = std::to_chars(end, layout + 30, d).ptr;
    }
    *end++ = ')';
    std::string s = fwrite(std::string_view(layout, static_cast<std::size_t>(end - layout)), {v});
    s.pop_back();  // the line end
    if (!finite || s.find('*') == std::string::npos || width > w + 30) return s;
  }
}

// One CSV line assembled field by field.
class CsvLine {
 public:
  CsvLine& text(const std::string& s) { return field(csv_text(s)); }
  CsvLine& real(double v, int w, int d) { return field(widened('G', w, d, v)); }
  CsvLine& integer(long long v, int w) { return field(widened('I', w, 0, v)); }
  void write(std::ostream& os, const char* after = "") const { os << line_ << '\n' << after; }
  void append_to(std::string& text) const { (text += line_) += '\n'; }

 private:
  CsvLine& field(const std::string& s) {
    if (!first_) line_ += ',';
    line_ += s;
    first_ = false;
    return *this;
  }
  std::string line_;
  bool first_ = true;
};

// A line of right-aligned 12-column headings.
void csv_heads(std::ostream& csv, std::initializer_list<const char*> heads) {
  CsvLine line;
  for (const char* h : heads) line.text(fwrite("(A12)", {h}).substr(0, 12));
  line.write(csv);
}

// --- Parameters and frequency table ---------------------------------------

void write_parameters(std::ostream& rpt, const RunSpec& spec, const FitResults& fit) {
  const auto& m = fit.cmomsm;
  put(rpt, "(/,/,T20,'ANNUAL FREQUENCY CURVE PARAMETERS ',' -- LOG-PEARSON TYPE III',/,/)", {});
  put(rpt, "(T10,'Log10 Moments',T50,'M',T60,'S',T70,'G')", {});
  put(rpt, "(T10,65('-'))", {});
  const std::string moments = std::string(",T45,3(") + kMomentEdit + "))";
  put(rpt, "(T10,'EMA, At-Site Data, w/o Reg. Skew'" + moments, {m[3], std::sqrt(m[4]), m[5]});
  put(rpt, "(T10,'EMA, At-Site Data, w/Reg. Skew'" + moments, {m[0], std::sqrt(m[1]), m[2]});
  put(rpt, std::string("(/,T15,'MSE of At-Site Skew',T45,") + kSkewMseEdit + ")", {fit.state.at_site_skew_mse});
  put(rpt, "(T15,'MSE of Regional Skew',T45,F12.6)", {spec.skew_sd * spec.skew_sd});
}

void write_frequency_table(std::ostream& rpt, std::ostream* csv, const FitResults& fit) {
  const auto& m = fit.cmomsm;
  put(rpt, "(/,/,T35,'EMA FREQUENCY ESTIMATES',/,/,77('-'))", {});
  // The level of the limits above their columns when it is not 95 percent.
  if (fit.conf_level != kConfidenceLevel)
    put(rpt, "(T51,A)", {percent_text(fit.conf_level) + "-PCT CONFIDENCE LIMITS"});
  put(rpt, "('Ann. Exc. Prob.',T18,'EMA Est.',T31,'Syst. Est.',T57,'Ci-Low',T69,'CI-High',/,77('-'))", {});
  if (csv) {
    CsvLine().text("     Moments").real(m[0], 10, 5).real(std::sqrt(m[1]), 10, 5).real(m[2], 10, 5).write(*csv, "\n\n");
    csv_heads(*csv, {"PP", "RetPeriod", "Z-Score", "Q_Est", "CI_L", "CI_U"});
  }
  const std::string flows = std::string("2(") + kFlowEdit + ")";
  const std::string row = "('EMA-Q',1X,F6.4," + flows + ",13X," + flows + ")";
  const FrequencyTable tab = frequency_table(fit);
  for (std::size_t i = 0; i < tab.size(); ++i) {
    const double pq = tab.pq[i];
    const double syst = qp3(pq, m.data() + 3);
    put(rpt, row,
        {1.0 - pq, pow10(tab.yp[i]), pow10(syst), pow10(tab.ci_low[i]), pow10(tab.ci_high[i])});
    if (csv) {
      CsvLine line;
      for (double v : {1.0 - pq, 1.0 / (1.0 - pq), fp_z_icdf(pq), pow10(tab.yp[i]), pow10(tab.ci_low[i]),
                       pow10(tab.ci_high[i])})
        line.real(v, 12, 5);
      line.write(*csv);
    }
  }
}

// --- Skew options compared ------------------------------------------------

// One column group of the comparison: a skew option and its fit.
struct OptionColumns {
  std::string name;
  const RunSpec* spec;
  const FitResults* fit;
};

constexpr int kCompareLabel = 12;                // columns of the row labels ("EMA-Q 0.0100")
constexpr int kCompareGroup = 39;                // columns of an option: estimate and limits, F13.2 each
constexpr std::size_t kComparePanelGroups = 3;   // groups side by side: 129 columns

int group_start(std::size_t g) { return kCompareLabel + 1 + kCompareGroup * static_cast<int>(g); }

// ",Tc,A": a text field starting in column c.
std::string text_at(int column) { return ",T" + std::to_string(column) + ",A"; }

// The log10 mean, standard deviation and skew of each option's fit, in
// its estimate column.
void write_compare_moments(std::ostream& rpt, const std::vector<OptionColumns>& groups) {
  const char* const labels[] = {"'Log10 Mean'", "'Log10 Std. Dev.'", "'Log10 Skew'"};
  for (std::size_t m = 0; m < 3; ++m) {
    std::string layout = std::string("(") + labels[m];
    std::vector<FVal> values;
    for (std::size_t g = 0; g < groups.size(); ++g) {
      layout += ",T" + std::to_string(group_start(g) + 3) + "," + kMomentEdit;
      const auto& c = groups[g].fit->cmomsm;
      values.emplace_back(m == 1 ? std::sqrt(c[1]) : c[m]);
    }
    rpt << fwrite_vec(layout + ")", values);
  }
}

// The heading rows of a panel: option names centred over their groups,
// their moments, then the column heads, right-aligned in their fields.
void write_compare_heads(std::ostream& rpt, const std::vector<OptionColumns>& groups, double level) {
  const std::string rule = "(" + std::to_string(group_start(groups.size()) - 1) + "('-'))";
  put(rpt, rule, {});
  std::string names = "('Skew Option'";
  std::vector<FVal> name_values;
  for (std::size_t g = 0; g < groups.size(); ++g) {
    const int len = static_cast<int>(groups[g].name.size());
    names += text_at(group_start(g) + std::max(0, (kCompareGroup - len) / 2));
    name_values.emplace_back(groups[g].name);
  }
  rpt << fwrite_vec(names + ")", name_values);
  write_compare_moments(rpt, groups);
  put(rpt, rule, {});
  // The level centred over each pair of limit columns, as the frequency
  // table shows it; then the heads, right-aligned in their fields.
  const std::string limits = percent_text(level) + "-PCT CONFIDENCE LIMITS";
  std::string over = "(1X";
  std::vector<FVal> over_values;
  for (std::size_t g = 0; g < groups.size(); ++g) {
    over += text_at(group_start(g) + 13 + std::max(0, (26 - static_cast<int>(limits.size())) / 2));
    over_values.emplace_back(limits);
  }
  rpt << fwrite_vec(over + ")", over_values);
  std::string heads = "('Ann. Exc. Prob.'";
  for (std::size_t g = 0; g < groups.size(); ++g) {
    const int c = group_start(g);
    heads += ",T" + std::to_string(c + 5) + ",'Estimate',T" + std::to_string(c + 23) + ",'Low',T" +
             std::to_string(c + 35) + ",'High'";
  }
  put(rpt, heads + ")", {});
  put(rpt, rule, {});
}

// The estimates and limits of a panel's options at the compared probabilities.
void write_compare_rows(std::ostream& rpt, const std::vector<OptionColumns>& groups) {
  std::vector<FrequencyTable> tabs;
  for (const OptionColumns& g : groups) tabs.push_back(frequency_table(*g.fit));
  const std::string row = "('EMA-Q',1X,F6.4," + std::to_string(3 * groups.size()) + kFlowEdit + ")";
  for (std::size_t k : comparison_rows(tabs[0], groups[0].spec->aeps)) {
    std::vector<FVal> values = {tabs[0].aep[k]};
    for (const FrequencyTable& t : tabs)
      for (double v : {t.yp[k], t.ci_low[k], t.ci_high[k]}) values.emplace_back(pow10(v));
    rpt << fwrite_vec(row, values);
  }
}

// The analysis's skew option and each compared one side by side, at most
// three to a panel: moments, estimates and limits.
void write_comparison(std::ostream& rpt, const RunSpec& spec, const FitResults& fit,
                      const std::vector<ComparedFit>& compared) {
  if (compared.empty()) return;
  std::vector<OptionColumns> all = {{skew_option_name(spec) + " (main)", &spec, &fit}};
  for (const ComparedFit& c : compared) all.push_back({skew_option_name(c.spec), &c.spec, &c.fit});
  const int width = group_start(std::min(all.size(), kComparePanelGroups)) - 1;  // of the first panel
  put(rpt, "(/,/,T" + std::to_string((width - 21) / 2 + 1) + ",'SKEW OPTIONS COMPARED',/)", {});  // centred
  for (std::size_t p = 0; p < all.size(); p += kComparePanelGroups) {
    const auto first = all.begin() + static_cast<std::ptrdiff_t>(p);
    const std::vector<OptionColumns> panel(first, first + static_cast<std::ptrdiff_t>(
                                                              std::min(kComparePanelGroups, all.size() - p)));
    if (p > 0) put(rpt, "()", {});
    write_compare_heads(rpt, panel, fit.conf_level);
    write_compare_rows(rpt, panel);
  }
}

// --- Multiple Grubbs-Beck test ----------------------------------------------

// The multiple Grubbs-Beck test ran in this analysis (no user threshold
// replaced it).
bool multiple_gb_ran(const RunSpec& spec) {
  return low_outlier_method(spec) == LowOutlierMethod::kMultipleGrubbsBeck;
}

// What the last column says of a rank: "low" for a low flood censored below
// the threshold, "tie" for one of the k* lowest kept because its flow equals
// the threshold, blank for the others.
const char* low_mark(const MgbtResult& t, int rank, const MgbtRank& r) {
  if (rank > t.decision.k_star) return "";
  return r.x < t.threshold ? "low" : "tie";
}

// The lowest floor(n/2) ordered peaks with their statistics and p-values.
void write_mgbt_table(std::ostream& rpt, const EmaData& ema, const MgbtResult& t) {
  put(rpt,
      "(/,/,T22,'MULTIPLE GRUBBS-BECK TEST OF THE LOWEST PEAKS',/,/,T10,56('-'),/,"
      "T10,'Rank',T18,'Year',T30,'Flow',T42,'w_k',T52,'p-value',T62,'Low',/,T10,56('-'))",
      {});
  int rank = 0;
  for (const MgbtRank& r : t.ranks) {
    ++rank;
    const int year = ema.wy[static_cast<std::size_t>(r.year_index)];
    if (r.zero) {
      put(rpt, "(T10,I4,T15,I7,T22,F12.1,T47,A12,T62,A)", {rank, year, 0.0, "zero flow", low_mark(t, rank, r)});
    } else {
      put(rpt, "(T10,I4,T15,I7,T22,F12.1,T35,F10.4,T47,F12.6,T62,A)",
          {rank, year, pow10(r.x), r.w, r.p, low_mark(t, rank, r)});
    }
  }
  put(rpt, "(/,T10,'Sweeps: outward (alpha 0.005) k =',I5,', inward (alpha 0.10) k =',I5)",
      {t.decision.k_out, t.decision.k_in});
}

// --- Perception thresholds -------------------------------------------------

void write_thresholds(std::ostream& rpt, const RunSpec& spec) {
  put(rpt, "(/,/,/,80('*'),/,/,'1')", {});
  put(rpt, "(/,/,T33,'PERCEPTION THRESHOLDS FOR EMA',/,T33,29('-'),/)", {});
  put(rpt,
      "(T11,61('-'),/,T11,' T',T16,'Beg. Year',T26,'End Year',T48,'T_lower',T63,'T_upper',/,"
      "T11,61('-'))",
      {});
  int j = 0;
  for (const ThresholdRow& t : spec.thresholds) {
    put(rpt, "(T11,I2,T21,I4,T30,I4,T45,1PG12.5,3X,G12.5)",
        {++j, t.tyr_beg, t.tyr_end, t.tl_in, std::min(t.tu_in, kThresholdCap)});
  }
}

// --- EMA representation of the data ----------------------------------------

// Marks the rows shown in the representation (lprint) and the exact rows
// (lprnt2): every exact year, the first and the last row, and every row that
// differs from the row before it or does not follow it in time.
void mark_rows(const EmaData& ema, const RecodedYears& d, int n, std::vector<char>& lprint,
               std::vector<char>& lprnt2) {
  lprint.assign(static_cast<size_t>(n), 0);
  lprnt2.assign(static_cast<size_t>(n), 0);
  for (int i = 0; i < n; ++i) {
    if (d.ql[i] == d.qu[i]) {
      lprint[i] = 1;
      lprnt2[i] = 1;
    } else if (i == 0 || i == n - 1) {
      lprint[i] = 1;
    } else {
      lprint[i] = d.ql[i] != d.ql[i - 1] || d.qu[i] != d.qu[i - 1] || d.tl[i] != d.tl[i - 1] ||
                  d.tu[i] != d.tu[i - 1] || ema.wy[i] != ema.wy[i - 1] + 1;
    }
  }
}

void write_representation(std::ostream& rpt, std::ostream* csv, const RunSpec& spec,
                          const EmaData& ema, const RecodedYears& d, int n, const std::vector<char>& lprint) {
  put(rpt, "(/,/,/,/,T35,'EMA REPRESENTATION OF DATA',/,T35,26('-'))", {});
  put(rpt, "(/,5X,A,/)", {name_field(spec.station)});
  if (csv) {
    *csv << "\n\n";
    csv_heads(*csv, {"WY", "PP", "Z-Score", "Ql", "Qu", "Q-fit"});
  }
  put(rpt,
      "(T13,63('-'),/,T13,'Year',T25,'Q_lower',T40,'Q_upper',T52,'T_lower',T67,'T_upper',/,"
      "T13,63('-'))",
      {});
  std::string rows;  // one line a year: gathered and written at once
  rows.reserve(static_cast<std::size_t>(n) * kRowChars);
  Pow10Column qu, tl, tu;
  // The two threshold fields stay the same over the years of a threshold
  // row: their text, 2(G14.5,1X) at the end of the line, is made once for
  // each pair and written as it is.
  double shown_tl = 0.0, shown_tu = 0.0;
  std::string thresholds_text;
  for (int i = 0; i < n; ++i) {
    const bool next_shown = i + 1 < n && lprint[i + 1];
    if (lprint[i] || next_shown) {
      const double t_lower = tl(d.tl[i]);
      const double t_upper = std::min(tu(d.tu[i]), kReprCap);
      if (thresholds_text.empty() || !same_bits(t_lower, shown_tl) || !same_bits(t_upper, shown_tu)) {
        thresholds_text = fwrite("(2(G14.5,1X))", {t_lower, t_upper});
        thresholds_text.pop_back();  // the line end
        shown_tl = t_lower;
        shown_tu = t_upper;
      }
      fwrite_append(rows, "(1X,I15,2(F15.1),A)", {ema.wy[i], pow10(d.ql[i]), qu(d.qu[i]), thresholds_text});
    } else if (i > 0 && lprint[i - 1]) {
      fwrite_append(rows, "(T35,'  . . .')", {});
    }
  }
  rpt << rows;
}

// --- Sorted observations -----------------------------------------------------

void write_sorted_observations(std::ostream& rpt, std::ostream* csv, const EmaData& ema, int n,
                               const std::vector<char>& lprnt2, const FitResults& fit) {
  const RecodedYears& d = fit.state.recoded;
  put(rpt, "(/,/,/,T20,'        SORTED OBSERVATIONS          ')", {});
  put(rpt, "(T20,'(Hirsch/Stedinger Plotting Positions)')", {});
  put(rpt, "(T20,37('-'),/,/)", {});
  put(rpt,
      "(T13,53('-'),/,T13,'Year',T18,'Plot Pos',T31,'Obs. Q',T43,'Fit Value Q',T60,'% Diff',/,"
      "T13,53('-'))",
      {});
  const FittedColumns& cols = fitted_columns(n, d.ql.data(), d.tl.data(), fit.cmomsm.data());
  const std::vector<double>& ppall = cols.pp;
  // One line a year, gathered and written at once; the CSV lines with them
  // when the two go to one stream.
  std::string rows, csv_rows;
  rows.reserve(static_cast<std::size_t>(n) * kRowChars);
  std::string& csv_lines = csv == &rpt ? rows : csv_rows;
  for (int i = n - 1; i >= 0; --i) {
    const int k = cols.ascending[i];
    if (!lprnt2[k]) continue;
    const double q = pow10(d.ql[k]);
    const double f = pow10(cols.fit_log[k]);
    fwrite_append(rows, "(1X,I15,F9.4,2(G14.5,1X),F10.2)",
                  {ema.wy[k], 1.0 - ppall[k], q, f, 100.0 * (1.0 - q / f)});
    if (csv) {
      CsvLine line;
      line.integer(ema.wy[k], 12);
      for (double v : {1.0 - ppall[k], fp_z_icdf(ppall[k]), q, pow10(d.qu[k]), f}) line.real(v, 12, 5);
      line.append_to(csv_lines);
    }
  }
  rpt << rows;
  if (csv && csv != &rpt) *csv << csv_rows;
}

// --- Warnings -----------------------------------------------------------------

constexpr std::size_t kWarningWidth = 72;  // text columns of a warning line

// `text` cut at blanks into lines of at most `width` characters (a longer
// word stands alone on its line).
std::vector<std::string> wrap_text(const std::string& text, std::size_t width) {
  std::vector<std::string> lines;
  std::string line;
  std::size_t p = 0;
  while (p < text.size()) {
    const std::size_t b = text.find_first_not_of(' ', p);
    if (b == std::string::npos) break;
    std::size_t e = text.find(' ', b);
    if (e == std::string::npos) e = text.size();
    const std::string word = text.substr(b, e - b);
    if (!line.empty() && line.size() + 1 + word.size() > width) {
      lines.push_back(line);
      line.clear();
    }
    line += (line.empty() ? "" : " ") + word;
    p = e;
  }
  if (!line.empty()) lines.push_back(line);
  return lines;
}

// The warnings of the run, numbered, each wrapped under its first line.
void write_warnings(std::ostream& rpt, const RunWarnings& warnings) {
  if (warnings.items.empty()) return;
  put(rpt, "(/,/,/,T37,'WARNINGS',/,T37,8('-'),/)", {});
  int k = 0;
  for (const std::string& w : warnings.items) {
    const std::vector<std::string> lines = wrap_text(w, kWarningWidth);
    for (std::size_t i = 0; i < lines.size(); ++i) {
      if (i == 0) {
        put(rpt, "(1X,I3,'.',1X,A)", {++k, lines[i]});
      } else {
        put(rpt, "(T7,A)", {lines[i]});
      }
    }
  }
}

}  // namespace

std::string local_date_time() {
  // The time zone is read once for the process (the first caller sets it
  // up, the others wait for it); localtime_r then only reads it, so reports
  // dated on several threads at once do not race on it.
  static const bool zone_read = (tzset(), true);
  (void)zone_read;
  const std::time_t now = std::time(nullptr);
  std::tm t{};
  char buf[64] = {};
  if (localtime_r(&now, &t) != nullptr) std::strftime(buf, sizeof buf, "%a %b %e %H:%M:%S %Y", &t);
  return buf;
}

void write_heading(std::ostream& rpt, const RunSpec& spec, const std::string& date_text) {
  put(rpt, "(/,/,/,80('*'),/,/)", {});
  put(rpt, "(T40,A12)", {"EMA ANALYSIS"});
  put(rpt, "(T33,A20,F6.3)", {"Computed by Torrenta", kVersion});
  // Contact lines: texts left-aligned in their fields from column 39.
  put(rpt, "(T39,A14)", {pad_field("Torrenta team", 14)});
  put(rpt, "(T39,A15)", {pad_field("see README.md", 15)});
  put(rpt, "(T39,A14)", {pad_field("project issues", 14)});
  put(rpt, "(T35,A30)", {pad_field(date_text, 30)});
  put(rpt, "(/,80('*'),/,/)", {});
  put(rpt, "(5X,A)", {name_field(spec.station)});
}

void write_input_summary(std::ostream& rpt, const std::string& specfile, const RunSpec& spec,
                         const EmaData& ema, const PeakCounts& counts) {
  put(rpt, "()", {});
  put(rpt, "(T30,' Spec. file',T50,A)", {name_field(specfile)});
  put(rpt, "(T30,' Data file ',T50,A)", {name_field(spec.data_filename)});
  put(rpt, "()", {});
  if (!has_first_year(ema)) {
    put(rpt, "(T30,' Historical Period Begins')", {});
  } else {
    put(rpt, "(T30,' Historical Period Begins',T59,I9)", {ema.wy[0]});
  }
  put(rpt, "(T30,' Historical Period Ends',T59,I9)", {spec.end_year});
  put(rpt, "(T30,' Length of Historical Period',T59,I9)", {counts.n});
  put(rpt, "(T30,' Total No. of Observations',T59,I9)", {counts.n_true});
  put(rpt, "(T30,' Years Without Information',T59,I9)", {counts.n - counts.n_true});
  put(rpt, "(T30,' Number of Peaks',T59,I9)", {counts.n_peaks});
  put(rpt, "(T30,' Peaks Not Used',T59,I9)", {counts.n_not_used});
  put(rpt, "(T30,' Systematic Peaks',T59,I9)", {counts.n_sys});
  put(rpt, "(T30,' Historic Peaks',T59,I9)", {counts.n_historic});
  put(rpt, "(T30,' Years of Historic Record',T59,I9)", {spec.hist_period});
  put(rpt, "(T30,' Skew Option',T61,A11)", {spec.skew_opt});
  put(rpt, "(T30,' Generalized Skew',T59,F9.2)", {spec.skew_gen});
  put(rpt, "(T30,' Standard Error',T59,F9.4)", {spec.skew_sd});
  put(rpt, "(T30,' (Pseudo)-MSE Employed',T53,G15.3)", {spec.skew_mse});
  put(rpt, "(T30,' Gage Base Discharge',T59,F9.1)", {spec.gage_base_q});
  if (spec.clt) {
    put(rpt, "(T30,' Cens. Left Tail Pct',T59,F9.1)", {spec.pctclt});
    // No threshold formed (lqclt = -99) shows as 0.0.
    put(rpt, "(T30,' Cens. Threshold (Q)',T59,F9.1)", {pow10(counts.lqclt)});
  }
}

void write_csv_header(std::ostream& csv, const std::string& specfile, const RunSpec& spec,
                      const EmaData& ema) {
  CsvLine().text(name_field(spec.station)).write(csv);
  CsvLine().text("Spec. file").text(name_field(specfile)).write(csv);
  CsvLine().text("Data file ").text(name_field(spec.data_filename)).write(csv);
  if (!has_first_year(ema)) {
    CsvLine().text("Historical Period Begins").text("").write(csv);
  } else {
    CsvLine().text("Historical Period Begins").integer(ema.wy[0], 9).write(csv);
  }
  CsvLine().text("Historical Period Ends").integer(spec.end_year, 9).write(csv);
}

namespace {

// The multiple Grubbs-Beck test's lines: its low floods and threshold.
void write_multiple_gb(std::ostream& rpt, const FitState& fs) {
  put(rpt, "(T30,' Low-Outlier Bound',T49,'Multiple Grubbs-Beck')", {});
  put(rpt, "(T30,' No. of Low Floods',T59,I9)", {fs.mgbt.decision.k_star});
  put(rpt, "(T30,' Low-Outlier Threshold',T59,F9.1)", {pow10(fs.last_pass.gbthresh)});
}

}  // namespace

void write_low_outliers(std::ostream& rpt, const RunSpec& spec, const FitState& fs) {
  const LowOutlierPasses& passes_run = fs.passes;
  int ncensored = 0;
  const LowOutlierMethod method = low_outlier_method(spec);
  if (method == LowOutlierMethod::kMultipleGrubbsBeck) {
    write_multiple_gb(rpt, fs);
    ncensored = fs.last_pass.nlow;
  } else if (method == LowOutlierMethod::kIteratedGrubbsBeck) {
    put(rpt, "(T30,' Low-Outlier Bound',T57,'Iterated GB')", {});
    const int passes = std::min(passes_run.ngbiter, kMaxGbPasses);
    for (int j = 1; j <= passes; ++j) {
      put(rpt, "(T30,' Iteration',T59,I9)", {j});
      put(rpt, "(T30,' - No. LOs in Iter.',I2,T59,I9)", {j, passes_run.nlow_v[j - 1]});
      put(rpt, "(T30,' - Crit. Val. Iter.',I2,T59,F9.1)", {j, pow10(passes_run.gbcrit_v[j - 1])});
      put(rpt, "(T30,' - Thresh. Val. Iter.',I2,T59,F9.1)", {j, pow10(passes_run.gbthresh_v[j - 1])});
      // Each pass counts every year below its threshold, earlier recodings
      // included, so the last pass that found any holds the total.
      if (passes_run.nlow_v[j - 1] > 0) ncensored = passes_run.nlow_v[j - 1];
    }
  } else {
    put(rpt, "(T30,' Low-Outlier Bound',T55,'User Supplied')", {});
    put(rpt, "(T30,' User supplied LO Bound',T59,F9.1)", {spec.gbthresh0});
    ncensored = passes_run.nlow_v[0];
  }
  put(rpt, "(T30,' Number of Censored Obs.',T59,I9)", {ncensored});
}

void write_tables(std::ostream& rpt, std::ostream* csv, const RunSpec& spec, const EmaData& ema,
                  const PeakCounts& counts, const FitResults& fit, const std::vector<ComparedFit>& compared) {
  const int n = table_years(ema, counts);
  write_parameters(rpt, spec, fit);
  write_frequency_table(rpt, csv, fit);
  write_comparison(rpt, spec, fit, compared);
  if (multiple_gb_ran(spec) && fit.state.mgbt.tested) write_mgbt_table(rpt, ema, fit.state.mgbt);
  write_thresholds(rpt, spec);
  std::vector<char> lprint, lprnt2;
  mark_rows(ema, fit.state.recoded, n, lprint, lprnt2);
  write_representation(rpt, csv, spec, ema, fit.state.recoded, n, lprint);
  write_sorted_observations(rpt, csv, ema, n, lprnt2, fit);
}

void write_report(std::ostream& rpt, std::ostream* csv, const std::string& specfile,
                  const RunSpec& spec, const EmaData& ema, const PeakCounts& counts,
                  const FitResults& fit, const std::string& date_text, const RunWarnings& warnings,
                  const std::vector<ComparedFit>& compared) {
  write_heading(rpt, spec, date_text);
  write_input_summary(rpt, specfile, spec, ema, counts);
  if (csv) write_csv_header(*csv, specfile, spec, ema);
  write_low_outliers(rpt, spec, fit.state);
  write_tables(rpt, csv, spec, ema, counts, fit, compared);
  write_warnings(rpt, warnings);
}

}  // namespace torrenta
