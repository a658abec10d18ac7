#pragma once

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "device/link/can_frame.h"
#include "device/core/fifo.h"
#include "device/core/lock_list.h"
#include "device/link/usb_message.h"
#include "platform/arrival_stamp.h"
#include "platform/recursive_mutex.h"

namespace device {

// A wake-up that several mailboxes raise at once: whoever waits for a set of
// mailboxes (TMsgNotifyList::WaitAllFrames) registers one with each of them.
// Its mutex is taken last, inside every other lock.
class TNotifySignal {
 public:
  void Raise();
  std::uint64_t Generation() const;
  // Waits until the generation differs from `seen` or ms have passed.
  void WaitChange(std::uint64_t seen, std::int64_t ms);

 private:
  mutable std::mutex mutex_;
  std::condition_variable cv_;
  std::uint64_t generation_ = 0;
};

// A mailbox: the buffer in which a request waits for its reply. The link's
// dispatch thread puts messages (or CAN frames) in, the requesting thread
// waits for them. A mailbox accepts from its creation until its first wait
// with a non-zero time-out ends; after that everything put in is dropped.
//
// Every message or frame comes with the arrival stamp of its first report
// (platform::NextArrivalStamp). A mailbox takes only what arrived after its
// creation, or, once a request has said it expects replies, after that
// request was about to be written: a reply that was on its way before is
// another request's.
class TMsgNotify {
 public:
  // Holds one message record or up to 602 frame records; one more overflows
  // it, which leaves it empty.
  static constexpr std::int32_t kBufferSize = 10240;

  // A USB mailbox for one message code.
  explicit TMsgNotify(std::uint16_t code);
  // A CAN mailbox for the frames that pass the filter.
  TMsgNotify(std::uint32_t mask, std::uint32_t identifier);
  virtual ~TMsgNotify();
  TMsgNotify(const TMsgNotify&) = delete;
  TMsgNotify& operator=(const TMsgNotify&) = delete;

  // The base versions do nothing and return -1.
  virtual std::int32_t WaitMessage(TUSBMessage& record, std::int32_t timeout_ms);
  virtual std::int32_t WaitFrames(TCANFrame* frames, std::int32_t count, std::int32_t timeout_ms);
  virtual std::int32_t HasFrames(std::int32_t count);
  virtual void PutMessage(const TUSBMessage& record, std::uint64_t arrival);
  virtual void PutFrame(const TCANFrame& frame, std::uint64_t arrival);
  // As if it arrived now.
  void PutMessage(const TUSBMessage& record) { PutMessage(record, platform::NextArrivalStamp()); }
  void PutFrame(const TCANFrame& frame) { PutFrame(frame, platform::NextArrivalStamp()); }

  // Called by a request just before it is written: `count` replies (messages
  // or frames) are expected, and only what arrives from now on is taken.
  void ExpectReplies(std::int32_t count);
  // Replies still owed to the request when it gives up its mailbox: those
  // expected and not come, or 1 when more came than expected (a module that
  // repeats a reply may repeat it again). 0 for a mailbox that expects none.
  std::int32_t OwedReplies() const;

  bool Accepting() const;
  std::uint16_t Code() const { return code_; }
  std::uint32_t Mask() const { return mask_; }
  std::uint32_t Identifier() const { return identifier_; }

  // Raises the signal whenever something is put in, for as long as the
  // caller keeps the signal alive.
  void AddSignal(const std::shared_ptr<TNotifySignal>& signal);

 protected:
  // Queues the bytes while accepting and wakes the waiters; nothing for what
  // arrived before the mailbox's mark.
  void Put(const void* data, std::int32_t n, std::uint64_t arrival);
  // With a non-zero time-out waits until `bytes` are queued or the deadline
  // has passed, then stops accepting. Takes the bytes into `out` when they
  // are all there: 0, else -1 and nothing is taken.
  std::int32_t Take(void* out, std::int32_t bytes, std::int32_t timeout_ms);
  bool Holds(std::int32_t bytes) const { return buffer_.HasAtLeast(bytes); }

 private:
  TFIFO buffer_;
  platform::ConditionVariable arrived_;  // paired with buffer_.Mutex()
  bool accepting_ = true;                // guarded by buffer_.Mutex()
  std::uint64_t accept_after_;           // guarded by buffer_.Mutex()
  std::int32_t expected_ = 0;            // guarded by buffer_.Mutex()
  std::int32_t offered_ = 0;             // items past the mark; guarded by buffer_.Mutex()
  std::vector<std::weak_ptr<TNotifySignal>> signals_;  // guarded by buffer_.Mutex()
  std::uint16_t code_ = 0;
  std::uint32_t mask_ = 0;
  std::uint32_t identifier_ = 0;
};

// Collects the messages of one code.
class TUSBNotify : public TMsgNotify {
 public:
  explicit TUSBNotify(std::uint16_t code) : TMsgNotify(code) {}

  // With a time-out of 0 looks once and leaves the mailbox accepting;
  // otherwise waits up to the time-out for a whole record and stops
  // accepting. 0 with the record, -1 when there is none.
  std::int32_t WaitMessage(TUSBMessage& record, std::int32_t timeout_ms) override;
  // Queues the record while accepting. A second record before the first is
  // taken overflows the buffer and empties it.
  void PutMessage(const TUSBMessage& record, std::uint64_t arrival) override;
  using TMsgNotify::PutMessage;
};

// Collects the CAN frames that pass one filter.
class TCANNotify : public TMsgNotify {
 public:
  TCANNotify(std::uint32_t mask, std::uint32_t identifier) : TMsgNotify(mask, identifier) {}

  // As TUSBNotify::WaitMessage for `count` frames, taken in arrival order;
  // -1 and nothing taken when fewer are queued.
  std::int32_t WaitFrames(TCANFrame* frames, std::int32_t count, std::int32_t timeout_ms) override;
  // 0 when `count` frames are queued, else -1.
  std::int32_t HasFrames(std::int32_t count) override;
  // Queues the frame while accepting (the dispatch has applied the filter).
  void PutFrame(const TCANFrame& frame, std::uint64_t arrival) override;
  using TMsgNotify::PutFrame;

  // The filter: the bits under the mask equal those of the identifier.
  // A mask of 0 passes every frame.
  bool Matches(std::uint32_t frame_identifier) const {
    return ((frame_identifier ^ Identifier()) & Mask()) == 0;
  }
};

// A locked list of mailboxes that owns the mailboxes still in it.
class TMsgNotifyList : public TLockList<TMsgNotify> {
 public:
  TMsgNotifyList() = default;
  ~TMsgNotifyList() override;

  std::int32_t Add(TMsgNotify* mailbox) { return AddUnique(mailbox); }
  // Frees every mailbox in the list, then empties it.
  void Clear() override;

  // True when every mailbox (empty entries skipped) has a frame queued;
  // true for an empty list.
  bool AllHaveFrames() const;
  // Waits (for a non-zero time-out) until every mailbox has a frame, then
  // takes one frame of each into the 17-byte slot of its index; an empty
  // entry leaves its slot untouched. 0, or -254 when a mailbox has none at
  // the deadline. The mailboxes keep accepting.
  std::int32_t WaitAllFrames(TCANFrame* frames, std::int32_t timeout_ms);

  // Takes the mailbox out of the list without freeing it (false when it is
  // not in it) and books the replies it is still owed under its filter.
  bool Release(TMsgNotify* mailbox);

  // Replies owed to requests that gave up: the dispatch swallows the next
  // ones whose code (or CAN identifier) passes the filter, so that they
  // reach no later request. The dispatch calls Swallow under the list's
  // lock, for a USB message with its code, for a CAN frame with its
  // identifier; true when the message is owed and must be dropped.
  bool Swallow(std::uint32_t key);
  // Before a request whose replies pass the filter: waits until every reply
  // owed under the filter has been swallowed, or the time-out has passed,
  // and then forgets them. Called without holding the list's lock.
  void Settle(std::uint32_t mask, std::uint32_t identifier, std::int32_t timeout_ms);
  // Replies owed under the filter now (for tests).
  std::int32_t Owed(std::uint32_t mask, std::uint32_t identifier) const;

 private:
  struct TOwed {
    std::uint32_t mask;
    std::uint32_t identifier;
    std::int32_t count;
  };
  std::vector<TOwed> owed_;              // guarded by the list's lock
  platform::ConditionVariable settled_;  // paired with the list's lock
};

// The filter of a USB mailbox for a message code, as the owed replies of the
// list are booked.
constexpr std::uint32_t kUSBCodeMask = 0xFFFFFFFFu;

}  // namespace device
