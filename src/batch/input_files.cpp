/*
 * Reads a regular file line by line through a fixed buffer. open() must succeed before next()
 * gives a line; next() takes bytes from buf_ and calls fill() when at_ reaches end_. The first
 * error stays in error_ and makes later calls of next() return false.
 */
#include "batch/input_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

namespace torrenta::batch {

namespace {

const char* kind_of(mode_t mode) {
  if (S_ISREG(mode)) return "";
  if (S_ISDIR(mode)) return "a folder";
  if (S_ISFIFO(mode)) return "a FIFO (named pipe)";
  return "a device or special file";
}

}  // namespace

std::string not_regular_kind(const std::string& name) {
  struct stat st {};
  return ::stat(name.c_str(), &st) == 0 ? kind_of(st.st_mode) : "";
}

LineFile::LineFile(std::string name, std::string role, std::size_t max_line_bytes)
    : name_(std::move(name)), role_(std::move(role)), max_(max_line_bytes) {}

LineFile::~LineFile() {
  if (fd_ >= 0) ::close(fd_);
}

bool LineFile::open() {
  // O_NONBLOCK: opening a FIFO does not wait for a writer; what is opened
  // is then looked at through the descriptor, so nothing can be swapped in
  // between the look and the reading.
  fd_ = ::open(name_.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd_ < 0) {
    error_ = "cannot read the " + role_ + " " + name_ + ": " + std::strerror(errno);
    return false;
  }
  struct stat st {};
  const std::string kind = ::fstat(fd_, &st) == 0 ? kind_of(st.st_mode) : std::strerror(errno);
  if (!kind.empty()) {
    error_ = "cannot read the " + role_ + " " + name_ + ": it is " + kind + ", not a regular file";
    return false;
  }
  return true;
}

// A read error sets eof_ as the end of the file does, so the loop in next() stops either way and
// error_ tells the two apart.
bool LineFile::fill() {
  for (;;) {
    const ssize_t r = ::read(fd_, buf_, sizeof buf_);
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) error_ = "cannot read the " + role_ + " " + name_ + ": " + std::strerror(errno);
    if (r <= 0) {
      eof_ = true;
      return false;
    }
    at_ = 0;
    end_ = static_cast<std::size_t>(r);
    return true;
  }
}

bool LineFile::next(std::string& line, bool& ended) {
  line.clear();
  ended = false;
  if (fd_ < 0 || !error_.empty()) return false;
  bool any = false;
  while (at_ < end_ || (!eof_ && fill())) {
    const char c = buf_[at_++];
    // after_cr_ outlives the call and the buffer, so "a\r\nb" gives a and b with no empty line
    // between, even when a refill parts the two end bytes.
    if (after_cr_) {
      after_cr_ = false;
      if (c == '\n') continue;
    }
    any = true;
    if (c == '\n' || c == '\r') {
      after_cr_ = c == '\r';
      ended = true;
      ++count_;
      return true;
    }
    // A line of exactly max_ bytes passes, because its end is tested first.
    if (line.size() >= max_) {
      error_ = "Input error in file " + name_ + ", line " + std::to_string(count_ + 1) +
               ": the line is longer than " + std::to_string(max_) +
               " characters; this is not a text file of lines";
      return false;
    }
    line += c;
  }
  // Nothing read since the last line end means no further line, so "a\n" is one line.
  if (!error_.empty() || !any) return false;
  ++count_;
  return true;
}

}  // namespace torrenta::batch
