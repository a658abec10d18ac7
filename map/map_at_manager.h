#pragma once

#include <cstdint>

#include "map/axis.h"
#include "map/cell_rect.h"
#include "map/device_map.h"
#include "map/map.h"
#include "map/table_data.h"

namespace map {

// Auto-tune trims: accepting the learned trims (composing them into the
// fuel tables) and clearing them, for a whole map position or a rectangle
// of cells, in every module's device map at once.
//
// Results: 0 done; -1 not a trim or integrator table, two tables of an
// acceptance of different sizes, or a rectangle outside the tables; -4 a
// rectangle outside the table to be cleared. The operations over several
// device maps stop at the first non-zero result; device maps already
// handled stay changed. Missing positions, tables or counterparts are
// skipped with 0.
//
// Holds no state; create one per action.
class TKorMapATManager {
 public:
  TKorMapATManager() = default;
  virtual ~TKorMapATManager() = default;
  TKorMapATManager(const TKorMapATManager&) = delete;
  TKorMapATManager& operator=(const TKorMapATManager&) = delete;

  // X axis kind of the first Target AFR table with both axes at that
  // position of the primary device map; -1 when there is none.
  TKorAxisKind GetTargetXKind(const TKorMap& map, std::uint32_t position) const;

  // False when the rectangle leaves the table; else whether a cell of it
  // reads other than 0.
  bool HasNonZeroValues(const TKorTableData* table, const TKorCellRect& rect) const;
  // Zeroes the rectangle; -4 when it leaves the table (or there is none).
  int ClearRect(TKorTableData* table, const TKorCellRect& rect) const;
  // ClearRect on an integrator or trim table; -1 for any other table.
  int ClearTrimRect(TKorTableData* table, const TKorCellRect& rect) const;
  // ClearTrimRect on the given table's counterpart (same identity, module
  // not compared) in every device map.
  int ClearSelectedTrims(TKorMap& map, const TKorTableData& table, const TKorCellRect& rect) const;
  // Zeroes every integrator and trim table of the position.
  int ClearDeviceMapTrims(TKorDeviceMap& deviceMap, std::uint32_t position) const;
  int ClearAllTrims(TKorMap& map, std::uint32_t position) const;

  // The first trim table of the list whose cylinder and gear flags include
  // every flag of the fuel table; nullptr when none covers it.
  TKorTableData* FindTrimTable(const TKorTableDataList& tables, const TKorTableData& fuel) const;
  // Composes the trims of the rectangle into the fuel table cell by cell;
  // -1 (nothing changed) when the tables differ in size or the rectangle
  // leaves them.
  int ApplyTrims(TKorTableData& fuel, const TKorTableData& trim, const TKorCellRect& rect) const;

  // Composes every trim of the position into the fuel tables on RPM x the
  // X kind that it covers.
  int AcceptDeviceMapTrims(TKorDeviceMap& deviceMap, TKorAxisKind xKind, std::uint32_t position) const;
  // The same in every device map, on the load axis of the primary's Target
  // AFR tables; nothing when the primary has none at the position.
  int AcceptAllTrims(TKorMap& map, std::uint32_t position) const;
  // Composes a rectangle of one trim table into the fuel tables on RPM x the
  // X kind whose covering trim table it is.
  int AcceptDeviceMapSelectedTrims(TKorDeviceMap& deviceMap, TKorAxisKind xKind, const TKorCellRect& rect,
                                   const TKorTableData& trim) const;
  // The same for the given table's counterpart in every device map.
  int AcceptSelectedTrims(TKorMap& map, const TKorTableData& table, const TKorCellRect& rect) const;

 private:
  // The table of the device map with the given table's identity at its
  // position (module not compared), or nullptr.
  static TKorTableData* Counterpart(const TKorDeviceMap& deviceMap, const TKorTableData& table);
  // A fuel table with both axes, RPM rows and columns of that kind.
  static bool IsFuelOn(const TKorTableData& table, TKorAxisKind xKind);
};

}  // namespace map
