#include "batch/workers.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <iostream>
#include <memory>
#include <sstream>

#include "batch/summary.h"
#include "rundata/warnings.h"
#include "utilityfuncs/file_names.h"
#include "utilityfuncs/fortran_format.h"

namespace torrenta::batch {

namespace {

// The most gauges handed out from the oldest one not ended on: the most
// records that wait for an earlier one to be written in input order.
constexpr std::size_t kReorderWindow = 4096;

std::string trimmed(const std::string& s) {
  const auto b = s.find_first_not_of(' ');
  if (b == std::string::npos) return "";
  return s.substr(b, s.find_last_not_of(' ') - b + 1);
}

bool write_all(int fd, const std::string& s) {
  std::size_t done = 0;
  while (done < s.size()) {
    const ssize_t w = ::write(fd, s.data() + done, s.size() - done);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return false;
    done += static_cast<std::size_t>(w);
  }
  return true;
}

// ---- the worker ------------------------------------------------------------

// Reads one line (without its line feed); false at the end of the input.
bool read_line(int fd, std::string& buffer, std::string& line) {
  for (;;) {
    const auto nl = buffer.find('\n');
    if (nl != std::string::npos) {
      line = buffer.substr(0, nl);
      buffer.erase(0, nl + 1);
      return true;
    }
    char chunk[4096];
    const ssize_t r = ::read(fd, chunk, sizeof chunk);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return false;
    buffer.append(chunk, static_cast<std::size_t>(r));
  }
}

// The log of a gauge: named after its published report (site.out gives
// site.log, site_2.out gives site_2.log), or after the specification file
// when no report was published; a taken name gets the next free number.
void write_log(const std::string& spec, const AnalysisOutcome& out, const std::string& text) {
  std::string base;
  for (const std::string& w : out.written) {
    const std::string name = trimmed(w);
    if (name.size() > 4 && name.compare(name.size() - 4, 4, ".out") == 0) base = name.substr(0, name.size() - 4);
  }
  if (base.empty()) base = output_base_in_use(spec);
  for (int k = 0; k < 10000; ++k) {
    const std::string name = k == 0 ? base + ".log" : base + "_" + std::to_string(k) + ".log";
    if (name_taken(name)) continue;
    if (write_new_file(name, text)) return;
  }
}

// The folder of a gauge's files under `outdir`: the folders of its path,
// without the root and without ".." parts.
std::string mirrored_folder(const std::string& outdir, const std::string& spec) {
  namespace fs = std::filesystem;
  fs::path folder = outdir;
  for (const fs::path& part : fs::path(spec).lexically_normal().relative_path().parent_path())
    if (part != ".." && part != "." && !part.empty()) folder /= part;
  return folder.string();
}

// The most gauges a worker analyses before it forces their files to the
// disk at once and publishes them; it does so sooner when no further gauge
// is waiting for it, so that no answer waits for a gauge not yet handed out.
constexpr std::size_t kStepGauges = 16;

// One gauge analysed in this process, its outputs written but not yet
// published, and its console lines.
struct HeldGauge {
  std::size_t index = 0;
  std::string spec;
  std::ostringstream console;
  AnalysisOutcome outcome;
};

void analyse_held(HeldGauge& g, const WorkerSettings& ws) {
  OutputSwitches switches = ws.switches;
  switches.hold_outputs = true;
  if (!ws.outdir.empty()) {
    switches.output_folder = mirrored_folder(ws.outdir, g.spec);
    std::error_code ec;
    std::filesystem::create_directories(switches.output_folder, ec);  // a failure is the gauge's file error
  }
  set_console_stream(&g.console);
  analyse_spec_file(g.spec, switches, g.outcome);
  set_console_stream(nullptr);
}

// Publishes a held gauge and writes its log: its answer line
// "NUMBER STATUS WARNINGS FIELDS".
std::string publish_gauge(HeldGauge& g, const WorkerSettings& ws) {
  set_console_stream(&g.console);
  publish_held(g.outcome);
  set_console_stream(nullptr);
  const AnalysisOutcome& outcome = g.outcome;
  if (!ws.log_failures || outcome.status != 0) write_log(g.spec, outcome, g.console.str());
  return std::to_string(g.index) + " " + std::to_string(outcome.status) + " " +
         std::to_string(outcome.warnings.items.size()) + " " + gauge_fields(outcome, outcome.warnings, ws.switches.aeps) + "\n";
}

// The gauges of one step: their files on the disk with one syncfs per file
// system (where that fails, each forces its own when published), then each
// published and answered in turn.  "+N" tells the parent which gauge is
// being published, should the worker die meanwhile.
bool finish_step(std::vector<std::unique_ptr<HeldGauge>>& step, int out, const WorkerSettings& ws) {
  std::vector<OutputSet*> sets;
  for (const auto& g : step)
    if (g->outcome.held) sets.push_back(g->outcome.held.get());
  force_to_disk(sets);
  for (const auto& g : step)
    if (!write_all(out, "+" + std::to_string(g->index) + "\n") || !write_all(out, publish_gauge(*g, ws)))
      return false;
  step.clear();
  return true;
}

// True when the parent has handed out another gauge already.
bool more_waiting(int in, const std::string& buffer) {
  if (buffer.find('\n') != std::string::npos) return true;
  pollfd p{in, POLLIN, 0};
  return ::poll(&p, 1, 0) > 0;
}

// Each gauge is announced ("+N") before it is analysed, so that the parent
// knows which one a dead worker held; the others it was handed are analysed
// again elsewhere (their files were never published).
[[noreturn]] void worker(int in, int out, const std::vector<std::string>& specs, const WorkerSettings& ws) {
  const int null_fd = ::open("/dev/null", O_RDWR);
  if (null_fd >= 0) {
    ::dup2(null_fd, STDIN_FILENO);   // no prompt can wait for the keyboard
    ::dup2(null_fd, STDOUT_FILENO);  // the console lines go to the logs
    ::close(null_fd);
  }
  // For the tests only: the worker that is handed this specification file
  // is killed (SIGKILL, which no sanitizer catches) instead of analysing it.
  const char* crash_on = std::getenv("TORRENTA_BATCH_TEST_CRASH");
  std::string buffer, line;
  std::vector<std::unique_ptr<HeldGauge>> step;
  while (read_line(in, buffer, line)) {
    const std::size_t index = std::strtoul(line.c_str(), nullptr, 10);
    if (index >= specs.size()) break;
    if (!write_all(out, "+" + std::to_string(index) + "\n")) break;
    if (crash_on && specs[index] == crash_on) ::raise(SIGKILL);
    auto g = std::make_unique<HeldGauge>();
    g->index = index;
    g->spec = specs[index];
    analyse_held(*g, ws);
    step.push_back(std::move(g));
    if ((step.size() >= kStepGauges || !more_waiting(in, buffer)) && !finish_step(step, out, ws)) ::_exit(0);
  }
  finish_step(step, out, ws);
  ::_exit(0);
}

// ---- the parent ------------------------------------------------------------

struct Worker {
  pid_t pid = -1;
  int to = -1;                   // gauge numbers to the worker
  int from = -1;                 // answers from the worker
  std::deque<std::size_t> held;  // the gauges handed to it and not answered, in order
  long current = -1;             // the gauge it announced last, -1 before any
  std::string buffer;
};

class Pool {
 public:
  Pool(const std::vector<std::string>& specs, const WorkerSettings& ws, int jobs, const GaugeDone& done)
      : specs_(specs), ws_(ws), done_(done),
        workers_(std::min<std::size_t>(static_cast<std::size_t>(jobs), specs.size())) {}

  bool run() {
    for (Worker& w : workers_)
      if (!start(w)) return false;
    hand_out_to_idle();
    for (;;) {
      std::vector<pollfd> fds;
      std::vector<Worker*> owner;
      for (Worker& w : workers_)
        if (w.from >= 0) {
          fds.push_back({w.from, POLLIN, 0});
          owner.push_back(&w);
        }
      if (fds.empty()) break;
      if (::poll(fds.data(), fds.size(), -1) < 0) {
        if (errno == EINTR) continue;
        std::cerr << "torrenta-batch: poll: " << std::strerror(errno) << "\n";
        return false;
      }
      for (std::size_t k = 0; k < fds.size(); ++k)
        if (fds[k].revents != 0 && !serve(*owner[k])) return false;
    }
    for (Worker& w : workers_) reap(w);  // the workers told there is nothing more
    return true;
  }

 private:
  bool start(Worker& w) {
    int down[2], up[2];
    if (::pipe(down) != 0) return start_failed();
    if (::pipe(up) != 0) {
      ::close(down[0]);
      ::close(down[1]);
      return start_failed();
    }
    std::cout.flush();
    std::cerr.flush();
    const pid_t pid = ::fork();
    if (pid < 0) {
      for (int fd : {down[0], down[1], up[0], up[1]}) ::close(fd);
      return start_failed();
    }
    if (pid == 0) {
      for (const Worker& o : workers_) {  // the other workers' pipes stay with the parent
        if (o.to >= 0) ::close(o.to);
        if (o.from >= 0) ::close(o.from);
      }
      ::close(down[1]);
      ::close(up[0]);
      worker(down[0], up[1], specs_, ws_);
    }
    ::close(down[0]);
    ::close(up[1]);
    ::fcntl(down[1], F_SETFD, FD_CLOEXEC);
    ::fcntl(up[0], F_SETFD, FD_CLOEXEC);
    w.pid = pid;
    w.to = down[1];
    w.from = up[0];
    w.held.clear();
    w.current = -1;
    w.buffer.clear();
    return true;
  }

  static bool start_failed() {
    std::cerr << "torrenta-batch: cannot start a worker: " << std::strerror(errno) << "\n";
    return false;
  }

  static void close_pipes(Worker& w) {
    if (w.to >= 0) ::close(w.to);
    if (w.from >= 0) ::close(w.from);
    w.to = w.from = -1;
  }

  static int reap(Worker& w) {
    close_pipes(w);
    int wstatus = 0;
    if (w.pid > 0)
      while (::waitpid(w.pid, &wstatus, 0) < 0 && errno == EINTR) {
      }
    w.pid = -1;
    return wstatus;
  }

  // The first gauge not ended on: the records of the gauges after it wait
  // for its record.
  std::size_t oldest_held() const {
    std::size_t oldest = again_.empty() ? next_ : std::min(next_, again_.front());
    for (const Worker& w : workers_)
      if (!w.held.empty()) oldest = std::min(oldest, *std::min_element(w.held.begin(), w.held.end()));
    return oldest;
  }

  // Hands a worker gauges (those to analyse again first) until it holds a
  // step's worth, unless kReorderWindow gauges from the oldest still held
  // have been handed out (the worker then waits until that one ends).
  void hand_out(Worker& w) {
    while (w.to >= 0 && w.held.size() < kStepGauges) {
      if (again_.empty() && next_ >= specs_.size()) {
        if (w.held.empty()) close_pipes(w);  // its end of input: the worker ends
        return;
      }
      const bool again = !again_.empty();
      const std::size_t index = again ? again_.front() : next_;
      if (!again && index >= oldest_held() + kReorderWindow) return;
      if (!write_all(w.to, std::to_string(index) + "\n")) return;  // the worker died: its end is seen on `from`
      w.held.push_back(index);
      if (again) again_.pop_front(); else ++next_;
    }
  }

  // Reads what the worker wrote: answers, or the end of a worker that died.
  bool serve(Worker& w) {
    char chunk[4096];
    const ssize_t r = ::read(w.from, chunk, sizeof chunk);
    if (r < 0 && errno == EINTR) return true;
    if (r > 0) {
      w.buffer.append(chunk, static_cast<std::size_t>(r));
      for (std::size_t nl; (nl = w.buffer.find('\n')) != std::string::npos;) {
        const std::string line = w.buffer.substr(0, nl);
        w.buffer.erase(0, nl + 1);
        if (line.size() > 1 && line[0] == '+') w.current = std::strtol(line.c_str() + 1, nullptr, 10);
        else answered(w, line);
      }
      hand_out_to_idle();
      return true;
    }
    const int wstatus = reap(w);
    // The gauge it announced last (the first it held, when it announced
    // none of them) is lost with it; the others go to the other workers,
    // since none of their files was published.
    const bool announced =
        w.current >= 0 && std::count(w.held.begin(), w.held.end(), static_cast<std::size_t>(w.current)) > 0;
    for (std::size_t index : w.held) {
      const std::size_t culprit = announced ? static_cast<std::size_t>(w.current) : w.held.front();
      if (index == culprit) lost(index, wstatus);
      else again_.insert(std::upper_bound(again_.begin(), again_.end(), index), index);
    }
    w.held.clear();
    if ((next_ < specs_.size() || !again_.empty()) && !start(w)) return false;
    hand_out_to_idle();
    return true;
  }

  void hand_out_to_idle() {
    for (Worker& w : workers_) hand_out(w);
  }

  void answered(Worker& w, const std::string& line) {
    std::istringstream in(line);
    std::size_t index = 0;
    int status = 0;
    std::size_t warnings = 0;
    in >> index >> status >> warnings;
    in.get();
    std::string fields;
    std::getline(in, fields);
    const auto at = std::find(w.held.begin(), w.held.end(), index);
    if (at != w.held.end()) w.held.erase(at);
    if (index < specs_.size()) done_(index, status, warnings, fields);
  }

  // The gauge of a worker that ended without answering.
  void lost(std::size_t index, int wstatus) {
    int status = 70;
    std::string why = "the worker analysing it ended without an answer";
    if (WIFSIGNALED(wstatus)) {
      status = 128 + WTERMSIG(wstatus);
      why = "the worker analysing it was killed by signal " + std::to_string(WTERMSIG(wstatus));
    } else if (WIFEXITED(wstatus) && WEXITSTATUS(wstatus) != 0) {
      status = WEXITSTATUS(wstatus);
    }
    done_(index, status, 0, lost_gauge_fields(status, why, ws_.switches.aeps));
  }

  const std::vector<std::string>& specs_;
  const WorkerSettings& ws_;
  const GaugeDone& done_;
  std::vector<Worker> workers_;
  std::size_t next_ = 0;
  std::deque<std::size_t> again_;  // gauges of dead workers to analyse again, ascending
};

}  // namespace

bool analyse_in_workers(const std::vector<std::string>& specs, const WorkerSettings& settings, int jobs,
                        const GaugeDone& done) {
  ::signal(SIGPIPE, SIG_IGN);  // a dead worker's pipe is seen by its end of input
  Pool pool(specs, settings, jobs, done);
  return pool.run();
}

}  // namespace torrenta::batch
