// Bracketing root finder and adaptive numerical differentiator.
//
// Both take the caller's function as a RealFunction: a reference to any
// callable of one double, so that the function's fixed arguments travel
// with it (a lambda's captures, a function object's members) and two fits
// may search or differentiate at the same time.
#pragma once

#include <memory>
#include <type_traits>

namespace torrenta {

// A non-owning reference to a callable double(double): a plain function or
// a function object that outlives the call it is passed to.
class RealFunction {
 public:
  RealFunction(double (*f)(double)) : call_(&call_pointer) { target_.fn = f; }
  template <class F, class = std::enable_if_t<!std::is_same_v<std::decay_t<F>, RealFunction> &&
                                              !std::is_pointer_v<std::decay_t<F>> &&
                                              !std::is_function_v<std::remove_reference_t<F>>>>
  RealFunction(F&& f)  // NOLINT: converts implicitly, like a function pointer
      : call_([](Target t, double x) { return (*static_cast<std::remove_reference_t<F>*>(t.obj))(x); }) {
    target_.obj = const_cast<void*>(static_cast<const void*>(std::addressof(f)));
  }
  double operator()(double x) const { return call_(target_, x); }

 private:
  union Target {
    void* obj;
    double (*fn)(double);
  };
  static double call_pointer(Target t, double x) { return t.fn(x); }
  Target target_;
  double (*call_)(Target, double);
};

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
