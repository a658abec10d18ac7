// Receiving and sending the map of a three-module network (primary,
// secondary and ignition module, two positions each, whose tables fill the
// module's table area: 4 tables of 96 x 64 cells) through the module
// network, the drivers and the real USB link, against simulated modules
// with the link timing model on: every module on USB, and the secondary
// and ignition module on the CAN bus behind the primary.
//
// Over USB, and for reads over CAN, every request waits for its reply
// before the next goes, so the least time the timing model allows is one
// report period for each report that crossed the wire in either direction.
// A CAN memory write sends a chunk's frames in several bundles while the
// replies to the first ones already come back, so there the two directions
// overlap and the least time taken is that of the busier direction (a
// bound below the true least). The figure is the measured time over that
// least time; it is to stay within `bound` (1.1): ratio_of_bound at most 1.

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "device/discovery/device_manager.h"
#include "map/map.h"
#include "map/map_manager.h"
#include "map/network.h"
#include "platform/hid_backend.h"
#include "platform/main_thread.h"
#include "sim/sim_framing.h"
#include "sim/sim_world.h"

namespace {

constexpr double kBound = 1.1;

// The network record of the primary: members 2 and 3.
void ListMembers(sim::SimModule& primary) {
  std::vector<std::uint8_t> record(23, 0);
  record[0] = 23;
  record[12] = 2;
  record[13] = 2;
  record[14] = 3;
  primary.WriteMemory(primary.RecordAddress("Network"), record);
}

sim::SimModuleConfig Module(const std::string& name, std::uint16_t product_id) {
  sim::SimModuleConfig config;
  config.name = name;
  config.product_id = product_id;
  config.image.positions = {"Base Map", "Second Map"};
  return config;
}

// Makes each device map full: positions 1 and 2, each on its own RPM axis
// of 96 values and TPS axis of 64 values, with two tables of one-byte
// cells; module type, map id, layout and O2 record stay.
void FillMap(map::TKorMap& full) {
  for (map::TKorDeviceMap* dm : {full.GetPrimaryMap(), full.GetSecondaryMap(), full.GetIgnitionMap()}) {
    dm->Headers.Clear();
    dm->Positions.Clear();
    dm->Axes.Clear();
    const bool ignition = dm->ModuleType == map::kModuleIgnition;
    for (std::uint32_t position = 1; position <= 2; ++position) {
      auto rpm = std::make_unique<map::TKorAxis>();
      auto tps = std::make_unique<map::TKorAxis>();
      rpm->SetKind(static_cast<std::uint8_t>(map::kAxisRPM));
      rpm->SetCount(96);
      tps->SetKind(static_cast<std::uint8_t>(map::kAxisTPS));
      tps->SetCount(64);
      for (int i = 0; i < 96; ++i) rpm->SetValue(i, 500 + 100 * i);
      for (int i = 0; i < 64; ++i) tps->SetValue(i, i * 1.5);
      rpm->Position = position;
      tps->Position = position;
      map::TKorAxis* y = rpm.get();
      map::TKorAxis* x = tps.get();
      dm->Axes.Add(std::move(rpm));
      dm->Axes.Add(std::move(tps));
      map::TKorPosition* pos = dm->Positions.GetOrCreate(position);
      pos->Name = position == 1 ? "Base Map" : "Second Map";
      pos->Mode = map::kPositionModeBasic;
      const std::uint8_t letters[2] = {ignition ? std::uint8_t{'A'} : map::kTableFuel,
                                       ignition ? std::uint8_t{'A'} : map::kTableTargetAFR};
      const std::uint8_t codes[2] = {ignition ? std::uint8_t{212} : std::uint8_t{208},
                                     ignition ? std::uint8_t{213} : std::uint8_t{124}};
      for (int t = 0; t < 2; ++t) {
        auto table = std::make_unique<map::TKorTableData>();
        table->SetTypeLetter(letters[t]);
        table->SetXAxis(x);
        table->SetYAxis(y);
        table->Position = position;
        table->ModuleType = dm->ModuleType;
        table->SetLayoutBlock(&dm->LayoutBlock);
        auto cells = table->GetCells();
        for (std::size_t c = 0; c < cells.size(); ++c) cells[c] = static_cast<std::uint8_t>(c * 7 + t);
        auto header = std::make_unique<map::TKorHeader>();
        header->Position = position;
        header->GetRecord().SetPositionByte(static_cast<std::uint8_t>(0xC0 | position));
        header->GetRecord().SetTypeLetter(letters[t]);
        header->GetRecord().SetGearMask(0x3F);
        header->GetRecord().SetTableCode(codes[t]);
        header->XAxis = x;
        header->YAxis = y;
        header->Table = table.get();
        dm->ApplyHeaderFlags(table.get(), *header);
        pos->Tables.Add(std::move(table));
        dm->Headers.Add(std::move(header));
      }
    }
  }
}

sim::SimCANNodeConfig Node(const std::string& name, std::uint32_t module_class, int address) {
  sim::SimCANNodeConfig config;
  config.name = name;
  config.module_class = module_class;
  config.address = address;
  return config;
}

void BM_NetworkMap(benchmark::State& state) {
  const bool send = state.range(0) != 0;
  const bool can = state.range(1) != 0;
  platform::ScopedQueueExecutor executor;
  auto world = std::make_unique<sim::SimWorld>();
  world->SetLinkTiming(true);
  ListMembers(world->AddModule(Module("primary", 0x502)));
  if (can) {
    sim::SimCANBusConfig bus;
    bus.gateways = {"primary"};
    bus.nodes = {Node("secondary", sim::kCANClassSecondary, 1), Node("ignition", sim::kCANClassIgnition, 3)};
    world->AddCANBus(bus);
  } else {
    world->AddModule(Module("secondary", 0x504));
    world->AddModule(Module("ignition", 0x505));
  }
  world->InstallAsHidBackend();
  {
    device::TDevManager devices;
    map::TKorNetwork network(&devices);
    devices.Enumerate();
    if (!executor->ProcessUntil([&] { return !devices.Running(); }, 30000) || !network.Complete) {
      state.SkipWithError("the network did not form");
    } else {
      map::TKorMapManager manager;
      map::TKorMap map;
      // The full map goes in once, so that both directions move it.
      if (manager.ReceiveMap(map, &devices, &network) != 0) state.SkipWithError("first receive failed");
      FillMap(map);
      if (manager.SendMap(map, &devices, &network) != 0) state.SkipWithError("first send failed");
      double total_ms = 0;
      double least_ms = 0;
      double requests = 0;
      double reports = 0;
      for (auto _ : state) {
        if (state.error_occurred()) break;
        world->Transport()->ClearWireLog();
        for (std::size_t m = 0; m < world->ModuleCount(); ++m) world->Module(m).ClearLog();
        const auto start = std::chrono::steady_clock::now();
        const int result = send ? manager.SendMap(map, &devices, &network) : manager.ReceiveMap(map, &devices, &network);
        total_ms += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        if (result != 0) {
          state.SkipWithError("transfer failed");
          break;
        }
        const auto wire = world->Transport()->WireLog();
        double up = 0;
        for (const auto& e : wire) up += e.direction == platform::SimWireEntry::Direction::kToDevice ? 1 : 0;
        const double down = static_cast<double>(wire.size()) - up;
        least_ms += (send && can ? std::max(up, down) : up + down) * sim::kReportPeriodMs;
        requests = 0;
        for (std::size_t m = 0; m < world->ModuleCount(); ++m) requests += static_cast<double>(world->Module(m).Log().size());
        reports = static_cast<double>(wire.size());
      }
      const double n = state.iterations() > 0 ? static_cast<double>(state.iterations()) : 1;
      state.counters["transfer_ms"] = total_ms / n;
      state.counters["least_ms"] = least_ms / n;
      state.counters["ratio"] = least_ms > 0 ? total_ms / least_ms : 0;
      state.counters["requests"] = requests;
      state.counters["reports"] = reports;
      state.counters["bound"] = kBound;
      state.counters["ratio_of_bound"] = least_ms > 0 ? total_ms / least_ms / kBound : 0;  // at most 1
    }
  }
  world.reset();
  platform::SetHidBackend(nullptr);
}

BENCHMARK(BM_NetworkMap)
    ->ArgNames({"send", "can"})
    ->Args({0, 0})
    ->Args({1, 0})
    ->Args({0, 1})
    ->Args({1, 1})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(3);

}  // namespace
