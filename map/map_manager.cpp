#include "map/map_manager.h"

#include "map/map_transfer_file.h"

namespace map {

void TKorMapManager::Forward(TKorMapTransfer& transfer) {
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

}  // namespace map
