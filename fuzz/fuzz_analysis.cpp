// libFuzzer entry point: a whole analysis of a small generated record, twice.
#include "fuzz_inputs.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  return torrenta::fuzz::analysis_input(data, size);
}
