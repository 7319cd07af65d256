// libFuzzer entry point: one input through the reader of tab-delimited peak files.
#include "fuzz_inputs.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  return torrenta::fuzz::peak_file_input(data, size);
}
