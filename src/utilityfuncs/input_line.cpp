#include "utilityfuncs/input_line.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <istream>
#include <vector>

#include "utilityfuncs/fortran_format.h"
#include "utilityfuncs/run_stop.h"

namespace torrenta {

namespace {

bool is_separator(char c) { return c == ' ' || c == ',' || c == '/'; }

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// The length of `s` without its trailing blanks.  A word of a line is held
// in a 132-column field, mostly blanks: they are skipped sixteen at a time.
std::size_t trimmed_size(std::string_view s) {
  static constexpr char kBlanks[] = "                ";
  constexpr std::size_t kBlock = sizeof kBlanks - 1;
  std::size_t n = s.size();
  while (n >= kBlock && std::memcmp(s.data() + n - kBlock, kBlanks, kBlock) == 0) n -= kBlock;
  while (n > 0 && s[n - 1] == ' ') --n;
  return n;
}

// The place of a value for an error line: "file NAME, line N, KEYWORD".
std::string describe(const InputPlace& where) {
  std::string s;
  if (!where.file.empty()) s += "file " + where.file;
  if (where.line > 0) s += (s.empty() ? "line " : ", line ") + std::to_string(where.line);
  if (!where.keyword.empty()) s += (s.empty() ? "" : ", ") + where.keyword;
  return s.empty() ? "input" : s;
}

[[noreturn]] void bad_value(const InputPlace& where, std::string_view item, const char* type) {
  const std::string msg = "Input error in " + describe(where) + ": cannot read \"" +
                          std::string(item) + "\" as " + type;
  console({msg});
  stop_run(kExitInputError, msg);
}

// Skips leading blanks.  Returns the start of the value, or npos for a null
// value (leading comma) or the end of the reading (leading slash).  A word
// without any value is an input error: there is nothing to read.
std::size_t value_start(std::string_view word, const InputPlace& where, const char* type) {
  const std::size_t p = word.find_first_not_of(' ');
  if (p == std::string_view::npos) bad_value(where, word.substr(0, 0), type);
  if (word[p] == ',' || word[p] == '/') return std::string_view::npos;
  return p;
}

// The unquoted item from `p`: up to the first blank, comma or slash.
std::string_view item_at(std::string_view word, std::size_t p) {
  std::size_t e = p;
  while (e < word.size() && !is_separator(word[e])) ++e;
  return word.substr(p, e - p);
}

// Optional sign, then one or more digits from position i; advances i.
bool scan_digits(std::string_view s, std::size_t& i, bool sign_allowed) {
  if (sign_allowed && i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
  const std::size_t first = i;
  while (i < s.size() && is_digit(s[i])) ++i;
  return i > first;
}

// A real: sign, digits with an optional point (at least one digit), an
// optional exponent E or D (either case) with an optionally signed integer.
bool is_real_item(std::string_view s) {
  std::size_t i = 0;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
  std::size_t digits = 0;
  while (i < s.size() && is_digit(s[i])) ++i, ++digits;
  if (i < s.size() && s[i] == '.') {
    ++i;
    while (i < s.size() && is_digit(s[i])) ++i, ++digits;
  }
  if (digits == 0) return false;
  if (i == s.size()) return true;
  const char e = s[i];
  if (e != 'E' && e != 'e' && e != 'D' && e != 'd') return false;
  ++i;
  return scan_digits(s, i, true) && i == s.size();
}

// The item without a leading plus sign, which from_chars does not take.
const char* unsigned_text(std::string_view item) {
  return item.data() + (!item.empty() && item[0] == '+' ? 1 : 0);
}

// The value of a real item (is_real_item), correctly rounded to the nearest
// double as strtod gives it; a Fortran D exponent reads as E.  from_chars
// rounds the same way; a value beyond the range of a double (overflow, or
// underflow to zero) is left to strtod, which gives infinity or zero.
double real_value(std::string_view item) {
  std::string text(item);
  for (char& c : text)
    if (c == 'D' || c == 'd') c = 'E';
  const char* const end = text.data() + text.size();
  double v = 0.0;
  const std::from_chars_result r = std::from_chars(unsigned_text(text), end, v);
  if (r.ec == std::errc() && r.ptr == end) return v;
  return std::strtod(text.c_str(), nullptr);
}

}  // namespace

std::string pad_field(std::string_view s, int width) {
  std::string f(s.substr(0, static_cast<std::size_t>(width)));
  f.resize(static_cast<std::size_t>(width), ' ');
  return f;
}

std::string trim_trailing(std::string_view s) { return std::string(s.substr(0, trimmed_size(s))); }

std::string_view without_trailing_blanks(std::string_view s) {
  return s.substr(0, trimmed_size(s));
}

namespace {

[[noreturn]] void line_too_long(const std::string& file, int line_no) {
  std::string msg = "Input error in file " + trim_trailing(file);
  if (line_no > 0) msg += ", line " + std::to_string(line_no);
  msg += ": the line is longer than " + std::to_string(kMaxLineBytes) +
         " characters; this is not a text file of lines";
  console({msg});
  stop_run(kExitInputError, msg);
}

[[noreturn]] void read_failure(const std::string& file) {
  const std::string msg = "File error: cannot read " + trim_trailing(file);
  console({msg});
  stop_run(kExitFileError, msg);
}

// The characters of a line are taken from the stream's buffer directly: a
// character costs no sentry of the stream.  A failure of the buffer marks the
// stream bad, as the stream's own reading does, and reads as the end.
int take_char(std::istream& in, std::streambuf& buf) {
  try {
    return buf.sbumpc();
  } catch (...) {
    in.setstate(std::ios_base::badbit);
    return std::char_traits<char>::eof();
  }
}

// After a carriage return: a line feed that follows belongs to the same end.
void take_line_feed(std::istream& in, std::streambuf& buf) {
  try {
    const int next = buf.sgetc();
    if (next == '\n') buf.sbumpc();
    if (next == std::char_traits<char>::eof()) in.setstate(std::ios_base::eofbit);
  } catch (...) {
    in.setstate(std::ios_base::badbit);
  }
}

// Reads one raw line: up to a line feed, a carriage return, or both.  False
// at the end of the file when nothing was read.
bool read_raw_line(std::istream& in, const std::string& file, int line_no, std::string& raw) {
  raw.clear();
  const std::istream::sentry ready(in, true);
  if (ready) {
    std::streambuf& buf = *in.rdbuf();
    for (int c = take_char(in, buf); c != std::char_traits<char>::eof();
         c = take_char(in, buf)) {
      if (c == '\n') return true;
      if (c == '\r') {
        take_line_feed(in, buf);
        return true;
      }
      if (raw.size() >= static_cast<std::size_t>(kMaxLineBytes)) line_too_long(file, line_no);
      raw += static_cast<char>(c);
    }
    in.setstate(std::ios_base::eofbit | std::ios_base::failbit);
  }
  if (in.bad()) read_failure(file);
  return !raw.empty();
}

// The 132-column buffer of a raw line: the first 80 columns, tabs as blanks.
void fill_buffer(const std::string& raw, std::string& line) {
  line.assign(raw, 0, static_cast<std::size_t>(kLineColumns));
  std::replace(line.begin(), line.end(), '\t', ' ');
  line.resize(kLineBuffer, ' ');
}

}  // namespace

bool read_input_line(std::istream& in, const std::string& file, std::string& line) {
  std::string raw;
  if (!read_raw_line(in, file, 0, raw)) return false;
  fill_buffer(raw, line);
  return true;
}

bool InputLines::next(std::string& line) {
  std::string& raw = raw_;
  if (!read_raw_line(in_, file_, count_ + 1, raw)) return false;
  if (++count_ > max_lines_) {
    const std::string msg = "Input error in file " + file_ + ", line " + std::to_string(count_) +
                            ": more than " + std::to_string(max_lines_) +
                            " lines; the file is not read further";
    console({msg});
    stop_run(kExitInputError, msg);
  }
  static const std::string kBom = "\xEF\xBB\xBF";
  if (count_ == 1 && raw.compare(0, kBom.size(), kBom) == 0) raw.erase(0, kBom.size());
  fill_buffer(raw, line);
  return true;
}

bool is_number_text(std::string_view item) { return is_real_item(item); }

int count_numbers(const std::string* words, int first, int nval) {
  int count = 0;
  for (int k = first; k < nval; ++k) {
    const std::string_view w = without_trailing_blanks(words[k]);
    std::size_t b = 0;
    while (b <= w.size()) {
      std::size_t e = w.find(',', b);
      if (e == std::string_view::npos) e = w.size();
      if (e > b && is_real_item(w.substr(b, e - b))) ++count;
      b = e + 1;
    }
  }
  return count;
}

int edit_distance(std::string_view a, std::string_view b) {
  const std::size_t n = a.size(), m = b.size();
  std::vector<std::vector<int>> d(n + 1, std::vector<int>(m + 1, 0));
  for (std::size_t i = 0; i <= n; ++i) d[i][0] = static_cast<int>(i);
  for (std::size_t j = 0; j <= m; ++j) d[0][j] = static_cast<int>(j);
  for (std::size_t i = 1; i <= n; ++i)
    for (std::size_t j = 1; j <= m; ++j) {
      const int cost = a[i - 1] == b[j - 1] ? 0 : 1;
      d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + cost});
      if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1])
        d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
    }
  return d[n][m];
}

void readio1(const std::string& line, int& nval, std::string* alpha) {
  int count = 0;
  int start[kMaxWords] = {};
  int end[kMaxWords] = {};
  bool inside = false;
  // Past the last non-blank column no word begins: the scan stops there.
  const int columns = static_cast<int>(trimmed_size(line));
  for (int c = 0; c < columns; ++c) {
    const bool blank = line[c] == ' ';
    if (!blank && !inside) {
      ++count;
      if (count <= kMaxWords) {
        start[count - 1] = c;
        end[count - 1] = columns - 1;  // a word that reaches the last column
        inside = true;
      }
    } else if (blank && inside) {
      end[count - 1] = c - 1;
      inside = false;
    }
  }
  nval = count < kMaxWords ? count : kMaxWords;
  // The fields are filled in place: a slot keeps its storage from line to
  // line, so that a file of many lines costs no allocation per word.
  if (count == 0) {
    alpha[0].assign(static_cast<std::size_t>(kLineBuffer), ' ');
    return;
  }
  for (int i = 0; i < nval; ++i) {
    const std::string_view word =
        std::string_view(line).substr(start[i], end[i] - start[i] + 1).substr(0, kLineBuffer);
    std::string& field = alpha[i];
    field.resize(static_cast<std::size_t>(kLineBuffer));
    std::memcpy(&field[0], word.data(), word.size());
    std::memset(&field[word.size()], ' ', kLineBuffer - word.size());
  }
}

void cvrtupcase(const std::string& a, std::string& b) {
  const std::size_t n = a.size() < b.size() ? a.size() : b.size();
  for (std::size_t i = 0; i < n; ++i) {
    const char c = a[i];
    b[i] = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
  }
}

void read_free_value(std::string_view word, int& dest, const InputPlace& where) {
  const std::size_t p = value_start(word, where, "an integer");
  if (p == std::string_view::npos) return;
  const std::string_view item = item_at(word, p);
  std::size_t i = 0;
  if (!scan_digits(item, i, true) || i != item.size()) bad_value(where, item, "an integer");
  const char* const end = item.data() + item.size();
  int v = 0;
  const std::from_chars_result r = std::from_chars(unsigned_text(item), end, v);
  if (r.ec != std::errc() || r.ptr != end) bad_value(where, item, "an integer");
  dest = v;
}

void read_free_value(std::string_view word, double& dest, const InputPlace& where) {
  const std::size_t p = value_start(word, where, "a real number");
  if (p == std::string_view::npos) return;
  const std::string_view item = item_at(word, p);
  if (!is_real_item(item)) bad_value(where, item, "a real number");
  const double v = real_value(item);
  if (!std::isfinite(v)) bad_value(where, item, "a real number");
  dest = v;
}

void read_free_value(std::string_view word, std::string& dest, int width,
                     const InputPlace& where) {
  const std::size_t p = value_start(word, where, "a text");
  if (p == std::string_view::npos) return;
  const char q = word[p];
  if (q != '\'' && q != '"') {
    dest = pad_field(item_at(word, p), width);
    return;
  }
  std::string value;
  for (std::size_t i = p + 1; i < word.size(); ++i) {
    if (word[i] != q) {
      value += word[i];
    } else if (i + 1 < word.size() && word[i + 1] == q) {
      value += q;
      ++i;
    } else {
      break;
    }
  }
  dest = pad_field(value, width);
}

void read_keyboard_value(std::string& dest, int width, const std::string& what) {
  std::string raw;
  while (std::getline(keyboard_stream(), raw)) {
    if (!raw.empty() && raw.back() == '\r') raw.pop_back();
    if (raw.find_first_not_of(' ') == std::string::npos) continue;
    read_free_value(raw, dest, width, InputPlace{"keyboard", 0, what});
    return;
  }
  const std::string msg = "Input error: end of keyboard input while waiting for " + what;
  console({msg});
  stop_run(kExitFileError, msg);
}

}  // namespace torrenta
