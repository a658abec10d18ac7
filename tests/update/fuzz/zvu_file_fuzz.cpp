// libFuzzer target: the update package reader.
#include "fuzz/fuzz_targets.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  return update_fuzz::FuzzPackageReader(data, size);
}
