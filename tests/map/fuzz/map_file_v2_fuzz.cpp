// Fuzz target: the version-2 map file reader (and the writer on what it reads).

#include <cstddef>
#include <cstdint>

#include "map_fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  return map_fuzz::FuzzMapFile(data, size, 2);
}
