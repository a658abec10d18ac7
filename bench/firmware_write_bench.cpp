// Programming a firmware image of the whole firmware region (0x54000
// bytes, 84 blocks of 4096 bytes) through the update sequence's
// WriteFirmware, the driver and the real USB link, against a simulated
// module in its boot loader with the link timing model on.
//
// Every block waits for its reply before the next goes, so the least time
// the timing model allows is one report period for each report that
// crossed the wire in either direction. The figure is the measured time
// over that least time; it is to stay within `bound` (1.15):
// ratio_of_bound at most 1.

#include <chrono>
#include <cstdint>
#include <memory>

#include <benchmark/benchmark.h>

#include "device/discovery/device_manager.h"
#include "platform/hid_backend.h"
#include "platform/main_thread.h"
#include "sim/sim_framing.h"
#include "sim/sim_world.h"
#include "update/zvu_file_loader.h"

namespace {

constexpr double kBound = 1.15;

void BM_WriteFirmware(benchmark::State& state) {
  platform::ScopedQueueExecutor executor;
  auto world = std::make_unique<sim::SimWorld>();
  world->SetLinkTiming(true);
  sim::SimModuleConfig config;
  config.name = "primary";
  config.start_in_boot_loader = true;
  world->AddModule(config);
  world->InstallAsHidBackend();
  {
    device::TDevManager devices;
    const device::TDeviceID boot = device::TDeviceID::BootLoader();
    devices.Enumerate();
    if (!executor->ProcessUntil([&] { return !devices.Running(); }, 30000) || !devices.IsConnected(boot)) {
      state.SkipWithError("the boot loader was not found");
    } else {
      update::TZVUFileLoader loader(devices, boot);
      loader.Package().SetImageSize(update::TZVUFileLoader::kRegionSize);
      double total_ms = 0;
      double least_ms = 0;
      double reports = 0;
      for (auto _ : state) {
        world->Transport()->ClearWireLog();
        const auto start = std::chrono::steady_clock::now();
        const std::int32_t result = loader.WriteFirmware();
        total_ms += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        if (result != 0) {
          state.SkipWithError("the write failed");
          break;
        }
        reports = static_cast<double>(world->Transport()->WireLog().size());
        least_ms += reports * sim::kReportPeriodMs;
      }
      const double n = state.iterations() > 0 ? static_cast<double>(state.iterations()) : 1;
      state.counters["write_ms"] = total_ms / n;
      state.counters["least_ms"] = least_ms / n;
      state.counters["ratio"] = least_ms > 0 ? total_ms / least_ms : 0;
      state.counters["reports"] = reports;
      state.counters["bound"] = kBound;
      state.counters["ratio_of_bound"] = least_ms > 0 ? total_ms / least_ms / kBound : 0;  // at most 1
    }
  }
  world.reset();
  platform::SetHidBackend(nullptr);
}

BENCHMARK(BM_WriteFirmware)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

}  // namespace
