#pragma once

#include <functional>

namespace app {

// The device network menu.
// Its work comes with its own unit; until then the main window creates it
// in its place and the calls it makes do nothing.
class TNetworkMenu {
 public:
  TNetworkMenu() = default;
  void Rebuild() {}
  void SearchForNewDevices() {}
  // After the user changed the network's membership.
  std::function<void()> OnChange;
};

}  // namespace app
