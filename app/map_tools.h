#pragma once

namespace app {

// The map tools menu.
// Its work comes with its own unit; until then the main window creates it
// in its place and the calls it makes do nothing.
class TMapTools {
 public:
  TMapTools() = default;
};

}  // namespace app
