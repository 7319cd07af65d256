// The files torrenta-batch reads itself: the lists given with @LIST and the
// summary tables given to --merge.  Only a regular file is read: a FIFO, a
// pipe, a device or a folder is refused before anything is read from it
// (the file is opened without waiting for a writer and looked at through
// its descriptor), so that no read can block or never end.  Lines are read
// as torrenta reads its input files: a line ends at a line feed, a carriage
// return or both, and a line longer than the limit is an input error naming
// the file and the line.
#pragma once

#include <cstddef>
#include <string>

namespace torrenta::batch {

// What `name` is when it exists and is not a regular file ("a folder",
// "a FIFO (named pipe)", "a device or special file"); "" otherwise.
std::string not_regular_kind(const std::string& name);

class LineFile {
 public:
  // `role` names the file in messages ("list", "summary").
  LineFile(std::string name, std::string role, std::size_t max_line_bytes);
  ~LineFile();
  LineFile(const LineFile&) = delete;
  LineFile& operator=(const LineFile&) = delete;

  // Opens the file; false, with `error()` set, when it cannot be opened or
  // is not a regular file.
  bool open();
  // The next line without its end; false at the end of the file or after
  // an error (error() not empty).  `ended` tells whether the line had a
  // line end (the last line of a file may not).
  bool next(std::string& line, bool& ended);
  int line_number() const { return count_; }
  const std::string& error() const { return error_; }

 private:
  bool fill();
  std::string name_, role_;
  std::size_t max_;
  int fd_ = -1;
  int count_ = 0;
  char buf_[65536];
  std::size_t at_ = 0, end_ = 0;
  bool eof_ = false;
  bool after_cr_ = false;  // a line feed right after a carriage return belongs to it
  std::string error_;
};

}  // namespace torrenta::batch
