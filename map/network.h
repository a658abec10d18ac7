#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "device/core/owning_lock_list.h"
#include "device/discovery/device_id.h"
#include "device/records/kor5_config_records.h"
#include "map/layout_block.h"
#include "platform/recursive_mutex.h"

namespace device {
class TDevManager;
class TKor5;
}  // namespace device

namespace map {

class TKorNetwork;
class TKorNetworkDevice;

// Kinds of the outputs listed in a module's system record (kOutputFuel,
// kOutputIgnition).
using TKorOutputKind = std::uint8_t;

// Handlers of the network's slots and of the network itself.
using TKorDeviceConnectEvent = std::function<void(std::uint8_t kind)>;
using TKorDeviceDisconnectEvent = std::function<void(std::uint8_t kind, TKorNetworkDevice* slot)>;
using TKorNetworkChangeEvent = std::function<void(TKorNetwork* network)>;

// One module slot of the network: the primary (kind 1), secondary (2) or
// ignition module (3). It keeps what it read of the module when the module
// last connected; those records keep their values after a disconnection.
class TKorNetworkDevice {
 public:
  // Text of the serial number until a read succeeds.
  static constexpr const char* kNoSerialNumber = "----------------";
  // Reads on connection: driver lookups 500 ms apart, record reads 250 ms
  // apart, each up to 5 times.
  static constexpr int kDriverTries = 5;
  static constexpr int kDriverPauseMs = 500;
  static constexpr int kRecordTries = 5;
  static constexpr int kRecordPauseMs = 250;

  TKorNetworkDevice(device::TDevManager* devices, device::TNetworkConfig& networkConfig, std::uint8_t kind);
  ~TKorNetworkDevice();
  TKorNetworkDevice(const TKorNetworkDevice&) = delete;
  TKorNetworkDevice& operator=(const TKorNetworkDevice&) = delete;

  std::uint8_t GetKind() const { return static_cast<std::uint8_t>(ID->Kind()); }

  // The connect or disconnect sequence; nothing when the state is unchanged.
  void SetConnected(bool state);
  // The primary always; another kind while it is one of the first two
  // member entries of the network record.
  bool IsNetworkMember() const;
  // The device manager's driver for the slot's identity, looked up afresh
  // (a connected USB link before a CAN one); nullptr when none.
  device::TKor5* GetDriver() const;

  bool HasOutputKind(TKorOutputKind kind) const;
  bool HasIgnitionOutputs() const { return HasOutputKind(kOutputIgnition); }
  bool HasFuelOutputs() const { return HasOutputKind(kOutputFuel); }

  // Sets bit 7 of the channel offset of every CAN receive entry in use whose
  // channel id is the table code to the flag, writing the whole record back
  // for each entry it changes. The result of the last matching entry: 0 when
  // it already held the flag, else the write's result; -1 without a record
  // or without a matching entry.
  int SetTableDirectoryFlag(bool flag, std::uint8_t code);

  // Kind of the slot, link "any", address 0, no parent.
  const std::unique_ptr<device::TDeviceID> ID;
  // The driver the last connection found; kept after a disconnection.
  device::TKor5* Driver = nullptr;
  bool Connected = false;
  device::TSystemConfig SystemConfig;
  device::TWidebandConfig WidebandConfig;
  // Absent after a failed read.
  std::unique_ptr<device::TCanRxConfig> CanRxConfig;
  std::string SerialNumber = kNoSerialNumber;
  device::TNetworkConfig& NetworkConfig;

  TKorDeviceConnectEvent OnConnect;
  TKorDeviceDisconnectEvent OnDisconnect;

 private:
  void ReadRecords(device::TKor5& driver);

  device::TDevManager* devices_;
};

// The slots of a network, primary, secondary and ignition; owns them.
class TKorNetworkDeviceList : public device::TOwningLockList<TKorNetworkDevice> {
 public:
  // The first slot of that kind, or nullptr.
  TKorNetworkDevice* Find(std::uint8_t kind) const;
};

// The modules one vehicle carries: the primary fuel module, an optional
// secondary fuel module and an optional ignition module. Follows the device
// manager's device-list changes, reads each module's records when it
// connects, keeps the primary's network record (which lists the members)
// and says when the network becomes complete or stops being complete.
//
// Everything runs on the main thread; a connection blocks it while the
// records are read.
class TKorNetwork {
 public:
  // Network record reads when the primary connects.
  static constexpr int kNetworkTries = 3;
  static constexpr int kNetworkPauseMs = 50;

  // Subscribes to the device manager's device-list change; the first
  // evaluation comes with the next notification.
  explicit TKorNetwork(device::TDevManager* devices);
  ~TKorNetwork();
  TKorNetwork(const TKorNetwork&) = delete;
  TKorNetwork& operator=(const TKorNetwork&) = delete;

  void Lock() const { mutex_.lock(); }
  void Unlock() const { mutex_.unlock(); }

  void SetOnDeviceConnect(const TKorDeviceConnectEvent& handler);
  void SetOnDeviceDisconnect(const TKorDeviceDisconnectEvent& handler);

  // The device-list change handler (sender: the device manager).
  void DeviceListChanged(void* sender);

  // The modules of the network: the primary and the members it holds
  // (at most the secondary and the ignition module).
  std::int32_t GetModuleCount() const;
  bool IsMember(std::uint8_t kind) const;
  bool HasSecondary() const { return IsMember(2); }
  bool HasIgnition() const { return IsMember(3); }

  // Edit the member list on the primary module: 0, -1, or the write's
  // negative result. The record and completeness change only when the
  // write succeeded.
  int AddMember(std::uint8_t kind);
  int RemoveMember(std::uint8_t kind);

  // The slot of the identity's kind, or nullptr.
  TKorNetworkDevice* FindDevice(const device::TDeviceID& id) const;
  // That slot's identity, or nullptr.
  const device::TDeviceID* GetDeviceID(std::uint8_t kind) const;
  // Some member slot lists a fuel injector output.
  bool HasFuelOutputs() const;
  // The module whose device map holds the ignition table a received map
  // must have: the primary when it lists ignition outputs, else the
  // ignition module when it is a member and lists them; 0 for none. An
  // ignition module outside the network gets none: its device map is
  // neither shown nor sent.
  std::uint8_t IgnitionTableModule() const;

  // Shared by reference with the three slots.
  device::TNetworkConfig NetworkConfig;
  TKorNetworkDeviceList Devices;
  TKorNetworkDevice* Primary = nullptr;
  TKorNetworkDevice* Secondary = nullptr;
  TKorNetworkDevice* Ignition = nullptr;
  bool Complete = false;
  TKorNetworkChangeEvent OnChange;

  // The device manager the network follows (not owned).
  device::TDevManager* DevManager() const { return devices_; }

 private:
  void ReadNetworkConfig();
  void UpdateComplete();
  // Writes the edited copy to the primary; on success it becomes the record.
  int WriteNetworkConfig(const device::TNetworkConfig& copy);

  device::TDevManager* devices_;
  mutable platform::RecursiveMutex mutex_;
};

}  // namespace map
