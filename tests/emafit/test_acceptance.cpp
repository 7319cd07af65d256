// Acceptance records with results of an independent computation of the same
// method (tests/emafit/acceptance/expected.json; agreement expected as its
// README states).  The specification and data files are read by a small
// reader local to this test, and the per-year EMA intervals are built from
// them in the documented way, so the fit is checked from the files onwards.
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

#include "emafit/blocks.h"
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

const Json& expected_results() {
  static const Json root = [] {
    std::ifstream in(kDir + "expected.json");
    std::stringstream ss;
    ss << in.rdbuf();
    return JsonParser(ss.str()).parse();
  }();
  return root;
}

// ---- Specification and data files, read the simple way.
struct Threshold {
  int beg, end;
  double tl, tu;
};

struct Settings {
  std::string data_file;
  int beg_year = -99, end_year = -99;
  std::vector<Threshold> thresholds;
  double skew_gen = 1e-99, skew_mse = 1e-99, gbthresh0 = 1e-99, gage_base_q = 1e-99;
  std::string skew_opt = "STATION";
};

std::string upper(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

Settings read_settings(const std::string& path) {
  Settings s;
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream words(line);
    std::string key;
    if (!(words >> key)) continue;
    key = upper(key);
    if (key == "I") words >> s.data_file;
    else if (key == "BEGYEAR") words >> s.beg_year;
    else if (key == "ENDYEAR") words >> s.end_year;
    else if (key == "GENSKEW") words >> s.skew_gen;
    else if (key == "SKEWSD") { double sd; words >> sd; s.skew_mse = sd * sd; }
    else if (key == "SKEWMSE") words >> s.skew_mse;
    else if (key == "SKEWOPT") { words >> s.skew_opt; s.skew_opt = upper(s.skew_opt); }
    else if (key == "LOTHRESH") words >> s.gbthresh0;
    else if (key == "GAGEBASE") { words >> s.gage_base_q; s.gage_base_q = std::max(s.gage_base_q, 1e-99); }
    else if (key == "THRESHOLD") {
      Threshold t{};
      words >> t.beg >> t.end >> t.tl >> t.tu;
      s.thresholds.push_back(t);
    }
  }
  return s;
}

// The pseudo-MSE the skew option hands to the fit.
double pseudo_mse(const Settings& s) {
  if (s.skew_opt == "STATION") return 1e10;
  if (s.skew_opt == "GENERALIZED") return 0.0;
  if (s.skew_opt == "GENERAL/VAR") return -s.skew_mse;
  return s.skew_mse;
}

struct Record {
  int year;
  double ql, qu;
};

std::vector<Record> read_records(const std::string& path) {
  std::vector<Record> recs;
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream words(line);
    std::string key;
    if (!(words >> key)) continue;
    key = upper(key);
    Record r{};
    if (key == "Q") {
      words >> r.year >> r.ql;
      r.qu = r.ql;
      recs.push_back(r);
    } else if (key == "QINT") {
      words >> r.year >> r.ql >> r.qu;
      recs.push_back(r);
    }
  }
  return recs;
}

double lg(double v) { return std::log10(std::max(v, 1e-99)); }

// The per-year intervals and the input counts.
struct YearData {
  int n = 0, n_peaks = 0, n_not_used = 0, n_sys = 0, n_historic = 0, n_true = 0;
  std::vector<double> ql, qu, tl, tu;
};

YearData build_years(const Settings& s, const std::vector<Record>& recs) {
  YearData d;
  d.n = s.end_year - s.beg_year + 1;
  std::vector<double> lql(d.n, -99.0), lqu(d.n, -99.0), ltl(d.n, 99.0), ltu(d.n, 99.0);
  for (int i = 0; i < d.n; ++i) {
    const int wy = s.beg_year + i;
    for (const Threshold& t : s.thresholds) {
      if (t.beg <= wy && wy <= t.end) {
        ltl[i] = lg(t.tl);
        ltu[i] = lg(t.tu);
      }
    }
  }
  const double lbase = std::log10(s.gage_base_q);
  for (const Record& r : recs) {
    if (r.year < s.beg_year || r.year > s.end_year) {
      ++d.n_not_used;
      continue;
    }
    const int i = r.year - s.beg_year;
    lql[i] = lg(r.ql);
    lqu[i] = lg(r.qu);
    ++d.n_peaks;
    if (ltl[i] <= lbase) {
      ++d.n_sys;
      ltl[i] = lbase;
    } else {
      ++d.n_historic;
    }
  }
  for (int i = 0; i < d.n; ++i) {
    if (lqu[i] < ltl[i]) {
      lql[i] = -99.0;
      lqu[i] = ltl[i];
    }
    if (ltl[i] < 99.0) {
      d.ql.push_back(lql[i]);
      d.qu.push_back(lqu[i]);
      d.tl.push_back(ltl[i]);
      d.tu.push_back(ltu[i]);
    }
  }
  d.n_true = static_cast<int>(d.ql.size());
  return d;
}

// ---- The cases.
struct Case {
  const char* name;
  double limit_tol;  // log10 limits; the README allows more where the skew is small
};

// Moments and quantiles: the README expects about 1e-7 and calls 1e-4 a
// fault; two correct iterations that stop one update apart differ by about
// 1e-5 standard deviations.
constexpr double kMomentTol = 1e-5;
constexpr double kQuantileTol = 1e-5;
constexpr double kThresholdTol = 1e-9;

class Acceptance : public ::testing::TestWithParam<Case> {};

TEST_P(Acceptance, FitAgreesWithIndependentResults) {
  const Case c = GetParam();
  const Json& exp = expected_results()[std::string(c.name) + ".spc"];
  const Settings s = read_settings(kDir + c.name + ".spc");
  const YearData d = build_years(s, read_records(kDir + s.data_file));

  const Json& counts = exp["counts"];
  EXPECT_EQ(d.n, counts["n"].num());
  EXPECT_EQ(d.n_peaks, counts["n_peaks"].num());
  EXPECT_EQ(d.n_not_used, counts["n_not_used"].num());
  EXPECT_EQ(d.n_sys, counts["n_sys"].num());
  EXPECT_EQ(d.n_historic, counts["n_historic"].num());
  ASSERT_EQ(d.n_true, counts["n_true"].num());

  reset_fit_blocks();
  double cmoms[6], pq[kNumPq], yp[kNumPq], lo[kNumPq], hi[kNumPq];
  emafit(d.n_true, d.ql.data(), d.qu.data(), d.tl.data(), d.tu.data(), s.skew_gen, pseudo_mse(s),
         lg(s.gbthresh0), cmoms, pq, yp, lo, hi);

  const Json& low = exp["low_outliers"];
  ASSERT_EQ(tacg03.ngbiter, low["ngbiter"].num());
  for (int k = 0; k < tacg03.ngbiter; ++k) {
    const Json& pass = low["passes"][k];
    EXPECT_EQ(tacg03.nlow_v[k], pass["nlow"].num()) << "pass " << k + 1;
    EXPECT_NEAR(tacg03.gbcrit_v[k], pass["gbcrit"].num(), kThresholdTol) << "pass " << k + 1;
    EXPECT_NEAR(tacg03.gbthresh_v[k], pass["gbthresh"].num(), kThresholdTol) << "pass " << k + 1;
  }

  double d_mom = 0.0, d_q = 0.0, d_lim = 0.0;
  for (int i = 0; i < 6; ++i) {
    const double want = exp["cmoms"][i].num();
    EXPECT_NEAR(cmoms[i], want, kMomentTol) << "cmoms(" << i + 1 << ")";
    d_mom = std::max(d_mom, std::fabs(cmoms[i] - want));
  }
  EXPECT_NEAR(jfe001.as_mse, exp["as_mse"].num(), 1e-4 * exp["as_mse"].num());
  for (int i = 0; i < kNumPq; ++i) {
    const Json& q = exp["quantiles"][i];
    EXPECT_EQ(pq[i], q["pq"].num());
    EXPECT_NEAR(yp[i], q["yp"].num(), kQuantileTol) << "yp(" << i + 1 << ")";
    EXPECT_NEAR(lo[i], q["ci_low"].num(), c.limit_tol) << "ci_low(" << i + 1 << ")";
    EXPECT_NEAR(hi[i], q["ci_high"].num(), c.limit_tol) << "ci_high(" << i + 1 << ")";
    d_q = std::max(d_q, std::fabs(yp[i] - q["yp"].num()));
    d_lim = std::max({d_lim, std::fabs(lo[i] - q["ci_low"].num()),
                      std::fabs(hi[i] - q["ci_high"].num())});
  }
  std::cout << "[ " << c.name << " ] largest differences: moments " << d_mom << ", quantiles "
            << d_q << ", limits " << d_lim << ", as_mse "
            << std::fabs(jfe001.as_mse - exp["as_mse"].num()) << "\n";
}

INSTANTIATE_TEST_SUITE_P(Records, Acceptance,
                         ::testing::Values(Case{"ex_a", 1e-4}, Case{"ex_b", 1e-3},
                                           Case{"ex_c", 1e-3}, Case{"ex_d", 1e-4}),
                         [](const ::testing::TestParamInfo<Case>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
}  // namespace torrenta
