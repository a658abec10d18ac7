#pragma once

namespace app {

// The live cell trace on the table grid.
// Its work comes with its own unit; until then the main window creates it
// in its place and the calls it makes do nothing.
class TCellTraceManager {
 public:
  void SetEnabled(bool) {}
  void SetDuration(int) {}
};

}  // namespace app
