// Paint of a 400 x 300 XY graph with 4 curves of 1000 points each. Panning and
// zooming paint at every mouse move, so one paint has to fit in a quarter of a
// 60 Hz frame: the bound is 4 ms, and the figure is given as a ratio to it.

#include <QApplication>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>

#include "controls/xy_graph.h"

#include "qt_bench_support.h"

namespace {

constexpr double kBoundMs = 4.0;

QApplication& App() {
  QApplication& app = bench_support::OffscreenApp();
  return app;
}

void BM_XYGraphPaintRatio(benchmark::State& state) {
  App();
  controls::TXYGraph graph;
  graph.XAxis().SetFloat(1, 1000);
  graph.YAxis().SetFloat(0, -10);
  const platform::TColor colors[] = {platform::clLime, platform::clRed, platform::clYellow, platform::clAqua};
  for (int c = 0; c < 4; ++c) {
    const auto index = graph.MakeCurve("Curve", colors[c], static_cast<std::uint8_t>(1 + c % 2), controls::psSolid, true);
    for (int i = 0; i < 1000; ++i) graph.AddPoint(index, i, 8 * std::sin(i * 0.02 + c));
  }
  graph.Paint();
  int origin = 0;
  double total_ms = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    graph.XAxis().SetOrigin(origin++ % 40);
    graph.Paint();
    total_ms += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    benchmark::DoNotOptimize(graph.BackBuffer().constBits());
  }
  const double per_op_ms = state.iterations() > 0 ? total_ms / static_cast<double>(state.iterations()) : 0;
  state.counters["op_ms"] = per_op_ms;
  state.counters["bound_ms"] = kBoundMs;
  state.counters["ratio"] = per_op_ms / kBoundMs;
}

}  // namespace

BENCHMARK(BM_XYGraphPaintRatio)->Unit(benchmark::kMillisecond);
