#pragma once

#include <cstdint>

#include "device/drivers/base_driver.h"
#include "device/can/can.h"
#include "device/link/can_frame.h"

namespace device {

// Commands of the wideband modules; no request carries data.
constexpr std::uint32_t kOxa2CmdVersionInfo = 0x08;  // parts 0 to 7: 0x08 to 0x0F, 8 bytes each
constexpr std::int32_t kOxa2VersionParts = 8;
constexpr std::uint32_t kOxa2CmdLiveFrame = 0x2B;    // sent by the module unasked, 8 bytes
constexpr std::uint32_t kOxa2CmdSetup = 0x2F;        // 8 bytes
constexpr std::uint32_t kOxa2CmdTPSPoint = 0x3D;     // points 1 and 2: 0x3D, 0x3E, 4 bytes each

constexpr std::int32_t kOxa2ReplyTimeoutMs = 500;
constexpr std::int32_t kOxa2VersionBlockSize = 64;
constexpr std::int32_t kOxa2SetupSize = 8;
constexpr std::int32_t kOxa2TPSCalibrationSize = 8;
constexpr std::int32_t kOxa2LiveFrameSize = 8;

// The driver of the wideband oxygen sensor module (kind 8, module class
// 0xD0) on the CAN bus behind a USB module. It does not belong to the module
// family's operation table: the module answers a few commands of its own and
// reports its readings unasked in a periodic live frame.
//
// Results: 0; -1 no tunnel, no frame within the time-out or the tunnel's send
// error (-1 no link, -2 link not open); -2 a reply or live frame of another
// data length than its command has (nothing of it is copied). Each call has
// its own mailbox, so several threads may use one driver at once.
class TOxa2 : public TBaseDriver {
 public:
  static constexpr std::uint32_t kReplyMask = kCANReplyMask;

  // The tunnel is not owned and must outlive the driver; only the low 4 bits
  // of the address enter identifiers.
  TOxa2(TCAN* can, std::uint32_t address) : can_(can), address_(address) {}

  TCAN* Can() const { return can_; }
  std::uint32_t Address() const { return address_; }

  // Sets the identifier of a request of `command` (send bit set) and the
  // data length; the data bytes are left as they are, a null frame is
  // ignored. The result carries no meaning.
  virtual std::int32_t InitFrame(TCANFrame* frame, std::uint32_t command, std::uint8_t length);
  // The identifier of the module's frames of `command` (send bit clear).
  virtual std::uint32_t GetReplyID(std::uint32_t command);
  static constexpr std::uint32_t GetReplyMask() { return kReplyMask; }

  // A mailbox for the module's frames of `command`, or null without a tunnel;
  // the caller frees it with TCAN::Unsubscribe.
  TCANNotify* Subscribe(std::uint32_t command);

  // Waits up to timeout_ms for the next live frame and copies its 8 data
  // bytes. Nothing is sent; frames that came before the call are not seen.
  std::int32_t WaitLiveFrame(std::uint8_t* buffer, std::int32_t timeout_ms);
  // The eight version parts into the 64-byte block, part i at 8 * i; the
  // first failure ends the read with the parts before it in the block.
  std::int32_t ReadVersionInfo(std::uint8_t* block);
  // The 8-byte setup (byte 6: the engine's cylinders).
  std::int32_t ReadSetup(std::uint8_t* block);
  // The two throttle calibration points into the 8-byte block: each a raw
  // tick count and its calibrated value, 16 bits each.
  std::int32_t ReadTPSCalibration(std::uint8_t* block);

 protected:
  std::uint32_t ReplyIDOfClass(std::uint32_t module_class, std::uint32_t command) const;
  std::int32_t InitFrameOfClass(std::uint32_t module_class, TCANFrame* frame, std::uint32_t command,
                                std::uint8_t length) const;

 private:
  // One request of `command` and its reply of exactly `length` bytes, copied
  // to `out`.
  std::int32_t Request(std::uint32_t command, std::int32_t length, std::uint8_t* out);

  TCAN* const can_;
  const std::uint32_t address_;
};

}  // namespace device
