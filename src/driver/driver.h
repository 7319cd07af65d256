// The run of one analysis, from the specification file to the report.
#pragma once

#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "outputs/json_results.h"
#include "rundata/run_data.h"
#include "rundata/warnings.h"
#include "numerics/error_messages.h"
#include "utilityfuncs/file_names.h"
#include "utilityfuncs/fortran_format.h"
#include "utilityfuncs/thread_current.h"

namespace torrenta {

// Width of a specification file name typed at the prompt.
constexpr int kTypedNameWidth = 4096;

// Everything one run holds.  The names are 80-character blank-padded fields.
// While it lives, its warnings, its outputs and the message table of the
// special functions are the ones of its thread: the routines that record a
// warning or start an output on the way reach them, and two analyses on two
// threads share nothing.  An analysis starts with none of them filled, so
// nothing of an earlier one is left over.
struct DriverState {
  RunWarnings warnings;
  LibraryMessages messages;
  std::unique_ptr<OutputSet> outputs = std::make_unique<OutputSet>();  // handed on when held
  ConsoleFailure console_failure;

  std::string specfile = std::string(kNameWidth, ' ');  // as shown; a longer name whole
  std::string spec_path;  // the specification file name exactly as given
  std::string outfile = std::string(kNameWidth, ' ');
  std::string csv_outfile = std::string(kNameWidth, ' ');
  std::string data_path;  // the data file actually opened
  std::ifstream spec_in;  // the specification file, open from step 5 to step 7
  RunSpec spec;
  DataRecords records;
  EmaData ema;
  PeakCounts counts;
  FitResults fit;
  std::vector<ComparedFit> compared;  // COMPARE: the other skew options, fitted on the same data
  int spec_lines = 0;
  int data_lines = 0;
  int uncomputed = 0;  // results that could not be computed (warnings of check_results)
  std::vector<std::string> written;  // the published output files

 private:
  ThreadCurrent<RunWarnings>::Scope warnings_scope_{warnings};
  ThreadCurrent<LibraryMessages>::Scope messages_scope_{messages};
  ThreadCurrent<OutputSet>::Scope outputs_scope_{*outputs};
  ThreadCurrent<ConsoleFailure>::Scope console_failure_scope_{console_failure};
};

// The steps of a run, in order.  Each may stop the run (RunStop).
void write_banner();
// True when the keyboard can answer a prompt: standard input is a terminal,
// or the keyboard was redirected in-process.
bool keyboard_is_terminal();
// The specification file named on the command line ("" for none), or the
// prompt; without a terminal a missing file ends the run (status 2).
void acquire_specfile(const std::string& named, DriverState& st);
void open_spec_input(DriverState& st);
void open_report(DriverState& st);                              // the .out file
void read_spec_settings(DriverState& st);                       // may create the .csv file
void derive_settings(DriverState& st);  // with the settings of each compared skew option
void read_data(DriverState& st);                                // locate, read, count
void build_representation(DriverState& st);
void fit_record(DriverState& st);     // EMA fit, the 15 quantiles and those of AEP lines, with limits;
                                      // then the same for each compared skew option
void check_results(DriverState& st);  // a warning for each result that is not finite
void write_outputs(DriverState& st);  // report, CSV, JSON, plot, tables and review sheet

// The streams the outputs of a run go to; a null stream leaves that output out.
struct OutputStreams {
  std::ostream* report = nullptr;
  std::ostream* csv = nullptr;
  std::ostream* json = nullptr;
  std::ostream* plot = nullptr;
  std::ostream* quantiles = nullptr;
  std::ostream* peaks = nullptr;
  std::ostream* compare = nullptr;  // the table of the compared skew options
  std::ostream* sheet_pdf = nullptr;
  std::ostream* sheet_png = nullptr;
};
// The outputs of a fitted and checked run, the report dated `date_text`,
// written to `to` instead of the output channels (an analysis held in memory).
void write_outputs_to(const DriverState& st, const OutputStreams& to, const std::string& date_text);
void publish_files(DriverState& st);  // the outputs under their final names, then named
int finish_run(const DriverState& st);  // the closing line; returns the exit status

// The command line of torrenta: at most one specification file, -o NAME
// (--output NAME, --output=NAME), --help, -h, --version and "--".  Returns the status to end with when the run is not to
// go on (`run` false): 0 after --help or --version, 2 after a usage error
// (written on standard error with the usage).
struct CommandLine {
  bool run = false;
  std::string spec;  // the specification file as given; "" for none
  std::string output_name;  // -o NAME: the outputs are NAME.out, NAME.csv, ...; "" for none
  bool sheet = false;       // --sheet: the review sheet, as SHEET YES
};
int read_command_line(int argc, char** argv, CommandLine& cl);

// Outputs switched on for a run whatever its specification file says (the
// CSV, PLOT, JSON, TABLES and SHEET keywords); an output the file already asks for
// is not started twice.
struct OutputSwitches {
  bool csv = false;
  bool plot = false;
  bool json = false;
  bool tables = false;
  bool sheet = false;
  bool json_text = false;  // the JSON results also as text, in AnalysisOutcome::json_text
  bool json_values = false;  // the JSON results also as values, in AnalysisOutcome::json_values
  std::string output_folder;  // where the outputs go ("" for the folder of the specification file)
  std::string output_name;  // every output is this name and its extension ("" for one made from the
                            // specification file's name); output_folder does not apply to it
  bool discard_outputs = false;  // start and name the outputs, but create and publish none
  bool hold_outputs = false;  // write the outputs but publish none: AnalysisOutcome::held, publish_held
  std::vector<double> aeps;  // annual exceedance probabilities added to the specification file's AEP lines
  double conf_level = 0.0;   // above 0: the level of the limits, in place of the file's CONFLEVEL
  std::vector<std::string> compare;  // skew options compared besides those of the file's COMPARE lines
};

// What one analysis left behind: its exit status, the settings, and after a
// fit the counters and results it reported.
struct AnalysisOutcome {
  int status = 0;
  bool fitted = false;  // the fit ran: counts and fit hold its results
  std::string stop_reason;  // the reason of a stop ("" when none)
  RunSpec spec;  // after a stop: the settings read before it
  PeakCounts counts;
  FitResults fit;
  std::vector<ComparedFit> compared;  // the fits of the compared skew options
  double at_site_skew_mse = 0.0;  // the MSE of the at-site skew of the fit
  int low_outliers = 0;           // years the low-outlier screening censored
  std::vector<std::string> written;  // the published output files
  RunWarnings warnings;  // the warnings of the analysis, a stop's included
  std::string json_text;  // with OutputSwitches::json_text: the JSON results after a fit
  ResultValue json_values;  // with OutputSwitches::json_values: the same as values
  // With OutputSwitches::hold_outputs, after a run that reached its
  // outputs: the written, unpublished set, and the results that could not
  // be computed; the closing lines and the status wait for publish_held.
  std::unique_ptr<OutputSet> held;
  int uncomputed = 0;
};

// The JSON results of a run that has been fitted and checked, as the .json
// file holds them.
std::string json_results_text(const DriverState& st);
// The same results as values, before they are written.
ResultValue json_results_values(const DriverState& st);

// One analysis of the specification file `spec` ("" asks for it as
// torrenta does), from the banner to the closing line, with the outputs of
// `switches` added.  Returns the exit status (also in out.status).
int analyse_spec_file(const std::string& spec, const OutputSwitches& switches, AnalysisOutcome& out);

// Publishes the set an analysis held (see OutputSwitches::hold_outputs) as
// that analysis would have at its end: the names, their console lines and
// the closing line, or the file error that stopped it, which leaves no
// results.  Returns the status (also in out.status); without a held set,
// the status as it is.
int publish_held(AnalysisOutcome& out);

// Runs the program with its command line; returns the exit status.
int run_driver(int argc, char** argv);

}  // namespace torrenta
