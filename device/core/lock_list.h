#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

#include "platform/recursive_mutex.h"

namespace device {

// A list of item pointers guarded by its own re-entrant lock. Every operation
// takes the lock for its duration, so a caller that walks the list (Count,
// then Get for each index) brackets the walk with Lock and Unlock.
// The list does not own its items; a subclass that does frees them in its
// Clear and Delete, and calls Clear from its own destructor.
template <typename T>
class TLockList {
 public:
  TLockList() = default;
  virtual ~TLockList() {
    platform::RecursiveLock lock(mutex_);
    items_.clear();
  }
  TLockList(const TLockList&) = delete;
  TLockList& operator=(const TLockList&) = delete;

  void Lock() const { mutex_.lock(); }
  void Unlock() const { mutex_.unlock(); }
  platform::RecursiveMutex& Mutex() const { return mutex_; }

  // The index of the item when it is in the list, else the index at which it
  // was appended.
  std::int32_t AddUnique(T* item) {
    platform::RecursiveLock lock(mutex_);
    const std::int32_t index = IndexOf(item);
    if (index >= 0) return index;
    items_.push_back(item);
    return static_cast<std::int32_t>(items_.size()) - 1;
  }

  std::int32_t IndexOf(const T* item) const {
    platform::RecursiveLock lock(mutex_);
    auto it = std::find(items_.begin(), items_.end(), item);
    return it == items_.end() ? -1 : static_cast<std::int32_t>(it - items_.begin());
  }

  // Removes the entry at the index (nothing for an index out of range).
  virtual void Delete(std::int32_t index) {
    platform::RecursiveLock lock(mutex_);
    if (index < 0 || index >= Count()) return;
    items_.erase(items_.begin() + index);
  }

  // Deletes the item's entry; nothing when absent.
  void Remove(const T* item) {
    platform::RecursiveLock lock(mutex_);
    const std::int32_t index = IndexOf(item);
    if (index >= 0) Delete(index);
  }

  virtual void Clear() {
    platform::RecursiveLock lock(mutex_);
    items_.clear();
  }

  void Put(std::int32_t index, T* item) {
    platform::RecursiveLock lock(mutex_);
    if (index >= 0 && index < Count()) items_[static_cast<std::size_t>(index)] = item;
  }

  // The item at the index, or nullptr for an index out of range.
  T* Get(std::int32_t index) const {
    platform::RecursiveLock lock(mutex_);
    if (index < 0 || index >= Count()) return nullptr;
    return items_[static_cast<std::size_t>(index)];
  }

  std::int32_t Count() const {
    platform::RecursiveLock lock(mutex_);
    return static_cast<std::int32_t>(items_.size());
  }

 protected:
  // Appends without the uniqueness test.
  std::int32_t Append(T* item) {
    platform::RecursiveLock lock(mutex_);
    items_.push_back(item);
    return static_cast<std::int32_t>(items_.size()) - 1;
  }
  // Removes the entry without freeing anything (for subclasses' Delete).
  void EraseAt(std::int32_t index) {
    platform::RecursiveLock lock(mutex_);
    if (index >= 0 && index < Count()) items_.erase(items_.begin() + index);
  }

 private:
  mutable platform::RecursiveMutex mutex_;
  std::vector<T*> items_;
};

}  // namespace device
