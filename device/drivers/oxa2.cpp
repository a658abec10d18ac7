/*
 * Talks to the wideband module through a CAN tunnel. The protected class helpers build identifiers
 * from the module class, the address and the command, and the virtual InitFrame and GetReplyID
 * bind them to the wideband class. Request settles stale replies, subscribes a mailbox, sends one
 * empty request and waits for a reply of exact length. The block reads loop Request over
 * consecutive commands, while WaitLiveFrame only listens for frames the module sends unasked.
 */
#include "device/drivers/oxa2.h"

#include <cstring>

#include "device/link/msg_notify.h"

namespace device {

std::uint32_t TOxa2::ReplyIDOfClass(std::uint32_t module_class, std::uint32_t command) const {
  return CANReplyID(module_class, address_, command);
}

std::int32_t TOxa2::InitFrameOfClass(std::uint32_t module_class, TCANFrame* frame, std::uint32_t command,
                                     std::uint8_t length) const {
  SetCANRequest(frame, module_class, address_, command, length);
  return 0;
}

std::int32_t TOxa2::InitFrame(TCANFrame* frame, std::uint32_t command, std::uint8_t length) {
  return InitFrameOfClass(kCANClassOxa2, frame, command, length);
}

std::uint32_t TOxa2::GetReplyID(std::uint32_t command) { return ReplyIDOfClass(kCANClassOxa2, command); }

TCANNotify* TOxa2::Subscribe(std::uint32_t command) {
  if (can_ == nullptr) return nullptr;
  return can_->Subscribe(GetReplyMask(), GetReplyID(command));
}

std::int32_t TOxa2::Request(std::uint32_t command, std::int32_t length, std::uint8_t* out) {
  if (out == nullptr) return kDriverFailed;
  if (can_ == nullptr) return kDriverFailed;
  // A reply still owed to an earlier request of the command is not this one's.
  can_->Settle(GetReplyMask(), GetReplyID(command), kOxa2ReplyTimeoutMs);
  TCANNotify* mailbox = Subscribe(command);
  if (mailbox == nullptr) return kDriverFailed;
  mailbox->ExpectReplies(1);
  TCANFrame request;
  InitFrame(&request, command, 0);
  std::int32_t result = can_->Send(&request, 1);
  TCANFrame reply;
  if (result == kDriverOk && mailbox->WaitFrames(&reply, 1, kOxa2ReplyTimeoutMs) != 0) result = kDriverFailed;
  if (result == kDriverOk) {
    // The length is copied into a local first because a field of the packed frame must be read by
    // value.
    const std::int32_t got = reply.length;
    if (got == length) {
      std::memcpy(out, reply.data, static_cast<std::size_t>(length));
    } else {
      result = kDriverRefused;
    }
  }
  can_->Unsubscribe(mailbox);
  return result;
}

std::int32_t TOxa2::WaitLiveFrame(std::uint8_t* buffer, std::int32_t timeout_ms) {
  if (buffer == nullptr) return kDriverFailed;
  // There is no Settle and no ExpectReplies: only frames arriving after the subscription are seen,
  // and a missing tunnel shows up as a null mailbox.
  TCANNotify* mailbox = Subscribe(kOxa2CmdLiveFrame);
  if (mailbox == nullptr) return kDriverFailed;
  TCANFrame frame;
  std::int32_t result = kDriverFailed;
  if (mailbox->WaitFrames(&frame, 1, timeout_ms) == 0) {
    const std::int32_t got = frame.length;
    if (got == kOxa2LiveFrameSize) {
      std::memcpy(buffer, frame.data, kOxa2LiveFrameSize);
      result = kDriverOk;
    } else {
      result = kDriverRefused;
    }
  }
  can_->Unsubscribe(mailbox);
  return result;
}

std::int32_t TOxa2::ReadVersionInfo(std::uint8_t* block) {
  if (block == nullptr) return kDriverFailed;
  std::int32_t result = kDriverOk;
  for (std::int32_t i = 0; i < kOxa2VersionParts && result == kDriverOk; ++i) {
    // Part i asks for command 0x08 + i into block + 8 * i, so part 3 is command 0x0B at offset 24.
    // The loop condition stops at the first failure.
    result = Request(kOxa2CmdVersionInfo + static_cast<std::uint32_t>(i), 8, block + 8 * i);
  }
  return result;
}

std::int32_t TOxa2::ReadSetup(std::uint8_t* block) { return Request(kOxa2CmdSetup, kOxa2SetupSize, block); }

std::int32_t TOxa2::ReadTPSCalibration(std::uint8_t* block) {
  if (block == nullptr) return kDriverFailed;
  std::int32_t result = kDriverOk;
  for (std::int32_t i = 0; i < 2 && result == kDriverOk; ++i) {
    // Points 0 and 1 use commands 0x3D and 0x3E and fill offsets 0 and 4 of the 8-byte block.
    result = Request(kOxa2CmdTPSPoint + static_cast<std::uint32_t>(i), 4, block + 4 * i);
  }
  return result;
}

}  // namespace device
