// One refresh round of a full gauge column: 34 gauges (the two big ones and
// 32 small ones in two columns) of one online module whose values all
// change between rounds, each round painted into an offscreen column of
// 265 x 900. The refresh timer runs every 20 ms and a round must keep
// within a tenth of that period: 2 ms of the user-interface thread. The
// figure is the thread's processor time per round against that bound, as a
// ratio (a busy machine stretches the elapsed time, reported beside it, but
// not the work).

#include <QApplication>
#include <QTimer>
#include <QWidget>

#include <chrono>
#include <ctime>
#include <cstring>
#include <memory>
#include <vector>

#include <benchmark/benchmark.h>

#include "app/kor_gauges.h"
#include "device/live/channel_device.h"
#include "device/live/channel_manager.h"
#include "device/live/raw_channel.h"
#include "map/network.h"

#include "qt_bench_support.h"

namespace {

constexpr double kBoundUs = 2000.0;
constexpr int kGauges = 34;

QApplication& App() {
  QApplication& app = bench_support::OffscreenApp();
  return app;
}

void BM_RefreshRound(benchmark::State& state) {
  App();
  map::TKorNetwork network(nullptr);
  device::TChanManager channels(nullptr, device::TChannelIdentityMode::kModule);
  // A primary module's channel set, its thread stopped: the benchmark
  // writes the values a live-data cycle would store.
  const device::TDeviceID module(nullptr, 0x502, device::TDeviceInterface::kUSB, device::TDeviceKind::kPrimaryFuel);
  auto set = device::CreateChannelDevice(nullptr, device::TChannelIdentityMode::kModule, module);
  set->StopThread();
  set->SetOnline(true);
  device::TChannelDevice* live = set.get();
  channels.Sets().Add(std::move(set));

  std::vector<std::uint32_t> ids = {28, 197};
  for (device::TRawChannel* channel : live->Channels().Snapshot()) {
    if (static_cast<int>(ids.size()) == kGauges) break;
    if (channel->FromDevice() && channel->GetRawSize() > 0 && channel->Id() != 28 && channel->Id() != 197) {
      ids.push_back(channel->Id());
    }
  }

  QWidget area;
  area.setAttribute(Qt::WA_DontShowOnScreen);
  area.resize(265, 900);
  auto* logo = new QWidget(&area);
  app::TKorGauges gauges(&network, logo, &area, &channels);
  gauges.Timer()->stop();
  for (std::uint32_t id : ids) gauges.AddGauge(*network.Primary->ID, static_cast<std::int32_t>(id));
  area.show();

  std::uint32_t raw = 1;
  double total_us = 0;
  double refresh_us = 0;
  double wall_us = 0;
  for (auto _ : state) {
    {
      platform::RecursiveLock guard = live->Channels().Guard();
      for (device::TRawChannel* channel : live->Channels().Snapshot()) {
        if (!channel->FromDevice() || channel->GetRawSize() <= 0) continue;
        std::uint8_t bytes[8] = {};
        std::memcpy(bytes, &raw, sizeof raw);
        channel->StoreRaw(bytes, channel->GetRawSize());
      }
    }
    raw = raw * 7 % 9973 + 1;
    const auto start = std::chrono::steady_clock::now();
    const double cpu_start = bench_support::ThreadCpuUs();
    gauges.RefreshGauges();
    const double cpu_mid = bench_support::ThreadCpuUs();
    area.repaint();
    const double cpu_end = bench_support::ThreadCpuUs();
    refresh_us += cpu_mid - cpu_start;
    total_us += cpu_end - cpu_start;
    wall_us += std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count();
  }
  const double per_round_us = state.iterations() > 0 ? total_us / static_cast<double>(state.iterations()) : 0;
  state.counters["gauges"] = static_cast<double>(gauges.Gauges().Count());
  state.counters["round_us"] = per_round_us;
  state.counters["refresh_us"] = state.iterations() > 0 ? refresh_us / static_cast<double>(state.iterations()) : 0;
  state.counters["wall_us"] = state.iterations() > 0 ? wall_us / static_cast<double>(state.iterations()) : 0;
  state.counters["bound_us"] = kBoundUs;
  state.counters["ratio"] = per_round_us / kBoundUs;
}

BENCHMARK(BM_RefreshRound)->Unit(benchmark::kMicrosecond);

}  // namespace
