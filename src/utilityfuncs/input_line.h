// Reading the program's input files and the keyboard: lines, words and
// free-format values.
//
// Both input files are read one line at a time; only the first 80 columns of
// a line count, and the line is held in a 132-column buffer whose columns 81
// to 132 are blank.  readio1 splits the buffer into blank-separated words;
// read_free_value reads one integer, real or text value from a word or from a
// keyboard line.
#pragma once

#include <iosfwd>
#include <string>
#include <string_view>
#include <utility>

namespace torrenta {

constexpr int kLineBuffer = 132;   // columns of the line buffer
constexpr int kLineColumns = 80;   // significant columns of an input line
constexpr int kMaxWords = 10;      // words readio1 keeps
constexpr int kWordSlots = 20;     // word slots the callers provide

// Where a value comes from, for the input-error message: the file, the line
// number (0 for none) and the keyword or record type of the line.
struct InputPlace {
  std::string file;
  int line = 0;
  std::string keyword;
};

// `s` cut or blank-padded to `width` characters.
std::string pad_field(std::string_view s, int width);
// `s` without its trailing blanks.
std::string trim_trailing(std::string_view s);
std::string_view without_trailing_blanks(std::string_view s);

constexpr int kMaxLineBytes = 4096;  // longest input line accepted, its end excluded

// Reads the next line of `in` into the 132-column buffer `line` (first 80
// columns of the line, blank-padded).  A line ends at a line feed, a carriage
// return or both (CR LF); tabs read as blanks.  Returns false at the end of
// the file.  A read failure other than the end of the file stops the run with
// a file error naming `file`; a line longer than kMaxLineBytes is an input
// error.
bool read_input_line(std::istream& in, const std::string& file, std::string& line);

// Reads an input file line by line, counting the lines.  A UTF-8 byte-order
// mark at the start of the file is skipped.  A line beyond `max_lines` is an
// input error naming the file and the line: nothing is cut silently.
class InputLines {
 public:
  InputLines(std::istream& in, std::string file, int max_lines)
      : in_(in), file_(std::move(file)), max_lines_(max_lines) {}
  // The next line into the 132-column buffer; false at the end of the file.
  bool next(std::string& line);
  int count() const { return count_; }
  const std::string& file() const { return file_; }

 private:
  std::istream& in_;
  std::string file_;
  int max_lines_;
  int count_ = 0;
  std::string raw_;  // the line as read, kept to reuse its storage
};

// The number of values among words[first..nval-1] that read as numbers, a
// comma also separating values (so "15,000" holds two).
int count_numbers(const std::string* words, int first, int nval);

// True when `item` (without blanks) reads as a real number.
bool is_number_text(std::string_view item);

// Optimal-string-alignment distance of two texts (insertions, deletions,
// substitutions and swaps of neighbours count one each).
int edit_distance(std::string_view a, std::string_view b);

// Splits the buffer into blank-separated words.  nval = number of words, at
// most 10; alpha[0..nval-1] get the words, each a 132-character blank-padded
// field.  A line without words sets nval = 0 and blanks alpha[0] only; slots
// past nval keep the words of earlier lines.  alpha holds kWordSlots fields.
void readio1(const std::string& line, int& nval, std::string* alpha);

// b = a with the ASCII letters a..z upper-cased, over the shorter of the two
// lengths (b keeps its length).
void cvrtupcase(const std::string& a, std::string& b);

// Free-format reading of one value from `word`.  Leading blanks are skipped;
// the value ends at a blank, a comma, a slash or the end.  A value that
// begins with a comma (a null value) or a slash leaves `dest` unchanged.
// Characters that do not form a value of the destination's type write an
// input-error line naming the place and the word, and stop the run
// (kExitInputError).
void read_free_value(std::string_view word, int& dest, const InputPlace& where = {});
void read_free_value(std::string_view word, double& dest, const InputPlace& where = {});
// Text destination of `width` characters: a value in apostrophes or quotation
// marks runs to the matching mark (a doubled mark stands for one) and may hold
// blanks, commas and slashes; the value is stored left-aligned, blank-padded
// or cut to `width`.
void read_free_value(std::string_view word, std::string& dest, int width,
                     const InputPlace& where = {});

// Reads one text value from the keyboard into `dest` (`width` characters),
// skipping empty lines.  At the end of keyboard input writes an input-error
// line naming `what` (the value asked for) and stops the run (kExitFileError).
void read_keyboard_value(std::string& dest, int width, const std::string& what);

}  // namespace torrenta
