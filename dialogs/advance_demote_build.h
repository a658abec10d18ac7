#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "map/map.h"
#include "map/map_mode.h"
#include "map/position.h"

namespace dialogs {

// What the layout dialog builds a map from: the layouts of the position as
// the map holds them and as chosen, the auto-tune method (0 first fuel
// module only, 1 both) and style (0 on TPS, 1 on pressure) as they were and
// as chosen, the RPM step and the secondary mapping mode of the position.
struct TAdvanceDemoteChoice {
  map::TKorMapMode initial;
  map::TKorMapMode chosen;
  int initial_method = 1;
  int chosen_method = 1;
  int initial_style = 0;
  int chosen_style = 0;
  std::int32_t rpm_step = 250;
  map::TKorPositionMode sfm_mode = map::kPositionModeBasic;
};

struct TAdvanceDemoteBuild {
  std::unique_ptr<map::TKorMap> map;
  // The first failed builder operation's result; 0 when all succeeded.
  int result = 0;
};

// The layout of the Integrator and Trim tables: shared for one O2 sensor,
// per sensor for more, per gear as well when the fuel layout is per gear.
map::TKorTableLayout AutoTuneTrimLayout(int sensors, map::TKorTableLayout fuel);

// Builds the new map from a copy of the source; the source is only read.
// Without any change of layout, step, method or style the copy differs
// from the source only by the position's secondary mapping mode.
TAdvanceDemoteBuild BuildAdvanceDemoteMap(const map::TKorMap& source, std::uint32_t position,
                                          const TAdvanceDemoteChoice& choice);

// The layout codes each layout list offers, from the map's positions, O2
// sensors, cylinders and auto-tune tables and the chosen Fuel layouts on TPS
// (fuel) and on pressure (fuel_pressure).
struct TLayoutOffers {
  std::vector<map::TKorTableLayout> fuel;
  std::vector<map::TKorTableLayout> fuel_pressure;
  std::vector<map::TKorTableLayout> ignition;
  std::vector<map::TKorTableLayout> ignition_pressure;
  std::vector<map::TKorTableLayout> target;
};
TLayoutOffers LayoutOffers(const map::TKorMap& map, std::uint32_t position, map::TKorTableLayout fuel,
                           map::TKorTableLayout fuel_pressure);

// The layouts the map holds at the position: fuel from the primary;
// ignition from the ignition module when it has an ignition output, else
// from the primary; Target AFR on TPS, else on pressure.
map::TKorMapMode InitialLayouts(const map::TKorMap& map, std::uint32_t position);

}  // namespace dialogs
