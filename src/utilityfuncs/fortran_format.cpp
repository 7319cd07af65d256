// Fortran-style formatted output: layout parser, edit descriptors and the
// console helpers.
#include "utilityfuncs/fortran_format.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <limits>
#include <memory>
#include <stdexcept>
#include <unordered_map>
#include <utility>
#include <vector>

#include "utilityfuncs/thread_current.h"

namespace torrenta {

namespace {

// ---------------------------------------------------------------------------
// Field conversions.  Each writes exactly `w` characters to `out`, which
// has room for them (w >= 0).

void put_stars(char* out, int w) { std::fill_n(out, w, '*'); }

// The text [first, last) right-aligned in w columns, or stars when it does not fit.
void put_right(char* out, const char* first, const char* last, int w) {
  const auto n = static_cast<int>(last - first);
  if (n > w) return put_stars(out, w);
  std::fill_n(out, w - n, ' ');
  std::copy(first, last, out + (w - n));
}

// The digits of v (I0 writes them all: w is then their number, at most 20).
int int_digits(long long v, char* buf) {
  return static_cast<int>(std::to_chars(buf, buf + 24, v).ptr - buf);
}

void put_int(char* out, long long v, int w) {
  char buf[24];
  const int n = int_digits(v, buf);
  put_right(out, buf, buf + n, w);
}

// ---------------------------------------------------------------------------
// Exact decimal rounding in integers.  A finite double a >= 0 is m 2^e with
// an integer m, so a 10^s is the ratio of two integers, and a 10^s rounded to
// an integer (ties to even) is their quotient, corrected by the remainder: the
// rounding of the exact binary value that to_chars does, in a few integer
// operations.  The terms are kept below 2^125; values and scales beyond that
// (|s| > 19, very small or very large values) are left to to_chars.

using Wide = unsigned __int128;

constexpr unsigned long long kPow10[20] = {1ULL,
                                           10ULL,
                                           100ULL,
                                           1000ULL,
                                           10000ULL,
                                           100000ULL,
                                           1000000ULL,
                                           10000000ULL,
                                           100000000ULL,
                                           1000000000ULL,
                                           10000000000ULL,
                                           100000000000ULL,
                                           1000000000000ULL,
                                           10000000000000ULL,
                                           100000000000000ULL,
                                           1000000000000000ULL,
                                           10000000000000000ULL,
                                           100000000000000000ULL,
                                           1000000000000000000ULL,
                                           10000000000000000000ULL};
constexpr int kMaxScale = 19;
constexpr int kMaxTermBits = 125;

int bit_length(Wide x) {
  const auto hi = static_cast<unsigned long long>(x >> 64);
  const auto lo = static_cast<unsigned long long>(x);
  if (hi != 0) return 128 - __builtin_clzll(hi);
  return lo != 0 ? 64 - __builtin_clzll(lo) : 0;
}

// a 10^s = num / den for a finite a >= 0; false when a term would be too large.
bool scaled_ratio(double a, int s, Wide& num, Wide& den) {
  if (s > kMaxScale || s < -kMaxScale) return false;
  unsigned long long bits = 0;
  std::memcpy(&bits, &a, sizeof bits);
  const int biased = static_cast<int>(bits >> 52 & 0x7ff);
  unsigned long long m = bits & ((1ULL << 52) - 1);
  int e = -1074;  // a subnormal: m 2^-1074
  if (biased != 0) {
    m |= 1ULL << 52;
    e = biased - 1075;
  }
  num = static_cast<Wide>(m) * (s > 0 ? kPow10[s] : 1ULL);
  den = s < 0 ? kPow10[-s] : 1ULL;
  if (e > 0) {
    if (bit_length(num) + e > kMaxTermBits) return false;
    num <<= e;
  } else if (e < 0) {
    if (bit_length(den) - e > kMaxTermBits) return false;
    den <<= -e;
  }
  return true;
}

// a 10^s rounded to an integer, ties to even, for a finite a >= 0; false when
// the terms are too large or the result reaches 10^19.
bool round_scaled(double a, int s, unsigned long long& out) {
  // The common case in 64 bits: a with a fractional part (m 2^e, e < 0)
  // scaled by at most 10^3, so that m 10^s < 2^63 and the quotient by 2^-e is
  // a shift.
  unsigned long long bits = 0;
  std::memcpy(&bits, &a, sizeof bits);
  const int biased = static_cast<int>(bits >> 52 & 0x7ff);
  const int k = 1075 - biased;  // -e for a normal a
  if (biased != 0 && s >= 0 && s <= 3 && k > 0 && k < 63) {
    const unsigned long long num = ((bits & ((1ULL << 52) - 1)) | 1ULL << 52) * kPow10[s];
    unsigned long long q = num >> k;
    const unsigned long long rem = num & ((1ULL << k) - 1);
    const unsigned long long half = 1ULL << (k - 1);
    if (rem > half || (rem == half && (q & 1) != 0)) ++q;
    out = q;
    return true;
  }
  Wide num = 0, den = 0;
  if (!scaled_ratio(a, s, num, den)) return false;
  Wide q = 0, rem = 0;
  if ((den & (den - 1)) == 0) {  // 2^k: the quotient is a shift
    const int k = bit_length(den) - 1;
    q = num >> k;
    rem = num & (den - 1);
  } else {
    q = num / den;
    rem = num % den;
  }
  const Wide twice = rem << 1;
  if (twice > den || (twice == den && (q & 1) != 0)) ++q;
  if (q >= kPow10[kMaxScale]) return false;
  out = static_cast<unsigned long long>(q);
  return true;
}

// The decimal digits of q, at least `count` of them (leading zeros), written
// so that they end at `end`; returns their first character.
char* digits_before(char* end, unsigned long long q, int count) {
  static constexpr char kPairs[] =
      "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
      "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
      "8081828384858687888990919293949596979899";
  char* p = end;
  for (; q >= 100; q /= 100, count -= 2) {  // two digits a division
    p -= 2;
    std::memcpy(p, kPairs + 2 * (q % 100), 2);
  }
  do {
    *--p = static_cast<char>('0' + q % 10);
    q /= 10;
    --count;
  } while (q != 0 || count > 0);
  return p;
}

// |v| to d decimals as to_chars writes it (digits, a point and the d
// decimals; no point for d = 0), ending at most at `limit`; the end, or
// nullptr when the integers cannot hold it.
char* fixed_digits_exact(double a, int d, char* start, char* limit) {
  unsigned long long q = 0;
  if (!round_scaled(a, d, q)) return nullptr;
  char tmp[24];
  char* const tmp_end = tmp + sizeof tmp;
  char* first = digits_before(tmp_end, q, d + 1);
  const long long n = tmp_end - first;
  if (n + 1 > limit - start) return nullptr;
  char* out = std::copy(first, tmp_end - d, start);
  if (d > 0) {
    *out++ = '.';
    out = std::copy(tmp_end - d, tmp_end, out);
  }
  return out;
}

// Fixed point: |v| rounded to d decimals (exact binary value, ties to even,
// as the Fortran runtime does); the zero before the point is dropped when the
// field has no room for it.  A negative value keeps its sign even when it
// rounds to zero.
void put_fixed(char* out, double v, int w, int d) {
  if (!std::isfinite(v)) return put_stars(out, w);
  // buf[0] is kept for the sign, the digits follow, and one column after
  // them for the point of F w.0.
  char buf[513];
  char* start = buf + 1;
  char* end = fixed_digits_exact(std::fabs(v), d, start, buf + 512);
  if (end == nullptr) {
    const auto done = std::to_chars(start, buf + 512, std::fabs(v), std::chars_format::fixed, d);
    if (done.ec != std::errc()) return put_stars(out, w);
    end = done.ptr;
  }
  if (d == 0) *end++ = '.';
  const bool negative = std::signbit(v);
  long long size = (end - start) + (negative ? 1 : 0);
  if (size > w && end - start > 1 && start[0] == '0' && start[1] == '.') {
    ++start;
    --size;
  }
  if (negative) *--start = '-';
  put_right(out, start, end, w);
}

// The sig significant digits of a > 0 and its exponent x (a ~ 0.d1d2... *
// 10^x) in integers; false when they cannot hold them.
bool sig_digits_exact(double a, int sig, std::string& digits, int& x) {
  if (sig > kMaxScale - 1 || !(a >= std::numeric_limits<double>::min())) return false;
  unsigned long long bits = 0;
  std::memcpy(&bits, &a, sizeof bits);
  const int e2 = static_cast<int>(bits >> 52 & 0x7ff) - 1023;  // 2^e2 <= a < 2^(e2+1)
  if (e2 > 70 || e2 < -70) return false;
  // floor(e2 log10 2): 10^p <= a < 10^(p+2), exactly one of the two decades.
  int p = (e2 * 78913) >> 18;
  if (p + 1 >= 0 && p + 1 <= kMaxScale) {
    // 10^(p+1) below 2^64 is a double exactly: the comparison is exact.
    if (a >= static_cast<double>(kPow10[p + 1])) ++p;
  } else {
    Wide num = 0, den = 0;
    if (!scaled_ratio(a, -(p + 1), num, den)) return false;
    if (num >= den) ++p;  // a >= 10^(p+1)
  }
  unsigned long long q = 0;
  if (!round_scaled(a, sig - 1 - p, q)) return false;
  if (q == kPow10[sig]) {  // rounded up into the next decade
    q = kPow10[sig - 1];
    ++p;
  }
  char tmp[24];
  char* const tmp_end = tmp + sizeof tmp;
  digits.assign(digits_before(tmp_end, q, sig), tmp_end);
  x = p + 1;
  return true;
}

// Decimal digits of |v| rounded to `sig` significant digits, and the decimal
// exponent x with |v| ~ 0.d1d2... * 10^x.  Zero gives sig zeros and x = 0.
void sig_digits(double v, int sig, std::string& digits, int& x) {
  if (v == 0.0) {
    digits.assign(static_cast<size_t>(sig), '0');
    x = 0;
    return;
  }
  if (sig_digits_exact(std::fabs(v), sig, digits, x)) return;
  // d.ddd...e+XX: the digits, a point, an exponent of at most three digits.
  char small[64];
  std::string large;
  char* buf = small;
  std::size_t room = sizeof small;
  if (static_cast<std::size_t>(sig) + 16 > room) {
    large.resize(static_cast<std::size_t>(sig) + 16);
    buf = &large[0];
    room = large.size();
  }
  const char* end =
      std::to_chars(buf, buf + room, std::fabs(v), std::chars_format::scientific, sig - 1).ptr;
  const char* e = std::find(static_cast<const char*>(buf), end, 'e');
  digits.clear();
  for (const char* c = buf; c != e; ++c) {
    if (*c != '.') digits += *c;
  }
  int expo = 0;
  for (const char* c = e + 2; c < end; ++c) expo = 10 * expo + (*c - '0');
  x = (e[1] == '-' ? -expo : expo) + 1;
}

// Exponent form under the scale factor k, from the significant digits of
// |v| and its exponent x (|v| ~ 0.digits * 10^x): k <= 0 writes 0.(|k|
// zeros)(d+k digits), k > 0 writes k digits, the point and d-k+1 digits.  The
// exponent is E+dd, or +ddd without the letter when it needs three digits.
void put_exp_digits(char* out, double v, int w, int k, const std::string& digits, int x) {
  const int expo = v == 0.0 ? 0 : x - k;
  const int ae = std::abs(expo);
  if (ae > 999) return put_stars(out, w);
  const bool negative = std::signbit(v);
  const bool lead_zero = k <= 0;
  // sign, the zero before the point (k <= 0), the mantissa, the exponent.
  const std::size_t room = digits.size() + static_cast<std::size_t>(k < 0 ? -k : 0) + 8;
  char small[64];
  std::string large;
  char* const text = room <= sizeof small ? small : &(large = std::string(room, ' '))[0];
  char* p = text;
  if (negative) *p++ = '-';
  if (lead_zero) {
    *p++ = '0';
    *p++ = '.';
    p = std::fill_n(p, -k, '0');
    p = std::copy(digits.begin(), digits.end(), p);
  } else {
    p = std::copy(digits.begin(), digits.begin() + k, p);
    *p++ = '.';
    p = std::copy(digits.begin() + k, digits.end(), p);
  }
  if (ae <= 99) *p++ = 'E';
  *p++ = expo < 0 ? '-' : '+';
  if (ae > 99) *p++ = static_cast<char>('0' + ae / 100);
  *p++ = static_cast<char>('0' + ae / 10 % 10);
  *p++ = static_cast<char>('0' + ae % 10);
  char* first = text;
  if (lead_zero && p - text > w) {  // the zero before the point goes first
    ++first;
    if (negative) *first = '-';
  }
  put_right(out, first, p, w);
}

void put_exp(char* out, double v, int w, int d, int k) {
  if (!std::isfinite(v)) return put_stars(out, w);
  if (k <= -d || k >= d + 2) return put_stars(out, w);
  const int sig = k <= 0 ? d + k : d + 1;
  thread_local std::string digits;  // work storage: one per thread, its capacity kept between calls
  int x = 0;
  sig_digits(v, sig, digits, x);
  put_exp_digits(out, v, w, k, digits, x);
}

// Fixed point in w-4 columns followed by 4 blanks; a value that does not fit
// (a field of 4 columns or fewer has no room at all) fills all w columns
// with asterisks.
void put_fixed_and_blanks(char* out, double v, int w, int d) {
  if (w <= 4) return put_stars(out, w);
  put_fixed(out, v, w - 4, d);
  if (std::find(out, out + (w - 4), '*') != out + (w - 4)) return put_stars(out, w);
  std::fill_n(out + (w - 4), 4, ' ');
}

// The fixed-point field of F(w-4).(d-x) followed by 4 blanks, made from the
// d significant digits of |v| and the x (0 to d) of them before the point.
// The rounding to d significant digits and the rounding to d-x decimals are
// the same rounding: at the same decimal place, or, where the rounding
// carried into a new leading digit (x one more than the unrounded value
// has), of a value within half a unit of the power of ten it rounds to, which
// the coarser place rounds to as well.
void put_fixed_from_digits(char* out, bool negative, const std::string& digits, int x, int w) {
  const int wf = w - 4;
  if (w <= 4) return put_stars(out, w);
  // F's digit buffer holds 511 characters.
  if (digits.size() + (x == 0 ? 2 : 1) > 511) return put_stars(out, w);
  // sign, a leading zero when no digit comes before the point, the digits
  // with the point after the first x.
  const bool lead_zero = x == 0;
  long long size = static_cast<long long>(digits.size()) + 1 + (negative ? 1 : 0) + (lead_zero ? 1 : 0);
  bool zero = lead_zero;
  if (size > wf && lead_zero && digits.size() > 0) {
    zero = false;
    --size;
  }
  if (size > wf) return put_stars(out, w);
  char* at = std::fill_n(out, wf - size, ' ');
  if (negative) *at++ = '-';
  if (zero) *at++ = '0';
  at = std::copy(digits.begin(), digits.begin() + x, at);
  *at++ = '.';
  at = std::copy(digits.begin() + x, digits.end(), at);
  std::fill_n(at, 4, ' ');
}

// General form: N is |v| rounded to d significant digits.  Zero and
// 0.1 <= N < 10^d take fixed point (the scale factor does not apply);
// anything else takes the exponent form.
void put_general(char* out, double v, int w, int d, int k) {
  if (!std::isfinite(v)) return put_stars(out, w);
  if (d == 0) return put_exp(out, v, w, d, k);
  if (v == 0.0) return put_fixed_and_blanks(out, v, w, d - 1);
  thread_local std::string digits;  // work storage: one per thread, its capacity kept between calls
  int x = 0;
  sig_digits(v, d, digits, x);
  // N = 0.digits * 10^x; 0.1 <= N < 10^d exactly when 0 <= x <= d, and x is
  // then the number of digits before the decimal point.
  if (x >= 0 && x <= d) return put_fixed_from_digits(out, std::signbit(v), digits, x, w);
  // Without a scale factor the exponent form has the same d digits.
  if (k == 0) return put_exp_digits(out, v, w, k, digits, x);
  put_exp(out, v, w, d, k);
}

// Shortest decimal text that reads back as the same double.
std::string short_real(double v) {
  if (std::isnan(v)) return "NaN";
  if (std::isinf(v)) return v < 0 ? "-Infinity" : "Infinity";
  char buf[64];
  for (int p = 1; p <= 17; ++p) {
    std::snprintf(buf, sizeof buf, "%.*g", p, v);
    if (std::strtod(buf, nullptr) == v) break;
  }
  return buf;
}

std::string value_text(const FVal& v) {
  switch (v.kind()) {
    case FVal::Kind::Int: return std::to_string(v.as_int());
    case FVal::Kind::Real: return short_real(v.as_real());
    case FVal::Kind::Text: return v.as_text();
  }
  return std::string();
}

// ---------------------------------------------------------------------------
// Layout parsing.

enum class Op { Literal, Tab, TabLeft, TabRight, Skip, Int, Fixed, Exp, General, Text, Slash, Scale, Colon, Group };

struct Item {
  Op op = Op::Literal;
  int rep = 1;
  int w = -1;  // field width; -1 for A without a width
  int d = 0;
  std::string text;          // literal
  std::vector<Item> items;   // group
};

class Parser {
 public:
  explicit Parser(std::string_view s) : s_(s) {}

  std::vector<Item> parse_layout() {
    skip_blanks();
    if (at_end() || s_[p_] != '(') fail("a layout begins with '('");
    ++p_;
    std::vector<Item> items = parse_list();
    skip_blanks();
    if (!at_end()) fail("text after the closing parenthesis");
    return items;
  }

 private:
  [[noreturn]] void fail(const std::string& why) const {
    throw std::invalid_argument("layout \"" + std::string(s_) + "\": " + why);
  }
  bool at_end() const { return p_ >= s_.size(); }
  void skip_blanks() {
    while (!at_end() && std::isspace(static_cast<unsigned char>(s_[p_]))) ++p_;
  }
  char peek() {
    skip_blanks();
    return at_end() ? '\0' : static_cast<char>(std::toupper(static_cast<unsigned char>(s_[p_])));
  }
  bool digit_next() {
    skip_blanks();
    return !at_end() && std::isdigit(static_cast<unsigned char>(s_[p_]));
  }
  int number() {
    if (!digit_next()) fail("a number is missing");
    int v = 0;
    while (digit_next()) {
      const int digit = s_[p_] - '0';
      if (v > (std::numeric_limits<int>::max() - digit) / 10) fail("a number is too large");
      v = v * 10 + digit;
      ++p_;
    }
    return v;
  }

  // Items up to and including the closing parenthesis of the current list.
  std::vector<Item> parse_list() {
    std::vector<Item> items;
    for (;;) {
      const char c = peek();
      if (c == '\0') fail("missing ')'");
      if (c == ')') {
        ++p_;
        return items;
      }
      if (c == ',') {
        ++p_;
        continue;
      }
      parse_item(items);
    }
  }

  void parse_item(std::vector<Item>& items) {
    bool negative = false;
    if (peek() == '-' || peek() == '+') {
      negative = peek() == '-';
      ++p_;
    }
    const bool has_count = digit_next();
    const int count = has_count ? number() : 1;
    const char c = peek();
    Item it;
    it.rep = count;
    if (c == '\'' || c == '"') {
      it.text = literal();
      it.rep = 1;
    } else if (c == '(') {
      ++p_;
      it.op = Op::Group;
      it.items = parse_list();
    } else if (c == 'P') {
      ++p_;
      it.op = Op::Scale;
      it.w = negative ? -count : count;
      it.rep = 1;
    } else if (c == 'X') {
      ++p_;
      it.op = Op::Skip;
      it.w = has_count ? count : (digit_next() ? number() : 1);
      it.rep = 1;
    } else if (c == 'T') {
      ++p_;
      it.op = Op::Tab;
      if (peek() == 'L') {
        ++p_;
        it.op = Op::TabLeft;
      } else if (peek() == 'R') {
        ++p_;
        it.op = Op::TabRight;
      }
      it.w = number();
      it.rep = 1;
    } else if (c == '/') {
      ++p_;
      it.op = Op::Slash;
    } else if (c == ':') {
      ++p_;
      it.op = Op::Colon;
      it.rep = 1;
    } else if (c == 'I' || c == 'F' || c == 'E' || c == 'G' || c == 'A') {
      ++p_;
      it.op = c == 'I' ? Op::Int : c == 'F' ? Op::Fixed : c == 'E' ? Op::Exp : c == 'G' ? Op::General : Op::Text;
      if (c == 'A') {
        it.w = digit_next() ? number() : -1;
      } else {
        it.w = number();
        if (c != 'I') {
          if (peek() != '.') fail("a real field needs its decimals");
          ++p_;
          it.d = number();
        }
      }
    } else {
      fail(std::string("unknown item at '") + c + "'");
    }
    if (negative && it.op != Op::Scale) fail("a sign belongs only to a scale factor");
    items.push_back(std::move(it));
  }

  std::string literal() {
    const char q = s_[p_++];
    std::string out;
    for (;;) {
      if (at_end()) fail("unterminated literal");
      const char c = s_[p_++];
      if (c == q) {
        if (!at_end() && s_[p_] == q) {
          out += q;
          ++p_;
          continue;
        }
        return out;
      }
      out += c;
    }
  }

  std::string_view s_;
  size_t p_ = 0;
};

// ---------------------------------------------------------------------------
// Writing.

class Writer {
 public:
  // The lines are appended to `out`.
  Writer(const FVal* vals, size_t n, std::string& out)
      : vals_(vals), n_(n), out_(out), line_(out.size()) {}

  void run(const std::vector<Item>& layout) {
    size_t revert = 0;  // the last top-level group, where the layout starts over
    for (size_t i = 0; i < layout.size(); ++i) {
      if (layout[i].op == Op::Group) revert = i;
    }
    run_items(layout, 0);
    while (!done_ && next_ < n_) {
      const size_t before = next_;
      end_line();
      run_items(layout, revert);
      if (next_ == before) break;  // a layout without value fields
    }
    end_line();
  }

 private:
  void run_items(const std::vector<Item>& items, size_t from) {
    for (size_t i = from; i < items.size() && !done_; ++i) {
      const Item& it = items[i];
      for (int r = 0; r < it.rep && !done_; ++r) run_item(it);
    }
  }

  void run_item(const Item& it) {
    switch (it.op) {
      case Op::Literal: put(it.text); break;
      case Op::Tab: pos_ = static_cast<size_t>(it.w > 1 ? it.w - 1 : 0); break;
      case Op::TabLeft: pos_ = pos_ > static_cast<size_t>(it.w) ? pos_ - it.w : 0; break;
      case Op::TabRight:
      case Op::Skip: pos_ += static_cast<size_t>(it.w); break;
      case Op::Slash: end_line(); break;
      case Op::Scale: scale_ = it.w; break;
      case Op::Colon: done_ = next_ >= n_; break;
      case Op::Group: run_items(it.items, 0); break;
      default:
        if (next_ >= n_) {
          done_ = true;
        } else {
          put_field(it, vals_[next_++]);
        }
    }
  }

  // A text field: the text, cut or right-aligned to the width when it has one.
  void put_text(const Item& it, const FVal& v) {
    const std::string s = value_text(v);
    if (it.w < 0) return put(s.data(), s.size());
    const auto w = static_cast<size_t>(it.w);
    if (s.size() >= w) return put(s.data(), w);
    std::string field(w - s.size(), ' ');
    field += s;
    put(field.data(), field.size());
  }

  // A numeric field, built in a buffer of its w columns.
  void put_field(const Item& it, const FVal& v) {
    if (it.op == Op::Text) return put_text(it, v);
    const int w = it.w;
    long long iv = 0;  // the value of an I field
    bool overflow = false;
    if (it.op == Op::Int && v.kind() != FVal::Kind::Text) {
      const double r = v.kind() == FVal::Kind::Int ? 0.0 : std::trunc(v.as_real());
      overflow = v.kind() != FVal::Kind::Int && (!std::isfinite(r) || std::fabs(r) > 9.0e18);
      iv = v.kind() == FVal::Kind::Int ? v.as_int() : overflow ? 0 : static_cast<long long>(r);
      if (w == 0 && !overflow) {  // I0: as many columns as the digits need
        char digits[24];
        return put(digits, static_cast<size_t>(int_digits(iv, digits)));
      }
    }
    char small[64];
    std::string large;
    char* const out = w <= 64 ? small : &(large = std::string(static_cast<size_t>(w), ' '))[0];
    if (v.kind() == FVal::Kind::Text || overflow) {
      put_stars(out, w);
    } else if (it.op == Op::Int) {
      put_int(out, iv, w);
    } else {
      const double x = v.kind() == FVal::Kind::Int ? static_cast<double>(v.as_int()) : v.as_real();
      switch (it.op) {
        case Op::Fixed: put_fixed(out, x, w, it.d); break;
        case Op::Exp: put_exp(out, x, w, it.d, scale_); break;
        default: put_general(out, x, w, it.d, scale_);
      }
    }
    put(out, static_cast<size_t>(w));
  }

  void put(const std::string& s) { put(s.data(), s.size()); }
  void put(const char* s, size_t n) {
    const size_t at = line_ + pos_;
    if (out_.size() < at) out_.append(at - out_.size(), ' ');
    if (out_.size() == at) {
      out_.append(s, n);
    } else {
      out_.replace(at, std::min(n, out_.size() - at), s, n);
    }
    pos_ += n;
  }

  void end_line() {
    out_ += '\n';
    line_ = out_.size();
    pos_ = 0;
  }

  const FVal* vals_;
  size_t n_;
  size_t next_ = 0;
  bool done_ = false;
  int scale_ = 0;
  std::string& out_;
  size_t line_;  // where the current line begins in out_
  size_t pos_ = 0;
};

// ---------------------------------------------------------------------------
// Parsed layouts, kept by their text: the program writes a few score
// layouts over and over.  Layouts made at run time could be without number,
// so a full cache starts over.

struct ParsedLayout {
  std::string text;  // the key views this text
  std::vector<Item> items;
};

constexpr std::size_t kMaxKeptLayouts = 512;

const std::vector<Item>& parsed_layout(std::string_view layout) {
  // One cache per thread, so that analyses on several threads neither share
  // nor race on it.
  thread_local std::unordered_map<std::string_view, std::unique_ptr<ParsedLayout>> kept;
  // The layout asked for last, found without hashing: a table asks for the
  // same layout line after line.
  thread_local const ParsedLayout* latest = nullptr;
  if (latest != nullptr && std::string_view(latest->text) == layout) return latest->items;
  const auto found = kept.find(layout);
  if (found != kept.end()) {
    latest = found->second.get();
    return latest->items;
  }
  auto parsed = std::make_unique<ParsedLayout>();
  parsed->items = Parser(layout).parse_layout();
  parsed->text = std::string(layout);
  if (kept.size() >= kMaxKeptLayouts) kept.clear();
  const std::string_view key = parsed->text;
  latest = kept.emplace(key, std::move(parsed)).first->second.get();
  return latest->items;
}

thread_local std::ostream* g_console = nullptr;  // each thread redirects its own console
thread_local std::istream* g_keyboard = nullptr;

}  // namespace

std::string fwrite(std::string_view layout, std::initializer_list<FVal> values) {
  std::string out;
  Writer(values.begin(), values.size(), out).run(parsed_layout(layout));
  return out;
}

std::string fwrite_vec(std::string_view layout, const std::vector<FVal>& values) {
  std::string out;
  Writer(values.data(), values.size(), out).run(parsed_layout(layout));
  return out;
}

void fwrite_append(std::string& out, std::string_view layout, std::initializer_list<FVal> values) {
  Writer(values.begin(), values.size(), out).run(parsed_layout(layout));
}

std::string list_line(std::initializer_list<FVal> items) {
  std::string line = " ";
  for (const FVal& v : items) {
    if (v.kind() != FVal::Kind::Text && line.back() != ' ') line += ' ';
    line += value_text(v);
  }
  line += '\n';
  return line;
}

void console(std::initializer_list<FVal> items) { console_text(list_line(items)); }

namespace {
thread_local unsigned long g_console_writes = 0;
}  // namespace

unsigned long console_writes() { return g_console_writes; }

void console_text(std::string_view lines) {
  ++g_console_writes;
  std::ostream& os = console_stream();
  errno = 0;
  os << lines;
  os.flush();
  if (os) return;
  // A console closed or full (a pipe whose reader has gone, a full device)
  // loses only its lines: the run goes on and its outputs hold the results.
  // The first failure is kept for the analysis, which warns of it.
  const int err = errno;
  os.clear();
  ConsoleFailure& failure = ThreadCurrent<ConsoleFailure>::get();
  if (!failure.failed) failure = {true, err != 0 ? std::string(std::strerror(err)) : std::string()};
}

std::ostream& console_stream() { return g_console ? *g_console : std::cout; }
void set_console_stream(std::ostream* os) { g_console = os; }
std::istream& keyboard_stream() { return g_keyboard ? *g_keyboard : std::cin; }
void set_keyboard_stream(std::istream* is) { g_keyboard = is; }

void pause_for_keyboard_line() {
  if (g_keyboard == nullptr && ::isatty(STDIN_FILENO) == 0) return;
  std::string line;
  std::getline(keyboard_stream(), line);
}

}  // namespace torrenta
