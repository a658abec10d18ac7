#pragma once

#include <cstdint>
#include <memory>

#include "device/core/lock_list.h"

namespace update {

// A locked list that owns its items: Add takes the item over (an item
// already held keeps its place and its index is returned), Delete and Clear
// free the items, and so does the destructor.
template <typename T>
class TOwnedLockList : public device::TLockList<T> {
 public:
  TOwnedLockList() = default;
  ~TOwnedLockList() override { Clear(); }

  // Takes ownership of the item; an item already held keeps its index.
  std::int32_t Add(T* item) { return this->AddUnique(item); }
  // Appends a newly owned item without searching the list (it cannot be
  // held already), so filling a long list stays linear.
  std::int32_t Add(std::unique_ptr<T> item) { return this->Append(item.release()); }

  void Delete(std::int32_t index) override {
    platform::RecursiveLock lock(this->Mutex());
    T* item = this->Get(index);
    if (item == nullptr) return;
    this->EraseAt(index);
    delete item;
  }

  // Replacing an owned item in place would lose it.
  void Put(std::int32_t index, T* item) = delete;

  void Clear() override {
    platform::RecursiveLock lock(this->Mutex());
    for (std::int32_t i = this->Count() - 1; i >= 0; --i) delete this->Get(i);
    device::TLockList<T>::Clear();
  }
};

}  // namespace update
