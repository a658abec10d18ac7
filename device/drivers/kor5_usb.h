#pragma once

#include "device/drivers/kor5_usb_base.h"

namespace device {

// The driver of a fuel or ignition module (kinds 1 to 3), of the boot loader
// (kind 4) and of the tester (kind 5) on USB.
class TKor5USB : public TKor5USBBase {
 public:
  using TKor5USBBase::TKor5USBBase;
};

}  // namespace device
