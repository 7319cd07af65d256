// Machine constants for IEEE arithmetic with 32-bit integers.
#include "numerics/machine_constants.h"

#include <cmath>

#include "numerics/error_messages.h"
#include "utilityfuncs/fortran_format.h"
#include "utilityfuncs/run_stop.h"

namespace torrenta {

double d1mach(int i) {
  switch (i) {
    case 1: return std::pow(2.0, -1022);  // smallest positive normal
    case 2: return 1.7976931348623157e308;  // largest finite
    case 3: return std::pow(2.0, -53);    // smallest relative spacing
    case 4: return std::pow(2.0, -52);    // largest relative spacing
    case 5: return std::log10(2.0);
    default:
      // The leading "1" is the page-eject carriage control of the line.
      console_text("1ERROR    1 IN D1MACH - I OUT OF BOUNDS\n");
      stop_run(kExitNumericStop, "d1mach: index out of bounds");
  }
}

int i1mach(int i) {
  static const int imach[16] = {
      5,    6,   7,   6,   // input, output, punch, error-message units
      32,   4,           // bits and characters per integer storage unit
      2,    31,  2147483647,  // integer base, digits, largest integer
      2,                 // floating-point base
      24,   -125, 128,   // single precision: digits, exponent range
      53,   -1021, 1024  // double precision: digits, exponent range
  };
  if (i < 1 || i > 16) {
    xerror("I1MACH -- I OUT OF BOUNDS", 25, 1, 2);
    return 0;  // not reached: a level-2 report ends the run
  }
  return imach[i - 1];
}

}  // namespace torrenta
