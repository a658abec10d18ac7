/*
 * Polls the primary fuel module's six live channels on a 50 ms timer and caches what they say for
 * readers on the main thread. SetPrimaryConnected reacts only to a change in the primary's
 * connected state, activating the channels in kChannels order on connect and releasing them on
 * disconnect. Poll runs inside RunGuarded, so an exception shows an error box instead of crossing
 * the event loop. primary_connected_ holds the last connected state seen.
 */
#include "app/services/channel_watch.h"

#include "app/services/handler_guard.h"
#include "device/live/channel_manager.h"
#include "map/network.h"

namespace app {
namespace {

// The flag channels are single-precision values on the module.
bool NotZero(double value) { return static_cast<float>(value) != 0.0f; }

}  // namespace

TChannelWatch::TChannelWatch(device::TDevManager* /*devices*/, map::TKorNetwork* network,
                             device::TChanManager* channels)
    : network_(network), channels_(channels) {
  timer_.setInterval(kPollMs);
  // The lambda captures this; the timer is a member and is stopped in the destructor, so it cannot
  // fire after the object is gone.
  QObject::connect(&timer_, &QTimer::timeout, [this] { RunGuarded([this] { Poll(); }); });
  timer_.start();
}

// Channels still active here are left to the channel manager.
TChannelWatch::~TChannelWatch() { timer_.stop(); }

void TChannelWatch::SetPrimaryConnected(std::uint8_t kind) {
  if (kind != 1 || network_ == nullptr || network_->Primary == nullptr) return;
  const bool connected = network_->Primary->Connected;
  // Repeated reports of the same state return here, so the channels are never activated or
  // released twice in a row.
  if (connected == primary_connected_) return;
  // The state is recorded before the channel manager check, so a missing manager still keeps the
  // edge detection in step.
  primary_connected_ = connected;
  if (channels_ == nullptr) return;
  const device::TDeviceID& id = *network_->Primary->ID;
  for (std::int32_t channel : kChannels) {
    if (connected) {
      channels_->ActivateChannel(id, channel);
    } else {
      channels_->ReleaseChannel(id, channel);
    }
  }
}

void TChannelWatch::Poll() {
  if (network_ == nullptr || network_->Primary == nullptr || channels_ == nullptr) return;
  const device::TDeviceID& id = *network_->Primary->ID;
  const bool online = channels_->IsDeviceOnline(id);
  if (online) {
    error_count_ = channels_->GetChannelValue(id, kErrorCount);
    engine_running_ = channels_->GetChannelValue(id, kEngineRunning) != 0;
    // NotZero narrows to float first, so a value too small for single precision counts as zero;
    // the engine flag compares the double directly.
    outputs_powered_ = NotZero(channels_->GetChannelValue(id, kPoweredCh12)) ||
                       NotZero(channels_->GetChannelValue(id, kPoweredCh34));
    auto_tune_active_ = NotZero(channels_->GetChannelValue(id, kClosedLoop0)) ||
                        NotZero(channels_->GetChannelValue(id, kClosedLoop1));
  } else {
    // Going offline clears the three flags but leaves error_count_ at its last online value.
    engine_running_ = false;
    outputs_powered_ = false;
    auto_tune_active_ = false;
  }
  online_ = online;
}

}  // namespace app
