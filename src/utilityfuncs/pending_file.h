// Files that appear under their final names only when complete.
//
// A pending file is an unnamed file (O_TMPFILE) in the folder of its final
// name, written through its file descriptor only.  Publishing links the file
// the descriptor holds (/proc/self/fd) to its final name, which never
// replaces an existing entry, and checks that the name holds that file.  An
// unpublished file vanishes with its descriptor, however the process ends.
//
// Where the file system makes no unnamed files, or /proc is missing, the
// file is a temporary created exclusively under a name of its own, which is
// never opened again and is removed after publishing; without /proc that
// name is what is linked.  While such a temporary exists, SIGINT, SIGTERM and
// SIGHUP remove every temporary name before the process ends with the
// signal.
#pragma once

#include <signal.h>
#include <sys/types.h>

#include <ostream>
#include <streambuf>
#include <string>

namespace torrenta {

// A stream buffer that writes to a file descriptor.  The first failing
// write is kept (error()); later output is dropped and the stream goes bad.
class FdStreamBuf : public std::streambuf {
 public:
  FdStreamBuf();
  void attach(int fd);
  // Writes what is buffered; false on a write error.
  bool flush_all();
  int error() const { return error_; }

 protected:
  int_type overflow(int_type ch) override;
  int sync() override;
  std::streamsize xsputn(const char* s, std::streamsize n) override;

 private:
  bool write_out(const char* p, std::size_t n);
  int fd_ = -1;
  int error_ = 0;
  char buffer_[8192];
};

// One file on its way to its final name.
class PendingFile {
 public:
  PendingFile();
  ~PendingFile();  // removes the temporary if it was not published
  PendingFile(const PendingFile&) = delete;
  PendingFile& operator=(const PendingFile&) = delete;

  // Creates the file in `folder` ("" for the working folder; otherwise
  // ending in '/'), a named temporary's name built from `stem`.  Returns 0
  // or the errno.
  int create(const std::string& folder, const std::string& stem);
  bool is_open() const { return fd_ >= 0; }
  std::ostream& stream() { return stream_; }

  // Writes out the buffer and starts the writing of the data to the disk
  // without waiting for it: the files of a set, started one after another,
  // then reach the disk together, and their finish() calls wait for one
  // commit rather than one each.  A write error is kept for finish().
  void start_writeback();
  // Writes out the buffer and forces the data to the disk (unless `force`
  // is false: the caller has forced it, syncfs after start_writeback); the
  // file stays open for link_to.  Returns 0 or the errno of the first
  // failure, writes included.
  int finish(bool force = true);
  // The open file's descriptor (-1 when none): for syncfs.
  int descriptor() const { return fd_; }

  // Foreign: the name was made but holds another file than the one written
  // (the temporary was replaced before it was linked).
  enum class Linked { Yes, Taken, Failed, Foreign };
  // Gives the finished file the name `final_name` without replacing
  // anything; errno_out holds the reason of a failure.
  Linked link_to(const std::string& final_name, int& errno_out);
  // Removes `final_name` again if it is still this file (undoing link_to).
  void unlink_final(const std::string& final_name);
  // Removes the temporary name if it still holds this file and closes the
  // file; it lives on under its final name(s).
  void drop_temporary();
  // Closes the file and removes its temporary name (an unpublished file is
  // gone then).
  void discard();

 private:
  // The unnamed file in `folder`: 0 or the errno (EOPNOTSUPP where the
  // system makes none).
  int create_unnamed(const std::string& folder);
  // Takes `fd` as the file being written; `temp` is its name ("" for none),
  // `slot` its entry in the signal-time removal table.
  void adopt(int fd, const std::string& temp, int slot);
  // True when `name` is a regular file and the very file written.
  bool holds_file_written(const std::string& name) const;
  bool proc_fd_missing() const;
  std::string fd_path() const;
  void close_file();
  // link(2) of the file written to `final_name`: 0 or the errno.
  int link_written(const std::string& final_name) const;

  int fd_ = -1;
  bool finished_ = false;
  int slot_ = -1;  // entry of the signal-time removal table
  dev_t dev_ = 0;
  ino_t ino_ = 0;
  std::string temp_;
  FdStreamBuf buf_;
  std::ostream stream_;
};

// Holds SIGINT, SIGTERM and SIGHUP back for the lifetime of the object, so
// that a set of files is published whole; a held signal arrives afterwards.
class SignalHold {
 public:
  SignalHold();
  ~SignalHold();
  SignalHold(const SignalHold&) = delete;
  SignalHold& operator=(const SignalHold&) = delete;

 private:
  sigset_t old_;  // the mask before
};

// Installs, once per process, the handler that removes the temporaries when
// SIGINT, SIGTERM or SIGHUP ends the process; the first temporary installs
// it otherwise.  A host with handlers of its own (an interpreter) calls it
// first and puts its handlers back, so that no analysis changes the
// process's handlers afterwards.
void install_temporaries_handler();

// The system's reason for an errno value.
std::string system_reason(int err);

}  // namespace torrenta
