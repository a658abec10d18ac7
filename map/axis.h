#pragma once

#include <array>
#include <cstdint>
#include <memory>

#include "map/map_obj.h"
#include "map/object_list.h"

namespace map {

// Axis kinds: the ids of the live channels that carry the quantities.
using TKorAxisKind = std::int32_t;
inline constexpr TKorAxisKind kAxisRPM = 28;        // engine speed, Y axis of every table
inline constexpr TKorAxisKind kAxisTPS = 197;       // throttle position, X axis
inline constexpr TKorAxisKind kAxisPressure = 119;  // manifold pressure, X axis

// The 196-byte axis block of module memory and map files, little-endian:
// byte 0 count, byte 1 kind, bytes 2-3 reserved (kept as read), values from
// byte 4 in the kind's cell type, scaled by 10^decimals.
struct TKorAxisBlock {
  static constexpr int kSize = 196;
  static constexpr int kValuesOffset = 4;
  std::array<std::uint8_t, kSize> Bytes{};

  std::uint8_t GetCount() const { return Bytes[0]; }
  void SetCount(std::uint8_t count) { Bytes[0] = count; }
  std::uint8_t GetKind() const { return Bytes[1]; }
  void SetKind(std::uint8_t kind) { Bytes[1] = kind; }

  friend bool operator==(const TKorAxisBlock&, const TKorAxisBlock&) = default;
};

// One axis of one map position.
class TKorAxis : public TKorMapObj {
 public:
  TKorAxis() = default;  // zeroed block
  ~TKorAxis() override = default;

  // Same Position, Address and a copy of the whole block.
  static std::unique_ptr<TKorAxis> CreateCopy(const TKorAxis& source);

  TKorAxisBlock& GetBlock() { return block_; }
  const TKorAxisBlock& GetBlock() const { return block_; }

  // The count byte as stored (it may exceed the capacity in a damaged block;
  // value access never goes beyond the capacity).
  std::int32_t GetCount() const { return block_.GetCount(); }
  void SetCount(std::uint8_t count) { block_.SetCount(count); }
  std::int32_t GetKind() const { return block_.GetKind(); }
  void SetKind(std::uint8_t kind) { block_.SetKind(kind); }
  int GetDecimals() const { return GetAxisDecimals(GetKind()); }
  TKorCellType GetCellType() const { return GetAxisCellType(GetKind()); }

  // Values this axis can hold: 192 for one-byte cells, 96 for two-byte
  // cells, 48 for four-byte cells, 0 for a kind without a cell type.
  std::int32_t GetMaxCount() const;
  // Number of values that can be read and written: the count, at most the
  // capacity.
  std::int32_t GetValidCount() const;
  // Bytes of values that module memory stores after the block's first four
  // (valid count x cell size).
  std::int32_t GetValueBytes() const;

  // Value i in display units; 0 beyond the valid count.
  double GetValue(std::int32_t i) const;
  // Stores value i (nothing beyond the valid count). Values beyond the
  // cell type's range are stored as its lowest or highest value; non-finite
  // values are ignored.
  void SetValue(std::int32_t i, double value);

  // Takes the other axis's count (at most this axis's capacity) and values,
  // converted into this axis's encoding; the kind stays. Nothing for nullptr.
  void CopyValues(const TKorAxis* other);
  // Same count and the same values read through GetValue; kinds not compared.
  bool IsEqual(const TKorAxis& other) const;

 private:
  TKorAxisBlock block_;
};

// Search criteria of TKorAxisList::Find (a set of flags).
using TKorAxisCriteria = std::uint8_t;
inline constexpr TKorAxisCriteria kAxisByPosition = 1;
inline constexpr TKorAxisCriteria kAxisByAddress = 2;
inline constexpr TKorAxisCriteria kAxisByKind = 4;

// The axes of one device map; owns them.
class TKorAxisList : public TKorObjectList<TKorAxis> {
 public:
  // The first axis that matches every selected criterion, or nullptr.
  // Unselected arguments are ignored.
  TKorAxis* Find(TKorAxisCriteria criteria, std::uint32_t position, TKorAxisKind kind,
                 std::uint32_t address) const;
};

}  // namespace map
