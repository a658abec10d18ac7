/*
 * Keeps notify events in owned records, each stamped with a serial that only increases. Notify
 * uses the serial to tell a record that is still listed from one removed, or removed and added
 * again, during the calls.
 */
#include "device/core/notify_event_list.h"

#include <memory>
#include <vector>

namespace device {

void TNotifyEventList::Add(const TNotifyEvent& event) {
  platform::RecursiveLock lock(Mutex());
  TOwningLockList::Add(std::make_unique<TNotifyEventRecord>(TNotifyEventRecord{event, next_serial_++}));
}

std::int32_t TNotifyEventList::IndexOf(const TNotifyEvent& event) const {
  platform::RecursiveLock lock(Mutex());
  for (std::int32_t i = 0; i < Count(); ++i) {
    const TNotifyEventRecord* record = TOwningLockList::Get(i);
    if (record != nullptr && record->event == event) return i;
  }
  return -1;
}

// Only the first record whose event compares equal is removed.
void TNotifyEventList::Remove(const TNotifyEvent& event) {
  platform::RecursiveLock lock(Mutex());
  const std::int32_t index = IndexOf(event);
  if (index >= 0) Delete(index);
}

TNotifyEvent TNotifyEventList::Get(std::int32_t index) const {
  platform::RecursiveLock lock(Mutex());
  const TNotifyEventRecord* record = TOwningLockList::Get(index);
  return record != nullptr ? record->event : TNotifyEvent{};
}

void TNotifyEventList::Notify(void* sender) const {
  platform::RecursiveLock lock(Mutex());
  // Events are called from a copy taken under the lock, and the lock stays held through the calls.
  // Events added during the calls are not reached, and one removed by an earlier call is skipped
  // because its serial is gone.
  std::vector<TNotifyEventRecord> snapshot;
  snapshot.reserve(static_cast<std::size_t>(Count()));
  for (std::int32_t i = 0; i < Count(); ++i) {
    if (const TNotifyEventRecord* record = TOwningLockList::Get(i)) snapshot.push_back(*record);
  }
  auto still_listed = [this](std::uint64_t serial) {
    for (std::int32_t i = 0; i < Count(); ++i) {
      const TNotifyEventRecord* record = TOwningLockList::Get(i);
      if (record != nullptr && record->serial == serial) return true;
    }
    return false;
  };
  for (const TNotifyEventRecord& entry : snapshot) {
    if (entry.event.Assigned() && still_listed(entry.serial)) entry.event(sender);
  }
}

}  // namespace device
