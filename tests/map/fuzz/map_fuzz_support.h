#pragma once

// What every map file fuzz target checks beyond the sanitizers: a map that
// loaded and can be saved saves to a file that loads, and saving that
// again gives the same bytes.

#include <cstdint>
#include <cstdlib>
#include <cstdio>

#include "map/map.h"
#include "map/map_stream.h"
#include "map/map_transfer_file.h"

namespace map_fuzz {

[[noreturn]] inline void Finding(const char* what) {
  std::fprintf(stderr, "map file finding: %s\n", what);
  std::abort();
}

inline void CheckSaveRoundTrip(map::TKorMap& loaded) {
  map::TKorMemoryStream once;
  if (map::TKorMapTransferFile(loaded).SaveToStream(once) != 0) {
    if (map::TKorMapTransferFile::CanSave(loaded)) Finding("a map that can be saved was not");
    if (!once.Bytes().empty()) Finding("a refused save wrote bytes");
    return;
  }
  map::TKorMap again;
  map::TKorMemoryStream in(once.Bytes());
  if (map::TKorMapTransferFile(again).LoadFromStream(in, "again.zvm") != 0) Finding("a saved file does not load");
  map::TKorMemoryStream twice;
  if (map::TKorMapTransferFile(again).SaveToStream(twice) != 0) Finding("a reloaded map does not save");
  if (once.Bytes() != twice.Bytes()) Finding("the second save differs from the first");
}

// Loads the bytes as a map file (with the version word forced to `version`
// when the input is long enough) and checks the round trip when it loads.
inline int FuzzMapFile(const std::uint8_t* data, std::size_t size, std::uint8_t version) {
  std::vector<std::uint8_t> bytes(data, data + size);
  if (bytes.size() >= 4) {
    bytes[0] = version;
    bytes[1] = bytes[2] = bytes[3] = 0;
  }
  map::TKorMap m;
  map::TKorMemoryStream stream(bytes);
  if (map::TKorMapTransferFile(m).LoadFromStream(stream, "fuzz.zvm") == 0) CheckSaveRoundTrip(m);
  return 0;
}

}  // namespace map_fuzz
