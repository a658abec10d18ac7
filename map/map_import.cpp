/*
 * Converts an OVM map, loaded from a file or a stream, into a TKorMap with one position.
 * Conversion first builds an intermediate map: a throttle axis from the file's TPS values, an RPM
 * axis from the first table's RPM values, layout blocks derived from the fuel and ignition table
 * counts, and one header per table bound to both axes. The intermediate is then copied, each
 * copied device map's first TPS axis is set to ten fixed breakpoints, and the builder re-grids the
 * copy's tables from the intermediate, which still holds the file's own throttle values.
 */
#include "map/map_import.h"

namespace map {

namespace {

// These addresses serve only as keys for FindAxisByAddress within position 1; headers and the
// ignition device map's axis copies find the two axes by them.
constexpr std::uint32_t kThrottleAxisAddress = 1;
constexpr std::uint32_t kRPMAxisAddress = 2;
constexpr std::uint32_t kPosition = 1;

}  // namespace

TKorMapImport::TKorMapImport() : builder_(std::make_unique<TKorMapBuilder>()) {}
TKorMapImport::~TKorMapImport() = default;

// Null when the file fails to load; otherwise the result of Convert.
std::unique_ptr<TKorMap> TKorMapImport::Import(const std::string& fileName) {
  TOVMMap ovm;
  if (ovm.LoadFromFile(fileName) != 0) return nullptr;
  return Convert(ovm, fileName);
}

std::unique_ptr<TKorMap> TKorMapImport::ImportFromStream(TKorByteStream& stream, const std::string& fileName) {
  TOVMMap ovm;
  if (ovm.LoadFromStream(stream) != 0) return nullptr;
  return Convert(ovm, fileName);
}

// The intermediate must stay alive through Regrid, because the resampling reads its tables on the
// file's throttle values; only the copy is returned.
std::unique_ptr<TKorMap> TKorMapImport::Convert(const TOVMMap& ovm, const std::string& fileName) {
  TKorMap intermediate;
  intermediate.Source = kSourceFile;
  intermediate.SetFileName(fileName);
  TKorDeviceMap& primary = *intermediate.GetPrimaryMap();
  primary.MapID = ovm.MapID;
  primary.Positions.GetOrCreate(kPosition)->Name = ovm.Name;
  CreateThrottleAxis(ovm, primary);
  CreateRPMAxis(ovm, primary);
  if (ImportAllTables(ovm, intermediate) != 0) return nullptr;
  std::unique_ptr<TKorMap> copy = TKorMap::CreateCopy(intermediate);
  Regrid(*copy, intermediate);
  return copy;
}

TKorAxis* TKorMapImport::CreateThrottleAxis(const TOVMMap& ovm, TKorDeviceMap& deviceMap) const {
  auto axis = std::make_unique<TKorAxis>();
  axis->Position = kPosition;
  axis->Address = kThrottleAxisAddress;
  axis->SetKind(static_cast<std::uint8_t>(kAxisTPS));
  axis->SetCount(static_cast<std::uint8_t>(ovm.GetTPSCount()));
  for (std::int32_t i = 0; i < ovm.GetTPSCount(); ++i) axis->SetValue(i, ovm.GetTPS(i));
  TKorAxis* added = axis.get();
  deviceMap.Axes.Add(std::move(axis));
  return added;
}

TKorAxis* TKorMapImport::CreateRPMAxis(const TOVMMap& ovm, TKorDeviceMap& deviceMap) const {
  auto axis = std::make_unique<TKorAxis>();
  axis->Position = kPosition;
  axis->Address = kRPMAxisAddress;
  // A file without tables gives an empty axis of no kind.
  if (const TOVMTable* first = ovm.Tables.Get(0)) {
    axis->SetKind(static_cast<std::uint8_t>(kAxisRPM));
    axis->SetCount(static_cast<std::uint8_t>(first->GetRPMCount()));
    for (std::int32_t i = 0; i < first->GetRPMCount(); ++i) axis->SetValue(i, first->GetRPM(i));
  }
  TKorAxis* added = axis.get();
  deviceMap.Axes.Add(std::move(axis));
  return added;
}

void TKorMapImport::SetLayoutBlocks(const TOVMMap& ovm, TKorMap& map) const {
  const std::int32_t fuel = ovm.GetTableCount(kOVMTableFuel);
  const std::int32_t ignition = ovm.GetTableCount(kOVMTableIgnition);
  TKorLayoutBlock& primary = map.GetPrimaryMap()->LayoutBlock;
  // Channels are capped at four. For example, 3 fuel and 2 ignition tables give a sum of 5, so 4
  // channels: fuel on channels 0 to 2, and the ignition loop below reaches only channel 3, for
  // cylinder 0.
  primary.SetNumChannels(static_cast<std::uint8_t>(fuel + ignition < 5 ? fuel + ignition : 4));
  primary.SetNumCylinders(static_cast<std::uint8_t>(fuel));
  primary.SetNumGears(6);
  for (std::int32_t i = 0; i < fuel && i < 4; ++i) {
    primary.SetAssocCylinder(i, static_cast<std::uint8_t>(i));
    primary.SetChannelType(i, kOutputFuel);
  }
  // Ignition outputs follow the fuel outputs, and their cylinder count restarts at 0.
  for (std::int32_t i = fuel; i < fuel + ignition && i < 4; ++i) {
    primary.SetAssocCylinder(i, static_cast<std::uint8_t>(i - fuel));
    primary.SetChannelType(i, kOutputIgnition);
  }
  TKorLayoutBlock& ignitionBlock = map.GetIgnitionMap()->LayoutBlock;
  ignitionBlock.SetNumChannels(static_cast<std::uint8_t>(ignition));
  ignitionBlock.SetNumCylinders(static_cast<std::uint8_t>(ignition));
  ignitionBlock.SetNumGears(6);
  // The ignition module's block lists only ignition outputs, one per table, for the cases where
  // its own device map receives the ignition tables.
  for (std::int32_t i = 0; i < ignition && i < 4; ++i) {
    ignitionBlock.SetAssocCylinder(i, static_cast<std::uint8_t>(i));
    ignitionBlock.SetChannelType(i, kOutputIgnition);
  }
}

int TKorMapImport::ImportAllTables(const TOVMMap& ovm, TKorMap& map) const {
  SetLayoutBlocks(ovm, map);
  TKorDeviceMap& primary = *map.GetPrimaryMap();
  int result = ImportTables(ovm, primary, kPosition, kCodeFuel, kTableFuel, kOVMTableFuel);
  if (result != 0) return result;
  TKorDeviceMap* target = &primary;
  // With four or more fuel tables, every primary channel is fuel, so the ignition tables move to
  // the ignition device map.
  if (primary.LayoutBlock.GetNumCylinders() > 3) {
    target = map.GetIgnitionMap();
    target->Positions.GetOrCreate(kPosition);
    // The ignition module's tables lie on axes of its own device map.
    for (std::uint32_t address : {kThrottleAxisAddress, kRPMAxisAddress}) {
      if (const TKorAxis* axis = primary.FindAxisByAddress(address, kPosition)) {
        target->Axes.Add(TKorAxis::CreateCopy(*axis));
      }
    }
  }
  return ImportTables(ovm, *target, kPosition, kCodeIgnition, kTableIgnition, kOVMTableIgnition);
}

int TKorMapImport::ImportTables(const TOVMMap& ovm, TKorDeviceMap& deviceMap, std::uint32_t position,
                                std::uint8_t codeBase, std::uint8_t letter, std::uint8_t type) const {
  for (std::int32_t i = 0; i < ovm.GetTableCount(type) && i < 4; ++i) {
    // Without per-cylinder tables, every header reads source table 0, and all of them get the same
    // address, so they share one table.
    const std::int32_t d = ovm.PerCylinder == 1 ? i : 0;
    const TOVMTable* source = ovm.Tables.FindOfType(type, d);
    if (source == nullptr) continue;
    TKorHeader* header = CreateHeader(deviceMap, letter, static_cast<std::uint8_t>(codeBase + i));
    // For example, a type of 3 with d 1 gives address 25. Each source table therefore gets its own
    // address, which lets the lookup below reuse a table that an earlier header already created.
    const std::uint32_t address = static_cast<std::uint32_t>(type) * 8 + static_cast<std::uint32_t>(d);
    TKorPosition* found = deviceMap.Positions.GetOrCreate(position);
    TKorTableData* table = found->Tables.FindByAddress(address, position);
    if (table == nullptr) table = CreateTable(*source, deviceMap, *header, address);
    deviceMap.ApplyHeaderFlags(table, *header);
    header->Table = table;
  }
  return 0;
}

TKorHeader* TKorMapImport::CreateHeader(TKorDeviceMap& deviceMap, std::uint8_t letter, std::uint8_t code) const {
  auto header = std::make_unique<TKorHeader>();
  header->Position = kPosition;
  TKorHeaderRecord& record = header->GetRecord();
  // 0xC1 is position 1 with bits 6 and 7 set. Mask 63 sets the six low bits, matching the six
  // gears that SetLayoutBlocks configures.
  record.SetPositionByte(0xC1);
  record.SetTypeLetter(letter);
  record.SetGearMask(63);
  record.SetTableCode(code);
  header->XAxis = deviceMap.FindAxisByAddress(kThrottleAxisAddress, kPosition);
  header->YAxis = deviceMap.FindAxisByAddress(kRPMAxisAddress, kPosition);
  TKorHeader* added = header.get();
  deviceMap.Headers.Add(std::move(header));
  return added;
}

TKorTableData* TKorMapImport::CreateTable(const TOVMTable& source, TKorDeviceMap& deviceMap,
                                          const TKorHeader& header, std::uint32_t address) const {
  auto table = std::make_unique<TKorTableData>();
  table->ModuleType = kModulePrimary;
  table->SetTypeLetter(header.GetTypeLetter());
  table->SetXAxis(header.XAxis);
  table->SetYAxis(header.YAxis);
  table->Address = address;
  table->Position = kPosition;
  table->SetLayoutBlock(&deviceMap.LayoutBlock);
  // The RPM count comes from the header's Y axis, so a null Y axis copies no cells.
  const std::int32_t rpmCount = header.YAxis != nullptr ? header.YAxis->GetCount() : 0;
  for (std::int32_t x = 0; x < table->GetXCount(); ++x) {
    // Source cells are stored throttle-major: with 12 RPM values, cell (x 2, y 3) is source cell 2
    // * 12 + 3 = 27.
    for (std::int32_t y = 0; y < rpmCount; ++y) table->SetValue(x, y, source.GetCell(x * rpmCount + y));
  }
  TKorTableData* added = table.get();
  deviceMap.Positions.GetOrCreate(kPosition)->Tables.Add(std::move(table));
  return added;
}

void TKorMapImport::Regrid(TKorMap& copy, const TKorMap& intermediate) const {
  for (TKorDeviceMap* deviceMap : copy.DeviceMaps.Snapshot()) {
    TKorAxis* axis = deviceMap->Axes.Find(kAxisByKind, 0, kAxisTPS, 0);
    if (axis == nullptr) continue;
    // Only the copy's axis changes. The matching axis in the intermediate keeps the file's values,
    // and the tables are interpolated from it onto these ten.
    axis->SetCount(10);
    for (std::int32_t i = 0; i < 10; ++i) axis->SetValue(i, kThrottleBreakpoints[i]);
    // When no intermediate device map has this module type, the tables are rebound but not
    // resampled.
    const TKorDeviceMap* source = intermediate.DeviceMaps.Find(deviceMap->ModuleType);
    for (const TKorPosition* position : deviceMap->Positions.Snapshot()) {
      for (TKorTableData* table : position->Tables.Snapshot()) {
        if (table->GetXAxis() == axis) table->SetXAxis(axis);
        if (table->GetYAxis() == axis) table->SetYAxis(axis);
      }
      // ResampleTablesX refills only the tables bound to this new TPS axis, which is why they are
      // rebound to it above.
      if (source != nullptr) builder_->ResampleTablesX(*deviceMap, *source, kAxisTPS, position->Number);
    }
  }
}

}  // namespace map
