// The worker processes of torrenta-batch.
//
// The parent hands the gauges, a step of up to 16 at a time, to worker
// processes forked once each.  A worker analyses its gauges in process with
// the driver's own run (the analysis resets its state at the start of each
// run: the fit's blocks, the message table of the special functions, the
// warnings), its standard input and output on /dev/null so that no prompt
// can wait, and the console lines of each gauge in a log file beside the
// gauge's outputs.  The outputs of a step are written unpublished, forced to
// the disk together (one syncfs per file system in place of one forced
// write per file), then published; the worker answers each gauge with one
// line on a pipe as it is published.  A worker that dies is replaced: the
// gauge it was analysing or publishing is reported with status 128 plus the
// signal, and the others it held, none of them published, are analysed
// again.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "driver/driver.h"

namespace torrenta::batch {

struct WorkerSettings {
  OutputSwitches switches;
  std::string outdir;         // "" for beside each specification file
  bool log_failures = false;  // a log only for a gauge that did not end with status 0
};

// Called in the parent as each gauge ends: its number in `specs`, its exit
// status, the number of warnings its analysis recorded and its summary
// fields (gauge_fields).
using GaugeDone = std::function<void(std::size_t, int, std::size_t, const std::string&)>;

// Analyses `specs` in `jobs` workers.  Returns false, with a message on
// standard error, when a worker cannot be started or the pipes fail.
bool analyse_in_workers(const std::vector<std::string>& specs, const WorkerSettings& settings, int jobs,
                        const GaugeDone& done);

}  // namespace torrenta::batch
