// Paint time of the map table grid's base: a full paint into an image of a
// 21 x 21 grid with one fixed row and column, a 9-pixel bold font, centred
// text and a colour callback that sets the brush and the font of every cell.
// The live cell trace repaints the grid every 50 ms, so one paint has a bound
// of 5 ms; the figure is the paint time against that bound, as a ratio.
#include <QApplication>
#include <QImage>
#include <QStyleFactory>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>

#include "controls/ulo_s_grid.h"
#include "platform/qt/qt_color.h"

#include "qt_bench_support.h"

namespace {

constexpr double kBoundMs = 5.0;

QApplication& App() {
  QApplication& app = bench_support::OffscreenApp();
  static const bool styled = [] {
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    platform::InstallPaletteColorResolver();
    return true;
  }();
  (void)styled;
  return app;
}

void BM_GridFullPaint(benchmark::State& state) {
  App();
  controls::TUloStringGrid grid;
  grid.SetColCount(21);
  grid.SetRowCount(21);
  grid.SetDefaultColWidth(44);
  grid.SetDefaultRowHeight(17);
  grid.SetDefaultCellsAlignment(controls::caCenter);
  grid.Font().SetHeight(-9);
  grid.Font().SetStyle(controls::fsBold);
  grid.resize(21 * 45 + 20, 21 * 18 + 20);
  for (int c = 0; c < 21; ++c) {
    for (int r = 0; r < 21; ++r) grid.SetCells(c, r, QString::number(10.0 + c * 0.37 + r * 1.3, 'f', 1));
  }
  grid.OnGetCellColor = [](QObject*, int row, int col, controls::TGridDrawState, controls::TCellAlignment&, bool&,
                           controls::TBrush& brush, controls::TFont& font) {
    brush.Color = platform::TColor(static_cast<std::uint8_t>(row * 12), static_cast<std::uint8_t>(col * 12), 200);
    font.SetColor(platform::clBlack);
    font.SetStyle(controls::fsBold);
  };
  QImage image(grid.viewport()->size(), QImage::Format_RGB32);
  double total_ms = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    grid.PaintTo(&image);
    total_ms += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    benchmark::DoNotOptimize(image.constBits());
  }
  const double per_paint = state.iterations() > 0 ? total_ms / static_cast<double>(state.iterations()) : 0;
  state.counters["paint_ms"] = per_paint;
  state.counters["bound_ms"] = kBoundMs;
  state.counters["ratio"] = per_paint / kBoundMs;
}
BENCHMARK(BM_GridFullPaint)->Unit(benchmark::kMillisecond);

}  // namespace
