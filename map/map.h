#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "map/device_map.h"
#include "platform/recursive_mutex.h"

namespace map {

// Where a map came from.
using TKorMapSource = std::uint8_t;
inline constexpr TKorMapSource kSourceNone = 0;     // new, cleared or edited
inline constexpr TKorMapSource kSourceFile = 1;     // map file or older-file import
inline constexpr TKorMapSource kSourceNetwork = 2;  // received from or sent to the module network

// The whole map: one device map per module type 1, 2, 3 and 6, created with
// the map and never removed, so the four getters never return nullptr.
//
// Locks are taken from the whole to its parts: the map, its device map
// list, a device map, that device map's lists, a position's table list.
// The transfers hold the map's lock for a whole transfer.
class TKorMap {
 public:
  TKorMap();
  // Deep copy: source, file name and every device map with its parts.
  TKorMap(const TKorMap& other);
  TKorMap& operator=(const TKorMap&) = delete;
  virtual ~TKorMap();

  static std::unique_ptr<TKorMap> CreateCopy(const TKorMap& other);

  void Lock() const { mutex_.lock(); }
  void Unlock() const { mutex_.unlock(); }
  [[nodiscard]] platform::RecursiveLock Guard() const { return platform::RecursiveLock(mutex_); }

  TKorDeviceMap* GetPrimaryMap() const { return DeviceMaps.Find(kModulePrimary); }
  TKorDeviceMap* GetSecondaryMap() const { return DeviceMaps.Find(kModuleSecondary); }
  TKorDeviceMap* GetIgnitionMap() const { return DeviceMaps.Find(kModuleIgnition); }
  TKorDeviceMap* GetQuenMap() const { return DeviceMaps.Find(kModuleQuen); }

  // Empties every device map and sets the source to 0; the file name stays.
  void Clear();
  // The map's device map of that module type when it has one (nothing is
  // copied), else a deep copy of the given device map, appended.
  TKorDeviceMap* AddDeviceMapCopy(const TKorDeviceMap& deviceMap);
  // The device map of that type, appended new when missing.
  TKorDeviceMap* GetOrCreateDeviceMap(std::uint8_t moduleType);

  // True when every device map is empty.
  bool IsEmpty() const;
  // Number of device maps that are not empty.
  std::int32_t GetUsedDeviceMapCount() const;
  bool HasTable(std::uint32_t position, std::uint8_t letter, std::int32_t yKind, std::int32_t xKind) const;
  // Module type of the device map whose positions hold that very table; 0
  // when none does.
  std::uint8_t GetTableModuleType(const TKorTableData* table) const;
  // In that module's device map and position, the first table of that
  // identity (module type not compared); nullptr when any part is missing.
  TKorTableData* FindTable(std::uint8_t moduleType, std::uint32_t position, const TKorTableID& id) const;
  // Keeps the part of the path after its last folder or drive separator.
  void SetFileName(const std::string& path);
  // The largest usage measure of the device maps (0 for an empty map).
  double GetTableMemoryUsage() const;
  double GetHeaderMemoryUsage() const;
  // True when the secondary device map has a trim table on RPM x TPS at the
  // position.
  bool HasSecondaryTrimTable(std::uint32_t position) const;

  TKorDeviceMapList DeviceMaps;
  TKorMapSource Source = kSourceNone;
  std::string FileName;

 private:
  mutable platform::RecursiveMutex mutex_;
};

}  // namespace map
