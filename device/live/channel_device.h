#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "device/core/owning_lock_list.h"
#include "device/discovery/device_id.h"
#include "device/live/channel_tables.h"
#include "device/live/raw_channel.h"
#include "platform/recursive_mutex.h"

namespace device {

class TDevManager;
class TBaseDriver;
class TUpdateThread;

enum class TChannelIdentityMode : std::uint8_t;

// The driver a live-data thread uses: mode 0 the registry entry equal to the
// identity, connected or not; mode 1 the connected module's (USB preferred).
// Null without a manager.
TBaseDriver* LookUpChannelDriver(TDevManager* manager, TChannelIdentityMode mode, const TDeviceID& identity);

// How a set is found and how its thread looks up the module's driver.
enum class TChannelIdentityMode : std::uint8_t {
  kExact = 0,   // one set per link: TDeviceID::Equals, TDevManager::GetDriverExact
  kModule = 1,  // one set per module: TDeviceID::SameDevice, TDevManager::GetDriver
};

// The live channels of one module: the channel list, the live-data thread
// that keeps the device channels current and the online flag it keeps.
//
// Build a set with CreateChannelDevice (channel_manager.h), which constructs
// it, builds its table and only then starts its thread: the thread never
// sees a half-built set. Activation, release and reads come from the main
// thread; each takes the channel list's lock.
class TChannelDevice {
 public:
  virtual ~TChannelDevice();
  TChannelDevice(const TChannelDevice&) = delete;
  TChannelDevice& operator=(const TChannelDevice&) = delete;

  // Reads the module's setup, then builds the table (the wideband set
  // builds first and reads after).
  virtual void Build();
  // Reads from the module what the table depends on. Nothing here.
  virtual void ReadDeviceSetup() {}
  // Builds the channel table.
  virtual void CreateChannels() = 0;

  // Starts the live-data thread (sets of kinds without one have none).
  void StartThread();
  // Asks the thread to stop without waiting for it.
  void RequestStop();
  // Stops the thread and waits until it has ended. Idempotent.
  void StopThread();

  // Nothing, or 0, for an id the set does not have.
  void ActivateChannel(std::uint32_t id);
  void ReleaseChannel(std::uint32_t id);
  double GetChannelValue(std::uint32_t id) const;

  // Fills the channel's description, then adds it (TRawChannelList::AddUnique).
  TRawChannel* AddChannel(std::unique_ptr<TRawChannel> channel, std::int8_t raw_type, std::string name,
                          std::int32_t scale_exponent, bool clamp, double minimum, double maximum);
  // A device channel of the set's own class (from-device set, no sources).
  TRawChannel* AddDeviceChannel(std::uint32_t id, std::int8_t raw_type, std::string name, std::int32_t scale_exponent,
                                bool clamp, double minimum, double maximum);
  // A derived channel of the set's own class over the channels source_a_id
  // and source_b_id added before it (an id 0, or one not in the set, gives
  // no source). Its raw type is recorded and never used.
  TRawChannel* AddDerivedChannel(std::uint32_t id, std::int8_t raw_type, std::uint32_t source_a_id,
                                 std::uint32_t source_b_id, std::int32_t scale_exponent, bool clamp, double minimum,
                                 double maximum, std::string name);
  // A flag on bit `bit` of the channel `source_id` added before it (no
  // source when there is none).
  TFlagChannel* AddFlagChannel(std::uint32_t id, std::string name, std::uint32_t bit, std::uint32_t source_id);

  const TDeviceID& Identity() const { return identity_; }
  TChannelIdentityMode Mode() const { return mode_; }
  TDevManager* Manager() const { return manager_; }
  TRawChannelList& Channels() { return channels_; }
  const TRawChannelList& Channels() const { return channels_; }
  TUpdateThread* Thread() const { return thread_.get(); }

  bool Online() const { return online_.load(std::memory_order_acquire); }
  void SetOnline(bool online) { online_.store(online, std::memory_order_release); }

  // The module's driver by the identity mode (LookUpChannelDriver).
  TBaseDriver* LookUpDriver() const { return LookUpChannelDriver(manager_, mode_, identity_); }

 protected:
  // Copies the identity and creates (without starting) the live-data thread
  // for its kind: 1, 2, 3 and 6 poll, 8 and 9 listen for live frames.
  TChannelDevice(TDevManager* manager, TChannelIdentityMode mode, const TDeviceID& identity);

  // A software channel of the set's own class (a device channel when
  // from_device is set).
  virtual std::unique_ptr<TSWChannel> NewChannel(std::uint32_t id, TRawChannel* source_a, TRawChannel* source_b,
                                                 bool from_device) = 0;
  // Adds the table's rows in order; sources are looked up among the
  // channels added before (an id 0, or one not yet added, gives none).
  void AddRows(const std::vector<TChannelRow>& rows);

 private:
  TDeviceID identity_;
  TChannelIdentityMode mode_;
  TRawChannelList channels_;
  std::unique_ptr<TUpdateThread> thread_;
  std::atomic<bool> online_{false};
  TDevManager* const manager_;
};

// The channel manager's sets, owned, under their own re-entrant lock.
class TChannelDeviceList : public TOwningLockList<TChannelDevice> {
 public:
  ~TChannelDeviceList() override { Clear(); }

  // The first set whose identity matches, by the set's own mode.
  TChannelDevice* Find(const TDeviceID& identity) const;
  // Stops every set's thread (all asked first, then each waited for), then
  // frees the sets.
  void Clear() override;
};

}  // namespace device
