/*
 * Keeps the whole map as one device map per module type and answers questions across them. Both
 * constructors first make the device maps of the four types in kModuleTypes, so a copy
 * deep-assigns each of the other map's device maps into an existing one of the same type rather
 * than appending. Most queries walk DeviceMaps.Snapshot() and combine the per-device-map answers
 * as any, all, a count or a maximum. Clear, AddDeviceMapCopy, GetOrCreateDeviceMap and the queries
 * IsEmpty and GetUsedDeviceMapCount hold the map's recursive lock; HasTable, FindTable,
 * GetTableModuleType and the usage measures take none.
 */
#include "map/map.h"

#include <algorithm>

namespace map {

namespace {

// The constructors walk these in this order, so the device maps are appended in this order too.
constexpr std::uint8_t kModuleTypes[] = {kModulePrimary, kModuleSecondary, kModuleIgnition, kModuleQuen};

}  // namespace

TKorMap::TKorMap() {
  for (std::uint8_t type : kModuleTypes) GetOrCreateDeviceMap(type);
}

TKorMap::TKorMap(const TKorMap& other) {
  // Only the source map is locked here; this map's own lock is taken inside each
  // GetOrCreateDeviceMap call.
  platform::RecursiveLock lock = other.Guard();
  Source = other.Source;
  FileName = other.FileName;
  for (std::uint8_t type : kModuleTypes) {
    TKorDeviceMap* target = GetOrCreateDeviceMap(type);
    // The target always exists at this point; when the source lacks that type, the new device map
    // stays empty with only its module type set.
    if (const TKorDeviceMap* source = other.DeviceMaps.Find(type)) target->Assign(*source, type);
  }
}

TKorMap::~TKorMap() {
  platform::RecursiveLock lock(mutex_);
  DeviceMaps.Clear();
}

std::unique_ptr<TKorMap> TKorMap::CreateCopy(const TKorMap& other) { return std::make_unique<TKorMap>(other); }

void TKorMap::Clear() {
  platform::RecursiveLock lock(mutex_);
  // Each device map is emptied but kept, so the four getters still return non-null after a Clear.
  for (TKorDeviceMap* deviceMap : DeviceMaps.Snapshot()) deviceMap->Clear();
  Source = kSourceNone;
}

TKorDeviceMap* TKorMap::AddDeviceMapCopy(const TKorDeviceMap& deviceMap) {
  platform::RecursiveLock lock(mutex_);
  // For types 1, 2, 3 and 6, which the constructors always create, this returns the existing
  // device map and copies nothing; only other types get a copy.
  if (TKorDeviceMap* existing = DeviceMaps.Find(deviceMap.ModuleType)) return existing;
  std::unique_ptr<TKorDeviceMap> copy = TKorDeviceMap::CreateCopy(deviceMap);
  TKorDeviceMap* added = copy.get();
  DeviceMaps.Add(std::move(copy));
  return added;
}

TKorDeviceMap* TKorMap::GetOrCreateDeviceMap(std::uint8_t moduleType) {
  platform::RecursiveLock lock(mutex_);
  if (TKorDeviceMap* existing = DeviceMaps.Find(moduleType)) return existing;
  auto deviceMap = std::make_unique<TKorDeviceMap>();
  deviceMap->ModuleType = moduleType;
  TKorDeviceMap* added = deviceMap.get();
  DeviceMaps.Add(std::move(deviceMap));
  return added;
}

bool TKorMap::IsEmpty() const {
  platform::RecursiveLock lock(mutex_);
  for (const TKorDeviceMap* deviceMap : DeviceMaps.Snapshot()) {
    if (!deviceMap->IsEmpty()) return false;
  }
  return true;
}

std::int32_t TKorMap::GetUsedDeviceMapCount() const {
  platform::RecursiveLock lock(mutex_);
  std::int32_t count = 0;
  for (const TKorDeviceMap* deviceMap : DeviceMaps.Snapshot()) {
    if (!deviceMap->IsEmpty()) ++count;
  }
  return count;
}

bool TKorMap::HasTable(std::uint32_t position, std::uint8_t letter, std::int32_t yKind, std::int32_t xKind) const {
  for (const TKorDeviceMap* deviceMap : DeviceMaps.Snapshot()) {
    if (deviceMap->HasTable(position, letter, yKind, xKind)) return true;
  }
  return false;
}

std::uint8_t TKorMap::GetTableModuleType(const TKorTableData* table) const {
  if (table == nullptr) return 0;
  for (const TKorDeviceMap* deviceMap : DeviceMaps.Snapshot()) {
    for (const TKorPosition* position : deviceMap->Positions.Snapshot()) {
      // IndexOf compares by identity, so a table with equal contents in another device map does
      // not match; a null table returns 0 before any search.
      if (position->Tables.IndexOf(table) >= 0) return deviceMap->ModuleType;
    }
  }
  return 0;
}

TKorTableData* TKorMap::FindTable(std::uint8_t moduleType, std::uint32_t position, const TKorTableID& id) const {
  const TKorDeviceMap* deviceMap = DeviceMaps.Find(moduleType);
  if (deviceMap == nullptr) return nullptr;
  const TKorPosition* found = deviceMap->Positions.Find(position);
  if (found == nullptr) return nullptr;
  return found->Tables.FindByID(id, false);
}

void TKorMap::SetFileName(const std::string& path) {
  // Backslash, slash and colon all count as separators: "C:\maps\a.map" and "C:a.map" both give
  // "a.map", a path ending in a separator gives an empty name, and a path with none is kept whole.
  const std::size_t separator = path.find_last_of("\\/:");
  FileName = separator == std::string::npos ? path : path.substr(separator + 1);
}

double TKorMap::GetTableMemoryUsage() const {
  double usage = 0.0;
  // The busiest module decides: device maps at 12.5, 40 and 0 per cent give 40.
  for (const TKorDeviceMap* deviceMap : DeviceMaps.Snapshot()) usage = std::max(usage, deviceMap->GetTableMemoryUsage());
  return usage;
}

double TKorMap::GetHeaderMemoryUsage() const {
  double usage = 0.0;
  for (const TKorDeviceMap* deviceMap : DeviceMaps.Snapshot()) {
    usage = std::max(usage, deviceMap->GetHeaderMemoryUsage());
  }
  return usage;
}

bool TKorMap::HasSecondaryTrimTable(std::uint32_t position) const {
  const TKorDeviceMap* secondary = GetSecondaryMap();
  // Trim is looked up with RPM as Y kind and TPS as X kind, following HasTable's (yKind, xKind)
  // order.
  return secondary != nullptr && secondary->HasTable(position, kTableTrim, kAxisRPM, kAxisTPS);
}

}  // namespace map
