// Test support: an object of the test's own -- warnings, the special
// functions' message table, an output set -- current on this thread for the
// life of the holder, as a DriverState makes its own current, so that a case
// starts from nothing without resetting anything.
#pragma once

#include "utilityfuncs/thread_current.h"

namespace torrenta {

template <class T>
class Owned {
 public:
  Owned() = default;
  Owned(const Owned&) = delete;
  Owned& operator=(const Owned&) = delete;
  T& get() { return object_; }

 private:
  T object_;
  typename ThreadCurrent<T>::Scope scope_{object_};
};

}  // namespace torrenta
