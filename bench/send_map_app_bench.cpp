// Send Map through the main window (the checks, the status bar's progress
// texts and repaints, the views shown again) against a primary module on
// USB with the link timing model on, and the map manager's send of the same
// map alone. The map holds one position with four fuel tables of 96 x 60
// one-byte cells: 94 % of the module's table area. The figure is the
// window's time over the bare send's; it is to stay within `bound` (1.1):
// ratio_of_bound at most 1.

#include <QApplication>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QSettings>
#include <QStyleFactory>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>

#include "app/main_form.h"
#include "app/status_bar.h"
#include "map/map.h"
#include "map/map_manager.h"
#include "map/network.h"
#include "platform/hid_backend.h"
#include "platform/qt/qt_main_thread.h"
#include "sim/sim_world.h"

#include "qt_bench_support.h"

namespace {

constexpr double kBound = 1.1;

QApplication& App() {
  QApplication& app = bench_support::OffscreenApp();
  return app;
}

// Position 1 of the primary: its own RPM and TPS axes and four fuel tables.
void FillMap(map::TKorDeviceMap& dm) {
  // The headers, positions and axes are all cleared together because each header built below
  // points at this position's table and at both axes; only position 1 remains afterwards.
  dm.Headers.Clear();
  dm.Positions.Clear();
  dm.Axes.Clear();
  auto rpm = std::make_unique<map::TKorAxis>();
  auto tps = std::make_unique<map::TKorAxis>();
  rpm->SetKind(static_cast<std::uint8_t>(map::kAxisRPM));
  rpm->SetCount(96);
  tps->SetKind(static_cast<std::uint8_t>(map::kAxisTPS));
  tps->SetCount(60);
  for (int i = 0; i < 96; ++i) rpm->SetValue(i, 500 + 100 * i);
  for (int i = 0; i < 60; ++i) tps->SetValue(i, i * 1.5);
  rpm->Position = 1;
  tps->Position = 1;
  rpm->Address = 1;
  tps->Address = 2;
  map::TKorAxis* y = rpm.get();
  map::TKorAxis* x = tps.get();
  dm.Axes.Add(std::move(rpm));
  dm.Axes.Add(std::move(tps));
  map::TKorPosition* pos = dm.Positions.GetOrCreate(1);
  pos->Name = "Base Map";
  // All four tables share the one RPM and TPS pair; table t gets address 10 + t and table code 208
  // + t, so the codes run 208 to 211.
  for (int t = 0; t < 4; ++t) {
    auto table = std::make_unique<map::TKorTableData>();
    table->SetTypeLetter(map::kTableFuel);
    table->SetXAxis(x);
    table->SetYAxis(y);
    table->Position = 1;
    table->Address = static_cast<std::uint32_t>(10 + t);
    table->ModuleType = dm.ModuleType;
    table->SetLayoutBlock(&dm.LayoutBlock);
    auto cells = table->GetCells();
    // Each cell value is truncated to a byte and offset by t, so the four tables differ; for
    // example, cell 40 of table 1 gives 281, which is stored as 25.
    for (std::size_t c = 0; c < cells.size(); ++c) cells[c] = static_cast<std::uint8_t>(c * 7 + t);
    auto header = std::make_unique<map::TKorHeader>();
    header->Position = 1;
    // Same form as 0xC0 | position elsewhere, with position 1.
    header->GetRecord().SetPositionByte(0xC1);
    header->GetRecord().SetTypeLetter(map::kTableFuel);
    header->GetRecord().SetGearMask(0x3F);
    header->GetRecord().SetTableCode(static_cast<std::uint8_t>(208 + t));
    header->XAxis = x;
    header->YAxis = y;
    header->Table = table.get();
    dm.ApplyHeaderFlags(table.get(), *header);
    pos->Tables.Add(std::move(table));
    dm.Headers.Add(std::move(header));
  }
}

// Pumps Qt events in slices of at most 20 ms until the condition holds or the timeout passes. The
// condition is tested once more on return, so a condition met just at the timeout still counts.
bool WaitFor(const std::function<bool()>& until, int timeout_ms) {
  QElapsedTimer timer;
  timer.start();
  while (!until() && timer.elapsed() < timeout_ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  return until();
}

void BM_SendMapThroughTheWindow(benchmark::State& state) {
  App();
  QTemporaryDir settings;
  // Points the window's user settings at a temporary directory, which is removed when settings
  // goes out of scope.
  QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, settings.path());
  platform::QtPlatformSession session;
  // Kept so the backend in use before the benchmark is restored at the end, not replaced by null.
  auto previous = platform::GetHidBackend();
  auto world = std::make_unique<sim::SimWorld>();
  world->SetLinkTiming(true);
  sim::SimModuleConfig primary;
  primary.name = "primary";
  primary.product_id = 0x502;
  world->AddModule(primary);
  world->InstallAsHidBackend();
  {
    // The form lives in this block so it is destroyed before the simulated world is reset below.
    app::TFormMain form;
    form.show();
    if (!WaitFor([&] { return form.NetworkConnected() && !form.DisplayedMap()->IsEmpty(); }, 30000)) {
      state.SkipWithError("the network did not form");
    } else {
      map::TKorMap* shown = form.DisplayedMap();
      // Views are released before the displayed map's contents are replaced, and ShowMap shows
      // them again.
      form.ReleaseMapViews();
      FillMap(*shown->GetPrimaryMap());
      form.ShowMap(shown);
      // This first, untimed send puts the full map into the module once. Success is judged by
      // status panel 1's text, since the action returns nothing.
      form.ActionSendMapExecute();
      if (form.StatusBar()->PanelText(1) != QStringLiteral("Map Sent Successfully")) {
        state.SkipWithError("first send failed");
      }
      map::TKorMapManager manager;
      double window_ms = 0;
      double alone_ms = 0;
      for (auto _ : state) {
        // Stops before any timing if the first send already failed.
        if (state.error_occurred()) break;
        auto start = std::chrono::steady_clock::now();
        form.ActionSendMapExecute();
        window_ms += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        if (form.StatusBar()->PanelText(1) != QStringLiteral("Map Sent Successfully")) {
          state.SkipWithError("send through the window failed");
          break;
        }
        // The bare send works on a copy of the displayed map, through the window's own device
        // manager and network, so both sends move the same content over the same link.
        auto copy = map::TKorMap::CreateCopy(*form.DisplayedMap());
        start = std::chrono::steady_clock::now();
        const int result = manager.SendMap(*copy, form.DevManager(), form.Network());
        alone_ms += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        if (result != 0) {
          state.SkipWithError("send alone failed");
          break;
        }
      }
      // With no iterations, n is 1, so the averages come out as 0 rather than a division by zero.
      const double n = state.iterations() > 0 ? static_cast<double>(state.iterations()) : 1;
      state.counters["window_ms"] = window_ms / n;
      state.counters["alone_ms"] = alone_ms / n;
      // With a bare send of 500 ms, a window send of 550 ms gives a ratio of 1.1, which gives a
      // ratio_of_bound of 1.
      state.counters["ratio"] = alone_ms > 0 ? window_ms / alone_ms : 0;
      state.counters["bound"] = kBound;
      state.counters["ratio_of_bound"] = alone_ms > 0 ? window_ms / alone_ms / kBound : 0;  // at most 1
    }
  }
  world.reset();
  platform::SetHidBackend(previous);
}

BENCHMARK(BM_SendMapThroughTheWindow)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace
