/*
 * Reads and writes axis values directly in the raw 196-byte block. The kind byte chooses both the
 * cell width and the decimal scaling. Capacity is derived from the 192 value bytes after the
 * four-byte head, and the count byte is clamped to that capacity, so no value index ever reaches
 * past the block. The list search runs under the list's lock.
 */
#include "map/axis.h"

#include <algorithm>
#include <cmath>

namespace map {

std::unique_ptr<TKorAxis> TKorAxis::CreateCopy(const TKorAxis& source) {
  auto copy = std::make_unique<TKorAxis>();
  copy->Position = source.Position;
  copy->Address = source.Address;
  copy->block_ = source.block_;
  return copy;
}

// The 192 value bytes divide as 192 × 1, 96 × 2 or 48 × 4.
std::int32_t TKorAxis::GetMaxCount() const {
  switch (GetCellSize(GetCellType())) {
    case 1:
      return 192;
    case 2:
      return 96;
    case 4:
      return 48;
    default:
      return 0;
  }
}

std::int32_t TKorAxis::GetValidCount() const { return std::min(GetCount(), GetMaxCount()); }

std::int32_t TKorAxis::GetValueBytes() const { return GetValidCount() * GetCellSize(GetCellType()); }

double TKorAxis::GetValue(std::int32_t i) const {
  if (i < 0 || i >= GetValidCount()) return 0.0;
  const TKorCellType type = GetCellType();
  // For two-byte cells, value 3 starts at byte 4 + 3 × 2 = 10.
  const std::size_t offset =
      static_cast<std::size_t>(TKorAxisBlock::kValuesOffset + i * GetCellSize(type));
  const double v = cell::Load(&block_.Bytes[offset], type);
  const int d = GetDecimals();
  return d > 0 ? v / cell::Pow10(d) : v;
}

void TKorAxis::SetValue(std::int32_t i, double value) {
  if (i < 0 || i >= GetValidCount() || !std::isfinite(value)) return;
  const TKorCellType type = GetCellType();
  const int d = GetDecimals();
  if (d > 0) {
    // Half a unit of the next decimal, with the sign of the value.
    const double half = 5.0 / cell::Pow10(d + 1);
    value = value < 0 ? value * cell::Pow10(d) - half : value * cell::Pow10(d) + half;
  }
  const std::size_t offset =
      static_cast<std::size_t>(TKorAxisBlock::kValuesOffset + i * GetCellSize(type));
  (void)cell::Store(&block_.Bytes[offset], type, value);
}

void TKorAxis::CopyValues(const TKorAxis* other) {
  if (other == nullptr) return;
  const std::int32_t count = std::min(other->GetCount(), GetMaxCount());
  // The count must be set first, because SetValue ignores indexes at or beyond the valid count.
  // Values go across in display units, so the encoding changes to this axis's kind.
  SetCount(static_cast<std::uint8_t>(count));
  for (std::int32_t i = 0; i < count; ++i) SetValue(i, other->GetValue(i));
}

bool TKorAxis::IsEqual(const TKorAxis& other) const {
  // Indexes past the capacity read as 0 on both sides, so only the counts and the valid values can
  // differ.
  if (GetCount() != other.GetCount()) return false;
  for (std::int32_t i = 0; i < GetCount(); ++i) {
    if (GetValue(i) != other.GetValue(i)) return false;
  }
  return true;
}

TKorAxis* TKorAxisList::Find(TKorAxisCriteria criteria, std::uint32_t position, TKorAxisKind kind,
                             std::uint32_t address) const {
  // Returns the first non-null axis that passes every selected test. With criteria 0, that is the
  // first non-null axis.
  platform::RecursiveLock lock = Guard();
  const std::int32_t count = Count();
  for (std::int32_t i = 0; i < count; ++i) {
    TKorAxis* axis = Get(i);
    if (axis == nullptr) continue;
    if ((criteria & kAxisByPosition) != 0 && axis->Position != position) continue;
    if ((criteria & kAxisByAddress) != 0 && axis->Address != address) continue;
    if ((criteria & kAxisByKind) != 0 && axis->GetKind() != kind) continue;
    return axis;
  }
  return nullptr;
}

}  // namespace map
