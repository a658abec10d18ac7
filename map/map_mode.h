#pragma once

#include <cstdint>

namespace map {

// Layout of the tables of one kind.
using TKorTableLayout = std::uint8_t;
inline constexpr TKorTableLayout kLayoutNone = 0;
inline constexpr TKorTableLayout kLayoutBasic = 1;         // one table for all cylinders and gears
inline constexpr TKorTableLayout kLayoutCylinder = 2;      // one table per cylinder
inline constexpr TKorTableLayout kLayoutGear = 3;          // one table per gear
inline constexpr TKorTableLayout kLayoutCylinderGear = 4;  // one per cylinder and gear

// Combines the layout codes of several tables into one (Layout), and keeps
// five further codes for the map layout dialog, which compares two of these
// field by field.
class TKorMapMode {
 public:
  TKorMapMode() = default;
  virtual ~TKorMapMode() = default;
  TKorMapMode(const TKorMapMode&) = default;
  TKorMapMode& operator=(const TKorMapMode&) = default;

  TKorTableLayout Layout = 0;
  TKorTableLayout FuelLayout = 0;              // fuel on RPM x TPS
  TKorTableLayout IgnitionLayout = 0;          // ignition on RPM x TPS
  TKorTableLayout AutoTuneLayout = 0;          // Target AFR tables
  TKorTableLayout FuelPressureLayout = 0;      // fuel on RPM x Pressure
  TKorTableLayout IgnitionPressureLayout = 0;  // ignition on RPM x Pressure

  // The first code is taken as given; then per-cylinder and per-gear
  // combine to per-cylinder-and-gear, and 4 always wins.
  void AddLayout(TKorTableLayout code);
};

}  // namespace map
