#pragma once

#include <cstdint>
#include <string>

#include "map/map.h"
#include "map/map_transfer.h"

namespace device {
class TDevManager;
class TDeviceID;
}  // namespace device

namespace map {

class TKorNetwork;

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
  virtual int SaveToFile(TKorMap& map, const std::string& fileName);

  // The map of the module network, read from or written to module memory:
  // 0 or a negative result (see TKorMapTransferDevice).
  int ReceiveMap(TKorMap& map, device::TDevManager* devices, TKorNetwork* network);
  int SendMap(TKorMap& map, device::TDevManager* devices, TKorNetwork* network);
  // One table of a map received from or sent to the network, at its module
  // address; -1 for any other map or a table that does not fit.
  int ReceiveTable(TKorMap& map, device::TDevManager* devices, TKorTableData* table, const device::TDeviceID& id);
  int SendTable(TKorMap& map, device::TDevManager* devices, TKorTableData* table, const device::TDeviceID& id);

  // Copies the cells of the primary's fuel and ignition tables into the
  // secondary's tables of the same identity, for the Basic positions (every
  // position when allPositions): 0; -1 when the secondary lacks the position
  // or a table differs in size; -2 when it lacks a table. Stops at the first
  // failure, leaving what was copied.
  static int SyncSecondaryTables(TKorMap& map, bool allPositions);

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
