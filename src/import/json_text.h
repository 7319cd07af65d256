// A small, strict reader of JSON text (RFC 8259), for the responses of the
// water-data service that the import reads: no comments, no trailing commas,
// no repeated names in an object, strings of valid UTF-8 with the escapes of
// the standard only, numbers in the standard's form.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace torrenta {

constexpr int kMaxJsonDepth = 64;                 // arrays and objects inside each other
constexpr std::size_t kMaxJsonBytes = 256u << 20;  // the longest text read

struct JsonValue {
  enum Kind { Null, Bool, Number, String, Array, Object };
  Kind kind = Null;
  std::string text;  // a string's characters, a number as written, "true" or "false"
  std::vector<JsonValue> items;                             // of an array
  std::vector<std::pair<std::string, JsonValue>> members;  // of an object, in order
  int line = 0;    // where the value begins (1-based)
  int column = 0;  // in bytes, 1-based

  // The member named `name` of an object, or nullptr.
  const JsonValue* find(const std::string& name) const;
};

// "a string", "an object", ... for the messages.
const char* kind_name(JsonValue::Kind kind);

// The values of `text` one after another: one value, or several (pages
// saved one after another), separated by white space.  Throws ImportError
// with the line and a text beginning "column N: " at the first fault.
std::vector<JsonValue> read_json_values(const std::string& text);

}  // namespace torrenta
