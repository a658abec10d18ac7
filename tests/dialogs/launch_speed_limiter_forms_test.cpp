// Launch control, the speed limiter and its RPM calculator against
// simulated modules: the module chosen by its outputs, the records written,
// the two layouts and the calculator's results and settings.

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>

#include <algorithm>
#include <array>

#include "app/services/sw_settings.h"
#include "device/records/kor5_config_records.h"
#include "dialog_test_fixture.h"
#include "dialogs/feature_select_form.h"
#include "dialogs/launch_control_form.h"
#include "dialogs/rpm_calculator_form.h"
#include "dialogs/speed_limiter_form.h"
#include "tests/platform_qt/event_wait.h"

namespace dialogs {
namespace {

using dialog_test::Changes;
using dialog_test::ReadRecord;
using dialog_test::WriteRecord;

// Record names under which the launch and limiter configurations are read from and written to a
// simulated module; the feature selection also finds its launch row by the first one.
constexpr const char* kLaunch = "Launch Control";
constexpr const char* kLimiter = "Speed Limiter";

// Builds a 33-byte launch record with 4500 RPM, an arming time of 2250 (shown as "2.250"), switch
// input 1 and style 1 ("Normally Open" in the combo). The arming byte defaults to 4, the only
// value the timer box reads as ticked. Byte 32, the last stored byte, holds 0x77 so a test can see
// that a save kept the bytes the dialog does not edit.
device::TLaunchControlConfig LaunchRecord(std::uint8_t arming = 4) {
  device::TLaunchControlConfig record;
  record.SetStoredSize(33);
  record.SetLaunchRPM(4500);
  record.SetArmingMode(arming);
  record.SetArmingTime(2250);
  record.SetSwitchInput(1);
  record.SetSwitchStyle(1);
  record.bytes[32] = 0x77;
  return record;
}

// Builds a 49-byte limiter record with a limit of 5500 (shown as "55.00") and gear RPMs 7000, 7100
// ... 7500. Byte 40 is the source: bit 0 clear reads as "Speed" and 0x01 as engine RPM. Byte 45
// holds the gear enables, and the last byte holds 0x42 as an untouched marker.
device::TSpeedLimiterConfig LimiterRecord(std::uint8_t source_byte = 0xFE, std::uint8_t gear_byte = 0xC0) {
  device::TSpeedLimiterConfig record;
  record.SetStoredSize(49);
  record.SetSpeedLimit(5500);
  for (int g = 0; g < 6; ++g) record.SetGearRPM(g, static_cast<std::uint16_t>(7000 + 100 * g));
  record.bytes[40] = source_byte;
  record.SetSwitchInput(0);
  record.SetSwitchStyle(0);
  record.bytes[45] = gear_byte;
  record.bytes[48] = 0x42;
  return record;
}

// Builds a 23-byte "Network" record: byte 0 holds its own size, byte 12 the member count and bytes
// 13 on the members. That leaves room for at most ten members.
std::vector<std::uint8_t> NetworkRecord(const std::vector<std::uint8_t>& members) {
  std::vector<std::uint8_t> bytes(23, 0);
  bytes[0] = 23;
  bytes[12] = static_cast<std::uint8_t>(members.size());
  for (std::size_t i = 0; i < members.size(); ++i) bytes[13 + i] = members[i];
  return bytes;
}

// Copies the bytes from index from through index to, both inclusive, so (21, 24) yields four
// bytes.
template <std::size_t N>
std::vector<std::uint8_t> Bytes(const std::array<std::uint8_t, N>& b, int from, int to) {
  return {b.begin() + from, b.begin() + to + 1};
}

// Each test adds its modules with AddWith and connects the main window. It then drives a form
// either through its menu action or by constructing the form over the window's network and channel
// manager.
class IgnitionLimitTest : public dialog_test::DialogTest {
 protected:
  // Adds a four-channel module with the given output types and seeds it with both records. The
  // serial is "SIM-" plus the name padded with '0' to twelve characters, so a name must be at most
  // twelve characters long.
  sim::SimModule& AddWith(const std::string& name, std::uint16_t product, std::array<int, 4> outputs) {
    sim::SimModule& module = AddModule(name, product, [&](sim::SimModuleConfig& c) {
      c.image.num_channels = 4;
      c.image.channel_types = outputs;
      c.image.serial_number = "SIM-" + name + std::string(12 - name.size(), '0');
    });
    WriteRecord(module, kLaunch, LaunchRecord());
    WriteRecord(module, kLimiter, LimiterRecord());
    return module;
  }
  // A primary with coils of its own.
  sim::SimModule& AddIgnitionPrimary() { return AddWith("primary", 0x502, {1, 1, 2, 2}); }
  // A fuel-only primary with the ignition module as member (or none).
  void AddFuelPrimaryAndIgnition(bool ignition = true) {
    primary_ = &AddWith("primary", 0x502, {1, 1, 0, 0});
    // With ignition false, both the network member and the second module are skipped; this is the
    // case where the forms can only be cancelled.
    if (!ignition) return;
    dialog_test::SetRecordBytes(*primary_, "Network", NetworkRecord({3}));
    // Its type-2 outputs are what the launch form edits when the primary has none of its own.
    ignition_ = &AddWith("ignition", 0x505, {2, 2, 0, 0});
  }
  static QLineEdit* Edit(QDialog& d, const char* name) { return Child<QLineEdit>(d, name); }
  static QComboBox* Combo(QDialog& d, const char* name) { return Child<QComboBox>(d, name); }
  // Returns the changes logged after position from. from is clamped to the log length, so an index
  // past the end yields an empty list.
  static std::vector<sim::SimRequestRecord> ChangesAfter(const sim::SimModule& m, std::size_t from) {
    const auto log = m.Log();
    return Changes({log.begin() + static_cast<std::ptrdiff_t>(std::min(from, log.size())), log.end()});
  }

  // Set only by AddFuelPrimaryAndIgnition; ignition_ stays null when that is called with false.
  sim::SimModule* primary_ = nullptr;
  sim::SimModule* ignition_ = nullptr;
};

// ---------------------------------------------------------------- launch control

TEST_F(IgnitionLimitTest, LaunchControlEditsThePrimaryWithCoils) {
  // The primary has type-2 outputs of its own, so launch control edits its record and no other
  // module.
  sim::SimModule& primary = AddIgnitionPrimary();
  ShowMainConnected();
  std::size_t at = 0;
  RunThroughAction("ActionConfigureLaunchControl", [&](QDialog& d) -> int {
    auto& form = static_cast<TFormLaunchControl&>(d);
    EXPECT_EQ(d.windowTitle(), "Launch Control Configuration");
    EXPECT_EQ(Edit(d, "EditRPM")->text(), "4500");
    EXPECT_TRUE(Child<QCheckBox>(d, "CheckBoxTimer")->isChecked());
    EXPECT_EQ(Edit(d, "EditTimer")->text(), "2.250");
    EXPECT_EQ(Combo(d, "ComboBoxSwitch")->currentText(), "Normally Open");
    // "5200.9" shows that the fraction is dropped: the record gets 5200. The timer "1.5" becomes
    // 1500 = 0x05DC, stored little-endian in bytes 21 to 24 as DC 05 00 00.
    Type(Edit(d, "EditRPM"), "5200.9");
    Type(Edit(d, "EditTimer"), "1.5");
    // Index 0 writes switch style 0, while switch input stays 1 because the dialog does not change
    // it.
    Combo(d, "ComboBoxSwitch")->setCurrentIndex(0);
    // Taken just before OK so the change count covers only this dialog's save.
    at = primary.Log().size();
    Click(form.ButtonOK());
    return d.result();
  });
  EXPECT_TRUE(Messages().isEmpty());
  const auto written = ReadRecord<device::TLaunchControlConfig>(primary, kLaunch);
  EXPECT_EQ(written.LaunchRPM(), 5200);
  EXPECT_EQ(written.ArmingMode(), 4);
  EXPECT_EQ(Bytes(written.bytes, 21, 24), std::vector<std::uint8_t>({0xDC, 0x05, 0x00, 0x00}));
  EXPECT_EQ(written.SwitchInput(), 1);  // kept
  EXPECT_EQ(written.SwitchStyle(), 0);
  EXPECT_EQ(written.bytes[32], 0x77);
  const auto changes = ChangesAfter(primary, at);
  // The save shows as three logged changes, and the first carries the record's 33 stored bytes.
  ASSERT_EQ(changes.size(), 3u);
  EXPECT_EQ(changes[0].length, 33);
}

TEST_F(IgnitionLimitTest, LaunchControlArmingByteIsFourOrZero) {
  sim::SimModule& primary = AddIgnitionPrimary();
  app::TFormMain& main = ShowMainConnected();
  // Each pass reseeds arming byte 5, which opens unticked. Saving writes 4 when ticked and 0 when
  // not, so the 5 is never kept.
  for (const bool tick : {false, true}) {
    WriteRecord(primary, kLaunch, LaunchRecord(5));
    TFormLaunchControl form(&main, main.Network(), main.ChanManager());
    QCheckBox* timer = Child<QCheckBox>(form, "CheckBoxTimer");
    EXPECT_FALSE(timer->isChecked());
    timer->setChecked(tick);
    Click(form.ButtonOK());
    EXPECT_EQ(ReadRecord<device::TLaunchControlConfig>(primary, kLaunch).ArmingMode(), tick ? 4 : 0);
  }
}

TEST_F(IgnitionLimitTest, WithoutCoilsOnThePrimaryTheIgnitionModulesRecordIsEdited) {
  AddFuelPrimaryAndIgnition();
  ShowMainConnected();
  // Used by both entry points: it checks that the launch form opened, sets the timer to 1.5 s and
  // saves.
  const auto drive = [&](QDialog& d) -> int {
    EXPECT_EQ(d.objectName(), "FormLaunchControl");
    Type(Edit(d, "EditTimer"), "1.5");
    Click(static_cast<TFormLaunchControl&>(d).ButtonOK());
    return d.result();
  };
  // From the main window.
  const std::size_t primary_at = primary_->Log().size();
  RunThroughAction("ActionConfigureLaunchControl", drive);
  // 1500 again lands as DC 05 00 00, this time in the ignition module's record.
  EXPECT_EQ(Bytes(ReadRecord<device::TLaunchControlConfig>(*ignition_, kLaunch).bytes, 21, 24),
            std::vector<std::uint8_t>({0xDC, 0x05, 0x00, 0x00}));

  // From the ignition group's row of the feature selection.
  WriteRecord(*ignition_, kLaunch, LaunchRecord());
  // Two modals are queued in order. The feature selection's ignition row opens the launch form
  // through its Configure button, drive handles that form, and Cancel then closes the selection.
  dialogs_.ExpectModal([&](QDialog& d) -> int {
    auto& features = static_cast<TFormFeatureSelect&>(d);
    features.show();
    EXPECT_NE(features.IgnitionFeatures, nullptr);
    // Stops before dereferencing a missing ignition group; the expectation above has already
    // failed the test.
    if (features.IgnitionFeatures == nullptr) return QDialog::Rejected;
    TUserFeature* row = features.IgnitionFeatures->Find(kLaunch);
    EXPECT_NE(row, nullptr);
    if (row != nullptr) Click(row->ButtonConfigure);
    Click(features.ButtonCancel());
    return d.result();
  });
  dialogs_.ExpectModal(drive);
  ASSERT_TRUE(app::OpenForm("ActionConfigureFeatures", Main()));
  EXPECT_TRUE(Messages().isEmpty());
  EXPECT_EQ(ReadRecord<device::TLaunchControlConfig>(*ignition_, kLaunch).ArmingTime(), 1500u);
  // The primary was never written.
  EXPECT_TRUE(ChangesAfter(*primary_, primary_at).empty());
  // Byte-for-byte equality with a freshly built record shows that neither entry point wrote the
  // primary.
  EXPECT_EQ(ReadRecord<device::TLaunchControlConfig>(*primary_, kLaunch).bytes, LaunchRecord().bytes);
}

// With a fuel-only primary and no ignition member, both forms open with OK disabled. The launch
// RPM shows 0 and the limiter stays at its speed-layout height.
TEST_F(IgnitionLimitTest, WithoutAnIgnitionMemberOnlyCancelCloses) {
  AddFuelPrimaryAndIgnition(false);
  ShowMainConnected();
  RunThroughAction("ActionConfigureLaunchControl", [&](QDialog& d) -> int {
    auto& form = static_cast<TFormLaunchControl&>(d);
    EXPECT_FALSE(form.ButtonOK()->isEnabled());
    EXPECT_EQ(Edit(d, "EditRPM")->text(), "0");
    Click(form.ButtonCancel());
    return d.result();
  });
  RunThroughAction("ActionConfigureSpeedLimit", [&](QDialog& d) -> int {
    auto& form = static_cast<TFormSpeedLimiter&>(d);
    EXPECT_FALSE(form.ButtonOK()->isEnabled());
    EXPECT_EQ(d.height(), TFormSpeedLimiter::kSpeedHeight);
    Click(form.ButtonCancel());
    return d.result();
  });
  EXPECT_TRUE(Messages().isEmpty());
}

TEST_F(IgnitionLimitTest, LaunchControlRefusalsAndFailuresAreReported) {
  sim::SimModule& primary = AddIgnitionPrimary();
  app::TFormMain& main = ShowMainConnected();
  {
    // A value beyond its field: refused, nothing written, still open.
    TFormLaunchControl form(&main, main.Network(), main.ChanManager());
    form.show();
    const std::size_t at = primary.Log().size();
    // 65536 is one past the 16-bit maximum. The message is answered OK, the form stays open and
    // nothing is written.
    Type(Edit(form, "EditRPM"), "65536");
    dialogs_.ExpectMessage(platform::mrOk);
    Click(form.ButtonOK());
    EXPECT_EQ(Messages(), QStringList{"Launch RPM must be between 0 and 65535."});
    EXPECT_TRUE(form.isVisible());
    EXPECT_TRUE(ChangesAfter(primary, at).empty());
    // A refused write is reported, and the dialog still closes.
    dialogs_.Clear();
    Type(Edit(form, "EditRPM"), "6000");
    // An injected status failure on the write-memory request makes the module refuse the write.
    // The form reports it and closes anyway, and the record keeps 4500.
    primary.AddFault(sim::SimFault::Make(sim::SimFaultKind::kStatus, sim::kCodeWriteMemory, 1, 1));
    dialogs_.ExpectMessage(platform::mrOk);
    Click(form.ButtonOK());
    EXPECT_EQ(Messages(), QStringList{"Error Sending Configuration"});
    EXPECT_FALSE(form.isVisible());
    EXPECT_EQ(ReadRecord<device::TLaunchControlConfig>(primary, kLaunch).LaunchRPM(), 4500);
  }
  // A switch style the dialog does not know stays as read.
  auto odd = LaunchRecord();
  // Style 7 matches no combo entry, so the combo shows index -1 and saving writes 7 back
  // unchanged.
  odd.SetSwitchStyle(7);
  WriteRecord(primary, kLaunch, odd);
  dialogs_.Clear();
  TFormLaunchControl form(&main, main.Network(), main.ChanManager());
  EXPECT_EQ(Combo(form, "ComboBoxSwitch")->currentIndex(), -1);
  Click(form.ButtonOK());
  EXPECT_EQ(ReadRecord<device::TLaunchControlConfig>(primary, kLaunch).SwitchStyle(), 7);
}

// ---------------------------------------------------------------- speed limiter

TEST_F(IgnitionLimitTest, SpeedLimiterLayoutsFollowTheSource) {
  sim::SimModule& primary = AddIgnitionPrimary();
  app::TFormMain& main = ShowMainConnected();
  TFormSpeedLimiter form(&main, main.Network(), main.ChanManager());
  EXPECT_EQ(form.windowTitle(), "Speed Limiter Configuration");
  // Source byte 0xFE has bit 0 clear, so the form shows "Speed". The limit 5500 is shown in
  // hundredths as "55.00", and EditRPM5 reads gear 5's 7000 + 500.
  EXPECT_EQ(Combo(form, "ComboBoxSource")->currentText(), "Speed");
  EXPECT_EQ(Edit(form, "EditSpeedLimit")->text(), "55.00");
  EXPECT_EQ(Edit(form, "EditRPM5")->text(), "7500");
  form.show();
  struct Layout {
    int source;
    int top;
    int height;
  };
  // Index 1 (engine RPM) puts all three buttons at y 257 in a 322-high form, and index 0 puts them
  // at 113 in a 178-high one. Both differ by 144 pixels, and the source swaps which controls are
  // visible; the calculator button shows in both layouts.
  for (const Layout& l : {Layout{1, 257, 322}, Layout{0, 113, 178}}) {
    Combo(form, "ComboBoxSource")->setCurrentIndex(l.source);
    const bool speed = l.source == 0;
    EXPECT_EQ(form.height(), l.height);
    for (QPushButton* b : {form.ButtonOK(), form.ButtonCancel(), form.ButtonCalc()}) EXPECT_EQ(b->y(), l.top);
    EXPECT_EQ(Edit(form, "EditSpeedLimit")->isVisible(), speed);
    EXPECT_EQ(Child<QWidget>(form, "ShapeSpeed")->isVisible(), speed);
    EXPECT_EQ(Edit(form, "EditRPM0")->isVisible(), !speed);
    EXPECT_EQ(Child<QCheckBox>(form, "CheckBox5")->isVisible(), !speed);
    EXPECT_EQ(Child<QWidget>(form, "LabelRPMLimit")->isVisible(), !speed);
    EXPECT_EQ(Child<QWidget>(form, "ShapeRPM")->isVisible(), !speed);
    EXPECT_TRUE(form.ButtonCalc()->isVisible());
  }
  // A record limited by engine speed opens in that layout.
  WriteRecord(primary, kLimiter, LimiterRecord(0x01));
  TFormSpeedLimiter by_rpm(&main, main.Network(), main.ChanManager());
  EXPECT_EQ(Combo(by_rpm, "ComboBoxSource")->currentIndex(), 1);
  EXPECT_EQ(by_rpm.height(), 322);
}

TEST_F(IgnitionLimitTest, SpeedLimiterWritesEveryFieldWhicheverSourceIsShown) {
  sim::SimModule& primary = AddIgnitionPrimary();
  ShowMainConnected();
  // "Speed" shown: the hidden gear fields still go.
  std::size_t at = 0;
  RunThroughAction("ActionConfigureSpeedLimit", [&](QDialog& d) -> int {
    // "65.5" is stored in hundredths as 6550 = 0x1996, little-endian 96 19 in bytes 4 and 5.
    Type(Edit(d, "EditSpeedLimit"), "65.5");
    Type(Edit(d, "EditRPM2"), "9100");
    // Boxes 0, 2 and 5 add bits 0x01, 0x04 and 0x20 to the seeded 0xC0, giving 0xE5, even though
    // the gear controls are hidden in this layout.
    for (const char* gear : {"CheckBox0", "CheckBox2", "CheckBox5"}) Child<QCheckBox>(d, gear)->setChecked(true);
    at = primary.Log().size();
    Click(static_cast<TFormSpeedLimiter&>(d).ButtonOK());
    return d.result();
  });
  auto written = ReadRecord<device::TSpeedLimiterConfig>(primary, kLimiter);
  EXPECT_EQ(Bytes(written.bytes, 4, 5), std::vector<std::uint8_t>({0x96, 0x19}));
  EXPECT_EQ(written.GearRPM(2), 9100);
  // With the speed source, byte 40 keeps bit 0 clear and its other bits as read.
  EXPECT_EQ(written.bytes[40], 0xFE);
  EXPECT_EQ(written.bytes[45], 0xE5);
  EXPECT_EQ(written.bytes[48], 0x42);
  const auto changes = ChangesAfter(primary, at);
  ASSERT_EQ(changes.size(), 3u);
  EXPECT_EQ(changes[0].length, 49);

  // "Engine RPM" sets bit 0 alone.
  RunThroughAction("ActionConfigureSpeedLimit", [&](QDialog& d) -> int {
    // Engine RPM sets only bit 0 (0xFE becomes 0xFF) and leaves the gear byte as the previous save
    // wrote it.
    Combo(d, "ComboBoxSource")->setCurrentIndex(1);
    Click(static_cast<TFormSpeedLimiter&>(d).ButtonOK());
    return d.result();
  });
  written = ReadRecord<device::TSpeedLimiterConfig>(primary, kLimiter);
  EXPECT_EQ(written.bytes[40], 0xFF);
  EXPECT_EQ(written.bytes[45], 0xE5);
  EXPECT_TRUE(Messages().isEmpty());
}

TEST_F(IgnitionLimitTest, TheCalculatorFillsTheGearRPMsAndOnlyOKWritesThem) {
  sim::SimModule& primary = AddIgnitionPrimary();
  ShowMainConnected();
  // Every gear ratio is 2.5, the primary ratio 1.6, the final ratio 2.8, the tire 80 inches and
  // the speed 60 MPH. 60 MPH is 63360 inches a minute, or 792 tire turns; times 2.5 x 1.6 x 2.8 =
  // 11.2 that gives 8870.4, shown as 8870. LMDButton1 hands the results to the limiter form, and
  // the calculator stays open until Close.
  const auto calculate = [&](QDialog& c) -> int {
    auto& calc = static_cast<TFormRPMCalculator&>(c);
    c.show();
    EXPECT_EQ(c.windowTitle(), "RPM Calculator");
    for (int g = 1; g <= 6; ++g) Type(Edit(c, QStringLiteral("EditRatio%1").arg(g).toLatin1().constData()), "2.5");
    Type(Edit(c, "EditRatioPrimary"), "1.6");
    Type(Edit(c, "EditRatioFinal"), "2.8");
    Type(Edit(c, "EditTireCircumference"), "80");
    Type(Edit(c, "EditSpeed"), "60");
    Click(Child<QPushButton>(c, "ButtonCalcRPM"));
    EXPECT_EQ(Edit(c, "EditRPM1")->text(), "8870");
    EXPECT_EQ(calc.GetGearRPM(5), 8870);
    Click(Child<QPushButton>(c, "LMDButton1"));
    EXPECT_TRUE(c.isVisible());  // the calculator stays open
    Click(Child<QPushButton>(c, "ButtonClose"));
    return c.result();
  };
  // Cancel after Apply To Speed Limiter writes nothing.
  std::size_t at = primary.Log().size();
  RunThroughAction("ActionConfigureSpeedLimit", [&](QDialog& d) -> int {
    auto& form = static_cast<TFormSpeedLimiter&>(d);
    dialogs_.ExpectModal(calculate);
    Click(form.ButtonCalc());
    // All six gear edits already show 8870 here, yet Cancel below writes nothing, so applying
    // results alone does not save.
    for (int g = 0; g < 6; ++g) {
      EXPECT_EQ(Edit(d, QStringLiteral("EditRPM%1").arg(g).toLatin1().constData())->text(), "8870");
    }
    Click(form.ButtonCancel());
    return d.result();
  });
  EXPECT_TRUE(ChangesAfter(primary, at).empty());
  // OK writes them.
  RunThroughAction("ActionConfigureSpeedLimit", [&](QDialog& d) -> int {
    auto& form = static_cast<TFormSpeedLimiter&>(d);
    dialogs_.ExpectModal(calculate);
    Click(form.ButtonCalc());
    Click(form.ButtonOK());
    return d.result();
  });
  const auto written = ReadRecord<device::TSpeedLimiterConfig>(primary, kLimiter);
  // Every gear RPM is 8870 = 0x22A6, so bytes 6 and 7 read A6 22.
  EXPECT_EQ(Bytes(written.bytes, 6, 7), std::vector<std::uint8_t>({0xA6, 0x22}));
  EXPECT_EQ(written.GearRPM(5), 8870);

  // A result beyond the field reaches the edit as it is; OK refuses it.
  RunThroughAction("ActionConfigureSpeedLimit", [&](QDialog& d) -> int {
    auto& form = static_cast<TFormSpeedLimiter&>(d);
    d.show();
    dialogs_.ExpectModal([&](QDialog& c) -> int {
      // Only ratio 1 changes, to 100; the other inputs return from the previous run. 100 x 1.6 x
      // 2.8 x 792 = 354816 reaches EditRPM0 unclamped, and OK refuses it with a message while the
      // form stays open.
      Type(Edit(c, "EditRatio1"), "100");
      Click(Child<QPushButton>(c, "ButtonCalcRPM"));
      Click(Child<QPushButton>(c, "LMDButton1"));
      Click(Child<QPushButton>(c, "ButtonClose"));
      return c.result();
    });
    Click(form.ButtonCalc());
    EXPECT_EQ(Edit(d, "EditRPM0")->text(), "354816");
    at = primary.Log().size();
    dialogs_.ExpectMessage(platform::mrOk);
    Click(form.ButtonOK());
    EXPECT_TRUE(d.isVisible());
    Click(form.ButtonCancel());
    return d.result();
  });
  EXPECT_EQ(Messages(), QStringList{"Gear 1 RPM must be between 0 and 65535."});
  EXPECT_TRUE(ChangesAfter(primary, at).empty());
}

// ---------------------------------------------------------------- RPM calculator

TEST_F(IgnitionLimitTest, CalculatorResultsFollowTheUnitsAndTheInputsPersist) {
  {
    // With no stored inputs, every field starts at zero and both units start on their first
    // entries.
    TFormRPMCalculator calc(nullptr);
    // First use: zeros and the first units.
    EXPECT_EQ(Edit(calc, "EditRatio1")->text(), "0.000");
    EXPECT_EQ(Edit(calc, "EditSprocketFront")->text(), "0");
    EXPECT_EQ(Combo(calc, "ComboBoxTireCircumUnit")->currentText(), "Inches");
    EXPECT_EQ(Combo(calc, "ComboBoxSpeedUnit")->currentText(), "MPH");
    // With front sprocket 0 the final ratio is 0.0000. With a zero circumference every gear RPM is
    // 0, and indexes outside 0 to 5 also return 0.
    Click(Child<QPushButton>(calc, "ButtonCalcFinalRatio"));
    EXPECT_EQ(Edit(calc, "EditRatioFinal")->text(), "0.0000");  // no front count
    Click(Child<QPushButton>(calc, "ButtonCalcRPM"));
    EXPECT_EQ(calc.GetGearRPM(0), 0);  // no circumference
    EXPECT_EQ(calc.GetGearRPM(6), 0);
    EXPECT_EQ(calc.GetGearRPM(-1), 0);

    Type(Edit(calc, "EditSprocketFront"), "15");
    Type(Edit(calc, "EditSprocketRear"), "45");
    Click(Child<QPushButton>(calc, "ButtonCalcFinalRatio"));
    // 45 rear teeth over 15 front teeth gives 3.0000.
    EXPECT_EQ(Edit(calc, "EditRatioFinal")->text(), "3.0000");

    struct Case {
      const char* ratio;
      const char* circumference;
      int circumference_unit;
      const char* speed;
      int speed_unit;
      const char* rpm;
    };
    Type(Edit(calc, "EditRatioPrimary"), "1");
    Type(Edit(calc, "EditRatioFinal"), "1");
    // With the primary and final ratios at 1 and a 1056-inch tire (a mile is 60 x 1056 inches),
    // tire turns per minute equal MPH. 100 km/h gives 62, 200 cm is 78.740157 inches so that many
    // MPH gives 1056, and a zero circumference gives 0.
    for (const Case& c : {Case{"1", "1056", 0, "1000.46", 0, "1001"}, Case{"1", "1056", 0, "100", 1, "62"},
                          Case{"1", "200", 1, "78.740157", 0, "1056"}, Case{"2.5", "0", 0, "60", 0, "0"}}) {
      Type(Edit(calc, "EditRatio1"), c.ratio);
      Type(Edit(calc, "EditTireCircumference"), c.circumference);
      Combo(calc, "ComboBoxTireCircumUnit")->setCurrentIndex(c.circumference_unit);
      Type(Edit(calc, "EditSpeed"), c.speed);
      Combo(calc, "ComboBoxSpeedUnit")->setCurrentIndex(c.speed_unit);
      Click(Child<QPushButton>(calc, "ButtonCalcRPM"));
      EXPECT_EQ(Edit(calc, "EditRPM1")->text(), c.rpm) << c.ratio << " " << c.circumference << " " << c.speed;
    }
    // These inputs are set last so the reopened form can show they were stored. Here they are
    // stored by closing the window, not by a button.
    Type(Edit(calc, "EditRatio6"), "0.85");
    Type(Edit(calc, "EditTireCircumference"), "201.5");
    Combo(calc, "ComboBoxTireCircumUnit")->setCurrentIndex(1);
    // Closing by the frame keeps the inputs.
    calc.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&calc, test_wait::kEventWaitMs));
    calc.close();
  }
  // The inputs are checked both by key in the "RPM Calc" group and through a new calculator. That
  // calculator shows ratios and lengths with three decimals and unit index 1 as "CM".
  app::TSWSettings settings;
  EXPECT_FLOAT_EQ(settings.ReadFloat("RPM Calc", "Gear 6 Ratio"), 0.85f);
  EXPECT_EQ(settings.ReadInteger("RPM Calc", "Front Sprocket"), 15);
  EXPECT_EQ(settings.ReadInteger("RPM Calc", "Tire Circumference Unit"), 1);
  TFormRPMCalculator again(nullptr);
  EXPECT_EQ(Edit(again, "EditRatio6")->text(), "0.850");
  EXPECT_EQ(Edit(again, "EditTireCircumference")->text(), "201.500");
  EXPECT_EQ(Edit(again, "EditSprocketRear")->text(), "45");
  EXPECT_EQ(Edit(again, "EditSpeed")->text(), "60.000");
  EXPECT_EQ(Combo(again, "ComboBoxTireCircumUnit")->currentText(), "CM");
  EXPECT_EQ(Edit(again, "EditRPM1")->text(), "0");  // results are not kept
}

// Each stored value is out of range for its field: unit indexes 7 and -1, the string "nan" and
// 1e300. Each reads back as its first-use value.
TEST_F(IgnitionLimitTest, StoredInputsOutOfRangeReadAsFirstUse) {
  app::TSWSettings settings;
  settings.WriteInteger("RPM Calc", "Tire Circumference Unit", 7);
  settings.WriteInteger("RPM Calc", "Speed Unit", -1);
  settings.WriteValue("RPM Calc", "Tire Circumference", QStringLiteral("nan"));
  settings.WriteValue("RPM Calc", "Speed", 1e300);
  TFormRPMCalculator calc(nullptr);
  EXPECT_EQ(Combo(calc, "ComboBoxTireCircumUnit")->currentText(), "Inches");
  EXPECT_EQ(Combo(calc, "ComboBoxSpeedUnit")->currentText(), "MPH");
  EXPECT_EQ(Edit(calc, "EditTireCircumference")->text(), "0.000");
  EXPECT_EQ(Edit(calc, "EditSpeed")->text(), "0.000");
}

}  // namespace
}  // namespace dialogs
