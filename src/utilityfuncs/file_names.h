// Output file names and the output channels.
//
// The report is written on channel 12, the CSV file on 14, the plot on 15,
// the JSON results on 16, the two tables on 17 and 18, the table of the
// compared skew options on 19 and the review sheet on 20 (PDF) and 21 (PNG).
// The outputs of a
// run are written to temporary files and appear under their final names, all
// with one number, only when the run has written them completely; an
// existing file is never touched.
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

#include "utilityfuncs/pending_file.h"

namespace torrenta {

constexpr int kReportChannel = 12;
constexpr int kCsvChannel = 14;
constexpr int kPlotChannel = 15;  // the frequency plot (.svg)
constexpr int kJsonChannel = 16;  // the machine-readable results (.json)
constexpr int kQuantilesChannel = 17;  // the quantile table (.quantiles.csv)
constexpr int kPeaksChannel = 18;      // the table of the years (.peaks.csv)
constexpr int kCompareChannel = 19;    // the table of the compared skew options (.compare.csv)
constexpr int kSheetPdfChannel = 20;   // the review sheet (.sheet.pdf)
constexpr int kSheetPngChannel = 21;   // the review sheet as a picture (.sheet.png)
constexpr int kFileNameWidth = 80;        // width of a file-name field

// The outputs one analysis is writing: one per channel, each with the
// temporary that holds it until the set is published, and where they go.
// An analysis owns one and makes it current for its thread
// (ThreadCurrent<OutputSet>::Scope); the functions below work on the
// current set.  Without one, each thread has its own.
struct OutputSet {
  struct Output {
    std::string base;
    std::string ext;
    int started = 0;  // 0: not started; otherwise the order of starting
    PendingFile file;
  };
  Output outputs[9];       // in the order of the channels 12, 14, 15, 16, 17, 18, 19, 20, 21
  int starts = 0;          // outputs started so far
  std::string folder;      // set_output_folder
  std::string name;        // set_output_name
  bool discarded = false;  // set_outputs_discarded
  bool forced = false;     // the data are on the disk already (force_to_disk)
};

// True when an input file of this name (trailing blanks removed) exists.
bool input_file_exists(const std::string& name);

// True when a directory entry of this name (trailing blanks removed) exists,
// whatever it is (a dangling link included): such a name is taken.
bool name_taken(const std::string& name);

// The base of an output name: the folder part of `infile` (trailing blanks
// removed) kept whole, followed by its last path component up to the first
// "." or blank (a "." in the component's first position does not count).
std::string output_base(const std::string& infile);

// The folder the outputs of the next runs go to instead of the folder of
// their input ("" for the input's folder, the default): the base keeps the
// last component of output_base(infile) only.
void set_output_folder(const std::string& folder);
// The name the outputs of the next runs are given in place of one made from
// their input ("" for the made one, the default): every output is `name`
// followed by its extension, the folder part included and nothing cut at a
// dot; the output folder does not apply to it.
void set_output_name(const std::string& name);
// The name of set_output_name() when one is set; otherwise output_base(infile),
// in the folder of set_output_folder() when one is set.
std::string output_base_in_use(const std::string& infile);

// While on, the outputs of a run are started and named as usual but no file
// is created or published and their text goes nowhere: an analysis whose
// results are wanted in memory only leaves nothing in any folder.
void set_outputs_discarded(bool on);

// Starts the output of a run named after `infile` with the extension `arg`
// (".out", ".csv", ".svg", ".json", ".quantiles.csv", ".peaks.csv",
// ".compare.csv", ".sheet.pdf" or ".sheet.png") on
// channel `iunit`: its text goes to a temporary file in the output folder
// until publish_outputs().  Returns in
// `outfile` the name the output would be published under now (blank-padded
// to 80 characters; a longer name is kept whole).  A temporary that cannot
// be created stops the run (kExitFileError).
void makefn_out(const std::string& infile, const std::string& arg, int iunit,
                std::string& outfile);

// The name of output `ext` under number k: base + ext for k = 0, otherwise
// base + "_" + k + ext (the separator keeps a base that ends in digits
// readable: 03335500_1.out).
std::string numbered_name(const std::string& base, const std::string& ext, int k);

// Finishes every started output and publishes all of them under the first
// number at which none of the run's names exists; a name taken meanwhile
// moves the whole set to the next number.  Nothing existing is ever
// replaced.  Returns the published names in the order the outputs were
// started.  A write, close or publishing failure removes every output and
// stops the run (kExitFileError) with the file and the system's reason.
std::vector<std::string> publish_outputs();

// Writes out the current set's buffers and starts their writing to the disk
// without waiting, for a caller that publishes the set later.
void start_output_writeback();

// Forces the data of every started output of `sets` to the disk, one syncfs
// per file system instead of one forced write per file, and marks the sets
// so that publishing them forces nothing more.  False (and no set marked)
// when a file system could not be synced: each set then forces its own
// files when published, and reports its own failure.
bool force_to_disk(const std::vector<OutputSet*>& sets);

// The stream of an output channel (12 report, 14 CSV, 15 plot, 16 JSON, 17
// to 19 tables, 20 and 21 the review sheet).  Writing to a channel that has no file connected writes
// nothing.
std::ostream& output_channel(int iunit);

// Closes every output channel; an output not yet published is removed.
// Channels can be connected again.
void close_output_channels();

}  // namespace torrenta
