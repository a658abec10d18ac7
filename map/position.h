#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "map/map_mode.h"
#include "map/object_list.h"
#include "map/table_data.h"

namespace map {

// Mapping mode of a position, used for the primary's positions: whether
// the secondary fuel module follows the primary's tables.
using TKorPositionMode = std::uint8_t;
inline constexpr TKorPositionMode kPositionModeNone = 0;
inline constexpr TKorPositionMode kPositionModeBasic = 1;
inline constexpr TKorPositionMode kPositionModeAdvanced = 2;

// One map position of a device map, with its tables.
class TKorPosition {
 public:
  TKorPosition() = default;
  virtual ~TKorPosition() = default;
  TKorPosition(const TKorPosition&) = delete;
  TKorPosition& operator=(const TKorPosition&) = delete;

  // Same number, name and mode; no tables.
  static std::unique_ptr<TKorPosition> CreateCopy(const TKorPosition& source);

  // "Map Position " and the number.
  std::string GetCaption() const;
  // True when some table has the letter and both axes, of those kinds.
  bool HasTable(std::uint8_t letter, std::int32_t yKind, std::int32_t xKind) const;
  // Combined layout of those tables; 0 when there is none.
  TKorTableLayout GetTableLayout(std::uint8_t letter, std::int32_t yKind, std::int32_t xKind) const;
  // True when one of those tables has a cell that reads other than 0.
  bool HasNonZeroTable(std::uint8_t letter, std::int32_t yKind, std::int32_t xKind) const;

  std::uint32_t Number = 0;
  std::string Name;  // also holds the position's notes
  TKorTableDataList Tables;
  TKorPositionMode Mode = kPositionModeNone;
};

// The positions of one device map; owns them.
class TKorPositionList : public TKorObjectList<TKorPosition> {
 public:
  // The first position with that number, or nullptr.
  TKorPosition* Find(std::uint32_t number) const;
  // The position with that number, appended new when missing.
  TKorPosition* GetOrCreate(std::uint32_t number);
  // Sorts by the numbers compared as decimal text, so 10 comes before 2.
  virtual void Sort();
};

}  // namespace map
