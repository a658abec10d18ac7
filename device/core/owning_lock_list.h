#pragma once

#include <algorithm>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "platform/recursive_mutex.h"

namespace device {

// A list that owns its items, guarded by its own re-entrant lock. Every
// operation takes the lock for its run; a caller that walks the list (Count,
// then Get for each index) and must not see it change brackets the walk with
// Lock and Unlock, or holds Guard(). Pointers handed out stay valid until the
// item leaves the list.
//
// Delete, Remove and Clear free the items; Extract hands an item back to the
// caller.
template <typename T>
class TOwningLockList {
 public:
  TOwningLockList() = default;
  virtual ~TOwningLockList() { FreeAll(); }
  TOwningLockList(const TOwningLockList&) = delete;
  TOwningLockList& operator=(const TOwningLockList&) = delete;

  void Lock() const { mutex_.lock(); }
  void Unlock() const { mutex_.unlock(); }
  platform::RecursiveMutex& Mutex() const { return mutex_; }
  [[nodiscard]] platform::RecursiveLock Guard() const { return platform::RecursiveLock(mutex_); }

  // Appends the item (the list owns it) and returns its index; -1 and nothing
  // added for an empty pointer.
  std::int32_t Add(std::unique_ptr<T> item) {
    if (!item) return -1;
    platform::RecursiveLock lock(mutex_);
    items_.push_back(std::move(item));
    return static_cast<std::int32_t>(items_.size()) - 1;
  }

  // As Add, but an item already in the list keeps its entry and its index is
  // returned (the list goes on owning it once).
  std::int32_t AddUnique(std::unique_ptr<T> item) {
    if (!item) return -1;
    platform::RecursiveLock lock(mutex_);
    const std::int32_t index = IndexOf(item.get());
    if (index >= 0) {
      (void)item.release();  // already owned by its entry
      return index;
    }
    return Add(std::move(item));
  }

  std::int32_t IndexOf(const T* item) const {
    platform::RecursiveLock lock(mutex_);
    for (std::size_t i = 0; i < items_.size(); ++i) {
      if (items_[i].get() == item) return static_cast<std::int32_t>(i);
    }
    return -1;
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

  // The first item the predicate accepts, or nullptr.
  template <typename Predicate>
  T* FindIf(Predicate accept) const {
    platform::RecursiveLock lock(mutex_);
    for (const auto& item : items_) {
      if (accept(static_cast<const T&>(*item))) return item.get();
    }
    return nullptr;
  }

  // Removes the entry at the index without freeing the item: ownership
  // passes to the caller. Empty for an index out of range.
  [[nodiscard]] std::unique_ptr<T> Extract(std::int32_t index) {
    platform::RecursiveLock lock(mutex_);
    if (index < 0 || index >= Count()) return nullptr;
    std::unique_ptr<T> item = std::move(items_[static_cast<std::size_t>(index)]);
    items_.erase(items_.begin() + index);
    return item;
  }

  // Removes and frees the item at the index (nothing out of range). The item
  // is freed after it has left the list.
  virtual void Delete(std::int32_t index) {
    platform::RecursiveLock lock(mutex_);
    std::unique_ptr<T> doomed = Extract(index);
  }

  // Removes and frees the item when it is in the list.
  void Remove(const T* item) {
    platform::RecursiveLock lock(mutex_);
    const std::int32_t index = IndexOf(item);
    if (index >= 0) Delete(index);
  }

  // Frees every item, latest first, and empties the list.
  virtual void Clear() { FreeAll(); }

  // The items at this moment, in list order (for walks that change the list).
  std::vector<T*> Snapshot() const {
    platform::RecursiveLock lock(mutex_);
    std::vector<T*> out;
    out.reserve(items_.size());
    for (const auto& item : items_) out.push_back(item.get());
    return out;
  }

  // Sorts the entries, keeping the order of equal ones, with a strict weak
  // ordering on the items.
  template <typename Less>
  void StableSortBy(Less less) {
    platform::RecursiveLock lock(mutex_);
    std::stable_sort(items_.begin(), items_.end(),
                     [&](const std::unique_ptr<T>& a, const std::unique_ptr<T>& b) { return less(*a, *b); });
  }

 private:
  void FreeAll() {
    platform::RecursiveLock lock(mutex_);
    // Take the items out first so that nothing reached from an item's
    // destructor sees a half-emptied list; later items may use earlier ones,
    // so they go first.
    std::vector<std::unique_ptr<T>> doomed;
    doomed.swap(items_);
    while (!doomed.empty()) doomed.pop_back();
  }

  mutable platform::RecursiveMutex mutex_;
  std::vector<std::unique_ptr<T>> items_;
};

}  // namespace device
