// A record whose log10 peaks hardly vary (30 systematic peaks between 3000
// and 3300 cfs, log10 variance about 1.6e-4), through the real program: the
// analysis ends normally and every one of the 15 probabilities gets finite
// confidence limits on either side of its estimate.  Such a record catches a
// finite-difference step in the variance that outgrows the variance itself;
// the limits then rest on a fallback step, and a warning says so.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "document_parsers.h"
#include "driver/run_folder.h"

namespace {

const std::string kRecordDir = std::string(TORRENTA_TEST_DIR) + "/driver/low_variance/";

using torrenta::testrun::read_file;

class LowVarianceRun : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/torrenta-low-variance-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    std::ofstream(dir_ + "/low_variance.dat") << read_file(kRecordDir + "low_variance.dat");
    std::ofstream(dir_ + "/low_variance.spc")
        << read_file(kRecordDir + "low_variance.spc") << "JSON YES\n";
  }
  void TearDown() override { std::system(("rm -rf '" + dir_ + "'").c_str()); }

  int run() {
    const int rc = std::system(("cd '" + dir_ + "' && '" TORRENTA_EXE
                                "' low_variance.spc > console.txt 2>&1 < /dev/null")
                                   .c_str());
    return WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
  }
  std::string file(const std::string& name) const { return read_file(dir_ + "/" + name); }

  std::string dir_;
};

TEST_F(LowVarianceRun, EndsNormallyWithFiniteLimitsAroundEveryEstimate) {
  const int status = run();
  const std::string console = file("console.txt");
  ASSERT_EQ(status, 0) << console;
  EXPECT_NE(console.find("Finished Processing: Normal Termination"), std::string::npos) << console;

  const testdoc::Json doc = testdoc::parse_json(file("low_variance.json"));
  EXPECT_EQ(doc["counts"]["systematic_peaks"].num, 30);
  const double variance = doc["moments"]["with_regional_skew"]["variance"].num;
  EXPECT_LT(variance, 2e-4);  // the record is the low-variance case it means to be

  // Its log10 standard deviation, about 0.0126, is below 0.0707 / sqrt(30):
  // the variance step of the standard error's derivative would leave no
  // variance at its lower point, so the limits take a fallback step and say so.
  const std::string approximate = "the confidence limits are approximate: ";
  EXPECT_NE(console.find(approximate), std::string::npos) << console;
  bool in_json = false;
  for (const auto& w : doc["warnings"].items) in_json |= w.str.rfind(approximate, 0) == 0;
  EXPECT_TRUE(in_json);

  const auto& est = doc["estimates"];
  ASSERT_EQ(est.items.size(), 15u);
  for (std::size_t i = 0; i < est.items.size(); ++i) {
    const auto& row = est[i];
    SCOPED_TRACE("aep " + std::to_string(row["aep"].num));
    // A limit that could not be computed is written as null.
    ASSERT_EQ(row["ci_low"].kind, testdoc::Json::Number);
    ASSERT_EQ(row["ci_high"].kind, testdoc::Json::Number);
    const double lo = row["ci_low"].num, q = row["estimate"].num, hi = row["ci_high"].num;
    ASSERT_TRUE(std::isfinite(lo) && std::isfinite(q) && std::isfinite(hi));
    EXPECT_LT(lo, q);
    EXPECT_LT(q, hi);
  }
}

}  // namespace
