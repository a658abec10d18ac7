/*
 * Carries out the module's primitive operations as CAN commands sent through the tunnel `can_`,
 * with `address_` placed in every request and reply identifier. Each request follows the same
 * order: settle stale replies, subscribe a mailbox (or a notify list) for the reply identifier,
 * send, wait, check, then unsubscribe. Single-command requests go through Exchange and AckRequest,
 * and sets of consecutive commands go through MultiRequest. Memory and flash transfers go chunk by
 * chunk through ForEachChunk, at most 256 bytes per chunk. CommitConfig needs PrepareCommit to be
 * acknowledged before the commit is sent.
 */
#include "device/drivers/kor5_can.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <vector>

#include "device/link/msg_notify.h"
#include "device/core/timeout.h"
#include "platform/le_bytes.h"

namespace device {
namespace {

using platform::Get32;
using platform::Put16;
using platform::Put32;




// The frame's fields by value: the record is packed.
bool Acknowledged(const TCANFrame& frame) {
  const std::uint32_t identifier = frame.identifier;
  return (identifier & kCANAckBit) != 0;
}

std::int32_t LengthOf(const TCANFrame& frame) { return frame.length; }

// The frames a chunk of n bytes takes: ceil(n / 8).
constexpr std::int32_t FramesFor(std::int32_t n) { return (n + 7) / 8; }

}  // namespace

std::uint32_t TKor5CAN::ReplyIDOfClass(std::uint32_t module_class, std::uint32_t command) const {
  return CANReplyID(module_class, static_cast<std::uint32_t>(address_), command);
}

std::int32_t TKor5CAN::InitFrameOfClass(std::uint32_t module_class, TCANFrame* frame, std::uint32_t command,
                                        std::uint8_t length) const {
  SetCANRequest(frame, module_class, static_cast<std::uint32_t>(address_), command, length);
  return 0;
}

// Every request in this file gets its identifier from InitFrame and waits on GetReplyID. An
// override of these two virtuals, built on the *OfClass helpers, therefore moves every command to
// another module class.
std::uint32_t TKor5CAN::GetReplyID(std::uint32_t command) { return ReplyIDOfClass(kCANClassPrimary, command); }

std::int32_t TKor5CAN::InitFrame(TCANFrame* frame, std::uint32_t command, std::uint8_t length) {
  return InitFrameOfClass(kCANClassPrimary, frame, command, length);
}

// Only the acknowledge bit is checked here, and the reply's length and data are left to the
// caller. The results are the Send error as it is, -1 when no frame arrives in time, and -2 when
// the frame is unacknowledged. Once the mailbox exists, every path unsubscribes it.
std::int32_t TKor5CAN::Exchange(const TCANFrame& request, std::uint32_t command, TCANFrame& reply) {
  if (can_ == nullptr) return kDriverFailed;
  // Replies still owed to an earlier request of the command are not this one's.
  can_->Settle(kReplyMask, GetReplyID(command), kCANReplyTimeoutMs);
  // The subscription comes before Send, so a reply that arrives at once is not lost between the
  // send and the subscribe.
  TCANNotify* mailbox = can_->Subscribe(kReplyMask, GetReplyID(command));
  if (mailbox == nullptr) return kDriverFailed;
  mailbox->ExpectReplies(1);
  std::int32_t result = can_->Send(&request, 1);
  if (result == kDriverOk) {
    if (mailbox->WaitFrames(&reply, 1, kCANReplyTimeoutMs) != 0) {
      result = kDriverFailed;
    } else if (!Acknowledged(reply)) {
      result = kDriverRefused;
    }
  }
  can_->Unsubscribe(mailbox);
  return result;
}

// The reply's content is thrown away, so only its arrival and acknowledge bit decide the result.
std::int32_t TKor5CAN::AckRequest(std::uint32_t command) {
  TCANFrame request;
  InitFrame(&request, command, 0);
  TCANFrame reply;
  return Exchange(request, command, reply);
}

// The requests are commands first, first+1, … first+count-1. For example, the hardware information
// uses 0x110 to 0x113. All mailboxes are subscribed into one list before the single Send, and
// subscribing stops at the first failure. WaitAllFrames fills `replies`, and any shortfall at the
// time-out gives kDriverIncomplete.
std::int32_t TKor5CAN::MultiRequest(std::uint32_t first, std::int32_t count, std::int32_t timeout_ms,
                                    TCANFrame* replies) {
  if (can_ == nullptr) return kDriverFailed;
  std::vector<TCANFrame> requests(static_cast<std::size_t>(count));
  for (std::int32_t i = 0; i < count; ++i) InitFrame(&requests[static_cast<std::size_t>(i)], first + i, 0);
  std::unique_ptr<TMsgNotifyList> list = can_->CreateNotifyList();
  if (!list) return kDriverFailed;
  std::int32_t result = kDriverOk;
  for (std::int32_t i = 0; i < count; ++i) {
    can_->Settle(kReplyMask, GetReplyID(first + static_cast<std::uint32_t>(i)), timeout_ms);
  }
  for (std::int32_t i = 0; i < count && result == kDriverOk; ++i) {
    TCANNotify* mailbox =
        can_->SubscribeInList(list.get(), kReplyMask, GetReplyID(first + static_cast<std::uint32_t>(i)));
    if (mailbox == nullptr) {
      result = kDriverFailed;
    } else {
      mailbox->ExpectReplies(1);
    }
  }
  if (result == kDriverOk) result = can_->Send(requests.data(), count);
  if (result == kDriverOk) result = list->WaitAllFrames(replies, timeout_ms) == 0 ? kDriverOk : kDriverIncomplete;
  // Once created, the list is freed on every path, including a failed subscribe or send.
  can_->FreeNotifyList(std::move(list));
  return result;
}

std::int32_t TKor5CAN::PrepareCommit() { return AckRequest(kCANCmdPrepareCommit); }

// The order matters: the commit is sent only after PrepareCommit was acknowledged, and otherwise
// the prepare result is returned.
std::int32_t TKor5CAN::CommitConfig() {
  const std::int32_t prepared = PrepareCommit();
  if (prepared != kDriverOk) return prepared;
  return AckRequest(kCANCmdCommitConfig);
}

std::int32_t TKor5CAN::BeginMapWrite() { return AckRequest(kCANCmdBeginMapWrite); }

std::int32_t TKor5CAN::EndMapWrite() { return AckRequest(kCANCmdEndMapWrite); }

std::int32_t TKor5CAN::ReadFirmwareVersion(std::uint8_t* version) {
  if (version == nullptr) return kDriverFailed;
  TCANFrame request;
  InitFrame(&request, kCANCmdReadFirmwareVersion, 0);
  TCANFrame reply;
  const std::int32_t result = Exchange(request, kCANCmdReadFirmwareVersion, reply);
  if (result != kDriverOk) return result;
  // Any length other than 8 gives -3 and leaves `version` untouched.
  if (LengthOf(reply) != 8) return kDriverMismatch;
  std::memcpy(version, reply.data, 8);
  return kDriverOk;
}

// Part i goes to info[8i .. 8i+7], for example the reply to 0x112 fills bytes 16 to 23, so `info`
// must hold 32 bytes. If a later part fails its length check, the earlier parts stay copied.
std::int32_t TKor5CAN::ReadHardwareInfo(std::uint8_t* info) {
  if (info == nullptr) return kDriverFailed;
  std::array<TCANFrame, kCANHardwareInfoParts> replies{};
  std::int32_t result = MultiRequest(kCANCmdHardwareInfo, kCANHardwareInfoParts, kCANReplyTimeoutMs, replies.data());
  // The acknowledge bit is not part of these replies' checks.
  for (std::int32_t i = 0; i < kCANHardwareInfoParts && result == kDriverOk; ++i) {
    const TCANFrame& part = replies[static_cast<std::size_t>(i)];
    if (LengthOf(part) != 8) {
      result = kDriverMismatch;
      break;
    }
    std::memcpy(info + 8 * i, part.data, 8);
  }
  return result;
}

// Part 0 gives 4 bytes at log[0..3], and part i (1 to 5) gives 8 bytes at 4+8(i-1). Part 5 lands
// at bytes 36 to 43, so `log` needs 44 bytes. Bytes beyond `needed` in a longer reply are ignored.
std::int32_t TKor5CAN::ReadErrorLog(std::uint8_t* log) {
  if (log == nullptr) return kDriverFailed;
  std::array<TCANFrame, kCANErrorLogParts> replies{};
  std::int32_t result = MultiRequest(kCANCmdErrorLog, kCANErrorLogParts, kCANErrorLogTimeoutMs, replies.data());
  for (std::int32_t i = 0; i < kCANErrorLogParts && result == kDriverOk; ++i) {
    const TCANFrame& part = replies[static_cast<std::size_t>(i)];
    if (!Acknowledged(part)) {
      result = kDriverRefused;
      break;
    }
    // The count is 4 bytes at the head of the log, each entry 8 bytes after
    // it; a reply too short for its bytes hands out none of them.
    const std::int32_t needed = i == 0 ? 4 : 8;
    if (LengthOf(part) < needed) {
      result = kDriverMismatch;
      break;
    }
    std::memcpy(i == 0 ? log : log + 4 + 8 * (i - 1), part.data, static_cast<std::size_t>(needed));
  }
  return result;
}

// Each chunk of n bytes is its own request with 6 data bytes: the 4-byte address at data[0] and
// the 2-byte count at data[4]. It is answered by ceil(n/8) frames. A length of 0 sends nothing, so
// a null buffer is then accepted.
std::int32_t TKor5CAN::ReadChunks(std::uint32_t command, std::uint32_t address, std::uint8_t* buffer,
                                  std::int32_t length) {
  if (length > 0 && buffer == nullptr) return kDriverFailed;
  if (length > 0 && can_ == nullptr) return kDriverFailed;
  // Sized for the largest chunk (32 frames) and reused by every chunk.
  std::array<TCANFrame, FramesFor(kCANMemoryChunk)> replies{};
  return ForEachChunk(length, kCANMemoryChunk, [&](std::int32_t done, std::int32_t n) {
    const std::int32_t m = FramesFor(n);
    can_->Settle(kReplyMask, GetReplyID(command), kCANReplyTimeoutMs);
    TCANNotify* mailbox = can_->Subscribe(kReplyMask, GetReplyID(command));
    if (mailbox == nullptr) return kDriverFailed;
    mailbox->ExpectReplies(m);
    TCANFrame request;
    InitFrame(&request, command, 6);
    // The address advances by the bytes already done. A 300-byte read at 0x7000 asks for 256 bytes
    // at 0x7000, then 44 at 0x7100.
    Put32(request.data, address + static_cast<std::uint32_t>(done));
    Put16(request.data + 4, static_cast<std::uint32_t>(n));
    std::int32_t result = can_->Send(&request, 1);
    if (result == kDriverOk && mailbox->WaitFrames(replies.data(), m, kCANReplyTimeoutMs) != 0) {
      result = kDriverFailed;
    }
    // The frames in arrival order, each with the next bytes of the chunk.
    std::int32_t got = 0;
    for (std::int32_t j = 0; j < m && result == kDriverOk; ++j) {
      const TCANFrame& frame = replies[static_cast<std::size_t>(j)];
      // Each frame must carry exactly the next min(8, rest) bytes. For n = 20 the lengths must be
      // 8, 8 and 4, and any other length gives -3.
      const std::int32_t e = std::min(8, n - got);
      if (!Acknowledged(frame)) {
        result = kDriverRefused;
      } else if (LengthOf(frame) != e) {
        result = kDriverMismatch;
      } else {
        std::memcpy(buffer + done + got, frame.data, static_cast<std::size_t>(e));
        got += e;
      }
    }
    can_->Unsubscribe(mailbox);
    return result;
  });
}

// ReadMemory and ReadFlash differ only in the command number sent, so both get the same chunking
// and checks.
std::int32_t TKor5CAN::ReadMemory(std::uint32_t address, std::uint8_t* buffer, std::int32_t length) {
  return ReadChunks(kCANCmdReadMemory, address, buffer, length);
}

std::int32_t TKor5CAN::ReadFlash(std::uint32_t address, std::uint8_t* buffer, std::int32_t length) {
  return ReadChunks(kCANCmdReadFlash, address, buffer, length);
}

// The address goes out once, before any data, so the data frames carry only payload. A failed or
// mismatched address echo returns before any data is sent.
std::int32_t TKor5CAN::WriteMemory(std::uint32_t address, const std::uint8_t* data, std::int32_t length) {
  if (length > 0 && data == nullptr) return kDriverFailed;
  // The write position, echoed by the module.
  TCANFrame request;
  InitFrame(&request, kCANCmdWriteAddress, 4);
  Put32(request.data, address);
  TCANFrame reply;
  std::int32_t result = Exchange(request, kCANCmdWriteAddress, reply);
  if (result != kDriverOk) return result;
  // A reply shorter than 4 bytes, or one echoing another address, gives -3.
  if (LengthOf(reply) < 4 || Get32(reply.data) != address) return kDriverMismatch;

  std::array<TCANFrame, FramesFor(kCANMemoryChunk)> frames{};
  std::array<TCANFrame, FramesFor(kCANMemoryChunk)> replies{};
  return ForEachChunk(length, kCANMemoryChunk, [&](std::int32_t done, std::int32_t n) {
    const std::int32_t m = FramesFor(n);
    can_->Settle(kReplyMask, GetReplyID(kCANCmdWriteData), kCANReplyTimeoutMs);
    TCANNotify* mailbox = can_->Subscribe(kReplyMask, GetReplyID(kCANCmdWriteData));
    if (mailbox == nullptr) return kDriverFailed;
    mailbox->ExpectReplies(m);
    // Frame j carries bytes 8j onward of the chunk, with a data length equal to its byte count, so
    // the module can tell the last short frame.
    for (std::int32_t j = 0; j < m; ++j) {
      TCANFrame& frame = frames[static_cast<std::size_t>(j)];
      const std::int32_t e = std::min(8, n - 8 * j);
      InitFrame(&frame, kCANCmdWriteData, static_cast<std::uint8_t>(e));
      std::memcpy(frame.data, data + done + 8 * j, static_cast<std::size_t>(e));
    }
    std::int32_t status = can_->Send(frames.data(), m);
    if (status == kDriverOk && mailbox->WaitFrames(replies.data(), m, kCANReplyTimeoutMs) != 0) {
      status = kDriverFailed;
    }
    // Each reply echoes the address just past the bytes written so far.
    std::uint32_t expected = address + static_cast<std::uint32_t>(done);
    std::int32_t covered = 0;
    for (std::int32_t j = 0; j < m && status == kDriverOk; ++j) {
      const TCANFrame& echo = replies[static_cast<std::size_t>(j)];
      const std::int32_t e = std::min(8, n - covered);
      // For a 20-byte chunk at 0x6800 with done = 0, the echoes must read 0x6808, 0x6810 and
      // 0x6814 in arrival order.
      expected += static_cast<std::uint32_t>(e);
      covered += e;
      if (!Acknowledged(echo)) {
        status = kDriverRefused;
      } else if (LengthOf(echo) < 4 || Get32(echo.data) != expected) {
        status = kDriverMismatch;
      }
    }
    can_->Unsubscribe(mailbox);
    return status;
  });
}

// Every request byte is a channel id and expects its own reply frame, so k ids expect k frames.
// The ids are sent packed eight per frame, so 10 ids go out as frames of 8 and 2 bytes.
std::int32_t TKor5CAN::ReadChannelData(std::int32_t request_length, const std::uint8_t* request,
                                       std::int32_t reply_length, std::uint8_t* reply) {
  if (request_length < 0 || (request_length > 0 && request == nullptr)) return kDriverFailed;
  if (reply_length < 0 || (reply_length > 0 && reply == nullptr)) return kDriverFailed;
  if (can_ == nullptr) return kDriverFailed;
  const std::int32_t k = request_length;
  can_->Settle(kReplyMask, GetReplyID(kCANCmdReadChannelData), kCANReplyTimeoutMs);
  TCANNotify* mailbox = can_->Subscribe(kReplyMask, GetReplyID(kCANCmdReadChannelData));
  if (mailbox == nullptr) return kDriverFailed;
  mailbox->ExpectReplies(k);

  std::vector<TCANFrame> frames(static_cast<std::size_t>(FramesFor(k)));
  for (std::int32_t j = 0; j < FramesFor(k); ++j) {
    TCANFrame& frame = frames[static_cast<std::size_t>(j)];
    const std::int32_t e = std::min(8, k - 8 * j);
    InitFrame(&frame, kCANCmdReadChannelData, static_cast<std::uint8_t>(e));
    std::memcpy(frame.data, request + 8 * j, static_cast<std::size_t>(e));
  }
  std::int32_t result = can_->Send(frames.data(), static_cast<std::int32_t>(frames.size()));

  // Collect one frame per distinct channel id until k are in. The mailbox
  // keeps accepting (frames are taken without a wait); a signal wakes the
  // collection whenever one is put in.
  std::vector<TCANFrame> retained;
  if (result == kDriverOk) {
    auto signal = std::make_shared<TNotifySignal>();
    mailbox->AddSignal(signal);
    const TTimeout deadline(kCANReplyTimeoutMs);
    // One flag for each possible id byte: the first frame of an id is kept, and later frames of
    // the same id are dropped without counting.
    std::array<bool, 256> seen{};
    while (static_cast<std::int32_t>(retained.size()) < k) {
      // The generation first, so that a frame put after the look ends the
      // wait below at once.
      const std::uint64_t generation = signal->Generation();
      TCANFrame frame;
      bool took = false;
      // A wait of 0 only drains frames already in the mailbox and never blocks.
      while (static_cast<std::int32_t>(retained.size()) < k && mailbox->WaitFrames(&frame, 1, 0) == 0) {
        took = true;
        // A frame without data carries no channel id.
        if (LengthOf(frame) == 0) continue;
        const std::uint8_t id = frame.data[0];
        if (seen[id]) continue;
        seen[id] = true;
        retained.push_back(frame);
      }
      if (static_cast<std::int32_t>(retained.size()) >= k) break;
      // The deadline holds even while frames keep coming.
      if (deadline.Expired()) {
        result = kDriverRefused;
        break;
      }
      // After taking frames the loop reads a fresh generation and drains again, so it waits only
      // when a pass found nothing. The wait is at least 1 ms, so a wait of 0 or less is never
      // passed.
      if (took) continue;
      signal->WaitChange(generation, std::max<std::int64_t>(1, deadline.RemainingMs()));
    }
  }
  can_->Unsubscribe(mailbox);
  if (result != kDriverOk) return result;

  // Assemble in request order; the caller's buffer gets exactly reply_length
  // bytes or nothing.
  std::vector<std::uint8_t> assembled;
  assembled.reserve(static_cast<std::size_t>(reply_length));
  // For each requested id in order, the kept frame with that id gives its bytes 1 onward, at most
  // 7. For example, request {3, 7}, with id 3 in a 5-byte frame and id 7 in a 3-byte frame,
  // assembles 4 + 2 = 6 bytes, so reply_length must be 6.
  for (std::int32_t i = 0; i < k; ++i) {
    const auto found = std::find_if(retained.begin(), retained.end(),
                                    [&](const TCANFrame& f) { return f.data[0] == request[i]; });
    if (found == retained.end()) return kDriverFailed;
    const std::int32_t value_bytes = std::min(LengthOf(*found), 8) - 1;
    // Overrunning reply_length stops at once with -2, and `reply` stays untouched because the
    // values are assembled in a separate buffer.
    if (static_cast<std::int32_t>(assembled.size()) + value_bytes > reply_length) return kDriverRefused;
    assembled.insert(assembled.end(), found->data + 1, found->data + 1 + value_bytes);
  }
  if (static_cast<std::int32_t>(assembled.size()) != reply_length) return kDriverRefused;
  if (reply_length > 0) std::memcpy(reply, assembled.data(), assembled.size());
  return kDriverOk;
}

}  // namespace device
