#pragma once

namespace app {

// The map tree of the main window.
// Its work comes with its own unit; until then the main window creates it
// in its place and the calls it makes do nothing.
class TMapTreeViewManager {
 public:
  void ExpandAll() {}
  void CollapseAll() {}
  void SetShowAutoTune(bool) {}
  void SetAutoTuneFeature(bool) {}
  bool ShowIntegrator = false;
};

}  // namespace app
