/*
 * Chooses the driver of a registry entry by kind and interface. Kinds 8 and 9 are handled first,
 * on the tunnel, whatever the interface. USB entries are handled next through their link. CAN
 * entries are handled last through their tunnel at the address `number`. Any combination not
 * covered gets null.
 */
#include "device/discovery/device_drivers.h"

#include "device/drivers/driver.h"

namespace device {

std::unique_ptr<TBaseDriver> CreateDeviceDriver(TDeviceKind kind, TDeviceInterface interface, TUSB* link,
                                                TCAN* tunnel, std::int32_t number, TKor5Options options) {
  // Wideband modules speak over the tunnel whichever way their entry is
  // reached (discovery only finds them on CAN).
  if (kind == TDeviceKind::kOxa2 || kind == TDeviceKind::kDualOxa2) {
    // Without a tunnel a wideband module cannot be reached, so it gets no driver.
    if (tunnel == nullptr) return nullptr;
    // A negative number wraps to a large unsigned address.
    const auto address = static_cast<std::uint32_t>(number);
    if (kind == TDeviceKind::kOxa2) return std::make_unique<TOxa2>(tunnel, address);
    return std::make_unique<TDualOxa2>(tunnel, address);
  }
  if (interface == TDeviceInterface::kUSB) {
    switch (kind) {
      case TDeviceKind::kPrimaryFuel:
      case TDeviceKind::kSecondaryFuel:
      case TDeviceKind::kIgnition:
      case TDeviceKind::kBootLoader:
      case TDeviceKind::kTester:
        return std::make_unique<TKor5USB>(link, options);
      case TDeviceKind::kQuen:
        return std::make_unique<TQuenUSB>(link, options);
      default:
        return nullptr;
    }
  }
  // A CAN entry gets a driver only for kinds 1 to 3 and only when it has a tunnel.
  if (interface == TDeviceInterface::kCAN && tunnel != nullptr) {
    switch (kind) {
      case TDeviceKind::kPrimaryFuel:
        return std::make_unique<TKor5CAN>(tunnel, number, options);
      case TDeviceKind::kSecondaryFuel:
        return std::make_unique<TKor5CAN2ndFuel>(tunnel, number, options);
      case TDeviceKind::kIgnition:
        return std::make_unique<TKor5CANIgnition>(tunnel, number, options);
      default:
        return nullptr;
    }
  }
  return nullptr;
}

}  // namespace device
