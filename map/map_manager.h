#pragma once

#include <cstdint>
#include <string>

#include "map/map.h"
#include "map/map_transfer.h"

namespace map {

// The one entry point through which the windows load and save map files
// (and, with the module network, receive and send maps and tables). For
// each operation it creates a transfer object for the given map, hands it
// handlers that forward to its own, runs the operation, frees the object
// and returns the operation's result unchanged.
class TKorMapManager {
 public:
  TKorMapManager() = default;
  virtual ~TKorMapManager() = default;
  TKorMapManager(const TKorMapManager&) = delete;
  TKorMapManager& operator=(const TKorMapManager&) = delete;

  // 0; -1 missing or unreadable file, damaged contents; -2 bad header count
  // or module kind; -3 unknown version. The map holds the file's device
  // maps with source 1 (as far as it was filled on failure).
  int LoadFromFile(TKorMap& map, const std::string& fileName);
  // 0, or -1 with an existing file left as it was.
  int SaveToFile(TKorMap& map, const std::string& fileName);

  // (module index, module count, item count, items done); unassigned
  // handlers are not called.
  TKorProgressHandler OnWriteProgress;
  TKorProgressHandler OnReadProgress;

 protected:
  // Gives the transfer handlers that call this manager's handlers of the
  // same name, as they are when the transfer reports.
  void Forward(TKorMapTransfer& transfer);
};

}  // namespace map
