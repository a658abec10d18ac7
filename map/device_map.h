#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "map/axis.h"
#include "map/header.h"
#include "map/layout_block.h"
#include "map/map_mode.h"
#include "map/object_list.h"
#include "map/position.h"
#include "map/table_data.h"
#include "platform/recursive_mutex.h"

namespace map {

// Module types a map addresses.
inline constexpr std::uint8_t kModulePrimary = 1;
inline constexpr std::uint8_t kModuleSecondary = 2;
inline constexpr std::uint8_t kModuleIgnition = 3;
inline constexpr std::uint8_t kModuleQuen = 6;

// Sizes of the module's table area and directory area, the bases of the
// usage measures.
inline constexpr double kTableAreaBytes = 24574.0;
inline constexpr double kDirectoryAreaBytes = 2046.0;

// The map of one module: its headers, axes and positions (with their
// tables), its output layout and its O2 sensor record. Headers refer to
// axes and tables of the same device map; tables refer to its axes and its
// layout block.
class TKorDeviceMap {
 public:
  TKorDeviceMap();
  virtual ~TKorDeviceMap();
  TKorDeviceMap(const TKorDeviceMap&) = delete;
  TKorDeviceMap& operator=(const TKorDeviceMap&) = delete;

  // Deep copy: layout block, O2 record, module type, map id, every axis,
  // and every header with the tables it reaches (a table shared by several
  // headers is copied once). Positions without tables and tables no header
  // refers to are not copied.
  static std::unique_ptr<TKorDeviceMap> CreateCopy(const TKorDeviceMap& source);
  // Makes this device map a deep copy of another under the given module type.
  void Assign(const TKorDeviceMap& source, std::uint8_t moduleType);
  // Appends a copy of every axis of the source.
  void CopyAxes(const TKorDeviceMap& source);
  // Appends a copy of every header of the source with its table; axes are
  // resolved among this device map's axes by position, address and kind.
  void CopyHeaders(const TKorDeviceMap& source);

  // Copy one position of the source under a new number; each returns 0.
  int CopyPositionAxes(const TKorDeviceMap& source, std::uint32_t newNumber, std::uint32_t sourceNumber);
  int CopyPositionHeaders(const TKorDeviceMap& source, std::uint32_t newNumber, std::uint32_t sourceNumber);
  int CopyPositionName(const TKorDeviceMap& source, std::uint32_t newNumber, std::uint32_t sourceNumber);

  // Frees positions, headers and axes and zeroes the layout block and O2
  // record; module type and map id stay.
  void Clear();

  void Lock() const { mutex_.lock(); }
  void Unlock() const { mutex_.unlock(); }
  [[nodiscard]] platform::RecursiveLock Guard() const { return platform::RecursiveLock(mutex_); }

  // Gives every header, then every axis, then every table a consecutive
  // ordinal from 0 in its Address.
  void RenumberObjects();

  bool IsEmpty() const;  // no position
  std::int32_t GetTableCount() const;
  bool HasTable(std::uint32_t position, std::uint8_t letter, std::int32_t yKind, std::int32_t xKind) const;
  TKorTableLayout GetTableLayout(std::uint32_t position, std::uint8_t letter, std::int32_t yKind,
                                 std::int32_t xKind) const;
  bool HasNonZeroTable(std::uint32_t position, std::uint8_t letter, std::int32_t yKind, std::int32_t xKind) const;

  // Sum of the cell bytes of every table.
  std::int64_t GetTableBytes() const;
  // How full the module's table area would be, in per cent.
  double GetTableMemoryUsage() const;
  // How full the module's directory area (headers and axes) would be, in per cent.
  double GetHeaderMemoryUsage() const;

  // "Primary Module", "Secondary Module", "Ignition Module" or empty.
  std::string GetModuleName() const;

  // Spacing of the first RPM axis of the position: its second value minus
  // its first, truncated; 0 without such an axis of two values or more.
  std::int32_t GetRPMStep(std::uint32_t position) const;
  // Respaces that axis from its first value up to its last in the given
  // step and re-grids every table on it (their cells all become 0).
  void SetRPMStep(std::uint32_t position, std::int32_t step);

  // Sets a table's cylinder and gear flags from one of its headers (flags are
  // only ever set here, so a shared table ends with the union).
  void ApplyHeaderFlags(TKorTableData* table, const TKorHeader& header) const;

  // The last axis with that address and position, or nullptr.
  TKorAxis* FindAxisByAddress(std::uint32_t address, std::uint32_t position) const;
  // A table of any position with that address and position, or nullptr.
  TKorTableData* FindTableByAddress(std::uint32_t address, std::uint32_t position) const;

  // True when one of the layout block's outputs is an ignition output.
  bool HasIgnitionOutputs() const;

  TKorHeaderList Headers;
  TKorAxisList Axes;
  TKorPositionList Positions;
  std::uint8_t ModuleType = 0;
  std::uint32_t MapID = 0;
  TKorLayoutBlock LayoutBlock;
  TKorWidebandBlock WidebandConfig;

 private:
  // The position with that number, or a copy (number, name, mode) of the
  // source's position numbered sourceNumber renumbered to number.
  TKorPosition* PositionFor(const TKorDeviceMap& source, std::uint32_t sourceNumber, std::uint32_t number);

  mutable platform::RecursiveMutex mutex_;
};

// The device maps of one map; owns them.
class TKorDeviceMapList : public TKorObjectList<TKorDeviceMap> {
 public:
  // The first device map of that module type, or nullptr.
  TKorDeviceMap* Find(std::uint8_t moduleType) const;
};

}  // namespace map
