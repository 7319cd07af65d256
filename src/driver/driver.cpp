#include "driver/driver.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <ostream>
#include <sstream>
#include <system_error>

#include "inputs/data_file.h"
#include "outputs/json_results.h"
#include "outputs/report.h"
#include "outputs/sheet_module.h"
#include "driver/result_checks.h"
#include "outputs/result_tables.h"
#include "outputs/svg_plot.h"
#include "outputs/tidy_tables.h"
#include "rundata/warnings.h"
#include "emafit/fit_state.h"
#include "emafit/emafit.h"
#include "numerics/error_messages.h"
#include "inputs/spec_file.h"
#include "utilityfuncs/interruption.h"
#include "utilityfuncs/file_names.h"
#include "utilityfuncs/fortran_format.h"
#include "utilityfuncs/input_line.h"
#include "utilityfuncs/program_info.h"
#include "utilityfuncs/run_stop.h"

namespace torrenta {

namespace {

// Opens an input file for reading or stops the run with a file error.  Only
// a regular file is opened: a folder fails only when read, and a FIFO or a
// device would block or never end, so they are refused before any reading.
void open_input(std::ifstream& in, const std::string& name, const char* role) {
  std::error_code ec;
  const std::filesystem::file_status status = std::filesystem::status(name, ec);
  const std::filesystem::file_type type = status.type();
  if (!ec && type != std::filesystem::file_type::regular &&
      type != std::filesystem::file_type::not_found) {
    const char* what = type == std::filesystem::file_type::directory ? "a folder"
                       : type == std::filesystem::file_type::fifo    ? "a FIFO (named pipe)"
                                                                     : "a device or special file";
    const std::string msg = std::string("File error: the ") + role + " " + name + " is " + what +
                            ", not a regular file";
    console({msg});
    stop_run(kExitFileError, msg);
  }
  in.open(name);
  if (!in.is_open()) {
    const std::string msg = std::string("File error: cannot open the ") + role + " " + name;
    console({msg});
    stop_run(kExitFileError, msg);
  }
}

// The data file to open: the name as given when it exists; a relative name
// that does not exist in the working folder is looked for beside the
// specification file.  Empty when neither exists.  A relative name that names
// two different files, one in the working folder and one beside the
// specification file, is an input error: either could be meant.
std::string locate_data_file(const std::string& data_filename, const std::string& specfile) {
  const std::string name = trim_trailing(data_filename);
  if (name.empty()) return std::string();
  const std::filesystem::path p(name);
  const std::filesystem::path folder = std::filesystem::path(trim_trailing(specfile)).parent_path();
  const std::string beside = p.is_absolute() || folder.empty() ? std::string() : (folder / p).string();
  const bool here = input_file_exists(name);
  const bool there = !beside.empty() && input_file_exists(beside);
  std::error_code ec;
  if (here && there && !std::filesystem::equivalent(name, beside, ec)) {
    const std::string msg = "Input error in file " + trim_trailing(specfile) + ": the data file " +
                            name + " exists both in the working folder (" +
                            std::filesystem::absolute(name, ec).string() +
                            ") and beside the specification file (" + beside +
                            "); give the one meant by a path that names it alone";
    console({msg});
    stop_run(kExitInputError, msg);
  }
  if (here) return name;
  return there ? beside : std::string();
}

}  // namespace

void write_banner() {
  console_text(fwrite("(/,/,/,80('*'),/,/)", {}));
  console_text(fwrite("(T40,A12)", {"EMA ANALYSIS"}));
  console_text(fwrite("(T34,A20,F6.3)", {"Computed by Torrenta", kVersion}));
  // Contact lines: texts left-aligned in their fields from column 39.
  console_text(fwrite("(T39,A14)", {pad_field("Torrenta team", 14)}));
  console_text(fwrite("(T39,A15)", {pad_field("see README.md", 15)}));
  console_text(fwrite("(T39,A14)", {pad_field("project issues", 14)}));
  console_text(fwrite("(/,/,/,80('*'),/,/)", {}));
}

namespace {

// The name as shown: an 80-character field, or the whole name when longer.
std::string shown_name(const std::string& name) {
  return name.size() <= static_cast<std::size_t>(kNameWidth) ? pad_field(name, kNameWidth) : name;
}

// 0 when an entry of exactly this name exists (blanks included), otherwise
// the reason (ENOENT, ENAMETOOLONG, ...).
int entry_error(const std::string& name) {
  struct stat st {};
  if (name.empty()) return ENOENT;
  return ::stat(name.c_str(), &st) == 0 ? 0 : errno;
}

// A name longer than the system takes (a path of PATH_MAX or more, a
// component over NAME_MAX) names no file, missing or not: it stops the run.
[[noreturn]] void refuse_too_long(const DriverState& st) {
  const std::string limits = "a path holds fewer than " + std::to_string(PATH_MAX) + " characters, a name " +
                             std::to_string(NAME_MAX) + " at most";
  console({"File name too long (" + limits + "): ", st.specfile});
  stop_run(kExitFileError, "specification file name too long");
}

}  // namespace

bool keyboard_is_terminal() {
  return &keyboard_stream() != &std::cin || ::isatty(STDIN_FILENO) != 0;
}

void acquire_specfile(const std::string& named, DriverState& st) {
  // A name on the command line is used exactly as given, at any length.
  st.spec_path = named;
  bool ask = trim_trailing(st.spec_path).empty();
  for (;;) {
    if (ask) {
      console({"Enter SPECIFICATION filename (a80)"});
      std::string typed = st.specfile;
      read_keyboard_value(typed, kTypedNameWidth, "the SPECIFICATION file name");
      st.spec_path = trim_trailing(typed);
    }
    st.specfile = shown_name(st.spec_path);
    const int err = entry_error(st.spec_path);
    if (err == 0) return;
    if (err == ENAMETOOLONG) refuse_too_long(st);
    console({"File does not exist: ", st.specfile});
    // Without a terminal nobody could answer the prompt.
    if (!keyboard_is_terminal()) stop_run(kExitFileError, "specification file does not exist");
    ask = true;
  }
}

void open_spec_input(DriverState& st) { open_input(st.spec_in, st.spec_path, "specification file"); }

void open_report(DriverState& st) { makefn_out(st.spec_path, ".out", kReportChannel, st.outfile); }

void read_spec_settings(DriverState& st) {
  st.spec_lines = read_spec_file(st.spec_in, st.specfile, st.spec, st.csv_outfile);
  console({"Specification lines read: ", st.spec_lines});
  st.spec_in.close();
}

void derive_settings(DriverState& st) {
  const RunSpec given = st.spec;
  derive_spec(st.spec);
  st.compared.clear();
  for (RunSpec& s : compared_specs(given)) st.compared.push_back({std::move(s), FitResults()});
  if (st.spec.tables_file && !st.compared.empty())
    makefn_out(st.specfile, ".compare.csv", kCompareChannel, st.spec.compare_outfile);
}

void read_data(DriverState& st) {
  st.data_path = locate_data_file(st.spec.data_filename, st.spec_path);
  if (st.data_path.empty()) {
    console({"Data file does not exist: ", pad_field(st.spec.data_filename, kNameWidth)});
    stop_run(kExitSetupStop, "data file does not exist");
  }
  std::ifstream in;
  open_input(in, st.data_path, "data file");
  std::error_code ec;
  console({"Data file read: ", std::filesystem::absolute(st.data_path, ec).lexically_normal().string()});
  st.data_lines = read_data_file(in, st.data_path, st.records);
  console({"Data lines read:          ", st.data_lines});
}

void build_representation(DriverState& st) {
  build_ema_data(st.spec, st.records, st.ema, st.counts);
}

namespace {

// A record in which every retained year is known only to lie below a bound
// (lower bound zero) carries no information on the size of the floods: the
// moment iteration would return its starting point as if it were a fit.
void require_observed_peak(const DriverState& st) {
  for (int i = 0; i < st.ema.n; ++i)
    if (st.ema.lql[i] > -99.0) return;
  if (st.ema.n == 0) return;  // too few years: the fit's own stop says so
  const std::string msg = "Fit stop: no year of " + std::to_string(st.spec.beg_year) + " to " +
                          std::to_string(st.spec.end_year) + " in " + st.data_path +
                          " has a peak above zero; every year is censored, nothing to fit";
  console({msg});
  stop_run(kExitFitStop, msg);
}

// The fit of the record under the settings `spec`, with the plot's band
// when `band` asks for it.
void fit_settings(const RunSpec& spec, const EmaData& ema, bool band, FitResults& f) {
  f.extra = extra_quantiles(spec.aeps);
  f.band = band ? extra_quantiles(plot_band_aeps()) : ExtraQuantiles{};
  emafit(f.state, ema.n, ema.lql.data(), ema.lqu.data(), ema.ltl.data(), ema.ltu.data(), spec.skew_gen,
         spec.skew_mse, spec.lgbthresh0, f.cmomsm.data(), f.pq.data(), f.yp.data(), f.ci_low.data(),
         f.ci_high.data(), spec.lo_test, &f.extra, spec.conf_level, &f.band);
  f.conf_level = spec.conf_level;
}

}  // namespace

void fit_record(DriverState& st) {
  require_observed_peak(st);
  fit_settings(st.spec, st.ema, st.spec.plot_file || st.spec.sheet_file, st.fit);
  warn_adjusted_limits(st.fit.state.limits_adjusted, st.fit.pq.data());
  for (ComparedFit& c : st.compared) fit_settings(c.spec, st.ema, false, c.fit);
}

void write_outputs(DriverState& st) {
  OutputStreams to;
  to.report = &output_channel(kReportChannel);
  if (st.spec.csv_file) to.csv = &output_channel(kCsvChannel);
  if (st.spec.json_file) to.json = &output_channel(kJsonChannel);
  if (st.spec.plot_file) to.plot = &output_channel(kPlotChannel);
  if (st.spec.tables_file) {
    to.quantiles = &output_channel(kQuantilesChannel);
    to.peaks = &output_channel(kPeaksChannel);
    if (!st.compared.empty()) to.compare = &output_channel(kCompareChannel);
  }
  if (st.spec.sheet_file) {
    to.sheet_pdf = &output_channel(kSheetPdfChannel);
    to.sheet_png = &output_channel(kSheetPngChannel);
  }
  write_outputs_to(st, to, local_date_time());
}

// Each output in turn, with a check for an interruption before each: the
// outputs of a long record take a while to write.
void write_outputs_to(const DriverState& st, const OutputStreams& to, const std::string& date_text) {
  check_interruption();
  if (to.report)
    write_report(*to.report, to.csv, st.specfile, st.spec, st.ema, st.counts, st.fit, date_text, st.warnings,
                 st.compared);
  check_interruption();
  if (to.json)
    write_json_results(*to.json, st.specfile, st.spec, st.ema, st.counts, st.fit, st.warnings, st.compared);
  check_interruption();
  if (to.plot) write_svg_plot(*to.plot, st.spec, st.ema, st.counts, st.fit, st.compared);
  check_interruption();
  if (to.quantiles) write_quantile_table(*to.quantiles, st.spec, st.fit);
  if (to.peaks) write_peak_table(*to.peaks, st.spec, st.ema, st.counts, st.fit);
  if (to.compare) write_compare_table(*to.compare, st.spec, st.fit, st.compared);
#ifndef TORRENTA_NO_SHEET  // the web page writes no sheet and is built without cairo
  const SheetContent sheet{st.specfile, st.spec, st.ema, st.counts, st.fit, st.warnings, date_text, st.compared};
  check_interruption();
  if (to.sheet_pdf) write_review_sheet(*to.sheet_pdf, SheetFormat::kPdf, sheet);
  check_interruption();
  if (to.sheet_png) write_review_sheet(*to.sheet_png, SheetFormat::kPng, sheet);
#endif
}

ResultValue json_results_values(const DriverState& st) {
  return json_results(st.specfile, st.spec, st.ema, st.counts, st.fit, st.warnings, st.compared);
}

std::string json_results_text(const DriverState& st) {
  std::ostringstream text;
  write_json_results(text, st.specfile, st.spec, st.ema, st.counts, st.fit, st.warnings, st.compared);
  return text.str();
}

void check_results(DriverState& st) {
  st.uncomputed = check_fit_results(st.spec, st.ema, st.counts, st.fit);
  check_uncertainty(st.spec, st.fit);
  if (st.console_failure.failed)
    add_warning("the console (standard output) could not be written" +
                (st.console_failure.reason.empty() ? std::string() : ": " + st.console_failure.reason) +
                "; its lines are lost");
}

void publish_files(DriverState& st) {
  st.written = publish_outputs();
  for (const std::string& name : st.written) console({"Output file written: ", name});
}

namespace {

int closing_line(int uncomputed) {
  if (uncomputed > 0) {
    console({"Finished Processing: results that could not be computed (see the warnings)"});
    return kExitUncomputed;
  }
  console({"Finished Processing: Normal Termination"});
  return kExitNormal;
}

}  // namespace

int finish_run(const DriverState& st) { return closing_line(st.uncomputed); }

const ProgramInfo kTorrentaInfo = {
    "torrenta",
    "usage: torrenta [-o NAME] [--sheet] [SPECFILE]\n"
    "       torrenta --help | --version\n",
    "Flood-frequency analysis of one stream gauge: fits a log-Pearson Type III\n"
    "distribution to the annual peak flows with the Expected Moments Algorithm\n"
    "and writes the report beside the specification file, named after it with\n"
    "the extension .out (site.spc gives site.out; the name ends at its first\n"
    "dot), with the CSV, JSON, SVG and review-sheet outputs that file asks\n"
    "for; no existing file is overwritten.\n"
    "\n"
    "Without SPECFILE the program asks for the name when standard input is a\n"
    "terminal, and otherwise prints this usage on standard error and ends with\n"
    "status 2. One run analyses one specification file.\n"
    "\n"
    "Options:\n"
    "  -o, --output NAME\n"
    "                 name every output of the run NAME followed by its\n"
    "                 extension (NAME.out, NAME.csv, ...), a folder part\n"
    "                 included and nothing cut at a dot\n"
    "      --sheet    also write the review sheet, NAME.sheet.pdf and\n"
    "                 NAME.sheet.png, as SHEET YES would\n"
    "  -h, --help     show this text and exit\n"
    "      --version  show the name and the version and exit\n"
    "  --             end of the options: a name after it that begins with '-'\n"
    "                 is a specification file\n"
    "\n"
    "Exit status: 0 normal termination; 1 input error; 2 file error, end of\n"
    "keyboard input or a usage error; 3 no data file or no THRESHOLD line; 4 the\n"
    "fit cannot go on; 5 a fatal numerical error; 6 results that could not be\n"
    "computed (every output written).\n"
    "\n"
    "See the torrenta(1) manual page and README.md (share/doc/torrenta).\n",
};

// A usage error ends with status 2, the status of a file error: in both the
// program could not get at its input.
int read_command_line(int argc, char** argv, CommandLine& cl) {
  if (answer_info_option(argc, argv, kTorrentaInfo)) return kExitNormal;
  std::vector<std::string> names;
  bool options = true;
  bool named = false;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (options && arg == "--") {
      options = false;
    } else if (options && (arg == "-o" || arg == "--output" || arg.rfind("--output=", 0) == 0)) {
      const bool joined = arg[1] == '-' && arg.size() > 8;
      if (!joined && i + 1 == argc) {
        write_usage_error(kTorrentaInfo, arg + " needs a NAME for the outputs");
        return kExitFileError;
      }
      const std::string name = joined ? arg.substr(9) : std::string(argv[++i]);
      if (trim_trailing(name).empty() || named) {
        write_usage_error(kTorrentaInfo, named ? "more than one output NAME given"
                                               : "the output NAME of " + arg + " is empty");
        return kExitFileError;
      }
      cl.output_name = name;
      named = true;
    } else if (options && arg == "--sheet") {
      cl.sheet = true;
    } else if (options && arg.size() > 1 && arg[0] == '-') {
      write_usage_error(kTorrentaInfo, "unknown option " + arg);
      return kExitFileError;
    } else {
      names.push_back(arg);
    }
  }
  if (names.size() > 1) {
    write_usage_error(kTorrentaInfo, "more than one specification file given (" + names[0] + ", " +
                                         names[1] + (names.size() > 2 ? ", ..." : "") +
                                         "); torrenta analyses one per run, torrenta-batch several");
    return kExitFileError;
  }
  if (!names.empty()) cl.spec = names[0];
  if (trim_trailing(cl.spec).empty() && !keyboard_is_terminal()) {
    write_usage_error(kTorrentaInfo,
                      "no specification file given, and standard input is not a terminal to ask for one");
    return kExitFileError;
  }
  cl.run = true;
  return kExitNormal;
}

namespace {

// Starts the outputs the switches ask for that the specification file did not.
void apply_switches(const OutputSwitches& sw, DriverState& st) {
  if (sw.csv && !st.spec.csv_file) {
    st.spec.csv_file = true;
    makefn_out(st.specfile, ".csv", kCsvChannel, st.csv_outfile);
  }
  if (sw.tables && !st.spec.tables_file) {
    st.spec.tables_file = true;
    makefn_out(st.specfile, ".quantiles.csv", kQuantilesChannel, st.spec.quantiles_outfile);
    makefn_out(st.specfile, ".peaks.csv", kPeaksChannel, st.spec.peaks_outfile);
  }
  if (sw.plot && !st.spec.plot_file) {
    st.spec.plot_file = true;
    makefn_out(st.specfile, ".svg", kPlotChannel, st.spec.plot_outfile);
  }
  if (sw.sheet) start_sheet(st.specfile, st.spec);
  if (sw.json && !st.spec.json_file) {
    st.spec.json_file = true;
    makefn_out(st.specfile, ".json", kJsonChannel, st.spec.json_outfile);
  }
}

}  // namespace

int analyse_spec_file(const std::string& spec, const OutputSwitches& switches, AnalysisOutcome& out) {
  out = AnalysisOutcome();
  int status = kExitNormal;
  DriverState st;  // after a stop: the settings read so far (site, station)
  set_output_folder(switches.output_folder);
  set_output_name(switches.output_name);
  set_outputs_discarded(switches.discard_outputs);
  try {
    write_banner();
    acquire_specfile(spec, st);
    open_spec_input(st);
    open_report(st);
    read_spec_settings(st);
    apply_switches(switches, st);
    st.spec.aeps.insert(st.spec.aeps.end(), switches.aeps.begin(), switches.aeps.end());
    if (switches.conf_level > 0.0) st.spec.conf_level = switches.conf_level;
    for (const std::string& opt : switches.compare) st.spec.compare.push_back({opt, 0});
    derive_settings(st);
    read_data(st);
    build_representation(st);
    fit_record(st);
    out.fitted = true;
    check_results(st);
    write_outputs(st);
    if (switches.json_text) out.json_text = json_results_text(st);
    if (switches.json_values) out.json_values = json_results_values(st);
    if (switches.hold_outputs) {
      start_output_writeback();
      status = st.uncomputed > 0 ? kExitUncomputed : kExitNormal;
      out.uncomputed = st.uncomputed;
      out.held = std::move(st.outputs);
    } else {
      publish_files(st);
      status = finish_run(st);
    }
    out.counts = st.counts;
    out.fit = st.fit;
    out.compared = st.compared;
    out.at_site_skew_mse = st.fit.state.at_site_skew_mse;
    out.low_outliers = censored_low_outliers(st.spec, st.fit.state);
    out.written = st.written;
  } catch (const RunStop& stop) {
    status = stop.status();
    out.fitted = false;
    out.stop_reason = stop.what();
  }
  out.spec = st.spec;
  out.warnings = st.warnings;
  if (!out.held) close_output_channels();  // after a stop: the unpublished outputs are removed
  console_stream().flush();
  out.status = status;
  return status;
}

int publish_held(AnalysisOutcome& out) {
  if (!out.held) return out.status;
  const std::unique_ptr<OutputSet> set = std::move(out.held);
  const ThreadCurrent<OutputSet>::Scope scope(*set);
  try {
    out.written = publish_outputs();
    for (const std::string& name : out.written) console({"Output file written: ", name});
    out.status = closing_line(out.uncomputed);
  } catch (const RunStop& stop) {
    const AnalysisOutcome kept = std::move(out);
    out = AnalysisOutcome();
    out.spec = kept.spec;
    out.warnings = kept.warnings;
    out.status = stop.status();
    out.stop_reason = stop.what();
  }
  close_output_channels();
  console_stream().flush();
  return out.status;
}

int run_driver(int argc, char** argv) {
  CommandLine cl;
  const int answered = read_command_line(argc, argv, cl);
  if (!cl.run) return answered;
  AnalysisOutcome out;
  OutputSwitches switches;
  switches.output_name = cl.output_name;
  switches.sheet = cl.sheet;
  const int status = analyse_spec_file(cl.spec, switches, out);
  // What stopped the run, on standard error as well as among the console
  // lines, so that a script that keeps only the errors sees why.
  if (!out.stop_reason.empty()) std::cerr << "torrenta: " << out.stop_reason << std::endl;
  return status;
}

}  // namespace torrenta
