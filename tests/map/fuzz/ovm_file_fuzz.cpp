// Fuzz target: the older map file reader and its conversion into a map,
// then the map file writer and reader on the imported map.

#include <cstddef>
#include <cstdint>
#include <memory>

#include "map/map_import.h"
#include "map_fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  map::TKorMemoryStream stream(std::span<const std::uint8_t>(data, size));
  std::unique_ptr<map::TKorMap> imported = map::TKorMapImport().ImportFromStream(stream, "fuzz.ovm");
  if (imported != nullptr) map_fuzz::CheckSaveRoundTrip(*imported);
  return 0;
}
