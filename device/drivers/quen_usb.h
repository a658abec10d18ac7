#pragma once

#include "device/drivers/kor5_usb_base.h"

namespace device {

// The driver of the `Quen` fuel controller (kind 6) on USB.
class TQuenUSB : public TKor5USBBase {
 public:
  using TKor5USBBase::TKor5USBBase;
};

}  // namespace device
