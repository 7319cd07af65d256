// Error-message package of the special-function kernels.
//
// A kernel that detects an error reports it with xerror.  The control
// settings are fixed (control flag 2, each message printed at most 10 times,
// one output unit, standard output), so every report of level 1 or 2 prints
// its block of lines and the error summary and ends the run.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace torrenta {

// The state of the package for one analysis: the control parameters, the
// table of messages reported and the failures the routines recorded.  An
// analysis owns one and makes it current for its thread
// (ThreadCurrent<LibraryMessages>::Scope); without one, each thread has its
// own.
struct LibraryMessages {
  // The first 20 characters of a message, its number and level, and how
  // often it came; count 0 marks an empty entry.
  struct Entry {
    std::string start;
    int nerr = 0;
    int level = 0;
    int count = 0;
  };
  int iparam[9] = {0, 2, 0, 10, 1, 0, 0, 0, 0};
  Entry table[10];
  int kountx = 0;  // reports that found the table full
  std::vector<std::pair<std::string, int>> routine_failures;  // routine and count
  long reports = 0;  // every report and recorded failure, never reset
};

// Reports message `messg` (its first `nmessg` characters) with error
// number `nerr` (nonzero) and `level`: -1 warning printed once, 0 warning,
// 1 recoverable error, 2 fatal error.
void xerror(std::string_view messg, int nmessg, int nerr, int level);

// The general entry: as xerror, with up to two integers (ni = 0..2; i1, i2)
// and two single-precision reals (nr = 0..2; r1, r2) shown with the message.
void xerrwv(std::string_view messg, int nmessg, int nerr, int level, int ni, int i1, int i2,
            int nr, float r1, float r2);

// nmessg > 0: records a report in the message table; icount is the number
// of times this message (first 20 characters, nerr, level) has been
// reported, this one included (1 when the table is full).  nmessg <= 0:
// prints the error summary; nmessg = 0 also clears the table.
void xersav(std::string_view messg, int nmessg, int nerr, int level, int& icount);

// Returns parameter iwhich (1..9) of the package; when iset is true,
// stores ivalue there afterwards.  1 current error number, 2 control flag,
// 3 first output unit (0 = i1mach(4)), 4 print maximum per message,
// 5 number of output units, 6..9 further units.
int j4save(int iwhich, int ivalue, bool iset);

// The output units: n = their number, iunita[0..n-1] the unit numbers.
void xgetua(int* iunita, int& n);

// Writes messg on every output unit in pieces of 72 characters, each piece
// on its own line after one blank.
void xerprt(std::string_view messg, int nmessg);

// Ends the run after a fatal report (stop_run with kExitNumericStop).
[[noreturn]] void xerabt(std::string_view messg, int nmessg);

// Hook that may change the control flag per message; leaves it unchanged.
void xerctl(std::string_view messg1, int nmessg, int nerr, int level, int& kontrl);

// Hook for a traceback; does nothing.
void fdump();

// Records that `routine` reported a failure on the console and went on
// with a substitute value.
void note_library_error(std::string_view routine);

// The messages reported since the last reset, one text each: the start of
// the message, its error number and level, and how often it came; then the
// failures recorded by note_library_error, with their counts.
std::vector<std::string> reported_error_messages();

// How many reports and failures the current analysis has seen so far: a
// computation that leaves it unchanged reported nothing.
long library_reports();

}  // namespace torrenta
