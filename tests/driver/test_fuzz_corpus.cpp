// Replays the saved fuzz corpus (the seeds and every input a fuzzer found)
// through the same stages as the fuzz targets, in the ordinary test build.
// An input must end either normally or with a program stop; a broken
// property, another exception or (in the sanitizer build) a memory or
// undefined-behaviour report fails the test.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "../../fuzz/fuzz_inputs.h"

namespace torrenta {
namespace {

namespace fs = std::filesystem;

struct Target {
  const char* folder;
  int (*run)(const std::uint8_t*, std::size_t);
};

const Target kTargets[] = {
    {"spec_file", fuzz::spec_file_input},
    {"data_file", fuzz::data_file_input},
    {"formatter", fuzz::formatter_input},
    {"analysis", fuzz::analysis_input},
    {"peak_file", fuzz::peak_file_input},
    {"import_site", fuzz::import_site_input},
    {"skew_table", fuzz::skew_table_input},
};

void PrintTo(const Target& t, std::ostream* os) { *os << t.folder; }

class FuzzCorpus : public ::testing::TestWithParam<Target> {};

TEST_P(FuzzCorpus, EveryInputEndsNormallyOrWithAStop) {
  const fs::path dir =
      fs::path(TORRENTA_TEST_DIR).parent_path() / "fuzz" / "corpus" / GetParam().folder;
  ASSERT_TRUE(fs::is_directory(dir)) << dir;
  for (const fs::directory_entry& e : fs::directory_iterator(dir)) {
    std::ifstream in(e.path(), std::ios::binary);
    const std::vector<char> bytes((std::istreambuf_iterator<char>(in)),
                                  std::istreambuf_iterator<char>());
    const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.data());
    EXPECT_NO_THROW(GetParam().run(data, bytes.size())) << e.path();
  }
}

INSTANTIATE_TEST_SUITE_P(Targets, FuzzCorpus, ::testing::ValuesIn(kTargets),
                         [](const ::testing::TestParamInfo<Target>& i) {
                           return std::string(i.param.folder);
                         });

}  // namespace
}  // namespace torrenta
