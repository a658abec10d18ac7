#pragma once

namespace app {

// The live gauges of the gauge column.
// Its work comes with its own unit; until then the main window creates it
// in its place and the calls it makes do nothing.
class TGaugeManager {
 public:
  void SetManualGauges(bool) {}
  void SetPrimaryConnected(bool) {}
  void SetSecondaryConnected(bool) {}
  void SetIgnitionConnected(bool) {}
  void SetMapSwitchEnabled(bool) {}
  void SetEngineTempEnabled(bool) {}
  void SetPressureEnabled(bool) {}
};

}  // namespace app
