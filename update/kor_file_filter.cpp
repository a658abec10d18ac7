/*
 * Maps the six mask bits to module kinds and keeps a filter's type mask and lists. The map type
 * list pairs a vector in insertion order with a hash index of positions.
 */
#include "update/kor_file_filter.h"

namespace update {

namespace {
constexpr device::TDeviceKind kMaskKinds[kFilterTypeBits] = {
    device::TDeviceKind::kPrimaryFuel, device::TDeviceKind::kSecondaryFuel, device::TDeviceKind::kIgnition,
    device::TDeviceKind::kQuen,        device::TDeviceKind::kSarp,          device::TDeviceKind::kOxa2,
};
// (1 << 6) - 1 = 0x3F, the bits 0 to 5.
constexpr std::uint32_t kMaskBits = (1u << kFilterTypeBits) - 1;
}  // namespace

device::TDeviceKind FilterTypeKind(std::uint32_t bit) {
  return bit < kFilterTypeBits ? kMaskKinds[bit] : device::TDeviceKind::kNone;
}

std::int32_t TMapTypeList::AddUnique(std::uint32_t value) {
  // A new value's index is Count() before push_back, which is the slot it then takes. Example: for
  // [7, 9], AddUnique(9) returns 1 and adds nothing, and AddUnique(4) returns 2.
  const auto [it, added] = index_.try_emplace(value, Count());
  if (added) values_.push_back(value);
  return it->second;
}

std::int32_t TMapTypeList::IndexOf(std::uint32_t value) const {
  const auto it = index_.find(value);
  return it == index_.end() ? -1 : it->second;
}

std::uint32_t TMapTypeList::Get(std::int32_t index) const {
  if (index < 0 || index >= Count()) return 0;
  return values_[static_cast<std::size_t>(index)];
}

void TMapTypeList::Clear() {
  values_.clear();
  index_.clear();
}

void TKorFileFilter::SetDeviceTypes(std::uint32_t mask) { type_mask_ = mask & kMaskBits; }

void TKorFileFilter::Clear() {
  type_mask_ = 0;
  serial_numbers_.clear();
  model_numbers_.clear();
  map_types_.Clear();
}

bool TKorFileFilter::HasDeviceType(device::TDeviceKind kind) const {
  for (std::uint32_t bit = 0; bit < kFilterTypeBits; ++bit) {
    // A kind not in the table, kNone among them, falls through to false.
    if (kMaskKinds[bit] == kind) return (type_mask_ & (1u << bit)) != 0;
  }
  return false;
}

}  // namespace update
