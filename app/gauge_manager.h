#pragma once

namespace map {
class TKorMap;
}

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
  void SetMap(const map::TKorMap*) {}
  void SetO2SensorCount(int) {}
};

}  // namespace app
