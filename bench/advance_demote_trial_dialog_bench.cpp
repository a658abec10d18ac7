// One trial build of the layout dialog with its memory usage, as a change
// of a layout list runs it: a copy of a one-position map whose tables fill
// about 90 % of the module's table area, its ignition tables re-laid per
// cylinder, and the table usage of the result. The lists must answer at
// once, so the figure is the time of one trial against a bound of 50 ms,
// given as a ratio.

#include <chrono>
#include <cmath>
#include <cstdint>
#include <memory>

#include <benchmark/benchmark.h>

#include "dialogs/advance_demote_build.h"
#include "map/map.h"
#include "map/map_builder.h"

namespace {

constexpr double kBoundMs = 50.0;

// Primary of two fuel and two ignition outputs, six gears, two O2 sensors;
// fuel per cylinder and gear, ignition shared, auto tune on TPS; a full
// 96-point RPM axis and a TPS axis of `tps` points.
std::unique_ptr<map::TKorMap> TrialMap(int tps) {
  auto m = std::make_unique<map::TKorMap>();
  map::TKorDeviceMap& dm = *m->GetPrimaryMap();
  dm.LayoutBlock.Bytes = {4, 2, 6, 0, 1, 0, 1, map::kOutputFuel, map::kOutputFuel, map::kOutputIgnition,
                          map::kOutputIgnition};
  dm.WidebandConfig.SetNumSensors(2);
  dm.WidebandConfig.SetCylinderMask(0, 1);
  dm.WidebandConfig.SetCylinderMask(1, 2);
  auto rpm = std::make_unique<map::TKorAxis>();
  rpm->SetKind(map::kAxisRPM);
  rpm->SetCount(96);
  for (int i = 0; i < 96; ++i) rpm->SetValue(i, 500 + 125 * i);
  rpm->Position = 1;
  auto x = std::make_unique<map::TKorAxis>();
  x->SetKind(map::kAxisTPS);
  x->SetCount(static_cast<std::uint8_t>(tps));
  for (int i = 0; i < tps; ++i) x->SetValue(i, 100.0 * i / tps);
  x->Position = 1;
  x->Address = 1;
  dm.Axes.Add(std::move(rpm));
  dm.Axes.Add(std::move(x));
  const map::TKorMapBuilder builder;
  builder.AddTables(dm, 1, map::kAxisRPM, map::kAxisTPS, map::kTableFuel, map::kLayoutCylinderGear);
  builder.AddTables(dm, 1, map::kAxisRPM, map::kAxisTPS, map::kTableIgnition, map::kLayoutBasic);
  builder.AddAutoTuneTables(dm, map::kLayoutBasic, map::kAxisTPS, 1, map::kLayoutCylinderGear);
  for (map::TKorTableData* table : dm.Positions.Find(1)->Tables.Snapshot()) {
    for (int yy = 0; yy < table->GetYCount(); ++yy) {
      for (int xx = 0; xx < table->GetXCount(); ++xx) table->SetValue(xx, yy, (xx + yy) % 30);
    }
  }
  return m;
}

// The TPS axis length that brings the map nearest to 90 %.
int TpsPointsFor90() {
  int best = 2;
  double best_gap = 1e9;
  for (int tps = 2; tps <= 96; ++tps) {
    const double gap = std::fabs(TrialMap(tps)->GetTableMemoryUsage() - 90.0);
    if (gap < best_gap) {
      best_gap = gap;
      best = tps;
    }
  }
  return best;
}

void BM_TrialBuild(benchmark::State& state) {
  const auto source = TrialMap(TpsPointsFor90());
  dialogs::TAdvanceDemoteChoice choice;
  choice.initial = dialogs::InitialLayouts(*source, 1);
  choice.chosen = choice.initial;
  choice.chosen.IgnitionLayout = map::kLayoutCylinder;
  choice.rpm_step = source->GetPrimaryMap()->GetRPMStep(1);
  double totalMs = 0;
  double usage = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    dialogs::TAdvanceDemoteBuild build = dialogs::BuildAdvanceDemoteMap(*source, 1, choice);
    usage = build.map->GetTableMemoryUsage();
    totalMs += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    if (build.result != 0) {
      state.SkipWithError("build failed");
      break;
    }
    benchmark::DoNotOptimize(usage);
  }
  const double perOpMs = state.iterations() > 0 ? totalMs / static_cast<double>(state.iterations()) : 0;
  state.counters["source_usage_pct"] = source->GetTableMemoryUsage();
  state.counters["trial_usage_pct"] = usage;
  state.counters["op_ms"] = perOpMs;
  state.counters["bound_ms"] = kBoundMs;
  state.counters["ratio"] = perOpMs / kBoundMs;
}

BENCHMARK(BM_TrialBuild)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
