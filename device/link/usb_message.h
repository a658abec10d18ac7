#pragma once

#include <cstdint>

namespace device {

// Message codes of the CAN frame bundles; the USB link hands them to the CAN
// frame handler instead of the mailboxes.
constexpr std::uint16_t kUSBCodeCANBundle = 0x2102;
constexpr std::uint16_t kUSBCodeCANBundleStamped = 0x2103;

// Largest payload a message record holds; a received message carries at
// most 508 bytes of it.
constexpr std::int32_t kUSBMaxPayload = 5120;

// One message of the USB link, as the link, its FIFO, the mailboxes and the
// drivers handle it. The record is stored whole in FIFOs: 5132 bytes.
struct TUSBMessage {
  std::uint32_t tag = 0;      // on receipt the tag of its reports; ignored when sent
  std::uint16_t code = 0;     // message code
  std::uint16_t length = 0;   // payload bytes + 4; the link fills it in when sending
  std::uint8_t payload[kUSBMaxPayload] = {};
  std::int32_t payload_count = 0;  // bytes to send, or bytes received
};

static_assert(sizeof(TUSBMessage) == 5132, "a message record is 5132 bytes");

constexpr std::int32_t kUSBMessageSize = static_cast<std::int32_t>(sizeof(TUSBMessage));

}  // namespace device
