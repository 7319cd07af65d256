// The analysis of the web page: the texts of a specification file and a data
// file (or of an annual peak-flow file, imported as torrenta-import does)
// in, every output of torrenta out, as the executable writes them.  Nothing
// is read from or written to any file: the inputs are strings, the outputs
// go to string streams, and the output names are only named.
#include <emscripten/bind.h>
#include <emscripten/val.h>

#include <sstream>
#include <string>
#include <vector>

#include "driver/driver.h"
#include "import/import_files.h"
#include "import/peak_file.h"
#include "import/service_peaks.h"
#include "import/site_record.h"
#include "inputs/data_file.h"
#include "inputs/spec_file.h"
#include "outputs/report.h"
#include "outputs/result_tables.h"
#include "utilityfuncs/file_names.h"
#include "utilityfuncs/fortran_format.h"
#include "utilityfuncs/input_line.h"
#include "utilityfuncs/run_stop.h"

using emscripten::val;
using namespace torrenta;

namespace {

// The bytes of a text as a new Uint8Array: the page decodes them for the
// screen and offers them unchanged as downloads.
val bytes(const std::string& s) {
  const auto view = emscripten::typed_memory_view(s.size(), reinterpret_cast<const unsigned char*>(s.data()));
  return val::global("Uint8Array").new_(view);
}

// The console of one analysis: its lines are kept, and the keyboard is
// empty, so no prompt waits.
class HeldRun {
 public:
  HeldRun() {
    set_console_stream(&console_);
    set_keyboard_stream(&keyboard_);
  }
  ~HeldRun() {
    set_keyboard_stream(nullptr);
    set_console_stream(nullptr);
  }
  HeldRun(const HeldRun&) = delete;
  HeldRun& operator=(const HeldRun&) = delete;
  std::string console() const { return console_.str(); }

 private:
  std::ostringstream console_;
  std::istringstream keyboard_;
};

struct Outputs {
  std::ostringstream report, csv, json, plot, quantiles, peaks;
};

// The steps of analyse_spec_file() with the two texts in place of the files:
// the specification file named `spec_name` (as on torrenta's command line,
// run in its folder) and the data file that its I line names.  Every output
// is written, as with CSV, PLOT, JSON and TABLES YES; the outputs the files
// ask for are named, but never created.
int run_texts(const std::string& spec_text, const std::string& data_text, const std::string& spec_name,
              Outputs& out) {
  DriverState st;
  set_outputs_discarded(true);
  write_banner();
  st.spec_path = spec_name;
  const bool fits = spec_name.size() <= static_cast<std::size_t>(kNameWidth);
  st.specfile = fits ? pad_field(spec_name, kNameWidth) : spec_name;  // shown as torrenta shows it
  makefn_out(st.spec_path, ".out", kReportChannel, st.outfile);
  std::istringstream spec_in(spec_text);
  st.spec_lines = read_spec_file(spec_in, st.specfile, st.spec, st.csv_outfile);
  console({"Specification lines read: ", st.spec_lines});
  derive_settings(st);
  st.data_path = trim_trailing(st.spec.data_filename);
  if (st.data_path.empty()) {
    console({"Data file does not exist: ", pad_field(st.spec.data_filename, kNameWidth)});
    stop_run(kExitSetupStop, "data file does not exist");
  }
  std::istringstream data_in(data_text);
  console({"Data file read: ", st.data_path});
  st.data_lines = read_data_file(data_in, st.data_path, st.records);
  console({"Data lines read:          ", st.data_lines});
  build_representation(st);
  fit_record(st);
  check_results(st);
  OutputStreams to{&out.report, &out.csv, &out.json, &out.plot, &out.quantiles, &out.peaks};
  write_outputs_to(st, to, local_date_time());
  return finish_run(st);
}

// {status, message, console, report, csv, json, svg, quantiles, peaks}: the
// exit status torrenta would end with, the reason of a stop ("" when none),
// the console lines, and after a fit the outputs as bytes.
val analyse(const std::string& spec_text, const std::string& data_text, const std::string& spec_name) {
  forget_fitted_columns();
  Outputs out;
  int status = kExitNormal;
  std::string message;
  std::string console_lines;
  {
    HeldRun held;
    try {
      status = run_texts(spec_text, data_text, spec_name, out);
    } catch (const RunStop& stop) {
      status = stop.status();
      message = stop.what();
    }
    console_lines = held.console();
  }
  val r = val::object();
  r.set("status", status);
  r.set("message", message);
  r.set("console", console_lines);
  const bool fitted = status == kExitNormal || status == kExitUncomputed;
  r.set("report", bytes(fitted ? out.report.str() : ""));
  r.set("csv", bytes(fitted ? out.csv.str() : ""));
  r.set("json", bytes(fitted ? out.json.str() : ""));
  r.set("svg", bytes(fitted ? out.plot.str() : ""));
  r.set("quantiles", bytes(fitted ? out.quantiles.str() : ""));
  r.set("peaks", bytes(fitted ? out.peaks.str() : ""));
  return r;
}

// The settings of the import for the page: the files ask for every output.
ImportOptions page_import_options(const val& settings) {
  ImportOptions opt;
  opt.csv = opt.plot = opt.json = opt.tables = true;
  if (settings["useYearLastPk"].as<bool>()) opt.use_year_last_pk = true;
  return opt;
}

// One site of the peak file as the import writes it: {site, station, spec,
// data, specName, dataName, summary (the console lines of the import)} or
// {site, error}.
val import_site(const PeakFile& file, const std::string& site, const ImportOptions& opt, const std::string& source) {
  val r = val::object();
  r.set("site", site);
  try {
    const SiteRecord rec = build_site(file, site, opt);
    const std::string spec_name = rec.site + ".spc";
    const std::string data_name = rec.site + ".dat";
    r.set("station", rec.station);
    r.set("specName", spec_name);
    r.set("dataName", data_name);
    r.set("spec", bytes(spec_file_text(rec, opt, data_name, source)));
    r.set("data", bytes(data_file_text(rec, source, opt)));
    std::string summary = rec.site + ": water years " + std::to_string(rec.begin_year) + "-" +
                          std::to_string(rec.end_year) + ", " + std::to_string(rec.n_systematic) +
                          " systematic and " + std::to_string(rec.n_historic) + " historic peaks\n";
    for (const std::string& n : rec.notes) summary += "  " + n + "\n";
    for (const std::string& w : rec.warnings) summary += "torrenta-import: warning: site " + rec.site + ": " + w + "\n";
    r.set("summary", summary);
  } catch (const ImportError& e) {
    r.set("error", "torrenta-import: site " + site + (e.line() > 0 ? ", line " + std::to_string(e.line()) : "") +
                       ": " + e.what());
  }
  return r;
}

// {error, warnings, sites}: the sites of an annual peak-flow file named
// `name` (RDB, or a GeoJSON or CSV page of the water-data service), or the
// message torrenta-import writes for a file it cannot read (run on the name
// in its folder), and the warnings of the reading.
// settings.useYearLastPk: the historical periods that year_last_pk implies
// become rows of the analysis.
val import_peak_file(const std::string& text, const std::string& name, const val& settings) {
  val r = val::object();
  val sites = val::array();
  val warnings = val::array();
  r.set("error", std::string());
  const std::string source = name.substr(name.find_last_of('/') + 1);
  try {
    PeakFile file;
    try {
      add_peak_file(file, text, source);
    } catch (const ImportError& e) {
      throw ImportError(0, name + (e.line() > 0 ? ", line " + std::to_string(e.line()) : "") + ": " + e.what());
    }
    finish_peak_files(file);
    for (const std::string& w : file.warnings) warnings.call<void>("push", "torrenta-import: warning: " + w);
    const std::vector<std::string> names = sites_of(file);
    if (names.empty()) throw ImportError(0, name + ": the file holds no peak rows");
    const ImportOptions opt = page_import_options(settings);
    for (const std::string& site : names) sites.call<void>("push", import_site(file, site, opt, source));
  } catch (const ImportError& e) {
    r.set("error", std::string("torrenta-import: ") + e.what());
  }
  r.set("warnings", warnings);
  r.set("sites", sites);
  return r;
}

}  // namespace

EMSCRIPTEN_BINDINGS(torrenta_web) {
  emscripten::function("analyse", &analyse);
  emscripten::function("importPeakFile", &import_peak_file);
}
