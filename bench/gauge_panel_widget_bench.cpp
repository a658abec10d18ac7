// One live value into a gauge: TGaugePanel::SetDisplayValue with a value
// that changes on every call, on a 160 x 40 gauge of 5 digits. A call
// formats the value, sets the display's text and rebuilds its picture;
// nothing is painted to the screen. The gauge column runs twenty gauges at
// 50 Hz and must keep within a quarter of the user-interface thread, so a
// call has 250 us. The figure is the time per call against that bound, as
// a ratio.

#include <QApplication>
#include <QWidget>

#include <chrono>
#include <memory>

#include <benchmark/benchmark.h>

#include "controls/gauge_panel.h"

#include "qt_bench_support.h"

namespace {

constexpr double kBoundUs = 250.0;

QApplication& App() {
  QApplication& app = bench_support::OffscreenApp();
  return app;
}

void BM_SetDisplayValue(benchmark::State& state) {
  App();
  QWidget window;
  window.setAttribute(Qt::WA_DontShowOnScreen);
  auto* gauge = new controls::TGaugePanel(&window);
  gauge->resize(160, 40);
  gauge->SetNumDigits(5);
  window.show();
  double value = 0;
  double total_us = 0;
  for (auto _ : state) {
    value += 0.37;
    if (value > 9999) value = 0;
    const auto start = std::chrono::steady_clock::now();
    gauge->SetDisplayValue(value);
    total_us += std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count();
    benchmark::DoNotOptimize(gauge->Display()->Picture());
  }
  const double per_call_us = state.iterations() > 0 ? total_us / static_cast<double>(state.iterations()) : 0;
  state.counters["call_us"] = per_call_us;
  state.counters["bound_us"] = kBoundUs;
  state.counters["ratio"] = per_call_us / kBoundUs;
}

BENCHMARK(BM_SetDisplayValue)->Unit(benchmark::kMicrosecond);

}  // namespace
