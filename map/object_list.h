#pragma once

#include <algorithm>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "platform/recursive_mutex.h"

namespace map {

// An owning list of map objects with its own re-entrant lock. Each operation
// takes the lock for its run; a caller that walks the list (Count, then Get
// for each index) and must not see it change brackets the walk with Lock and
// Unlock, or holds Guard().
//
// Remove and Clear free the items; Delete hands the item back to the caller.
template <typename T>
class TKorObjectList {
 public:
  TKorObjectList() = default;
  virtual ~TKorObjectList() { Clear(); }
  TKorObjectList(const TKorObjectList&) = delete;
  TKorObjectList& operator=(const TKorObjectList&) = delete;

  void Lock() const { mutex_.lock(); }
  void Unlock() const { mutex_.unlock(); }
  [[nodiscard]] platform::RecursiveLock Guard() const { return platform::RecursiveLock(mutex_); }

  // Appends the item (the list owns it) and returns its index.
  std::int32_t Add(std::unique_ptr<T> item) {
    platform::RecursiveLock lock(mutex_);
    items_.push_back(std::move(item));
    return static_cast<std::int32_t>(items_.size()) - 1;
  }

  std::int32_t IndexOf(const T* item) const {
    platform::RecursiveLock lock(mutex_);
    for (std::size_t i = 0; i < items_.size(); ++i) {
      if (items_[i].get() == item) return static_cast<std::int32_t>(i);
    }
    return -1;
  }

  // Removes the entry at the index without freeing the item: ownership
  // passes to the caller. Empty for an index out of range.
  [[nodiscard]] std::unique_ptr<T> Delete(std::int32_t index) {
    platform::RecursiveLock lock(mutex_);
    if (index < 0 || index >= Count()) return nullptr;
    std::unique_ptr<T> item = std::move(items_[static_cast<std::size_t>(index)]);
    items_.erase(items_.begin() + index);
    return item;
  }

  // Removes and frees the item when it is in the list.
  void Remove(const T* item) {
    platform::RecursiveLock lock(mutex_);
    const std::int32_t index = IndexOf(item);
    if (index >= 0) (void)Delete(index);
  }

  // Frees every item and empties the list.
  virtual void Clear() {
    platform::RecursiveLock lock(mutex_);
    // Take the items out first so that nothing reached from an item's
    // destructor sees a half-emptied list.
    std::vector<std::unique_ptr<T>> doomed;
    doomed.swap(items_);
    doomed.clear();
  }

  // The item at the index, or nullptr for an index out of range.
  T* Get(std::int32_t index) const {
    platform::RecursiveLock lock(mutex_);
    if (index < 0 || index >= Count()) return nullptr;
    return items_[static_cast<std::size_t>(index)].get();
  }

  std::int32_t Count() const {
    platform::RecursiveLock lock(mutex_);
    return static_cast<std::int32_t>(items_.size());
  }

  // The items at this moment, in list order (for walks that change the list).
  std::vector<T*> Snapshot() const {
    platform::RecursiveLock lock(mutex_);
    std::vector<T*> out;
    out.reserve(items_.size());
    for (const auto& item : items_) out.push_back(item.get());
    return out;
  }

 protected:
  // Sorts the entries with a strict weak ordering on the items.
  template <typename Less>
  void SortBy(Less less) {
    platform::RecursiveLock lock(mutex_);
    std::sort(items_.begin(), items_.end(),
              [&](const std::unique_ptr<T>& a, const std::unique_ptr<T>& b) { return less(*a, *b); });
  }

 private:
  mutable platform::RecursiveMutex mutex_;
  std::vector<std::unique_ptr<T>> items_;
};

}  // namespace map
