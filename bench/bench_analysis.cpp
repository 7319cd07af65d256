// Timings of the whole analysis in one process: the specification file and
// the data file read from memory, the representation, the fit, the checks of
// the results, and the report, CSV lines, JSON results and plot written to
// memory.  Records of 40, 120, 1000 and 9999 years (years 1 to 9999 are the
// longest record a data file can hold); the time per year is printed.  The
// data file is also read alone.
#include <benchmark/benchmark.h>

#include <cmath>
#include <random>
#include <sstream>
#include <streambuf>
#include <string>

#include "inputs/data_file.h"
#include "driver/driver.h"
#include "outputs/json_results.h"
#include "outputs/report.h"
#include "outputs/result_tables.h"
#include "driver/result_checks.h"
#include "inputs/spec_file.h"
#include "outputs/svg_plot.h"
#include "rundata/warnings.h"
#include "utilityfuncs/fortran_format.h"
#include "utilityfuncs/thread_current.h"

namespace {

struct RecordFiles {
  std::string spec, data;
};

// n years ending in 9999 (or 2000 when they fit before it) of peaks whose
// log10 is Pearson Type III (mean 3.5, standard deviation 0.3, skew 0.3),
// written as whole flows, so that equal values occur as in gauge records.
// The first fifth is a historical period under a threshold near the
// 90-percent quantile; every fiftieth systematic year is an interval.
RecordFiles make_files(int n) {
  constexpr double kMean = 3.5, kSd = 0.3, kSkew = 0.3;
  const double alpha = 4.0 / (kSkew * kSkew);
  const double beta = kSd / std::sqrt(alpha);
  const double tau = kMean - alpha * beta;
  std::mt19937_64 gen(20241223u + static_cast<unsigned>(n));
  std::gamma_distribution<double> gamma(alpha, 1.0);
  const int last = n < 2000 ? 2000 : 9999;
  const int first = last - n + 1;
  const int n_hist = n / 5;
  const long threshold = std::lround(std::pow(10.0, kMean + 1.3 * kSd));

  std::ostringstream spec, data;
  spec << "I synthetic.txt\nSTATION Synthetic record of " << n << " years\nBEGYEAR " << first
       << "\nENDYEAR " << last << "\nTHRESHOLD " << first << ' ' << first + n_hist - 1 << ' '
       << threshold << " 1e99\nTHRESHOLD " << first + n_hist << ' ' << last
       << " 0 1e99\nGENSKEW -0.1\nSKEWSD 0.55\nSKEWOPT WEIGHTED\n";
  for (int i = 0; i < n; ++i) {
    const long q = std::lround(std::pow(10.0, tau + beta * gamma(gen)));
    const int year = first + i;
    if (i < n_hist) {
      if (q > threshold) data << "Q " << year << ' ' << q << '\n';
    } else if ((i - n_hist) % 50 == 49) {
      data << "QINT " << year << ' ' << q * 9 / 10 << ' ' << q * 11 / 10 << '\n';
    } else {
      data << "Q " << year << ' ' << q << '\n';
    }
  }
  return {spec.str(), data.str()};
}

// Discards the console lines of the run.
class NullBuffer : public std::streambuf {
 protected:
  int overflow(int c) override { return c; }
};

// Reads the files and fits the record as a run does, up to the outputs; `st`
// is a fresh one, its warnings those of this analysis.
void fit_files(const RecordFiles& files, torrenta::DriverState& st) {
  using namespace torrenta;
  forget_fitted_columns();  // computed in every round, as in every run
  std::istringstream spec_in(files.spec), data_in(files.data);
  st.spec_lines = read_spec_file(spec_in, "synthetic.spc", st.spec, st.csv_outfile);
  derive_spec(st.spec);
  st.data_lines = read_data_file(data_in, "synthetic.txt", st.records);
  build_representation(st);
  fit_record(st);
  check_results(st);
}

// The report with its CSV lines; returns their size.
std::size_t write_report_files(const torrenta::DriverState& st) {
  std::ostringstream report, csv;
  torrenta::write_report(report, &csv, st.specfile, st.spec, st.ema, st.counts, st.fit,
                         "Wed Dec 23 12:00:00 2026", st.warnings);
  return report.str().size() + csv.str().size();
}

// Every output of a fitted record; returns their size.
std::size_t write_all_outputs(const torrenta::DriverState& st) {
  std::ostringstream json, svg;
  torrenta::write_json_results(json, st.specfile, st.spec, st.ema, st.counts, st.fit, st.warnings);
  torrenta::write_svg_plot(svg, st.spec, st.ema, st.counts, st.fit);
  return write_report_files(st) + json.str().size() + svg.str().size();
}

// One analysis as a run makes it; returns the size of all outputs.
std::size_t analyse(const RecordFiles& files) {
  torrenta::DriverState st;
  fit_files(files, st);
  return write_all_outputs(st);
}

// Seconds per year of the record.
void per_year(benchmark::State& state, int n) {
  state.counters["per_year"] = benchmark::Counter(
      n, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// Discards the console lines of a benchmark's run.
class QuietConsole {
 public:
  QuietConsole() : stream_(&buffer_) { torrenta::set_console_stream(&stream_); }
  ~QuietConsole() { torrenta::set_console_stream(nullptr); }

 private:
  NullBuffer buffer_;
  std::ostream stream_;
};

void BM_whole_analysis(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const RecordFiles files = make_files(n);
  const QuietConsole quiet;
  for (auto _ : state) benchmark::DoNotOptimize(analyse(files));
  per_year(state, n);
}

// The writing alone, of a record fitted once: its time over that of the
// whole analysis is the share of the outputs.
void BM_outputs(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const RecordFiles files = make_files(n);
  const QuietConsole quiet;
  torrenta::DriverState st;
  fit_files(files, st);
  for (auto _ : state) benchmark::DoNotOptimize(write_all_outputs(st));
  per_year(state, n);
}

// The report file with its CSV lines alone.
void BM_report(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const RecordFiles files = make_files(n);
  const QuietConsole quiet;
  torrenta::DriverState st;
  fit_files(files, st);
  for (auto _ : state) benchmark::DoNotOptimize(write_report_files(st));
  per_year(state, n);
}

// The data file alone, read from memory: lines, words, numbers and the
// checks of each record.
void BM_read_data(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const RecordFiles files = make_files(n);
  const QuietConsole quiet;
  for (auto _ : state) {
    torrenta::RunWarnings warnings;  // each round warns afresh, as a run does
    const torrenta::ThreadCurrent<torrenta::RunWarnings>::Scope current(warnings);
    std::istringstream in(files.data);
    torrenta::DataRecords records;
    benchmark::DoNotOptimize(torrenta::read_data_file(in, "synthetic.txt", records));
  }
  per_year(state, n);
}

BENCHMARK(BM_whole_analysis)
    ->Arg(40)->Arg(120)->Arg(1000)->Arg(9999)
    ->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_outputs)
    ->Arg(40)->Arg(120)->Arg(1000)->Arg(9999)
    ->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_report)
    ->Arg(40)->Arg(120)->Arg(1000)->Arg(9999)
    ->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_read_data)
    ->Arg(40)->Arg(120)->Arg(1000)->Arg(9999)
    ->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

}  // namespace
