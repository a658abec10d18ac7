/*
 * Computes layout choices for one map position and builds the resulting map. InitialLayouts reads
 * the layouts a map holds. LayoutOffers narrows each layout list by positions, O2 sensors,
 * cylinders and Target AFR tables. BuildAdvanceDemoteMap copies the source and applies the changes
 * in a fixed order: auto-tune tables, RPM step, fuel, ignition, then Target AFR with its
 * Integrator and Trim tables. Every builder result goes through FirstResult, so the caller sees
 * the first failure while later steps still run. AutoTuneTrimLayout supplies the Integrator and
 * Trim layout both to the auto-tune rebuild and to the Target step.
 */
#include "dialogs/advance_demote_build.h"

#include "map/axis.h"
#include "map/device_map.h"
#include "map/map_builder.h"
#include "map/table_data.h"

namespace dialogs {
namespace {

using map::kAxisPressure;
using map::kAxisRPM;
using map::kAxisTPS;
using map::TKorTableLayout;

// Every layout code, offered when nothing narrows a list.
const std::vector<TKorTableLayout> kAll{1, 2, 3, 4};

// Compares the five table layouts, not the Layout field. It is used to detect a choice that
// changes nothing.
bool SameLayouts(const map::TKorMapMode& a, const map::TKorMapMode& b) {
  return a.FuelLayout == b.FuelLayout && a.IgnitionLayout == b.IgnitionLayout &&
         a.AutoTuneLayout == b.AutoTuneLayout && a.FuelPressureLayout == b.FuelPressureLayout &&
         a.IgnitionPressureLayout == b.IgnitionPressureLayout;
}

// The ignition tables live in the ignition module when it drives ignition
// outputs, else in the primary.
map::TKorDeviceMap& IgnitionHolder(const map::TKorMap& map) {
  map::TKorDeviceMap* ignition = map.GetIgnitionMap();
  return ignition->HasIgnitionOutputs() ? *ignition : *map.GetPrimaryMap();
}

// Keeps the first failure of a run of operations.
struct FirstResult {
  // Zero means no failure has been recorded yet.
  int value = 0;
  // Keep returns this step's own result, so callers can chain on it. For example, Keep(0),
  // Keep(5), Keep(7) leaves value at 5, and the last call returns 7.
  int Keep(int result) {
    if (value == 0) value = result;
    return result;
  }
};

}  // namespace

TKorTableLayout AutoTuneTrimLayout(int sensors, TKorTableLayout fuel) {
  map::TKorMapMode mode;
  // More than one sensor needs a layout per cylinder. For example, sensors 2 with fuel kLayoutGear
  // adds the cylinder layout and then the gear layout.
  mode.AddLayout(sensors > 1 ? map::kLayoutCylinder : map::kLayoutBasic);
  if (fuel == map::kLayoutGear || fuel == map::kLayoutCylinderGear) mode.AddLayout(map::kLayoutGear);
  return mode.Layout;
}

map::TKorMapMode InitialLayouts(const map::TKorMap& map, std::uint32_t position) {
  const map::TKorDeviceMap& primary = *map.GetPrimaryMap();
  const map::TKorDeviceMap& ignition = IgnitionHolder(map);
  map::TKorMapMode mode;
  mode.FuelLayout = primary.GetTableLayout(position, map::kTableFuel, kAxisRPM, kAxisTPS);
  mode.FuelPressureLayout = primary.GetTableLayout(position, map::kTableFuel, kAxisRPM, kAxisPressure);
  mode.IgnitionLayout = ignition.GetTableLayout(position, map::kTableIgnition, kAxisRPM, kAxisTPS);
  mode.IgnitionPressureLayout = ignition.GetTableLayout(position, map::kTableIgnition, kAxisRPM, kAxisPressure);
  mode.AutoTuneLayout = primary.GetTableLayout(position, map::kTableTargetAFR, kAxisRPM, kAxisTPS);
  // A layout of 0 means no Target AFR table on TPS, so the pressure table is tried. It stays 0
  // when neither exists.
  if (mode.AutoTuneLayout == 0) {
    mode.AutoTuneLayout = primary.GetTableLayout(position, map::kTableTargetAFR, kAxisRPM, kAxisPressure);
  }
  return mode;
}

TLayoutOffers LayoutOffers(const map::TKorMap& map, std::uint32_t position, TKorTableLayout fuel,
                           TKorTableLayout fuel_pressure) {
  const map::TKorDeviceMap& primary = *map.GetPrimaryMap();
  const std::int32_t n = primary.Positions.Count();
  const int s = primary.WidebandConfig.GetNumSensors();
  const int c = primary.LayoutBlock.GetNumCylinders();
  TLayoutOffers offers;
  // The ignition lists are never narrowed.
  offers.ignition = kAll;
  offers.ignition_pressure = kAll;
  const bool target_tps = map.HasTable(position, map::kTableTargetAFR, kAxisRPM, kAxisTPS);
  const bool target_pressure = map.HasTable(position, map::kTableTargetAFR, kAxisRPM, kAxisPressure);
  // The Target AFR list for auto tune on the axis whose fuel layout is f.
  const auto targets = [&](TKorTableLayout f) -> std::vector<TKorTableLayout> {
    // Traced examples: with one sensor, fuel 3 gives {1, 3} and fuel 5 gives nothing; with several
    // sensors, fuel 4 gives {1, 2, 4} and fuel 1 gives an empty list.
    if (s == 1) {
      if (f == 1 || f == 2) return {1};
      if (f == 3 || f == 4) return {1, 3};
      return {};
    }
    if (f == 2) return {1, 2};
    if (f == 4) return {1, 2, 4};
    return {};
  };
  // Several positions, or no Target AFR table at all, leave both fuel lists unrestricted and the
  // target list empty.
  if (n > 1 || (!target_tps && !target_pressure)) {
    offers.fuel = kAll;
    offers.fuel_pressure = kAll;
  } else if (target_tps) {
    if (s == 1) {
      offers.fuel = kAll;
      offers.target = targets(fuel);
    } else if (s == c) {
      offers.fuel = {2, 4};
      offers.fuel_pressure = kAll;
      offers.target = targets(fuel);
    }
  } else {
    // Target on pressure only mirrors the TPS case, with the TPS fuel list always unrestricted.
    offers.fuel = kAll;
    if (s == 1) {
      offers.fuel_pressure = kAll;
      offers.target = targets(fuel_pressure);
    } else if (s == c) {
      offers.fuel_pressure = {2, 4};
      offers.target = targets(fuel_pressure);
    }
  }
  return offers;
}

TAdvanceDemoteBuild BuildAdvanceDemoteMap(const map::TKorMap& source, std::uint32_t position,
                                          const TAdvanceDemoteChoice& choice) {
  TAdvanceDemoteBuild build;
  build.map = map::TKorMap::CreateCopy(source);
  map::TKorMap& n = *build.map;
  map::TKorDeviceMap& primary = *n.GetPrimaryMap();
  map::TKorDeviceMap& secondary = *n.GetSecondaryMap();
  // The mode is set before the early return, so an unchanged choice still carries the new
  // secondary mapping mode.
  if (map::TKorPosition* p = primary.Positions.Find(position)) p->Mode = choice.sfm_mode;

  const map::TKorMapMode& chosen = choice.chosen;
  const map::TKorMapMode& initial = choice.initial;
  const std::int32_t source_step = source.GetPrimaryMap()->GetRPMStep(position);
  // An unchanged choice returns with result 0 and the source marker left as copied.
  if (SameLayouts(chosen, initial) && source_step == choice.rpm_step &&
      choice.chosen_method == choice.initial_method && choice.chosen_style == choice.initial_style) {
    return build;
  }
  // Any rebuild clears the copy's source marker.
  n.Source = map::kSourceNone;

  const map::TKorMapBuilder builder;
  FirstResult result;
  // Style 1 puts the auto-tune tables on pressure; any other style puts them on TPS.
  const map::TKorAxisKind x = choice.chosen_style == 1 ? kAxisPressure : kAxisTPS;
  const int sensors = primary.WidebandConfig.GetNumSensors();

  // 7. Another auto-tune method or style: the auto-tune tables anew.
  if (choice.chosen_method != choice.initial_method || choice.chosen_style != choice.initial_style) {
    // The old tables go from both modules, but the new ones are added to the primary only; the
    // secondary gets Trim tables only with method 1.
    result.Keep(builder.RemoveAutoTuneTables(primary, position));
    result.Keep(builder.RemoveAutoTuneTables(secondary, position));
    const TKorTableLayout trim = AutoTuneTrimLayout(sensors, chosen.FuelLayout);
    result.Keep(builder.AddAutoTuneTables(primary, chosen.AutoTuneLayout, x, position, trim));
    if (choice.chosen_method == 1) result.Keep(builder.AddTrimTables(secondary, trim, x, position));
  }

  // 8. Another RPM step: every module's RPM axis respaced and its tables
  // re-gridded from the source.
  if (choice.rpm_step != source_step) {
    for (std::uint8_t type : {map::kModulePrimary, map::kModuleSecondary, map::kModuleIgnition}) {
      map::TKorDeviceMap* target = n.DeviceMaps.Find(type);
      const map::TKorDeviceMap* from = source.DeviceMaps.Find(type);
      // A module missing from either map is skipped. Resampling results are not kept.
      if (target == nullptr || from == nullptr) continue;
      target->SetRPMStep(position, choice.rpm_step);
      builder.ResampleTablesY(*target, *from, kAxisRPM, position);
    }
  }

  // 9, 10. Fuel layouts, in the secondary too where it has such tables.
  const auto replace_fuel = [&](map::TKorAxisKind kind, TKorTableLayout layout) {
    const int r = result.Keep(builder.ReplaceTables(primary, position, kAxisRPM, kind, map::kTableFuel, layout));
    // The secondary is touched only after the primary succeeded, and only where it has that fuel
    // table.
    if (r == 0 && secondary.HasTable(position, map::kTableFuel, kAxisRPM, kind)) {
      result.Keep(builder.ReplaceTables(secondary, position, kAxisRPM, kind, map::kTableFuel, layout));
    }
  };
  if (chosen.FuelLayout != initial.FuelLayout) replace_fuel(kAxisTPS, chosen.FuelLayout);
  if (chosen.FuelPressureLayout != initial.FuelPressureLayout) replace_fuel(kAxisPressure, chosen.FuelPressureLayout);

  // 11, 12. Ignition layouts.
  map::TKorDeviceMap& ignition = IgnitionHolder(n);
  if (chosen.IgnitionPressureLayout != initial.IgnitionPressureLayout) {
    result.Keep(builder.ReplaceTables(ignition, position, kAxisRPM, kAxisPressure, map::kTableIgnition,
                                      chosen.IgnitionPressureLayout));
  }
  if (chosen.IgnitionLayout != initial.IgnitionLayout) {
    result.Keep(
        builder.ReplaceTables(ignition, position, kAxisRPM, kAxisTPS, map::kTableIgnition, chosen.IgnitionLayout));
  }

  // 13. The auto-tune tables follow the Target and Fuel layouts.
  if (chosen.AutoTuneLayout != 0 &&
      (chosen.AutoTuneLayout != initial.AutoTuneLayout || chosen.FuelLayout != initial.FuelLayout ||
       chosen.FuelPressureLayout != initial.FuelPressureLayout)) {
    // The Trim layout follows the fuel layout on the axis the style selects.
    const TKorTableLayout fuel = choice.chosen_style == 1 ? chosen.FuelPressureLayout : chosen.FuelLayout;
    const TKorTableLayout trim = AutoTuneTrimLayout(sensors, fuel);
    // Each later table is replaced only while the previous step returned 0.
    int r = result.Keep(
        builder.ReplaceTables(primary, position, kAxisRPM, x, map::kTableTargetAFR, chosen.AutoTuneLayout));
    if (r == 0) r = result.Keep(builder.ReplaceTables(primary, position, kAxisRPM, x, map::kTableIntegrator, trim));
    if (r == 0) r = result.Keep(builder.ReplaceTables(primary, position, kAxisRPM, x, map::kTableTrim, trim));
    if (r == 0 && choice.chosen_method == 1) result.Keep(builder.AddTrimTables(secondary, trim, x, position));
  }
  build.result = result.value;
  return build;
}

}  // namespace dialogs
