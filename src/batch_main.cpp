// torrenta-batch: the analysis of many gauges in one command.
//
// The parent process lists the specification files and hands them, one at a
// time, to worker processes forked once each.  A worker analyses its gauges
// in process with the driver's own run (the analysis resets its state at the
// start of each run), its standard input on /dev/null so that no prompt can
// wait, and its console lines in a log file beside the gauge's outputs.  It
// answers each gauge with one line on a pipe.  A worker that dies is
// replaced and the gauge it held is reported failed.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "driver/driver.h"
#include "driver/json_results.h"
#include "driver/result_tables.h"
#include "utilityfuncs/file_names.h"
#include "utilityfuncs/fortran_format.h"
#include "utilityfuncs/program_info.h"
#include "utilityfuncs/run_stop.h"

namespace {

using torrenta::AnalysisOutcome;
using torrenta::OutputSwitches;

const torrenta::ProgramInfo kBatchInfo = {
    "torrenta-batch",
    "usage: torrenta-batch [-j N] [-r] [--csv] [--plot] [--json] [--tables]\n"
    "                      [--outdir DIR] [--summary FILE] INPUT...\n"
    "       torrenta-batch --help | --version\n",
    "Analyses many stream gauges: each INPUT is a specification file, a folder\n"
    "(its *.spc files; with -r those of its subfolders too) or @LIST, a file\n"
    "that names one specification file per line. Each gauge is analysed\n"
    "exactly as torrenta analyses it and its files are written beside its\n"
    "specification file under the same names, never overwriting a file; its\n"
    "console lines go to BASE.log beside them. The console shows one line per\n"
    "gauge and a final count, and a summary table of every gauge is written.\n"
    "\n"
    "Options:\n"
    "  -j N            N worker processes (default: the number of cores)\n"
    "  -r              take the *.spc files of the subfolders of a folder too\n"
    "  --csv, --plot, --json, --tables\n"
    "                  write that output for every gauge, as the keyword\n"
    "                  CSV, PLOT, JSON or TABLES YES would\n"
    "  --outdir DIR    write the files of each gauge under DIR, in the\n"
    "                  folders of its specification file's path (without\n"
    "                  its root and its .. parts), not beside it\n"
    "  --summary FILE  the summary table (default batch_summary.csv in the\n"
    "                  working folder); an existing file is not overwritten\n"
    "  -h, --help      show this text and exit\n"
    "      --version   show the name and the version and exit\n"
    "  --              end of the options\n"
    "\n"
    "Exit status: 0 when every gauge ended with status 0; 1 when any did not;\n"
    "2 after a usage error or when an input or the summary cannot be used.\n"
    "\n"
    "See the torrenta-batch(1) manual page and README.md (share/doc/torrenta).\n",
};

constexpr double kSummaryAeps[] = {0.5, 0.1, 0.01, 0.002};

struct BatchOptions {
  int jobs = 0;
  bool recursive = false;
  OutputSwitches switches;
  std::string summary = "batch_summary.csv";
  std::string outdir;  // "" for beside each specification file
  std::vector<std::string> inputs;
};

// One field of a CSV record: quoted when it holds a comma, a quote or a line break.
std::string csv_field(const std::string& s) {
  if (s.find_first_of(",\"\r\n") == std::string::npos) return s;
  std::string q = "\"";
  for (char c : s) {
    if (c == '"') q += '"';
    q += c;
  }
  return q + "\"";
}

std::string trimmed(const std::string& s) {
  const auto b = s.find_first_not_of(' ');
  if (b == std::string::npos) return "";
  return s.substr(b, s.find_last_not_of(' ') - b + 1);
}

std::string summary_header() {
  std::string h = "spec,status,outcome,station,n_years,mean,standard_deviation,skew";
  for (double aep : kSummaryAeps) {
    const std::string a = torrenta::json_number(aep);
    h += ",q_" + a + ",q_" + a + "_low,q_" + a + "_high";
  }
  return h;
}

constexpr int kSummaryResultFields = 5 + 3 * 4;  // station .. the last limit

std::string outcome_word(int status) {
  switch (status) {
    case torrenta::kExitNormal: return "finished";
    case torrenta::kExitUncomputed: return "uncomputed results";
    case torrenta::kExitInputError: return "input error";
    case torrenta::kExitFileError: return "file error";
    case torrenta::kExitSetupStop: return "setup stop";
    case torrenta::kExitFitStop: return "fit stop";
    case torrenta::kExitNumericStop: return "numerical stop";
    default: return "stopped";
  }
}

// The summary fields of one analysis from the station on, comma-separated.
std::string result_fields(const AnalysisOutcome& out) {
  std::vector<std::string> f;
  if (!out.fitted) return std::string(kSummaryResultFields - 1, ',');
  const auto num = [](double v) { return std::isfinite(v) ? torrenta::json_number(v) : std::string(); };
  const auto flow = [&](double log10_value) {
    return torrenta::open_bound(log10_value) ? std::string() : num(torrenta::flow_value(log10_value));
  };
  f.push_back(csv_field(trimmed(out.spec.station)));
  f.push_back(std::to_string(out.counts.n));
  f.push_back(num(out.fit.cmomsm[0]));
  f.push_back(num(std::sqrt(out.fit.cmomsm[1])));
  f.push_back(num(out.fit.cmomsm[2]));
  for (double aep : kSummaryAeps) {
    int at = -1;
    for (int i = 0; i < torrenta::kNumQuantiles; ++i)
      if (torrenta::nominal_aep(out.fit.pq[static_cast<std::size_t>(i)]) == aep) at = i;
    if (at < 0) {
      f.insert(f.end(), 3, std::string());
      continue;
    }
    const auto k = static_cast<std::size_t>(at);
    f.push_back(flow(out.fit.yp[k]));
    f.push_back(flow(out.fit.ci_low[k]));
    f.push_back(flow(out.fit.ci_high[k]));
  }
  std::string s;
  for (std::size_t i = 0; i < f.size(); ++i) s += (i ? "," : "") + f[i];
  return s;
}

// Writes `text` to a new file named `name`, never replacing an entry.
bool write_new_file(const std::string& name, const std::string& text) {
  const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) return false;
  std::size_t done = 0;
  while (done < text.size()) {
    const ssize_t w = ::write(fd, text.data() + done, text.size() - done);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) break;
    done += static_cast<std::size_t>(w);
  }
  return ::close(fd) == 0 && done == text.size();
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
  if (base.empty()) base = torrenta::output_base_in_use(spec);
  for (int k = 0; k < 10000; ++k) {
    const std::string name = k == 0 ? base + ".log" : base + "_" + std::to_string(k) + ".log";
    if (torrenta::name_taken(name)) continue;
    if (write_new_file(name, text)) return;
  }
}

// ---- the worker ------------------------------------------------------------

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

// Reads gauge numbers from `in`, analyses each and answers on `out` with
// "NUMBER STATUS FIELDS".
// The folder of a gauge's files under `outdir`: the folders of its path,
// without the root and without ".." parts.
std::string mirrored_folder(const std::string& outdir, const std::string& spec) {
  namespace fs = std::filesystem;
  fs::path folder = outdir;
  for (const fs::path& part : fs::path(spec).lexically_normal().relative_path().parent_path())
    if (part != ".." && part != "." && !part.empty()) folder /= part;
  return folder.string();
}

[[noreturn]] void worker(int in, int out, const std::vector<std::string>& specs, const OutputSwitches& sw,
                         const std::string& outdir) {
  const int null_fd = ::open("/dev/null", O_RDWR);
  if (null_fd >= 0) {
    ::dup2(null_fd, STDIN_FILENO);
    ::dup2(null_fd, STDOUT_FILENO);  // the console lines go to the logs
    ::close(null_fd);
  }
  // For the tests only: the worker that is handed this specification file
  // is killed (SIGKILL, which no sanitizer catches) instead of analysing it.
  const char* crash_on = std::getenv("TORRENTA_BATCH_TEST_CRASH");
  std::string buffer, line;
  while (read_line(in, buffer, line)) {
    const std::size_t index = std::strtoul(line.c_str(), nullptr, 10);
    if (index >= specs.size()) break;
    if (crash_on && specs[index] == crash_on) ::raise(SIGKILL);
    if (!outdir.empty()) {
      const std::string folder = mirrored_folder(outdir, specs[index]);
      std::error_code ec;
      std::filesystem::create_directories(folder, ec);  // a failure is the gauge's file error
      torrenta::set_output_folder(folder);
    }
    std::ostringstream console;
    torrenta::set_console_stream(&console);
    AnalysisOutcome outcome;
    torrenta::analyse_spec_file(specs[index], sw, outcome);
    torrenta::set_console_stream(nullptr);
    write_log(specs[index], outcome, console.str());
    std::string fields = result_fields(outcome);
    std::replace(fields.begin(), fields.end(), '\n', ' ');
    std::replace(fields.begin(), fields.end(), '\r', ' ');
    if (!write_all(out, std::to_string(index) + " " + std::to_string(outcome.status) + " " + fields + "\n")) break;
  }
  std::cout.flush();
  ::_exit(0);
}

// ---- the parent ------------------------------------------------------------

struct Worker {
  pid_t pid = -1;
  int to = -1;    // gauge numbers to the worker
  int from = -1;  // answers from the worker
  long held = -1;  // the gauge being analysed, -1 when idle
  bool sent = false;  // the worker was handed `held`
  std::string buffer;
};

struct Result {
  bool done = false;
  int status = 0;
  std::string outcome;
  std::string fields;
};

bool start_worker(Worker& w, const std::vector<std::string>& specs, const OutputSwitches& sw,
                  const std::string& outdir, const std::vector<Worker>& others) {
  int down[2], up[2];
  if (::pipe(down) != 0) return false;
  if (::pipe(up) != 0) {
    ::close(down[0]);
    ::close(down[1]);
    return false;
  }
  std::cout.flush();
  std::cerr.flush();
  const pid_t pid = ::fork();
  if (pid < 0) {
    for (int fd : {down[0], down[1], up[0], up[1]}) ::close(fd);
    return false;
  }
  if (pid == 0) {
    for (const Worker& o : others) {  // the other workers' pipes stay with the parent
      if (o.to >= 0) ::close(o.to);
      if (o.from >= 0) ::close(o.from);
    }
    ::close(down[1]);
    ::close(up[0]);
    worker(down[0], up[1], specs, sw, outdir);
  }
  ::close(down[0]);
  ::close(up[1]);
  ::fcntl(down[1], F_SETFD, FD_CLOEXEC);
  ::fcntl(up[0], F_SETFD, FD_CLOEXEC);
  w.pid = pid;
  w.to = down[1];
  w.from = up[0];
  w.held = -1;
  w.buffer.clear();
  return true;
}

void stop_worker(Worker& w) {
  if (w.to >= 0) ::close(w.to);
  if (w.from >= 0) ::close(w.from);
  w.to = w.from = -1;
}

// The way a worker ended, for the gauge it held.
std::string death_word(int wstatus, int& status) {
  if (WIFSIGNALED(wstatus)) {
    status = 128 + WTERMSIG(wstatus);
    return std::string("crashed (signal ") + std::to_string(WTERMSIG(wstatus)) + ")";
  }
  status = WIFEXITED(wstatus) ? (WEXITSTATUS(wstatus) ? WEXITSTATUS(wstatus) : 70) : 70;
  return "worker ended";
}

bool has_extension_spc(const std::filesystem::path& p) { return p.extension() == ".spc"; }

// The specification files of the inputs, in input order (a folder's sorted).
bool collect_inputs(const BatchOptions& o, std::vector<std::string>& specs) {
  namespace fs = std::filesystem;
  for (const std::string& in : o.inputs) {
    std::error_code ec;
    if (in.size() > 1 && in[0] == '@') {
      std::ifstream list(in.substr(1));
      if (!list) {
        torrenta::write_usage_error(kBatchInfo, "cannot read the list " + in.substr(1));
        return false;
      }
      std::string line;
      while (std::getline(list, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (!trimmed(line).empty()) specs.push_back(line);
      }
    } else if (fs::is_directory(in, ec)) {
      std::vector<std::string> found;
      if (o.recursive) {
        for (auto it = fs::recursive_directory_iterator(in, ec); !ec && it != fs::recursive_directory_iterator();
             it.increment(ec))
          if (it->is_regular_file(ec) && has_extension_spc(it->path())) found.push_back(it->path().string());
      } else {
        for (auto it = fs::directory_iterator(in, ec); !ec && it != fs::directory_iterator(); it.increment(ec))
          if (it->is_regular_file(ec) && has_extension_spc(it->path())) found.push_back(it->path().string());
      }
      if (ec) {
        torrenta::write_usage_error(kBatchInfo, "cannot read the folder " + in + ": " + ec.message());
        return false;
      }
      std::sort(found.begin(), found.end());
      specs.insert(specs.end(), found.begin(), found.end());
    } else {
      specs.push_back(in);  // a missing file is that gauge's failure
    }
  }
  return true;
}

// Returns the status to end with when the run is not to go on (`go` false).
int read_options(int argc, char** argv, BatchOptions& o, bool& go) {
  go = false;
  if (torrenta::answer_info_option(argc, argv, kBatchInfo)) return 0;
  bool options = true;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (options && a == "--") {
      options = false;
    } else if (options && (a == "-j" || a == "--summary" || a == "--outdir")) {
      if (i + 1 >= argc) {
        torrenta::write_usage_error(kBatchInfo, a + " needs a value");
        return 2;
      }
      const std::string v = argv[++i];
      if (a == "--summary" || a == "--outdir") {
        if (v.empty()) {
          torrenta::write_usage_error(kBatchInfo, a + " needs a name");
          return 2;
        }
        (a == "--summary" ? o.summary : o.outdir) = v;
        continue;
      }
      char* end = nullptr;
      const long n = std::strtol(v.c_str(), &end, 10);
      if (v.empty() || *end != '\0' || n < 1 || n > 1024) {
        torrenta::write_usage_error(kBatchInfo, "-j needs a number of workers from 1 to 1024, not " + v);
        return 2;
      }
      o.jobs = static_cast<int>(n);
    } else if (options && a == "-r") {
      o.recursive = true;
    } else if (options && a == "--csv") {
      o.switches.csv = true;
    } else if (options && a == "--plot") {
      o.switches.plot = true;
    } else if (options && a == "--json") {
      o.switches.json = true;
    } else if (options && a == "--tables") {
      o.switches.tables = true;
    } else if (options && a.size() > 1 && a[0] == '-') {
      torrenta::write_usage_error(kBatchInfo, "unknown option " + a);
      return 2;
    } else {
      o.inputs.push_back(a);
    }
  }
  if (o.inputs.empty()) {
    torrenta::write_usage_error(kBatchInfo, "no INPUT given");
    return 2;
  }
  if (o.jobs == 0) {
    const long cores = ::sysconf(_SC_NPROCESSORS_ONLN);
    o.jobs = cores > 0 ? static_cast<int>(std::min(cores, 1024L)) : 1;
  }
  go = true;
  return 0;
}

int run_batch(int argc, char** argv) {
  BatchOptions o;
  bool go = false;
  const int answered = read_options(argc, argv, o, go);
  if (!go) return answered;
  std::vector<std::string> specs;
  if (!collect_inputs(o, specs)) return 2;
  if (torrenta::name_taken(o.summary)) {
    std::cerr << "torrenta-batch: the summary " << o.summary << " exists; it is not overwritten\n";
    return 2;
  }
  ::signal(SIGPIPE, SIG_IGN);  // a dead worker's pipe is seen by its end of input

  std::vector<Result> results(specs.size());
  const std::size_t nworkers = std::min<std::size_t>(static_cast<std::size_t>(o.jobs), std::max<std::size_t>(specs.size(), 1));
  std::vector<Worker> workers(specs.empty() ? 0 : nworkers);
  std::size_t next = 0, finished = 0, failed = 0;
  const auto report = [&](std::size_t i) {
    const Result& r = results[i];
    std::cout << (r.status == 0 ? "ok     " : "FAILED ") << specs[i] << " (" << r.outcome
              << (r.status == 0 ? "" : ", status " + std::to_string(r.status)) << ")\n"
              << std::flush;
    ++(r.status == 0 ? finished : failed);
  };
  const auto hand_out = [&](Worker& w) {
    if (next >= specs.size()) {
      stop_worker(w);
      return;
    }
    w.held = static_cast<long>(next);
    w.sent = write_all(w.to, std::to_string(next) + "\n");
    if (w.sent) ++next;  // otherwise the worker died: its end is seen on `from`
  };
  for (Worker& w : workers) {
    if (!start_worker(w, specs, o.switches, o.outdir, workers)) {
      std::cerr << "torrenta-batch: cannot start a worker: " << std::strerror(errno) << "\n";
      return 2;
    }
  }
  for (Worker& w : workers) hand_out(w);
  for (;;) {
    std::vector<pollfd> fds;
    std::vector<Worker*> owner;
    for (Worker& w : workers)
      if (w.from >= 0) {
        fds.push_back({w.from, POLLIN, 0});
        owner.push_back(&w);
      }
    if (fds.empty()) break;
    if (::poll(fds.data(), fds.size(), -1) < 0) {
      if (errno == EINTR) continue;
      std::cerr << "torrenta-batch: poll: " << std::strerror(errno) << "\n";
      return 2;
    }
    for (std::size_t k = 0; k < fds.size(); ++k) {
      if (fds[k].revents == 0) continue;
      Worker& w = *owner[k];
      char chunk[4096];
      const ssize_t r = ::read(w.from, chunk, sizeof chunk);
      if (r < 0 && errno == EINTR) continue;
      if (r > 0) {
        w.buffer.append(chunk, static_cast<std::size_t>(r));
        std::size_t nl;
        while ((nl = w.buffer.find('\n')) != std::string::npos) {
          const std::string line = w.buffer.substr(0, nl);
          w.buffer.erase(0, nl + 1);
          std::istringstream in(line);
          std::size_t index = 0;
          int status = 0;
          in >> index >> status;
          in.get();
          std::string fields;
          std::getline(in, fields);
          if (index >= results.size()) continue;
          results[index] = {true, status, outcome_word(status), fields};
          report(index);
          w.held = -1;
          hand_out(w);
        }
        continue;
      }
      // The end of its answers: the worker ended.
      stop_worker(w);
      int wstatus = 0;
      while (::waitpid(w.pid, &wstatus, 0) < 0 && errno == EINTR) {
      }
      if (w.held >= 0) {
        // A gauge the worker never received goes to its replacement.
        if (w.sent) {
          const auto i = static_cast<std::size_t>(w.held);
          int status = 0;
          const std::string word = death_word(wstatus, status);
          results[i] = {true, status, word, std::string(kSummaryResultFields - 1, ',')};
          report(i);
        }
        w.held = -1;
        if (next < specs.size()) {
          if (!start_worker(w, specs, o.switches, o.outdir, workers)) {
            std::cerr << "torrenta-batch: cannot start a worker: " << std::strerror(errno) << "\n";
            return 2;
          }
          hand_out(w);
        }
      }
    }
  }
  // Workers that were told there is nothing more.
  for (Worker& w : workers) {
    stop_worker(w);
    if (w.pid > 0) {
      int wstatus = 0;
      ::waitpid(w.pid, &wstatus, 0);
      w.pid = -1;
    }
  }

  std::string table = summary_header() + "\n";
  for (std::size_t i = 0; i < specs.size(); ++i) {
    const Result& r = results[i];
    table += csv_field(specs[i]) + "," + std::to_string(r.status) + "," + csv_field(r.outcome) + "," +
             r.fields + "\n";
  }
  bool summary_ok = write_new_file(o.summary, table);
  if (!summary_ok) std::cerr << "torrenta-batch: cannot write the summary " << o.summary << "\n";
  std::cout << specs.size() << " gauges: " << finished << " finished, " << failed << " failed"
            << (summary_ok ? "; summary " + o.summary : std::string()) << "\n";
  return failed == 0 && summary_ok ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) { return run_batch(argc, argv); }
