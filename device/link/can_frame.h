#pragma once

#include <cstdint>

namespace device {

// One CAN frame as every frame buffer, FIFO and mailbox holds it: 17 bytes,
// little-endian, no padding. The fields of a packed record may lie on odd
// addresses: read and write them by value, never bind a reference or a
// pointer to one (copy it first: `std::uint32_t id = frame.identifier;`).
#pragma pack(push, 1)
struct TCANFrame {
  std::uint32_t time_stamp = 0;  // 0 unless the frame came with time stamps
  std::uint32_t identifier = 0;  // the CAN identifier word
  std::uint8_t length = 0;       // data length, 0 to 8
  std::uint8_t data[8] = {};
};
#pragma pack(pop)

static_assert(sizeof(TCANFrame) == 17, "a frame record is 17 bytes");

constexpr std::int32_t kCANFrameSize = static_cast<std::int32_t>(sizeof(TCANFrame));

}  // namespace device
