/*
 * Maps USB product ids and CAN module classes to kinds, builds registry entries and finds entries
 * in the registry. A TDevice builds its identity first and its link and tunnel next. The driver
 * comes after them because it is given both, and the destructor tears them down in the reverse
 * order. Lookups hold the list's lock while they walk it.
 */
#include "device/discovery/device.h"

#include "device/can/can.h"
#include "device/discovery/device_drivers.h"
#include "device/link/usb.h"

namespace device {

TDeviceKind KindOfProduct(std::uint16_t product_id) {
  switch (product_id) {
    case 0x502: return TDeviceKind::kPrimaryFuel;
    case 0x503: return TDeviceKind::kBootLoader;
    case 0x504: return TDeviceKind::kSecondaryFuel;
    case 0x505: return TDeviceKind::kIgnition;
    case 0x506: return TDeviceKind::kQuen;
    case 0x50F: return TDeviceKind::kTester;
    default: return TDeviceKind::kNone;
  }
}

TDeviceKind KindOfCANClass(std::uint32_t module_class) {
  switch (module_class) {
    case kCANClassPrimary: return TDeviceKind::kPrimaryFuel;
    case kCANClassSecondary: return TDeviceKind::kSecondaryFuel;
    case kCANClassIgnition: return TDeviceKind::kIgnition;
    case kCANClassOxa2: return TDeviceKind::kOxa2;
    case kCANClassDualOxa2: return TDeviceKind::kDualOxa2;
    case kCANClassPallo: return TDeviceKind::kPallo;
    default: return TDeviceKind::kNone;
  }
}

TDevice::TDevice(TDevice* parent, std::int32_t number, TDeviceInterface interface, TDeviceKind kind,
                 TKor5Options options)
    : parent_(parent) {
  // The parent's identity belongs to the parent device, so the pointer stays valid as long as that
  // entry does.
  identity_ = std::make_unique<TDeviceID>(parent != nullptr ? &parent->Identity() : nullptr, number, interface, kind);
  const bool fuel_or_ignition =
      kind == TDeviceKind::kPrimaryFuel || kind == TDeviceKind::kSecondaryFuel || kind == TDeviceKind::kIgnition;
  if (interface == TDeviceInterface::kUSB) {
    link_ = std::make_unique<TUSB>(static_cast<std::uint16_t>(number));
    if (fuel_or_ignition) {
      // Only the fuel and ignition kinds own a CAN tunnel, and it runs over this entry's own link.
      owned_tunnel_ = std::make_unique<TCAN>(link_.get());
      tunnel_ = owned_tunnel_.get();
    }
  } else if (interface == TDeviceInterface::kCAN && parent != nullptr) {
    // A CAN entry without a parent keeps a null tunnel, and CreateDeviceDriver then returns null
    // for it.
    tunnel_ = parent->Tunnel();
  }
  driver_ = CreateDeviceDriver(kind, interface, link_.get(), tunnel_, number, options);
  if (fuel_or_ignition || kind == TDeviceKind::kTester || kind == TDeviceKind::kQuen) {
    boot_identity_ = std::make_unique<TDeviceID>(TDeviceID::BootLoader());
  }
}

TDevice::~TDevice() {
  // The driver goes first: it uses the link or the tunnel. Then the owned
  // tunnel (it uses the link), then the link.
  driver_.reset();
  owned_tunnel_.reset();
  link_.reset();
}

// CAN devices share their parent's tunnel: the list frees them before the
// USB devices that own it, latest first.

TDevice* TDeviceList::FindExact(const TDeviceID& identity) const {
  return FindIf([&](const TDevice& device) { return device.Identity().Equals(&identity); });
}

// The lock is held across Count and Get so that the walk sees one consistent list.
TDevice* TDeviceList::FindConnected(const TDeviceID& identity) const {
  platform::RecursiveLock lock(Mutex());
  TDevice* can_device = nullptr;
  for (std::int32_t i = 0; i < Count(); ++i) {
    TDevice* device = Get(i);
    if (!device->Identity().SameDevice(&identity) || !device->IsConnected()) continue;
    // A USB match wins at once. A CAN match is overwritten by each later one. With matching
    // connected entries CAN A, USB B and CAN C, the result is B; without B it is C.
    if (device->Identity().Interface() == TDeviceInterface::kUSB) return device;
    if (device->Identity().Interface() == TDeviceInterface::kCAN) can_device = device;
  }
  return can_device;
}

}  // namespace device
