/*
 * Implements the reply mailboxes. The dispatch thread puts messages or CAN frames into a
 * TMsgNotify through Put, and the requesting thread takes them out through Take; both run under
 * the buffer's mutex, with arrived_ as the wake-up. Arrival stamps compared with accept_after_
 * keep out replies that were on their way before ExpectReplies, and offered_ lets Release book a
 * shortfall or surplus in the list's owed_ table. Swallow drains that table on the dispatch side,
 * while Settle waits on settled_ for it to empty. Locks are taken in this order: list, then
 * mailbox, then signal.
 */
#include "device/link/msg_notify.h"

#include <algorithm>
#include <chrono>

#include "device/core/timeout.h"

namespace device {

// The generation is bumped under the lock so that no waiter's predicate can miss it; the notify
// comes after the lock is released.
void TNotifySignal::Raise() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    ++generation_;
  }
  cv_.notify_all();
}

std::uint64_t TNotifySignal::Generation() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return generation_;
}

// If a Raise came between the caller's Generation() and this call, the predicate is already true
// and the wait returns at once.
void TNotifySignal::WaitChange(std::uint64_t seen, std::int64_t ms) {
  std::unique_lock<std::mutex> lock(mutex_);
  cv_.wait_for(lock, std::chrono::milliseconds(ms), [&] { return generation_ != seen; });
}

// The mark starts at creation. A USB mailbox's filter is its code under an all-ones mask, and
// Release books owed replies under that filter.
TMsgNotify::TMsgNotify(std::uint16_t code)
    : buffer_(kBufferSize), accept_after_(platform::NextArrivalStamp()), code_(code), mask_(kUSBCodeMask),
      identifier_(code) {}

TMsgNotify::TMsgNotify(std::uint32_t mask, std::uint32_t identifier)
    : buffer_(kBufferSize), accept_after_(platform::NextArrivalStamp()), mask_(mask), identifier_(identifier) {}

TMsgNotify::~TMsgNotify() = default;

std::int32_t TMsgNotify::WaitMessage(TUSBMessage& /*record*/, std::int32_t /*timeout_ms*/) { return -1; }

std::int32_t TMsgNotify::WaitFrames(TCANFrame* /*frames*/, std::int32_t /*count*/, std::int32_t /*timeout_ms*/) {
  return -1;
}

std::int32_t TMsgNotify::HasFrames(std::int32_t /*count*/) { return -1; }

void TMsgNotify::PutMessage(const TUSBMessage& /*record*/, std::uint64_t /*arrival*/) {}

void TMsgNotify::PutFrame(const TCANFrame& /*frame*/, std::uint64_t /*arrival*/) {}

// A negative count becomes 0. Resetting offered_ and moving the mark means only this request's
// replies are counted.
void TMsgNotify::ExpectReplies(std::int32_t count) {
  platform::RecursiveLock lock(buffer_.Mutex());
  expected_ = std::max(0, count);
  offered_ = 0;
  accept_after_ = platform::NextArrivalStamp();
}

// Example: 3 expected with 1 offered gives 2, 3 expected with 5 offered gives 1, and equal counts
// give 0.
std::int32_t TMsgNotify::OwedReplies() const {
  platform::RecursiveLock lock(buffer_.Mutex());
  if (expected_ == 0) return 0;
  if (offered_ < expected_) return expected_ - offered_;
  return offered_ > expected_ ? 1 : 0;
}

bool TMsgNotify::Accepting() const {
  platform::RecursiveLock lock(buffer_.Mutex());
  return accepting_;
}

void TMsgNotify::AddSignal(const std::shared_ptr<TNotifySignal>& signal) {
  platform::RecursiveLock lock(buffer_.Mutex());
  signals_.push_back(signal);
}

void TMsgNotify::Put(const void* data, std::int32_t n, std::uint64_t arrival) {
  platform::RecursiveLock lock(buffer_.Mutex());
  if (arrival <= accept_after_) return;  // on its way before the request
  // This count is taken before the accepting check, so replies that arrive after the wait has
  // ended still show as a surplus.
  ++offered_;
  if (!accepting_) return;
  buffer_.Write(data, n);
  arrived_.notify_all();
  // Signals of waits that have ended are dropped here.
  auto it = signals_.begin();
  while (it != signals_.end()) {
    if (auto signal = it->lock()) {
      signal->Raise();
      ++it;
    } else {
      it = signals_.erase(it);
    }
  }
}

std::int32_t TMsgNotify::Take(void* out, std::int32_t bytes, std::int32_t timeout_ms) {
  platform::RecursiveLock lock(buffer_.Mutex());
  // With a time-out of 0 the mailbox looks only once and keeps accepting_, so a later wait can
  // still collect.
  if (timeout_ms != 0) {
    const TTimeout deadline(timeout_ms);
    while (!deadline.Expired() && !buffer_.HasAtLeast(bytes)) {
      const auto left = std::max<std::int64_t>(1, deadline.RemainingMs());
      arrived_.wait_for(lock, std::chrono::milliseconds(left));
    }
    // The wait has ended: whatever comes from now on is dropped.
    accepting_ = false;
  }
  // A partial set stays queued: asking for 3 frames with 2 queued returns -1 and keeps both.
  if (!buffer_.HasAtLeast(bytes)) return -1;
  return buffer_.Read(out, bytes) == bytes ? 0 : -1;
}

std::int32_t TUSBNotify::WaitMessage(TUSBMessage& record, std::int32_t timeout_ms) {
  return Take(&record, kUSBMessageSize, timeout_ms);
}

void TUSBNotify::PutMessage(const TUSBMessage& record, std::uint64_t arrival) {
  Put(&record, kUSBMessageSize, arrival);
}

std::int32_t TCANNotify::WaitFrames(TCANFrame* frames, std::int32_t count, std::int32_t timeout_ms) {
  if (frames == nullptr || count <= 0) return -1;
  return Take(frames, count * kCANFrameSize, timeout_ms);
}

std::int32_t TCANNotify::HasFrames(std::int32_t count) { return Holds(count * kCANFrameSize) ? 0 : -1; }

void TCANNotify::PutFrame(const TCANFrame& frame, std::uint64_t arrival) { Put(&frame, kCANFrameSize, arrival); }

TMsgNotifyList::~TMsgNotifyList() { Clear(); }

void TMsgNotifyList::Clear() {
  platform::RecursiveLock lock(Mutex());
  // Only mailboxes still in the list are deleted; released ones are left alone.
  for (std::int32_t i = 0; i < Count(); ++i) delete Get(i);
  TLockList<TMsgNotify>::Clear();
}

bool TMsgNotifyList::AllHaveFrames() const {
  platform::RecursiveLock lock(Mutex());
  for (std::int32_t i = 0; i < Count(); ++i) {
    TMsgNotify* mailbox = Get(i);
    // A mailbox that only has the base HasFrames returns -1 here, which makes the result false.
    if (mailbox != nullptr && mailbox->HasFrames(1) != 0) return false;
  }
  return true;
}

std::int32_t TMsgNotifyList::WaitAllFrames(TCANFrame* frames, std::int32_t timeout_ms) {
  if (timeout_ms != 0) {
    const TTimeout deadline(timeout_ms);
    // Each mailbox holds this signal only weakly. Once it goes out of scope, the next Put prunes
    // it.
    auto signal = std::make_shared<TNotifySignal>();
    {
      platform::RecursiveLock lock(Mutex());
      for (std::int32_t i = 0; i < Count(); ++i) {
        if (TMsgNotify* mailbox = Get(i)) mailbox->AddSignal(signal);
      }
    }
    for (;;) {
      // Read the generation first so that a frame put after the look wakes
      // the wait below.
      const std::uint64_t seen = signal->Generation();
      // The check comes after the generation is read, so a frame put between the two wakes the
      // wait instead of being missed.
      if (deadline.Expired() || AllHaveFrames()) break;
      signal->WaitChange(seen, std::max<std::int64_t>(1, deadline.RemainingMs()));
    }
  }
  // This check is repeated for a time-out of 0 too, so no frame is taken unless every mailbox can
  // give one.
  if (!AllHaveFrames()) return -254;
  platform::RecursiveLock lock(Mutex());
  std::int32_t result = 0;
  for (std::int32_t i = 0; i < Count() && result == 0; ++i) {
    TMsgNotify* mailbox = Get(i);
    // A time-out of 0 takes the frame without ending accepting. The first failure stops the loop.
    if (mailbox != nullptr) result = mailbox->WaitFrames(&frames[i], 1, 0);
  }
  return result;
}

bool TMsgNotifyList::Release(TMsgNotify* mailbox) {
  if (mailbox == nullptr) return false;
  platform::RecursiveLock lock(Mutex());
  const std::int32_t index = IndexOf(mailbox);
  if (index < 0) return false;
  EraseAt(index);
  // Entries with the same filter are summed: mailboxes owing 2 and 1 under one filter book 3.
  const std::int32_t owed = mailbox->OwedReplies();
  if (owed > 0) {
    const std::uint32_t mask = mailbox->Mask();
    const std::uint32_t identifier = mailbox->Identifier();
    auto it = std::find_if(owed_.begin(), owed_.end(),
                           [&](const TOwed& o) { return o.mask == mask && o.identifier == identifier; });
    if (it == owed_.end()) {
      owed_.push_back({mask, identifier, owed});
    } else {
      it->count += owed;
    }
  }
  return true;
}

bool TMsgNotifyList::Swallow(std::uint32_t key) {
  platform::RecursiveLock lock(Mutex());
  for (auto it = owed_.begin(); it != owed_.end(); ++it) {
    // The first entry whose filter passes the key is charged. With mask 0x7FF, identifier 0x100
    // and count 2, key 0x100 leaves 1 and the next such key removes the entry.
    if (((key ^ it->identifier) & it->mask) != 0) continue;
    if (--it->count <= 0) owed_.erase(it);
    settled_.notify_all();
    return true;
  }
  return false;
}

void TMsgNotifyList::Settle(std::uint32_t mask, std::uint32_t identifier, std::int32_t timeout_ms) {
  platform::RecursiveLock lock(Mutex());
  auto find = [&] {
    return std::find_if(owed_.begin(), owed_.end(),
                        [&](const TOwed& o) { return o.mask == mask && o.identifier == identifier; });
  };
  // Only entries with exactly this mask and identifier are waited for; overlapping filters are
  // not.
  if (find() == owed_.end()) return;
  const TTimeout deadline(timeout_ms);
  while (find() != owed_.end() && !deadline.Expired()) {
    settled_.wait_for(lock, std::chrono::milliseconds(std::max<std::int64_t>(1, deadline.RemainingMs())));
  }
  // Whatever has not come by now is taken as lost.
  auto it = find();
  // Once the leftover is erased, a late reply under this filter is no longer swallowed.
  if (it != owed_.end()) owed_.erase(it);
}

std::int32_t TMsgNotifyList::Owed(std::uint32_t mask, std::uint32_t identifier) const {
  platform::RecursiveLock lock(Mutex());
  for (const TOwed& o : owed_) {
    if (o.mask == mask && o.identifier == identifier) return o.count;
  }
  return 0;
}

}  // namespace device
