/*
 * Keeps one callback per thread and polls it on request, ending the run when it returns true.
 */
#include "utilityfuncs/interruption.h"

#include "utilityfuncs/run_stop.h"

namespace torrenta {

namespace {

InterruptionCheck& current_check() {
  thread_local InterruptionCheck check = nullptr;
  // Returned by reference, so set_interruption_check can assign through it.
  return check;
}

}  // namespace

InterruptionCheck set_interruption_check(InterruptionCheck check) {
  // Copied before the overwrite, so callers can reinstate it.
  const InterruptionCheck before = current_check();
  current_check() = check;
  return before;
}

void check_interruption() {
  const InterruptionCheck check = current_check();
  if (check != nullptr && check()) stop_run(kExitInterrupted, "the analysis was interrupted");
}

}  // namespace torrenta
