// ReadMemory of the map area (0x6000 bytes, 96 requests of 256 bytes) from a
// simulated module through the real USB link, with and without the link
// timing model, in this process and through the shared simulator's socket.
// The figure is the ratio of the measured time to the least time the timing
// model allows for the same exchanges; with the timing model on, through the
// socket, it is to stay within `bound` (1.15).

#include <chrono>
#include <cstdint>
#include <memory>
#include <vector>

#include <benchmark/benchmark.h>

#include "device/drivers/kor5_usb.h"
#include "device/link/usb.h"
#include "platform/hid_backend.h"
#include "sim/sim_framing.h"
#include "sim/sim_world.h"
#include "sim_socket_bench_support.h"

namespace {

constexpr std::int32_t kLength = 0x6000;
constexpr double kSocketBound = 1.15;

void BM_ReadMemory(benchmark::State& state) {
  const bool timing = state.range(0) != 0;
  const bool through_socket = state.range(1) != 0;
  sim::SimWorld world;
  world.Transport()->SetWireLogEnabled(false);
  world.SetLinkTiming(timing);
  sim::SimModuleConfig config;
  config.name = "primary";
  world.AddModule(config);
  std::unique_ptr<bench_support::SocketServing> serving;
  if (through_socket) {
    serving = std::make_unique<bench_support::SocketServing>(world);
    if (!serving->Serving()) {
      state.SkipWithError("the shared simulator did not start");
      return;
    }
  } else {
    world.InstallAsHidBackend();
  }
  {
    device::TUSB link(0x502);
    if (!link.Open()) {
      state.SkipWithError("no simulated module");
      platform::SetHidBackend(nullptr);
      return;
    }
    device::TKor5USB driver(&link);
    std::vector<std::uint8_t> buffer(kLength);

    // Each chunk: a 6-byte request and a reply of the status byte and 256 bytes.
    const std::int32_t chunks = (kLength + device::kUSBMemoryChunk - 1) / device::kUSBMemoryChunk;
    const double least_ms = chunks * sim::MinExchangeMs(6, 1 + device::kUSBMemoryChunk);

    double total_ms = 0;
    for (auto _ : state) {
      const auto start = std::chrono::steady_clock::now();
      const std::int32_t result = driver.ReadMemory(0, buffer.data(), kLength);
      total_ms += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
      if (result != 0) {
        state.SkipWithError("ReadMemory failed");
        break;
      }
      benchmark::DoNotOptimize(buffer.data());
    }
    const double per_read_ms = state.iterations() > 0 ? total_ms / static_cast<double>(state.iterations()) : 0;
    state.counters["requests"] = chunks;
    state.counters["least_ms"] = least_ms;
    state.counters["read_ms"] = per_read_ms;
    state.counters["ratio"] = per_read_ms / least_ms;
    if (timing && through_socket) {
      state.counters["bound"] = kSocketBound;
      state.counters["ratio_of_bound"] = per_read_ms / least_ms / kSocketBound;  // at most 1
    }
    state.SetBytesProcessed(state.iterations() * kLength);
  }
  serving.reset();
  platform::SetHidBackend(nullptr);
}

BENCHMARK(BM_ReadMemory)
    ->ArgNames({"link_timing", "socket"})
    ->Args({0, 0})
    ->Args({1, 0})
    ->Args({0, 1})
    ->Args({1, 1})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
