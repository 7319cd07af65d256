// Arithmetic constants of the machine: IEEE single and double precision,
// 32-bit integers, standard output as the message unit.
#pragma once

namespace torrenta {

// d1mach(1) smallest positive normal double, (2) largest double,
// (3) 2^-53, (4) 2^-52, (5) log10(2).  Any other i prints
// "1ERROR    1 IN D1MACH - I OUT OF BOUNDS" and ends the run.
double d1mach(int i);

// i1mach(1..16): unit numbers, integer and floating-point sizes.  Any other
// i raises "I1MACH -- I OUT OF BOUNDS" through xerror, which ends the run.
int i1mach(int i);

}  // namespace torrenta
