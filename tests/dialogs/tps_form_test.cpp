// Throttle calibration, through the main window's action against a
// simulated primary module.

#include "dialogs/tps_form.h"

#include <QLineEdit>
#include <QPushButton>

#include <map>
#include <memory>

#include "app/services/translate.h"
#include "controls/indicators.h"
#include "controls/lmd_label.h"
#include "controls/ov_liquid_indicator.h"
#include "device/records/kor5_config_records.h"
#include "dialog_test_fixture.h"
#include "tests/platform_qt/event_wait.h"

namespace dialogs {
namespace {

using dialog_test::Changes;
using dialog_test::ReadRecord;
using dialog_test::WriteRecord;

// Channel that the simulated primary feeds with the raw TPS value; the form shows it divided by
// 1000 as volts, so 2500 shows as 2.500.
constexpr int kTPSChannel = 117;

// A TPS record with every byte set, Volts 0 = 512 and Volts 1 = 4480.
device::TTPSConfig SampleRecord() {
  // Distinct bytes let the comparison after OK show that the form writes back every byte as read,
  // apart from the two ends and their percents.
  device::TTPSConfig record;
  for (std::size_t i = 0; i < record.bytes.size(); ++i) record.bytes[i] = static_cast<std::uint8_t>(0x40 + i);
  // 52 is the length expected in the memory write.
  record.SetStoredSize(52);
  // Volts are stored in thousandths: 512 shows as 0.512 and 4480 as 4.480.
  record.SetVolts(0, 512);
  record.SetVolts(1, 4480);
  return record;
}

class TPSFormTest : public dialog_test::DialogTest {
 protected:
  // With the default raw value of 0 the live voltage is 0; the tests that capture pass 2500 or
  // 1001.
  sim::SimModule& AddTPSPrimary(double tps_raw = 0) {
    sim::SimModule& primary = AddPrimary([&](sim::SimModuleConfig& c) { c.channels[kTPSChannel] = tps_raw; });
    WriteRecord(primary, "TPS", SampleRecord());
    return primary;
  }
  static QLineEdit* MinEdit(QDialog& d) { return Child<QLineEdit>(d, "EditMinVolts"); }
  static QLineEdit* MaxEdit(QDialog& d) { return Child<QLineEdit>(d, "EditMaxVolts"); }
  static QPushButton* Button(QDialog& d, const char* name) { return Child<QPushButton>(d, name); }
  static QByteArray Led(QDialog& d) {
    return Child<controls::TOvLiquidIndicator>(d, "LEDSensorVoltage")->DisplayString();
  }
};

TEST_F(TPSFormTest, ReadsTheRecordAndWritesTheTypedEndsBackWithTheRestAsRead) {
  sim::SimModule& primary = AddTPSPrimary();
  ShowMainConnected();
  std::size_t log_at_ok = 0;
  RunThroughAction("ActionCalibrateTPS", [&](QDialog& d) -> int {
    EXPECT_EQ(d.objectName(), "FormTPS");
    EXPECT_EQ(d.windowTitle(), "Throttle Calibration");
    // The edits show the record's ends with three decimals.
    EXPECT_EQ(MinEdit(d)->text(), "0.512");
    EXPECT_EQ(MaxEdit(d)->text(), "4.480");
    EXPECT_TRUE(Button(d, "ButtonOK")->isEnabled());
    auto& form = static_cast<TFormTPS&>(d);
    // The indicator's low and high marks follow the ends as read.
    EXPECT_DOUBLE_EQ(form.Indicator()->Low(), 0.512);
    EXPECT_DOUBLE_EQ(form.Indicator()->High(), 4.48);
    d.show();
    Type(MinEdit(d), "0.45");
    Type(MaxEdit(d), "4.5");
    // The log position just before OK, so that only the requests sent by OK are counted.
    log_at_ok = primary.Log().size();
    Click(Button(d, "ButtonOK"));
    return d.result();
  });
  EXPECT_TRUE(Messages().isEmpty());

  device::TTPSConfig expected = SampleRecord();
  // The typed 0.45 and 4.5 become 450 and 4500. OK also sets percent 0 to 0 and percent 1 to 1000,
  // and every other byte stays as SampleRecord set it.
  expected.SetVolts(0, 450);
  expected.SetVolts(1, 4500);
  expected.SetPercent(0, 0);
  expected.SetPercent(1, 1000);
  EXPECT_EQ(ReadRecord<device::TTPSConfig>(primary, "TPS").bytes, expected.bytes);

  const auto log = primary.Log();
  const auto changes = Changes({log.begin() + static_cast<std::ptrdiff_t>(log_at_ok), log.end()});
  // Expected: a single 52-byte write at the record's address, then prepare and commit.
  ASSERT_EQ(changes.size(), 3u);
  EXPECT_EQ(changes[0].code, sim::kCodeWriteMemory);
  EXPECT_EQ(changes[0].address, primary.RecordAddress("TPS"));
  EXPECT_EQ(changes[0].length, 52);
  EXPECT_EQ(changes[1].code, sim::kCodePrepareCommit);
  EXPECT_EQ(changes[2].code, sim::kCodeCommitConfig);
}

TEST_F(TPSFormTest, WithoutAPrimaryOnlyCancelCloses) {
  ShowMainIdle();
  RunThroughAction("ActionCalibrateTPS", [&](QDialog& d) -> int {
    // With no module the form has no record, so both ends show 0.000, OK is disabled and Cancel is
    // the only way out.
    EXPECT_EQ(MinEdit(d)->text(), "0.000");
    EXPECT_EQ(MaxEdit(d)->text(), "0.000");
    EXPECT_FALSE(Button(d, "ButtonOK")->isEnabled());
    EXPECT_TRUE(Button(d, "ButtonCancel")->isEnabled());
    // Offline: the placeholder, and the live voltage 0.
    d.show();
    EXPECT_TRUE(QTest::qWaitFor([&] { return Led(d) == "---------"; }, test_wait::kEventWaitMs));
    EXPECT_EQ(static_cast<TFormTPS&>(d).LiveVoltage(), 0.0);
    Click(Button(d, "ButtonCancel"));
    return d.result();
  });
  EXPECT_TRUE(Messages().isEmpty());
}

TEST_F(TPSFormTest, TheFrameAndEscCloseWithoutWriting) {
  sim::SimModule& primary = AddTPSPrimary();
  ShowMainConnected();
  const std::size_t log_at_open = primary.Log().size();
  // The same type-then-close sequence runs twice, once closed by the frame and once by Esc; both
  // ways must close without writing.
  for (const bool by_frame : {true, false}) {
    RunThroughAction("ActionCalibrateTPS", [&](QDialog& d) -> int {
      d.show();
      EXPECT_TRUE(QTest::qWaitForWindowExposed(&d, test_wait::kEventWaitMs));
      Type(MinEdit(d), "1.0");
      if (by_frame) {
        d.close();
      } else {
        QTest::keyClick(&d, Qt::Key_Escape);
      }
      EXPECT_FALSE(d.isVisible());
      return d.result();
    });
  }
  // The short wait lets any request queued by the close reach the module before the log is read.
  QTest::qWait(100);
  const auto log = primary.Log();
  EXPECT_TRUE(Changes({log.begin() + static_cast<std::ptrdiff_t>(log_at_open), log.end()}).empty());
  // The record stays byte for byte as it was seeded.
  EXPECT_EQ(ReadRecord<device::TTPSConfig>(primary, "TPS").bytes, SampleRecord().bytes);
}

TEST_F(TPSFormTest, LiveVoltageShowsAndMovesTheMarker) {
  AddTPSPrimary(2500);  // 2.500 V
  ShowMainConnected();
  ASSERT_TRUE(WaitPrimaryOnline());
  RunThroughAction("ActionCalibrateTPS", [&](QDialog& d) -> int {
    auto& form = static_cast<TFormTPS&>(d);
    d.show();
    EXPECT_TRUE(QTest::qWaitFor([&] { return Led(d) == "2.500"; }, test_wait::kEventWaitMs)) << Led(d).constData();
    EXPECT_DOUBLE_EQ(form.LiveVoltage(), 2.5);
    // The marker's position follows the live voltage.
    EXPECT_DOUBLE_EQ(form.Indicator()->Position(), 2.5);
    // Without capture the ends stay as read.
    EXPECT_EQ(MinEdit(d)->text(), "0.512");
    EXPECT_EQ(MaxEdit(d)->text(), "4.480");
    // ButtonMin takes the live voltage as the low end, which updates the edit, the indicator and
    // the record's Volts(0) to 2500.
    Click(Button(d, "ButtonMin"));
    EXPECT_EQ(MinEdit(d)->text(), "2.500");
    EXPECT_DOUBLE_EQ(form.Indicator()->Low(), 2.5);
    EXPECT_EQ(form.Record.Volts(0), 2500);
    // ButtonRight sets the high end from the same live value, so both ends now equal 2.500.
    Click(Button(d, "ButtonRight"));
    EXPECT_EQ(MaxEdit(d)->text(), "2.500");
    EXPECT_DOUBLE_EQ(form.Indicator()->High(), 2.5);
    Click(Button(d, "ButtonCancel"));
    return d.result();
  });
}

TEST_F(TPSFormTest, ResetWhileOfflineCapturesFromZeroAndLaterValuesWidenTheRange) {
  sim::SimModule& primary = AddTPSPrimary(2500);
  ShowMainConnected();
  ASSERT_TRUE(WaitPrimaryOnline());
  RunThroughAction("ActionCalibrateTPS", [&](QDialog& d) -> int {
    auto& form = static_cast<TFormTPS&>(d);
    d.show();
    EXPECT_TRUE(QTest::qWaitFor([&] { return Led(d) == "2.500"; }, test_wait::kEventWaitMs));
    // Unplugging drops the live voltage to 0 and the indicator to dashes.
    primary.Unplug();
    EXPECT_TRUE(QTest::qWaitFor([&] { return Led(d) == "---------"; }, test_wait::kEventWaitMs));
    EXPECT_EQ(form.LiveVoltage(), 0.0);
    // Reset while offline turns capture on and sets both ends from the live value of 0.
    Click(Button(d, "ButtonReset"));
    EXPECT_TRUE(form.Capture());
    EXPECT_EQ(MinEdit(d)->text(), "0.000");
    EXPECT_EQ(MaxEdit(d)->text(), "0.000");

    // The value is set before replugging, so the first live reading after reconnection is 1200; it
    // is above the high end of 0 and widens it to 1.200.
    primary.SetChannelValue(kTPSChannel, 1200);
    primary.Replug();
    EXPECT_TRUE(QTest::qWaitFor([&] { return MaxEdit(d)->text() == "1.200"; }, test_wait::kEventWaitMs))
        << MaxEdit(d)->text().toStdString();
    // A higher reading widens the high end again, while the low end stays at 0.000.
    primary.SetChannelValue(kTPSChannel, 3700);
    EXPECT_TRUE(QTest::qWaitFor([&] { return MaxEdit(d)->text() == "3.700"; }, test_wait::kEventWaitMs));
    EXPECT_EQ(MinEdit(d)->text(), "0.000");
    EXPECT_DOUBLE_EQ(form.Indicator()->High(), 3.7);
    Click(Button(d, "ButtonCancel"));
    return d.result();
  });
}

TEST_F(TPSFormTest, WithCaptureOnAValueEqualToAnEndChangesNothing) {
  sim::SimModule& primary = AddTPSPrimary(1001);  // 1.001 V, not exact in binary
  ShowMainConnected();
  ASSERT_TRUE(WaitPrimaryOnline());
  RunThroughAction("ActionCalibrateTPS", [&](QDialog& d) -> int {
    auto& form = static_cast<TFormTPS&>(d);
    d.show();
    EXPECT_TRUE(QTest::qWaitFor([&] { return Led(d) == "1.001"; }, test_wait::kEventWaitMs));
    Click(Button(d, "ButtonReset"));  // both ends 1.001
    // The ends are compared as stored thousandths, 1001, not as doubles.
    EXPECT_EQ(form.Record.Volts(0), 1001);
    EXPECT_EQ(form.Record.Volts(1), 1001);
    // 3003 is above the high end and widens it to 3.003, while the low end stays at 1.001.
    primary.SetChannelValue(kTPSChannel, 3003);
    EXPECT_TRUE(QTest::qWaitFor([&] { return MaxEdit(d)->text() == "3.003"; }, test_wait::kEventWaitMs));
    // Typed texts show whether an end is set again.
    Type(MinEdit(d), "0.7");
    Type(MaxEdit(d), "9.9");
    // Readings equal to the high end, 3003, and to the low end, 1001, must leave the typed texts
    // alone, even though 1.001 is not exact as a double.
    for (const double raw : {3003.0, 1001.0}) {
      primary.SetChannelValue(kTPSChannel, raw);
      // The expected indicator text is built by the same formatting function, at three decimals.
      const QByteArray shown = QByteArray::fromStdString(ValueToText(raw / 1000, 3));
      EXPECT_TRUE(QTest::qWaitFor([&] { return Led(d) == shown; }, test_wait::kEventWaitMs));
      // Once the indicator shows the value, the pause gives any capture update time to land before
      // the edits are checked.
      QTest::qWait(100);
      EXPECT_EQ(MinEdit(d)->text(), "0.7");
      EXPECT_EQ(MaxEdit(d)->text(), "9.9");
    }
    Click(Button(d, "ButtonCancel"));
    return d.result();
  });
}

TEST_F(TPSFormTest, ARefusedMemoryWriteIsReportedAndNothingIsCommitted) {
  sim::SimModule& primary = AddTPSPrimary();
  ShowMainConnected();
  // Commit count before the dialog opens, compared after it closes.
  const int commits = primary.CommitCount();
  RunThroughAction("ActionCalibrateTPS", [&](QDialog& d) -> int {
    d.show();
    // The fault is added after the dialog opens, so the dialog's own read succeeds and only the
    // memory write made by OK fails.
    primary.AddFault(sim::SimFault::Make(sim::SimFaultKind::kStatus, sim::kCodeWriteMemory, 1, 1));
    dialogs_.ExpectMessage(platform::mrOk);
    Click(Button(d, "ButtonOK"));
    // The dialog closes even though the write failed, and the error box is shown.
    EXPECT_FALSE(d.isVisible());
    return d.result();
  });
  const platform::RecordedBox* box = LastMessage();
  ASSERT_NE(box, nullptr);
  EXPECT_EQ(box->text, "Error Writing Device Memory");
  EXPECT_EQ(box->type, platform::TMsgDlgType::mtError);
  EXPECT_EQ(box->buttons, platform::mbOK);
  EXPECT_EQ(primary.CommitCount(), commits);
  // No prepare or commit request may appear anywhere in the log.
  for (const auto& r : primary.Log()) {
    EXPECT_NE(r.code, sim::kCodePrepareCommit);
    EXPECT_NE(r.code, sim::kCodeCommitConfig);
  }
  EXPECT_EQ(ReadRecord<device::TTPSConfig>(primary, "TPS").bytes, SampleRecord().bytes);
}

TEST_F(TPSFormTest, ValuesThatDoNotFitOrAreNoNumbersAreRefusedAndNothingIsWritten) {
  sim::SimModule& primary = AddTPSPrimary();
  ShowMainConnected();
  const std::size_t log_at_open = primary.Log().size();
  RunThroughAction("ActionCalibrateTPS", [&](QDialog& d) -> int {
    d.show();
    // Each case pairs the edit texts with the refusal expected: an end out of range, then an end
    // that is not a number, once for each end.
    const struct {
      const char* min;
      const char* max;
      const char* refusal;
    } cases[] = {
        {"-0.45", "4.5", "Minimum Voltage must be between 0.000 and 65.535."},
        {"0.45", "70", "Maximum Voltage must be between 0.000 and 65.535."},
        {"", "4.5", "Minimum Voltage is not a number."},
        {"0.45", "4.5.1", "Maximum Voltage is not a number."},
    };
    for (const auto& c : cases) {
      MinEdit(d)->setText(c.min);
      MaxEdit(d)->setText(c.max);
      dialogs_.ExpectMessage(platform::mrOk);
      Click(Button(d, "ButtonOK"));
      const platform::RecordedBox* box = LastMessage();
      // Without a box the lines below would read a null pointer, so the loop reports the case and
      // stops.
      if (box == nullptr) {
        ADD_FAILURE() << "no refusal for " << c.refusal;
        break;
      }
      EXPECT_EQ(box->text, c.refusal);
      EXPECT_EQ(box->type, platform::TMsgDlgType::mtWarning);
      // A refusal keeps the dialog open with its result Rejected, so the next case can run in the
      // same dialog.
      EXPECT_TRUE(d.isVisible()) << c.refusal;
      EXPECT_EQ(d.result(), QDialog::Rejected);
    }
    Click(Button(d, "ButtonCancel"));
    return d.result();
  });
  // The pause lets any late request land before the log is checked.
  QTest::qWait(50);
  const auto log = primary.Log();
  EXPECT_TRUE(Changes({log.begin() + static_cast<std::ptrdiff_t>(log_at_open), log.end()}).empty());
}

TEST_F(TPSFormTest, OKWithoutADriverSaysSoAndWritesNothing) {
  sim::SimModule& primary = AddTPSPrimary();
  app::TFormMain& main = ShowMainConnected();
  RunThroughAction("ActionCalibrateTPS", [&](QDialog& d) -> int {
    d.show();
    primary.Unplug();
    // Waits until the network's primary has no driver after the module is unplugged.
    EXPECT_TRUE(
        QTest::qWaitFor([&] { return main.Network()->Primary->GetDriver() == nullptr; }, test_wait::kEventWaitMs));
    dialogs_.ExpectMessage(platform::mrOk);
    // OK without a driver closes the dialog with a warning and sends nothing.
    Click(Button(d, "ButtonOK"));
    EXPECT_FALSE(d.isVisible());
    return d.result();
  });
  const platform::RecordedBox* box = LastMessage();
  ASSERT_NE(box, nullptr);
  EXPECT_EQ(box->text, "Error Loading Device Driver");
  EXPECT_EQ(box->type, platform::TMsgDlgType::mtWarning);
  EXPECT_TRUE(Changes(primary.Log()).empty());
}

TEST_F(TPSFormTest, AModuleThatTookThePrimarySlotMeanwhileIsNotWritten) {
  sim::SimModule& first = AddTPSPrimary();
  app::TFormMain& main = ShowMainConnected();
  // Serial of the seeded primary, kept apart from the serial of the second module added below.
  ASSERT_EQ(main.Network()->Primary->SerialNumber, "SIM0000000000001");
  RunThroughAction("ActionCalibrateTPS", [&](QDialog& d) -> int {
    d.show();
    first.Unplug();
    EXPECT_TRUE(QTest::qWaitFor([&] { return !main.Network()->Primary->Connected; }, test_wait::kEventWaitMs));
    // A module with a different serial takes the primary slot while the dialog is still open.
    sim::SimModule& second = AddModule("second", 0x502, [](sim::SimModuleConfig& c) {
      c.image.serial_number = "SIM0000000000002";
    });
    EXPECT_TRUE(QTest::qWaitFor([&] { return main.Network()->Primary->SerialNumber == "SIM0000000000002"; },
                                test_wait::kEventWaitMs));
    // Only the requests logged on the second module after this point count.
    const std::size_t second_log = second.Log().size();
    dialogs_.ExpectMessage(platform::mrOk);
    // OK writes nothing to the module now in the slot and reports the same message as for a
    // missing driver.
    Click(Button(d, "ButtonOK"));
    EXPECT_FALSE(d.isVisible());
    const auto log = second.Log();
    EXPECT_TRUE(Changes({log.begin() + static_cast<std::ptrdiff_t>(second_log), log.end()}).empty());
    return d.result();
  });
  EXPECT_EQ(LastMessage()->text, "Error Loading Device Driver");
  EXPECT_TRUE(Changes(first.Log()).empty());
}

TEST_F(TPSFormTest, CaptionsAndTheWriteErrorAreTranslatedButRefusalsAreNot) {
  // The table keeps the English texts under ids 0 to 4 and their translations under kGerman plus
  // the same id; id 4 has no translation.
  constexpr int kGerman = 7500;
  app::SetProgramStringTable(std::make_shared<app::TMapStringTable>(std::map<int, QString>{
      {0, "Throttle Calibration"},
      {1, "Minimum Voltage"},
      {2, "Error Writing Device Memory"},
      {3, "Reset"},
      {4, "(never matched)"},
      {kGerman + 0, "Drosselklappe"},
      {kGerman + 1, "Mindestspannung"},
      {kGerman + 2, "Schreibfehler"},
      {kGerman + 3, "Zuruecksetzen"},
  }));
  sim::SimModule& primary = AddTPSPrimary();
  app::TFormMain& main = ShowMainConnected();
  // After language 1031 is selected, the checks below expect the captions to come from the kGerman
  // entries.
  main.Translator()->SetLanguageId(1031);
  RunThroughAction("ActionCalibrateTPS", [&](QDialog& d) -> int {
    EXPECT_EQ(d.windowTitle(), "Drosselklappe");
    EXPECT_EQ(Child<controls::TLMDLabel>(d, "LabelLeft")->Caption(), "Mindestspannung");
    EXPECT_EQ(Button(d, "ButtonReset")->text(), "Zuruecksetzen");
    // OK has no table entry and keeps its English text.
    EXPECT_EQ(Button(d, "ButtonOK")->text(), "OK");
    d.show();
    MinEdit(d)->setText("-1");
    dialogs_.ExpectMessage(platform::mrOk);
    Click(Button(d, "ButtonOK"));
    // The range refusal stays in English, even though Minimum Voltage has a translation.
    EXPECT_EQ(LastMessage()->text, "Minimum Voltage must be between 0.000 and 65.535.");
    MinEdit(d)->setText("1");
    // A valid low end of 1 lets OK reach the memory write, which the fault then refuses; that
    // error is shown translated.
    primary.AddFault(sim::SimFault::Make(sim::SimFaultKind::kStatus, sim::kCodeWriteMemory, 1, 1));
    dialogs_.ExpectMessage(platform::mrOk);
    Click(Button(d, "ButtonOK"));
    EXPECT_EQ(LastMessage()->text, "Schreibfehler");
    return d.result();
  });
  // The main window is destroyed before the program-wide table is cleared, and clearing the table
  // keeps it from reaching later tests.
  main_.reset();
  app::SetProgramStringTable(nullptr);
}

TEST_F(TPSFormTest, TheDialogIsFixedInSizeCentredOnTheMainWindowOverItsGradient) {
  AddTPSPrimary();
  app::TFormMain& main = ShowMainConnected();
  TFormTPS form(&main, main.Network(), main.ChanManager());
  // The dialog opens at its design client size, and equal minimum and maximum sizes keep it from
  // being resized.
  EXPECT_EQ(form.size(), QSize(TFormTPS::kClientWidth, TFormTPS::kClientHeight));
  EXPECT_EQ(form.minimumSize(), form.maximumSize());
  // Centres no more than 2 pixels apart count as centred, which allows for rounding.
  EXPECT_LE((form.geometry().center() - main.frameGeometry().center()).manhattanLength(), 2);
  controls::TPositionIndicator* indicator = form.Indicator();
  // The indicator's frame sits at its design place and spans a scale from 0 to 5.
  EXPECT_EQ(indicator->FramePanel()->geometry(), QRect(8, 60, 370, 28));
  EXPECT_EQ(indicator->Min(), 0.0);
  EXPECT_EQ(indicator->Max(), 5.0);
  // Black at the left edge, red at the right.
  QImage image(form.size(), QImage::Format_RGB32);
  // Renders the background panel offscreen, then samples pixels 3 in from the bottom-left and
  // bottom-right corners.
  form.BackgroundPanel()->render(&image);
  const QColor left = image.pixelColor(3, form.height() - 3);
  const QColor right = image.pixelColor(form.width() - 3, form.height() - 3);
  EXPECT_LT(left.red(), 20);
  EXPECT_GT(right.red(), 235);
  EXPECT_LT(right.green() + right.blue(), 20);
}

}  // namespace
}  // namespace dialogs
