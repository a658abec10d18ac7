// The quick shifter against simulated modules: one primary, or a primary,
// a secondary and an ignition module on USB.

#include "dialogs/quick_shift_form.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>

#include <array>

#include "controls/lmd_label.h"
#include "dialogs/feature_select_form.h"
#include "device/records/kor5_config_records.h"
#include "dialog_test_fixture.h"
#include "tests/platform_qt/event_wait.h"

namespace dialogs {
namespace {

using dialog_test::Changes;
using dialog_test::ReadRecord;
using dialog_test::WriteRecord;

// Name under which the simulated modules and the read and write helpers locate the quick shift
// record.
constexpr const char* kRecord = "Quick Shift";

// A quick shift record with kill times 10.000 to 14.000 ms and the given
// output flags.
device::TQuickShiftConfig SampleRecord(std::array<std::uint8_t, 4> flags = {0, 0, 0, 0}) {
  device::TQuickShiftConfig record;
  // A stored size of 36 matches the 36-byte memory write the OK tests expect.
  record.SetStoredSize(36);
  record.SetDigitalInput(2);
  record.SetTriggerEdge(1);
  record.SetMode(1);
  record.SetMinimumRPM(3000);
  record.SetShiftInterval(250);
  // Kill times are held in thousandths of a millisecond: 10000 + 1000 * i gives 10000 to 14000,
  // which the form shows as 10.000 to 14.000.
  for (int i = 0; i < 5; ++i) record.SetKillTime(i, 10000 + 1000 * static_cast<std::uint32_t>(i));
  // The four channel modes are the per-output kill flags, which the tests read back as bytes 31 to
  // 34.
  for (int k = 0; k < 4; ++k) record.SetChannelMode(k, flags[static_cast<std::size_t>(k)]);
  // A marker in the last byte that no setter writes, so a test can confirm untouched bytes survive
  // a write.
  record.bytes[35] = 0x5A;
  return record;
}

// Copies from through to inclusive, so (31, 34) gives four bytes.
std::vector<std::uint8_t> Bytes(const device::TQuickShiftConfig& r, int from, int to) {
  return {r.bytes.begin() + from, r.bytes.begin() + to + 1};
}

// The network record of the primary with its member list.
std::vector<std::uint8_t> NetworkRecord(const std::vector<std::uint8_t>& members) {
  // A 23-byte record whose first byte holds its own size. The member count goes in byte 12 and the
  // member numbers follow from byte 13.
  std::vector<std::uint8_t> bytes(23, 0);
  bytes[0] = 23;
  bytes[12] = static_cast<std::uint8_t>(members.size());
  for (std::size_t i = 0; i < members.size(); ++i) bytes[13 + i] = members[i];
  return bytes;
}

class QuickShiftFormTest : public dialog_test::DialogTest {
 protected:
  // A module with these output kinds and gears, holding a sample record.
  sim::SimModule& AddWith(const std::string& name, std::uint16_t product, std::array<int, 4> outputs,
                          int gears = 6, std::array<std::uint8_t, 4> flags = {0, 0, 0, 0}, bool plugged = true) {
    // Every module gets four channels of the given output kinds and the given gear count. Its
    // serial is "SIM-" plus the name padded with zeros to twelve characters. Passing plugged as
    // false adds the module unplugged, so a test can plug it in later.
    sim::SimModule& module = AddModule(name, product, [&](sim::SimModuleConfig& c) {
      c.image.num_channels = 4;
      c.image.channel_types = outputs;
      c.image.num_gears = gears;
      c.image.serial_number = "SIM-" + name + std::string(12 - name.size(), '0');
      c.plugged = plugged;
    });
    // The sample record is written after the module exists, so each module starts from the same
    // values with its own flags.
    WriteRecord(module, kRecord, SampleRecord(flags));
    return module;
  }
  // Primary with fuel outputs, ignition module with two coils, secondary
  // with fuel outputs; the primary lists both as members.
  void AddThree(std::array<std::uint8_t, 4> primary_flags = {0, 0, 0, 0},
                std::array<std::uint8_t, 4> ignition_flags = {0, 0, 0, 0},
                std::array<std::uint8_t, 4> secondary_flags = {0, 0, 0, 0}) {
    // The primary's network record lists members 2 and 3; the other two modules are added after
    // it.
    primary_ = &AddWith("primary", 0x502, {1, 1, 0, 0}, 6, primary_flags);
    dialog_test::SetRecordBytes(*primary_, "Network", NetworkRecord({2, 3}));
    ignition_ = &AddWith("ignition", 0x505, {2, 2, 0, 0}, 6, ignition_flags);
    secondary_ = &AddWith("secondary", 0x504, {1, 1, 0, 0}, 6, secondary_flags);
  }
  static QComboBox* Combo(QDialog& d, const char* name) { return Child<QComboBox>(d, name); }
  static QLineEdit* Edit(QDialog& d, const char* name) { return Child<QLineEdit>(d, name); }
  static QPushButton* Button(QDialog& d, const char* name) { return Child<QPushButton>(d, name); }
  // Clamps from to the log length so the slice never starts past the end, then passes the
  // remaining tail of the log to Changes.
  static std::vector<sim::SimRequestRecord> ChangesAfter(const sim::SimModule& m, std::size_t from) {
    const auto log = m.Log();
    return Changes({log.begin() + static_cast<std::ptrdiff_t>(std::min(from, log.size())), log.end()});
  }

  // Set by AddThree or directly by a test; null until then.
  sim::SimModule* primary_ = nullptr;
  sim::SimModule* ignition_ = nullptr;
  sim::SimModule* secondary_ = nullptr;
};

// With output kinds {1, 1, 2, 2}, Kill Ignition Only flags just the two kind-2 outputs (bytes 31
// to 34 become 0 0 1 1). Typing 12.5 in EditShift12 stores 12500 = 0x30D4, which shows in bytes 11
// to 14, low byte first, as D4 30 00 00.
TEST_F(QuickShiftFormTest, OneModuleKillsItsIgnitionOutputsAndWritesEveryKillTime) {
  sim::SimModule& primary = AddWith("primary", 0x502, {1, 1, 2, 2});
  ShowMainConnected();
  std::size_t log_at_ok = 0;
  RunThroughAction("ActionConfigureQuickShift", [&](QDialog& d) -> int {
    EXPECT_EQ(d.objectName(), "FormQuickShift");
    EXPECT_EQ(d.windowTitle(), "Quick Shifter Configuration");
    QComboBox* kill = Combo(d, "ComboBoxKillMode");
    EXPECT_EQ(kill->count(), 3);
    EXPECT_EQ(kill->itemText(1), "Kill Ignition Only");
    EXPECT_EQ(Combo(d, "ComboBoxMode")->currentText(), "Gear Dependent");
    EXPECT_EQ(Combo(d, "ComboBoxSwitch")->currentText(), "Normally Open");
    EXPECT_EQ(Edit(d, "EditMinRPM")->text(), "3000");
    EXPECT_EQ(Edit(d, "EditShift56")->text(), "14.000");
    EXPECT_TRUE(Button(d, "ButtonOK")->isEnabled());
    d.show();
    kill->setCurrentIndex(1);
    Type(Edit(d, "EditShift12"), "12.5");
    Type(Edit(d, "EditShift56"), "7.25");
    // One time for all shifts hides four edits; they are written all the same.
    Combo(d, "ComboBoxMode")->setCurrentIndex(0);
    EXPECT_EQ(Child<controls::TLMDLabel>(d, "LabelShift12")->Caption(), "All Shifts");
    for (const char* name : {"EditShift23", "EditShift34", "EditShift45", "EditShift56"}) {
      EXPECT_TRUE(Edit(d, name)->isHidden()) << name;
    }
    // Taken just before OK so only the requests made by this click are counted.
    log_at_ok = primary.Log().size();
    Click(Button(d, "ButtonOK"));
    return d.result();
  });
  EXPECT_TRUE(Messages().isEmpty());
  const auto record = ReadRecord<device::TQuickShiftConfig>(primary, kRecord);
  EXPECT_EQ(Bytes(record, 31, 34), std::vector<std::uint8_t>({0, 0, 1, 1}));
  EXPECT_EQ(Bytes(record, 11, 14), std::vector<std::uint8_t>({0xD4, 0x30, 0, 0}));
  EXPECT_EQ(record.KillTime(4), 7250u);
  EXPECT_EQ(record.KillTime(1), 11000u);
  EXPECT_EQ(record.Mode(), 0);
  EXPECT_EQ(record.DigitalInput(), 2);  // untouched bytes stay as read
  EXPECT_EQ(record.bytes[35], 0x5A);
  const auto changes = ChangesAfter(primary, log_at_ok);
  // Exactly one write of the whole 36-byte record at its address, then prepare and commit, in that
  // order.
  ASSERT_EQ(changes.size(), 3u);
  EXPECT_EQ(changes[0].code, sim::kCodeWriteMemory);
  EXPECT_EQ(changes[0].address, primary.RecordAddress(kRecord));
  EXPECT_EQ(changes[0].length, 36);
  EXPECT_EQ(changes[1].code, sim::kCodePrepareCommit);
  EXPECT_EQ(changes[2].code, sim::kCodeCommitConfig);
}

// Four gears show three shift edits (1-2 to 3-4) and hide 4-5 and 5-6. With output kinds 1 and 0
// only, the kill mode list holds a single entry.
TEST_F(QuickShiftFormTest, ShiftEditsFollowTheGearsAndFuelOnlyModulesOfferOneKillMode) {
  AddWith("primary", 0x502, {1, 1, 0, 0}, 4);
  app::TFormMain& main = ShowMainConnected();
  TFormQuickShift form(&main, main.Network(), main.ChanManager());
  EXPECT_EQ(form.Gears(), 4);
  for (const char* name : {"EditShift12", "EditShift23", "EditShift34"}) EXPECT_FALSE(Edit(form, name)->isHidden());
  for (const char* name : {"EditShift45", "EditShift56"}) EXPECT_TRUE(Edit(form, name)->isHidden());
  EXPECT_EQ(Child<controls::TLMDLabel>(form, "LabelShift12")->Caption(), "1-2 Shift");
  // No ignition anywhere: only the form's entry, and it is the one shown.
  EXPECT_EQ(Combo(form, "ComboBoxKillMode")->count(), 1);
  EXPECT_EQ(Combo(form, "ComboBoxKillMode")->currentIndex(), 0);
}

// Under Kill Fuel the two fuel modules get flags 1 1 0 0 and the ignition module 0 0 1 1, each
// written into its own record. The modules are written one after another.
TEST_F(QuickShiftFormTest, ThreeModulesTakeTheKillModeInOrderPrimaryIgnitionSecondary) {
  AddThree();
  ShowMainConnected();
  std::size_t primary_at = 0, ignition_at = 0, secondary_at = 0;
  RunThroughAction("ActionConfigureQuickShift", [&](QDialog& d) -> int {
    QComboBox* kill = Combo(d, "ComboBoxKillMode");
    EXPECT_EQ(kill->count(), 3);
    kill->setCurrentIndex(TFormQuickShift::kKillFuel);
    primary_at = primary_->Log().size();
    ignition_at = ignition_->Log().size();
    secondary_at = secondary_->Log().size();
    Click(Button(d, "ButtonOK"));
    return d.result();
  });
  EXPECT_TRUE(Messages().isEmpty());
  // Reads each module's record back from the simulator and takes the four flag bytes.
  auto flags = [](const sim::SimModule& m) { return Bytes(ReadRecord<device::TQuickShiftConfig>(m, kRecord), 31, 34); };
  EXPECT_EQ(flags(*primary_), std::vector<std::uint8_t>({1, 1, 0, 0}));
  EXPECT_EQ(flags(*secondary_), std::vector<std::uint8_t>({1, 1, 0, 0}));
  EXPECT_EQ(flags(*ignition_), std::vector<std::uint8_t>({0, 0, 1, 1}));
  // The secondary and the ignition module keep their own settings.
  EXPECT_EQ(ReadRecord<device::TQuickShiftConfig>(*secondary_, kRecord).KillTime(0), 10000u);

  const auto p = ChangesAfter(*primary_, primary_at);
  const auto i = ChangesAfter(*ignition_, ignition_at);
  const auto s = ChangesAfter(*secondary_, secondary_at);
  ASSERT_EQ(p.size(), 3u);
  ASSERT_EQ(i.size(), 3u);
  ASSERT_EQ(s.size(), 3u);
  // Each module's commit is stamped no later than the next module's first write, giving the order
  // primary, ignition, secondary.
  EXPECT_LE(p[2].time_ms, i[0].time_ms);
  EXPECT_LE(i[2].time_ms, s[0].time_ms);
}

// The kill mode shown combines the flags of all three modules. Fuel-module flags with none on the
// ignition module give Kill Fuel, ignition-module flags alone give Kill Ignition, and both give
// Kill Both. A single flag on the secondary is enough to count.
TEST_F(QuickShiftFormTest, TheKillModeShownComesFromEveryModulesFlags) {
  struct Case {
    std::array<std::uint8_t, 4> primary, ignition, secondary;
    int shown;
  };
  const Case cases[] = {
      {{1, 1, 0, 0}, {0, 0, 0, 0}, {1, 1, 0, 0}, TFormQuickShift::kKillFuel},
      {{0, 0, 0, 0}, {1, 1, 0, 0}, {0, 0, 0, 0}, TFormQuickShift::kKillIgnition},
      {{1, 1, 0, 0}, {1, 1, 0, 0}, {1, 1, 0, 0}, TFormQuickShift::kKillBoth},
      {{1, 1, 0, 0}, {0, 0, 0, 0}, {0, 1, 0, 0}, TFormQuickShift::kKillBoth},  // the secondary's fuel counts
  };
  AddThree();
  app::TFormMain& main = ShowMainConnected();
  for (const Case& c : cases) {
    // Records are rewritten in the modules and a new form is built for each case, since the form
    // reads them when it is constructed.
    WriteRecord(*primary_, kRecord, SampleRecord(c.primary));
    WriteRecord(*ignition_, kRecord, SampleRecord(c.ignition));
    WriteRecord(*secondary_, kRecord, SampleRecord(c.secondary));
    TFormQuickShift form(&main, main.Network(), main.ChanManager());
    EXPECT_EQ(Combo(form, "ComboBoxKillMode")->currentIndex(), c.shown);
    // The ignition source is the ignition module in every case, whatever the flags.
    EXPECT_EQ(form.IgnitionSource(), TFormQuickShift::TIgnitionSource::kIgnitionModule);
  }
}

// The secondary starts unplugged, so the form built before it appears never reads its record.
// After it is replugged and declined as a network member, OK must send it nothing, and its record
// keeps the sample bytes.
TEST_F(QuickShiftFormTest, AModuleThatWasNotReadIsNeverWritten) {
  primary_ = &AddWith("primary", 0x502, {1, 1, 0, 0});
  secondary_ = &AddWith("secondary", 0x504, {1, 1, 0, 0}, 6, {0, 0, 0, 0}, false);
  app::TFormMain& main = ShowMainConnected();
  TFormQuickShift form(&main, main.Network(), main.ChanManager());
  form.show();
  // The network menu asks whether to add the secondary, which is no member.
  dialogs_.ExpectMessage(platform::mrNo);
  secondary_->Replug();
  // Waits until device 2 reports connected and the network prompt has been answered before OK is
  // clicked.
  ASSERT_TRUE(QTest::qWaitFor([&] { return main.Network()->Devices.Find(2)->Connected; }, test_wait::kEventWaitMs));
  ASSERT_TRUE(QTest::qWaitFor([&] { return dialogs_.Pending() == 0; }, test_wait::kEventWaitMs));
  dialogs_.Clear();
  const std::size_t secondary_at = secondary_->Log().size();
  Click(form.ButtonOK());
  EXPECT_TRUE(Messages().isEmpty());
  EXPECT_TRUE(ChangesAfter(*secondary_, secondary_at).empty());
  EXPECT_EQ(ReadRecord<device::TQuickShiftConfig>(*secondary_, kRecord).bytes, SampleRecord().bytes);
}

// A status fault is set on the ignition module's memory write. OK then shows one warning, hides
// the dialog, and still writes the secondary, which comes after the ignition module in the write
// order.
TEST_F(QuickShiftFormTest, AFailedIgnitionWriteIsReportedAndTheDialogCloses) {
  AddThree();
  app::TFormMain& main = ShowMainConnected();
  TFormQuickShift form(&main, main.Network(), main.ChanManager());
  form.show();
  // Added after the form is built and shown, so the reads made while opening are not affected.
  ignition_->AddFault(sim::SimFault::Make(sim::SimFaultKind::kStatus, sim::kCodeWriteMemory, 1, 1));
  dialogs_.ExpectMessage(platform::mrOk);
  Click(form.ButtonOK());
  ASSERT_EQ(Messages().size(), 1);
  EXPECT_EQ(Messages()[0], "Error Sending Configuration");
  EXPECT_EQ(LastMessage()->type, platform::TMsgDlgType::mtWarning);
  EXPECT_FALSE(form.isVisible());
  // The primary took its record; the secondary was still written after it.
  EXPECT_EQ(Bytes(ReadRecord<device::TQuickShiftConfig>(*secondary_, kRecord), 31, 34),
            std::vector<std::uint8_t>({1, 1, 1, 1}));
}

// A status fault on reading memory while the form is built leaves it without the primary's values:
// OK disabled, zero gears, minimum RPM 0, and no message shown.
TEST_F(QuickShiftFormTest, WithoutThePrimarysSystemRecordNothingIsShownOrWritten) {
  sim::SimModule& primary = AddWith("primary", 0x502, {1, 1, 2, 2});
  app::TFormMain& main = ShowMainConnected();
  primary.AddFault(sim::SimFault::Make(sim::SimFaultKind::kStatus, sim::kCodeReadMemory, 1, 1));
  TFormQuickShift form(&main, main.Network(), main.ChanManager());
  // Cleared right after construction, so only the reads made while the form was built see the
  // fault.
  primary.ClearFaults();
  EXPECT_FALSE(form.ButtonOK()->isEnabled());
  EXPECT_EQ(form.Gears(), 0);
  EXPECT_EQ(Edit(form, "EditMinRPM")->text(), "0");
  EXPECT_TRUE(Messages().isEmpty());
}

// From the feature selection dialog, each Configure button opens its form modally with the feature
// dialog as parent and OK enabled. Each handler answers Rejected, and the names collected follow
// the order of the rows.
TEST_F(QuickShiftFormTest, FeatureSelectionConfigureButtonsOpenTheDialogsOverIt) {
  AddWith("primary", 0x502, {1, 1, 2, 2});
  ShowMainConnected();
  QStringList opened;
  RunThroughAction("ActionConfigureFeatures", [&](QDialog& d) -> int {
    auto& features = static_cast<TFormFeatureSelect&>(d);
    d.show();
    for (const char* row : {"Quick Shifter", "Accel Pump", "Startup Fuel"}) {
      TUserFeature* feature = features.PrimaryFeatures.Find(QString::fromLatin1(row));
      if (feature == nullptr) {
        ADD_FAILURE() << row;
        continue;
      }
      // Queued before each click, because each Configure button runs its dialog modally inside
      // Click.
      dialogs_.ExpectModal([&](QDialog& dialog) -> int {
        EXPECT_EQ(dialog.parentWidget(), &d);
        EXPECT_TRUE(Child<QPushButton>(dialog, "ButtonOK")->isEnabled());
        opened << dialog.objectName();
        return QDialog::Rejected;
      });
      Click(feature->ButtonConfigure);
    }
    features.ButtonCancel()->click();
    return d.result();
  });
  EXPECT_EQ(opened, QStringList({"FormQuickShift", "FormAccelPump", "FormStartFuel"}));
}

}  // namespace
}  // namespace dialogs
