// Gear calibration through the main window's action against a simulated
// primary module.

#include "dialogs/gear_form.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>

#include "controls/indicators.h"
#include "controls/ov_liquid_indicator.h"
#include "device/records/kor5_config_records.h"
#include "dialog_test_fixture.h"
#include "tests/platform_qt/event_wait.h"

namespace dialogs {
namespace {

using dialog_test::Changes;
using dialog_test::ReadRecord;
using dialog_test::WriteRecord;

// Drives the gear calibration dialog against a simulated primary seeded with a speed/gear record
// whose every byte is known, so fields the dialog does not own can be checked unchanged. The
// dialog keeps one set of six bands per source (ratio or voltage), with the source picked by the
// record's gear mode, and it polls the live gear and the chosen value. Tests cover how OK closes
// gaps between neighbouring gears and refuses a band without width, and how Align resolves
// overlaps. They also cover how a per-gear Calibrate writes a band around the live value right
// away while online, and the two layouts.
constexpr char kRecord[] = "Speed/Gear";
// The warning OK shows for gear index 2, the third gear. It is raised for an equal pair of
// thresholds as well as a reversed one.
constexpr const char* kGear3Check =
    "For gear 3 the upper gear ratio threshold is smaller than the lower threshold.\r\n"
    "This must be corrected to continue.";

// Every byte set; ratio bands 6.000 to 7.000, 5.000 to 6.000 ... and
// voltage bands 4.100 to 4.700, 3.500 to 4.100 ..., descending from gear 1
// and meeting without a gap.
device::TSpeedGearConfig SampleRecord(std::uint8_t mode = 1, std::uint8_t analog = 0) {
  device::TSpeedGearConfig record;
  // Setting every byte to 0x20 plus its index makes each untouched byte distinct, so a shifted or
  // zeroed field shows up in the byte comparisons.
  for (std::size_t i = 0; i < record.bytes.size(); ++i) record.bytes[i] = static_cast<std::uint8_t>(0x20 + i);
  record.SetStoredSize(95);
  record.SetGearMode(mode);
  record.SetGearAnalogChannel(analog);
  // Gear g spans (6000 - 1000g) to (7000 - 1000g) thousandths, so gear 0 is 6.000 to 7.000 and
  // gear 5 is 1.000 to 2.000. Each lower threshold equals the next gear's upper one.
  for (int g = 0; g < 6; ++g) {
    record.SetGearLowerRatio(g, static_cast<std::uint32_t>(6000 - 1000 * g));
    record.SetGearUpperRatio(g, static_cast<std::uint32_t>(7000 - 1000 * g));
    record.SetGearLowerVoltage(g, static_cast<std::uint16_t>(4100 - 600 * g));
    record.SetGearUpperVoltage(g, static_cast<std::uint16_t>(4700 - 600 * g));
  }
  return record;
}

class GearFormTest : public dialog_test::DialogTest {
 protected:
  sim::SimModule& AddGearPrimary(const device::TSpeedGearConfig& record = SampleRecord()) {
    // The live values are gear 3, a ratio of 10000 thousandths, and 2750 on channel 21, the
    // channel VoltageChannelFor gives for analog input 3.
    sim::SimModule& primary = AddPrimary([](sim::SimModuleConfig& c) {
      c.channels[TFormGear::kChannelGear] = 3;
      c.channels[TFormGear::kChannelRatio] = 10000;  // 10.000
      c.channels[21] = 2750;                         // analog 3: 2.750 V
    });
    WriteRecord(primary, kRecord, record);
    return primary;
  }
  // Builds from a QString the Latin-1 name that Child takes, so numbered names can be made with
  // arg.
  static QLineEdit* Edit(QDialog& d, const QString& name) {
    return Child<QLineEdit>(d, name.toLatin1().constData());
  }
  static QLineEdit* Lower(QDialog& d, int g) { return Edit(d, QStringLiteral("EditRatioLower%1").arg(g)); }
  static QLineEdit* Upper(QDialog& d, int g) { return Edit(d, QStringLiteral("EditRatioUpper%1").arg(g)); }
  static QPushButton* Button(QDialog& d, const QString& name) {
    return Child<QPushButton>(d, name.toLatin1().constData());
  }
  static QByteArray Led(QDialog& d, const char* name) {
    return Child<controls::TOvLiquidIndicator>(d, name)->DisplayString();
  }
  static void TypeBand(QDialog& d, int g, const char* lower, const char* upper) {
    Type(Lower(d, g), lower);
    Type(Upper(d, g), upper);
  }
  // The request log from index at onward, filtered down to configuration changes.
  static std::vector<sim::SimRequestRecord> ChangesSince(const sim::SimModule& module, std::size_t at) {
    const auto log = module.Log();
    return Changes({log.begin() + static_cast<std::ptrdiff_t>(at), log.end()});
  }
};

TEST_F(GearFormTest, OKClosesTheGapsAndWritesTheRatioSource) {
  sim::SimModule& primary = AddGearPrimary();
  ShowMainConnected();
  RunThroughAction("ActionCalibrateGear", [&](QDialog& d) -> int {
    auto& form = static_cast<TFormGear&>(d);
    EXPECT_EQ(d.windowTitle(), "Gear Calibration");
    // Gear mode 1 in the sample record selects the ratio source.
    EXPECT_EQ(form.Source(), TFormGear::TSource::kRatio);
    EXPECT_EQ(Lower(d, 0)->text(), "6.000");
    EXPECT_EQ(Upper(d, 5)->text(), "2.000");
    // Scaled from the smallest lower to the largest upper threshold.
    EXPECT_DOUBLE_EQ(form.Indicator(2)->Min(), 1.0);
    EXPECT_DOUBLE_EQ(form.Indicator(2)->Max(), 7.0);
    // The Low of gear 0's indicator is that gear's lower threshold, 6.000.
    EXPECT_DOUBLE_EQ(form.Indicator(0)->Low(), 6.0);
    // Gear 1 (10 to 12) and gear 2 (7 to 8.5) leave a gap from 8.5 to 10. The other bands overlap
    // their neighbours, and OK keeps those.
    TypeBand(d, 0, "10", "12");
    TypeBand(d, 1, "7", "8.5");
    TypeBand(d, 2, "5", "7.5");
    TypeBand(d, 3, "4", "5.5");
    TypeBand(d, 4, "3", "4.5");
    TypeBand(d, 5, "2", "3.5");
    Click(Button(d, "ButtonOK"));
    return d.result();
  });
  EXPECT_TRUE(Messages().isEmpty());

  const auto stored = ReadRecord<device::TSpeedGearConfig>(primary, kRecord);
  // Bytes 23 to 26 hold gear 0's lower ratio and bytes 51 to 54 gear 1's upper ratio, each as four
  // bytes, low byte first.
  const std::vector<std::uint8_t> gear1_lower(stored.bytes.begin() + 23, stored.bytes.begin() + 27);
  const std::vector<std::uint8_t> gear2_upper(stored.bytes.begin() + 51, stored.bytes.begin() + 55);
  // The gap meets at 8.5 + (10 - 8.5) / 2 = 9.25. The higher gear's lower threshold takes 9.250
  // (0x2422), and the next gear's upper takes one count more.
  EXPECT_EQ(gear1_lower, (std::vector<std::uint8_t>{0x22, 0x24, 0x00, 0x00}));  // 9.250
  EXPECT_EQ(gear2_upper, (std::vector<std::uint8_t>{0x23, 0x24, 0x00, 0x00}));  // 9.251
  EXPECT_EQ(stored.GearUpperRatio(0), 12000u);
  // Gear 1's lower threshold stays 7000 although gear 2's upper 7.5 overlaps it: OK closes gaps
  // but leaves overlaps.
  EXPECT_EQ(stored.GearLowerRatio(1), 7000u);
  EXPECT_EQ(stored.GearMode(), 1);
  const auto sample = SampleRecord();
  // Voltage fields and everything else as read.
  EXPECT_TRUE(std::equal(stored.bytes.begin() + 71, stored.bytes.end(), sample.bytes.begin() + 71));
  // Bytes 0 to 15, before the ratio fields, also come back as read, gear mode included.
  EXPECT_TRUE(std::equal(stored.bytes.begin(), stored.bytes.begin() + 16, sample.bytes.begin()));
}

TEST_F(GearFormTest, ABandThatIsNotOneStopsOKAndAlignMeetsInTheMiddle) {
  sim::SimModule& primary = AddGearPrimary();
  ShowMainConnected();
  // Taken at open, so the refused OK and the final Cancel must add no change to the log.
  const std::size_t log_at_open = primary.Log().size();
  RunThroughAction("ActionCalibrateGear", [&](QDialog& d) -> int {
    // Gear 3 with equal thresholds of 4.2.
    TypeBand(d, 2, "4.2", "4.2");
    dialogs_.ExpectMessage(platform::mrOk);
    Click(Button(d, "ButtonOK"));
    EXPECT_EQ(LastMessage()->text, kGear3Check);
    EXPECT_EQ(LastMessage()->type, platform::TMsgDlgType::mtWarning);
    EXPECT_EQ(d.result(), 0);  // still open

    // Overlapping bands pass the check unchanged; Align moves them to
    // meet in the middle, and a gap closes exactly (3.300 over 2.900).
    TypeBand(d, 2, "4", "4.5");
    TypeBand(d, 3, "3.3", "4.2");
    TypeBand(d, 4, "2", "2.9");
    // Gear 3 (4.0 to 4.5) overlaps gear 4 (3.3 to 4.2) from 4.0 to 4.2, so Align moves both to
    // meet at 4.100, with the upper one a count above.
    Click(Button(d, "ButtonAlign"));
    EXPECT_EQ(Lower(d, 2)->text(), "4.100");
    EXPECT_EQ(Upper(d, 3)->text(), "4.101");
    // Closing the gap gives 3.100 and 3.101, then Align meets again at
    // 3.100 + (3.101 - 3.100) / 2.
    EXPECT_EQ(Lower(d, 3)->text(), "3.100");
    EXPECT_EQ(Upper(d, 4)->text(), "3.101");
    // Bands that only touch: the upper one moves up by one count.
    EXPECT_EQ(Lower(d, 0)->text(), "6.000");
    EXPECT_EQ(Upper(d, 1)->text(), "6.001");
    // Cancel after Align sends nothing, even though the edits changed.
    Click(Button(d, "ButtonCancel"));
    return d.result();
  });
  EXPECT_TRUE(ChangesSince(primary, log_at_open).empty());
}

TEST_F(GearFormTest, CalibrateSetsASoundBandAroundTheLiveValueOnlyWhileOnline) {
  sim::SimModule& primary = AddGearPrimary();
  ShowMainConnected();
  ASSERT_TRUE(WaitPrimaryOnline());
  std::size_t log_at_calibrate = 0;
  RunThroughAction("ActionCalibrateGear", [&](QDialog& d) -> int {
    auto& form = static_cast<TFormGear&>(d);
    // Shown, so the dialog polls its live values.
    d.show();
    // The gear is read before the ratio: a reply stored between the two
    // reads shows the ratio a tick before the gear.
    EXPECT_TRUE(QTest::qWaitFor([&] { return Led(d, "LEDGearRatio") == "10.000" && Led(d, "LEDGear") == "3"; },
                                test_wait::kEventWaitMs))
        << Led(d, "LEDGearRatio").constData() << " " << Led(d, "LEDGear").constData();
    Type(Edit(d, "EditWidth1"), "4.96");  // other gears' edits are not stored by Calibrate
    TypeBand(d, 1, "1", "2");
    // Calibrate writes at once, so the log is marked just before it.
    log_at_calibrate = primary.Log().size();
    // Gear 0 takes a band around the live ratio of 10.000: 9.500 to 10.500.
    Click(Button(d, "ButtonCalibrate0"));
    EXPECT_EQ(Lower(d, 0)->text(), "9.500");
    EXPECT_EQ(Upper(d, 0)->text(), "10.500");
    // Indicator 3 rescales to the new largest upper threshold, 10.5.
    EXPECT_DOUBLE_EQ(form.Indicator(3)->Max(), 10.5);
    // Calibrate sends the memory write, prepare and commit right away, without OK.
    EXPECT_EQ(dialog_test::Codes(ChangesSince(primary, log_at_calibrate)),
              (std::vector<int>{sim::kCodeWriteMemory, sim::kCodePrepareCommit, sim::kCodeCommitConfig}));
    const auto stored = ReadRecord<device::TSpeedGearConfig>(primary, kRecord);
    EXPECT_EQ(stored.GearLowerRatio(0), 9500u);
    EXPECT_EQ(stored.GearUpperRatio(0), 10500u);
    EXPECT_EQ(stored.GearLowerRatio(1), 5000u);  // as read
    EXPECT_EQ(stored.GearMode(), 1);

    // A width of 100 % or more makes no band the record can hold.
    Type(Edit(d, "EditWidth2"), "120");
    dialogs_.ExpectMessage(platform::mrOk);
    // Marked again, so the final empty check covers both the refused and the offline Calibrate.
    log_at_calibrate = primary.Log().size();
    Click(Button(d, "ButtonCalibrate2"));
    // The refused Calibrate leaves gear 3's edit at the 4.000 it read.
    EXPECT_EQ(LastMessage()->text, "Gear 3 Lower Ratio must be between 0.000 and 4294967.295.");
    EXPECT_EQ(Lower(d, 2)->text(), "4.000");

    // Offline: nothing to calibrate from.
    primary.Unplug();
    EXPECT_TRUE(QTest::qWaitFor([&] { return Led(d, "LEDGearRatio") == "--------"; }, test_wait::kEventWaitMs));
    EXPECT_EQ(Led(d, "LEDGear"), "--------");
    // Offline, Calibrate changes nothing. The typed 1 stays, and the width keeps 4.96 although its
    // edit shows one decimal, 5.0.
    Click(Button(d, "ButtonCalibrate1"));
    EXPECT_EQ(Lower(d, 1)->text(), "1");
    EXPECT_EQ(form.Width(1), 4.96);
    EXPECT_EQ(Edit(d, "EditWidth1")->text(), "5.0");
    Click(Button(d, "ButtonCancel"));
    return d.result();
  });
  EXPECT_TRUE(ChangesSince(primary, log_at_calibrate).empty());
}

TEST_F(GearFormTest, VoltageChannelOfTheAnalogInput) {
  const struct {
    std::uint8_t analog;
    std::int32_t channel;
  } cases[] = {{0, 18}, {3, 21}, {4, 22}, {5, 18}, {7, 18}, {255, 18}};
  // Analog inputs 3 and 4 map to channels 21 and 22. Inputs 0, 5, 7 and 255 all give channel 18.
  for (const auto& c : cases) EXPECT_EQ(TFormGear::VoltageChannelFor(c.analog), c.channel) << int(c.analog);

  // Analog input 3 is polled on channel 21 and shown in the voltage source.
  sim::SimModule& primary = AddGearPrimary(SampleRecord(2, 3));
  ShowMainConnected();
  ASSERT_TRUE(WaitPrimaryOnline());
  std::size_t log_at_ok = 0;
  RunThroughAction("ActionCalibrateGear", [&](QDialog& d) -> int {
    auto& form = static_cast<TFormGear&>(d);
    EXPECT_EQ(form.VoltageChannel(), 21);
    EXPECT_EQ(form.Source(), TFormGear::TSource::kVoltage);
    EXPECT_EQ(Child<QComboBox>(d, "ComboBoxMode")->currentIndex(), 1);
    // The thresholds now come from the voltage bands: 4.100 for gear 0 and 1.700 for gear 5.
    EXPECT_EQ(Lower(d, 0)->text(), "4.100");
    EXPECT_EQ(Upper(d, 5)->text(), "1.700");
    d.show();
    // 2750 on channel 21 shows in the ratio indicator as 2.750 volts.
    EXPECT_TRUE(QTest::qWaitFor([&] { return Led(d, "LEDGearRatio") == "2.750"; }, test_wait::kEventWaitMs))
        << Led(d, "LEDGearRatio").constData();
    // Waits until some poll request names channel 21, which shows that the dialog polls the chosen
    // input.
    EXPECT_TRUE(primary.WaitForLog(
        [](const std::vector<sim::SimRequestRecord>& log) {
          for (const auto& r : log) {
            if (std::find(r.channels.begin(), r.channels.end(), 21) != r.channels.end()) return true;
          }
          return false;
        },
        test_wait::kEventWaitMs));
    log_at_ok = primary.Log().size();
    Click(Button(d, "ButtonOK"));
    return d.result();
  });
  const auto stored = ReadRecord<device::TSpeedGearConfig>(primary, kRecord);
  EXPECT_EQ(stored.GearMode(), 2);
  // The voltage bands already meet without gaps, so OK writes back the exact sample, mode 2 and
  // analog 3 included, still as three changes.
  EXPECT_EQ(stored.bytes, [] {
    auto expected = SampleRecord(2, 3);
    return expected.bytes;
  }());
  EXPECT_EQ(ChangesSince(primary, log_at_ok).size(), 3u);
}

TEST_F(GearFormTest, EachSourceKeepsItsOwnValuesAcrossChanges) {
  AddGearPrimary();
  ShowMainConnected();
  RunThroughAction("ActionCalibrateGear", [&](QDialog& d) -> int {
    auto* mode = Child<QComboBox>(d, "ComboBoxMode");
    // Ratio values are typed and then the source is switched; the voltage set shows its own values
    // as read.
    TypeBand(d, 0, "6.25", "6.75");
    mode->setCurrentIndex(1);
    EXPECT_EQ(Lower(d, 0)->text(), "4.100");
    TypeBand(d, 0, "4.05", "4.45");
    mode->setCurrentIndex(0);
    EXPECT_EQ(Lower(d, 0)->text(), "6.250");
    EXPECT_EQ(Upper(d, 0)->text(), "6.750");
    mode->setCurrentIndex(1);
    EXPECT_EQ(Lower(d, 0)->text(), "4.050");

    // A refused edit keeps the source, the box set back.
    Type(Upper(d, 4), "70");
    dialogs_.ExpectMessage(platform::mrOk);
    mode->setCurrentIndex(0);
    EXPECT_EQ(LastMessage()->text, "Gear 5 Upper Voltage must be between 0.000 and 65.535.");
    EXPECT_EQ(mode->currentIndex(), 1);
    EXPECT_EQ(static_cast<TFormGear&>(d).Source(), TFormGear::TSource::kVoltage);

    // The layouts.
    auto* advanced = Button(d, "ButtonAdvanced");
    // The basic layout is 553 wide. Advanced widens it to 709 and moves the main panel from x 8 to
    // x 168, and Basic puts both back.
    EXPECT_EQ(d.width(), 553);
    EXPECT_EQ(advanced->text(), "Advanced");
    EXPECT_FALSE(Child<QWidget>(d, "PanelAdvanced")->isVisibleTo(&d));
    Click(advanced);
    EXPECT_EQ(d.width(), 709);
    EXPECT_EQ(advanced->text(), "Basic");
    EXPECT_TRUE(Child<QWidget>(d, "PanelAdvanced")->isVisibleTo(&d));
    EXPECT_EQ(Child<QWidget>(d, "PanelMain")->x(), 168);
    EXPECT_EQ(Button(d, "ButtonOK")->x(), 532);
    EXPECT_EQ(Button(d, "ButtonCancel")->x(), 619);
    EXPECT_EQ(mode->x(), 568);
    Click(advanced);
    EXPECT_EQ(d.width(), 553);
    EXPECT_EQ(Child<QWidget>(d, "PanelMain")->x(), 8);
    Click(Button(d, "ButtonCancel"));
    return d.result();
  });
}

}  // namespace
}  // namespace dialogs
