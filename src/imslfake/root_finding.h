// Bracketing root finder and adaptive numerical differentiator.
//
// Both take the caller's function as a plain function pointer; its fixed
// arguments travel through the global blocks (znct02, fjac01) set before the
// call.  Working variables are saved storage: not reentrant, and the function
// passed in must not call these routines again.
#pragma once

namespace torrenta {

using RealFunction = double (*)(double);

// Zero of f between b and c by the Shampine-Watts ZEROIN method (bisection
// combined with the secant rule, keeping a sign-changing bracket).
// On return b is the best estimate of a zero and c the other end of the final
// bracket.  re, ae: relative and absolute tolerances.  iflag:
//   1 normal; 2 f(b) == 0 exactly at a new iterate; 3 the interval shrank
//   but |f(b)| exceeds the larger starting value (b may be near a pole);
//   4 f has the same sign at b and c (no zero bracketed); 5 more than 500
//   function evaluations.
void dzeroin(RealFunction f, double& b, double& c, double re, double ae, int& iflag);

// Derivative of order iord (1, 2 or 3) of f at x0, evaluating f only inside
// [xmin, xmax].  eps: requested accuracy (0: as small as possible; > 0
// absolute; < 0 relative to |deriv|).  acc: accuracy of the function values
// (0: estimate it; > 0 absolute; < 0 relative, raising the working relative
// accuracy, and acc is then set to 0).  ifail: 0 success (also a constant f:
// deriv = error = 0); 1 eps != 0 and error exceeds the requested accuracy;
// 2 invalid arguments (f not called); 3 interval too small around x0.
void diff(int iord, double x0, double xmin, double xmax, RealFunction f, double eps, double& acc,
          double& deriv, double& error, int& ifail);

// Estimates in facc the absolute accuracy of computed values of f near
// x0 + h0, from a straight-line fit to five differences with spacing 2*h1.
// f1 is f(x0 + h0) when known (used as the reference value); f0 is f(x0).
// h0 and h1 may be adjusted on return.
void faccur(double& h0, double& h1, double& facc, double x0, RealFunction f, double twoinf,
            double f0, double f1);

}  // namespace torrenta
