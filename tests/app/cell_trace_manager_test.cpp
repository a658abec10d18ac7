// The live cell trace through the main window: the channels it holds, when
// the grid draws it, and which cell it tints, against a simulated primary.

#include <QImage>

#include "app/cell_trace_manager.h"
#include "app/services/sw_settings.h"
#include "map/axis.h"
#include "map/layout_block.h"
#include "map/map_builder.h"
#include "map/map_manager.h"
#include "table_window_fixture.h"
#include "tests/platform_qt/event_wait.h"

namespace app_test {
namespace {

using platform::TColor;

constexpr TColor kYellow = TColor::FromValue(0x00FFFF);
constexpr TColor kBlack = TColor::FromValue(0);
constexpr TColor kWhite = TColor::FromValue(0xFFFFFF);

class CellTraceTest : public TableWindowTest {
 protected:
  app::TCellTraceManager& Trace() { return *form_->CellTraceManager(); }
  void TraceOn(int duration = 250) {
    form_->Settings()->SetCellTrace(true);
    form_->Settings()->SetCellTraceDuration(duration);
    form_->ApplySettings();
  }
  // Raw units: RPM as it is, % throttle in tenths, pressure in hundredths.
  void Drive(int map, double rpm, double throttle) {
    Module().SetChannelValue(27, map);
    Module().SetChannelValue(28, rpm);
    Module().SetChannelValue(197, throttle * 10);
  }
  // The colour the grid paints the body cell with.
  TColor CellColor(int col, int row) {
    controls::TCellAlignment alignment = controls::caCenter;
    bool multi_line = false;
    controls::TBrush brush;
    controls::TFont font;
    Grid()->GetCellColor(Grid(), row, col, 0, alignment, multi_line, brush, font);
    return brush.Color;
  }
  bool TracedAt(int col, int row) {
    return QTest::qWaitFor([&] { return Grid()->TraceCol() == col && Grid()->TraceRow() == row; },
                           test_wait::kEventWaitMs);
  }
  // The displayed map with a pressure fuel table and, instead of the shared
  // fuel table on % throttle, one per gear; shown.
  void ShowRebuiltMap() {
    auto copy = map::TKorMap::CreateCopy(*form_->DisplayedMap());
    map::TKorDeviceMap& primary = *copy->GetPrimaryMap();
    const map::TKorMapBuilder builder;
    ASSERT_EQ(builder.AddPressureAxis(primary, 1), 0);
    ASSERT_EQ(builder.AddTables(primary, 1, map::kAxisRPM, map::kAxisPressure, map::kTableFuel, map::kLayoutBasic), 0);
    ASSERT_EQ(builder.ReplaceTables(primary, 1, map::kAxisRPM, map::kAxisTPS, map::kTableFuel, map::kLayoutGear), 0);
    form_->SetDisplayedMap(copy.get());
    form_->ShowMap(form_->DisplayedMap());
  }
  map::TKorTableData* FuelOn(int x_kind, int gear_flags = -1) {
    map::TKorPosition* p = form_->DisplayedMap()->GetPrimaryMap()->Positions.Find(1);
    for (std::int32_t i = 0; i < p->Tables.Count(); ++i) {
      map::TKorTableData* t = p->Tables.Get(i);
      if (t->GetTypeLetter() != map::kTableFuel || t->GetXAxis()->GetKind() != x_kind) continue;
      if (gear_flags < 0) return t;
      int flags = 0;
      for (int g = 0; g < 6; ++g) flags |= t->GetGearFlag(g) != 0 ? 1 << g : 0;
      if (flags == gear_flags) return t;
    }
    return nullptr;
  }
};

TEST_F(CellTraceTest, TheShownTablesAxesGearAndMapChannelsAreHeld) {
  world_.AddModule(Primary());
  app::TFormMain& form = Start();
  const int map_refs = References(27);
  const int rpm = References(28);
  const int throttle = References(197);
  const int pressure = References(119);
  const int gear = References(114);
  ASSERT_GE(map_refs, 1);  // the trace's own, taken before the module was listed

  ClickTable(FirstTable(*form.DisplayedMap(), map::kTableFuel));
  EXPECT_EQ(References(28), rpm + 1);
  EXPECT_EQ(References(197), throttle + 1);

  ShowRebuiltMap();
  ClickTable(FuelOn(map::kAxisPressure));
  EXPECT_EQ(References(197), throttle);
  EXPECT_EQ(References(119), pressure + 1);
  EXPECT_EQ(References(28), rpm + 1);
  EXPECT_EQ(References(114), gear);

  ClickTable(FuelOn(map::kAxisTPS, 1 << 2));
  EXPECT_TRUE(Trace().UsesGear());
  EXPECT_EQ(Trace().TableGear(), 3);
  EXPECT_EQ(References(114), gear + 1);
  EXPECT_EQ(References(119), pressure);
  ClickTable(FuelOn(map::kAxisPressure));
  EXPECT_EQ(References(114), gear);

}

TEST_F(CellTraceTest, TheModulesCellIsTintedWhileItRunsTheShownPosition) {
  world_.AddModule(Primary());
  app::TFormMain& form = Start();
  TraceOn();
  EXPECT_TRUE(Trace().Timer()->isActive());
  map::TKorTableData* fuel = FirstTable(*form.DisplayedMap(), map::kTableFuel);
  ClickTable(fuel);
  Grid()->SetSelection({8, 10, 8, 10});

  // The module runs position 2: samples are gathered, nothing is drawn.
  Drive(2, 3000, 5);  // throttle axis 0 2 5 10 ..., RPM 1000 2000 3000 ...
  ASSERT_TRUE(TracedAt(3, 3));
  ASSERT_TRUE(QTest::qWaitFor([&] { return Trace().LiveMap() == 2; }, test_wait::kEventWaitMs));
  EXPECT_FALSE(Grid()->GetCellTraceEnabled());
  EXPECT_NE(CellColor(3, 3), kYellow);

  // Its switch to position 1 shows the samples gathered meanwhile.
  Module().SetChannelValue(27, 1);
  ASSERT_TRUE(QTest::qWaitFor([&] { return Grid()->GetCellTraceEnabled(); }, test_wait::kEventWaitMs));
  EXPECT_EQ(CellColor(3, 3), kYellow);

  // A new cell: pure yellow with a black border; the earlier one fades.
  Module().SetChannelValue(28, 6000);
  ASSERT_TRUE(TracedAt(3, 6));
  EXPECT_EQ(Grid()->GetTraceColor(3, 6, kWhite), kYellow);
  const TColor faded = Grid()->GetTraceColor(3, 3, kWhite);
  EXPECT_NE(faded, kYellow);
  EXPECT_NE(faded, kWhite);
  QImage image(Grid()->viewport()->size(), QImage::Format_RGB32);
  Grid()->PaintTo(&image);
  const platform::TRect r = Grid()->CellRect(3, 6);
  const int mid_y = (r.Top + r.Bottom) / 2;
  EXPECT_EQ(TColor::FromRGB(image.pixel(r.Left, mid_y) & 0xFFFFFFu), kBlack);

  // Switched off: the timer stops and nothing is drawn.
  form.Settings()->SetCellTrace(false);
  form.ApplySettings();
  EXPECT_FALSE(Trace().Timer()->isActive());
  EXPECT_FALSE(Grid()->GetCellTraceEnabled());
  EXPECT_NE(CellColor(3, 6), kYellow);
}

TEST_F(CellTraceTest, APerGearTableIsTracedOnlyInItsFirstGear) {
  world_.AddModule(Primary());
  app::TFormMain& form = Start();
  TraceOn();
  ShowRebuiltMap();
  map::TKorTableData* third = FuelOn(map::kAxisTPS, 1 << 2);
  ASSERT_NE(third, nullptr);
  third->SetGearFlag(3, 1);  // gears 3 and 4
  ClickTable(third);
  EXPECT_EQ(Trace().TableGear(), 3);
  Drive(1, 2000, 2);
  Module().SetChannelValue(114, 4);
  ASSERT_TRUE(QTest::qWaitFor([&] { return Trace().LiveGear() == 4; }, test_wait::kEventWaitMs));
  EXPECT_FALSE(Grid()->GetCellTraceEnabled());
  Module().SetChannelValue(114, 3);
  ASSERT_TRUE(QTest::qWaitFor([&] { return Grid()->GetCellTraceEnabled(); }, test_wait::kEventWaitMs));
  ASSERT_TRUE(TracedAt(2, 2));
  EXPECT_EQ(Grid()->GetTraceColor(2, 2, kWhite), kYellow);
  (void)form;
}

TEST_F(CellTraceTest, AMapOpenedBeforeThePrimaryConnectedIsTracedOnceItHas) {
  // A map of the module with a fuel table on RPM x pressure, kept as from a
  // file; the module then leaves.
  sim::SimModule& module = world_.AddModule(Primary());
  Start();
  auto saved = map::TKorMap::CreateCopy(*form_->DisplayedMap());
  {
    map::TKorDeviceMap& primary = *saved->GetPrimaryMap();
    const map::TKorMapBuilder builder;
    ASSERT_EQ(builder.AddPressureAxis(primary, 1), 0);
    ASSERT_EQ(builder.AddTables(primary, 1, map::kAxisRPM, map::kAxisPressure, map::kTableFuel, map::kLayoutBasic), 0);
  }
  form_.reset();
  module.Unplug();
  ASSERT_TRUE(module.WaitForPlugged(false, test_wait::kEventWaitMs));

  // A new run: the map is shown and traced before the module is listed.
  app::TFormMain& form = Start(false);
  saved->Source = map::kSourceFile;
  form.SetDisplayedMap(saved.get());
  form.ShowMap(form.DisplayedMap());
  TraceOn();
  map::TKorTableData* pressure = FuelOn(map::kAxisPressure);
  ASSERT_NE(pressure, nullptr);
  for (int i = 0; i < pressure->GetXAxis()->GetCount(); ++i) pressure->GetXAxis()->SetValue(i, 10.0 * (i + 1));
  ClickTable(pressure);
  ASSERT_EQ(Grid()->Cells(4, 0), "40.00");
  EXPECT_EQ(References(119), -1);  // no channel set yet

  Module().SetChannelValue(27, 1);
  Module().SetChannelValue(28, 3000);
  Module().SetChannelValue(119, 4400);  // 44.00
  module.Replug();
  ASSERT_TRUE(QTest::qWaitFor([&] { return form.Network()->Primary->Connected; }, test_wait::kEventWaitMs));
  EXPECT_EQ(References(119), 1);
  // A tick may read the map channel just before the reply that brings it
  // with the axes: the cell then shows a tick before the trace is on.
  EXPECT_TRUE(QTest::qWaitFor(
      [&] { return Grid()->TraceCol() == 4 && Grid()->TraceRow() == 3 && Grid()->GetCellTraceEnabled(); },
      test_wait::kEventWaitMs));
  EXPECT_EQ(Grid()->GetTraceColor(4, 3, kWhite), kYellow);
}

}  // namespace
}  // namespace app_test
