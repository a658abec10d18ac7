#pragma once

#include <cstdint>

#include "device/drivers/kor5_can.h"

namespace device {

// The ignition module (kind 3) on the CAN bus: the commands of TKor5CAN
// under the module class 0xC3.
class TKor5CANIgnition : public TKor5CAN {
 public:
  using TKor5CAN::TKor5CAN;

  std::uint32_t GetReplyID(std::uint32_t command) override { return ReplyIDOfClass(kCANClassIgnition, command); }
  std::int32_t InitFrame(TCANFrame* frame, std::uint32_t command, std::uint8_t length) override {
    return InitFrameOfClass(kCANClassIgnition, frame, command, length);
  }
};

}  // namespace device
