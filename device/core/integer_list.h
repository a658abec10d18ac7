#pragma once

#include <cstdint>
#include <vector>

namespace device {

// A list of signed 32-bit integers; no lock.
class TIntegerList {
 public:
  std::int32_t Add(std::int32_t value) {
    values_.push_back(value);
    return Count() - 1;
  }
  // The index of the value when present, else the index at which it was appended.
  std::int32_t AddUnique(std::int32_t value) {
    const std::int32_t index = IndexOf(value);
    return index >= 0 ? index : Add(value);
  }
  std::int32_t IndexOf(std::int32_t value) const {
    for (std::size_t i = 0; i < values_.size(); ++i) {
      if (values_[i] == value) return static_cast<std::int32_t>(i);
    }
    return -1;
  }
  // The value at the index, or 0 for an index out of range.
  std::int32_t Get(std::int32_t index) const {
    if (index < 0 || index >= Count()) return 0;
    return values_[static_cast<std::size_t>(index)];
  }
  std::int32_t Count() const { return static_cast<std::int32_t>(values_.size()); }
  void Clear() { values_.clear(); }

 private:
  std::vector<std::int32_t> values_;
};

}  // namespace device
