#pragma once

#include <memory>

class QWidget;

namespace device {
class TChanManager;
}
namespace map {
class TKorNetwork;
}

namespace app {

class TKorGauges;
class TSWSettings;

// The live gauges of the gauge column. It creates the gauge area with the
// two big gauges of the primary module; which channels the modules offer
// and which further gauges appear by themselves comes with its own unit,
// and until then those calls do nothing.
class TGaugeManager {
 public:
  TGaugeManager(TSWSettings* settings, QWidget* logo_panel, QWidget* gauge_area, device::TChanManager* channels,
                map::TKorNetwork* network);
  ~TGaugeManager();
  TGaugeManager(const TGaugeManager&) = delete;
  TGaugeManager& operator=(const TGaugeManager&) = delete;

  TKorGauges* Gauges() const { return gauges_.get(); }

  void SetManualGauges(bool) {}
  void SetPrimaryConnected(bool connected);
  void SetSecondaryConnected(bool) {}
  void SetIgnitionConnected(bool) {}
  void SetMapSwitchEnabled(bool) {}

 private:
  map::TKorNetwork* const network_;
  std::unique_ptr<TKorGauges> gauges_;
};

}  // namespace app
