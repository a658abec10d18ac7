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
  identity_ = std::make_unique<TDeviceID>(parent != nullptr ? &parent->Identity() : nullptr, number, interface, kind);
  const bool fuel_or_ignition =
      kind == TDeviceKind::kPrimaryFuel || kind == TDeviceKind::kSecondaryFuel || kind == TDeviceKind::kIgnition;
  if (interface == TDeviceInterface::kUSB) {
    link_ = std::make_unique<TUSB>(static_cast<std::uint16_t>(number));
    if (fuel_or_ignition) {
      owned_tunnel_ = std::make_unique<TCAN>(link_.get());
      tunnel_ = owned_tunnel_.get();
    }
  } else if (interface == TDeviceInterface::kCAN && parent != nullptr) {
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

TDeviceList::~TDeviceList() { Clear(); }

std::int32_t TDeviceList::AddUnique(std::unique_ptr<TDevice> device) {
  platform::RecursiveLock lock(mutex_);
  const std::int32_t index = IndexOf(device.get());
  if (index >= 0) return index;
  items_.push_back(std::move(device));
  return static_cast<std::int32_t>(items_.size()) - 1;
}

std::int32_t TDeviceList::IndexOf(const TDevice* device) const {
  platform::RecursiveLock lock(mutex_);
  for (std::size_t i = 0; i < items_.size(); ++i) {
    if (items_[i].get() == device) return static_cast<std::int32_t>(i);
  }
  return -1;
}

TDevice* TDeviceList::Get(std::int32_t index) const {
  platform::RecursiveLock lock(mutex_);
  if (index < 0 || index >= static_cast<std::int32_t>(items_.size())) return nullptr;
  return items_[static_cast<std::size_t>(index)].get();
}

std::int32_t TDeviceList::Count() const {
  platform::RecursiveLock lock(mutex_);
  return static_cast<std::int32_t>(items_.size());
}

void TDeviceList::Clear() {
  platform::RecursiveLock lock(mutex_);
  // CAN devices share their parent's tunnel: free them before the USB
  // devices that own it, latest first.
  while (!items_.empty()) items_.pop_back();
}

TDevice* TDeviceList::FindExact(const TDeviceID& identity) const {
  platform::RecursiveLock lock(mutex_);
  for (const auto& device : items_) {
    if (device->Identity().Equals(&identity)) return device.get();
  }
  return nullptr;
}

TDevice* TDeviceList::FindConnected(const TDeviceID& identity) const {
  platform::RecursiveLock lock(mutex_);
  TDevice* can_device = nullptr;
  for (const auto& device : items_) {
    if (!device->Identity().SameDevice(&identity) || !device->IsConnected()) continue;
    if (device->Identity().Interface() == TDeviceInterface::kUSB) return device.get();
    if (device->Identity().Interface() == TDeviceInterface::kCAN) can_device = device.get();
  }
  return can_device;
}

}  // namespace device
