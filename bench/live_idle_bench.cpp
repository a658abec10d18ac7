// What live polling costs while nothing else happens: one primary module
// (simulated, in this process) with three active channels, the program's
// device and channel managers, and 10 s of the 50 ms polling cycle. Reports
// the process's CPU time and its voluntary context switches (each a thread
// waking from a wait) beside their bounds, as ratios. A thread that polled
// every millisecond would show 1000 wakes per second on its own.
#include <benchmark/benchmark.h>

#include <sys/resource.h>
#include <time.h>

#include <chrono>
#include <memory>
#include <thread>

#include "device/discovery/device_manager.h"
#include "device/live/channel_manager.h"
#include "platform/hid_backend.h"
#include "platform/main_thread.h"
#include "sim/sim_world.h"

namespace {

constexpr double kSeconds = 10.0;
// Bounds: 2 % of one core, and 600 wakes a second for every thread of the
// process together (the cycle's request and reply pass through about a
// dozen waits: 20 cycles a second make some 250).
constexpr double kCpuBoundSeconds = 0.02 * kSeconds;
constexpr double kWakesBoundPerSecond = 600;

double ProcessCpuSeconds() {
  timespec ts{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

long VoluntarySwitches() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_nvcsw;
}

void BM_LivePollingIdleCost(benchmark::State& state) {
  platform::ScopedQueueExecutor executor;
  auto world = std::make_unique<sim::SimWorld>();
  world->InstallAsHidBackend();
  sim::SimModuleConfig config;
  config.name = "primary";
  config.product_id = 0x502;
  config.channels = {{27, 1}, {28, 1500}, {143, 0x1D}};
  world->AddModule(config);

  auto devices = std::make_unique<device::TDevManager>();
  auto channels = std::make_unique<device::TChanManager>(devices.get(), device::TChannelIdentityMode::kModule);
  devices->Enumerate();
  executor->ProcessUntil([&] { return !devices->Running(); }, 30000);
  const device::TDeviceID primary(nullptr, 0, device::TDeviceInterface::kAny, device::TDeviceKind::kPrimaryFuel);
  for (int id : {27, 28, 143}) channels->ActivateChannel(primary, id);
  for (int i = 0; i < 5000 && !channels->IsDeviceOnline(primary); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  if (!channels->IsDeviceOnline(primary)) state.SkipWithError("the module never came online");

  double cpu = 0;
  long wakes = 0;
  for (auto _ : state) {
    const double cpu0 = ProcessCpuSeconds();
    const long wakes0 = VoluntarySwitches();
    std::this_thread::sleep_for(std::chrono::duration<double>(kSeconds));
    cpu = ProcessCpuSeconds() - cpu0;
    wakes = VoluntarySwitches() - wakes0;
  }
  const double wakes_per_second = static_cast<double>(wakes) / kSeconds;
  state.counters["cpu_s"] = cpu;
  state.counters["cpu_bound_s"] = kCpuBoundSeconds;
  state.counters["cpu_ratio"] = cpu / kCpuBoundSeconds;
  state.counters["wakes_per_s"] = wakes_per_second;
  state.counters["wakes_bound_per_s"] = kWakesBoundPerSecond;
  state.counters["wakes_ratio"] = wakes_per_second / kWakesBoundPerSecond;
  state.counters["value_28"] = channels->GetChannelValue(primary, 28);

  channels.reset();
  devices.reset();
  executor->ProcessPending();
  world.reset();
  platform::SetHidBackend(nullptr);
}

BENCHMARK(BM_LivePollingIdleCost)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace
