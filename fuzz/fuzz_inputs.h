// One fuzz input through one stage of the program.
//
// Each function takes the raw bytes of one input, runs the stage on them in
// memory and returns normally when the stage either finished or stopped the
// run with a RunStop (the one-line message of a bad input).  Any other
// exception, or a broken property of the result, escapes as
// std::logic_error: the fuzzer reports it as a crash, and the replay test
// fails on it.  The functions are shared by the libFuzzer targets and by the
// ordinary test that replays the saved corpus.
#pragma once

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "inputs/data_file.h"
#include "driver/driver.h"
#include "outputs/json_results.h"
#include "outputs/report.h"
#include "rundata/run_data.h"
#include "inputs/spec_file.h"
#include "outputs/svg_plot.h"
#include "outputs/tidy_tables.h"
#include "rundata/warnings.h"
#include "import/import_files.h"
#include "import/peak_file.h"
#include "import/service_peaks.h"
#include "import/site_record.h"
#include "import/skew_table.h"
#include "utilityfuncs/file_names.h"
#include "utilityfuncs/fortran_format.h"
#include "utilityfuncs/input_line.h"
#include "utilityfuncs/run_stop.h"
#include "utilityfuncs/thread_current.h"

namespace torrenta {
namespace fuzz {

inline void require(bool ok, const char* what) {
  if (!ok) throw std::logic_error(what);
}

// The console goes nowhere and the keyboard is at its end, for the lifetime
// of the object; output files are closed and removed afterwards.  Each input
// starts a new analysis: the warnings are the object's own.
class QuietRun {
 public:
  QuietRun() {
    set_console_stream(&sink_);
    set_keyboard_stream(&keys_);
  }
  ~QuietRun() {
    close_output_channels();
    set_console_stream(nullptr);
    set_keyboard_stream(nullptr);
    std::error_code ec;
    for (const std::string& f : created_) std::filesystem::remove(f, ec);
  }
  void created(const std::string& padded_name) {
    const std::string name = trim_trailing(padded_name);
    if (!name.empty()) created_.push_back(name);
  }

 private:
  RunWarnings warnings_;
  ThreadCurrent<RunWarnings>::Scope warnings_scope_{warnings_};
  std::ostream sink_{nullptr};
  std::istringstream keys_;
  std::vector<std::string> created_;
};

// A private scratch folder for the files a run creates (CSV YES, JSON YES
// and PLOT YES create their files beside the specification file); made on
// first use, removed with everything in it when the process ends.
class ScratchFolder {
 public:
  ScratchFolder()
      : dir_(std::filesystem::temp_directory_path() /
             ("torrenta_fuzz_" + std::to_string(std::random_device{}()))) {
    std::filesystem::create_directories(dir_);
  }
  ~ScratchFolder() {
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  std::string file(const std::string& name) const { return (dir_ / name).string(); }

 private:
  std::filesystem::path dir_;
};

inline const std::string& scratch_spec_name() {
  static const ScratchFolder folder;
  static const std::string name = folder.file("f.spc");
  return name;
}

inline std::string bytes(const std::uint8_t* data, std::size_t size) {
  return std::string(reinterpret_cast<const char*>(data), size);
}

// Reads `text` as a specification file and derives its settings.  Returns
// false when the run stopped.
inline bool read_spec_text(const std::string& text, RunSpec& spec, QuietRun& run) {
  std::istringstream in(text);
  std::string csv(kNameWidth, ' ');
  // The CSV, JSON, plot and table files a run creates are removed after it.
  auto note_outputs = [&] {
    for (const std::string* f : {&csv, &spec.json_outfile, &spec.plot_outfile, &spec.quantiles_outfile,
                                 &spec.peaks_outfile})
      run.created(*f);
  };
  try {
    const int lines = read_spec_file(in, scratch_spec_name(), spec, csv);
    note_outputs();
    require(lines >= 0 && lines <= kMaxSpecLines, "spec: line count out of range");
    require(static_cast<int>(spec.thresholds.size()) <= kMaxThresholds, "spec: too many rows");
    require(static_cast<int>(spec.data_filename.size()) == kNameWidth, "spec: name width");
    require(static_cast<int>(spec.station.size()) == kNameWidth, "spec: station width");
    derive_spec(spec);
    require(spec.n <= kMaxPeriod, "spec: period beyond capacity");
  } catch (const RunStop&) {
    note_outputs();
    return false;
  }
  return true;
}

// Target 1: the specification file reader and the derived settings.
inline int spec_file_input(const std::uint8_t* data, std::size_t size) {
  QuietRun run;
  RunSpec spec;
  read_spec_text(bytes(data, size), spec, run);
  return 0;
}

// Properties of a representation that any input must keep.
inline void check_representation(const RunSpec& spec, const DataRecords& recs, const EmaData& ema,
                                 const PeakCounts& c) {
  require(c.n_peaks + c.n_not_used == recs.n_recs(), "rep: records lost");
  require(c.n_sys + c.n_historic == c.n_peaks, "rep: peaks lost");
  require(ema.n == c.n_true && ema.n >= 0 && ema.n <= std::max(spec.n, 0), "rep: retained count");
  require(ema.n <= kMaxRetained, "rep: retained beyond capacity");
  for (const std::vector<double>* v : {&ema.lql, &ema.lqu, &ema.ltl, &ema.ltu})
    require(static_cast<int>(v->size()) == ema.n, "rep: array length");
  require(static_cast<int>(ema.wy.size()) == ema.n, "rep: year array length");
  for (int i = 0; i < ema.n; ++i) {
    require(std::isfinite(ema.lql[i]) && std::isfinite(ema.lqu[i]), "rep: flow not finite");
    require(std::isfinite(ema.ltl[i]) && std::isfinite(ema.ltu[i]), "rep: threshold not finite");
    require(ema.ltl[i] < 99.0, "rep: year without information retained");
    require(spec.beg_year <= ema.wy[i] && ema.wy[i] <= spec.end_year, "rep: year outside period");
    if (i > 0) require(ema.wy[i - 1] < ema.wy[i], "rep: years out of order");
  }
}

// The input is a specification file and a data file separated by the first
// NUL byte; without one, the whole input is the data file under a fixed
// specification file (1900-2020, one threshold row).
inline int data_file_input(const std::uint8_t* data, std::size_t size) {
  QuietRun run;
  const std::string all = bytes(data, size);
  const std::size_t cut = all.find('\0');
  const std::string spec_text = cut == std::string::npos
                                    ? "BEGYEAR 1900\nENDYEAR 2020\nTHRESHOLD 1900 2020 0 1e99\n"
                                    : all.substr(0, cut);
  const std::string data_text = cut == std::string::npos ? all : all.substr(cut + 1);
  RunSpec spec;
  if (!read_spec_text(spec_text, spec, run)) return 0;
  std::istringstream in(data_text);
  DataRecords recs;
  EmaData ema;
  PeakCounts counts;
  try {
    const int lines = read_data_file(in, "fuzz.txt", recs);
    require(lines >= 0 && lines <= kMaxDataLines, "data: line count out of range");
    require(recs.n_recs() <= lines, "data: more records than lines");
    for (int k = 0; k < recs.n_recs(); ++k)
      require(std::isfinite(recs.ql_in[k]) && std::isfinite(recs.qu_in[k]),
              "data: flow not finite");
    build_ema_data(spec, recs, ema, counts);
  } catch (const RunStop&) {
    return 0;
  }
  check_representation(spec, recs, ema, counts);
  return 0;
}

// Target 5: the readers of the peak files that the import converts (RDB,
// and the GeoJSON and CSV pages of the water-data service, told apart by
// content).  A file they cannot use is an ImportError naming the line.
inline int peak_file_input(const std::uint8_t* data, std::size_t size) {
  try {
    const PeakFile file = read_peaks(bytes(data, size));
    for (const PeakRow& r : file.rows) {
      require(r.line >= 1, "import: row without a line number");
      require(!r.has_flow || std::isfinite(r.flow), "import: flow not finite");
      require(r.month >= 0 && r.month <= 12 && r.day >= 0 && r.day <= 31, "import: date out of range");
      station_text(file, r.site);
    }
  } catch (const ImportError& e) {
    require(e.line() >= 0, "import: negative line in an error");
  }
  return 0;
}

// ---------------------------------------------------------------------------
// What torrenta-import builds from a peak file, read back by the analysis.

// The import's options from three bytes: codes excluded (one bit each), the
// first year of the historical period (0, or some years before the first
// peak of the file), a historic threshold and a regional skew; the
// qualifier words of the file, in turn, get the meaning of two bits of the
// last byte (none, historic, less than, greater than) or, with the code bits
// of 1 and 2 set, are left out.
inline ImportOptions import_options(unsigned codes, unsigned begin, unsigned extra, const PeakFile& file) {
  static const char* const kCodes[] = {"1", "2", "3", "4", "5", "6", "7", "8"};
  ImportOptions opt;
  for (unsigned b = 0; b < 8; ++b)
    if (codes & (1u << b)) opt.exclude_codes.insert(kCodes[b]);
  if (begin != 0 && !file.rows.empty()) opt.hist_begin = std::max(1, file.rows.front().year - static_cast<int>(begin % 64));
  if (extra & 1u) opt.hist_threshold = static_cast<double>(extra);
  if (extra & 2u) {
    opt.has_skew = opt.has_skewsd = true;
    opt.genskew = -0.1;
    opt.skewsd = 0.3;
  }
  std::set<std::string> words;
  for (const PeakRow& r : file.rows) words.insert(r.qualifiers.begin(), r.qualifiers.end());
  unsigned i = 0;
  for (const std::string& w : words) {
    const unsigned meaning = (extra >> (2 + 2 * (i++ % 3))) & 3u;
    if ((codes & 3u) == 3u && i % 2 == 0) opt.leave_out_words.insert(w);
    else if (meaning == 1) opt.historic_words.insert(w);
    else if (meaning == 2) opt.less_than_words.insert(w);
    else if (meaning == 3) opt.greater_than_words.insert(w);
  }
  return opt;
}

// The written rows of the analysis never overlap, each lies within
// BEGYEAR..ENDYEAR and has its lower threshold at most its upper one.
inline void check_written_rows(const RunSpec& spec) {
  std::vector<ThresholdRow> rows = spec.thresholds;
  std::sort(rows.begin(), rows.end(),
            [](const ThresholdRow& a, const ThresholdRow& b) { return a.tyr_beg < b.tyr_beg; });
  for (std::size_t i = 0; i < rows.size(); ++i) {
    require(rows[i].tyr_beg <= rows[i].tyr_end, "import: threshold row ends before it begins");
    require(rows[i].tl_in <= rows[i].tu_in, "import: lower threshold above the upper");
    require(spec.beg_year <= rows[i].tyr_beg && rows[i].tyr_end <= spec.end_year,
            "import: threshold row outside BEGYEAR..ENDYEAR");
    if (i > 0) require(rows[i - 1].tyr_end < rows[i].tyr_beg, "import: threshold rows overlap");
  }
}

// The pair of files of one site under one set of options: the
// specification file and the data file must both be read by the analysis without an input
// error, every water year of the data file within BEGYEAR..ENDYEAR.
inline void check_site_files(const PeakFile& file, const std::string& site, const ImportOptions& opt) {
  SiteRecord rec;
  try {
    rec = build_site(file, site, opt);
  } catch (const ImportError&) {
    return;  // a site without peaks, or options that do not fit it
  }
  QuietRun run;
  RunSpec spec;
  require(read_spec_text(spec_file_text(rec, opt, "f.dat", "fuzz.rdb"), spec, run),
          "import: the analysis rejects the specification file written");
  check_written_rows(spec);
  std::istringstream in(data_file_text(rec, "fuzz.rdb"));
  DataRecords recs;
  EmaData ema;
  PeakCounts counts;
  try {
    read_data_file(in, "f.dat", recs);
    build_ema_data(spec, recs, ema, counts);
  } catch (const RunStop&) {
    require(false, "import: the analysis rejects the data file written");
  }
  require(recs.n_recs() == static_cast<int>(rec.peaks.size()), "import: water years lost in the data file");
  for (int y : recs.wy_in)
    require(spec.beg_year <= y && y <= spec.end_year, "import: water year outside BEGYEAR..ENDYEAR");
  check_representation(spec, recs, ema, counts);
}

// Target 6: three option bytes, then a peak file; every site of a file the
// reader accepts is imported with the default options and with the options
// of the bytes, year_last_pk used and not.
inline int import_site_input(const std::uint8_t* data, std::size_t size) {
  const std::size_t skip = std::min<std::size_t>(size, 3);
  std::uint8_t head[3] = {};
  if (skip > 0) std::memcpy(head, data, skip);
  const unsigned codes = head[0], begin = head[1], extra = head[2];
  PeakFile file;
  try {
    file = read_peaks(bytes(data + skip, size - skip));
  } catch (const ImportError&) {
    return 0;
  }
  ImportOptions given = import_options(codes, begin, extra, file);
  for (const std::string& site : sites_of(file)) {
    for (bool used : {false, true}) {
      ImportOptions plain;
      plain.use_year_last_pk = given.use_year_last_pk = used;
      check_site_files(file, site, plain);
      check_site_files(file, site, given);
    }
  }
  return 0;
}

// Target 7: the table of regional skews; a table it accepts holds finite
// skews and non-negative standard errors.
inline int skew_table_input(const std::uint8_t* data, std::size_t size) {
  try {
    const SkewTable t = read_skew_table(bytes(data, size), "skews.csv");
    for (const auto& [site, row] : t.sites) {
      require(!site.empty(), "skew: empty site");
      require(!row.has_skew || std::isfinite(row.skew), "skew: skew not finite");
      require(!row.has_se || (std::isfinite(row.se) && row.se >= 0.0), "skew: bad standard error");
      require(row.line >= 2, "skew: a row on the header line");
    }
  } catch (const SkewTableError& e) {
    require(std::string(e.what()).rfind("skews.csv, line ", 0) == 0, "skew: error without its line");
  }
  return 0;
}

// ---------------------------------------------------------------------------
// A whole analysis of a small record generated from the input bytes.

// Bytes taken one at a time from the input, zero past its end.
class ByteReader {
 public:
  ByteReader(const std::uint8_t* data, std::size_t size) : p_(data), end_(data + size) {}
  unsigned next() { return p_ < end_ ? *p_++ : 0u; }
  double unit() { return next() / 255.0; }  // 0 to 1

 private:
  const std::uint8_t* p_;
  const std::uint8_t* end_;
};

// A record of 3 to 24 years from 1900 with one to three threshold rows, Q,
// QINT, zero and missing peaks, and the skew, gauge-base, low-outlier and
// left-tail censoring settings drawn from the bytes.
inline void generate_record(ByteReader& in, RunSpec& spec, DataRecords& recs) {
  const int years = 3 + static_cast<int>(in.next() % 22);
  spec.beg_year = 1900;
  spec.end_year = 1900 + years - 1;
  const int rows = 1 + static_cast<int>(in.next() % 3);
  const double lower[] = {0.0, 0.0, 500.0, 2000.0, 1e4, 1e6};
  for (int r = 0; r < rows; ++r) {
    ThresholdRow row;
    row.tyr_beg = spec.beg_year + r * years / rows;
    row.tyr_end = spec.beg_year + (r + 1) * years / rows - 1;
    row.tl_in = lower[in.next() % 6];
    row.tu_in = in.next() % 4 == 0 ? row.tl_in + 1e5 : 1e99;
    spec.thresholds.push_back(row);
  }
  const char* options[] = {"STATION", "WEIGHTED", "GENERALIZED"};
  spec.skew_opt = pad_field(options[in.next() % 3], kSkewOptWidth);
  spec.skew_gen = (static_cast<double>(in.next()) - 128.0) / 100.0;
  spec.skew_sd = 0.05 + in.unit();
  spec.skew_mse = spec.skew_sd * spec.skew_sd;
  if (in.next() % 4 == 0) spec.gage_base_q = 100.0;
  if (in.next() % 5 == 0) spec.gbthresh0 = std::pow(10.0, 1.0 + 3.0 * in.unit());
  if (in.next() % 6 == 0) {
    spec.clt = true;
    spec.pctclt = in.next() % 30;
  }
  for (int y = spec.beg_year; y <= spec.end_year; ++y) {
    const unsigned code = in.next() % 8;
    const double q = std::pow(10.0, 1.0 + in.next() / 50.0);
    if (code == 0) continue;  // no peak this year
    recs.wy_in.push_back(y);
    recs.ql_in.push_back(code == 1 ? 0.0 : code == 2 ? q / (1.0 + 4.0 * in.unit()) : q);
    recs.qu_in.push_back(code == 1 ? 0.0 : q);
  }
  // Read last, so that the bytes before it keep their meaning; past the end
  // of the input (a zero) the test stays the iterated Grubbs-Beck one.
  if (in.next() % 3 == 1) spec.lo_test = LowOutlierTest::kMultipleGrubbsBeck;
}

// The analysis of the record as the program runs it, with the report, the
// CSV lines, the JSON results, the plot and the tables written to one string.  Returns false when the run stopped.
inline bool analyse(const RunSpec& spec_in, const DataRecords& recs, std::string& report) {
  DriverState st;  // its warnings, messages and outputs are current while it lives
  st.spec = spec_in;
  st.records = recs;
  try {
    derive_spec(st.spec);
    build_representation(st);
    fit_record(st);
  } catch (const RunStop&) {
    return false;
  }
  const FitResults& f = st.fit;
  for (double m : f.cmomsm) require(std::isfinite(m), "fit: moment not finite");
  for (int i = 0; i < kNumQuantiles; ++i) {
    require(std::isfinite(f.yp[i]), "fit: quantile not finite");
    if (i > 0)
      require(f.yp[i - 1] <= f.yp[i] + 1e-9 * (1.0 + std::fabs(f.yp[i])),
              "fit: quantiles not increasing");
  }
  std::ostringstream rpt;
  std::ostringstream csv;
  write_report(rpt, &csv, st.specfile, st.spec, st.ema, st.counts, st.fit,
               "Tue Dec 22 12:00:00 2026", st.warnings);
  std::ostringstream json;
  std::ostringstream svg;
  write_json_results(json, st.specfile, st.spec, st.ema, st.counts, st.fit, st.warnings);
  write_svg_plot(svg, st.spec, st.ema, st.counts, st.fit);
  std::ostringstream tables;
  write_quantile_table(tables, st.spec, st.fit);
  write_peak_table(tables, st.spec, st.ema, st.counts, st.fit);
  report = rpt.str() + csv.str() + json.str() + svg.str() + tables.str();
  return true;
}

// Words of a text (letters only, lower-cased) equal to `word`.
inline bool has_word(const std::string& text, const char* word) {
  std::string w;
  for (std::size_t i = 0; i <= text.size(); ++i) {
    const char c = i < text.size() ? text[i] : ' ';
    if (std::isalpha(static_cast<unsigned char>(c))) {
      w += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    } else {
      if (w == word) return true;
      w.clear();
    }
  }
  return false;
}

// Target 4: the whole analysis, twice in a row: the second run must give the
// same report as the first (no state carried over), and a report never shows
// a not-a-number or an infinity.
inline int analysis_input(const std::uint8_t* data, std::size_t size) {
  QuietRun run;
  ByteReader in(data, size);
  RunSpec spec;
  DataRecords recs;
  generate_record(in, spec, recs);
  std::string first;
  std::string second;
  const bool done = analyse(spec, recs, first);
  require(analyse(spec, recs, second) == done, "analysis: second run ended differently");
  if (!done) return 0;
  require(first == second, "analysis: second run gave a different report");
  for (const char* w : {"nan", "inf", "infinity"})
    require(!has_word(first, w), "analysis: not-a-number in the report");
  return 0;
}

// ---------------------------------------------------------------------------
// The formatter.

// Takes n bytes from the front of [p, end), zero-filled past the end.
inline void take(const std::uint8_t*& p, const std::uint8_t* end, void* dest, std::size_t n) {
  std::memset(dest, 0, n);
  const std::size_t k = std::min<std::size_t>(n, static_cast<std::size_t>(end - p));
  std::memcpy(dest, p, k);
  p += k;
}

// Values encoded after the layout line: a kind byte, then 8 bytes of an
// integer or of a double (any bit pattern), or a length byte and the text.
inline std::vector<FVal> decode_values(const std::uint8_t* p, const std::uint8_t* end) {
  std::vector<FVal> v;
  while (p < end && v.size() < 64) {
    const std::uint8_t kind = *p++ % 4;
    if (kind == 0) {
      long long i = 0;
      take(p, end, &i, sizeof i);
      v.emplace_back(i);
    } else if (kind == 1) {
      double d = 0.0;
      take(p, end, &d, sizeof d);
      v.emplace_back(d);
    } else if (kind == 2) {
      float f = 0.0f;
      take(p, end, &f, sizeof f);
      v.emplace_back(f);
    } else {
      std::uint8_t len = 0;
      take(p, end, &len, 1);
      const std::size_t n = std::min<std::size_t>(len, static_cast<std::size_t>(end - p));
      v.emplace_back(std::string(reinterpret_cast<const char*>(p), n));
      p += n;
    }
  }
  return v;
}

// Reads a formatted real back: the three-digit exponent form has no letter
// ("0.12345+123"), which is put back before reading.  In long double, since
// a value near the largest double may round up beyond it (-0.02+310 for
// -1.55e308 with one significant digit).
inline long double read_back(std::string field) {
  const std::size_t b = field.find_first_not_of(' ');
  field = field.substr(b);
  if (field.find('E') == std::string::npos) {
    const std::size_t s = field.find_first_of("+-", 1);
    if (s != std::string::npos) field.insert(s, "E");
  }
  return std::strtold(field.c_str(), nullptr);
}

// One numeric field Iw, Fw.d, Ew.d or Gw.d (optionally under a scale factor)
// with one finite value: the field is exactly w characters, and unless it is
// all asterisks it reads back as the value rounded to the digits shown.
inline void check_one_field(const std::uint8_t* p, const std::uint8_t* end) {
  std::uint8_t sel[4] = {};
  take(p, end, sel, sizeof sel);
  double x = 0.0;
  take(p, end, &x, sizeof x);
  if (!std::isfinite(x)) return;
  const char kinds[] = {'I', 'F', 'E', 'G'};
  const char kind = kinds[sel[0] % 4];
  const int w = 1 + sel[1] % 40;
  const int d = sel[2] % 20;
  const int k = kind == 'E' || kind == 'G' ? static_cast<int>(sel[3] % 5) - 2 : 0;
  std::string layout = "(";
  if (k != 0) layout += std::to_string(k) + "P,";
  layout += kind + std::to_string(w);
  if (kind != 'I') layout += "." + std::to_string(d);
  layout += ")";
  const std::string out = kind == 'I' ? fwrite(layout, {static_cast<long long>(std::fmod(x, 1e15))})
                                      : fwrite(layout, {x});
  require(out.size() == static_cast<std::size_t>(w) + 1 && out.back() == '\n',
          "format: field width");
  const std::string field = out.substr(0, static_cast<std::size_t>(w));
  if (field.find_first_not_of('*') == std::string::npos) return;
  require(field.find('*') == std::string::npos, "format: partial asterisks");
  if (kind == 'I') {
    require(std::strtoll(field.c_str(), nullptr, 10) == static_cast<long long>(std::fmod(x, 1e15)),
            "format: integer read back");
    return;
  }
  const long double back = read_back(field);
  // Half a unit in the last digit written (in long double too: for a
  // subnormal value the unit lies below the smallest double).
  long double unit = std::pow(10.0L, -d);
  if (kind == 'G' && d == 0) return;  // always the exponent form; nothing more to check
  if (kind != 'F' && x != 0.0) {
    // |x| ~ 0.ddd * 10^x10; xr is the same after rounding to d digits, which
    // decides between the fixed and the exponent form of G.
    const auto exponent = [&](int digits) {
      char buf[64];
      std::snprintf(buf, sizeof buf, "%.*e", digits - 1, std::fabs(x));
      return std::atoi(std::strchr(buf, 'e') + 1) + 1;
    };
    const int x10 = exponent(17);
    const int xr = d > 0 ? exponent(d) : x10;
    const bool fixed = kind == 'G' && xr >= 0 && xr <= d;
    const int sig = k <= 0 ? d + k : d + 1;
    unit = fixed ? std::pow(10.0L, xr - d) : std::pow(10.0L, x10 - sig);
  }
  require(std::fabs(back - x) <= 0.5L * unit * (1.0L + 1e-9L) + std::fabs(x) * 1e-15L,
          "format: real read back");
}

// An upper bound on the steps and characters one pass of a layout takes:
// repeat counts multiply what they repeat.  A well-formed layout such as
// 999(999(999('x'))) asks for a billion characters; the program's own
// layouts are short, so the fuzzer skips layouts beyond a few million.
inline double layout_work(std::string_view s) {
  std::vector<double> mult{1.0};
  double pending = 1.0;  // repeat count of the next descriptor
  bool after_descriptor = false;  // the last character was a descriptor letter (not P) or a point
  double total = 0.0;
  auto next_char = [&](std::size_t i) {
    while (i < s.size() && std::isspace(static_cast<unsigned char>(s[i]))) ++i;
    return i < s.size() ? s[i] : '\0';
  };
  for (std::size_t i = 0; i < s.size();) {
    const char c = s[i];
    if (std::isspace(static_cast<unsigned char>(c))) {
      ++i;
    } else if (std::isdigit(static_cast<unsigned char>(c))) {
      double v = 0.0;
      while (i < s.size() && (std::isdigit(static_cast<unsigned char>(s[i])) ||
                              std::isspace(static_cast<unsigned char>(s[i])))) {
        if (!std::isspace(static_cast<unsigned char>(s[i]))) v = v * 10.0 + (s[i] - '0');
        ++i;
      }
      const char after = next_char(i);
      if (after == '(') {
        mult.push_back(mult.back() * std::max(v, 1.0));
        pending = 1.0;
        i = s.find('(', i) + 1;
      } else if (!after_descriptor &&
                 (std::isalpha(static_cast<unsigned char>(after)) || after == '\'' || after == '"')) {
        pending = std::max(v, 1.0);
      } else {
        // A width, a count of decimals, a tab position or an X count: at most
        // that many characters (I1000000000 asks for a billion).
        total += mult.back() * pending * std::max(v, 1.0);
      }
      after_descriptor = false;
    } else if (c == '\'' || c == '"') {
      std::size_t len = 0;
      for (++i; i < s.size(); ++i, ++len)
        if (s[i] == c && !(i + 1 < s.size() && s[i + 1] == c && ++i)) break;
      ++i;
      total += mult.back() * pending * static_cast<double>(len + 1);
      pending = 1.0;
      after_descriptor = false;
    } else {
      // After a scale factor (1P) a number is again a repeat count (1P3E15.5).
      after_descriptor =
          (std::isalpha(static_cast<unsigned char>(c)) && std::toupper(c) != 'P') || c == '.';
      if (c == '(') mult.push_back(mult.back());
      if (c == ')' && mult.size() > 1) mult.pop_back();
      if (c == ',' || c == ')' || c == '(') pending = 1.0;
      total += mult.back() * pending;
      ++i;
    }
  }
  return total;
}

// The first byte 0x01 selects one checked numeric field; otherwise the
// input is a layout line (up to the first newline) and encoded values.
// A malformed layout is a programming error (std::invalid_argument), not a
// fault of the formatter.
inline int formatter_input(const std::uint8_t* data, std::size_t size) {
  const std::uint8_t* end = data + size;
  if (size > 0 && data[0] == 0x01) {
    check_one_field(data + 1, end);
    return 0;
  }
  const std::uint8_t* nl = static_cast<const std::uint8_t*>(std::memchr(data, '\n', size));
  const std::uint8_t* layout_end = nl ? nl : end;
  const std::string layout(reinterpret_cast<const char*>(data), layout_end - data);
  if (layout_work(layout) > 4e6) return 0;
  const std::vector<FVal> values = decode_values(nl ? nl + 1 : end, end);
  try {
    const std::string out = fwrite_vec(layout, values);
    require(!out.empty() && out.back() == '\n', "format: output is not complete lines");
  } catch (const std::invalid_argument&) {
  }
  for (const FVal& v : values) {
    const std::string line = list_line({v});
    require(line[0] == ' ' && line.back() == '\n', "format: list line");
  }
  return 0;
}

}  // namespace fuzz
}  // namespace torrenta
