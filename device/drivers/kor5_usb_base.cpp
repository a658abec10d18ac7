/*
 * Carries out the module commands over USB, one request message and one reply per exchange. Each
 * public operation builds a message on the heap and sends it as a status request, a fixed-size
 * read or a chunked memory or flash transfer. All three go through Exchange, which settles stale
 * replies, subscribes a mailbox for the code, sends, waits and unsubscribes. The reply is written
 * over the record that was sent, so callers read status and data from that record. A chunked
 * transfer reuses one record for all its chunks and must rebuild the code and head before each
 * one.
 */
#include "device/drivers/kor5_usb_base.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "device/link/msg_notify.h"
#include "device/link/usb.h"
#include "platform/le_bytes.h"

namespace device {
namespace {

using platform::Put16;
using platform::Put32;



// The reply carries a status byte and it accepts the request.
bool Accepted(const TUSBMessage& reply) { return reply.payload_count >= 1 && reply.payload[0] == 0; }

// The head of a memory or flash request: the chunk's address and length.
void PutHead(TUSBMessage& message, std::uint32_t address, std::int32_t n) {
  // The address fills payload bytes 0 to 3 and the chunk length bytes 4 and 5, six bytes in all,
  // so any chunk data starts at payload byte 6.
  Put32(message.payload, address);
  Put16(message.payload + 4, static_cast<std::uint32_t>(n));
}

// A message record is 5 KB: kept off the calling thread's stack.
std::unique_ptr<TUSBMessage> NewMessage(std::uint16_t code) {
  auto message = std::make_unique<TUSBMessage>();
  message->code = code;
  return message;
}

}  // namespace

std::int32_t TKor5USBBase::Exchange(TUSBMessage& message, std::int32_t timeout_ms) {
  if (link_ == nullptr) return kDriverFailed;
  // A reply still owed to an earlier request of the code is not this one's.
  link_->Settle(message.code, timeout_ms);
  TUSBNotify* mailbox = link_->Subscribe(message.code);
  if (mailbox == nullptr) return kDriverFailed;
  // The mailbox exists before the request is sent, so a reply that comes back at once is not
  // missed.
  mailbox->ExpectReplies(1);
  std::int32_t result = link_->SendMessage(&message);
  // A send failure keeps its own code and skips the wait; only a missing reply becomes -1 here,
  // and the mailbox is freed on both paths.
  if (result == kDriverOk && mailbox->WaitMessage(message, timeout_ms) != 0) result = kDriverFailed;
  link_->Unsubscribe(mailbox);
  return result;
}

std::int32_t TKor5USBBase::StatusRequest(std::uint16_t code, const std::uint8_t* payload, std::int32_t payload_count,
                                         std::int32_t timeout_ms) {
  auto message = NewMessage(code);
  // A count of 0 sends an empty request. Every status-only command here does so except the sector
  // erase and the program ID, which send one byte each.
  if (payload_count > 0) std::memcpy(message->payload, payload, static_cast<std::size_t>(payload_count));
  message->payload_count = payload_count;
  const std::int32_t result = Exchange(*message, timeout_ms);
  if (result != kDriverOk) return result;
  // A transport success still becomes -2 when the status byte is missing or not 0.
  return Accepted(*message) ? kDriverOk : kDriverRefused;
}

std::int32_t TKor5USBBase::FixedRead(std::uint16_t code, std::int32_t skip, std::uint8_t* out, std::int32_t size,
                                     std::int32_t timeout_ms) {
  if (out == nullptr) return kDriverFailed;
  auto message = NewMessage(code);
  const std::int32_t result = Exchange(*message, timeout_ms);
  if (result != kDriverOk) return result;
  // The length must match exactly. For ReadHardwareInfo (skip 1, size 32) a 33-byte reply passes,
  // and a 32- or 34-byte one is refused. With skip 0 the whole payload is data and no status byte
  // is checked.
  if (message->payload_count != skip + size) return kDriverRefused;
  if (skip > 0 && !Accepted(*message)) return kDriverRefused;
  std::memcpy(out, message->payload + skip, static_cast<std::size_t>(size));
  return kDriverOk;
}

std::int32_t TKor5USBBase::ReadChunks(std::uint16_t code, std::uint32_t address, std::uint8_t* buffer,
                                      std::int32_t length) {
  if (length > 0 && buffer == nullptr) return kDriverFailed;
  auto message = NewMessage(code);
  // The lambda gets the bytes already done and the size n of the next chunk; the first failing
  // chunk ends the transfer, with earlier chunks already copied.
  return ForEachChunk(length, kUSBMemoryChunk, [&](std::int32_t done, std::int32_t n) {
    // The previous reply overwrote the record, so the code and head are rewritten for each chunk.
    // The chunk address is the start plus the bytes done: 0x1000 + 512 = 0x1200 for the third
    // 256-byte chunk.
    message->code = code;
    PutHead(*message, address + static_cast<std::uint32_t>(done), n);
    // A read request carries the 6-byte head and nothing else.
    message->payload_count = 6;
    const std::int32_t result = Exchange(*message, kUSBReplyTimeoutMs);
    if (result != kDriverOk) return result;
    // The status byte and all n bytes asked for, or nothing is taken.
    if (!Accepted(*message) || message->payload_count < n + 1) return kDriverRefused;
    // Data follows the status byte; reply bytes beyond n are ignored.
    std::memcpy(buffer + done, message->payload + 1, static_cast<std::size_t>(n));
    return kDriverOk;
  });
}

std::int32_t TKor5USBBase::WriteChunks(std::uint16_t code, std::uint32_t address, const std::uint8_t* data,
                                       std::int32_t length, std::int32_t chunk) {
  if (length > 0 && data == nullptr) return kDriverFailed;
  auto message = NewMessage(code);
  return ForEachChunk(length, chunk, [&](std::int32_t done, std::int32_t n) {
    message->code = code;
    PutHead(*message, address + static_cast<std::uint32_t>(done), n);
    // Chunk data follows the 6-byte head, so a 4096-byte flash chunk makes a 4102-byte payload.
    std::memcpy(message->payload + 6, data + done, static_cast<std::size_t>(n));
    message->payload_count = n + 6;
    const std::int32_t result = Exchange(*message, kUSBReplyTimeoutMs);
    if (result != kDriverOk) return result;
    return Accepted(*message) ? kDriverOk : kDriverRefused;
  });
}

std::int32_t TKor5USBBase::PrepareCommit() {
  return StatusRequest(kUSBCodePrepareCommit, nullptr, 0, kUSBReplyTimeoutMs);
}

std::int32_t TKor5USBBase::CommitConfig() {
  const std::int32_t prepared = PrepareCommit();
  if (prepared != kDriverOk) return prepared;
  return StatusRequest(kUSBCodeCommitConfig, nullptr, 0, kUSBReplyTimeoutMs);
}

std::int32_t TKor5USBBase::ReadChannelData(std::int32_t request_length, const std::uint8_t* request,
                                           std::int32_t reply_length, std::uint8_t* reply) {
  // Arguments that cannot make a request, or could not take its reply.
  if (request_length < 0 || request_length > kUSBMaxPayload || (request_length > 0 && request == nullptr)) {
    return kDriverFailed;
  }
  // A reply buffer is needed only when reply_length is above 0; with reply_length 0 only an empty
  // reply is accepted.
  if (reply_length < 0 || (reply_length > 0 && reply == nullptr)) return kDriverFailed;
  auto message = NewMessage(kUSBCodeReadChannelData);
  if (request_length > 0) std::memcpy(message->payload, request, static_cast<std::size_t>(request_length));
  message->payload_count = request_length;
  const std::int32_t result = Exchange(*message, kUSBChannelDataTimeoutMs);
  if (result != kDriverOk) return result;
  if (message->payload_count != reply_length) return kDriverRefused;
  if (reply_length > 0) std::memcpy(reply, message->payload, static_cast<std::size_t>(reply_length));
  return kDriverOk;
}

std::int32_t TKor5USBBase::ReadFirmwareVersion(std::uint8_t* version) {
  return FixedRead(kUSBCodeReadFirmwareVersion, 0, version, 8, kUSBReplyTimeoutMs);
}

std::int32_t TKor5USBBase::ReadHardwareInfo(std::uint8_t* info) {
  return FixedRead(kUSBCodeReadHardwareInfo, 1, info, 32, kUSBReplyTimeoutMs);
}

std::int32_t TKor5USBBase::BeginMapWrite() {
  return StatusRequest(kUSBCodeBeginMapWrite, nullptr, 0, kUSBReplyTimeoutMs);
}

std::int32_t TKor5USBBase::EndMapWrite() { return StatusRequest(kUSBCodeEndMapWrite, nullptr, 0, kUSBReplyTimeoutMs); }

std::int32_t TKor5USBBase::RequestBootApplication() {
  return StatusRequest(kUSBCodeRequestBootApplication, nullptr, 0, kUSBReplyTimeoutMs);
}

std::int32_t TKor5USBBase::RequestMainApplication() {
  return StatusRequest(kUSBCodeRequestMainApplication, nullptr, 0, kUSBReplyTimeoutMs);
}

std::int32_t TKor5USBBase::ReadMemory(std::uint32_t address, std::uint8_t* buffer, std::int32_t length) {
  return ReadChunks(kUSBCodeReadMemory, address, buffer, length);
}

std::int32_t TKor5USBBase::WriteMemory(std::uint32_t address, const std::uint8_t* data, std::int32_t length) {
  return WriteChunks(kUSBCodeWriteMemory, address, data, length, kUSBMemoryChunk);
}

std::int32_t TKor5USBBase::ReadFlash(std::uint32_t address, std::uint8_t* buffer, std::int32_t length) {
  return ReadChunks(kUSBCodeReadFlash, address, buffer, length);
}

std::int32_t TKor5USBBase::WriteFlash(std::uint32_t address, const std::uint8_t* data, std::uint8_t flag,
                                      std::int32_t length) {
  // Any non-zero flag selects the program write code. Both codes write in chunks of up to 4096
  // bytes, not the 256 used by memory writes.
  const std::uint16_t code = flag != 0 ? kUSBCodeWriteFlashProgram : kUSBCodeWriteFlash;
  return WriteChunks(code, address, data, length, kUSBFlashWriteChunk);
}

std::int32_t TKor5USBBase::EraseFlashSector(std::int32_t sector) {
  // Only the low byte is sent: sector 260 goes out as 4.
  const auto byte = static_cast<std::uint8_t>(sector);
  return StatusRequest(kUSBCodeEraseFlashSector, &byte, 1, kUSBReplyTimeoutMs);
}

std::int32_t TKor5USBBase::SetProgramID(std::int32_t program_id) {
  // The ID is cut to its low 8 bits, the single payload byte, and the wait is 500 ms instead of
  // the usual 1000.
  const auto byte = static_cast<std::uint8_t>(program_id);
  return StatusRequest(kUSBCodeSetProgramID, &byte, 1, kUSBProgramIDTimeoutMs);
}

std::int32_t TKor5USBBase::ReadErrorLog(std::uint8_t* log) {
  return FixedRead(kUSBCodeReadErrorLog, 0, log, 44, kUSBErrorLogTimeoutMs);
}

}  // namespace device
