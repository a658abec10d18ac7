// One tick of the live cell trace at its longest duration, 20 s (a ring of
// 400 samples at the 50 ms rate): the primary's map, RPM and throttle values
// read from the channel manager, the sample added to the ring and the
// 21 x 21 table grid repainted offscreen. The trace timer runs every 50 ms
// and a tick must keep within a tenth of that period: 5 ms of the
// user-interface thread. The figure is the thread's processor time per tick
// against that bound, as a ratio; the elapsed time is reported beside it.

#include <QApplication>
#include <QWidget>

#include <chrono>
#include <cstring>
#include <ctime>
#include <memory>

#include <benchmark/benchmark.h>

#include "app/cell_trace_manager.h"
#include "app/kor_string_grid_manager.h"
#include "app/main_table.h"
#include "app/ov_string_grid.h"
#include "app/services/window_parts.h"
#include "app/string_grid_panel.h"
#include "device/live/channel_device.h"
#include "device/live/channel_manager.h"
#include "device/live/raw_channel.h"
#include "map/axis.h"
#include "map/network.h"
#include "map/table_data.h"

#include "qt_bench_support.h"

namespace {

constexpr double kBoundUs = 5000.0;
constexpr int kCells = 21;

QApplication& App() {
  QApplication& app = bench_support::OffscreenApp();
  return app;
}

std::unique_ptr<map::TKorAxis> Axis(int kind, double first, double step) {
  auto axis = std::make_unique<map::TKorAxis>();
  axis->SetKind(static_cast<std::uint8_t>(kind));
  axis->SetCount(static_cast<std::uint8_t>(kCells));
  for (int i = 0; i < kCells; ++i) axis->SetValue(i, first + i * step);
  return axis;
}

void Store(device::TChannelDevice& set, std::uint32_t id, std::uint32_t raw) {
  device::TRawChannel* channel = set.Channels().FindByID(id);
  if (channel == nullptr) return;
  std::uint8_t bytes[8] = {};
  std::memcpy(bytes, &raw, sizeof raw);
  channel->StoreRaw(bytes, channel->GetRawSize());
}

void BM_TraceTick(benchmark::State& state) {
  App();
  map::TKorNetwork network(nullptr);
  device::TChanManager channels(nullptr, device::TChannelIdentityMode::kModule);
  const device::TDeviceID module(nullptr, 0x502, device::TDeviceInterface::kUSB, device::TDeviceKind::kPrimaryFuel);
  auto created = device::CreateChannelDevice(nullptr, device::TChannelIdentityMode::kModule, module);
  created->StopThread();
  created->SetOnline(true);
  device::TChannelDevice* live = created.get();
  channels.Sets().Add(std::move(created));

  // A fuel table of position 1 on RPM x % throttle, 21 x 21 cells.
  auto rpm = Axis(map::kAxisRPM, 1000, 500);
  auto throttle = Axis(map::kAxisTPS, 0, 5);
  map::TKorTableData table;
  table.SetTypeLetter(map::kTableFuel);
  table.SetXAxis(throttle.get());
  table.SetYAxis(rpm.get());
  table.Position = 1;

  QWidget window;
  window.setAttribute(Qt::WA_DontShowOnScreen);
  window.resize(700, 600);
  app::TStringGridPanel* panel = app::CreateMainTable(&window);
  panel->setGeometry(0, 0, 700, 600);
  app::TKorStringGridManager grid_manager(panel, nullptr, nullptr);
  grid_manager.ShowTable(&table);
  app::TCellTraceManager trace(&channels, panel, &grid_manager, nullptr, &network);
  trace.SetDuration(20000);
  trace.SetEnabled(true);
  trace.Timer()->stop();  // the benchmark ticks
  trace.TableShown(&grid_manager, &table);
  window.show();
  {
    platform::RecursiveLock guard = live->Channels().Guard();
    Store(*live, 27, 1);
  }

  std::uint32_t step = 1;
  double cpu_us = 0;
  double wall_us = 0;
  for (auto _ : state) {
    {
      // The operating point wanders over the whole table.
      platform::RecursiveLock guard = live->Channels().Guard();
      Store(*live, 28, 1000 + (step * 7 % kCells) * 500);
      Store(*live, 197, (step * 11 % kCells) * 50);
    }
    ++step;
    const auto start = std::chrono::steady_clock::now();
    const double cpu_start = bench_support::ThreadCpuUs();
    trace.Tick();
    panel->Grid()->viewport()->repaint();
    cpu_us += bench_support::ThreadCpuUs() - cpu_start;
    wall_us += std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count();
  }
  const double n = state.iterations() > 0 ? static_cast<double>(state.iterations()) : 1;
  state.counters["ring"] = panel->Grid()->NumTraceCells();
  state.counters["drawn"] = panel->Grid()->GetCellTraceEnabled() ? 1 : 0;
  state.counters["tick_us"] = cpu_us / n;
  state.counters["wall_us"] = wall_us / n;
  state.counters["bound_us"] = kBoundUs;
  state.counters["ratio"] = cpu_us / n / kBoundUs;
}

BENCHMARK(BM_TraceTick)->Unit(benchmark::kMicrosecond);

}  // namespace
