#include "app/gauge_manager.h"

#include "app/kor_gauges.h"
#include "map/network.h"

namespace app {

TGaugeManager::TGaugeManager(TSWSettings* /*settings*/, QWidget* logo_panel, QWidget* gauge_area,
                             device::TChanManager* channels, map::TKorNetwork* network)
    : network_(network), gauges_(std::make_unique<TKorGauges>(network, logo_panel, gauge_area, channels)) {
  const device::TDeviceID* primary = network_ != nullptr ? network_->GetDeviceID(1) : nullptr;
  if (primary != nullptr) {
    gauges_->AddChannel(*primary, 28);
    gauges_->AddChannel(*primary, 197);
    gauges_->AddGauge(*primary, 28);
    gauges_->AddGauge(*primary, 197);
  }
  gauges_->Rebuild();
}

TGaugeManager::~TGaugeManager() = default;

void TGaugeManager::SetPrimaryConnected(bool /*connected*/) {
  gauges_->FollowSlot(1);
  gauges_->Rebuild();
}

}  // namespace app
