/*
 * Builds a driver for a module reached over USB. Kinds 1 to 5 get TKor5USB and kind 6 gets
 * TQuenUSB. Every other kind, and every interface other than USB, gets null. The tunnel and number
 * are ignored.
 */
#include "device/device_drivers.h"

#include "device/driver.h"

namespace device {

std::unique_ptr<TBaseDriver> CreateDeviceDriver(TDeviceKind kind, TDeviceInterface interface, TUSB* link,
                                                TCAN* tunnel, std::int32_t number, TKor5Options options) {
  (void)tunnel;
  (void)number;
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
  return nullptr;
}

}  // namespace device
