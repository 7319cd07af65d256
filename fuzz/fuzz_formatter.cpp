// libFuzzer entry point: one input through the formatter.
#include "fuzz_inputs.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  return torrenta::fuzz::formatter_input(data, size);
}
