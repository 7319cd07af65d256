// libFuzzer entry point: one input through the readers of peak files (RDB, GeoJSON, CSV).
#include "fuzz_inputs.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  return torrenta::fuzz::peak_file_input(data, size);
}
