// libFuzzer entry point: one input through the data-file reader and the
// EMA data representation.
#include "fuzz_inputs.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  return torrenta::fuzz::data_file_input(data, size);
}
