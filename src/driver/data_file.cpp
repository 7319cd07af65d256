#include "driver/data_file.h"

#include <algorithm>
#include <cmath>
#include <istream>

#include "imslfake/matrix_kernels.h"
#include "utilityfuncs/fortran_format.h"
#include "utilityfuncs/input_line.h"
#include "utilityfuncs/run_stop.h"

namespace torrenta {

namespace {

constexpr double kFlowFloor = 1e-99;  // flows are floored here before the logarithm
constexpr double kNoInfo = 99.0;      // log10 threshold of a year no row covers
constexpr double kNoFlow = -99.0;     // log10 of a missing or zero flow

double log_flow(double q) { return std::log10(std::max(q, kFlowFloor)); }

[[noreturn]] void record_error(const InputPlace& where, int words, int nval) {
  const std::string msg = "Input error in file " + where.file + ", line " +
                          std::to_string(where.line) + ", " + where.keyword + ": needs " +
                          std::to_string(words - 1) + " values after the record type, found " +
                          std::to_string(nval - 1);
  console({msg});
  stop_run(kExitInputError, msg);
}

// A QINT line whose lower bound exceeds its upper bound: the fit would use a
// reversed interval.  The bounds are quoted as written.
[[noreturn]] void reversed_interval(const InputPlace& where, const std::string& lower,
                                    const std::string& upper) {
  const std::string msg = "Input error in file " + where.file + ", line " +
                          std::to_string(where.line) + ", " + where.keyword + ": lower bound " +
                          trim_trailing(lower) + " exceeds upper bound " + trim_trailing(upper);
  console({msg});
  stop_run(kExitInputError, msg);
}

// Step 1: every year of the period with the thresholds of the last row that
// covers it; 99 where no row does.
void assign_thresholds(const RunSpec& spec, EmaData& ema) {
  const int n = std::max(spec.n, 0);
  ema.wy.assign(n, 0);
  ema.lql.assign(n, kNoFlow);
  ema.lqu.assign(n, kNoFlow);
  ema.ltl.assign(n, kNoInfo);
  ema.ltu.assign(n, kNoInfo);
  for (int i = 0; i < n; ++i) {
    ema.wy[i] = spec.beg_year + i;
    if (i == 0 && spec.thresholds.empty()) {
      console({" ** Error in Specification File:   **"});
      console({" ** Observation thresholds missing **"});
      stop_run(kExitSetupStop, "no THRESHOLD line");
    }
    for (const ThresholdRow& row : spec.thresholds)
      if (row.tyr_beg <= ema.wy[i] && ema.wy[i] <= row.tyr_end) {
        ema.ltl[i] = log_flow(row.tl_in);
        ema.ltu[i] = log_flow(row.tu_in);
      }
  }
}

// Step 2: the records of the period become the years' peaks; a peak whose
// year's lower threshold is at or below the gauge base is systematic.
void place_peaks(const RunSpec& spec, const DataRecords& recs, EmaData& ema, PeakCounts& counts,
                 std::vector<double>& lq_sys) {
  const double lgage = std::log10(spec.gage_base_q);
  for (int k = 0; k < recs.n_recs(); ++k) {
    if (recs.wy_in[k] < spec.beg_year || recs.wy_in[k] > spec.end_year) {
      ++counts.n_not_used;
      continue;
    }
    const int i = recs.wy_in[k] - spec.beg_year;
    ema.lql[i] = log_flow(recs.ql_in[k]);
    ema.lqu[i] = log_flow(recs.qu_in[k]);
    ++counts.n_peaks;
    if (ema.ltl[i] <= lgage) {
      ++counts.n_sys;
      lq_sys.push_back(ema.lqu[i]);
      ema.ltl[i] = lgage;
    } else {
      ++counts.n_historic;
    }
  }
}

// Step 3: the left-tail censoring threshold, interpolated at the requested
// percentage of the sorted systematic peaks.
void left_tail_threshold(RunSpec& spec, std::vector<double>& lq_sys, PeakCounts& counts) {
  const int n_sys = counts.n_sys;
  dsvrgn(n_sys, lq_sys.data(), lq_sys.data());
  const double p = (n_sys + 1) * spec.pctclt / 100.0;
  const double nclt = std::trunc(p);
  counts.lqclt = kNoFlow;
  if (nclt > 0 && nclt < n_sys - 3) {
    const int k = static_cast<int>(nclt);
    const double w = p - nclt;
    counts.lqclt = (1.0 - w) * lq_sys[k - 1] + w * lq_sys[k];
    spec.thresholds.push_back({spec.beg_year, spec.end_year, std::pow(10.0, counts.lqclt), 1e99});
  }
}

// Steps 4 and 5: peaks below their year's threshold become less-than
// intervals; years with information move to the front.
void censor_and_retain(const RunSpec& spec, const PeakCounts& counts, EmaData& ema) {
  const int n = static_cast<int>(ema.wy.size());
  int kept = 0;
  for (int i = 0; i < n; ++i) {
    if (spec.clt) ema.ltl[i] = std::max(ema.ltl[i], counts.lqclt);
    if (ema.lqu[i] < ema.ltl[i]) {
      ema.lql[i] = kNoFlow;
      ema.lqu[i] = ema.ltl[i];
    }
  }
  for (int i = 0; i < n; ++i) {
    if (!(ema.ltl[i] < kNoInfo)) continue;
    ema.wy[kept] = ema.wy[i];
    ema.lql[kept] = ema.lql[i];
    ema.lqu[kept] = ema.lqu[i];
    ema.ltl[kept] = ema.ltl[i];
    ema.ltu[kept] = ema.ltu[i];
    ++kept;
  }
  if (kept > kMaxRetained) {
    const std::string msg = "Input error: " + std::to_string(kept) +
                            " years carry information; the fit holds at most " +
                            std::to_string(kMaxRetained);
    console({msg});
    stop_run(kExitInputError, msg);
  }
  for (std::vector<double>* v : {&ema.lql, &ema.lqu, &ema.ltl, &ema.ltu}) v->resize(kept);
  ema.wy.resize(kept);
  ema.n = kept;
}

}  // namespace

int read_data_file(std::istream& in, const std::string& datafile, DataRecords& recs) {
  const std::string name = trim_trailing(datafile);
  std::string words[kWordSlots];
  for (std::string& w : words) w.assign(kLineBuffer, ' ');
  std::string line;
  int lines = 0;
  while (lines < kMaxDataLines && read_input_line(in, name, line)) {
    ++lines;
    int nval = 0;
    readio1(line, nval, words);
    std::string key = words[0];
    cvrtupcase(words[0], key);
    key = trim_trailing(key);
    if (key != "Q" && key != "QINT") continue;
    const InputPlace where{name, lines, key};
    const int need = key == "Q" ? 3 : 4;
    if (nval < need) record_error(where, need, nval);
    int wy = 0;
    double ql = 0.0;
    double qu = 0.0;
    read_free_value(words[1], wy, where);
    read_free_value(words[2], ql, where);
    if (key == "QINT") read_free_value(words[3], qu, where); else qu = ql;
    if (qu < ql) reversed_interval(where, words[2], words[3]);
    recs.wy_in.push_back(wy);
    recs.ql_in.push_back(ql);
    recs.qu_in.push_back(qu);
  }
  return lines;
}

void build_ema_data(RunSpec& spec, const DataRecords& recs, EmaData& ema, PeakCounts& counts) {
  counts = PeakCounts{};
  counts.n = spec.n;
  assign_thresholds(spec, ema);
  std::vector<double> lq_sys;
  lq_sys.reserve(recs.wy_in.size());
  place_peaks(spec, recs, ema, counts, lq_sys);
  if (spec.clt) left_tail_threshold(spec, lq_sys, counts);
  censor_and_retain(spec, counts, ema);
  counts.n_true = ema.n;
}

}  // namespace torrenta
