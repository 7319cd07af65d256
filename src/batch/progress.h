// What torrenta-batch shows while it runs.  On a terminal (standard error
// is one): one progress line on standard error, redrawn in place (gauges
// done of all, failed with a status other than 0 and 6, the rate and the
// time left), with a line above it for each gauge that did not finish with
// status 0 or finished with warnings.  Otherwise one line per finished gauge on standard output, in
// the order they finish.
#pragma once

#include <chrono>
#include <cstddef>
#include <string>

namespace torrenta::batch {

class Progress {
 public:
  Progress(std::size_t total, bool terminal);
  // A gauge ended with `status`, whose meaning is `meaning`, after
  // recording `warnings` warnings.
  void gauge_done(const std::string& spec, int status, const std::string& meaning, std::size_t warnings);
  // The last state of the progress line, and the line ended.
  void finish();

 private:
  void draw(bool now);
  std::size_t total_, done_ = 0, failed_ = 0;
  bool terminal_;
  std::chrono::steady_clock::time_point start_, drawn_;
};

}  // namespace torrenta::batch
