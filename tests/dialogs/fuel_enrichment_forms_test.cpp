// The accelerator pump and start fuel dialogs against a simulated primary.

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>

#include <functional>

#include "controls/ov_liquid_indicator.h"
#include "controls/string_grid.h"
#include "device/records/kor5_config_records.h"
#include "dialog_test_fixture.h"
#include "dialogs/accel_pump_form.h"
#include "dialogs/start_fuel_form.h"
#include "tests/platform_qt/event_wait.h"

namespace dialogs {
namespace {

using dialog_test::Changes;
using dialog_test::ReadRecord;
using dialog_test::WriteRecord;

// Drives the accelerator pump and start fuel dialogs against a simulated primary whose throttle
// channels and two records are seeded before the main window connects. Each test opens a dialog,
// either through the main window's action or by building it on the connected main window. It reads
// what the controls show, edits them and clicks OK, then reads the record back from the simulated
// module and checks its bytes. The request log size is taken just before OK, so a test counts only
// the configuration changes that OK caused. The live test unplugs and replugs the module to check
// the offline text and how capture carries on.
constexpr int kTPS = 197;
constexpr int kTPSChange = 198;

// Stored size 10 covers the whole record, and the first change after OK carries exactly that
// length. The trigger is in tenths, so 123 shows as 12.3. The mode is checked after OK to come
// back as written here.
device::TAccelPumpConfig AccelRecord() {
  device::TAccelPumpConfig record;
  record.SetStoredSize(10);
  record.SetMode(3);
  record.SetTriggerROC(123);
  record.SetNumRevs(8);
  record.SetAdjustment(-5);
  return record;
}

// Size 5, run time 1.5 s, +7 %, pairs (i x 10.0 - 20.0 degrees, i - 3 %).
device::TStartFuelConfig StartRecord(std::uint8_t size = 5, std::uint8_t mode = 0) {
  // The loop fills all ten pairs even when the size is smaller, so the pairs beyond the size carry
  // known values that a write must leave alone. Pair 9, for example, is 700 tenths and trim 6.
  // Temperatures are in tenths: pair 0 is -200 and shows as -20.0.
  device::TStartFuelConfig record;
  record.SetStoredSize(41);
  record.SetMode(mode);
  record.SetRunTime(1500);
  record.SetRunTimeAdjustment(7);
  record.SetTemperatureTableSize(size);
  for (int i = 0; i < 10; ++i) {
    record.SetTemperatureTableTemp(i, static_cast<std::int16_t>(100 * i - 200));
    record.SetTemperatureTableTrim(i, static_cast<std::int8_t>(i - 3));
  }
  return record;
}

// Fixture that adds a primary seeded for both dialogs, with shortcuts to named child widgets and
// to the changes logged after a given point.
class FuelEnrichmentTest : public dialog_test::DialogTest {
 protected:
  // The lambda sets both throttle channels in the module's config before it starts. Both records
  // are then written, so the dialogs read known values rather than the module's own image.
  sim::SimModule& AddFuelPrimary(double tps = 0, double change = 0) {
    sim::SimModule& primary = AddPrimary([&](sim::SimModuleConfig& c) {
      c.channels[kTPS] = tps;
      c.channels[kTPSChange] = change;
    });
    WriteRecord(primary, "Accel Pump", AccelRecord());
    WriteRecord(primary, "Start Fuel", StartRecord());
    return primary;
  }
  static QLineEdit* Edit(QDialog& d, const char* name) { return Child<QLineEdit>(d, name); }
  static QByteArray Led(QDialog& d, const char* name) {
    return Child<controls::TOvLiquidIndicator>(d, name)->DisplayString();
  }
  // Slices the module's request log from index from onward and keeps only the configuration
  // changes. from is expected to be a log size taken earlier in the same test.
  static std::vector<sim::SimRequestRecord> ChangesAfter(const sim::SimModule& m, std::size_t from) {
    const auto log = m.Log();
    return Changes({log.begin() + static_cast<std::ptrdiff_t>(from), log.end()});
  }
};

// ---------------------------------------------------------------- accelerator pump

TEST_F(FuelEnrichmentTest, AccelPumpShowsTheRecordAndWritesTheTypedValues) {
  sim::SimModule& primary = AddFuelPrimary();
  ShowMainConnected();
  std::size_t log_at_ok = 0;
  RunThroughAction("ActionConfigureAccelPump", [&](QDialog& d) -> int {
    EXPECT_EQ(d.objectName(), "FormAccelPump");
    EXPECT_EQ(d.windowTitle(), "Accel Pump Configuration");
    EXPECT_EQ(Edit(d, "EditROC")->text(), "12.3");
    EXPECT_EQ(Edit(d, "EditRevs")->text(), "8");
    EXPECT_EQ(Edit(d, "EditAdj")->text(), "-5");
    EXPECT_TRUE(Child<QPushButton>(d, "ButtonCapture")->isEnabled());
    Type(Edit(d, "EditROC"), "12.34");
    Type(Edit(d, "EditRevs"), "300");
    Type(Edit(d, "EditAdj"), "-5.9");
    // Taken just before OK, so the later change count covers only what OK sent.
    log_at_ok = primary.Log().size();
    Click(Child<QPushButton>(d, "ButtonOK"));
    return d.result();
  });
  EXPECT_TRUE(Messages().isEmpty());
  const auto record = ReadRecord<device::TAccelPumpConfig>(primary, "Accel Pump");
  // 12.34 typed is stored as 123 tenths: 0x7B in the low byte and 0x00 in the high one.
  EXPECT_EQ(record.bytes[5], 0x7B);
  EXPECT_EQ(record.bytes[6], 0x00);
  EXPECT_EQ(record.NumRevs(), 300);
  // -5.9 typed is stored as -5 (0xFB), so the fraction is dropped toward zero rather than rounded
  // to -6.
  EXPECT_EQ(record.bytes[9], 0xFB);
  EXPECT_EQ(record.Mode(), 3);  // untouched
  const auto changes = ChangesAfter(primary, log_at_ok);
  // A memory write, then prepare and commit; the write carries all 10 bytes of the stored size.
  ASSERT_EQ(changes.size(), 3u);
  EXPECT_EQ(changes[0].length, 10);
}

TEST_F(FuelEnrichmentTest, AccelPumpLiveValuesAndCaptureFollowTheHighestRate) {
  sim::SimModule& primary = AddFuelPrimary(456, 0);
  app::TFormMain& main = ShowMainConnected();
  ASSERT_TRUE(WaitPrimaryOnline());
  TFormAccelPump form(&main, main.Network(), main.ChanManager());
  form.show();
  // Channel value 456 in tenths shows as 45.6 once the dialog's polling has read it. On failure
  // the shown text is streamed into the message.
  EXPECT_TRUE(QTest::qWaitFor([&] { return Led(form, "LEDTPS") == "45.6"; }, test_wait::kEventWaitMs))
      << Led(form, "LEDTPS").constData();
  EXPECT_EQ(Led(form, "LEDChange"), "0.0");
  // With the rate still 0, the trigger edit reads 0.0 once capture starts.
  Click(Child<QPushButton>(form, "ButtonCapture"));
  EXPECT_TRUE(form.Capture());
  EXPECT_EQ(Edit(form, "EditROC")->text(), "0.0");
  // The rates climb to 123 and then fall to 80. Capture keeps the highest, so the edit ends at
  // 12.3 and the later 8.0 does not lower it.
  for (const double rate : {50.0, 123.0, 80.0}) {
    primary.SetChannelValue(kTPSChange, rate);
    const QByteArray shown = QByteArray::fromStdString(ValueToText(rate / 10, 1));
    EXPECT_TRUE(QTest::qWaitFor([&] { return Led(form, "LEDChange") == shown; }, test_wait::kEventWaitMs));
    QTest::qWait(60);  // a few polls with that rate
  }
  EXPECT_EQ(Edit(form, "EditROC")->text(), "12.3");
  // A rate equal to the trigger leaves the typed text as it is. The poll
  // that shows a rate has compared it.
  Type(Edit(form, "EditROC"), "12.30");
  primary.SetChannelValue(kTPSChange, 123);
  EXPECT_TRUE(QTest::qWaitFor([&] { return Led(form, "LEDChange") == "12.3"; }, test_wait::kEventWaitMs));
  EXPECT_EQ(Edit(form, "EditROC")->text(), "12.30");
  // A text that is not a number is not compared, even with a higher rate.
  Type(Edit(form, "EditROC"), "-");
  primary.SetChannelValue(kTPSChange, 200);
  EXPECT_TRUE(QTest::qWaitFor([&] { return Led(form, "LEDChange") == "20.0"; }, test_wait::kEventWaitMs));
  EXPECT_EQ(Edit(form, "EditROC")->text(), "-");

  // Unplugging makes both indicators show dashes and drops the live rate to 0.
  primary.Unplug();
  EXPECT_TRUE(QTest::qWaitFor([&] { return Led(form, "LEDTPS") == "------"; }, test_wait::kEventWaitMs));
  EXPECT_EQ(Led(form, "LEDChange"), "------");
  EXPECT_EQ(form.LiveRate(), 0.0);
  Click(Child<QPushButton>(form, "ButtonCapture"));
  QTest::qWait(60);
  EXPECT_EQ(Edit(form, "EditROC")->text(), "0.0");  // no live values: the trigger stays
  // Capture is still on, so the first rate polled after replugging (31 tenths) is above the 0.0
  // trigger and appears as 3.1.
  primary.SetChannelValue(kTPSChange, 31);
  primary.Replug();
  EXPECT_TRUE(QTest::qWaitFor([&] { return Edit(form, "EditROC")->text() == "3.1"; }, test_wait::kEventWaitMs))
      << Edit(form, "EditROC")->text().toStdString();
}

// ---------------------------------------------------------------- start fuel

TEST_F(FuelEnrichmentTest, StartFuelWritesBothModesFieldsFromTheControls) {
  sim::SimModule& primary = AddFuelPrimary();
  ShowMainConnected();
  std::size_t log_at_ok = 0;
  RunThroughAction("ActionConfigureStartFuel", [&](QDialog& d) -> int {
    // The action's dialog is a TFormStartFuel; the cast gives access to its grid and its size box.
    auto& form = static_cast<TFormStartFuel&>(d);
    EXPECT_EQ(d.windowTitle(), "Start Fuel Configuration");
    QComboBox* mode = Child<QComboBox>(d, "ComboBoxMode");
    EXPECT_EQ(mode->currentText(), "Run Time");
    EXPECT_EQ(Edit(d, "EditRunTime")->text(), "1.500");
    EXPECT_EQ(Edit(d, "EditRunTimeAdj")->text(), "7");
    // Column 0 holds the captions, row 0 the temperatures and row 1 the trims. Column 1 is pair 0:
    // -200 tenths with trim -3.
    EXPECT_EQ(form.StringGrid()->Cells(0, 0), "Temp");
    EXPECT_EQ(form.StringGrid()->Cells(0, 1), "% Trim");
    EXPECT_EQ(form.StringGrid()->ColCount(), 6);  // size 5
    EXPECT_EQ(form.StringGrid()->Cells(1, 0), "-20.0");
    EXPECT_EQ(form.StringGrid()->Cells(1, 1), "-3");
    // Run time mode shows the run time fields, the table mode the table.
    EXPECT_TRUE(form.StringGrid()->isHidden());
    EXPECT_FALSE(Edit(d, "EditRunTime")->isHidden());
    // Index 1 selects table mode, and visibility follows the combo at once, without OK.
    mode->setCurrentIndex(1);
    EXPECT_FALSE(form.StringGrid()->isHidden());
    EXPECT_FALSE(form.ComboBoxTableSize()->isHidden());
    EXPECT_TRUE(Edit(d, "EditRunTime")->isHidden());
    EXPECT_TRUE(Child<QWidget>(d, "ShapeRunTime")->isHidden());

    // Values are also typed into the now hidden run time edits, because OK writes the fields of
    // both modes whichever one is selected.
    form.ComboBoxTableSize()->setCurrentIndex(2);  // "4"
    form.StringGrid()->SetCells(1, 0, "-10.5");
    form.StringGrid()->SetCells(1, 1, "12");
    Type(Edit(d, "EditRunTime"), "2.5");
    Type(Edit(d, "EditRunTimeAdj"), "-3");
    log_at_ok = primary.Log().size();
    Click(Child<QPushButton>(d, "ButtonOK"));
    return d.result();
  });
  EXPECT_TRUE(Messages().isEmpty());
  const auto r = ReadRecord<device::TStartFuelConfig>(primary, "Start Fuel");
  EXPECT_EQ(r.Mode(), 1);
  // 2.5 typed becomes 2500: the run time is stored in thousandths, just as 1500 read back showed
  // as 1.500.
  EXPECT_EQ(r.RunTime(), 2500u);
  // The adjustment of -3 as a signed byte.
  EXPECT_EQ(r.bytes[9], 0xFD);
  EXPECT_EQ(r.TemperatureTableSize(), 4);
  // In pair 0, -10.5 degrees is -105 tenths, stored as 0x97 then 0xFF, and trim 12 is 0x0C.
  EXPECT_EQ(r.bytes[11], 0x97);
  EXPECT_EQ(r.bytes[12], 0xFF);
  EXPECT_EQ(r.bytes[13], 0x0C);
  // The pairs beyond the size stay as read.
  EXPECT_EQ(r.TemperatureTableTemp(9), 700);
  EXPECT_EQ(r.TemperatureTableTrim(9), 6);
  // Three changes: the memory write, prepare and commit.
  EXPECT_EQ(ChangesAfter(primary, log_at_ok).size(), 3u);
}

TEST_F(FuelEnrichmentTest, StartFuelWithoutASizeKeepsTheSizeReadAndEveryPair) {
  sim::SimModule& primary = AddFuelPrimary();
  // Size 0 in table mode, a size that has no entry in the size box.
  WriteRecord(primary, "Start Fuel", StartRecord(0, 1));
  app::TFormMain& main = ShowMainConnected();
  TFormStartFuel form(&main, main.Network(), main.ChanManager());
  // Index -1 means no entry shows for size 0. The grid still gets its initial columns and is
  // visible, because mode 1 is table mode.
  EXPECT_EQ(form.ComboBoxTableSize()->currentIndex(), -1);
  EXPECT_EQ(form.StringGrid()->ColCount(), 1 + TFormStartFuel::kInitialColumns);
  EXPECT_FALSE(form.StringGrid()->isHidden());
  form.show();
  // OK with no size chosen writes the record back byte for byte: size 0 and all ten pairs as read.
  Click(form.ButtonOK());
  EXPECT_TRUE(Messages().isEmpty());
  EXPECT_EQ(ReadRecord<device::TStartFuelConfig>(primary, "Start Fuel").bytes, StartRecord(0, 1).bytes);
}

TEST_F(FuelEnrichmentTest, StartFuelOfAModuleAsItComesShowsItsTableSize) {
  // No record is written here, so the dialog reads the module's default start fuel record.
  AddPrimary();  // the records of the module's own image
  app::TFormMain& main = ShowMainConnected();
  TFormStartFuel form(&main, main.Network(), main.ChanManager());
  EXPECT_EQ(form.ComboBoxTableSize()->currentText(), "2");
  ASSERT_EQ(form.StringGrid()->ColCount(), 3);
  EXPECT_EQ(form.StringGrid()->Cells(1, 0), "-10.0");
  EXPECT_EQ(form.StringGrid()->Cells(2, 0), "60.0");
  EXPECT_EQ(form.StringGrid()->Cells(1, 1), "20");
  EXPECT_EQ(form.StringGrid()->Cells(2, 1), "0");
}

TEST_F(FuelEnrichmentTest, StartFuelRefusesAValueOutsideItsFieldAndWritesNothing) {
  sim::SimModule& primary = AddFuelPrimary();
  app::TFormMain& main = ShowMainConnected();
  // Each case spoils one field of an otherwise valid form and gives the refusal text that OK must
  // show.
  struct Case {
    const char* what;
    std::function<void(TFormStartFuel&)> spoil;
    const char* refusal;
  };
  const Case cases[] = {
      {"trim", [](TFormStartFuel& f) { f.StringGrid()->SetCells(2, 1, "128"); },
       "% Trim must be between -128 and 127."},
      {"adjustment", [](TFormStartFuel& f) { Type(Child<QLineEdit>(f, "EditRunTimeAdj"), "200"); },
       "Add Fuel % must be between -128 and 127."},
      {"temperature", [](TFormStartFuel& f) { f.StringGrid()->SetCells(1, 0, "x"); }, "Temp is not a number."},
  };
  // Taken once for all cases, so a single empty check after the loop covers every refused OK.
  const std::size_t log_at_open = primary.Log().size();
  for (const Case& c : cases) {
    // A fresh form for each case, so one case's bad value cannot carry into the next.
    TFormStartFuel form(&main, main.Network(), main.ChanManager());
    form.show();
    c.spoil(form);
    // Queues the answer for the one message box that the refused OK raises.
    dialogs_.ExpectMessage(platform::mrOk);
    Click(form.ButtonOK());
    ASSERT_NE(LastMessage(), nullptr) << c.what;
    EXPECT_EQ(LastMessage()->text, c.refusal) << c.what;
    // A refusal leaves the form open for correction.
    EXPECT_TRUE(form.isVisible()) << c.what;
  }
  // Gives any late request time to reach the log before it is checked for emptiness.
  QTest::qWait(50);
  EXPECT_TRUE(ChangesAfter(primary, log_at_open).empty());
}

}  // namespace
}  // namespace dialogs
