#pragma once

#include <functional>

#include "app/kor_string_grid_manager.h"

namespace device {
class TChanManager;
}
namespace map {
class TKorNetwork;
class TKorTableData;
}  // namespace map

namespace app {

class TMapTreeViewManager;
class TStringGridPanel;

// The live cell trace on the table grid.
// Its trace comes with its own unit; until then it only follows the grid
// manager's shown table and passes the event on, so that the main window
// learns that a table is shown.
class TCellTraceManager {
 public:
  TCellTraceManager(device::TChanManager*, TStringGridPanel*, TKorStringGridManager* grid_manager,
                    TMapTreeViewManager*, map::TKorNetwork*)
      : grid_manager_(grid_manager) {
    if (grid_manager_ != nullptr) {
      grid_manager_->OnTableShown = [this](TKorStringGridManager* sender, map::TKorTableData* table) {
        TableShown(sender, table);
      };
    }
  }
  ~TCellTraceManager() {
    if (grid_manager_ != nullptr) grid_manager_->OnTableShown = nullptr;
  }
  TCellTraceManager(const TCellTraceManager&) = delete;
  TCellTraceManager& operator=(const TCellTraceManager&) = delete;

  void SetEnabled(bool) {}
  void SetDuration(int) {}
  void TableShown(void* sender, map::TKorTableData*) {
    if (OnTableShown) OnTableShown(sender);
  }

  std::function<void(void* sender)> OnTableShown;

 private:
  TKorStringGridManager* grid_manager_;
};

}  // namespace app
