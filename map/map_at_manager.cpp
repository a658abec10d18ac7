/*
 * Applies the auto-tune operations to a map's tables. Whole-map calls lock the map and walk
 * DeviceMaps in order, delegating to per-device-map calls that lock that device map; for a
 * selected table they first look up its counterpart in each device map by identity at the same
 * position. Accepting reads the primary's Target AFR table for the load axis kind, picks fuel
 * tables on RPM rows and that kind, finds each one's covering trim table and composes it cell by
 * cell with AddPercent. Clearing zeroes integrator and trim cells and leaves every other table
 * alone.
 */
#include "map/map_at_manager.h"

namespace map {

namespace {

bool IsTrimOrIntegrator(const TKorTableData& table) {
  return table.GetTypeLetter() == kTableTrim || table.GetTypeLetter() == kTableIntegrator;
}

}  // namespace

TKorAxisKind TKorMapATManager::GetTargetXKind(const TKorMap& map, std::uint32_t position) const {
  const TKorDeviceMap* primary = map.GetPrimaryMap();
  // Only the primary device map is consulted, whichever device map the caller later works on.
  const TKorPosition* found = primary != nullptr ? primary->Positions.Find(position) : nullptr;
  if (found == nullptr) return -1;
  for (const TKorTableData* table : found->Tables.Snapshot()) {
    // Tables missing either axis are passed over, so a half-linked Target AFR table does not
    // decide the kind.
    if (table->GetTypeLetter() == kTableTargetAFR && table->GetXAxis() != nullptr && table->GetYAxis() != nullptr) {
      return table->GetXAxis()->GetKind();
    }
  }
  return -1;
}

bool TKorMapATManager::HasNonZeroValues(const TKorTableData* table, const TKorCellRect& rect) const {
  if (table == nullptr || !table->ContainsRect(rect)) return false;
  // Scans column by column and returns at the first cell other than 0.
  for (std::int32_t x = rect.Column; x < rect.Column + rect.Columns; ++x) {
    for (std::int32_t y = rect.Row; y < rect.Row + rect.Rows; ++y) {
      if (table->GetValue(x, y) != 0.0) return true;
    }
  }
  return false;
}

int TKorMapATManager::ClearRect(TKorTableData* table, const TKorCellRect& rect) const {
  // Checked before any write, so a bad rectangle leaves the table untouched.
  if (table == nullptr || !table->ContainsRect(rect)) return -4;
  for (std::int32_t x = rect.Column; x < rect.Column + rect.Columns; ++x) {
    for (std::int32_t y = rect.Row; y < rect.Row + rect.Rows; ++y) table->SetValue(x, y, 0.0);
  }
  return 0;
}

int TKorMapATManager::ClearTrimRect(TKorTableData* table, const TKorCellRect& rect) const {
  // The type is checked first: a table of any other type gives -1 even when its rectangle would
  // also be out of range.
  if (table == nullptr || !IsTrimOrIntegrator(*table)) return -1;
  return ClearRect(table, rect);
}

TKorTableData* TKorMapATManager::Counterpart(const TKorDeviceMap& deviceMap, const TKorTableData& table) {
  // The lookup uses the given table's Position, so a counterpart is always at the same position
  // number; in the table's own device map it finds the first table of that identity there.
  const TKorPosition* position = deviceMap.Positions.Find(table.Position);
  return position != nullptr ? position->Tables.FindByID(table.MakeTableID(), false) : nullptr;
}

bool TKorMapATManager::IsFuelOn(const TKorTableData& table, TKorAxisKind xKind) {
  // Y must be RPM and X the given kind; a fuel table with the axes the other way round does not
  // qualify.
  return table.GetTypeLetter() == kTableFuel && table.GetXAxis() != nullptr && table.GetYAxis() != nullptr &&
         table.GetXAxis()->GetKind() == xKind && table.GetYAxis()->GetKind() == kAxisRPM;
}

int TKorMapATManager::ClearSelectedTrims(TKorMap& map, const TKorTableData& table, const TKorCellRect& rect) const {
  platform::RecursiveLock lock = map.Guard();
  int result = 0;
  // The same rectangle is used in each device map, so a counterpart of another size gets -4 and
  // stops the loop, with earlier device maps already cleared.
  for (TKorDeviceMap* deviceMap : map.DeviceMaps.Snapshot()) {
    if (result != 0) break;
    if (TKorTableData* counterpart = Counterpart(*deviceMap, table)) result = ClearTrimRect(counterpart, rect);
  }
  return result;
}

int TKorMapATManager::ClearDeviceMapTrims(TKorDeviceMap& deviceMap, std::uint32_t position) const {
  platform::RecursiveLock lock = deviceMap.Guard();
  const TKorPosition* found = deviceMap.Positions.Find(position);
  if (found == nullptr) return 0;
  for (TKorTableData* table : found->Tables.Snapshot()) {
    if (!IsTrimOrIntegrator(*table)) continue;
    // Every cell of each integrator and trim table is zeroed, whatever the table's size.
    for (std::int32_t y = 0; y < table->GetYCount(); ++y) {
      for (std::int32_t x = 0; x < table->GetXCount(); ++x) table->SetValue(x, y, 0.0);
    }
  }
  // Always 0, so ClearAllTrims never stops early and reaches every device map.
  return 0;
}

int TKorMapATManager::ClearAllTrims(TKorMap& map, std::uint32_t position) const {
  platform::RecursiveLock lock = map.Guard();
  int result = 0;
  for (TKorDeviceMap* deviceMap : map.DeviceMaps.Snapshot()) {
    if (result != 0) break;
    result = ClearDeviceMapTrims(*deviceMap, position);
  }
  return result;
}

TKorTableData* TKorMapATManager::FindTrimTable(const TKorTableDataList& tables, const TKorTableData& fuel) const {
  for (TKorTableData* trim : tables.Snapshot()) {
    if (trim->GetTypeLetter() != kTableTrim) continue;
    bool covers = true;
    // A trim covers the fuel table when every cylinder flag (0-3) and gear flag (0-5) set on the
    // fuel table is also set on the trim. Example: fuel on cylinder 0, trim on cylinders 0 and 1:
    // covers; fuel on cylinder 2: does not. A trim with no flags covers only a fuel table with
    // none.
    for (int n = 0; n < 4 && covers; ++n) covers = fuel.GetCylinderFlag(n) == 0 || trim->GetCylinderFlag(n) != 0;
    for (int n = 0; n < 6 && covers; ++n) covers = fuel.GetGearFlag(n) == 0 || trim->GetGearFlag(n) != 0;
    // The first covering trim in list order wins, even when a later one fits more closely.
    if (covers) return trim;
  }
  return nullptr;
}

int TKorMapATManager::ApplyTrims(TKorTableData& fuel, const TKorTableData& trim, const TKorCellRect& rect) const {
  // Sizes are compared first; with equal sizes a rectangle inside the trim is inside the fuel
  // table too, so one ContainsRect check is enough.
  if (fuel.GetXCount() != trim.GetXCount() || fuel.GetYCount() != trim.GetYCount()) return -1;
  if (!trim.ContainsRect(rect)) return -1;
  for (std::int32_t x = rect.Column; x < rect.Column + rect.Columns; ++x) {
    // Only cells of the rectangle change, each with the trim cell at the same coordinates.
    for (std::int32_t y = rect.Row; y < rect.Row + rect.Rows; ++y) fuel.AddPercent(x, y, trim.GetValue(x, y));
  }
  return 0;
}

int TKorMapATManager::AcceptDeviceMapTrims(TKorDeviceMap& deviceMap, TKorAxisKind xKind,
                                           std::uint32_t position) const {
  platform::RecursiveLock lock = deviceMap.Guard();
  const TKorPosition* found = deviceMap.Positions.Find(position);
  if (found == nullptr) return 0;
  int result = 0;
  for (TKorTableData* table : found->Tables.Snapshot()) {
    if (result != 0) break;
    if (!IsFuelOn(*table, xKind)) continue;
    if (const TKorTableData* trim = FindTrimTable(found->Tables, *table)) {
      // The rectangle spans the whole fuel table from cell 0, 0; a trim of another size returns -1
      // and stops the remaining fuel tables of the position, while those already handled keep
      // their changes.
      result = ApplyTrims(*table, *trim, TKorCellRect{0, 0, table->GetXCount(), table->GetYCount()});
    }
  }
  return result;
}

int TKorMapATManager::AcceptAllTrims(TKorMap& map, std::uint32_t position) const {
  platform::RecursiveLock lock = map.Guard();
  int result = 0;
  for (TKorDeviceMap* deviceMap : map.DeviceMaps.Snapshot()) {
    if (result != 0) break;
    // The kind is read from the primary for every device map, so secondary and ignition fuel
    // tables are matched on the primary's load axis; -1 (or 0) skips the device map with result 0.
    const TKorAxisKind kind = GetTargetXKind(map, position);
    if (kind > 0) result = AcceptDeviceMapTrims(*deviceMap, kind, position);
  }
  return result;
}

int TKorMapATManager::AcceptDeviceMapSelectedTrims(TKorDeviceMap& deviceMap, TKorAxisKind xKind,
                                                   const TKorCellRect& rect, const TKorTableData& trim) const {
  platform::RecursiveLock lock = deviceMap.Guard();
  // The trim's own Position picks the position; the trim must be a table of this device map, since
  // covering trims are matched by pointer below.
  const TKorPosition* found = deviceMap.Positions.Find(trim.Position);
  if (found == nullptr) return 0;
  int result = 0;
  for (TKorTableData* table : found->Tables.Snapshot()) {
    if (result != 0) break;
    if (!IsFuelOn(*table, xKind)) continue;
    // Only fuel tables whose first covering trim is this very trim object change; a fuel table
    // that an earlier trim in the list also covers goes to that one instead.
    if (FindTrimTable(found->Tables, *table) == &trim) result = ApplyTrims(*table, trim, rect);
  }
  return result;
}

int TKorMapATManager::AcceptSelectedTrims(TKorMap& map, const TKorTableData& table, const TKorCellRect& rect) const {
  platform::RecursiveLock lock = map.Guard();
  // Without an X axis nothing happens; any table type is accepted, but FindTrimTable only returns
  // trim tables, so a counterpart of another type changes nothing.
  if (table.GetXAxis() == nullptr) return 0;
  // The kind comes from the selected table here, not from the primary's Target AFR table as in
  // AcceptAllTrims.
  const TKorAxisKind xKind = table.GetXAxis()->GetKind();
  int result = 0;
  for (TKorDeviceMap* deviceMap : map.DeviceMaps.Snapshot()) {
    if (result != 0) break;
    if (const TKorTableData* counterpart = Counterpart(*deviceMap, table)) {
      result = AcceptDeviceMapSelectedTrims(*deviceMap, xKind, rect, *counterpart);
    }
  }
  return result;
}

}  // namespace map
