// libFuzzer entry point: one input through the reader of the regional skew table.
#include "fuzz_inputs.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  return torrenta::fuzz::skew_table_input(data, size);
}
