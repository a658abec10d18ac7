#pragma once

#include <cstdint>
#include <memory>
#include <span>

#include "map/axis.h"
#include "map/device_map.h"
#include "map/header.h"
#include "map/layout_block.h"
#include "map/map.h"
#include "map/table_data.h"

namespace map {

// Changes the structure of maps: creates and removes the headers and tables
// of one table kind in a layout, adds and removes the pressure and throttle
// axes, removes, keeps and copies map positions, and re-grids tables onto
// new axes by linear interpolation.
//
// Holds no state: create one for an operation (or a few) and free it. Every
// operation returns 0 unless its comment says otherwise.
//
// The structural operations leave addresses in a mixed state: RemoveTables
// renumbers every header, axis and table to ordinals, and NewTable gives a
// new table the byte offset after the existing tables. The writers assign
// real addresses when they store the map.
class TKorMapBuilder {
 public:
  TKorMapBuilder() = default;
  virtual ~TKorMapBuilder() = default;
  TKorMapBuilder(const TKorMapBuilder&) = delete;
  TKorMapBuilder& operator=(const TKorMapBuilder&) = delete;

  // --- Headers and tables -------------------------------------------------

  // A new header on the first axes of that position and kinds (either may
  // be missing); record byte 0 is the position with bits 6 and 7 set.
  // Letter, gear mask, code and address are 0; no table; in no list.
  std::unique_ptr<TKorHeader> NewHeader(const TKorDeviceMap& deviceMap, std::uint32_t position,
                                        TKorAxisKind yKind, TKorAxisKind xKind) const;
  // A new zeroed table on the header's axes, with the header's letter, the
  // device map's module type and layout block, and as its Address the table
  // bytes of the device map before it, appended to the position (created
  // when missing). The table is not linked to the header.
  TKorTableData* NewTable(TKorDeviceMap& deviceMap, std::uint32_t position, const TKorHeader& header) const;

  // Layouts 1 and 2: every gear of the layout block; 3 and 4: the gear's
  // bit (0 for a gear beyond the mask's eight bits); 0 for other layouts.
  std::uint8_t GetGearMask(const TKorDeviceMap& deviceMap, TKorTableLayout layout, std::int32_t gear) const;
  // Index of the n-th output (from 0, in output order) of that kind that
  // serves that cylinder; 0 when there is none.
  std::int32_t FindOutput(const TKorLayoutBlock& layout, std::uint8_t outputKind, std::int32_t n,
                          std::int32_t cylinder) const;
  // Table code of a header: fuel 208 + output, ignition 212 + output (index
  // a cylinder), Target AFR 124, integrator 122, trim 126 + index (an O2
  // sensor); -1 for any other letter.
  std::int32_t GetTableCode(const TKorDeviceMap& deviceMap, std::uint8_t letter, std::int32_t n,
                            std::int32_t index) const;
  // True when the letter is fuel or ignition and the output is of the
  // matching kind and serves the cylinder.
  bool IsOutputOfCylinder(const TKorLayoutBlock& layout, std::uint8_t letter, std::int32_t cylinder,
                          std::int32_t output) const;

  // Creates the headers and tables of one table kind in a layout (1 shared,
  // 2 per cylinder or O2 sensor, 3 per gear, 4 per both). Any other letter
  // than fuel, ignition, Target AFR, integrator and trim makes nothing.
  int AddTables(TKorDeviceMap& deviceMap, std::uint32_t position, TKorAxisKind yKind, TKorAxisKind xKind,
                std::uint8_t letter, TKorTableLayout layout) const;
  // Frees the position's tables of that letter bound to exactly the first
  // axes of that position and kinds, with every header that names them,
  // then renumbers the device map. Nothing when either axis is missing.
  int RemoveTables(TKorDeviceMap& deviceMap, std::uint32_t position, TKorAxisKind yKind, TKorAxisKind xKind,
                   std::uint8_t letter) const;
  int ReplaceTables(TKorDeviceMap& deviceMap, std::uint32_t position, TKorAxisKind yKind, TKorAxisKind xKind,
                    std::uint8_t letter, TKorTableLayout layout) const;
  // Frees every header whose Table is that table.
  void RemoveHeadersOfTable(TKorDeviceMap& deviceMap, const TKorTableData* table) const;

  // One shared ignition table on RPM x TPS.
  int AddIgnitionTable(TKorDeviceMap& deviceMap, std::uint32_t position) const;
  int RemovePressureTables(TKorDeviceMap& deviceMap, std::uint32_t position, std::uint8_t letter) const;
  int ReplacePressureTables(TKorDeviceMap& deviceMap, TKorTableLayout layout, std::uint8_t letter,
                            std::uint32_t position) const;
  // Target AFR, integrator and trim tables on RPM x TPS and RPM x Pressure.
  int RemoveAutoTuneTables(TKorDeviceMap& deviceMap, std::uint32_t position) const;
  int RemoveAllAutoTuneTables(TKorMap& map, std::uint32_t position) const;
  // Replaces the auto-tune tables by Target AFR in its layout and integrator
  // and trim in theirs, on RPM x the X kind.
  int AddAutoTuneTables(TKorDeviceMap& deviceMap, TKorTableLayout targetLayout, TKorAxisKind xKind,
                        std::uint32_t position, TKorTableLayout trimLayout) const;
  // Replaces the integrator and trim tables (on either load axis) by new
  // ones on RPM x the X kind in the layout.
  int AddTrimTables(TKorDeviceMap& deviceMap, TKorTableLayout layout, TKorAxisKind xKind,
                    std::uint32_t position) const;

  // --- Axes ----------------------------------------------------------------
  // The pressure axis operations refuse (-1, nothing changed) to free an
  // axis that a header or table of the device map still names: the caller
  // removes those tables first.

  // Frees the position's first pressure axis, if any.
  int RemovePressureAxis(TKorDeviceMap& deviceMap, std::uint32_t position) const;
  // Replaces it by a copy of the given axis (which keeps its own position
  // and address).
  int SetPressureAxis(TKorDeviceMap& deviceMap, std::uint32_t position, const TKorAxis& axis) const;
  // Replaces it by a new pressure axis of ten zero values at address 0.
  int AddPressureAxis(TKorDeviceMap& deviceMap, std::uint32_t position) const;
  // Appends a new throttle axis of ten zero values at address 0.
  int AddThrottleAxis(TKorDeviceMap& deviceMap, std::uint32_t position) const;
  // Appends a copy of the axis (its own position and address).
  int AddAxisCopy(TKorDeviceMap& deviceMap, const TKorAxis& axis) const;

  // --- Positions -------------------------------------------------------------

  // Frees the position's headers and axes, then the position with its tables.
  int RemovePosition(TKorDeviceMap& deviceMap, std::uint32_t position) const;
  int RemovePositionAll(TKorMap& map, std::uint32_t position) const;
  // Removes every other position of every device map.
  int KeepOnlyPosition(TKorMap& map, std::uint32_t position) const;
  // Copies axes, headers with their tables, and the name of a source
  // position into the target under a new number.
  int CopyPosition(TKorDeviceMap& target, const TKorDeviceMap& source, std::uint32_t sourceNumber,
                   std::uint32_t newNumber) const;
  // Removes the new number from every device map of the target, then copies
  // the source position into each device map whose module type the source
  // map also has.
  int CopyMapPosition(TKorMap& target, const TKorMap& source, std::uint32_t sourceNumber,
                      std::uint32_t newNumber) const;

  // --- Re-gridding -----------------------------------------------------------

  // Index of the first axis value at or above x; the count when none is.
  std::int32_t FindBreakpoint(const TKorAxis& axis, double x) const;
  // Linear interpolation of the values v at x along the axis, held at the
  // first and last value outside it; 0 for an empty axis.
  double Interpolate(const TKorAxis& axis, std::span<const double> values, double x) const;
  // Source column (cells (column, i)) interpolated along the source Y axis at y.
  double InterpolateColumn(const TKorAxis& sourceAxis, std::int32_t column, const TKorTableData& source,
                           double y) const;
  // Source row (cells (i, row)) interpolated along the source X axis at x.
  double InterpolateRow(const TKorAxis& sourceAxis, std::int32_t row, const TKorTableData& source, double x) const;
  // Fill the target by interpolating the source along Y (or X) at the new
  // axis's values. The source table has the target's size along the other axis.
  void ResampleY(const TKorAxis& newAxis, const TKorAxis& sourceAxis, const TKorTableData& source,
                 TKorTableData& target) const;
  void ResampleX(const TKorAxis& newAxis, const TKorAxis& sourceAxis, const TKorTableData& source,
                 TKorTableData& target) const;
  // Re-grid every table of the target position from the source table of the
  // same identity (module not compared), along the first axes of that kind
  // and position (the target's the new one). Nothing when either device
  // map lacks the position or the axis. ResampleTablesX handles only the
  // tables bound to the new axis.
  int ResampleTablesY(TKorDeviceMap& target, const TKorDeviceMap& source, TKorAxisKind kind,
                      std::uint32_t position) const;
  int ResampleTablesX(TKorDeviceMap& target, const TKorDeviceMap& source, TKorAxisKind kind,
                      std::uint32_t position) const;

  // O2 sensors the auto-tune tables are made for: the record's count, at
  // most 2 (the record documents 0 to 2, and the table codes of a third
  // sensor would run into other letters' codes).
  static std::int32_t SensorCount(const TKorDeviceMap& deviceMap);

 private:
  // True when a header or a table of the device map names the axis.
  static bool IsAxisInUse(const TKorDeviceMap& deviceMap, const TKorAxis* axis);
  static std::unique_ptr<TKorAxis> NewZeroAxis(std::uint32_t position, TKorAxisKind kind);
};

}  // namespace map
