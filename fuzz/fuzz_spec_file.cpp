// libFuzzer entry point: one input through the specification file reader.
#include "fuzz_inputs.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  return torrenta::fuzz::spec_file_input(data, size);
}
