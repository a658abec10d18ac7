/*
 * Runs file and module-network operations for a map by creating a short-lived transfer object for
 * each call. Forward wires that object's progress reports to this manager's handlers, and the
 * transfer's result is returned unchanged. The single-table calls skip Forward, so they report no
 * progress. SyncSecondaryTables works on the map alone.
 */
#include "map/map_manager.h"

#include "map/map_transfer_device.h"
#include "map/map_transfer_file.h"

namespace map {

void TKorMapManager::Forward(TKorMapTransfer& transfer) {
  // The lambdas test the manager's handler when the transfer reports, not when Forward runs, so a
  // handler assigned or cleared later still takes effect. They capture this, so the transfer must
  // not outlive the manager.
  transfer.OnWriteProgress = [this](std::int32_t module, std::int32_t modules, std::int32_t items,
                                    std::int32_t done) {
    if (OnWriteProgress) OnWriteProgress(module, modules, items, done);
  };
  transfer.OnReadProgress = [this](std::int32_t module, std::int32_t modules, std::int32_t items,
                                   std::int32_t done) {
    if (OnReadProgress) OnReadProgress(module, modules, items, done);
  };
}

int TKorMapManager::LoadFromFile(TKorMap& map, const std::string& fileName) {
  TKorMapTransferFile transfer(map);
  Forward(transfer);
  return transfer.LoadFromFile(fileName);
}

int TKorMapManager::SaveToFile(TKorMap& map, const std::string& fileName) {
  TKorMapTransferFile transfer(map);
  Forward(transfer);
  return transfer.SaveToFile(fileName);
}

int TKorMapManager::ReceiveMap(TKorMap& map, device::TDevManager* devices, TKorNetwork* network) {
  TKorMapTransferDevice transfer(map);
  Forward(transfer);
  return transfer.ReceiveNetworkMap(devices, network);
}

int TKorMapManager::SendMap(TKorMap& map, device::TDevManager* devices, TKorNetwork* network) {
  TKorMapTransferDevice transfer(map);
  Forward(transfer);
  return transfer.SendNetworkMap(devices, network);
}

int TKorMapManager::ReceiveTable(TKorMap& map, device::TDevManager* devices, TKorTableData* table,
                                 const device::TDeviceID& id) {
  TKorMapTransferDevice transfer(map);
  return transfer.ReceiveTable(devices, id, table);
}

int TKorMapManager::SendTable(TKorMap& map, device::TDevManager* devices, TKorTableData* table,
                              const device::TDeviceID& id) {
  TKorMapTransferDevice transfer(map);
  return transfer.SendTable(devices, id, table);
}

int TKorMapManager::SyncSecondaryTables(TKorMap& map, bool allPositions) {
  TKorDeviceMap* primary = map.GetPrimaryMap();
  TKorDeviceMap* secondary = map.GetSecondaryMap();
  // Snapshots are walked. The target position is looked up only once a fuel or ignition table
  // turns up, so a primary position holding neither needs no counterpart in the secondary.
  for (TKorPosition* position : primary->Positions.Snapshot()) {
    if (!allPositions && position->Mode != kPositionModeBasic) continue;
    for (TKorTableData* table : position->Tables.Snapshot()) {
      const TKorTableType letter = table->GetTypeLetter();
      if (letter != kTableFuel && letter != kTableIgnition) continue;
      TKorPosition* target = secondary->Positions.Find(position->Number);
      if (target == nullptr) return -1;
      TKorTableData* copy = target->Tables.FindByID(table->GetTableID(), false);
      if (copy == nullptr) return -2;
      // A nonzero CopyValues result is returned as is and ends the sync, so tables copied before
      // it stay copied.
      const int result = copy->CopyValues(*table);
      if (result != 0) return result;
    }
  }
  return 0;
}

}  // namespace map
