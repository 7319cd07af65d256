#include "emafit/moment_covariance.h"

#include "utilityfuncs/run_stop.h"

namespace torrenta {

// Temporary bodies until the routines are filled in.
void var_mom(int, const double*, const double*, const double*, const double*, double*) {
  stop_run(kExitNumericStop, "var_mom not built yet");
}
void varb(const double*, double, double, double, double, double*) {
  stop_run(kExitNumericStop, "varb not built yet");
}
void varc(const double*, double, double, double*) {
  stop_run(kExitNumericStop, "varc not built yet");
}
void d_est(double, const double*, double, double, double*) {
  stop_run(kExitNumericStop, "d_est not built yet");
}

}  // namespace torrenta
