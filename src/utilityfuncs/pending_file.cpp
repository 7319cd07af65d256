#include "utilityfuncs/pending_file.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

namespace torrenta {

namespace {

// The temporary names a signal removes.  Plain storage and lock-free
// atomics only: the handler may use nothing else.  A slot is claimed (1),
// filled, then marked in use (2); analyses on several threads claim slots
// at the same time.
constexpr int kSlots = 256;  // six outputs each for dozens of analyses at once
constexpr int kFree = 0, kFilling = 1, kInUse = 2;
char g_paths[kSlots][PATH_MAX];
std::atomic<int> g_state[kSlots];
static_assert(std::atomic<int>::is_always_lock_free, "the signal handler reads the slots");

constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP};

constexpr int kNoLongerNamed = -1;  // link_written: the file written has no name left

extern "C" void remove_temporaries_and_die(int sig) {
  const int saved = errno;
  for (int i = 0; i < kSlots; ++i)
    if (g_state[i].load() == kInUse) ::unlink(g_paths[i]);
  errno = saved;
  // The handler was installed with SA_RESETHAND: the default action now
  // ends the process with this signal once the handler returns.
  ::raise(sig);
}

// Installs the handler once; a signal that was ignored stays ignored
// (a run started under nohup keeps running after a hangup).
void install_handler_now() {
  for (int sig : kSignals) {
    struct sigaction old {};
    if (::sigaction(sig, nullptr, &old) != 0 || old.sa_handler == SIG_IGN) continue;
    struct sigaction sa {};
    sa.sa_handler = remove_temporaries_and_die;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESETHAND;
    ::sigaction(sig, &sa, nullptr);
  }
}

int take_slot(const std::string& path) {
  if (path.size() >= PATH_MAX) return -1;
  for (int i = 0; i < kSlots; ++i) {
    int expected = kFree;
    if (!g_state[i].compare_exchange_strong(expected, kFilling)) continue;
    std::memcpy(g_paths[i], path.c_str(), path.size() + 1);
    g_state[i].store(kInUse);
    return i;
  }
  return -1;
}

void free_slot(int& slot) {
  if (slot >= 0) g_state[slot].store(kFree);
  slot = -1;
}

}  // namespace

void install_temporaries_handler() {
  static const bool installed = (install_handler_now(), true);  // once, whichever thread comes first
  (void)installed;
}

std::string system_reason(int err) { return std::strerror(err); }

// ---------------------------------------------------------------------------

FdStreamBuf::FdStreamBuf() { setp(buffer_, buffer_ + sizeof buffer_); }

void FdStreamBuf::attach(int fd) {
  fd_ = fd;
  error_ = 0;
  setp(buffer_, buffer_ + sizeof buffer_);
}

bool FdStreamBuf::write_out(const char* p, std::size_t n) {
  if (error_ != 0) return false;
  if (fd_ < 0) {
    error_ = EBADF;
    return false;
  }
  while (n > 0) {
    const ssize_t w = ::write(fd_, p, n);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) {
      error_ = w < 0 ? errno : ENOSPC;
      return false;
    }
    p += w;
    n -= static_cast<std::size_t>(w);
  }
  return true;
}

bool FdStreamBuf::flush_all() {
  const std::size_t n = static_cast<std::size_t>(pptr() - pbase());
  setp(buffer_, buffer_ + sizeof buffer_);
  return write_out(buffer_, n);
}

FdStreamBuf::int_type FdStreamBuf::overflow(int_type ch) {
  if (!flush_all()) return traits_type::eof();
  if (traits_type::eq_int_type(ch, traits_type::eof())) return traits_type::not_eof(ch);
  *pptr() = traits_type::to_char_type(ch);
  pbump(1);
  return ch;
}

int FdStreamBuf::sync() { return flush_all() ? 0 : -1; }

std::streamsize FdStreamBuf::xsputn(const char* s, std::streamsize n) {
  if (n >= static_cast<std::streamsize>(sizeof buffer_)) {
    if (!flush_all() || !write_out(s, static_cast<std::size_t>(n))) return 0;
    return n;
  }
  return std::streambuf::xsputn(s, n);
}

// ---------------------------------------------------------------------------

PendingFile::PendingFile() : stream_(&buf_) {}

PendingFile::~PendingFile() { discard(); }

namespace {

// Publishing links the file through /proc/self/fd; without it an unnamed
// file could not be given a name.
bool proc_fd_usable() {
  static const bool usable = ::access("/proc/self/fd", X_OK) == 0;
  return usable;
}

// For the tests only: named temporaries, as on a file system without
// unnamed files.
bool named_temporaries_asked() {
  static const bool asked = std::getenv("TORRENTA_TEST_NAMED_TEMPORARIES") != nullptr;
  return asked;
}

}  // namespace

int PendingFile::create_unnamed(const std::string& folder) {
#ifdef O_TMPFILE
  if (!proc_fd_usable() || named_temporaries_asked()) return EOPNOTSUPP;
  const int fd = ::open(folder.empty() ? "." : folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
  if (fd < 0) return errno;
  adopt(fd, std::string(), -1);
  return 0;
#else
  (void)folder;
  return EOPNOTSUPP;
#endif
}

void PendingFile::adopt(int fd, const std::string& temp, int slot) {
  struct stat st {};
  ::fstat(fd, &st);
  fd_ = fd;
  finished_ = false;
  slot_ = slot;
  dev_ = st.st_dev;
  ino_ = st.st_ino;
  temp_ = temp;
  buf_.attach(fd);
  stream_.clear();
}

int PendingFile::create(const std::string& folder, const std::string& stem) {
  discard();
  // An unnamed file where the file system makes one: it has no name anyone
  // could replace, and it vanishes with the process however that ends.
  const int unnamed = create_unnamed(folder);
  if (unnamed == 0) return 0;
  // A folder that does not exist or cannot be written fails the same way
  // for a named temporary; other errors mean no unnamed files here.
  if (unnamed == ENOENT || unnamed == ENOTDIR || unnamed == EACCES || unnamed == EROFS ||
      unnamed == ENOSPC || unnamed == EDQUOT)
    return unnamed;
  install_temporaries_handler();
  static std::atomic<unsigned> counter{0};
  for (int tries = 0; tries < 1000; ++tries) {
    const std::string name = folder + "." + stem + "." + std::to_string(::getpid()) + "." +
                             std::to_string(counter++) + ".tmp";
    // The slot is taken before the file exists, so that no moment passes
    // in which a signal would leave the file behind.
    int slot = take_slot(name);
    if (slot < 0) return ENAMETOOLONG;
    const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
    if (fd < 0) {
      const int err = errno;
      free_slot(slot);
      if (err == EEXIST) continue;
      return err;
    }
    adopt(fd, name, slot);
    return 0;
  }
  return EEXIST;
}

void PendingFile::start_writeback() {
  if (fd_ < 0 || !buf_.flush_all()) return;
  // Only a head start: where the system cannot do it, finish() still forces
  // the data to the disk.
  ::sync_file_range(fd_, 0, 0, SYNC_FILE_RANGE_WRITE);
}

int PendingFile::finish(bool force) {
  if (fd_ < 0 || finished_) return EBADF;
  int err = buf_.flush_all() ? 0 : buf_.error();
  if (err == 0 && force && ::fdatasync(fd_) != 0 && errno != EINVAL && errno != EROFS) err = errno;
  // The descriptor stays open: the file is published from it, not from
  // its temporary name, which anyone who can write the folder can replace.
  finished_ = true;
  return err;
}

bool PendingFile::holds_file_written(const std::string& name) const {
  struct stat st {};
  return ::lstat(name.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_dev == dev_ &&
         st.st_ino == ino_;
}

bool PendingFile::proc_fd_missing() const {
  struct stat st {};
  return ::lstat(fd_path().c_str(), &st) != 0 && errno == ENOENT;
}

std::string PendingFile::fd_path() const { return "/proc/self/fd/" + std::to_string(fd_); }

int PendingFile::link_written(const std::string& final_name) const {
  if (::linkat(AT_FDCWD, fd_path().c_str(), AT_FDCWD, final_name.c_str(), AT_SYMLINK_FOLLOW) == 0)
    return 0;
  const int err = errno;
  // An unnamed file can always be linked: ENOENT is the folder's.
  if (temp_.empty()) return err;
  // The file has no name left: its temporary was replaced or removed.
  if (err == ENOENT && !proc_fd_missing()) return kNoLongerNamed;
  // Without /proc the file can only be linked by its temporary name; the
  // check of the published name below then catches a replaced temporary.
  if (err != ENOENT) return err;
  return ::link(temp_.c_str(), final_name.c_str()) == 0 ? 0 : errno;
}

PendingFile::Linked PendingFile::link_to(const std::string& final_name, int& errno_out) {
  errno_out = fd_ < 0 ? EBADF : link_written(final_name);
  if (errno_out == EEXIST) return Linked::Taken;
  if (errno_out == kNoLongerNamed) return Linked::Foreign;
  if (errno_out != 0) return Linked::Failed;
  if (holds_file_written(final_name)) return Linked::Yes;
  return Linked::Foreign;
}

void PendingFile::unlink_final(const std::string& final_name) {
  if (holds_file_written(final_name)) ::unlink(final_name.c_str());
}

void PendingFile::drop_temporary() {
  if (temp_.empty()) {  // an unnamed file, or none
    close_file();
    return;
  }
  // A name that no longer holds the file written is someone else's.
  if (holds_file_written(temp_)) ::unlink(temp_.c_str());
  free_slot(slot_);
  temp_.clear();
  close_file();
}

void PendingFile::discard() { drop_temporary(); }

void PendingFile::close_file() {
  if (fd_ >= 0) {
    ::close(fd_);
    fd_ = -1;
    finished_ = false;
    buf_.attach(-1);
  }
}

// ---------------------------------------------------------------------------

SignalHold::SignalHold() {
  sigset_t hold;
  sigemptyset(&hold);
  for (int sig : kSignals) sigaddset(&hold, sig);
  ::sigprocmask(SIG_BLOCK, &hold, &old_);
}

SignalHold::~SignalHold() { ::sigprocmask(SIG_SETMASK, &old_, nullptr); }

}  // namespace torrenta
