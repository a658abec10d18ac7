#pragma once

#include <cstdint>
#include <memory>

#include "device/discovery/device_id.h"
#include "device/drivers/kor5_base.h"

namespace device {

class TBaseDriver;
class TCAN;
class TUSB;

// The driver of a module of the kind, reached through the interface: on USB
// through its link, on CAN through the tunnel at the address `number`.
// Null for kinds without a driver.
std::unique_ptr<TBaseDriver> CreateDeviceDriver(TDeviceKind kind, TDeviceInterface interface, TUSB* link,
                                                TCAN* tunnel, std::int32_t number, TKor5Options options);

}  // namespace device
