// Ending a run early.
//
// A fatal condition anywhere in the program writes its console lines and then
// calls stop_run().  stop_run() throws RunStop, which unwinds to the driver;
// the driver flushes the files and returns the status to the operating system.
// Throwing instead of calling exit() lets tests and in-process analyses
// observe a stop and carry on.
#pragma once

#include <stdexcept>
#include <string>

namespace torrenta {

// Exit statuses of a run.  Every run that does not reach
// "Finished Processing: Normal Termination" ends with a nonzero status;
// status 0 means every printed number is finite and the numerical library
// reported no error.
enum ExitStatus : int {
  kExitNormal = 0,       // report written, normal termination
  kExitInputError = 1,   // unreadable value, missing words, capacity exceeded, bad record
  kExitFileError = 2,    // a file cannot be opened, read or created; end of keyboard input
  kExitSetupStop = 3,    // data file does not exist; no perception thresholds given
  kExitFitStop = 4,      // the fit cannot go on (low-outlier passes, no convergence, size)
  kExitNumericStop = 5,  // a special function reported a fatal error
  kExitUncomputed = 6,   // outputs written, but some results could not be computed
  kExitInterrupted = 130,  // the caller interrupted the analysis (utilityfuncs/interruption.h)
};

class RunStop : public std::runtime_error {
 public:
  RunStop(int status, const std::string& why) : std::runtime_error(why), status_(status) {}
  int status() const { return status_; }

 private:
  int status_;
};

// Ends the run with the given status.  The console lines that explain the
// stop must already have been written; `why` says in one line what stopped
// the run (torrenta writes it on standard error, tests and logs keep it).
[[noreturn]] inline void stop_run(int status, const std::string& why = std::string()) {
  throw RunStop(status, why);
}

}  // namespace torrenta
