// The object of one kind that the analysis running on this thread works
// with: its warnings, the message table of the special functions, the
// outputs it is writing.  The analysis owns the object and makes it current
// for its thread for as long as it runs (Scope); the routines deep in the
// fit that record a message or a warning find it here instead of through
// every call between.  A thread that runs no analysis has an object of its
// own, so nothing is shared between threads.
#pragma once

namespace torrenta {

template <class T>
class ThreadCurrent {
 public:
  static T& get() {
    T* p = slot();
    return p != nullptr ? *p : own();
  }

  // Makes `t` the current object of this thread until the scope ends; the
  // one current before comes back then.
  class Scope {
   public:
    explicit Scope(T& t) : previous_(slot()) { slot() = &t; }
    ~Scope() { slot() = previous_; }
    Scope(const Scope&) = delete;
    Scope& operator=(const Scope&) = delete;

   private:
    T* previous_;
  };

 private:
  static T*& slot() {
    thread_local T* current = nullptr;
    return current;
  }
  static T& own() {
    thread_local T t;
    return t;
  }
};

}  // namespace torrenta
