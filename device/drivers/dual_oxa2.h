#pragma once

#include <cstdint>

#include "device/drivers/oxa2.h"

namespace device {

// The driver of the dual wideband module (kind 9): the commands and live
// frame of TOxa2 under the module class 0xD2.
class TDualOxa2 : public TOxa2 {
 public:
  using TOxa2::TOxa2;

  std::int32_t InitFrame(TCANFrame* frame, std::uint32_t command, std::uint8_t length) override {
    return InitFrameOfClass(kCANClassDualOxa2, frame, command, length);
  }
  std::uint32_t GetReplyID(std::uint32_t command) override { return ReplyIDOfClass(kCANClassDualOxa2, command); }
};

}  // namespace device
