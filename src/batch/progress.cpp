#include "batch/progress.h"

#include <cmath>
#include <iostream>

#include "utilityfuncs/fortran_format.h"
#include "utilityfuncs/run_stop.h"

namespace torrenta::batch {

namespace {

using Clock = std::chrono::steady_clock;

// A time in whole seconds as h:mm:ss, or m:ss under an hour.
std::string clock_text(double seconds) {
  const long s = std::lround(seconds);
  const auto two = [](long v) { return (v < 10 ? "0" : "") + std::to_string(v); };
  return s >= 3600 ? std::to_string(s / 3600) + ":" + two(s / 60 % 60) + ":" + two(s % 60)
                   : std::to_string(s / 60) + ":" + two(s % 60);
}

// The per-gauge line: "ok     path (finished)", "ok (2 warnings) path
// (finished)", "FAILED path (fit stop, status 4)".
std::string gauge_line(const std::string& spec, int status, const std::string& meaning, std::size_t warnings) {
  std::string word = status == kExitNormal ? "ok    " : status == kExitUncomputed ? "WARNED" : "FAILED";
  if (status == kExitNormal && warnings > 0)
    word = "ok (" + std::to_string(warnings) + (warnings == 1 ? " warning)" : " warnings)");
  const std::string detail = status == kExitNormal ? meaning : meaning + ", status " + std::to_string(status);
  return fwrite("(A,1X,A,' (',A,')')", {word, spec, detail});
}

}  // namespace

Progress::Progress(std::size_t total, bool terminal)
    : total_(total), terminal_(terminal), start_(Clock::now()), drawn_(start_) {
  if (terminal_) draw(true);
}

void Progress::gauge_done(const std::string& spec, int status, const std::string& meaning, std::size_t warnings) {
  ++done_;
  if (status != kExitNormal && status != kExitUncomputed) ++failed_;
  const std::string line = gauge_line(spec, status, meaning, warnings);
  if (!terminal_) {
    std::cout << line << std::flush;
    return;
  }
  const bool shown = status != kExitNormal || warnings > 0;
  if (shown) std::cerr << "\r\033[K" << line;
  draw(shown || done_ == total_);
}

void Progress::finish() {
  if (!terminal_) return;
  draw(true);
  std::cerr << "\n" << std::flush;
}

// Redraws the line, at most ten times a second unless `now`.
void Progress::draw(bool now) {
  const Clock::time_point t = Clock::now();
  if (!now && t - drawn_ < std::chrono::milliseconds(100)) return;
  drawn_ = t;
  const double elapsed = std::chrono::duration<double>(t - start_).count();
  const double rate = elapsed > 0.0 ? static_cast<double>(done_) / elapsed : 0.0;
  const std::string left =
      done_ == total_ ? clock_text(0.0) : rate > 0.0 ? clock_text(static_cast<double>(total_ - done_) / rate) : "--:--";
  // Counts as wide as the total, so that the line keeps its length.
  const std::string n = "I" + std::to_string(std::to_string(total_).size());
  std::string line = fwrite_vec("(" + n + ",' of '," + n + ",' done, '," + n +
                                    ",' failed, ',F7.1,' gauges/s, ',A,' left')",
                                {static_cast<long long>(done_), static_cast<long long>(total_),
                                 static_cast<long long>(failed_), rate, left});
  line.pop_back();  // the line end: the line is redrawn in place
  std::cerr << "\r\033[K" << line << std::flush;
}

}  // namespace torrenta::batch
