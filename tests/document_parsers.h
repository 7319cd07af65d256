// Small strict parsers for the tests of the machine-readable outputs: a JSON
// reader and an XML well-formedness checker.  Each throws std::runtime_error
// with the offset of the first fault.
#pragma once

#include <cctype>
#include <cstdlib>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace testdoc {

// ---- JSON ----------------------------------------------------------------

struct Json {
  // Tells which of the fields below holds the value; the others keep their defaults.
  enum Kind { Null, Bool, Number, String, Array, Object } kind = Null;
  bool b = false;
  double num = 0.0;
  std::string str;
  std::vector<Json> items;
  std::map<std::string, Json> members;

  // Throws for a missing key instead of adding it as std::map's own operator[] would, so a test
  // that asks for an absent member fails with its name.
  const Json& operator[](const std::string& key) const {
    auto it = members.find(key);
    if (kind != Object || it == members.end()) throw std::runtime_error("no member " + key);
    return it->second;
  }
  const Json& operator[](std::size_t i) const {
    if (kind != Array || i >= items.size()) throw std::runtime_error("no item");
    return items[i];
  }
};

// A recursive descent reader: value() looks at the first character and hands over to object(),
// array(), string() or number(), and the first two call value() again for their contents. They
// share pos_, which stands on the first character of the item at entry and just past its last at
// return.
class JsonReader {
 public:
  explicit JsonReader(const std::string& text) : s_(text) {}
  Json document() {
    // value() stops at the end of the first value, so anything but blanks after it has to be
    // rejected here.
    Json v = value();
    blanks();
    if (pos_ != s_.size()) fail("text after the document");
    return v;
  }

 private:
  // Being noreturn, it lets the callers go on as if the check had passed, with no return after a
  // failure.
  [[noreturn]] void fail(const std::string& what) {
    throw std::runtime_error("JSON: " + what + " at offset " + std::to_string(pos_));
  }
  void blanks() {
    while (pos_ < s_.size() && std::isspace(static_cast<unsigned char>(s_[pos_]))) ++pos_;
  }
  // Moves pos_ only on a match. It compares a prefix, so "nullx" is taken as null and the x left
  // over is refused by the caller, in document() as text after the document.
  bool take(const char* word) {
    std::string w(word);
    if (s_.compare(pos_, w.size(), w) != 0) return false;
    pos_ += w.size();
    return true;
  }
  Json value() {
    blanks();
    if (pos_ >= s_.size()) fail("unexpected end");
    Json v;
    char c = s_[pos_];
    if (c == '{') return object();
    if (c == '[') return array();
    if (c == '"') {
      v.kind = Json::String;
      v.str = string();
    } else if (take("null")) {
      v.kind = Json::Null;
    } else if (take("true") || take("false")) {
      v.kind = Json::Bool;
      // Both words end in e, and the letter before it tells them apart: u in "true", s in "false".
      v.b = s_[pos_ - 1] == 'e' && s_[pos_ - 2] == 'u';
    } else {
      // Whatever no branch above has claimed ends up here, so a stray letter is reported as a bad
      // number.
      v.kind = Json::Number;
      v.num = number();
    }
    return v;
  }
  double number() {
    std::size_t start = pos_;
    if (s_[pos_] == '-') ++pos_;
    if (pos_ >= s_.size() || !std::isdigit(static_cast<unsigned char>(s_[pos_]))) fail("bad number");
    // A leading zero stands alone: of "012" just the 0 is read, and the caller then fails on the
    // 1.
    if (s_[pos_] == '0') ++pos_;
    else while (pos_ < s_.size() && std::isdigit(static_cast<unsigned char>(s_[pos_]))) ++pos_;
    if (pos_ < s_.size() && s_[pos_] == '.') {
      ++pos_;
      // At the end of the text s_[pos_] is the terminating null character, which is no digit, so
      // "1." fails here without a separate length check.
      if (!std::isdigit(static_cast<unsigned char>(s_[pos_]))) fail("bad fraction");
      while (pos_ < s_.size() && std::isdigit(static_cast<unsigned char>(s_[pos_]))) ++pos_;
    }
    if (pos_ < s_.size() && (s_[pos_] == 'e' || s_[pos_] == 'E')) {
      ++pos_;
      if (s_[pos_] == '+' || s_[pos_] == '-') ++pos_;
      if (!std::isdigit(static_cast<unsigned char>(s_[pos_]))) fail("bad exponent");
      while (pos_ < s_.size() && std::isdigit(static_cast<unsigned char>(s_[pos_]))) ++pos_;
    }
    return std::strtod(s_.substr(start, pos_ - start).c_str(), nullptr);
  }
  // Starts on the opening quote and ends past the closing one. An escaped quote does not end the
  // loop, since the escape branch consumes it together with its backslash.
  std::string string() {
    ++pos_;
    std::string out;
    while (pos_ < s_.size() && s_[pos_] != '"') {
      char c = s_[pos_++];
      if (static_cast<unsigned char>(c) < 0x20) fail("control character in string");
      if (c == '\\') {
        char e = s_[pos_++];
        if (e == 'u') {
          out += static_cast<char>(std::strtol(s_.substr(pos_, 4).c_str(), nullptr, 16));
          pos_ += 4;
        } else if (e == 'n') out += '\n';
        else if (e == 't') out += '\t';
        else if (e == '"' || e == '\\' || e == '/') out += e;
        else fail("bad escape");
      } else {
        out += c;
      }
    }
    if (pos_ >= s_.size()) fail("unterminated string");
    ++pos_;
    return out;
  }
  Json array() {
    Json v;
    v.kind = Json::Array;
    ++pos_;
    blanks();
    // The empty array is settled before the loop, because after a comma a value must follow: in
    // "[1,]" value() meets the ] and fails.
    if (take("]")) return v;
    for (;;) {
      v.items.push_back(value());
      blanks();
      if (take("]")) return v;
      if (!take(",")) fail("expected , or ]");
    }
  }
  Json object() {
    Json v;
    v.kind = Json::Object;
    ++pos_;
    blanks();
    if (take("}")) return v;
    for (;;) {
      blanks();
      // Also refuses a trailing comma: in {"a":1,} the loop comes back here and finds the closing
      // brace instead of a key.
      if (pos_ >= s_.size() || s_[pos_] != '"') fail("expected a key");
      std::string key = string();
      blanks();
      if (!take(":")) fail("expected :");
      // Checked before the assignment, which would silently replace the earlier value.
      if (v.members.count(key)) fail("duplicate key " + key);
      v.members[key] = value();
      blanks();
      if (take("}")) return v;
      if (!take(",")) fail("expected , or }");
    }
  }
  // A reference, so the text has to outlive the reader. The Json returned holds its own copies.
  const std::string& s_;
  std::size_t pos_ = 0;
};

inline Json parse_json(const std::string& text) { return JsonReader(text).document(); }

// ---- CSV -----------------------------------------------------------------

// Reads a comma-separated text as RFC 4180 writes it: records end at a line
// break, a field is bare (no quote in it) or quoted, a quote inside a quoted
// field is doubled, and a quoted field ends at its closing quote.  Returns
// the records with their fields unquoted; the last record may end without a
// line break.
inline std::vector<std::vector<std::string>> parse_csv(const std::string& s) {
  std::vector<std::vector<std::string>> records;
  std::vector<std::string> record;
  std::string field;
  std::size_t pos = 0;
  // Captures pos by reference, so the offset reported is the one at the time of the failure.
  auto fail = [&](const std::string& what) {
    throw std::runtime_error("CSV: " + what + " at offset " + std::to_string(pos));
  };
  while (pos < s.size()) {
    if (s[pos] == '"') {
      for (++pos;; ++pos) {
        if (pos >= s.size()) fail("unterminated quoted field");
        // Of a doubled quote the first is stored and passed here, and the loop's ++pos passes the
        // second: "a""b" gives a"b. Commas and line breaks inside the quotes are stored like other
        // characters.
        if (s[pos] == '"' && pos + 1 < s.size() && s[pos + 1] == '"') field += s[pos++];
        else if (s[pos] == '"') break;
        else field += s[pos];
      }
      ++pos;
      if (pos < s.size() && s[pos] != ',' && s[pos] != '\n') fail("text after a closing quote");
    } else {
      while (pos < s.size() && s[pos] != ',' && s[pos] != '\n') {
        if (s[pos] == '"') fail("quote inside a bare field");
        field += s[pos++];
      }
    }
    record.push_back(field);
    field.clear();
    if (pos < s.size() && s[pos] == '\n') {
      records.push_back(record);
      record.clear();
    }
    // Steps over the comma or line break. After a last field without either, pos becomes s.size()
    // + 1, which ends the loop and keeps the next test from matching.
    ++pos;
    // A comma at the very end still has an empty field after it, which the loop would not reach:
    // "a," gives the two fields "a" and "".
    if (pos == s.size() && s.back() == ',') record.push_back("");
  }
  // Nothing is pending after a final line break, so it adds no extra record. An empty line inside
  // the text does count, as a record with one empty field.
  if (!record.empty()) records.push_back(record);
  return records;
}

// ---- XML -----------------------------------------------------------------

struct XmlElement {
  std::string name;
  // The values as written between the quotes; unlike text, their entities are not decoded.
  std::map<std::string, std::string> attributes;
  std::string text;  // the character data directly inside it, entities decoded
};

// Goes through the text once and does not look again at what it has decoded, so "&amp;lt;" becomes
// "&lt;" and not "<".
inline std::string xml_decoded(const std::string& s) {
  static const std::pair<const char*, char> kEntities[] = {
      {"&amp;", '&'}, {"&lt;", '<'}, {"&gt;", '>'}, {"&quot;", '"'}, {"&apos;", '\''}};
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    bool done = false;
    for (const auto& e : kEntities)
      if (!done && s.compare(i, std::string(e.first).size(), e.first) == 0) {
        out += e.second;
        i += std::string(e.first).size() - 1;
        done = true;
      }
    if (!done) out += s[i];
  }
  return out;
}

// Checks that the text is a well-formed XML document (one root element,
// balanced tags, quoted attributes, known entities) and returns its elements
// in document order.
inline std::vector<XmlElement> parse_xml(const std::string& s) {
  std::vector<XmlElement> elements;
  std::vector<std::string> open;
  // Indexes, not pointers, because push_back on elements may move its entries. This stack grows
  // and shrinks together with open.
  std::vector<std::size_t> open_index;  // the entries of `elements` still open
  std::size_t pos = 0;
  int roots = 0;
  auto fail = [&](const std::string& what) {
    throw std::runtime_error("XML: " + what + " at offset " + std::to_string(pos));
  };
  auto name_at = [&](std::size_t& p) {
    std::size_t b = p;
    while (p < s.size() && (std::isalnum(static_cast<unsigned char>(s[p])) || s[p] == '-' || s[p] == ':' || s[p] == '_'))
      ++p;
    if (p == b) fail("expected a name");
    return s.substr(b, p - b);
  };
  auto check_text = [&](std::size_t b, std::size_t e) {
    for (std::size_t i = b; i < e; ++i) {
      // Text between tags stops before the next <, so this test bites on attribute values.
      if (s[i] == '<') fail("stray <");
      if (s[i] == '&') {
        std::size_t semi = s.find(';', i);
        // An & with no semicolon after it gives an empty name, which fails like an unknown entity.
        std::string ent = semi == std::string::npos ? "" : s.substr(i, semi - i + 1);
        if (ent != "&amp;" && ent != "&lt;" && ent != "&gt;" && ent != "&quot;" && ent != "&apos;") fail("bad entity");
      }
    }
  };
  if (s.compare(0, 5, "<?xml") == 0) pos = s.find("?>") + 2;
  while (pos < s.size()) {
    std::size_t lt = s.find('<', pos);
    if (lt == std::string::npos) {
      check_text(pos, s.size());
      for (std::size_t i = pos; i < s.size(); ++i)
        if (!std::isspace(static_cast<unsigned char>(s[i]))) fail("text after the root");
      break;
    }
    check_text(pos, lt);
    // Text goes to the innermost open element, also after a child has closed: <a>x<b>y</b>z</a>
    // gives a the text "xz" and b the text "y".
    if (!open_index.empty()) elements[open_index.back()].text += xml_decoded(s.substr(pos, lt - pos));
    if (open.empty())
      for (std::size_t i = pos; i < lt; ++i)
        if (!std::isspace(static_cast<unsigned char>(s[i]))) fail("text outside the root");
    pos = lt + 1;
    if (s.compare(pos, 3, "!--") == 0) {
      pos = s.find("-->", pos) + 3;
      continue;
    }
    if (s[pos] == '/') {
      ++pos;
      std::string name = name_at(pos);
      // Tags must close in reverse order of opening, so <a><b></a> fails here.
      if (open.empty() || open.back() != name) fail("mismatched closing tag " + name);
      open.pop_back();
      open_index.pop_back();
      if (s[pos] != '>') fail("expected >");
      ++pos;
      continue;
    }
    XmlElement el;
    // An element that starts while none is open is a root; the count is judged at the end.
    if (open.empty()) ++roots;
    el.name = name_at(pos);
    for (;;) {
      while (std::isspace(static_cast<unsigned char>(s[pos]))) ++pos;
      if (s[pos] == '/' && s[pos + 1] == '>') { pos += 2; break; }
      // The element is stored after this loop, so elements.size() is the index it is about to get.
      // The form ending in /> is stored too but not put on the stacks.
      if (s[pos] == '>') { ++pos; open.push_back(el.name); open_index.push_back(elements.size()); break; }
      std::string attr = name_at(pos);
      if (s[pos] != '=' || (s[pos + 1] != '"' && s[pos + 1] != '\'')) fail("attribute without a quoted value");
      char q = s[pos + 1];
      // Looks for the same kind of quote that opened the value, so the other kind may appear
      // inside it.
      std::size_t end = s.find(q, pos + 2);
      if (end == std::string::npos) fail("unterminated attribute");
      check_text(pos + 2, end);
      if (el.attributes.count(attr)) fail("duplicate attribute " + attr);
      el.attributes[attr] = s.substr(pos + 2, end - pos - 2);
      pos = end + 1;
    }
    // Stored when its start tag is complete, so a parent comes before its children.
    elements.push_back(el);
  }
  if (!open.empty()) fail("unclosed element " + open.back());
  // Fails for a text without elements as well as for two side by side, such as <a/><b/>.
  if (roots != 1) fail("expected exactly one root element");
  return elements;
}

}  // namespace testdoc
