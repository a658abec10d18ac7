#pragma once

#include <functional>

namespace map {
class TKorMap;
}

namespace app {

// The device network menu.
// Its work comes with its own unit; until then the main window creates it
// in its place and the calls it makes do nothing.
class TNetworkMenu {
 public:
  TNetworkMenu() = default;
  void Rebuild() {}
  void SearchForNewDevices() {}
  void CopyKLTablesToSecondary(map::TKorMap*) {}
  void SynchronizeNetwork(bool, bool) {}
  // After the user changed the network's membership.
  std::function<void()> OnChange;
};

}  // namespace app
