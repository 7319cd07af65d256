// Fortran-style formatted output.
//
// Every console line, report line and CSV line of the program is produced
// here.  A layout is a Fortran edit-descriptor list, written as in a Fortran
// FORMAT statement, for example
//
//     fwrite("(T30,' Spec. file',T50,A)", {specfile})
//     fwrite("(X1,I15,2(F15.1),2(G14.5,X1))", {year, ql, qu, tl, tu})
//     fwrite("(T10,65('-'))", {})
//
// Descriptors: Tc, TLn, TRn, nX or Xn, Iw, Fw.d, Ew.d, Gw.d, Aw, A, '...' or
// "..." literals (a doubled quote inside stands for one), n(...) repeat
// groups, a repeat count before a descriptor (3F10.6), / (new line), : (stop
// when the values are used up), kP scale factor (1P, 0P; may prefix the next
// descriptor: 1PG12.5).  The scale factor acts on the exponent form only (E,
// and G when it takes the exponent form); F is never scaled.
// A numeric value that does not fit its field, or that is not finite, fills
// the field with asterisks.  Reals are rounded from their exact binary value,
// ties to even, and a negative value keeps its minus sign when it rounds to
// zero (-0.00), as a Fortran runtime writes them.
//
// Writing stops at the first value field with no value left; when values
// remain at the end of the layout, a new line starts and the layout resumes
// at its last top-level group (Fortran format reversion).  Blanks skipped by
// T or X at the end of a line are not written; every written field is kept
// whole, trailing blanks included.  A malformed layout throws
// std::invalid_argument (a programming error, never an input error).
// The result holds one or more complete lines, each ended by '\n'.
#pragma once

#include <initializer_list>
#include <iosfwd>
#include <string>
#include <string_view>
#include <vector>

namespace torrenta {

// One value handed to a layout: an integer, a real or a text.
class FVal {
 public:
  enum class Kind { Int, Real, Text };
  FVal(int v) : kind_(Kind::Int), i_(v) {}
  FVal(long v) : kind_(Kind::Int), i_(v) {}
  FVal(long long v) : kind_(Kind::Int), i_(v) {}
  FVal(double v) : kind_(Kind::Real), d_(v) {}
  FVal(float v) : kind_(Kind::Real), d_(static_cast<double>(v)) {}
  FVal(const char* s) : kind_(Kind::Text), s_(s) {}
  FVal(std::string s) : kind_(Kind::Text), s_(std::move(s)) {}
  FVal(std::string_view s) : kind_(Kind::Text), s_(s) {}

  Kind kind() const { return kind_; }
  long long as_int() const { return i_; }
  double as_real() const { return d_; }
  const std::string& as_text() const { return s_; }

 private:
  Kind kind_;
  long long i_ = 0;
  double d_ = 0.0;
  std::string s_;
};

// Formats the values with the layout; returns the complete lines.
// Integers given to F, E or G are written as reals; reals given to I are
// truncated; a number given to A is written in the short form of list_line;
// a text given to a numeric field shows as asterisks.
std::string fwrite(std::string_view layout, std::initializer_list<FVal> values);
// The same for a list of values assembled at run time.
std::string fwrite_vec(std::string_view layout, const std::vector<FVal>& values);
// Appends the lines of fwrite(layout, values) to `out`, which keeps what it
// held: a writer of many lines gathers them in one text.
void fwrite_append(std::string& out, std::string_view layout, std::initializer_list<FVal> values);

// A free-format console line: one leading blank, then the items in order.
// Texts follow one another without separation; a number follows after one
// blank (no extra blank when the line already ends in one).  Integers are
// written with their digits only, reals in the shortest form that reads back
// as the same value (0.1, 1e+10).  The line is returned ended by '\n'.
std::string list_line(std::initializer_list<FVal> items);

// Writes list_line(items) to the console.
void console(std::initializer_list<FVal> items);
// Writes an already formatted text (complete lines) to the console.
void console_text(std::string_view lines);
// How many console writes this thread has made: a computation that leaves
// it unchanged wrote nothing.
unsigned long console_writes();

// The first failure to write the console in the running analysis: the
// analysis owns it and makes it current for its thread
// (ThreadCurrent<ConsoleFailure>::Scope), then warns of it.
struct ConsoleFailure {
  bool failed = false;
  std::string reason;  // the system's reason, "" when it gave none
};

// The console and the keyboard; tests may redirect them.
std::ostream& console_stream();
void set_console_stream(std::ostream* os);  // nullptr restores standard output
std::istream& keyboard_stream();
void set_keyboard_stream(std::istream* is);  // nullptr restores standard input

// Waits for one line of keyboard input, so that the user can read a message
// before the run goes on; only when standard input is a terminal (a run fed
// from a file or a pipe never waits) or the keyboard was redirected.
void pause_for_keyboard_line();

}  // namespace torrenta
