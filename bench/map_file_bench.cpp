// Loading and saving a large map file: three modules with four positions
// each, position 2 saved as the main window saves one position (a copy of
// the map reduced to that position), and that file loaded again. Each
// module carries per-cylinder-and-gear fuel and trim tables on a full
// 96-value RPM axis. The figure is the time of one operation against a
// bound of 100 ms (what a tuner waits for a file without a progress
// display), given as a ratio.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

#include <unistd.h>

#include <benchmark/benchmark.h>

#include "map/map.h"
#include "map/map_builder.h"
#include "map/map_manager.h"
#include "map/map_stream.h"
#include "map/map_transfer_file.h"

namespace {

constexpr double kBoundMs = 100.0;
constexpr std::uint32_t kPositions = 4;

std::unique_ptr<map::TKorMap> LargeMap() {
  auto m = std::make_unique<map::TKorMap>();
  map::TKorMapBuilder builder;
  for (map::TKorDeviceMap* dm : {m->GetPrimaryMap(), m->GetSecondaryMap(), m->GetIgnitionMap()}) {
    const std::uint8_t kind = dm->ModuleType == map::kModuleIgnition ? map::kOutputIgnition : map::kOutputFuel;
    dm->LayoutBlock.Bytes = {2, 2, 6, 0, 1, 0, 0, kind, kind, 0, 0};
    dm->WidebandConfig.SetNumSensors(2);
    dm->WidebandConfig.SetCylinderMask(0, 1);
    dm->WidebandConfig.SetCylinderMask(1, 2);
    for (std::uint32_t p = 1; p <= kPositions; ++p) {
      auto rpm = std::make_unique<map::TKorAxis>();
      rpm->SetKind(map::kAxisRPM);
      rpm->SetCount(96);
      for (int i = 0; i < 96; ++i) rpm->SetValue(i, 500 + 125 * i);
      rpm->Position = p;
      rpm->Address = 1;
      auto tps = std::make_unique<map::TKorAxis>();
      tps->SetKind(map::kAxisTPS);
      tps->SetCount(20);
      for (int i = 0; i < 20; ++i) tps->SetValue(i, 5 * i);
      tps->Position = p;
      tps->Address = 2;
      dm->Axes.Add(std::move(rpm));
      dm->Axes.Add(std::move(tps));
      const std::uint8_t letter = kind == map::kOutputIgnition ? map::kTableIgnition : map::kTableFuel;
      builder.AddTables(*dm, p, map::kAxisRPM, map::kAxisTPS, letter, map::kLayoutCylinderGear);
      builder.AddAutoTuneTables(*dm, map::kLayoutCylinder, map::kAxisTPS, p, map::kLayoutCylinderGear);
      for (map::TKorTableData* table : dm->Positions.Find(p)->Tables.Snapshot()) {
        for (int y = 0; y < table->GetYCount(); ++y) {
          for (int x = 0; x < table->GetXCount(); ++x) table->SetValue(x, y, (x + y + p) % 40);
        }
      }
    }
  }
  return m;
}

// The copy of the map that a save of position 2 writes.
std::unique_ptr<map::TKorMap> Reduced(const map::TKorMap& m) {
  auto copy = map::TKorMap::CreateCopy(m);
  map::TKorMapBuilder builder;
  builder.KeepOnlyPosition(*copy, 1);
  builder.CopyMapPosition(*copy, m, 2, 1);
  return copy;
}

void Report(benchmark::State& state, double totalMs) {
  const double perOpMs = state.iterations() > 0 ? totalMs / static_cast<double>(state.iterations()) : 0;
  state.counters["op_ms"] = perOpMs;
  state.counters["bound_ms"] = kBoundMs;
  state.counters["ratio"] = perOpMs / kBoundMs;
}

void BM_SavePosition(benchmark::State& state) {
  const bool toDisk = state.range(0) != 0;
  const auto m = LargeMap();
  const std::string path =
      (std::filesystem::temp_directory_path() / ("merrow-bench-" + std::to_string(::getpid()) + ".zvm")).string();
  double totalMs = 0;
  std::size_t bytes = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    auto copy = Reduced(*m);
    int result = 0;
    if (toDisk) {
      result = map::TKorMapManager().SaveToFile(*copy, path);
    } else {
      map::TKorMemoryStream out;
      result = map::TKorMapTransferFile(*copy).SaveToStream(out);
      bytes = out.Bytes().size();
    }
    totalMs += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    if (result != 0) {
      state.SkipWithError("save failed");
      break;
    }
  }
  std::filesystem::remove(path);
  if (!toDisk) state.counters["file_bytes"] = static_cast<double>(bytes);
  Report(state, totalMs);
}

void BM_Load(benchmark::State& state) {
  const auto m = LargeMap();
  auto copy = Reduced(*m);
  map::TKorMemoryStream file;
  if (map::TKorMapTransferFile(*copy).SaveToStream(file) != 0) {
    state.SkipWithError("save failed");
    return;
  }
  double totalMs = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    map::TKorMap loaded;
    map::TKorMemoryStream in(file.Bytes());
    const int result = map::TKorMapTransferFile(loaded).LoadFromStream(in, "large.zvm");
    totalMs += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    if (result != 0) {
      state.SkipWithError("load failed");
      break;
    }
  }
  state.counters["file_bytes"] = static_cast<double>(file.Bytes().size());
  Report(state, totalMs);
}

BENCHMARK(BM_SavePosition)->ArgName("to_disk")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Load)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
