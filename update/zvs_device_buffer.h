#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "device/core/owning_lock_list.h"
#include "update/zvs_item.h"

namespace update {

// The engine's image of one configuration table.
class TZVSDeviceBuffer {
 public:
  // A buffer of the table's fixed size, zeroed, not loaded.
  TZVSDeviceBuffer(std::int32_t table_id, std::uint32_t size) : table_id_(table_id) { SetSize(size); }

  std::int32_t TableId() const { return table_id_; }
  std::vector<std::uint8_t>& Data() { return data_; }
  const std::vector<std::uint8_t>& Data() const { return data_; }
  std::uint32_t Size() const { return static_cast<std::uint32_t>(data_.size()); }
  // Reallocates (zeroed) when the size differs.
  void SetSize(std::uint32_t size) {
    if (size != data_.size()) data_.assign(size, 0);
  }

  bool IsChanged() const { return change_count_ > 0; }
  // Counts one change when true; clears the count when false.
  void MarkChanged(bool changed) { change_count_ = changed ? change_count_ + 1 : 0; }
  std::uint32_t ChangeCount() const { return change_count_; }

  bool loaded = false;
  bool deleted = false;
  bool read_failed = false;

 private:
  friend class TZVSFileLoader;
  std::int32_t table_id_;
  std::vector<std::uint8_t> data_;
  std::uint32_t change_count_ = 0;
};

// The buffers of one memory kind, in the order the kind is read, packed and
// written.
class TZVSDeviceBufferList : public device::TOwningLockList<TZVSDeviceBuffer> {
 public:
  explicit TZVSDeviceBufferList(TZVSMemoryKind kind) : kind_(kind) {}
  TZVSMemoryKind Kind() const { return kind_; }
  // The first buffer of the id, or null.
  TZVSDeviceBuffer* FindTable(std::int32_t table_id) const;
  // True when a loaded buffer of the list is changed.
  bool HasChanges() const;

 private:
  TZVSMemoryKind kind_;
};

}  // namespace update
