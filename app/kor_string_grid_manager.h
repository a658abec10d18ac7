#pragma once

namespace app {

// The table grid of the main window.
// Its work comes with its own unit; until then the main window creates it
// in its place and the calls it makes do nothing.
class TKorStringGridManager {
 public:
  void Clear() {}
  void UpdateColumnWidths() {}
  void StoreAndRefresh() {}
};

}  // namespace app
