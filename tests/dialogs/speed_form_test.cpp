// Speed calibration through the main window's action against a simulated
// primary module.

#include "dialogs/speed_form.h"

#include <QLineEdit>
#include <QPushButton>

#include "controls/ov_liquid_indicator.h"
#include "device/records/kor5_config_records.h"
#include "dialog_test_fixture.h"
#include "tests/platform_qt/event_wait.h"

namespace dialogs {
namespace {

using dialog_test::Changes;
using dialog_test::ReadRecord;
using dialog_test::WriteRecord;

// Name of the speed and gear record in the simulated module; the same name seeds the record and
// reads it back after the dialog closes.
constexpr char kRecord[] = "Speed/Gear";

// Every byte set, the scalar 12345.
device::TSpeedGearConfig SampleRecord() {
  // Each byte gets a distinct value, so a byte-for-byte comparison shows that a write changed only
  // the scalar and carried every other byte through as read.
  device::TSpeedGearConfig record;
  for (std::size_t i = 0; i < record.bytes.size(); ++i) record.bytes[i] = static_cast<std::uint8_t>(0x20 + i);
  // The stored size 95 is the length that the later memory write is expected to have.
  record.SetStoredSize(95);
  record.SetSpeedPulsesPerDistance(12345);
  return record;
}

// Fixture that adds speed-specific helpers to the shared dialog fixture: a seeded primary module,
// and lookups of the form's controls by object name.
class SpeedFormTest : public dialog_test::DialogTest {
 protected:
  // Period 72000 ticks (1000 Hz) and 61.25 speed units.
  sim::SimModule& AddSpeedPrimary() {
    // The period and speed channels are the two the form reads live, and their values drive the
    // frequency and speed indicators checked below.
    sim::SimModule& primary = AddPrimary([](sim::SimModuleConfig& c) {
      c.channels[TFormSpeed::kChannelPeriod] = 72000;
      c.channels[TFormSpeed::kChannelSpeed] = 6125;
    });
    WriteRecord(primary, kRecord, SampleRecord());
    return primary;
  }
  static QLineEdit* Edit(QDialog& d, const char* name) { return Child<QLineEdit>(d, name); }
  static QPushButton* Button(QDialog& d, const char* name) { return Child<QPushButton>(d, name); }
  static QByteArray Led(QDialog& d, const char* name) {
    return Child<controls::TOvLiquidIndicator>(d, name)->DisplayString();
  }
  // Keeps only what Changes selects from the log entries after position at, so a test can ignore
  // the reads made while connecting and opening the dialog.
  static std::vector<sim::SimRequestRecord> ChangesSince(const sim::SimModule& module, std::size_t at) {
    const auto log = module.Log();
    return Changes({log.begin() + static_cast<std::ptrdiff_t>(at), log.end()});
  }
};

TEST_F(SpeedFormTest, CalibrateWritesTheScalarAtOnceAndOKWritesNothingMore) {
  sim::SimModule& primary = AddSpeedPrimary();
  ShowMainConnected();
  ASSERT_TRUE(WaitPrimaryOnline());
  // Both log sizes are taken inside the dialog callback and used after it returns, which separates
  // the writes made by Calibrate from any made by OK.
  std::size_t log_at_calibrate = 0;
  std::size_t log_after_calibrate = 0;
  RunThroughAction("ActionCalibrateSpeed", [&](QDialog& d) -> int {
    EXPECT_EQ(d.windowTitle(), "Speed Calibration");
    EXPECT_EQ(Edit(d, "EditScalar")->text(), "12345");
    EXPECT_EQ(Edit(d, "EditTargetSpeed")->text(), "0");
    d.show();
    // The indicator updates from live data, so the test polls until 1000.0 appears and prints the
    // last shown text on timeout.
    EXPECT_TRUE(QTest::qWaitFor([&] { return Led(d, "LEDFrequency") == "1000.0"; }, test_wait::kEventWaitMs))
        << Led(d, "LEDFrequency").constData();
    EXPECT_EQ(Led(d, "LEDSpeed"), "61.25");

    Type(Edit(d, "EditTargetSpeed"), "60");
    log_at_calibrate = primary.Log().size();
    // Calibrate writes at once. The expected 60000 agrees with 1000 Hz times 3600 divided by the
    // target 60, and a later test's target of 120 giving 30000 fits the same rule.
    Click(Button(d, "ButtonCalibrate"));
    EXPECT_EQ(Edit(d, "EditScalar")->text(), "60000");
    EXPECT_EQ(static_cast<TFormSpeed&>(d).LastScalar(), 60000);
    log_after_calibrate = primary.Log().size();
    // OK after a successful Calibrate sends nothing more, because the scalar in the edit equals
    // the last one written.
    Click(Button(d, "ButtonOK"));
    return d.result();
  });
  EXPECT_TRUE(Messages().isEmpty());

  const auto written = ChangesSince(primary, log_at_calibrate);
  // One memory write of the whole 95-byte record comes first, then prepare and commit, in that
  // order.
  ASSERT_EQ(written.size(), 3u);
  EXPECT_EQ(written[0].code, sim::kCodeWriteMemory);
  EXPECT_EQ(written[0].length, 95);
  EXPECT_EQ(written[1].code, sim::kCodePrepareCommit);
  EXPECT_EQ(written[2].code, sim::kCodeCommitConfig);
  EXPECT_TRUE(ChangesSince(primary, log_after_calibrate).empty());  // OK with the same scalar

  device::TSpeedGearConfig expected = SampleRecord();
  // 60000 is 0xEA60, which the test expects as four little-endian bytes at offset 6; every other
  // byte stays as SampleRecord left it.
  const std::uint8_t scalar[] = {0x60, 0xEA, 0x00, 0x00};
  std::copy(std::begin(scalar), std::end(scalar), expected.bytes.begin() + 6);
  EXPECT_EQ(ReadRecord<device::TSpeedGearConfig>(primary, kRecord).bytes, expected.bytes);
}

// Calibrate needs a product: a target of 0, or no period while the module
// is offline, change nothing; a scalar beyond 32 bits is refused.
TEST_F(SpeedFormTest, CalibrateWithoutAProductOrOutOfRangeChangesNothing) {
  sim::SimModule& primary = AddSpeedPrimary();
  ShowMainConnected();
  ASSERT_TRUE(WaitPrimaryOnline());
  const std::size_t log_at_open = primary.Log().size();
  RunThroughAction("ActionCalibrateSpeed", [&](QDialog& d) -> int {
    d.show();
    // Waiting for the live frequency first means the first Calibrate fails for lack of a target,
    // not because data is still unread.
    EXPECT_TRUE(QTest::qWaitFor([&] { return Led(d, "LEDFrequency") == "1000.0"; }, test_wait::kEventWaitMs));
    Click(Button(d, "ButtonCalibrate"));  // target 0
    EXPECT_EQ(Edit(d, "EditScalar")->text(), "12345");

    // A negative target gives a scalar no field holds.
    Type(Edit(d, "EditTargetSpeed"), "-60");
    // Queues the answer for the warning box that the refused scalar raises, so the modal message
    // returns at once.
    dialogs_.ExpectMessage(platform::mrOk);
    Click(Button(d, "ButtonCalibrate"));
    EXPECT_EQ(LastMessage()->text, "Scalar must be between 0 and 4294967295.");
    EXPECT_EQ(LastMessage()->type, platform::TMsgDlgType::mtWarning);

    // Once unplugged, both indicators fall back to dashes and no period is known, so Calibrate
    // with a valid target still leaves the scalar at 12345.
    primary.Unplug();
    EXPECT_TRUE(QTest::qWaitFor([&] { return Led(d, "LEDFrequency") == "------"; }, test_wait::kEventWaitMs));
    EXPECT_EQ(Led(d, "LEDSpeed"), "------");
    Type(Edit(d, "EditScalar"), "12345");
    Type(Edit(d, "EditTargetSpeed"), "60");
    Click(Button(d, "ButtonCalibrate"));
    EXPECT_EQ(Edit(d, "EditScalar")->text(), "12345");
    Click(Button(d, "ButtonCancel"));
    return d.result();
  });
  // None of the three Calibrate attempts, and not Cancel either, may send a changing request.
  EXPECT_TRUE(ChangesSince(primary, log_at_open).empty());
}

// A refused write leaves the last scalar as the module holds it, so OK
// sends the same scalar again; a typed fraction is cut toward zero.
TEST_F(SpeedFormTest, AFailedWriteIsRetriedByOK) {
  sim::SimModule& primary = AddSpeedPrimary();
  ShowMainConnected();
  ASSERT_TRUE(WaitPrimaryOnline());
  std::size_t log_at_ok = 0;
  RunThroughAction("ActionCalibrateSpeed", [&](QDialog& d) -> int {
    d.show();
    EXPECT_TRUE(QTest::qWaitFor([&] { return Led(d, "LEDFrequency") == "1000.0"; }, test_wait::kEventWaitMs));
    Type(Edit(d, "EditTargetSpeed"), "60");
    // Makes the next memory write fail with a status fault, so the write started by Calibrate is
    // refused.
    primary.AddFault(sim::SimFault::Make(sim::SimFaultKind::kStatus, sim::kCodeWriteMemory, 1, 1));
    dialogs_.ExpectMessage(platform::mrOk);
    Click(Button(d, "ButtonCalibrate"));
    EXPECT_EQ(LastMessage()->text, "Error Sending Configuration");
    EXPECT_EQ(LastMessage()->type, platform::TMsgDlgType::mtWarning);
    // After the failed write, LastScalar and the module's record both stay at 12345, so OK sees
    // the typed scalar as different and writes it again.
    EXPECT_EQ(static_cast<TFormSpeed&>(d).LastScalar(), 12345);
    EXPECT_EQ(ReadRecord<device::TSpeedGearConfig>(primary, kRecord).SpeedPulsesPerDistance(), 12345u);
    // The fractional text is cut toward zero: the record ends at 60000, not 60001.
    Type(Edit(d, "EditScalar"), "60000.7");
    log_at_ok = primary.Log().size();
    Click(Button(d, "ButtonOK"));
    return d.result();
  });
  EXPECT_EQ(dialog_test::Codes(ChangesSince(primary, log_at_ok)),
            (std::vector<int>{sim::kCodeWriteMemory, sim::kCodePrepareCommit, sim::kCodeCommitConfig}));
  EXPECT_EQ(ReadRecord<device::TSpeedGearConfig>(primary, kRecord).SpeedPulsesPerDistance(), 60000u);
}

TEST_F(SpeedFormTest, UnreadRecordShowsTheScalarButWritesNothing) {
  sim::SimModule& primary = AddSpeedPrimary();
  ShowMainConnected();
  ASSERT_TRUE(WaitPrimaryOnline());
  // The read fault is added before the dialog opens, so the dialog's record read fails; the scalar
  // shows 0 and OK stays disabled.
  primary.AddFault(sim::SimFault::Make(sim::SimFaultKind::kStatus, sim::kCodeReadMemory, -1, 1));
  const std::size_t log_at_open = primary.Log().size();
  RunThroughAction("ActionCalibrateSpeed", [&](QDialog& d) -> int {
    EXPECT_EQ(Edit(d, "EditScalar")->text(), "0");
    EXPECT_FALSE(Button(d, "ButtonOK")->isEnabled());
    d.show();
    EXPECT_TRUE(QTest::qWaitFor([&] { return Led(d, "LEDFrequency") == "1000.0"; }, test_wait::kEventWaitMs));
    Type(Edit(d, "EditTargetSpeed"), "120");
    // Calibrate still computes from live data, giving 30000 for a target of 120, but with OK
    // disabled only Cancel can close, and nothing is written.
    Click(Button(d, "ButtonCalibrate"));
    EXPECT_EQ(Edit(d, "EditScalar")->text(), "30000");
    EXPECT_FALSE(Button(d, "ButtonOK")->isEnabled());
    Click(Button(d, "ButtonCancel"));
    return d.result();
  });
  primary.ClearFaults();
  EXPECT_TRUE(ChangesSince(primary, log_at_open).empty());
  EXPECT_TRUE(Messages().isEmpty());
}

}  // namespace
}  // namespace dialogs
