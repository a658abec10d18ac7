#pragma once

#include <cstdint>

#include "device/can/can.h"
#include "device/link/can_frame.h"
#include "device/drivers/kor5_base.h"

namespace device {

// Command numbers of the module commands over CAN; a reply carries its
// request's command (and the acknowledge bit when the module accepts it).
constexpr std::uint32_t kCANCmdReadChannelData = 0x21;
constexpr std::uint32_t kCANCmdReadFirmwareVersion = 0x30;
constexpr std::uint32_t kCANCmdBeginMapWrite = 0x31;
constexpr std::uint32_t kCANCmdEndMapWrite = 0x32;
constexpr std::uint32_t kCANCmdPrepareCommit = 0x33;
constexpr std::uint32_t kCANCmdCommitConfig = 0x34;
constexpr std::uint32_t kCANCmdReadMemory = 0x102;
constexpr std::uint32_t kCANCmdReadFlash = 0x103;
constexpr std::uint32_t kCANCmdWriteAddress = 0x104;
constexpr std::uint32_t kCANCmdWriteData = 0x106;
// The hardware information in four parts of 8 bytes: 0x110 to 0x113.
constexpr std::uint32_t kCANCmdHardwareInfo = 0x110;
constexpr std::int32_t kCANHardwareInfoParts = 4;
// The error log: the entry count (0x115), then five entries (0x116 to 0x11A).
constexpr std::uint32_t kCANCmdErrorLog = 0x115;
constexpr std::int32_t kCANErrorLogParts = 6;

// Reply time-outs in milliseconds.
constexpr std::int32_t kCANReplyTimeoutMs = 500;
constexpr std::int32_t kCANErrorLogTimeoutMs = 250;

// Largest chunk of one memory or flash request (its replies: up to 32 frames).
constexpr std::int32_t kCANMemoryChunk = 256;

// The primitive operations of a fuel or ignition module reached over the CAN
// bus behind a USB module, as CAN commands through that module's tunnel. The
// base class builds the identity, directory and configuration record reads on
// them; the boot loader and flash programming (RequestBootApplication,
// RequestMainApplication, WriteFlash, EraseFlashSector, SetProgramID) exist
// over USB only and answer -1 here with nothing sent.
//
// A single-command request subscribes a mailbox for the reply identifier
// before it sends, waits for one frame, checks it and unsubscribes on every
// path: -1 no tunnel or no reply within the time-out, the tunnel's send error
// (-1 no link, -2 link not open), -2 acknowledge bit missing, -3 a reply whose
// data length or echoed address differs from the request. Requests made of
// several commands wait for one frame per command together and give -254 when
// one lacks at its time-out. Nothing is retried; a chunked operation stops at
// its first failing chunk, leaving the chunks before it done.
//
// Checks beyond the command table: every reply is checked for the data bytes
// that are read from it (too short: -3, never stale bytes handed out), and a
// channel read delivers exactly the requested reply length or nothing (-2).
class TKor5CAN : public TKor5Base {
 public:
  // Class, address and command under the mask; the acknowledge bit, the send
  // bit and the unused bits are not compared.
  static constexpr std::uint32_t kReplyMask = kCANReplyMask;

  // The tunnel is not owned and must outlive the driver; only the low 4 bits
  // of the address enter identifiers.
  TKor5CAN(TCAN* can, std::int32_t address, TKor5Options options = {})
      : TKor5Base(options), can_(can), address_(address) {}

  TCAN* Can() const { return can_; }
  std::int32_t Address() const { return address_; }

  std::int32_t PrepareCommit() override;
  // PrepareCommit's failure is returned without sending the commit.
  std::int32_t CommitConfig() override;
  // One frame per requested channel: data byte 0 its id, the rest its value.
  // The values are assembled in request order into the reply buffer, which
  // is written only when they make exactly reply_length bytes (else -2); a
  // requested id without a reply frame gives -1, replies not all in within
  // 500 ms -2. Frames without data carry no id and are ignored.
  std::int32_t ReadChannelData(std::int32_t request_length, const std::uint8_t* request, std::int32_t reply_length,
                               std::uint8_t* reply) override;
  std::int32_t ReadFirmwareVersion(std::uint8_t* version) override;
  std::int32_t ReadHardwareInfo(std::uint8_t* info) override;
  std::int32_t BeginMapWrite() override;
  std::int32_t EndMapWrite() override;
  std::int32_t ReadMemory(std::uint32_t address, std::uint8_t* buffer, std::int32_t length) override;
  // The address once (echoed by the module), then the data chunk by chunk;
  // the module keeps the write position and echoes the address just past
  // the bytes written so far. A length of 0 still sets the address.
  std::int32_t WriteMemory(std::uint32_t address, const std::uint8_t* data, std::int32_t length) override;
  std::int32_t ReadFlash(std::uint32_t address, std::uint8_t* buffer, std::int32_t length) override;
  std::int32_t ReadErrorLog(std::uint8_t* log) override;

  static constexpr std::uint32_t GetReplyMask() { return kReplyMask; }
  // The identifier of the module's replies to `command`, compared under the
  // reply mask.
  virtual std::uint32_t GetReplyID(std::uint32_t command);
  // Sets the identifier of a request of `command` and its data length; the
  // other fields are left as they are, a null frame is ignored. The result
  // carries no meaning.
  virtual std::int32_t InitFrame(TCANFrame* frame, std::uint32_t command, std::uint8_t length);

 protected:
  // The two identifier operations for a module class.
  std::uint32_t ReplyIDOfClass(std::uint32_t module_class, std::uint32_t command) const;
  std::int32_t InitFrameOfClass(std::uint32_t module_class, TCANFrame* frame, std::uint32_t command,
                                std::uint8_t length) const;

 private:
  // A single-command request: the frame is sent, one reply waited for and
  // acknowledged; the reply is handed back for the command's own checks.
  std::int32_t Exchange(const TCANFrame& request, std::uint32_t command, TCANFrame& reply);
  // A request of dlc 0 answered by an acknowledged frame.
  std::int32_t AckRequest(std::uint32_t command);
  // `count` commands from `first` on, each of dlc 0, sent together; one
  // reply each, taken in command order into `replies`.
  std::int32_t MultiRequest(std::uint32_t first, std::int32_t count, std::int32_t timeout_ms, TCANFrame* replies);
  std::int32_t ReadChunks(std::uint32_t command, std::uint32_t address, std::uint8_t* buffer, std::int32_t length);

  TCAN* const can_;
  const std::int32_t address_;
};

}  // namespace device
