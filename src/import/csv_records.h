// Records of comma-separated text as RFC 4180 writes them: fields may be
// quoted (a doubled quote stands for one; a line end inside quotes belongs
// to the field); a byte-order mark and CR LF line ends are accepted; blanks
// around a field are dropped.
#pragma once

#include <string>
#include <vector>

namespace torrenta {

struct CsvRecord {
  int line = 0;  // where the record begins
  std::vector<std::string> fields;
};

class CsvRecords {
 public:
  explicit CsvRecords(const std::string& text);

  // The next record; false at the end of the text.  Throws ImportError
  // naming the line for a quote out of place or without its end.
  bool next(CsvRecord& r);

 private:
  bool peek(char c) const { return pos_ < s_.size() && s_[pos_] == c; }
  void quoted(CsvRecord& r);

  const std::string& s_;
  std::size_t pos_ = 0;
  int line_ = 1;
};

}  // namespace torrenta
