/*
 * A device map owns three lists: positions (each with its tables), axes, and headers. Each header
 * points at one axis per direction and at one table. Copy operations rebuild those pointers by
 * looking up the copied axes by position, kind and address, so axes have to be copied before
 * headers. Within one copy call, a source table shared by several headers is copied once, and
 * ApplyHeaderFlags adds cylinder and gear flags from each of those headers. The mutex is recursive
 * because locked methods, such as Assign calling CopyAxes, lock it again.
 */
#include "map/device_map.h"

#include <algorithm>
#include <cmath>
#include <unordered_map>

namespace map {

namespace {

// Source tables already copied in one copy operation, by object.
using TableCopies = std::unordered_map<const TKorTableData*, TKorTableData*>;

// An exact match on all three criteria ties a copied header to the copy of its own axis.
constexpr TKorAxisCriteria kAllCriteria = kAxisByPosition | kAxisByAddress | kAxisByKind;

// Cylinder masks of the O2 sensor record selected by the auto-tune table
// codes: the first code of the letter selects sensor 0, the second sensor 1.
int SensorOfAutoTuneCode(std::uint8_t letter, std::uint8_t code) {
  // When the letter is none of the three, first stays 0, so codes 0 and 1 would give 0 and 1. For
  // kTableTargetAFR, code kCodeTargetAFR + 1 gives sensor 1, and any other code gives -1.
  std::uint8_t first = 0;
  if (letter == kTableTargetAFR) first = kCodeTargetAFR;
  if (letter == kTableIntegrator) first = kCodeIntegrator;
  if (letter == kTableTrim) first = kCodeTrim;
  if (code == first) return 0;
  if (code == first + 1) return 1;
  return -1;
}

}  // namespace

TKorDeviceMap::TKorDeviceMap() = default;

TKorDeviceMap::~TKorDeviceMap() {
  platform::RecursiveLock lock(mutex_);
  Positions.Clear();
  Axes.Clear();
  Headers.Clear();
}

std::unique_ptr<TKorDeviceMap> TKorDeviceMap::CreateCopy(const TKorDeviceMap& source) {
  auto copy = std::make_unique<TKorDeviceMap>();
  copy->Assign(source, source.ModuleType);
  return copy;
}

void TKorDeviceMap::Assign(const TKorDeviceMap& source, std::uint8_t moduleType) {
  platform::RecursiveLock lock(mutex_);
  // Self-assignment only changes the module type and then retags the tables below.
  if (&source == this) {
    ModuleType = moduleType;
  } else {
    Positions.Clear();
    Headers.Clear();
    Axes.Clear();
    LayoutBlock = source.LayoutBlock;
    WidebandConfig = source.WidebandConfig;
    ModuleType = moduleType;
    MapID = source.MapID;
    // Axes are copied before headers because CopyHeaders looks them up. Positions reach the copy
    // only through CopyHeaders.
    CopyAxes(source);
    CopyHeaders(source);
    // When the module type is unchanged, the tables are not retagged.
    if (moduleType == source.ModuleType) return;
  }
  // The tables now belong to a device map of another module type.
  for (TKorPosition* position : Positions.Snapshot()) {
    for (TKorTableData* table : position->Tables.Snapshot()) table->ModuleType = moduleType;
  }
}

void TKorDeviceMap::CopyAxes(const TKorDeviceMap& source) {
  platform::RecursiveLock lock(mutex_);
  // Appends without clearing. Assign clears the list first.
  for (const TKorAxis* axis : source.Axes.Snapshot()) Axes.Add(TKorAxis::CreateCopy(*axis));
}

TKorPosition* TKorDeviceMap::PositionFor(const TKorDeviceMap& source, std::uint32_t sourceNumber,
                                         std::uint32_t number) {
  // Reuses a target position that already has this number. Otherwise it copies the source position
  // sourceNumber, or makes a blank one if there is none, and gives it number.
  if (TKorPosition* found = Positions.Find(number)) return found;
  std::unique_ptr<TKorPosition> position;
  if (const TKorPosition* original = source.Positions.Find(sourceNumber)) {
    position = TKorPosition::CreateCopy(*original);
  } else {
    position = std::make_unique<TKorPosition>();
  }
  position->Number = number;
  TKorPosition* added = position.get();
  Positions.Add(std::move(position));
  return added;
}

void TKorDeviceMap::CopyHeaders(const TKorDeviceMap& source) {
  platform::RecursiveLock lock(mutex_);
  TableCopies copies;
  for (const TKorHeader* original : source.Headers.Snapshot()) {
    std::unique_ptr<TKorHeader> header = TKorHeader::CreateCopy(*original);
    // The lookup yields nullptr when the matching axis was not copied first.
    if (const TKorAxis* x = original->XAxis) {
      header->XAxis = Axes.Find(kAllCriteria, x->Position, x->GetKind(), x->Address);
    }
    if (const TKorAxis* y = original->YAxis) {
      header->YAxis = Axes.Find(kAllCriteria, y->Position, y->GetKind(), y->Address);
    }
    if (const TKorTableData* table = original->Table) {
      // The first lookup inserts nullptr; the slot is filled once the table has been copied.
      TKorTableData*& copy = copies[table];
      if (copy == nullptr) {
        TKorPosition* position = PositionFor(source, table->Position, table->Position);
        std::unique_ptr<TKorTableData> made =
            TKorTableData::CreateCopy(*table, &LayoutBlock, header->YAxis, header->XAxis);
        copy = made.get();
        position->Tables.Add(std::move(made));
      }
      header->Table = copy;
      // Each header sharing the table adds its flags. Two fuel headers for different cylinders on
      // one table leave both cylinder flags set.
      ApplyHeaderFlags(copy, *header);
    }
    Headers.Add(std::move(header));
  }
}

int TKorDeviceMap::CopyPositionAxes(const TKorDeviceMap& source, std::uint32_t newNumber,
                                    std::uint32_t sourceNumber) {
  platform::RecursiveLock lock(mutex_);
  for (const TKorAxis* axis : source.Axes.Snapshot()) {
    if (axis->Position != sourceNumber) continue;
    // Skips an axis when this map already has one at newNumber with the same address. Kind is not
    // compared. The method always returns 0.
    if (Axes.Find(kAxisByPosition | kAxisByAddress, newNumber, 0, axis->Address) != nullptr) continue;
    std::unique_ptr<TKorAxis> copy = TKorAxis::CreateCopy(*axis);
    copy->Position = newNumber;
    Axes.Add(std::move(copy));
  }
  return 0;
}

int TKorDeviceMap::CopyPositionHeaders(const TKorDeviceMap& source, std::uint32_t newNumber,
                                       std::uint32_t sourceNumber) {
  platform::RecursiveLock lock(mutex_);
  TableCopies copies;
  // Needs CopyPositionAxes to have run for newNumber first, or the axis lookups below find
  // nothing.
  for (const TKorHeader* original : source.Headers.Snapshot()) {
    if (original->Position != sourceNumber) continue;
    std::unique_ptr<TKorHeader> header = TKorHeader::CreateCopy(*original);
    header->Position = newNumber;
    TKorHeaderRecord& record = header->GetRecord();
    // The low six bits hold the position and the top two are kept. Byte 0xC5 with newNumber 3
    // becomes 0xC3, and newNumber 65 is stored as 1.
    record.SetPositionByte(static_cast<std::uint8_t>((newNumber & 0x3Fu) | (record.GetPositionByte() & 0xC0u)));
    if (const TKorAxis* x = original->XAxis) {
      header->XAxis = Axes.Find(kAllCriteria, newNumber, x->GetKind(), x->Address);
    }
    if (const TKorAxis* y = original->YAxis) {
      header->YAxis = Axes.Find(kAllCriteria, newNumber, y->GetKind(), y->Address);
    }
    if (const TKorTableData* table = original->Table) {
      // Called for every table, but the target position is created only once and is then found by
      // newNumber.
      TKorPosition* position = PositionFor(source, sourceNumber, newNumber);
      TKorTableData*& copy = copies[table];
      if (copy == nullptr) {
        std::unique_ptr<TKorTableData> made =
            TKorTableData::CreateCopy(*table, &LayoutBlock, header->YAxis, header->XAxis);
        made->Position = newNumber;
        copy = made.get();
        position->Tables.Add(std::move(made));
      }
      header->Table = copy;
      ApplyHeaderFlags(copy, *header);
    }
    Headers.Add(std::move(header));
  }
  return 0;
}

int TKorDeviceMap::CopyPositionName(const TKorDeviceMap& source, std::uint32_t newNumber,
                                    std::uint32_t sourceNumber) {
  platform::RecursiveLock lock(mutex_);
  TKorPosition* target = Positions.Find(newNumber);
  const TKorPosition* original = source.Positions.Find(sourceNumber);
  // Only copies the name when both positions exist, so it belongs after the headers have created
  // the target position.
  if (target != nullptr && original != nullptr) target->Name = original->Name;
  return 0;
}

void TKorDeviceMap::Clear() {
  platform::RecursiveLock lock(mutex_);
  Headers.Clear();
  Positions.Clear();
  Axes.Clear();
  // ModuleType and MapID are kept.
  LayoutBlock = TKorLayoutBlock{};
  WidebandConfig = TKorWidebandBlock{};
}

void TKorDeviceMap::RenumberObjects() {
  platform::RecursiveLock lock(mutex_);
  // One counter runs across headers, then axes, then tables. With 3 headers, 2 axes and 4 tables,
  // the addresses are 0–2, 3–4 and 5–8.
  std::uint32_t counter = 0;
  for (TKorHeader* header : Headers.Snapshot()) header->Address = counter++;
  for (TKorAxis* axis : Axes.Snapshot()) axis->Address = counter++;
  for (TKorPosition* position : Positions.Snapshot()) {
    for (TKorTableData* table : position->Tables.Snapshot()) table->Address = counter++;
  }
}

// Only positions count; headers or axes alone do not make the map non-empty.
bool TKorDeviceMap::IsEmpty() const { return Positions.Count() == 0; }

std::int32_t TKorDeviceMap::GetTableCount() const {
  std::int32_t count = 0;
  for (const TKorPosition* position : Positions.Snapshot()) count += position->Tables.Count();
  return count;
}

bool TKorDeviceMap::HasTable(std::uint32_t position, std::uint8_t letter, std::int32_t yKind,
                             std::int32_t xKind) const {
  const TKorPosition* found = Positions.Find(position);
  return found != nullptr && found->HasTable(letter, yKind, xKind);
}

TKorTableLayout TKorDeviceMap::GetTableLayout(std::uint32_t position, std::uint8_t letter, std::int32_t yKind,
                                              std::int32_t xKind) const {
  const TKorPosition* found = Positions.Find(position);
  return found != nullptr ? found->GetTableLayout(letter, yKind, xKind) : kLayoutNone;
}

bool TKorDeviceMap::HasNonZeroTable(std::uint32_t position, std::uint8_t letter, std::int32_t yKind,
                                    std::int32_t xKind) const {
  const TKorPosition* found = Positions.Find(position);
  return found != nullptr && found->HasNonZeroTable(letter, yKind, xKind);
}

std::int64_t TKorDeviceMap::GetTableBytes() const {
  std::int64_t bytes = 0;
  for (const TKorPosition* position : Positions.Snapshot()) {
    for (const TKorTableData* table : position->Tables.Snapshot()) bytes += table->GetCellBytes();
  }
  return bytes;
}

double TKorDeviceMap::GetTableMemoryUsage() const {
  const std::int64_t bytes = GetTableBytes();
  // Percentage of kTableAreaBytes taken by all tables' cells.
  if (bytes == 0) return 0.0;
  return static_cast<double>(bytes) / kTableAreaBytes * 100.0;
}

double TKorDeviceMap::GetHeaderMemoryUsage() const {
  // Each header costs 16 bytes and each axis 4 plus its values. Ten headers and one two-byte axis
  // of 20 values come to 160 + 4 + 40 = 204 bytes.
  std::int64_t bytes = 16 * static_cast<std::int64_t>(Headers.Count());
  for (const TKorAxis* axis : Axes.Snapshot()) bytes += 4 + axis->GetValueBytes();
  if (bytes == 0) return 0.0;
  return static_cast<double>(bytes) / kDirectoryAreaBytes * 100.0;
}

std::string TKorDeviceMap::GetModuleName() const {
  switch (ModuleType) {
    case kModulePrimary:
      return "Primary Module";
    case kModuleSecondary:
      return "Secondary Module";
    case kModuleIgnition:
      return "Ignition Module";
    // An unknown module type gives an empty name.
    default:
      return {};
  }
}

std::int32_t TKorDeviceMap::GetRPMStep(std::uint32_t position) const {
  const TKorAxis* axis = Axes.Find(kAxisByPosition | kAxisByKind, position, kAxisRPM, 0);
  if (axis == nullptr || axis->GetValidCount() < 2) return 0;
  // The spacing of the first two values, truncated: 500 and 750 give 250. The rest of the axis is
  // not checked for even spacing.
  return static_cast<std::int32_t>(std::trunc(axis->GetValue(1) - axis->GetValue(0)));
}

void TKorDeviceMap::SetRPMStep(std::uint32_t position, std::int32_t step) {
  platform::RecursiveLock lock(mutex_);
  if (step <= 0 || step == GetRPMStep(position)) return;
  TKorAxis* axis = Axes.Find(kAxisByPosition | kAxisByKind, position, kAxisRPM, 0);
  // An axis of fewer than two values has no spacing to change; re-gridding
  // its tables would only throw their values away.
  if (axis == nullptr || axis->GetValidCount() < 2) return;
  const std::int64_t first = static_cast<std::int64_t>(std::trunc(axis->GetValue(0)));
  const std::int64_t last = static_cast<std::int64_t>(std::trunc(axis->GetValue(axis->GetValidCount() - 1)));
  // A descending axis would give a negative count.
  if (last < first) return;
  // The axis is rebuilt from first in steps of step. 500..6500 with step 250 gives n = 24 and 25
  // values ending at 6500. 500..6400 with step 250 gives n = 23, so the last value becomes 6250.
  // Requiring n below capacity keeps n + 1 values within the capacity.
  const std::int64_t n = (last - first) / step;
  if (n >= axis->GetMaxCount()) return;
  axis->SetCount(static_cast<std::uint8_t>(n + 1));
  for (std::int64_t i = 0; i <= n; ++i) {
    axis->SetValue(static_cast<std::int32_t>(i), static_cast<double>(first + i * step));
  }
  for (TKorPosition* p : Positions.Snapshot()) {
    for (TKorTableData* table : p->Tables.Snapshot()) {
      // Tables are matched by pointer, so only tables bound to this very axis object are set
      // again.
      if (table->GetXAxis() == axis) table->SetXAxis(axis);
      if (table->GetYAxis() == axis) table->SetYAxis(axis);
    }
  }
}

void TKorDeviceMap::ApplyHeaderFlags(TKorTableData* table, const TKorHeader& header) const {
  if (table == nullptr) return;
  const TKorLayoutBlock& layout = LayoutBlock;
  const std::uint8_t letter = header.GetTypeLetter();
  const std::uint8_t code = header.GetTableCode();
  // Fuel and ignition codes within four of their base pick the associated cylinder from the
  // layout. Other codes fall back to cylinder 0. A flag is set only below both the cylinder count
  // and 4.
  if (letter == kTableFuel || letter == kTableIgnition) {
    const std::uint8_t base = letter == kTableFuel ? kCodeFuel : kCodeIgnition;
    int cylinder = 0;
    if (code >= base && code < base + 4) cylinder = layout.GetAssocCylinder(code - base);
    if (cylinder < layout.GetNumCylinders() && cylinder < 4) table->SetCylinderFlag(cylinder, 1);
  } else if (letter == kTableTargetAFR || letter == kTableIntegrator || letter == kTableTrim) {
    const int sensor = SensorOfAutoTuneCode(letter, code);
    // Each set bit n of the sensor's cylinder mask flags layout cylinder GetAssocCylinder(n). A
    // code that matches no sensor gives an empty mask.
    const std::uint8_t mask = sensor < 0 ? 0 : WidebandConfig.GetCylinderMask(sensor);
    for (int n = 0; n < 4; ++n) {
      if ((mask & (1u << n)) == 0) continue;
      const int cylinder = layout.GetAssocCylinder(n);
      if (cylinder < 4) table->SetCylinderFlag(cylinder, 1);
    }
  } else if (letter == kTableO2Offset) {
    // The O2 offset code picks flag 0 or 1 directly, without the layout.
    if (code == kCodeO2Offset) table->SetCylinderFlag(0, 1);
    if (code == kCodeO2Offset + 1) table->SetCylinderFlag(1, 1);
  }
  // The mask has eight bits and the table six gear flags.
  const int gears = std::min<int>(layout.GetNumGears(), 8);
  // Flags are only ever set, never cleared, so several headers combine as an OR.
  for (int n = 0; n < gears; ++n) {
    if ((header.GetGearMask() & (1u << n)) != 0) table->SetGearFlag(n, 1);
  }
}

TKorAxis* TKorDeviceMap::FindAxisByAddress(std::uint32_t address, std::uint32_t position) const {
  TKorAxis* found = nullptr;
  for (TKorAxis* axis : Axes.Snapshot()) {
    // Does not stop at a match, so the last matching axis wins, unlike TKorAxisList::Find.
    if (axis->Address == address && axis->Position == position) found = axis;
  }
  return found;
}

TKorTableData* TKorDeviceMap::FindTableByAddress(std::uint32_t address, std::uint32_t position) const {
  for (const TKorPosition* p : Positions.Snapshot()) {
    // Returns the first table found across positions in list order.
    if (TKorTableData* table = p->Tables.FindByAddress(address, position)) return table;
  }
  return nullptr;
}

bool TKorDeviceMap::HasIgnitionOutputs() const {
  for (int n = 0; n < 4; ++n) {
    // Checks only the first four output channels.
    if (LayoutBlock.GetChannelType(n) == kOutputIgnition) return true;
  }
  return false;
}

TKorDeviceMap* TKorDeviceMapList::Find(std::uint8_t moduleType) const {
  // Returns the first map of the given module type, searched under the list's lock.
  platform::RecursiveLock lock = Guard();
  for (std::int32_t i = 0; i < Count(); ++i) {
    TKorDeviceMap* deviceMap = Get(i);
    if (deviceMap != nullptr && deviceMap->ModuleType == moduleType) return deviceMap;
  }
  return nullptr;
}

}  // namespace map
