// Ending an analysis early at the request of whoever runs it (Ctrl-C in an
// interpreter that runs it in process).
//
// The caller installs a check for its thread; the fit asks it between its
// steps (low-outlier passes, quantiles, the ranks of the multiple
// Grubbs-Beck test) and the driver between the output files it writes; each
// stops the run with kExitInterrupted when it answers yes.  The stop unwinds like any other, so the unpublished outputs are
// removed.  A thread without a check is never interrupted.
#pragma once

namespace torrenta {

using InterruptionCheck = bool (*)();

// Makes `check` (nullptr: none) this thread's check; returns the one before.
InterruptionCheck set_interruption_check(InterruptionCheck check);

// Stops the run (RunStop, kExitInterrupted) when this thread's check says so.
void check_interruption();

}  // namespace torrenta
