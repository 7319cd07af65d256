// Text copied from the input files into outputs that must be UTF-8 (JSON,
// SVG).  The input files are read as bytes and their lines are cut at a
// fixed column, which may fall inside a character.
#pragma once

#include <string>

namespace torrenta {

// `s` as valid UTF-8: a character left incomplete at the end of the text
// (trailing blanks aside) is dropped whole; any other byte sequence that is
// not UTF-8 (Windows-1252 text, for instance) becomes U+FFFD, one per byte.
std::string valid_utf8(const std::string& s);

}  // namespace torrenta
