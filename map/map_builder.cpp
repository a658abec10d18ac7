/*
 * Builds and edits the structure of device maps: tables with their headers, axes and whole
 * positions, plus re-gridding table cells onto new axes by linear interpolation. AddTables is the
 * core: from the layout block's outputs, cylinders and gears, or from the O2 record's sensor
 * count, it makes one header per output or sensor in each pass and decides which headers share a
 * table. RemoveTables drops matching tables together with the headers that refer to them and then
 * renumbers addresses; the Replace, AutoTune and Trim calls pair removal with AddTables under one
 * device map lock. Most calls return 0 whatever happens; the pressure axis calls return -1 while
 * the axis is in use.
 */
#include "map/map_builder.h"

#include <algorithm>
#include <vector>

namespace map {

namespace {

constexpr TKorAxisCriteria kByPositionAndKind = kAxisByPosition | kAxisByKind;
// Outputs per layout block, matching its four cylinder slots (bytes 3-6) and four kind slots
// (bytes 7-10).
constexpr std::int32_t kOutputs = 4;

// Cylinder layouts give each cylinder its own table; gear layouts run one pass per gear.
bool PerCylinder(TKorTableLayout layout) { return layout == kLayoutCylinder || layout == kLayoutCylinderGear; }
bool PerGear(TKorTableLayout layout) { return layout == kLayoutGear || layout == kLayoutCylinderGear; }

// Only fuel and ignition tables are tied to outputs; 0 sends AddTables to the auto-tune branch or
// to none.
std::uint8_t OutputKindOfLetter(std::uint8_t letter) {
  if (letter == kTableFuel) return kOutputFuel;
  if (letter == kTableIgnition) return kOutputIgnition;
  return 0;
}

bool IsAutoTuneLetter(std::uint8_t letter) {
  return letter == kTableTargetAFR || letter == kTableIntegrator || letter == kTableTrim;
}

}  // namespace

std::int32_t TKorMapBuilder::SensorCount(const TKorDeviceMap& deviceMap) {
  // Capped at 2, the number of sensors the O2 record and the auto-tune codes provide for; a record
  // reading 3 counts as 2.
  return std::min<std::int32_t>(deviceMap.WidebandConfig.GetNumSensors(), 2);
}

std::unique_ptr<TKorHeader> TKorMapBuilder::NewHeader(const TKorDeviceMap& deviceMap, std::uint32_t position,
                                                      TKorAxisKind yKind, TKorAxisKind xKind) const {
  auto header = std::make_unique<TKorHeader>();
  // Either axis stays null when the device map has no axis of that kind at the position.
  header->XAxis = deviceMap.Axes.Find(kByPositionAndKind, position, xKind, 0);
  header->YAxis = deviceMap.Axes.Find(kByPositionAndKind, position, yKind, 0);
  header->Position = position;
  // Only bits 0-5 of the position fit the record, with the two flag bits above them: position 3
  // gives 0xC3 and position 65 gives 0xC1, while Position keeps 65.
  header->GetRecord().SetPositionByte(static_cast<std::uint8_t>((position & 0x3Fu) | kHeaderPositionFlags));
  // The header is not in any list yet; the caller fills letter, gear mask and code and adds it.
  return header;
}

TKorTableData* TKorMapBuilder::NewTable(TKorDeviceMap& deviceMap, std::uint32_t position,
                                        const TKorHeader& header) const {
  platform::RecursiveLock lock = deviceMap.Guard();
  auto table = std::make_unique<TKorTableData>();
  table->ModuleType = deviceMap.ModuleType;
  table->SetTypeLetter(header.GetTypeLetter());
  table->SetXAxis(header.XAxis);
  table->SetYAxis(header.YAxis);
  // Address is the device map's table bytes before this table joins, so a new table starts where
  // the existing cells end: tables of 200 and 300 bytes put it at 500.
  table->Address = static_cast<std::uint32_t>(deviceMap.GetTableBytes());
  table->Position = position;
  // The table keeps a pointer to this device map's layout block, so it is only usable while that
  // device map lives.
  table->SetLayoutBlock(&deviceMap.LayoutBlock);
  TKorTableData* made = table.get();
  // The position is created when missing; the returned pointer refers to the table now held in
  // that position's list.
  deviceMap.Positions.GetOrCreate(position)->Tables.Add(std::move(table));
  return made;
}

std::uint8_t TKorMapBuilder::GetGearMask(const TKorDeviceMap& deviceMap, TKorTableLayout layout,
                                         std::int32_t gear) const {
  if (layout == kLayoutBasic || layout == kLayoutCylinder) {
    // Basic and cylinder layouts serve every gear: 5 gears give 0x1F, 0 gears give 0, and counts
    // above 8 are capped to 0xFF.
    const int gears = std::min<int>(deviceMap.LayoutBlock.GetNumGears(), 8);
    return static_cast<std::uint8_t>((1u << gears) - 1u);
  }
  // Gear layouts serve one gear per header: gear 2 gives 0x04; gears outside 0-7 give 0.
  if (PerGear(layout)) return gear >= 0 && gear < 8 ? static_cast<std::uint8_t>(1u << gear) : 0;
  return 0;
}

std::int32_t TKorMapBuilder::FindOutput(const TKorLayoutBlock& layout, std::uint8_t outputKind, std::int32_t n,
                                        std::int32_t cylinder) const {
  std::int32_t seen = 0;
  for (std::int32_t output = 0; output < kOutputs; ++output) {
    if (layout.GetChannelType(output) != outputKind || layout.GetAssocCylinder(output) != cylinder) continue;
    // n counts from 0 among the outputs of that kind serving that cylinder: with outputs 1 and 3
    // fuel on cylinder 0, n 0 gives 1 and n 1 gives 3.
    if (seen == n) return output;
    ++seen;
  }
  // When no output matches, the result is 0.
  return 0;
}

std::int32_t TKorMapBuilder::GetTableCode(const TKorDeviceMap& deviceMap, std::uint8_t letter, std::int32_t n,
                                          std::int32_t index) const {
  switch (letter) {
    case kTableFuel:
      // For fuel and ignition, index is the cylinder and the code adds the output number: output 3
      // gives 211 for fuel and 215 for ignition.
      return kCodeFuel + FindOutput(deviceMap.LayoutBlock, kOutputFuel, n, index);
    case kTableIgnition:
      return kCodeIgnition + FindOutput(deviceMap.LayoutBlock, kOutputIgnition, n, index);
    case kTableTargetAFR:
      // For the auto-tune letters, index is the sensor: sensor 1 gives 125 for Target AFR.
      return kCodeTargetAFR + index;
    case kTableIntegrator:
      return kCodeIntegrator + index;
    case kTableTrim:
      return kCodeTrim + index;
    default:
      // Other letters have no code; AddTables only asks for fuel, ignition and auto-tune letters.
      return -1;
  }
}

bool TKorMapBuilder::IsOutputOfCylinder(const TKorLayoutBlock& layout, std::uint8_t letter, std::int32_t cylinder,
                                        std::int32_t output) const {
  const std::uint8_t kind = OutputKindOfLetter(letter);
  // A letter without an output kind matches no output.
  return kind != 0 && layout.GetAssocCylinder(output) == cylinder && layout.GetChannelType(output) == kind;
}

int TKorMapBuilder::AddTables(TKorDeviceMap& deviceMap, std::uint32_t position, TKorAxisKind yKind,
                              TKorAxisKind xKind, std::uint8_t letter, TKorTableLayout layout) const {
  platform::RecursiveLock lock = deviceMap.Guard();
  const TKorLayoutBlock& block = deviceMap.LayoutBlock;
  // Gear layouts run one pass per gear of the layout block, so with 0 gears nothing is added;
  // other layouts run a single pass with gear 0.
  const std::int32_t passes = PerGear(layout) ? block.GetNumGears() : 1;

  // Makes one header of the pass, links it to the current table and adds it.
  auto addHeader = [&](std::int32_t gear, std::int32_t code, bool newTable, TKorTableData*& current) {
    std::unique_ptr<TKorHeader> header = NewHeader(deviceMap, position, yKind, xKind);
    TKorHeaderRecord& record = header->GetRecord();
    record.SetTypeLetter(letter);
    record.SetGearMask(GetGearMask(deviceMap, layout, gear));
    record.SetTableCode(static_cast<std::uint8_t>(code));
    // current is passed by reference, so each later header of the pass refers to the table made
    // here until the next new one.
    if (newTable) current = NewTable(deviceMap, position, *header);
    // Each header adds its flags to the table it refers to, whether that table was made for it or
    // shared from before.
    if (current != nullptr) deviceMap.ApplyHeaderFlags(current, *header);
    header->Table = current;
    // The table is made and linked before the header joins the list.
    deviceMap.Headers.Add(std::move(header));
  };

  for (std::int32_t gear = 0; gear < passes; ++gear) {
    // Each pass starts without a table, so headers of different gears never share one.
    TKorTableData* current = nullptr;
    bool passMadeTable = false;
    if (OutputKindOfLetter(letter) != 0) {
      for (std::int32_t cylinder = 0; cylinder < block.GetNumCylinders(); ++cylinder) {
        bool cylinderMadeTable = false;
        std::int32_t m = 0;
        for (std::int32_t output = 0; output < kOutputs; ++output) {
          if (!IsOutputOfCylinder(block, letter, cylinder, output)) continue;
          // m counts this cylinder's outputs of the letter's kind, so the code names exactly the
          // current output: 208 plus the output number for fuel.
          const std::int32_t code = GetTableCode(deviceMap, letter, m, cylinder);
          ++m;
          // A new table starts at a cylinder's first output when the layout is per cylinder,
          // otherwise only at the pass's first output. Example with two cylinders of one fuel
          // output each: basic layout gives one table with two headers, cylinder layout two tables
          // of one header, and a cylinder-gear layout with 3 gears six tables.
          const bool newTable = !cylinderMadeTable && (!passMadeTable || PerCylinder(layout));
          if (newTable) cylinderMadeTable = passMadeTable = true;
          addHeader(gear, code, newTable, current);
        }
      }
    } else if (IsAutoTuneLetter(letter)) {
      const std::int32_t sensors = SensorCount(deviceMap);
      for (std::int32_t sensor = 0; sensor < sensors; ++sensor) {
        // Per-cylinder layouts give each sensor its own table, others share one: 2 sensors in
        // basic layout give one Target AFR table under codes 124 and 125; 0 sensors add nothing.
        const bool newTable = !passMadeTable || PerCylinder(layout);
        passMadeTable = true;
        addHeader(gear, GetTableCode(deviceMap, letter, 0, sensor), newTable, current);
      }
    }
  }
  // Letters of neither branch add nothing; the result is 0 in every case.
  return 0;
}

int TKorMapBuilder::RemoveTables(TKorDeviceMap& deviceMap, std::uint32_t position, TKorAxisKind yKind,
                                 TKorAxisKind xKind, std::uint8_t letter) const {
  platform::RecursiveLock lock = deviceMap.Guard();
  const TKorAxis* x = deviceMap.Axes.Find(kByPositionAndKind, position, xKind, 0);
  const TKorAxis* y = deviceMap.Axes.Find(kByPositionAndKind, position, yKind, 0);
  // When either axis is missing nothing is removed and the device map is not renumbered.
  if (x == nullptr || y == nullptr) return 0;
  if (TKorPosition* found = deviceMap.Positions.Find(position)) {
    std::vector<TKorTableData*> tables = found->Tables.Snapshot();
    for (auto it = tables.rbegin(); it != tables.rend(); ++it) {
      TKorTableData* table = *it;
      // Tables are matched by letter and by the very axis objects, so tables on other axes of the
      // same kinds stay.
      if (table->GetTypeLetter() != letter || table->GetXAxis() != x || table->GetYAxis() != y) continue;
      // Headers go before their table so that none is left referring to it.
      RemoveHeadersOfTable(deviceMap, table);
      found->Tables.Remove(table);
    }
  }
  // Addresses become consecutive ordinals again after the gaps the removals left.
  deviceMap.RenumberObjects();
  return 0;
}

int TKorMapBuilder::ReplaceTables(TKorDeviceMap& deviceMap, std::uint32_t position, TKorAxisKind yKind,
                                  TKorAxisKind xKind, std::uint8_t letter, TKorTableLayout layout) const {
  platform::RecursiveLock lock = deviceMap.Guard();
  // Both steps run under one lock, so other lock holders never see the position between removal
  // and addition.
  RemoveTables(deviceMap, position, yKind, xKind, letter);
  return AddTables(deviceMap, position, yKind, xKind, letter, layout);
}

void TKorMapBuilder::RemoveHeadersOfTable(TKorDeviceMap& deviceMap, const TKorTableData* table) const {
  platform::RecursiveLock lock = deviceMap.Guard();
  std::vector<TKorHeader*> headers = deviceMap.Headers.Snapshot();
  for (auto it = headers.rbegin(); it != headers.rend(); ++it) {
    // Matched by pointer; headers of other tables stay.
    if ((*it)->Table == table) deviceMap.Headers.Remove(*it);
  }
}

int TKorMapBuilder::AddIgnitionTable(TKorDeviceMap& deviceMap, std::uint32_t position) const {
  // Basic layout: one ignition table on RPM x TPS, shared by every ignition output.
  return AddTables(deviceMap, position, kAxisRPM, kAxisTPS, kTableIgnition, kLayoutBasic);
}

int TKorMapBuilder::RemovePressureTables(TKorDeviceMap& deviceMap, std::uint32_t position,
                                         std::uint8_t letter) const {
  return RemoveTables(deviceMap, position, kAxisRPM, kAxisPressure, letter);
}

int TKorMapBuilder::ReplacePressureTables(TKorDeviceMap& deviceMap, TKorTableLayout layout, std::uint8_t letter,
                                          std::uint32_t position) const {
  platform::RecursiveLock lock = deviceMap.Guard();
  RemovePressureTables(deviceMap, position, letter);
  return AddTables(deviceMap, position, kAxisRPM, kAxisPressure, letter, layout);
}

int TKorMapBuilder::RemoveAutoTuneTables(TKorDeviceMap& deviceMap, std::uint32_t position) const {
  platform::RecursiveLock lock = deviceMap.Guard();
  // Both load kinds are cleared, so no auto-tune table of the other kind stays behind.
  for (TKorAxisKind xKind : {kAxisTPS, kAxisPressure}) {
    for (std::uint8_t letter : {kTableTargetAFR, kTableIntegrator, kTableTrim}) {
      RemoveTables(deviceMap, position, kAxisRPM, xKind, letter);
    }
  }
  return 0;
}

int TKorMapBuilder::RemoveAllAutoTuneTables(TKorMap& map, std::uint32_t position) const {
  platform::RecursiveLock lock = map.Guard();
  for (TKorDeviceMap* deviceMap : map.DeviceMaps.Snapshot()) RemoveAutoTuneTables(*deviceMap, position);
  return 0;
}

int TKorMapBuilder::AddAutoTuneTables(TKorDeviceMap& deviceMap, TKorTableLayout targetLayout, TKorAxisKind xKind,
                                      std::uint32_t position, TKorTableLayout trimLayout) const {
  platform::RecursiveLock lock = deviceMap.Guard();
  // All three auto-tune letters on both load axes go first, so the position ends with one set on
  // xKind only.
  RemoveAutoTuneTables(deviceMap, position);
  // AddTables always returns 0, so all three are added; Target AFR takes its own layout while
  // integrator and trim share trimLayout.
  int result = AddTables(deviceMap, position, kAxisRPM, xKind, kTableTargetAFR, targetLayout);
  if (result == 0) result = AddTables(deviceMap, position, kAxisRPM, xKind, kTableIntegrator, trimLayout);
  if (result == 0) result = AddTables(deviceMap, position, kAxisRPM, xKind, kTableTrim, trimLayout);
  return result;
}

int TKorMapBuilder::AddTrimTables(TKorDeviceMap& deviceMap, TKorTableLayout layout, TKorAxisKind xKind,
                                  std::uint32_t position) const {
  platform::RecursiveLock lock = deviceMap.Guard();
  // Target AFR tables stay; only integrator and trim tables of both load kinds are replaced.
  for (TKorAxisKind kind : {kAxisTPS, kAxisPressure}) {
    RemoveTables(deviceMap, position, kAxisRPM, kind, kTableIntegrator);
    RemoveTables(deviceMap, position, kAxisRPM, kind, kTableTrim);
  }
  int result = AddTables(deviceMap, position, kAxisRPM, xKind, kTableIntegrator, layout);
  if (result == 0) result = AddTables(deviceMap, position, kAxisRPM, xKind, kTableTrim, layout);
  return result;
}

bool TKorMapBuilder::IsAxisInUse(const TKorDeviceMap& deviceMap, const TKorAxis* axis) {
  // An axis counts as used when any header or any table of any position refers to it by pointer.
  for (const TKorHeader* header : deviceMap.Headers.Snapshot()) {
    if (header->XAxis == axis || header->YAxis == axis) return true;
  }
  for (const TKorPosition* position : deviceMap.Positions.Snapshot()) {
    for (const TKorTableData* table : position->Tables.Snapshot()) {
      if (table->GetXAxis() == axis || table->GetYAxis() == axis) return true;
    }
  }
  return false;
}

std::unique_ptr<TKorAxis> TKorMapBuilder::NewZeroAxis(std::uint32_t position, TKorAxisKind kind) {
  auto axis = std::make_unique<TKorAxis>();
  axis->SetKind(static_cast<std::uint8_t>(kind));
  // Ten points, all 0, at address 0; the caller adds the axis to a list.
  axis->SetCount(10);
  axis->Position = position;
  axis->Address = 0;
  for (std::int32_t i = 0; i < 10; ++i) axis->SetValue(i, 0.0);
  return axis;
}

int TKorMapBuilder::RemovePressureAxis(TKorDeviceMap& deviceMap, std::uint32_t position) const {
  platform::RecursiveLock lock = deviceMap.Guard();
  TKorAxis* axis = deviceMap.Axes.Find(kByPositionAndKind, position, kAxisPressure, 0);
  if (axis == nullptr) return 0;
  // An axis still in use is kept and -1 returned; a missing axis counts as removed.
  if (IsAxisInUse(deviceMap, axis)) return -1;
  deviceMap.Axes.Remove(axis);
  return 0;
}

int TKorMapBuilder::SetPressureAxis(TKorDeviceMap& deviceMap, std::uint32_t position, const TKorAxis& axis) const {
  platform::RecursiveLock lock = deviceMap.Guard();
  // A copy first: the given axis may be the one that is removed.
  std::unique_ptr<TKorAxis> copy = TKorAxis::CreateCopy(axis);
  // When the old axis is in use nothing changes and the copy is dropped; the copy keeps the given
  // axis's own Position and kind, and position only picks which axis is removed.
  if (RemovePressureAxis(deviceMap, position) != 0) return -1;
  deviceMap.Axes.Add(std::move(copy));
  return 0;
}

int TKorMapBuilder::AddPressureAxis(TKorDeviceMap& deviceMap, std::uint32_t position) const {
  platform::RecursiveLock lock = deviceMap.Guard();
  if (RemovePressureAxis(deviceMap, position) != 0) return -1;
  // Any previous pressure axis at the position is replaced by one of ten zero points.
  deviceMap.Axes.Add(NewZeroAxis(position, kAxisPressure));
  return 0;
}

int TKorMapBuilder::AddThrottleAxis(TKorDeviceMap& deviceMap, std::uint32_t position) const {
  // Appended without taking the lock and without looking for an existing TPS axis at the position.
  deviceMap.Axes.Add(NewZeroAxis(position, kAxisTPS));
  return 0;
}

int TKorMapBuilder::AddAxisCopy(TKorDeviceMap& deviceMap, const TKorAxis& axis) const {
  deviceMap.Axes.Add(TKorAxis::CreateCopy(axis));
  return 0;
}

int TKorMapBuilder::RemovePosition(TKorDeviceMap& deviceMap, std::uint32_t position) const {
  platform::RecursiveLock lock = deviceMap.Guard();
  std::vector<TKorHeader*> headers = deviceMap.Headers.Snapshot();
  for (auto it = headers.rbegin(); it != headers.rend(); ++it) {
    // Headers, then axes, then the position entry are removed, each matched by the position
    // number.
    if ((*it)->Position == position) deviceMap.Headers.Remove(*it);
  }
  std::vector<TKorAxis*> axes = deviceMap.Axes.Snapshot();
  for (auto it = axes.rbegin(); it != axes.rend(); ++it) {
    if ((*it)->Position == position) deviceMap.Axes.Remove(*it);
  }
  if (TKorPosition* found = deviceMap.Positions.Find(position)) deviceMap.Positions.Remove(found);
  return 0;
}

int TKorMapBuilder::RemovePositionAll(TKorMap& map, std::uint32_t position) const {
  platform::RecursiveLock lock = map.Guard();
  for (TKorDeviceMap* deviceMap : map.DeviceMaps.Snapshot()) RemovePosition(*deviceMap, position);
  return 0;
}

int TKorMapBuilder::KeepOnlyPosition(TKorMap& map, std::uint32_t position) const {
  platform::RecursiveLock lock = map.Guard();
  for (TKorDeviceMap* deviceMap : map.DeviceMaps.Snapshot()) {
    std::vector<TKorPosition*> positions = deviceMap->Positions.Snapshot();
    for (auto it = positions.rbegin(); it != positions.rend(); ++it) {
      // Only numbers listed in Positions are removed; headers and axes of a number with no
      // position entry stay.
      if ((*it)->Number != position) RemovePosition(*deviceMap, (*it)->Number);
    }
  }
  return 0;
}

int TKorMapBuilder::CopyPosition(TKorDeviceMap& target, const TKorDeviceMap& source, std::uint32_t sourceNumber,
                                 std::uint32_t newNumber) const {
  platform::RecursiveLock lock = target.Guard();
  // Axes, then headers, then the name; each step returns 0 and none is checked.
  target.CopyPositionAxes(source, newNumber, sourceNumber);
  target.CopyPositionHeaders(source, newNumber, sourceNumber);
  target.CopyPositionName(source, newNumber, sourceNumber);
  return 0;
}

int TKorMapBuilder::CopyMapPosition(TKorMap& target, const TKorMap& source, std::uint32_t sourceNumber,
                                    std::uint32_t newNumber) const {
  platform::RecursiveLock lock = target.Guard();
  // Target is locked before source.
  platform::RecursiveLock sourceLock = source.Guard();
  // The new number is cleared in every target device map first, so a target device map whose type
  // the source lacks ends without that position.
  RemovePositionAll(target, newNumber);
  for (TKorDeviceMap* deviceMap : target.DeviceMaps.Snapshot()) {
    // Device maps are paired by module type.
    if (const TKorDeviceMap* from = source.DeviceMaps.Find(deviceMap->ModuleType)) {
      CopyPosition(*deviceMap, *from, sourceNumber, newNumber);
    }
  }
  return 0;
}

std::int32_t TKorMapBuilder::FindBreakpoint(const TKorAxis& axis, double x) const {
  const std::int32_t count = axis.GetCount();
  // The axis is read as ascending, returning the first point at or above x: with points 0, 1000,
  // 2000, x 1500 gives 2, x -5 gives 0 and x 2500 gives 3, the count.
  for (std::int32_t i = 0; i < count; ++i) {
    if (axis.GetValue(i) >= x) return i;
  }
  return count;
}

double TKorMapBuilder::Interpolate(const TKorAxis& axis, std::span<const double> values, double x) const {
  // Only points that have both an axis value and a cell value are used.
  const std::int32_t n = std::min<std::int32_t>(axis.GetCount(), static_cast<std::int32_t>(values.size()));
  if (n <= 0) return 0.0;
  // The breakpoint is capped at n when the axis has more points than values.
  const std::int32_t b = std::min(FindBreakpoint(axis, x), n);
  // x at or below the first point takes the first value and x beyond the last point the last
  // value; nothing is extrapolated.
  if (b == 0) return values[0];
  if (b == n) return values[static_cast<std::size_t>(n - 1)];
  // Example: points 1000 and 2000 with values 10 and 20, x 1500: b is 1 and the result is 10 + 500
  // * 10 / 1000 = 15.
  const double a0 = axis.GetValue(b - 1);
  const double a1 = axis.GetValue(b);
  const double v0 = values[static_cast<std::size_t>(b - 1)];
  const double v1 = values[static_cast<std::size_t>(b)];
  // An exact hit on a point takes its value directly.
  if (x == a1) return v1;
  // a0 < x < a1 here, so the divisor is positive.
  return v0 + (x - a0) * (v1 - v0) / (a1 - a0);
}

double TKorMapBuilder::InterpolateColumn(const TKorAxis& sourceAxis, std::int32_t column,
                                         const TKorTableData& source, double y) const {
  // Column values are read for as many rows as the source axis has points.
  std::vector<double> values(static_cast<std::size_t>(std::max(sourceAxis.GetCount(), 0)));
  for (std::size_t i = 0; i < values.size(); ++i) values[i] = source.GetValue(column, static_cast<std::int32_t>(i));
  return Interpolate(sourceAxis, values, y);
}

double TKorMapBuilder::InterpolateRow(const TKorAxis& sourceAxis, std::int32_t row, const TKorTableData& source,
                                      double x) const {
  std::vector<double> values(static_cast<std::size_t>(std::max(sourceAxis.GetCount(), 0)));
  for (std::size_t i = 0; i < values.size(); ++i) values[i] = source.GetValue(static_cast<std::int32_t>(i), row);
  return Interpolate(sourceAxis, values, x);
}

void TKorMapBuilder::ResampleY(const TKorAxis& newAxis, const TKorAxis& sourceAxis, const TKorTableData& source,
                               TKorTableData& target) const {
  // Each target cell takes, from the same column of the source, the value at the new axis's point
  // for its row; the column index is used as it is, so the X grid is taken as unchanged.
  for (std::int32_t i = 0; i < target.GetYCount(); ++i) {
    for (std::int32_t j = 0; j < target.GetXCount(); ++j) {
      target.SetValue(j, i, InterpolateColumn(sourceAxis, j, source, newAxis.GetValue(i)));
    }
  }
}

void TKorMapBuilder::ResampleX(const TKorAxis& newAxis, const TKorAxis& sourceAxis, const TKorTableData& source,
                               TKorTableData& target) const {
  // Each target cell takes, from the same row of the source, the value at the new axis's point for
  // its column; the row index is used as it is.
  for (std::int32_t i = 0; i < target.GetXCount(); ++i) {
    for (std::int32_t j = 0; j < target.GetYCount(); ++j) {
      target.SetValue(i, j, InterpolateRow(sourceAxis, j, source, newAxis.GetValue(i)));
    }
  }
}

int TKorMapBuilder::ResampleTablesY(TKorDeviceMap& target, const TKorDeviceMap& source, TKorAxisKind kind,
                                    std::uint32_t position) const {
  platform::RecursiveLock lock = target.Guard();
  const TKorPosition* to = target.Positions.Find(position);
  const TKorPosition* from = source.Positions.Find(position);
  const TKorAxis* newAxis = target.Axes.Find(kByPositionAndKind, position, kind, 0);
  const TKorAxis* oldAxis = source.Axes.Find(kByPositionAndKind, position, kind, 0);
  // When any part is missing the tables stay as they are and the result is still 0.
  if (to == nullptr || from == nullptr || newAxis == nullptr || oldAxis == nullptr) return 0;
  // Every table of the target position that has a counterpart of the same identity in the source
  // is re-gridded along its rows.
  for (TKorTableData* table : to->Tables.Snapshot()) {
    if (const TKorTableData* counterpart = from->Tables.FindByID(table->MakeTableID(), false)) {
      ResampleY(*newAxis, *oldAxis, *counterpart, *table);
    }
  }
  return 0;
}

int TKorMapBuilder::ResampleTablesX(TKorDeviceMap& target, const TKorDeviceMap& source, TKorAxisKind kind,
                                    std::uint32_t position) const {
  platform::RecursiveLock lock = target.Guard();
  const TKorPosition* to = target.Positions.Find(position);
  const TKorPosition* from = source.Positions.Find(position);
  const TKorAxis* newAxis = target.Axes.Find(kByPositionAndKind, position, kind, 0);
  const TKorAxis* oldAxis = source.Axes.Find(kByPositionAndKind, position, kind, 0);
  if (to == nullptr || from == nullptr || newAxis == nullptr || oldAxis == nullptr) return 0;
  for (TKorTableData* table : to->Tables.Snapshot()) {
    // Only tables that have the new axis as X or Y axis are re-gridded.
    if (table->GetXAxis() != newAxis && table->GetYAxis() != newAxis) continue;
    if (const TKorTableData* counterpart = from->Tables.FindByID(table->MakeTableID(), false)) {
      ResampleX(*newAxis, *oldAxis, *counterpart, *table);
    }
  }
  return 0;
}

}  // namespace map
