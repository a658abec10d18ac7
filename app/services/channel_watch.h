#pragma once

#include <QTimer>

#include <cstdint>

namespace device {
class TChanManager;
class TDevManager;
}  // namespace device
namespace map {
class TKorNetwork;
}

namespace app {

// Keeps five facts about the primary fuel module for the user interface:
// whether its live data is valid, its error count, whether the engine runs,
// whether its outputs are powered and whether auto tune runs in closed
// loop. Reads six live channels of the primary every 50 ms on the main
// thread; the main window's status timers and the firmware update dialog
// read the results.
class TChannelWatch {
 public:
  static constexpr int kPollMs = 50;
  static constexpr std::int32_t kErrorCount = 195;
  static constexpr std::int32_t kPoweredCh12 = 280;
  static constexpr std::int32_t kPoweredCh34 = 281;
  static constexpr std::int32_t kEngineRunning = 282;
  static constexpr std::int32_t kClosedLoop0 = 324;
  static constexpr std::int32_t kClosedLoop1 = 325;
  // Activation and release order.
  static constexpr std::int32_t kChannels[] = {kErrorCount,  kEngineRunning, kPoweredCh12,
                                               kPoweredCh34, kClosedLoop0,   kClosedLoop1};

  // The device manager is not used; the network and the channel manager are
  // not owned. The poll timer runs from here on.
  TChannelWatch(device::TDevManager* devices, map::TKorNetwork* network, device::TChanManager* channels);
  ~TChannelWatch();
  TChannelWatch(const TChannelWatch&) = delete;
  TChannelWatch& operator=(const TChannelWatch&) = delete;

  // Called for every slot that connects or disconnects; acts for the
  // primary (kind 1) only, and only when its connected state changed:
  // activates the six channels, or releases them.
  void SetPrimaryConnected(std::uint8_t kind);
  // The timer's handler.
  void Poll();

  bool IsOnline() const { return online_; }
  // The last count read while online; readers test IsOnline first.
  double GetErrorCount() const { return error_count_; }
  bool IsEngineRunning() const { return engine_running_; }
  bool IsOutputsPowered() const { return outputs_powered_; }
  bool IsAutoTuneActive() const { return auto_tune_active_; }

 private:
  map::TKorNetwork* network_;
  device::TChanManager* channels_;
  QTimer timer_;
  bool online_ = false;
  double error_count_ = 0;
  bool engine_running_ = false;
  bool outputs_powered_ = false;
  bool auto_tune_active_ = false;
  bool primary_connected_ = false;
};

}  // namespace app
