#pragma once

namespace app {

// The notes area below the table grid.
// Its work comes with its own unit; until then the main window creates it
// in its place and the calls it makes do nothing.
class TKorNotesManager {
 public:
  TKorNotesManager() = default;
};

}  // namespace app
