// libFuzzer target: the configuration patch reader at an offset, scrambled
// or not, with the seed taken from the input's first bytes.
#include "fuzz/fuzz_targets.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  return update_fuzz::FuzzPatchReader(data, size);
}
