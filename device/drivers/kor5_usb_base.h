#pragma once

#include <cstdint>

#include "device/drivers/kor5_base.h"
#include "device/link/usb_message.h"

namespace device {

class TUSB;

// Message codes of the module commands over USB; a reply carries its
// request's code.
constexpr std::uint16_t kUSBCodeReadMemory = 0x0003;
constexpr std::uint16_t kUSBCodeWriteMemory = 0x0004;
constexpr std::uint16_t kUSBCodeReadChannelData = 0x0005;
constexpr std::uint16_t kUSBCodeReadFlash = 0x0006;
constexpr std::uint16_t kUSBCodeRequestMainApplication = 0x0021;
constexpr std::uint16_t kUSBCodeWriteFlash = 0x0022;
constexpr std::uint16_t kUSBCodeEraseFlashSector = 0x0023;
constexpr std::uint16_t kUSBCodeRequestBootApplication = 0x0027;
constexpr std::uint16_t kUSBCodeReadErrorLog = 0x00E8;
constexpr std::uint16_t kUSBCodeReadHardwareInfo = 0x00EA;
constexpr std::uint16_t kUSBCodeReadFirmwareVersion = 0x00EB;
constexpr std::uint16_t kUSBCodeSetProgramID = 0x0100;
constexpr std::uint16_t kUSBCodeWriteFlashProgram = 0x0101;
constexpr std::uint16_t kUSBCodeCommitConfig = 0x5000;
constexpr std::uint16_t kUSBCodePrepareCommit = 0x5001;
constexpr std::uint16_t kUSBCodeBeginMapWrite = 0x5002;
constexpr std::uint16_t kUSBCodeEndMapWrite = 0x5003;

// Reply time-outs in milliseconds.
constexpr std::int32_t kUSBReplyTimeoutMs = 1000;
constexpr std::int32_t kUSBChannelDataTimeoutMs = 200;
constexpr std::int32_t kUSBProgramIDTimeoutMs = 500;
constexpr std::int32_t kUSBErrorLogTimeoutMs = 500;

// Largest chunk of one memory or flash request, and of one flash write.
constexpr std::int32_t kUSBMemoryChunk = 256;
constexpr std::int32_t kUSBFlashWriteChunk = 4096;

// The primitive operations of a module attached by USB: one message per
// request (one per chunk for memory and flash), each waiting for the reply of
// the same code in a mailbox of its own:
//   1. subscribe a mailbox for the code (none: -1);
//   2. send the request (a send failure is returned as it is);
//   3. wait for the reply up to the time-out (none: -1);
//   4. check it (status byte not 0 or a wrong length: -2) and copy its data;
//   5. unsubscribe, on every path after 1.
// Nothing is retried and the driver takes no lock of its own; the link
// serialises whole messages. A chunked operation stops at its first failing
// chunk, leaving the chunks before it done.
//
// Checks beyond the status byte: a memory or flash read needs a reply of at
// least the status byte and the n bytes asked (else -2, so that no bytes of
// an earlier message are handed out as data), and a status-only reply
// without any payload has no status byte and counts as refused (-2).
class TKor5USBBase : public TKor5Base {
 public:
  // The link is not owned and must outlive the driver.
  explicit TKor5USBBase(TUSB* link, TKor5Options options = {}) : TKor5Base(options), link_(link) {}

  TUSB* Link() const { return link_; }

  std::int32_t PrepareCommit() override;
  // PrepareCommit's failure is returned without sending the commit.
  std::int32_t CommitConfig() override;
  // The request bytes go as the payload; the reply must carry exactly
  // reply_length bytes (else -2 and the reply buffer is left as it was).
  std::int32_t ReadChannelData(std::int32_t request_length, const std::uint8_t* request, std::int32_t reply_length,
                               std::uint8_t* reply) override;
  // The reply is the 8 bytes themselves (no status byte).
  std::int32_t ReadFirmwareVersion(std::uint8_t* version) override;
  // The reply is the status byte and the 32 bytes.
  std::int32_t ReadHardwareInfo(std::uint8_t* info) override;
  std::int32_t BeginMapWrite() override;
  std::int32_t EndMapWrite() override;
  std::int32_t RequestBootApplication() override;
  std::int32_t RequestMainApplication() override;
  std::int32_t ReadMemory(std::uint32_t address, std::uint8_t* buffer, std::int32_t length) override;
  std::int32_t WriteMemory(std::uint32_t address, const std::uint8_t* data, std::int32_t length) override;
  std::int32_t ReadFlash(std::uint32_t address, std::uint8_t* buffer, std::int32_t length) override;
  std::int32_t WriteFlash(std::uint32_t address, const std::uint8_t* data, std::uint8_t flag,
                          std::int32_t length) override;
  std::int32_t EraseFlashSector(std::int32_t sector) override;
  std::int32_t SetProgramID(std::int32_t program_id) override;
  // The reply is the 44 bytes themselves (no status byte).
  std::int32_t ReadErrorLog(std::uint8_t* log) override;

 private:
  // Steps 1 to 3 and 5 for one message: the reply overwrites the record.
  std::int32_t Exchange(TUSBMessage& message, std::int32_t timeout_ms);
  // A request answered by a status byte alone.
  std::int32_t StatusRequest(std::uint16_t code, const std::uint8_t* payload, std::int32_t payload_count,
                             std::int32_t timeout_ms);
  // A request without payload whose reply (from payload byte `skip`, after
  // a status byte when skip is 1) must hold exactly `size` data bytes.
  std::int32_t FixedRead(std::uint16_t code, std::int32_t skip, std::uint8_t* out, std::int32_t size,
                         std::int32_t timeout_ms);
  std::int32_t ReadChunks(std::uint16_t code, std::uint32_t address, std::uint8_t* buffer, std::int32_t length);
  std::int32_t WriteChunks(std::uint16_t code, std::uint32_t address, const std::uint8_t* data, std::int32_t length,
                           std::int32_t chunk);

  TUSB* const link_;
};

}  // namespace device
