// Output file names and the output channels.
//
// The report is written on channel 12 and the CSV file on channel 14.
// makefn_out derives an output name from the specification file name, never
// touches an existing file (the file is created only if its name is free, and
// the creation itself refuses an existing name), and connects the new file to
// its channel.
#pragma once

#include <iosfwd>
#include <string>

namespace torrenta {

constexpr int kReportChannel = 12;
constexpr int kCsvChannel = 14;
constexpr int kPlotChannel = 15;  // the frequency plot (.svg)
constexpr int kJsonChannel = 16;  // the machine-readable results (.json)
constexpr int kFileNameWidth = 80;        // width of a file-name field

// True when an input file of this name (trailing blanks removed) exists.
bool input_file_exists(const std::string& name);

// True when a directory entry of this name (trailing blanks removed) exists,
// whatever it is (a dangling link included): such a name is taken.
bool name_taken(const std::string& name);

// The base of an output name: the folder part of `infile` (trailing blanks
// removed) kept whole, followed by its last path component up to the first
// "." or blank (a "." in the component's first position does not count).
std::string output_base(const std::string& infile);

// Creates a new output file named after `infile` with the extension `arg`
// (".out" or ".csv"): base + arg, then base1 + arg .. base9 + arg, then names
// typed at the keyboard after the "File already exists:  " lines.  Connects
// the file to channel `iunit` and returns its name, blank-padded to 80
// characters, in `outfile`.  A creation that fails for any other reason than
// a taken name stops the run (kExitFileError).
void makefn_out(const std::string& infile, const std::string& arg, int iunit,
                std::string& outfile);

// The stream of an output channel (12 report, 14 CSV, 15 plot, 16 JSON).  Writing to a channel
// that has no file connected writes nothing.
std::ostream& output_channel(int iunit);

// Flushes and closes every output channel; channels can be connected again.
void close_output_channels();

}  // namespace torrenta
