// The in-field fuel adjustment against a simulated primary: the read when
// the dialog shows, the curve, the rules and Apply.

#include <QImage>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>

#include <algorithm>

#include "controls/digital_gauge.h"
#include "controls/ov_liquid_indicator.h"
#include "controls/xy_graph.h"
#include "device/records/kor5_config_records.h"
#include "dialog_test_fixture.h"
#include "dialogs/fuel_adjustment_form.h"
#include "tests/platform_qt/event_wait.h"

namespace dialogs {
namespace {

using dialog_test::Changes;
using dialog_test::ReadRecord;
using dialog_test::WriteRecord;

// Tests the fuel adjustment dialog against a simulated primary module that holds a "Global Trim"
// record. Each test stores a record built by TrimRecord on the module, shows the main window and
// opens the dialog, either through its menu action or by constructing it. ShowAndRead then waits
// for the read that showing triggers, before the test edits fields or sliders and clicks Apply.
// Checks cover the message boxes, the graph axes and curve, the record read back from the module,
// and the requests in its log. The dialogs_ fixture needs one ExpectMessage response queued for
// each message box a step should raise.
constexpr const char* kRecord = "Global Trim";

// Builds a 25-byte record with RPM points 3000/6000, a width of 1000 and trims of -350, 0 and 220.
// Bytes 16..24 get distinct values so a test can check that Apply carries bytes outside the edited
// fields through unchanged.
device::TGlobalTrimConfig TrimRecord(std::uint16_t low = 3000, std::uint16_t width = 1000, std::uint16_t high = 6000) {
  device::TGlobalTrimConfig record;
  record.SetStoredSize(25);
  record.SetRPMLow(low);
  record.SetRPMWidth(width);
  record.SetRPMHigh(high);
  record.SetLowTrimValue(-350);
  record.SetMidTrimValue(0);
  record.SetHighTrimValue(220);
  for (int i = 16; i < 25; ++i) record.bytes[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(0x30 + i);
  return record;
}

// Copies bytes from..to of the record, with both ends included, so Bytes(r, 4, 15) gives 12 bytes.
std::vector<std::uint8_t> Bytes(const device::TGlobalTrimConfig& r, int from, int to) {
  return {r.bytes.begin() + from, r.bytes.begin() + to + 1};
}

class FuelAdjustmentTest : public dialog_test::DialogTest {
 protected:
  // Writes the record before the main window connects, so the dialog reads these values when it
  // shows.
  sim::SimModule& AddTrimPrimary(const device::TGlobalTrimConfig& record = TrimRecord()) {
    sim::SimModule& primary = AddPrimary();
    WriteRecord(primary, kRecord, record);
    return primary;
  }
  // Shows the dialog and waits for its read.
  static void ShowAndRead(TFormFuelAdjustment& form) {
    form.show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return form.ShowDone(); }, test_wait::kEventWaitMs));
  }
  // Returns an empty list when the dialog has no curve (CurveIndex below zero) or the graph
  // returns no curve for that index.
  static std::vector<std::pair<double, double>> CurvePoints(TFormFuelAdjustment& form) {
    std::vector<std::pair<double, double>> points;
    controls::TCurve* curve = form.CurveIndex() >= 0 ? form.XYGraph()->Curve(form.CurveIndex()) : nullptr;
    if (curve == nullptr) return points;
    for (const auto& p : curve->Points) points.emplace_back(p.X, p.Y);
    return points;
  }
  // Passes the log entries from index from onward to Changes. std::min clamps the start to the log
  // size, so an index past the end yields an empty range.
  static std::vector<sim::SimRequestRecord> ChangesAfter(const sim::SimModule& m, std::size_t from) {
    const auto log = m.Log();
    return Changes({log.begin() + static_cast<std::ptrdiff_t>(std::min(from, log.size())), log.end()});
  }
};

TEST_F(FuelAdjustmentTest, TheRecordShowsAsCurveAndApplyUnchangedWritesItBack) {
  sim::SimModule& primary = AddTrimPrimary();
  ShowMainConnected();
  std::size_t at = 0;
  RunThroughAction("ActionConfigureAdjustments", [&](QDialog& d) -> int {
    auto& form = static_cast<TFormFuelAdjustment&>(d);
    EXPECT_EQ(d.windowTitle(), "In-Field Fuel Adjustment");
    EXPECT_EQ(form.ButtonCancel()->text(), "Close");
    // Apply stays disabled, the graph stays disabled and every gauge shows "---" until the read
    // done on show has filled them.
    EXPECT_FALSE(form.ButtonApply()->isEnabled());  // nothing read before the show
    EXPECT_EQ(form.XYGraph()->Mode(), controls::gmNone);
    EXPECT_FALSE(form.XYGraph()->isEnabled());
    EXPECT_EQ(form.DigitalGauge()->EditLabel()->Caption(), "In-Field Fuel Trims (%)");
    for (auto* display : form.DigitalGauge()->findChildren<controls::TOvLiquidIndicator*>()) {
      EXPECT_TRUE(display->DisplayString().startsWith("---"));  // no value yet
    }
    ShowAndRead(form);
    EXPECT_TRUE(form.ButtonApply()->isEnabled());
    EXPECT_EQ(Child<QLineEdit>(d, "EditMin")->text(), "3000");
    EXPECT_EQ(Child<QLineEdit>(d, "EditWidth")->text(), "1000");
    EXPECT_EQ(Child<QLineEdit>(d, "EditMax")->text(), "6000");
    EXPECT_EQ(form.TrackBar(0)->value(), -350);
    EXPECT_EQ(form.TrackBar(0)->minimum(), -2000);
    EXPECT_EQ(form.TrackBar(0)->maximum(), 2000);
    // Slider units are hundredths of a percent, so the stored -350 shows as -3.5 and 220 as 2.2.
    EXPECT_DOUBLE_EQ(form.DigitalGauge()->GetValue(0), -3.5);
    EXPECT_DOUBLE_EQ(form.DigitalGauge()->GetValue(2), 2.2);
    EXPECT_EQ(form.XYGraph()->XAxis().Min(), 0);
    EXPECT_EQ(form.XYGraph()->XAxis().Max(), 10000);
    EXPECT_EQ(form.XYGraph()->YAxis().Min(), -20);
    EXPECT_EQ(form.XYGraph()->YAxis().Max(), 20);
    // Each RPM point becomes a slope spanning width/2 either side: 3000 ± 500 gives 2500..3500 and
    // 6000 ± 500 gives 5500..6500. Trims become whole percents toward zero, so -3.5 gives -3 and
    // 2.2 gives 2.
    const std::vector<std::pair<double, double>> expected = {{0, -3},    {2500, -3}, {3500, 0},
                                                             {5500, 0},  {6500, 2},  {10000, 2}};
    EXPECT_EQ(CurvePoints(form), expected);
    EXPECT_EQ(form.XYGraph()->GetCurveName(form.CurveIndex()), "Test");
    // The flat middle of the curve is drawn in lime.
    const QImage image = form.XYGraph()->grab().toImage();
    // 4500 is the middle of the flat 3500..5500 stretch. The pixels one above and one below are
    // also checked, which allows for how the line lands on the pixel grid.
    const int x = form.XYGraph()->XAxisPixel(4500);
    const int y = form.XYGraph()->YAxisPixel(0);
    bool lime = false;
    for (int dy = -1; dy <= 1; ++dy) lime = lime || image.pixelColor(x, y + dy) == QColor(0, 255, 0);
    EXPECT_TRUE(lime);

    // Log entries from before Apply are excluded, so the count below sees only the writes made by
    // this Apply.
    at = primary.Log().size();
    Click(form.ButtonApply());
    EXPECT_TRUE(d.isVisible());  // Apply leaves the dialog open
    Click(form.ButtonCancel());
    return d.result();
  });
  EXPECT_TRUE(Messages().isEmpty());
  const auto written = ReadRecord<device::TGlobalTrimConfig>(primary, kRecord);
  // The fields are written low byte first: 3000 is 0x0BB8, 1000 is 0x03E8, 6000 is 0x1770, -350 is
  // 0xFEA2 and 220 is 0x00DC.
  EXPECT_EQ(Bytes(written, 4, 15), std::vector<std::uint8_t>({0xB8, 0x0B, 0xE8, 0x03, 0x70, 0x17, 0xA2, 0xFE, 0x00,
                                                               0x00, 0xDC, 0x00}));
  EXPECT_EQ(Bytes(written, 16, 24), Bytes(TrimRecord(), 16, 24));
  const auto changes = ChangesAfter(primary, at);
  // A successful Apply writes all 25 bytes, then sends a prepare-commit request and then a commit
  // request.
  ASSERT_EQ(changes.size(), 3u);
  EXPECT_EQ(changes[0].length, 25);
  EXPECT_EQ(changes[1].code, sim::kCodePrepareCommit);
  EXPECT_EQ(changes[2].code, sim::kCodeCommitConfig);
}

TEST_F(FuelAdjustmentTest, TrimsAreStoredInTenthsTowardZeroAndTheCurveMovesInWholePercents) {
  sim::SimModule& primary = AddTrimPrimary();
  app::TFormMain& main = ShowMainConnected();
  TFormFuelAdjustment form(&main, main.Network(), main.ChanManager());
  ShowAndRead(form);
  form.TrackBar(1)->setValue(90);
  EXPECT_DOUBLE_EQ(form.DigitalGauge()->GetValue(1), 0.9);
  // 0.9 % on the gauge is still 0 on the curve, and the curve's middle points only move once the
  // slider reaches 100, a whole percent.
  EXPECT_EQ(form.Trim(1), 0);
  EXPECT_EQ(CurvePoints(form)[2].second, 0);
  form.TrackBar(1)->setValue(100);
  EXPECT_DOUBLE_EQ(form.Trim(1), 1.0);
  EXPECT_EQ(CurvePoints(form)[2].second, 1);
  EXPECT_EQ(CurvePoints(form)[3].second, 1);

  form.TrackBar(0)->setValue(-125);
  form.TrackBar(1)->setValue(125);
  form.TrackBar(2)->setValue(7);
  Click(form.ButtonApply());
  const auto written = ReadRecord<device::TGlobalTrimConfig>(primary, kRecord);
  // The stored value is the slider value truncated to tens toward zero: -125 gives -120, 125 gives
  // 120 and 7 gives 0.
  EXPECT_EQ(written.LowTrimValue(), -120);
  EXPECT_EQ(written.MidTrimValue(), 120);
  EXPECT_EQ(written.HighTrimValue(), 0);
  EXPECT_TRUE(Messages().isEmpty());
}

TEST_F(FuelAdjustmentTest, TypedPointsThatBreakTheRulesAreRefusedWithEachMessage) {
  sim::SimModule& primary = AddTrimPrimary();
  app::TFormMain& main = ShowMainConnected();
  TFormFuelAdjustment form(&main, main.Network(), main.ChanManager());
  ShowAndRead(form);
  const std::size_t at = primary.Log().size();
  struct Case {
    const char* low;
    const char* high;
    const char* slope;
    QStringList messages;
  };
  // Low above high raises kRule1, a width larger than high minus low raises kRule5, a negative low
  // raises kRule2 and a negative width raises kRule4. A high out of the 16-bit range and a
  // non-numeric high each give their own text.
  const Case cases[] = {
      {"5000", "2000", "500", {TFormFuelAdjustment::kRule1, TFormFuelAdjustment::kRule5}},
      {"2000", "5000", "4000", {TFormFuelAdjustment::kRule5}},
      {"-100", "5000", "-1", {TFormFuelAdjustment::kRule2, TFormFuelAdjustment::kRule4}},
      {"3000", "70000", "1000", {"High RPM must be between 0 and 65535."}},
      {"3000", "x", "1000", {"High RPM is not a number."}},
  };
  for (const Case& c : cases) {
    // Clears the previous case's messages. One OK response is then queued for each message this
    // case expects.
    dialogs_.Clear();
    Type(Child<QLineEdit>(form, "EditMin"), c.low);
    Type(Child<QLineEdit>(form, "EditMax"), c.high);
    Type(Child<QLineEdit>(form, "EditWidth"), c.slope);
    for (int i = 0; i < c.messages.size(); ++i) dialogs_.ExpectMessage(platform::mrOk);
    Click(form.ButtonApply());
    EXPECT_EQ(Messages(), c.messages) << c.low << " " << c.high << " " << c.slope;
    EXPECT_TRUE(form.isVisible());
  }
  // None of the refused cases wrote anything to the module.
  EXPECT_TRUE(ChangesAfter(primary, at).empty());
  // A slope equal to the difference and zero points pass.
  dialogs_.Clear();
  Type(Child<QLineEdit>(form, "EditMin"), "0");
  Type(Child<QLineEdit>(form, "EditMax"), "4000");
  Type(Child<QLineEdit>(form, "EditWidth"), "4000");
  Click(form.ButtonApply());
  EXPECT_TRUE(Messages().isEmpty());
  const auto written = ReadRecord<device::TGlobalTrimConfig>(primary, kRecord);
  EXPECT_EQ(written.RPMLow(), 0);
  EXPECT_EQ(written.RPMHigh(), 4000);
  EXPECT_EQ(written.RPMWidth(), 4000);
}

TEST_F(FuelAdjustmentTest, ABadStoredRecordShowsItsMessagesOnOpeningAndCanBeCorrected) {
  // Stores low 5000 above high 2000 with width 500. On show this breaks kRule1 and kRule5, so two
  // responses are queued before showing.
  sim::SimModule& primary = AddTrimPrimary(TrimRecord(5000, 500, 2000));
  app::TFormMain& main = ShowMainConnected();
  TFormFuelAdjustment form(&main, main.Network(), main.ChanManager());
  dialogs_.ExpectMessage(platform::mrOk);
  dialogs_.ExpectMessage(platform::mrOk);
  ShowAndRead(form);
  EXPECT_EQ(Messages(), (QStringList{TFormFuelAdjustment::kRule1, TFormFuelAdjustment::kRule5}));
  EXPECT_EQ(LastMessage()->type, platform::TMsgDlgType::mtError);
  EXPECT_TRUE(form.ButtonApply()->isEnabled());
  // No range from these points: the axis keeps its own.
  EXPECT_EQ(form.XYGraph()->XAxis().Min(), 0);
  EXPECT_EQ(form.XYGraph()->XAxis().Max(), 10000);

  dialogs_.Clear();
  Type(Child<QLineEdit>(form, "EditMin"), "2000");
  Type(Child<QLineEdit>(form, "EditMax"), "5000");
  Click(form.ButtonApply());
  EXPECT_TRUE(Messages().isEmpty());
  const auto written = ReadRecord<device::TGlobalTrimConfig>(primary, kRecord);
  EXPECT_EQ(written.RPMLow(), 2000);
  EXPECT_EQ(written.RPMHigh(), 5000);
  EXPECT_EQ(written.RPMWidth(), 500);
  EXPECT_EQ(form.XYGraph()->XAxis().Min(), 0);
  EXPECT_EQ(form.XYGraph()->XAxis().Max(), 9000);
}

TEST_F(FuelAdjustmentTest, AGraphMovedWhollyAboveItsRangeEndsOnTheNewRange) {
  AddTrimPrimary();
  app::TFormMain& main = ShowMainConnected();
  TFormFuelAdjustment form(&main, main.Network(), main.ChanManager());
  ShowAndRead(form);
  Type(Child<QLineEdit>(form, "EditMin"), "20000");
  Type(Child<QLineEdit>(form, "EditMax"), "22000");
  Click(form.ButtonApply());
  EXPECT_TRUE(Messages().isEmpty());
  // With points at 20000 and 22000 and width 1000, the axis becomes 17000..25000 and the curve's
  // end points follow it.
  EXPECT_EQ(form.XYGraph()->XAxis().Min(), 17000);
  EXPECT_EQ(form.XYGraph()->XAxis().Max(), 25000);
  const auto points = CurvePoints(form);
  ASSERT_EQ(points.size(), 6u);
  EXPECT_EQ(points.front().first, 17000);
  EXPECT_EQ(points.back().first, 25000);
}

TEST_F(FuelAdjustmentTest, NoDriverOrARefusedWriteIsReportedAndTheDialogStaysOpen) {
  sim::SimModule& primary = AddTrimPrimary();
  app::TFormMain& main = ShowMainConnected();
  TFormFuelAdjustment form(&main, main.Network(), main.ChanManager());
  ShowAndRead(form);
  Type(Child<QLineEdit>(form, "EditMin"), "2500");

  // The injected status fault makes the memory write fail. The test then expects a warning, no
  // prepare or commit requests, and an RPMLow still at 3000.
  primary.AddFault(sim::SimFault::Make(sim::SimFaultKind::kStatus, sim::kCodeWriteMemory, 1, 1));
  const std::size_t at = primary.Log().size();
  dialogs_.ExpectMessage(platform::mrOk);
  Click(form.ButtonApply());
  EXPECT_EQ(Messages(), QStringList{"Error Sending Configuration"});
  EXPECT_EQ(LastMessage()->type, platform::TMsgDlgType::mtWarning);
  EXPECT_TRUE(form.isVisible());
  for (const auto& change : ChangesAfter(primary, at)) EXPECT_EQ(change.code, sim::kCodeWriteMemory);
  EXPECT_EQ(ReadRecord<device::TGlobalTrimConfig>(primary, kRecord).RPMLow(), 3000);

  primary.Unplug();
  // Waits until device 1 has no driver, so the next Apply takes the missing-driver path instead of
  // the write path.
  ASSERT_TRUE(QTest::qWaitFor([&] { return main.Network()->Devices.Find(1)->GetDriver() == nullptr; },
                              test_wait::kEventWaitMs));
  dialogs_.Clear();
  dialogs_.ExpectMessage(platform::mrOk);
  Click(form.ButtonApply());
  EXPECT_EQ(Messages(), QStringList{"Error Loading Device Driver"});
  EXPECT_TRUE(form.isVisible());
}

TEST_F(FuelAdjustmentTest, WithoutAModuleTheDialogStaysEmpty) {
  // With no module connected the read finds no record, so Apply stays disabled, no curve is
  // created and no message box appears.
  app::TFormMain& main = ShowMainIdle();
  TFormFuelAdjustment form(&main, main.Network(), main.ChanManager());
  ShowAndRead(form);
  EXPECT_FALSE(form.ButtonApply()->isEnabled());
  EXPECT_EQ(form.CurveIndex(), -1);
  EXPECT_TRUE(Messages().isEmpty());
}

}  // namespace
}  // namespace dialogs
