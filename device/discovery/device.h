#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "device/core/owning_lock_list.h"
#include "device/discovery/device_id.h"
#include "device/drivers/kor5_base.h"
#include "platform/recursive_mutex.h"

namespace device {

class TBaseDriver;
class TCAN;
class TUSB;

// The registry entry of one module as reached through one interface: its
// identity, its link (its own USB link, or the CAN tunnel of the USB module
// it is reached through), its driver, its boot-loader identity and its
// connected flag. A module reached by USB and over CAN has two entries.
class TDevice {
 public:
  // parent: the USB device whose CAN bus reaches this one (interface 3).
  // options: construction options of the fuel module drivers.
  TDevice(TDevice* parent, std::int32_t number, TDeviceInterface interface, TDeviceKind kind,
          TKor5Options options = {});
  ~TDevice();
  TDevice(const TDevice&) = delete;
  TDevice& operator=(const TDevice&) = delete;

  const TDeviceID& Identity() const { return *identity_; }
  // Kind 4 on USB with product id 0x503 for kinds 1, 2, 3, 5 and 6; else null.
  const TDeviceID* BootIdentity() const { return boot_identity_.get(); }
  TUSB* Link() const { return link_.get(); }
  // The tunnel this device owns (USB kinds 1 to 3) or shares (CAN devices).
  TCAN* Tunnel() const { return tunnel_; }
  bool OwnsTunnel() const { return owned_tunnel_ != nullptr; }
  TBaseDriver* Driver() const { return driver_.get(); }
  TDevice* ParentDevice() const { return parent_; }

  bool IsConnected() const { return connected_.load(); }
  void SetConnected(bool connected) { connected_.store(connected); }

  // Discovery's marks for a CAN device.
  bool pending = false;
  std::int32_t miss_count = 0;

 private:
  TDevice* parent_;
  std::unique_ptr<TDeviceID> identity_;
  std::unique_ptr<TDeviceID> boot_identity_;
  std::unique_ptr<TUSB> link_;
  std::unique_ptr<TCAN> owned_tunnel_;
  TCAN* tunnel_ = nullptr;
  std::unique_ptr<TBaseDriver> driver_;
  std::atomic<bool> connected_{false};
};

// The locked list of every registry entry, in the order discovery added
// them. Owns its devices; entries are never removed while the program runs.
class TDeviceList : public TOwningLockList<TDevice> {
 public:
  // The first device whose identity equals the argument exactly, connected or not.
  TDevice* FindExact(const TDeviceID& identity) const;
  // A connected USB device that matches loosely, at once; else the last
  // connected CAN device that matches loosely; else null.
  TDevice* FindConnected(const TDeviceID& identity) const;
};

// The kind of a USB product id of vendor 0x10B6, or kNone.
TDeviceKind KindOfProduct(std::uint16_t product_id);
// The kind of a CAN module class, or kNone.
TDeviceKind KindOfCANClass(std::uint32_t module_class);

}  // namespace device
