// Acceptance records with results of an independent computation of the same
// method (expected.json in tests/emafit/acceptance and in its small-skew
// folder; agreement expected as each folder's README states).  The
// specification files and data files go through the program's own readers and
// the per-year representation through its builder, so the fit is checked from
// the files onwards.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <fstream>
#include <iostream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "console_capture.h"
#include "inputs/data_file.h"
#include "rundata/run_data.h"
#include "inputs/spec_file.h"
#include "emafit/fit_state.h"
#include "emafit/emafit.h"

namespace torrenta {
namespace {

const std::string kDir = std::string(TORRENTA_TEST_DIR) + "/emafit/acceptance/";

// ---- A minimal JSON reader (objects, arrays, numbers, strings, literals).
struct Json {
  enum class Kind { Null, Bool, Number, String, Array, Object } kind = Kind::Null;
  double number = 0.0;
  bool boolean = false;
  std::string text;
  std::vector<Json> items;
  std::map<std::string, Json> fields;

  const Json& operator[](const std::string& key) const {
    auto it = fields.find(key);
    if (it == fields.end()) throw std::runtime_error("missing key " + key);
    return it->second;
  }
  const Json& operator[](size_t i) const { return items.at(i); }
  double num() const {
    if (kind != Kind::Number) throw std::runtime_error("not a number");
    return number;
  }
};

class JsonParser {
 public:
  explicit JsonParser(std::string s) : s_(std::move(s)) {}
  Json parse() {
    Json v = value();
    skip();
    if (pos_ != s_.size()) throw std::runtime_error("trailing characters in JSON");
    return v;
  }

 private:
  void skip() {
    while (pos_ < s_.size() && std::isspace(static_cast<unsigned char>(s_[pos_]))) ++pos_;
  }
  char peek() {
    skip();
    if (pos_ >= s_.size()) throw std::runtime_error("unexpected end of JSON");
    return s_[pos_];
  }
  void expect(char c) {
    if (peek() != c) throw std::runtime_error(std::string("expected ") + c);
    ++pos_;
  }
  std::string string_value() {
    expect('"');
    std::string out;
    while (pos_ < s_.size() && s_[pos_] != '"') {
      if (s_[pos_] == '\\') ++pos_;
      out += s_[pos_++];
    }
    expect('"');
    return out;
  }
  Json value() {
    Json v;
    const char c = peek();
    if (c == '{') {
      v.kind = Json::Kind::Object;
      ++pos_;
      if (peek() == '}') { ++pos_; return v; }
      for (;;) {
        std::string key = string_value();
        expect(':');
        v.fields[key] = value();
        if (peek() == ',') { ++pos_; continue; }
        expect('}');
        return v;
      }
    }
    if (c == '[') {
      v.kind = Json::Kind::Array;
      ++pos_;
      if (peek() == ']') { ++pos_; return v; }
      for (;;) {
        v.items.push_back(value());
        if (peek() == ',') { ++pos_; continue; }
        expect(']');
        return v;
      }
    }
    if (c == '"') {
      v.kind = Json::Kind::String;
      v.text = string_value();
      return v;
    }
    for (const char* lit : {"null", "true", "false"}) {
      const std::string l(lit);
      if (s_.compare(pos_, l.size(), l) == 0) {
        pos_ += l.size();
        if (l != "null") {
          v.kind = Json::Kind::Bool;
          v.boolean = (l == "true");
        }
        return v;
      }
    }
    size_t used = 0;
    v.kind = Json::Kind::Number;
    v.number = std::stod(s_.substr(pos_), &used);
    pos_ += used;
    return v;
  }

  std::string s_;
  size_t pos_ = 0;
};

// ---- The records.  Each folder holds its records and their expected.json.
struct Tolerances {
  double moments;    // cmoms
  double quantiles;  // log10 quantiles
  double limits;     // log10 confidence limits
};

struct Case {
  const char* name;
  const char* folder;  // below kDir, with its trailing slash, or ""
  Tolerances tol;
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.folder << c.name; }

std::string read_text(const std::string& path) {
  std::ifstream in(path);
  if (!in) throw std::runtime_error("cannot open " + path);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

const Json& expected_results(const std::string& folder) {
  static std::map<std::string, Json> roots;
  auto it = roots.find(folder);
  if (it == roots.end())
    it = roots.emplace(folder, JsonParser(read_text(kDir + folder + "expected.json")).parse()).first;
  return it->second;
}

// ---- The record, through the program's own readers and builder.
std::string trimmed(const std::string& s) { return s.substr(0, s.find_last_not_of(' ') + 1); }

struct Record {
  RunSpec spec;
  EmaData ema;
  PeakCounts counts;
};

Record read_record(const std::string& folder, const std::string& name) {
  Record r;
  const std::string dir = kDir + folder;
  const std::string specfile = dir + name + ".spc";
  std::ifstream spec_in(specfile);
  std::string csv_outfile;
  read_spec_file(spec_in, specfile, r.spec, csv_outfile);
  derive_spec(r.spec);
  const std::string datafile = dir + trimmed(r.spec.data_filename);
  std::ifstream data_in(datafile);
  DataRecords recs;
  read_data_file(data_in, datafile, recs);
  build_ema_data(r.spec, recs, r.ema, r.counts);
  return r;
}

// ---- The fit of a record, with what it left in its state and on the console.
struct Fit {
  Record record;
  double cmoms[6];
  double pq[kNumPq], yp[kNumPq], lo[kNumPq], hi[kNumPq];
  FitState state;
  std::string console;
};

// One fit per record and test process.
const Fit& fit_of(const Case& c) {
  static std::map<std::string, std::unique_ptr<Fit>> fits;
  const std::string key = std::string(c.folder) + c.name;
  auto it = fits.find(key);
  if (it != fits.end()) return *it->second;
  auto f = std::make_unique<Fit>();
  f->record = read_record(c.folder, c.name);
  const Record& r = f->record;
  {
    ConsoleCapture capture;
    emafit(f->state, r.ema.n, r.ema.lql.data(), r.ema.lqu.data(), r.ema.ltl.data(), r.ema.ltu.data(),
           r.spec.skew_gen, r.spec.skew_mse, r.spec.lgbthresh0, f->cmoms, f->pq, f->yp, f->lo,
           f->hi);
    f->console = capture.text();
  }
  return *fits.emplace(key, std::move(f)).first->second;
}

std::vector<std::string> lines_with(const std::string& text, const std::string& word) {
  std::vector<std::string> found;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);)
    if (line.find(word) != std::string::npos) found.push_back(line);
  return found;
}

// ---- The cases.
// First four records: moments and quantiles to 1e-5 (the README expects
// about 1e-7 and calls 1e-4 a fault; two correct iterations that stop one
// update apart differ by about 1e-5 standard deviations); limits 1e-4, or
// 1e-3 where the skew is small.  Small-skew records: the bounds of their
// README.  Records at the extremes: the same bounds.
constexpr double kThresholdTol = 1e-9;
constexpr Tolerances kSmallSkew = {2e-6, 1e-5, 4e-4};
constexpr Tolerances kExtremes = {2e-6, 1e-5, 4e-4};

const Case kCases[] = {
    {"ex_a", "", {1e-5, 1e-5, 1e-4}},      {"ex_b", "", {1e-5, 1e-5, 1e-3}},
    {"ex_c", "", {1e-5, 1e-5, 1e-3}},      {"ex_d", "", {1e-5, 1e-5, 1e-4}},
    {"ex_e", "small-skew/", kSmallSkew}, {"ex_f", "small-skew/", kSmallSkew},
    {"ex_g", "small-skew/", kSmallSkew}, {"ex_h", "small-skew/", kSmallSkew},
    {"ex_i", "small-skew/", kSmallSkew},
    {"ex_j", "extremes/", kExtremes},    {"ex_k", "extremes/", kExtremes},
    {"ex_l", "extremes/", kExtremes},    {"ex_m", "extremes/", kExtremes},
};

class Acceptance : public ::testing::TestWithParam<Case> {};

TEST_P(Acceptance, FitAgreesWithIndependentResults) {
  const Case c = GetParam();
  const Json& exp = expected_results(c.folder)[std::string(c.name) + ".spc"];
  const Fit& f = fit_of(c);
  const Record& r = f.record;

  const Json& counts = exp["counts"];
  EXPECT_EQ(r.counts.n, counts["n"].num());
  EXPECT_EQ(r.counts.n_peaks, counts["n_peaks"].num());
  EXPECT_EQ(r.counts.n_not_used, counts["n_not_used"].num());
  EXPECT_EQ(r.counts.n_sys, counts["n_sys"].num());
  EXPECT_EQ(r.counts.n_historic, counts["n_historic"].num());
  ASSERT_EQ(r.counts.n_true, counts["n_true"].num());
  ASSERT_EQ(r.ema.n, r.counts.n_true);
  EXPECT_EQ(r.ema.wy[0], counts["first_year"].num());

  const Json& low = exp["low_outliers"];
  ASSERT_EQ(f.state.passes.ngbiter, low["ngbiter"].num());
  for (int k = 0; k < f.state.passes.ngbiter; ++k) {
    const Json& pass = low["passes"][k];
    EXPECT_EQ(f.state.passes.nlow_v[k], pass["nlow"].num()) << "pass " << k + 1;
    EXPECT_NEAR(f.state.passes.gbcrit_v[k], pass["gbcrit"].num(), kThresholdTol) << "pass " << k + 1;
    EXPECT_NEAR(f.state.passes.gbthresh_v[k], pass["gbthresh"].num(), kThresholdTol) << "pass " << k + 1;
  }

  // Every record has spread enough for the variance step of the limits.
  EXPECT_FALSE(f.state.coarse_variance_step);

  double d_mom = 0.0, d_q = 0.0, d_lim = 0.0;
  for (int i = 0; i < 6; ++i) {
    const double want = exp["cmoms"][i].num();
    EXPECT_NEAR(f.cmoms[i], want, c.tol.moments) << "cmoms(" << i + 1 << ")";
    d_mom = std::max(d_mom, std::fabs(f.cmoms[i] - want));
  }
  EXPECT_NEAR(f.state.at_site_skew_mse, exp["as_mse"].num(), 1e-4 * exp["as_mse"].num());
  for (int i = 0; i < kNumPq; ++i) {
    const Json& q = exp["quantiles"][i];
    EXPECT_EQ(f.pq[i], q["pq"].num());
    EXPECT_NEAR(f.yp[i], q["yp"].num(), c.tol.quantiles) << "yp(" << i + 1 << ")";
    EXPECT_NEAR(f.lo[i], q["ci_low"].num(), c.tol.limits) << "ci_low(" << i + 1 << ")";
    EXPECT_NEAR(f.hi[i], q["ci_high"].num(), c.tol.limits) << "ci_high(" << i + 1 << ")";
    d_q = std::max(d_q, std::fabs(f.yp[i] - q["yp"].num()));
    d_lim = std::max({d_lim, std::fabs(f.lo[i] - q["ci_low"].num()),
                      std::fabs(f.hi[i] - q["ci_high"].num())});
  }
  std::cout << "[ " << c.name << " ] largest differences: moments " << d_mom << ", quantiles "
            << d_q << ", limits " << d_lim << ", as_mse "
            << std::fabs(f.state.at_site_skew_mse - exp["as_mse"].num()) << "\n";
}

// The iteration meets its stop on its own: it never falls back to averaging
// iterates against cycling, in either fit.
TEST_P(Acceptance, IterationNeverAveragesIterates) {
  const Fit& f = fit_of(GetParam());
  const std::vector<std::string> cycling = lines_with(f.console, "Cycling likely");
  EXPECT_EQ(cycling.size(), 0u) << "first: " << (cycling.empty() ? "" : cycling.front());
}

// No special function refuses an argument on the way (a refusal ends the
// run with a status that says results could not be computed).
TEST_P(Acceptance, NoSpecialFunctionReportsAnError) {
  const std::vector<std::string> errors = lines_with(fit_of(GetParam()).console, "ERROR");
  EXPECT_EQ(errors.size(), 0u) << "first: " << (errors.empty() ? "" : errors.front());
}

// ---- Fixed point of the update.  fixed_point.txt holds, for each record and
// fit, one EMA update computed at 40 digits (fixed_point.py) from the moments
// the program fitted; the moments of a fit now must lie within the stopping
// distance of that update.
struct StoredUpdate {
  double moments[3];  // mean, variance, skew after the update
};

const std::map<std::string, StoredUpdate>& stored_updates() {
  static const std::map<std::string, StoredUpdate> table = [] {
    std::map<std::string, StoredUpdate> t;
    std::istringstream in(read_text(kDir + "fixed_point.txt"));
    for (std::string line; std::getline(in, line);) {
      if (line.empty() || line[0] == '#') continue;
      std::istringstream row(line);
      std::string record, fit;
      double fed[3], dist;
      StoredUpdate u;
      row >> record >> fit >> fed[0] >> fed[1] >> fed[2] >> u.moments[0] >> u.moments[1] >>
          u.moments[2] >> dist;
      if (!row) throw std::runtime_error("fixed_point.txt: unreadable row: " + line);
      t[record + " " + fit] = u;
    }
    return t;
  }();
  return table;
}

// The iteration's distance between m1 and the update m2, scaled by m2's variance.
double update_distance(const double* m1, const double* m2) {
  const double dm = m1[0] - m2[0], dv = m1[1] - m2[1], dg = m1[2] - m2[2];
  return dm * dm / m2[1] + dv * dv / (10.0 * m2[1] * m2[1]) + dg * dg / 100.0;
}

constexpr double kStopDistance = 1e-10;

TEST_P(Acceptance, FittedMomentsAreAFixedPointOfTheExactUpdate) {
  const Case c = GetParam();
  const Fit& f = fit_of(c);
  const struct {
    const char* fit;
    const double* moments;
  } fits[] = {{"at_site", f.cmoms + 3}, {"final", f.cmoms}};
  for (const auto& fit : fits) {
    const auto it = stored_updates().find(std::string(c.name) + " " + fit.fit);
    ASSERT_NE(it, stored_updates().end()) << "no stored update for " << fit.fit;
    const double d = update_distance(fit.moments, it->second.moments);
    EXPECT_LE(d, kStopDistance) << fit.fit << " fit";
    std::cout << "[ " << c.name << " ] " << fit.fit << " fit: distance from the exact update " << d
              << "\n";
  }
}

INSTANTIATE_TEST_SUITE_P(Records, Acceptance, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
}  // namespace torrenta
