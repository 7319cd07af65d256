#include "emafit/moment_derivatives.h"

#include "utilityfuncs/run_stop.h"

namespace torrenta {

// Temporary bodies until the routines are filled in.
void expmomderiv(const double*, double, double, double*) {
  stop_run(kExitNumericStop, "expmomderiv not built yet");
}
void dexpect(double, double, double, double, double, double*, double*) {
  stop_run(kExitNumericStop, "dexpect not built yet");
}
void dpdm(const double*, double*) { stop_run(kExitNumericStop, "dpdm not built yet"); }
double ddgam(double, double) { stop_run(kExitNumericStop, "ddgam not built yet"); }
double power(double x, int i) {
  double r = 1.0;
  for (int k = 0; k < i; ++k) r *= x;
  return r;
}

}  // namespace torrenta
