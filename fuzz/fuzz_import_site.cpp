// libFuzzer entry point: the files torrenta-import writes for every site of a peak file, read back by the analysis.
#include "fuzz_inputs.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  return torrenta::fuzz::import_site_input(data, size);
}
