#pragma once

#include <cstdint>
#include <memory>

#include "device/live/channel_device.h"

namespace device {

class TDevManager;

// A channel set for a module of a kind with live channels (1, 2, 3, 6, 8
// and 9), built and with its thread started; null for any other kind.
std::unique_ptr<TChannelDevice> CreateChannelDevice(TDevManager* manager, TChannelIdentityMode mode,
                                                    const TDeviceID& identity);

// The program's one entry to the live channels. It follows the device
// manager's device-list notification, creates a channel set for every newly
// listed module with live channels and keeps every set for the rest of the
// run: a module that disconnects keeps its activations and its last values,
// and gets the same set back when it reconnects.
//
// Values are asked for by module identity and channel id. A module without a
// set, a channel id its set lacks and a negative id name no channel:
// activation and release do nothing and the value reads 0. Every operation
// runs on the main thread.
class TChanManager {
 public:
  // Subscribes to the manager's device-list notification (when given).
  // Creates no set by itself: sets come with the next notification.
  TChanManager(TDevManager* manager, TChannelIdentityMode mode);
  // Unsubscribes, then stops every live-data thread and frees the sets.
  ~TChanManager();
  TChanManager(const TChanManager&) = delete;
  TChanManager& operator=(const TChanManager&) = delete;

  // The notification handler: a set for each listed module that has none.
  void DeviceListChanged(void* sender);

  void ActivateChannel(const TDeviceID& identity, std::int32_t channel_id);
  void ReleaseChannel(const TDeviceID& identity, std::int32_t channel_id);
  double GetChannelValue(const TDeviceID& identity, std::int32_t channel_id) const;
  // The set's online flag; false without a set.
  bool IsDeviceOnline(const TDeviceID& identity) const;

  TChannelIdentityMode Mode() const { return mode_; }
  TChannelDeviceList& Sets() { return sets_; }
  TChannelDevice* FindSet(const TDeviceID& identity) const { return sets_.Find(identity); }

 private:
  TDevManager* const manager_;
  const TChannelIdentityMode mode_;
  TChannelDeviceList sets_;
};

}  // namespace device
