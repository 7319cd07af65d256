// The run of one analysis, from the specification file to the report.
#pragma once

#include <fstream>
#include <string>

#include "driver/run_data.h"

namespace torrenta {

// Everything one run holds.  The names are 80-character blank-padded fields.
struct DriverState {
  std::string specfile = std::string(kNameWidth, ' ');
  std::string outfile = std::string(kNameWidth, ' ');
  std::string csv_outfile = std::string(kNameWidth, ' ');
  std::string data_path;  // the data file actually opened
  std::ifstream spec_in;  // the specification file, open from step 5 to step 7
  RunSpec spec;
  DataRecords records;
  EmaData ema;
  PeakCounts counts;
  FitResults fit;
  int spec_lines = 0;
  int data_lines = 0;
};

// The steps of a run, in order.  Each may stop the run (RunStop).
void write_banner();
void acquire_specfile(int argc, char** argv, DriverState& st);  // argument or prompt
void open_spec_input(DriverState& st);
void open_report(DriverState& st);                              // the .out file
void read_spec_settings(DriverState& st);                       // may create the .csv file
void derive_settings(DriverState& st);
void read_data(DriverState& st);                                // locate, read, count
void build_representation(DriverState& st);
void fit_record(DriverState& st);     // EMA fit, 15 quantiles and their limits
void write_outputs(DriverState& st);  // report, CSV, JSON and plot
void finish_run();                    // "Finished Processing: Normal Termination"

// Runs the program with its command line; returns the exit status.
int run_driver(int argc, char** argv);

}  // namespace torrenta
