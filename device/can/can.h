#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "device/link/can_frame.h"
#include "device/core/record_queue.h"
#include "device/link/msg_notify.h"
#include "platform/arrival_stamp.h"
#include "platform/recursive_mutex.h"

namespace device {

class TUSB;
class TCANReadThread;

// CAN identifier word: command in bits 0 to 10, acknowledge bit 12, module
// address in bits 16 to 19, module class in bits 20 to 28; the program sets
// bit 30 on every frame it sends. Replies are recognised under kCANReplyMask.
constexpr std::uint32_t kCANSendBit = 0x40000000u;
constexpr std::uint32_t kCANAckBit = 0x00001000u;
constexpr std::uint32_t kCANReplyMask = 0x1FFF07FFu;
constexpr std::uint32_t kCANProbeWord = kCANSendBit;

constexpr std::uint32_t kCANClassPrimary = 0xC0;
constexpr std::uint32_t kCANClassSecondary = 0xC2;
constexpr std::uint32_t kCANClassIgnition = 0xC3;
constexpr std::uint32_t kCANClassOxa2 = 0xD0;
constexpr std::uint32_t kCANClassDualOxa2 = 0xD2;
constexpr std::uint32_t kCANClassPallo = 0xF6;

// The reply identifier of command `command` to the module of class and
// address (without the send bit), as a mailbox filter takes it.
constexpr std::uint32_t CANReplyID(std::uint32_t module_class, std::uint32_t address, std::uint32_t command) {
  return (module_class << 20) | ((address & 0x0Fu) << 16) | (command & 0x7FFu);
}
constexpr std::uint32_t CANRequestWord(std::uint32_t module_class, std::uint32_t address, std::uint32_t command) {
  return kCANSendBit | CANReplyID(module_class, address, command);
}
// Makes the frame a request of `command` to the module of class and address
// (send bit set) with `length` data bytes; the data bytes are left as they
// are. Nothing for a null frame.
inline void SetCANRequest(TCANFrame* frame, std::uint32_t module_class, std::uint32_t address, std::uint32_t command,
                          std::uint8_t length) {
  if (frame == nullptr) return;
  frame->identifier = CANRequestWord(module_class, address, command);
  frame->length = length;
}
constexpr std::uint32_t CANClassOf(std::uint32_t identifier) { return (identifier >> 20) & 0x1FFu; }
constexpr std::uint32_t CANAddressOf(std::uint32_t identifier) { return (identifier >> 16) & 0x0Fu; }
constexpr std::uint32_t CANCommandOf(std::uint32_t identifier) { return identifier & 0x7FFu; }

// The CAN bus behind a USB module: frames go out packed in messages of code
// 0x2102 through the module's link; frames the module forwards come back
// through the link's CAN frame handler into the frame FIFO, and the dispatch
// thread puts each into every mailbox whose filter it passes.
class TCAN {
 public:
  // 1505 frame records; the 1506th overflows it and drops every frame queued.
  static constexpr std::int32_t kFIFOSize = 25600;
  // Largest bundle payload the program sends.
  static constexpr std::int32_t kMaxBundle = 56;

  // Builds the tunnel, starts its dispatch thread and only then installs the
  // frame handler on the link (not owned; it outlives the tunnel).
  explicit TCAN(TUSB* link);
  // Removes the frame handler, then stops the dispatch thread.
  ~TCAN();
  TCAN(const TCAN&) = delete;
  TCAN& operator=(const TCAN&) = delete;

  // The link's CAN frame handler (USB dispatch thread), with the arrival
  // stamp of the bundle that carried the frame.
  void OnFrame(const TCANFrame& frame, std::uint64_t arrival);
  // As if the frame arrived now.
  void OnFrame(const TCANFrame& frame) { OnFrame(frame, platform::NextArrivalStamp()); }
  // Takes one whole frame from the FIFO: 0, else -1. Its arrival stamp goes
  // to `arrival` when given.
  std::int32_t ReadFrame(TCANFrame& frame, std::uint64_t* arrival = nullptr);

  TCANNotify* Subscribe(std::uint32_t mask, std::uint32_t identifier);
  // Frees the mailbox; replies its request is still owed are swallowed when
  // they come (TMsgNotifyList::Release).
  void Unsubscribe(TMsgNotify* mailbox);
  // Before a request whose replies pass the filter: waits until the replies
  // owed to earlier requests under that filter have come and been
  // swallowed, or the time-out has passed.
  void Settle(std::uint32_t mask, std::uint32_t identifier, std::int32_t timeout_ms);

  // The mailboxes of one multi-frame request, owned by the requester until
  // FreeNotifyList.
  std::unique_ptr<TMsgNotifyList> CreateNotifyList();
  TCANNotify* SubscribeInList(TMsgNotifyList* request_list, std::uint32_t mask, std::uint32_t identifier);
  void FreeNotifyList(std::unique_ptr<TMsgNotifyList> request_list);

  // Sends the frames in bundles of at most 56 bytes: 0; -1 no link or a
  // bundle not sent; -2 link not open; -3 no frames; -4 a data length above 8.
  std::int32_t Send(const TCANFrame* frames, std::int32_t count);

  TMsgNotifyList* GetNotifyList() { return &notify_list_; }
  TUSB* GetLink() const { return link_; }

  // The queue of received frames, which the dispatch thread empties.
  TRecordQueue& FrameQueue() { return queue_; }

 private:
  TUSB* link_;
  TRecordQueue queue_;
  TMsgNotifyList notify_list_;
  std::unique_ptr<TCANReadThread> dispatch_thread_;
};

}  // namespace device
