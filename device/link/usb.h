#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "device/link/can_frame.h"
#include "device/core/fifo.h"
#include "device/core/record_queue.h"
#include "device/link/hid.h"
#include "device/link/msg_notify.h"
#include "device/link/usb_message.h"
#include "platform/recursive_mutex.h"

namespace device {

class TUSBReadThread;

// The message link to one module attached by USB. Outgoing messages are
// split into 64-byte HID reports that all carry one fresh 32-bit tag;
// incoming reports are put back together by their tag, complete messages
// are queued in the message FIFO and the dispatch thread hands each to every
// mailbox of its code (CAN frame bundles to the CAN frame handler instead).
//
// Report layout (after report id 0), little-endian: tag (4 bytes); in the
// first report of a message the code (2), the length = payload + 4 (2) and
// payload bytes 0 to 55; in every further report 60 more payload bytes.
//
// Lock order: the link's lock first, then the HID access lock, the mailbox
// list's lock or a FIFO's lock.
class TUSB {
 public:
  static constexpr std::uint16_t kVendorId = 0x10B6;
  // 39 message records; the 40th overflows it and everything queued is lost.
  static constexpr std::int32_t kFIFOSize = 204800;
  // A received message is 4 to 512 bytes long (code, length and payload).
  static constexpr std::int32_t kMinLength = 4;
  static constexpr std::int32_t kMaxLength = 512;

  // A frame with the arrival stamp of the bundle that carried it.
  using TCANFrameHandler = std::function<void(const TCANFrame& frame, std::uint64_t arrival)>;

  // Builds the link and then starts its dispatch thread.
  explicit TUSB(std::uint16_t product_id);
  // Stops the dispatch thread, then closes the HID access (stopping its read
  // thread) before anything they use goes.
  ~TUSB();
  TUSB(const TUSB&) = delete;
  TUSB& operator=(const TUSB&) = delete;

  // Opens (or keeps open, or closes) the module's HID interface; called by
  // every discovery pass. Takes no link lock: closing waits for the HID read
  // thread, which may be waiting for the link lock.
  bool Open();
  // As Open, with the listing of HID interfaces a discovery pass took once.
  bool Open(const std::vector<platform::HidDeviceInfo>& listing);
  bool IsOpen() const { return open_.load(); }
  std::uint16_t ProductId() const { return product_id_; }

  // A mailbox for the code, accepting from now on; the link owns it until
  // Unsubscribe().
  TUSBNotify* Subscribe(std::uint16_t code);
  // Removes the mailbox from the list and frees it; nothing for null or for
  // a mailbox that is not this link's. Replies its request is still owed
  // are swallowed when they come (TMsgNotifyList::Release).
  void Unsubscribe(TMsgNotify* mailbox);
  // Before a request of the code: waits until the replies owed to earlier
  // requests of the code have come and been swallowed, or the time-out has
  // passed.
  void Settle(std::uint16_t code, std::int32_t timeout_ms);

  // Sends the code and the first payload_count payload bytes (0 to 5120) as
  // one message, holding the link lock for all of it; writes the length into
  // the record. 0, or -1 (no record, a payload count out of range, the link
  // closed, or a report not written).
  std::int32_t SendMessage(TUSBMessage* record);

  TMsgNotifyList* GetNotifyList() { return &notify_list_; }

  // Takes one whole record from the message FIFO: 0, else -1. The arrival
  // stamp of its first report goes to `arrival` when given.
  std::int32_t ReadMessage(TUSBMessage& record, std::uint64_t* arrival = nullptr);

  // The HID report handler (65-byte input report and its arrival stamp), on
  // the HID read thread.
  void OnHIDReport(const std::uint8_t* report, std::uint64_t arrival);

  // Unpacks a CAN frame bundle (codes 0x2102 and 0x2103) and calls the CAN
  // frame handler once per frame, under the link lock. A frame whose length
  // nibble is above 8 is delivered without data and the unpacking goes on
  // after its identifier; unpacking stops where the bytes left are too few
  // for a whole frame.
  void DispatchCANBundle(const TUSBMessage& record, std::uint64_t arrival);

  // Set by the CAN tunnel attached to this link; an empty handler clears it.
  // Once it returns, a cleared handler is no longer called.
  void SetCANFrameHandler(TCANFrameHandler handler);

  THID& GetHID() { return hid_; }
  // The queue of received messages, which the dispatch thread empties.
  TRecordQueue& MessageQueue() { return queue_; }
  // Its bytes (for diagnostics and tests).
  TFIFO& GetMessageFIFO() { return queue_.Fifo(); }
  platform::RecursiveMutex& Mutex() const { return mutex_; }

 private:
  void QueueCompleteLocked();

  mutable platform::RecursiveMutex mutex_;  // the link lock
  const std::uint16_t product_id_;
  TRecordQueue queue_;
  TUSBMessage pending_;                  // guarded by the link lock
  std::uint64_t pending_arrival_ = 0;    // guarded by the link lock
  bool has_pending_ = false;
  TMsgNotifyList notify_list_;
  std::atomic<bool> open_{false};
  TCANFrameHandler can_frame_handler_;  // guarded by the link lock
  THID hid_;  // its read thread calls OnHIDReport, which uses the members above
  std::unique_ptr<TUSBReadThread> dispatch_thread_;
};

}  // namespace device
