/*
 * Turns JSON text into a list of JsonValue trees by recursive descent, or throws ImportError at
 * the first fault. One JsonReader walks the text with a single position. value looks at the next
 * character and hands over to object, array, string or number, and the first two call value again
 * for what they hold. Numbers stay as written, so callers decide how to convert them. The line
 * count and line start move along with the position, and both the messages and each value's
 * recorded place come from them.
 */
#include "import/json_text.h"

#include <cstring>

#include "import/peak_file.h"

namespace torrenta {

namespace {

// Each parsing method starts at pos_ and leaves it just past what it read. Faults leave through
// fail, so a caller never has to test for a half-read value.
class JsonReader {
 public:
  explicit JsonReader(const std::string& text) : s_(text) {}

  // Blanks are skipped before each test of the position, so trailing white space does not count as
  // the start of another value. Values follow one another without a comma, which lets several
  // saved pages stand in one text.
  std::vector<JsonValue> all() {
    if (s_.size() > kMaxJsonBytes) fail("the text is longer than " + std::to_string(kMaxJsonBytes) + " bytes");
    if (s_.compare(0, 3, "\xEF\xBB\xBF") == 0) pos_ = 3;  // a byte-order mark
    std::vector<JsonValue> values;
    for (skip_blanks(); pos_ < s_.size(); skip_blanks()) values.push_back(value(0));
    if (values.empty()) fail("no JSON value");
    return values;
  }

 private:
  // The column counts bytes from the start of the current line: with line_start_ 10 and pos_ 12 it
  // is 3.
  [[noreturn]] void fail(const std::string& what) const {
    throw ImportError(line_, "column " + std::to_string(pos_ - line_start_ + 1) + ": " + what);
  }

  bool at_end() const { return pos_ >= s_.size(); }
  // Gives '\0' at the end of the text, which matches none of the characters the grammar tests for,
  // so callers can look ahead without checking the end first.
  char peek() const { return at_end() ? '\0' : s_[pos_]; }

  // Lines are counted here alone. That is enough because string refuses a raw newline, and no
  // other token can hold one.
  void skip_blanks() {
    while (!at_end()) {
      const char c = s_[pos_];
      if (c == '\n') {
        ++line_;
        line_start_ = ++pos_;
      } else if (c == ' ' || c == '\t' || c == '\r') {
        ++pos_;
      } else {
        return;
      }
    }
  }

  void expect(char c, const char* what) {
    skip_blanks();
    if (at_end()) fail(std::string("the text ends where ") + what + " is expected: it is cut short");
    if (peek() != c) fail(std::string("expected ") + what);
    ++pos_;
  }

  // The place is noted before the value is read, so later messages about it point at its beginning
  // rather than its end.
  JsonValue value(int depth) {
    skip_blanks();
    JsonValue v;
    v.line = line_;
    v.column = static_cast<int>(pos_ - line_start_ + 1);
    const char c = peek();
    if (c == '{' || c == '[') {
      // The outermost array has depth 0, so 64 levels are accepted and the 65th, at depth 64, is
      // refused. This bounds the recursion, and with it the stack used on hostile nesting.
      if (depth >= kMaxJsonDepth) fail("arrays and objects nested deeper than " + std::to_string(kMaxJsonDepth));
      ++pos_;
      c == '{' ? object(v, depth + 1) : array(v, depth + 1);
    } else if (c == '"') {
      v.kind = JsonValue::String;
      v.text = string();
    } else if (c == '-' || (c >= '0' && c <= '9')) {
      v.kind = JsonValue::Number;
      v.text = number();
    } else if (word("true") || word("false")) {
      v.kind = JsonValue::Bool;
      v.text = s_[pos_ - 2] == 'u' ? "true" : "false";  // tr(u)e, fal(s)e
    } else if (!word("null")) {
      fail(at_end() ? "the text ends where a value is expected: it is cut short" : "expected a value");
    }
    return v;
  }

  // Moves pos_ only on a full match, so the caller can try one word after another from the same
  // place.
  bool word(const char* w) {
    const std::size_t n = std::strlen(w);
    if (s_.compare(pos_, n, w) != 0) return false;
    pos_ += n;
    return true;
  }

  void array(JsonValue& v, int depth) {
    v.kind = JsonValue::Array;
    skip_blanks();
    if (peek() == ']') {
      ++pos_;
      return;
    }
    while (true) {
      // A trailing comma fails here: in [1,] the value after the comma would begin with ']', which
      // value refuses.
      v.items.push_back(value(depth));
      skip_blanks();
      if (peek() == ']') break;
      expect(',', "',' or ']' in an array");
    }
    ++pos_;
  }

  void object(JsonValue& v, int depth) {
    v.kind = JsonValue::Object;
    skip_blanks();
    if (peek() == '}') {
      ++pos_;
      return;
    }
    while (true) {
      skip_blanks();
      if (peek() != '"') fail("expected a name in quotes in an object");
      std::string name = string();
      // Checked before the member's value is read, so the fault is reported at the repeated name.
      // Since names are unique, find can stop at its first match.
      if (v.find(name) != nullptr) fail("the name \"" + name + "\" is given twice in one object");
      expect(':', "':' after a name");
      v.members.emplace_back(std::move(name), value(depth));
      skip_blanks();
      if (peek() == '}') break;
      expect(',', "',' or '}' in an object");
    }
    ++pos_;
  }

  std::string number() {
    const std::size_t start = pos_;
    auto digits = [&] {
      const std::size_t from = pos_;
      while (peek() >= '0' && peek() <= '9') ++pos_;
      return pos_ > from;
    };
    if (peek() == '-') ++pos_;
    // A leading zero ends the whole part. In [01] the number is 0, and the array then finds 1
    // where it expects a comma or bracket.
    if (peek() == '0') ++pos_;
    else if (!digits()) fail("a number without digits");
    if (peek() == '.') {
      ++pos_;
      if (!digits()) fail("a number without digits after its decimal point");
    }
    if (peek() == 'e' || peek() == 'E') {
      ++pos_;
      if (peek() == '+' || peek() == '-') ++pos_;
      if (!digits()) fail("a number without digits in its exponent");
    }
    return s_.substr(start, pos_ - start);
  }

  // Reads four digits of either case, first digit highest: 00e9 gives 14 * 16 + 9 = 233. The end
  // of the text counts as a wrong digit, because peek gives '\0' there.
  unsigned hex4() {
    unsigned u = 0;
    for (int i = 0; i < 4; ++i, ++pos_) {
      const char c = peek();
      const int d = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
      if (d < 0) fail("\\u must be followed by four hexadecimal digits");
      u = u * 16 + static_cast<unsigned>(d);
    }
    return u;
  }

  // A \u escape (after the u), with the second half of a surrogate pair.
  void unicode_escape(std::string& out) {
    unsigned u = hex4();
    if (u >= 0xDC00 && u <= 0xDFFF) fail("a \\u escape of a lone second half of a surrogate pair");
    if (u >= 0xD800 && u <= 0xDBFF) {
      if (!word("\\u")) fail("a \\u escape of a lone first half of a surrogate pair");
      const unsigned low = hex4();
      if (low < 0xDC00 || low > 0xDFFF) fail("a \\u escape of a lone first half of a surrogate pair");
      // Each half carries ten bits. For D83D and DE00 this is 0x10000 + (0x3D << 10) + 0x200 =
      // 0x1F600, which the last branch below writes as the four bytes F0 9F 98 80.
      u = 0x10000 + ((u - 0xD800) << 10) + (low - 0xDC00);
    }
    if (u < 0x80) {
      out += static_cast<char>(u);
    } else if (u < 0x800) {
      out += static_cast<char>(0xC0 | (u >> 6));
      out += static_cast<char>(0x80 | (u & 0x3F));
    } else if (u < 0x10000) {
      out += static_cast<char>(0xE0 | (u >> 12));
      out += static_cast<char>(0x80 | ((u >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (u & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (u >> 18));
      out += static_cast<char>(0x80 | ((u >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((u >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (u & 0x3F));
    }
  }

  // One character of UTF-8 beginning with the byte `lead` (0x80 or above),
  // in its shortest form and not a surrogate.
  void utf8_character(std::string& out) {
    const auto lead = static_cast<unsigned char>(s_[pos_]);
    // n is the number of bytes after the lead. Continuation bytes, C0, C1 and anything above F4
    // cannot begin a character and give -1. The length test comes before any following byte is
    // read.
    const int n = lead >= 0xC2 && lead <= 0xDF ? 1 : lead >= 0xE0 && lead <= 0xEF ? 2 : lead >= 0xF0 && lead <= 0xF4 ? 3 : -1;
    if (n < 0 || pos_ + static_cast<std::size_t>(n) >= s_.size()) fail("a string that is not UTF-8");
    const auto second = static_cast<unsigned char>(s_[pos_ + 1]);
    // These leads allow a narrower second byte: below the limit E0 and F0 would spell a character
    // that has a shorter form, above it ED would give a surrogate and F4 a value past 10FFFF.
    const bool overlong_or_out = (lead == 0xE0 && second < 0xA0) || (lead == 0xED && second > 0x9F) ||
                                 (lead == 0xF0 && second < 0x90) || (lead == 0xF4 && second > 0x8F);
    for (int i = 1; i <= n; ++i)
      if ((static_cast<unsigned char>(s_[pos_ + static_cast<std::size_t>(i)]) & 0xC0) != 0x80 || overlong_or_out)
        fail("a string that is not UTF-8");
    out.append(s_, pos_, static_cast<std::size_t>(n) + 1);
    pos_ += static_cast<std::size_t>(n) + 1;
  }

  std::string string() {
    ++pos_;  // the opening quote
    std::string out;
    while (true) {
      if (at_end()) fail("a string without its closing quote: the text is cut short");
      const char c = s_[pos_];
      if (c == '"') break;
      if (static_cast<unsigned char>(c) < 0x20) fail("a control character inside a string");
      if (static_cast<unsigned char>(c) >= 0x80) {
        utf8_character(out);
        continue;
      }
      ++pos_;
      if (c != '\\') {
        out += c;
        continue;
      }
      const char e = peek();
      ++pos_;
      const char* escapes = "\"\\/bfnrt";
      const char* meant = "\"\\/\b\f\n\r\t";
      // strchr would match a zero byte with the terminator of `escapes`, so '\0', which is also
      // what peek gives at the end of the text, is sent to the failure instead.
      const char* at = e == '\0' ? nullptr : std::strchr(escapes, e);
      if (e == 'u') unicode_escape(out);
      else if (at != nullptr) out += meant[at - escapes];
      else fail("an unknown escape in a string");
    }
    ++pos_;
    return out;
  }

  // Held by reference, so the text must outlive the reader.
  const std::string& s_;
  std::size_t pos_ = 0;
  std::size_t line_start_ = 0;
  int line_ = 1;
};

}  // namespace

const JsonValue* JsonValue::find(const std::string& name) const {
  for (const auto& m : members)
    if (m.first == name) return &m.second;
  return nullptr;
}

const char* kind_name(JsonValue::Kind kind) {
  // In the order of JsonValue::Kind, whose value is the index. A kind added or moved there needs
  // the same change here.
  static const char* const names[] = {"null", "true or false", "a number", "a string", "an array", "an object"};
  return names[kind];
}

std::vector<JsonValue> read_json_values(const std::string& text) { return JsonReader(text).all(); }

}  // namespace torrenta
