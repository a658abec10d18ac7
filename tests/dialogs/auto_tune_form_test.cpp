// Auto tune, its advanced aggressiveness settings and the closed-loop
// controller's base targets, against simulated modules.

#include "dialogs/auto_tune_form.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QImage>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>
#include <QSlider>

#include <array>

#include "app/services/sw_settings.h"
#include "controls/lmd_label.h"
#include "controls/qr_track_bar.h"
#include "device/records/kor5_config_records.h"
#include "dialog_test_fixture.h"
#include "dialogs/auto_tune_advanced_form.h"
#include "dialogs/feature_select_form.h"
#include "dialogs/o2_form.h"
#include "map/map.h"
#include "sim/sim_fault.h"
#include "tests/platform_qt/event_wait.h"

namespace dialogs {
namespace {

using device::TAutoTuneConfig;
using device::TO2Config;
using device::TWidebandConfig;
using dialog_test::Changes;
using dialog_test::ReadRecord;
using dialog_test::WriteRecord;

// Record names are passed to WriteRecord, ReadRecord and RecordAddress, so they have to match the
// names the simulated module uses for its records.
constexpr const char* kAutoTune = "Auto Tune";
constexpr const char* kWideband = "Wideband";

// Run time 2.500 s, -4.3 degrees, trims +12 % and -15 %, both conditions
// required, the auto tune switch on (bit 2) with its input in byte 42, and
// aggressiveness 4, 20, 10, 25, 2, 30, 5, 40.
TAutoTuneConfig SampleRecord() {
  TAutoTuneConfig record;
  // Stored size 46 is also the byte count that ExpectRecordWrites requires the form to send back
  // for this record.
  record.SetStoredSize(46);
  // Three low flag bits are set. Unchecking CheckBoxRunTime leaves 0x06, so bit 0 follows that
  // box.
  record.SetU32(4, 0x07);
  // Run time is kept in thousandths of a second: 2500 is shown as "2.500".
  record.SetU32(10, 2500);
  // Temperature is kept in tenths: -43 is shown as "-4.3".
  record.SetS16(14, -43);
  record.SetS8(16, 12);
  // Enleanment is stored negative but shown positive: -15 appears as "15".
  record.SetS8(17, -15);
  const std::array<std::uint8_t, 8> aggressiveness = {4, 20, 10, 25, 2, 30, 5, 40};
  // Bytes 28 to 35 are the eight values the advanced form's bars 1 to 8 read and write.
  for (int i = 0; i < 8; ++i) record.SetU8(28 + i, aggressiveness[static_cast<std::size_t>(i)]);
  record.SetU8(42, 1);
  // Bytes 42 and 45 have no field in the dialog. Later checks compare them to prove the write-back
  // keeps bytes it does not edit.
  record.SetU8(45, 0x5A);
  return record;
}

// Base fixture for the auto tune dialog. It adds a simulated primary that already holds the sample
// record, and it reads the module's request log to check what OK sends.
class AutoTuneFormTest : public dialog_test::DialogTest {
 protected:
  // A primary with `cylinders` cylinders, outputs of kinds 1, 1, 2, 2 on
  // cylinders 0, 1, 0, 0, `sensors` O2 sensors and the sample record.
  sim::SimModule& AddAutoTunePrimary(int cylinders = 2, int sensors = 1) {
    sim::SimModule& primary = AddPrimary([&](sim::SimModuleConfig& c) {
      c.image.num_channels = 4;
      c.image.num_cylinders = cylinders;
      c.image.channel_types = {1, 1, 2, 2};
      c.image.assoc_cylinders = {0, 1, 0, 0};
      c.image.wideband_sensors = sensors;
    });
    // The record is written before the main window connects, so the application reads the sample
    // values when it loads the module.
    WriteRecord(primary, kAutoTune, SampleRecord());
    return primary;
  }
  // Writes or removes a key in the user-scope INI settings. The Advanced button appears only while
  // the key exists, even with an empty value. The settings outlive a test, so tests that turn the
  // override on turn it off again.
  static void SetOverride(bool on) {
    QSettings settings(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("Orvell Research Inc."),
                       QStringLiteral("Kor5Moto"));
    if (on) {
      settings.setValue(QStringLiteral("Overrides/Override Auto Tune Advanced Options"), QString());
    } else {
      // Removes the whole Overrides group, not just the one key.
      settings.remove(QStringLiteral("Overrides"));
    }
    // sync makes the change reach storage before the next dialog reads the settings.
    settings.sync();
  }
  static QLineEdit* Edit(QDialog& d, const char* name) { return Child<QLineEdit>(d, name); }
  static QPushButton* Button(QDialog& d, const char* name) { return Child<QPushButton>(d, name); }
  static QComboBox* Sensors(QDialog& d) { return Child<QComboBox>(d, "ComboBoxNumSensors"); }
  // Passes the tail of the log, from index `from` on, to Changes. `from` is clamped to the log
  // size so the iterator never moves past the end.
  static std::vector<sim::SimRequestRecord> ChangesAfter(const sim::SimModule& m, std::size_t from) {
    const auto log = m.Log();
    return Changes({log.begin() + static_cast<std::ptrdiff_t>(std::min(from, log.size())), log.end()});
  }
  // One whole record written to memory at its address, then prepare and
  // commit, for each record in order.
  static void ExpectRecordWrites(const sim::SimModule& m, const std::vector<sim::SimRequestRecord>& changes,
                                 const std::vector<std::pair<std::string, int>>& records) {
    // `at` is a cursor over changes shared by all records, so the records must appear back to back
    // in the given order.
    std::size_t at = 0;
    for (const auto& [name, size] : records) {
      const std::uint32_t address = m.RecordAddress(name);
      int written = 0;
      // Collects the run of memory writes for one record. Each chunk must start where the last one
      // ended. For example, chunks of 32 and 14 bytes must sit at address and address + 32, giving
      // written = 46.
      while (at < changes.size() && changes[at].code == sim::kCodeWriteMemory) {
        EXPECT_EQ(changes[at].address, address + static_cast<std::uint32_t>(written)) << name;
        written += changes[at].length;
        ++at;
      }
      EXPECT_EQ(written, size) << name;
      // Checks that both commit entries exist before indexing at + 1.
      ASSERT_LT(at + 1, changes.size()) << name;
      EXPECT_EQ(changes[at].code, sim::kCodePrepareCommit) << name;
      EXPECT_EQ(changes[at + 1].code, sim::kCodeCommitConfig) << name;
      at += 2;
    }
    // Nothing may follow the last record's commit.
    EXPECT_EQ(at, changes.size());
  }
};

TEST_F(AutoTuneFormTest, ShowsTheRecordAndWritesItBackByteForByte) {
  // Clears any override left by an earlier run, so the Advanced button is hidden as checked below.
  SetOverride(false);
  sim::SimModule& primary = AddAutoTunePrimary();
  ShowMainConnected();
  std::size_t log_at_ok = 0;
  RunThroughAction("ActionConfigureAutoTune", [&](QDialog& d) -> int {
    EXPECT_EQ(d.objectName(), "FormAutoTune");
    EXPECT_EQ(d.windowTitle(), "Auto Tune Configuration");
    EXPECT_EQ(d.size(), QSize(292, 297));
    EXPECT_TRUE(Child<QCheckBox>(d, "CheckBoxRunTime")->isChecked());
    EXPECT_TRUE(Child<QCheckBox>(d, "CheckBoxTemp")->isChecked());
    EXPECT_EQ(Child<QCheckBox>(d, "CheckBoxTemp")->text(), "Require Engine Temp");
    EXPECT_EQ(Edit(d, "EditRunTime")->text(), "2.500");
    EXPECT_EQ(Edit(d, "EditEngineTemp")->text(), "-4.3");
    EXPECT_EQ(Edit(d, "EditMaxEnrichment")->text(), "12");
    EXPECT_EQ(Edit(d, "EditMaxEnleanment")->text(), "15");
    EXPECT_EQ(Child<controls::TLMDLabel>(d, "LabelNumSensors")->Caption(), "Number of O2 Sensors");
    EXPECT_EQ(Sensors(d)->currentText(), "1");
    EXPECT_TRUE(Sensors(d)->isEnabled());
    EXPECT_TRUE(Button(d, "ButtonAdvanced")->isHidden());
    d.show();
    // The log position is taken just before OK, so reads made while the dialog opened are not
    // counted as changes.
    log_at_ok = primary.Log().size();
    Click(Button(d, "ButtonOK"));
    return d.result();
  });
  EXPECT_TRUE(Messages().isEmpty());
  ExpectRecordWrites(primary, ChangesAfter(primary, log_at_ok), {{kAutoTune, 46}});
  // Unchanged fields come back byte for byte, including bytes 42 and 45.
  EXPECT_EQ(ReadRecord<TAutoTuneConfig>(primary, kAutoTune).bytes, SampleRecord().bytes);
}

TEST_F(AutoTuneFormTest, TypedValuesAreScaledAndTheOtherBitsKept) {
  sim::SimModule& primary = AddAutoTunePrimary();
  ShowMainConnected();
  RunThroughAction("ActionConfigureAutoTune", [&](QDialog& d) -> int {
    d.show();
    // Unchecking the run time box clears bit 0 only: 0x07 becomes 0x06, as checked below.
    Child<QCheckBox>(d, "CheckBoxRunTime")->setChecked(false);
    // "0.25" s is scaled by 1000 to 250.
    Type(Edit(d, "EditRunTime"), "0.25");
    // Tenths keep one decimal: "-4.35" is stored as -43, not -44.
    Type(Edit(d, "EditEngineTemp"), "-4.35");
    Type(Edit(d, "EditMaxEnrichment"), "12");
    // The typed 15 is negated to -15 when stored.
    Type(Edit(d, "EditMaxEnleanment"), "15");
    Click(Button(d, "ButtonOK"));
    return d.result();
  });
  const auto record = ReadRecord<TAutoTuneConfig>(primary, kAutoTune);
  EXPECT_EQ(record.Flags(), 0x06u);
  EXPECT_EQ(record.EngineRunTime(), 250u);
  EXPECT_EQ(record.EngineTemperature(), -43);
  EXPECT_EQ(record.MaxEnrichment(), 12);
  EXPECT_EQ(record.MaxEnleanment(), -15);
  EXPECT_EQ(record.U8(42), 1);
  EXPECT_EQ(record.U8(45), 0x5A);

  // And 2.5 s stores 2500, the enleanment's ends -127 and 128 fit.
  RunThroughAction("ActionConfigureAutoTune", [&](QDialog& d) -> int {
    EXPECT_EQ(Edit(d, "EditMaxEnleanment")->text(), "15");
    Type(Edit(d, "EditRunTime"), "2.5");
    // Enleanment is negated into a signed byte, so its input range is -127 to 128. Typed 128
    // becomes -128, and typed -127 becomes 127.
    Type(Edit(d, "EditMaxEnleanment"), "128");
    Click(Button(d, "ButtonOK"));
    return d.result();
  });
  EXPECT_EQ(ReadRecord<TAutoTuneConfig>(primary, kAutoTune).EngineRunTime(), 2500u);
  EXPECT_EQ(ReadRecord<TAutoTuneConfig>(primary, kAutoTune).MaxEnleanment(), -128);
  RunThroughAction("ActionConfigureAutoTune", [&](QDialog& d) -> int {
    EXPECT_EQ(Edit(d, "EditMaxEnleanment")->text(), "128");
    Type(Edit(d, "EditMaxEnleanment"), "-127");
    Click(Button(d, "ButtonOK"));
    return d.result();
  });
  EXPECT_EQ(ReadRecord<TAutoTuneConfig>(primary, kAutoTune).MaxEnleanment(), 127);
  EXPECT_TRUE(Messages().isEmpty());
}

TEST_F(AutoTuneFormTest, AValueThatDoesNotFitIsRefusedWithNothingWritten) {
  // Each case types one out-of-range or non-numeric value and gives the warning text expected.
  struct Case {
    const char* edit;
    const char* text;
    const char* message;
  };
  // Each limit is one step past the stored type. 3276.8 in tenths is 32768, one above the 16-bit
  // maximum. 4294967.295 s is the 32-bit maximum in thousandths.
  const Case cases[] = {
      {"EditMaxEnleanment", "129", "Max Enleanment Trim (%) must be between -127 and 128."},
      {"EditMaxEnleanment", "-128", "Max Enleanment Trim (%) must be between -127 and 128."},
      {"EditMaxEnrichment", "128", "Max Enrichment Trim (%) must be between -128 and 127."},
      {"EditEngineTemp", "3276.8", "Minimum Temp must be between -3276.8 and 3276.7."},
      {"EditRunTime", "-1", "Minimum Run Time (sec) must be between 0.000 and 4294967.295."},
      {"EditRunTime", ".", "Minimum Run Time (sec) is not a number."},
  };
  sim::SimModule& primary = AddAutoTunePrimary();
  ShowMainConnected();
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.edit) + " " + c.text);
    // Clears the recorded boxes so LastMessage belongs to this case only.
    dialogs_.Clear();
    std::size_t log_at_ok = 0;
    RunThroughAction("ActionConfigureAutoTune", [&](QDialog& d) -> int {
      d.show();
      Type(Edit(d, c.edit), c.text);
      log_at_ok = primary.Log().size();
      // Queues the answer for the warning box that OK will raise.
      dialogs_.ExpectMessage(platform::mrOk);
      Click(Button(d, "ButtonOK"));
      // The dialog stays open after a refused value and has not been accepted. reject then closes
      // it so RunThroughAction can finish.
      EXPECT_TRUE(d.isVisible());
      EXPECT_EQ(d.result(), QDialog::Rejected);
      d.reject();
      return d.result();
    });
    // A refused value sends nothing at all to the module.
    EXPECT_TRUE(ChangesAfter(primary, log_at_ok).empty());
    ASSERT_NE(LastMessage(), nullptr);
    EXPECT_EQ(LastMessage()->text, c.message);
    EXPECT_EQ(LastMessage()->type, platform::TMsgDlgType::mtWarning);
  }
  // After all six cases the module still holds the untouched sample record.
  EXPECT_EQ(ReadRecord<TAutoTuneConfig>(primary, kAutoTune).bytes, SampleRecord().bytes);
}

// With one cylinder the sensor box is disabled. Even when it is forced to two sensors in code, OK
// writes only the auto tune record, and the wideband record stays as read before.
TEST_F(AutoTuneFormTest, AOneCylinderModuleNeverWritesTheSensorCount) {
  sim::SimModule& primary = AddAutoTunePrimary(1);
  ShowMainConnected();
  const auto wideband = ReadRecord<TWidebandConfig>(primary, kWideband);
  std::size_t log_at_ok = 0;
  RunThroughAction("ActionConfigureAutoTune", [&](QDialog& d) -> int {
    EXPECT_FALSE(Sensors(d)->isEnabled());
    Sensors(d)->setCurrentIndex(1);
    log_at_ok = primary.Log().size();
    Click(Button(d, "ButtonOK"));
    return d.result();
  });
  ExpectRecordWrites(primary, ChangesAfter(primary, log_at_ok), {{kAutoTune, 46}});
  EXPECT_EQ(ReadRecord<TWidebandConfig>(primary, kWideband).bytes, wideband.bytes);
}

TEST_F(AutoTuneFormTest, ARefusedWriteIsReportedAndNothingFollowsIt) {
  sim::SimModule& primary = AddAutoTunePrimary();
  ShowMainConnected();
  std::size_t log_at_ok = 0;
  RunThroughAction("ActionConfigureAutoTune", [&](QDialog& d) -> int {
    Type(Edit(d, "EditMaxEnrichment"), "20");
    // The module refuses a memory write. The log after OK holds only that one write, so no further
    // chunk or commit follows it.
    primary.AddFault(sim::SimFault::RefuseAt(sim::kCodeWriteMemory, 0));
    log_at_ok = primary.Log().size();
    dialogs_.ExpectMessage(platform::mrOk);
    Click(Button(d, "ButtonOK"));
    // Unlike a refused value, a failed send closes the dialog after the warning.
    EXPECT_FALSE(d.isVisible());
    return d.result();
  });
  const auto changes = ChangesAfter(primary, log_at_ok);
  ASSERT_EQ(changes.size(), 1u);
  EXPECT_EQ(changes[0].code, sim::kCodeWriteMemory);
  EXPECT_EQ(Messages(), QStringList{"Error Sending Configuration"});
  EXPECT_EQ(LastMessage()->type, platform::TMsgDlgType::mtWarning);
}

TEST_F(AutoTuneFormTest, WithoutAModuleOnlyCancelWorks) {
  ShowMainIdle();
  RunThroughAction("ActionConfigureAutoTune", [&](QDialog& d) -> int {
    // With no module, OK and Advanced are disabled and the fields show zero values.
    EXPECT_FALSE(Button(d, "ButtonOK")->isEnabled());
    EXPECT_FALSE(Button(d, "ButtonAdvanced")->isEnabled());
    EXPECT_EQ(Edit(d, "EditRunTime")->text(), "0.000");
    EXPECT_FALSE(Sensors(d)->isEnabled());
    Click(Button(d, "ButtonCancel"));
    return d.result();
  });
  EXPECT_TRUE(Messages().isEmpty());
}

// --- the O2 sensor count ---------------------------------------------------------

class AutoTuneSensorCountTest : public AutoTuneFormTest {
 protected:
  // The main window with the network complete and its map received.
  app::TFormMain& StartWithMap() {
    // Waits for the device map, because a count change rebuilds and sends the map before any
    // record.
    app::TFormMain& main = ShowMainConnected();
    EXPECT_TRUE(QTest::qWaitFor([&] { return main.DeviceMap() != nullptr; }, test_wait::kEventWaitMs));
    return main;
  }
  // Index in `changes` of the first memory write inside the record.
  static std::size_t FirstWriteTo(const sim::SimModule& m, const std::vector<sim::SimRequestRecord>& changes,
                                  const std::string& name, int size) {
    // The address is held in 64 bits so that at + size cannot wrap around in 32-bit arithmetic.
    const std::int64_t at = m.RecordAddress(name);
    for (std::size_t i = 0; i < changes.size(); ++i) {
      if (changes[i].code == sim::kCodeWriteMemory && changes[i].address >= at && changes[i].address < at + size) {
        return i;
      }
    }
    // Returns changes.size() when no write lands in the record. Tests compare against it to mean
    // that nothing was written there.
    return changes.size();
  }
  // Opens the dialog, picks the count and presses OK, answering the main
  // window's question with `answer`.
  void ChangeCount(int count, int answer, std::size_t* log_at_ok = nullptr, sim::SimModule* module = nullptr) {
    RunThroughAction("ActionConfigureAutoTune", [&](QDialog& d) -> int {
      d.show();
      Sensors(d)->setCurrentIndex(count - 1);
      if (log_at_ok != nullptr) *log_at_ok = module->Log().size();
      dialogs_.ExpectMessage(answer);
      Click(Button(d, "ButtonOK"));
      // After an answer that keeps the dialog open, such as No, the dialog is rejected so the
      // action can return.
      if (d.isVisible()) d.reject();
      return d.result();
    });
  }
  // The n-th message box is the main window's sensor count question.
  bool IsSensorQuestion(int n) const {
    // Only Message boxes count toward n. For n = 1 the first message box decrements n to 0 and is
    // skipped, and the second is tested. Other kinds of box skip without decrementing, because the
    // || stops first.
    for (const auto& box : dialogs_.Boxes()) {
      if (box.kind != platform::RecordedBox::Kind::Message || n-- > 0) continue;
      return box.text.startsWith("The number of O2 sensors used for auto tune is changing.") &&
             box.type == platform::TMsgDlgType::mtWarning;
    }
    return false;
  }
};

TEST_F(AutoTuneSensorCountTest, TheMapGoesFirstThenBothRecords) {
  sim::SimModule& primary = AddAutoTunePrimary();
  app::TFormMain& main = StartWithMap();
  std::size_t log_at_ok = 0;
  // Going from one sensor to two and answering Yes writes both records.
  ChangeCount(2, platform::mrYes, &log_at_ok, &primary);
  ASSERT_FALSE(dialogs_.Boxes().empty());
  EXPECT_TRUE(IsSensorQuestion(0));
  EXPECT_EQ(Messages().size(), 1);
  auto changes = ChangesAfter(primary, log_at_ok);
  const std::size_t record_at = FirstWriteTo(primary, changes, kAutoTune, 46);
  ASSERT_LT(record_at, changes.size());
  // Changes before the first auto tune write are the map transfer.
  EXPECT_GT(record_at, 0u);  // the map transfer came first
  // From that point there is exactly the auto tune record, then the 15-byte wideband record, each
  // committed, and nothing after.
  ExpectRecordWrites(primary, {changes.begin() + static_cast<std::ptrdiff_t>(record_at), changes.end()},
                     {{kAutoTune, 46}, {kWideband, 15}});
  auto wideband = ReadRecord<TWidebandConfig>(primary, kWideband);
  EXPECT_EQ(wideband.NumModules(), 2);
  // With two sensors and two cylinders, cylinder 0 gets flag 0x01 and cylinder 1 gets 0x02. Back
  // at one sensor, cylinder 0 gets 0x03.
  EXPECT_EQ(wideband.CylinderFlags(0), 0x01);
  EXPECT_EQ(wideband.CylinderFlags(1), 0x02);
  // Index 4 of the main window's O2 sensor record holds the count.
  EXPECT_EQ(main.O2SensorRecord()[4], 2);
  // The main window's own copy of the primary's wideband record matches what the module stores.
  EXPECT_EQ(main.Network()->Primary->WidebandConfig.bytes, wideband.bytes);
  // The auto tune record is rewritten but its content is unchanged, since only the count changed.
  EXPECT_EQ(ReadRecord<TAutoTuneConfig>(primary, kAutoTune).bytes, SampleRecord().bytes);

  ChangeCount(1, platform::mrYes);
  wideband = ReadRecord<TWidebandConfig>(primary, kWideband);
  EXPECT_EQ(wideband.NumModules(), 1);
  EXPECT_EQ(wideband.CylinderFlags(0), 0x03);
}

TEST_F(AutoTuneSensorCountTest, ARefusalOrAFailedMapUpdateWritesNoRecord) {
  sim::SimModule& primary = AddAutoTunePrimary();
  StartWithMap();
  const auto wideband = ReadRecord<TWidebandConfig>(primary, kWideband);
  // No: the dialog stays open with the edits, and the next OK asks again.
  std::size_t log_at_ok = 0;
  RunThroughAction("ActionConfigureAutoTune", [&](QDialog& d) -> int {
    d.show();
    Sensors(d)->setCurrentIndex(1);
    Type(Edit(d, "EditMaxEnrichment"), "20");
    log_at_ok = primary.Log().size();
    // Answering No keeps the typed values and the chosen count. The next OK asks the question
    // again.
    dialogs_.ExpectMessage(platform::mrNo);
    Click(Button(d, "ButtonOK"));
    EXPECT_TRUE(d.isVisible());
    EXPECT_EQ(Edit(d, "EditMaxEnrichment")->text(), "20");
    EXPECT_EQ(Sensors(d)->currentIndex(), 1);
    dialogs_.ExpectMessage(platform::mrNo);
    Click(Button(d, "ButtonOK"));
    EXPECT_TRUE(d.isVisible());
    Click(Button(d, "ButtonCancel"));
    return d.result();
  });
  ASSERT_EQ(Messages().size(), 2);
  EXPECT_TRUE(IsSensorQuestion(0));
  EXPECT_TRUE(IsSensorQuestion(1));
  // Neither No sends anything to the module.
  EXPECT_TRUE(ChangesAfter(primary, log_at_ok).empty());

  // A refused map write: reported by the main window, no record written.
  dialogs_.Clear();
  // A status fault on memory writes makes the map transfer fail.
  primary.AddFault(sim::SimFault::Make(sim::SimFaultKind::kStatus, sim::kCodeWriteMemory, 1000, 1));
  RunThroughAction("ActionConfigureAutoTune", [&](QDialog& d) -> int {
    d.show();
    Sensors(d)->setCurrentIndex(1);
    log_at_ok = primary.Log().size();
    // Answers are queued in order: Yes to the question, then OK to the map error.
    dialogs_.ExpectMessage(platform::mrYes);
    dialogs_.ExpectMessage(platform::mrOk);
    Click(Button(d, "ButtonOK"));
    EXPECT_TRUE(d.isVisible());
    Click(Button(d, "ButtonCancel"));
    return d.result();
  });
  // Index 1 is the map error; index 0 is the question.
  EXPECT_EQ(Messages().value(1), "Error Updating Device Map");
  primary.ClearFaults();
  const auto changes = ChangesAfter(primary, log_at_ok);
  // When the map fails, neither record gets a single byte.
  EXPECT_EQ(FirstWriteTo(primary, changes, kAutoTune, 46), changes.size());
  EXPECT_EQ(FirstWriteTo(primary, changes, kWideband, 15), changes.size());
  EXPECT_EQ(ReadRecord<TWidebandConfig>(primary, kWideband).bytes, wideband.bytes);
  EXPECT_EQ(ReadRecord<TAutoTuneConfig>(primary, kAutoTune).bytes, SampleRecord().bytes);
}

TEST_F(AutoTuneSensorCountTest, AModuleGoneBeforeOKLeavesTheMapAlone) {
  sim::SimModule& primary = AddAutoTunePrimary();
  app::TFormMain& main = StartWithMap();
  RunThroughAction("ActionConfigureAutoTune", [&](QDialog& d) -> int {
    d.show();
    Sensors(d)->setCurrentIndex(1);
    // The module is unplugged after the count is chosen but before OK. The wait ensures the main
    // window has already dropped the driver.
    primary.Unplug();
    EXPECT_TRUE(
        QTest::qWaitFor([&] { return main.Network()->Primary->GetDriver() == nullptr; }, test_wait::kEventWaitMs));
    dialogs_.ExpectMessage(platform::mrOk);
    Click(Button(d, "ButtonOK"));
    EXPECT_FALSE(d.isVisible());
    return d.result();
  });
  // No question: the map was never rebuilt for a count the module would
  // not receive.
  EXPECT_EQ(Messages(), QStringList{"Error Loading Device Driver"});
  EXPECT_EQ(main.O2SensorRecord()[4], 1);
}

// Opens auto tune from the feature selection form. The count change still reaches the main window,
// which asks the question and sends the map before the records.
TEST_F(AutoTuneSensorCountTest, TheFeatureSelectionPassesTheChangeToTheMainWindow) {
  sim::SimModule& primary = AddAutoTunePrimary();
  StartWithMap();
  std::size_t log_at_ok = 0;
  RunThroughAction("ActionConfigureFeatures", [&](QDialog& features) -> int {
    auto& form = dynamic_cast<TFormFeatureSelect&>(features);
    form.show();
    TUserFeature* row = form.PrimaryFeatures.Find(QStringLiteral("Auto Tune"));
    EXPECT_NE(row, nullptr);
    if (row == nullptr) return QDialog::Rejected;
    // The handler is registered before the Configure click, so it runs when auto tune opens
    // modally with the feature form as parent.
    dialogs_.ExpectModal([&](QDialog& d) {
      EXPECT_EQ(d.objectName(), "FormAutoTune");
      EXPECT_EQ(d.parentWidget(), &features);
      d.show();
      Sensors(d)->setCurrentIndex(1);
      log_at_ok = primary.Log().size();
      dialogs_.ExpectMessage(platform::mrYes);
      Click(Button(d, "ButtonOK"));
      return d.result();
    });
    Click(row->ButtonConfigure);
    Click(form.ButtonCancel());
    return features.result();
  });
  ASSERT_FALSE(Messages().isEmpty());
  EXPECT_TRUE(IsSensorQuestion(0));
  const auto changes = ChangesAfter(primary, log_at_ok);
  const std::size_t record_at = FirstWriteTo(primary, changes, kAutoTune, 46);
  ASSERT_LT(record_at, changes.size());
  // record_at above 0 means the map transfer came before the records, as in the direct case.
  EXPECT_GT(record_at, 0u);
  EXPECT_EQ(ReadRecord<TWidebandConfig>(primary, kWideband).NumModules(), 2);
}

// --- advanced -----------------------------------------------------------------

class AutoTuneAdvancedTest : public AutoTuneFormTest {
 protected:
  // The QByteArray from toLatin1 lives until the end of the full expression, which outlasts the
  // Child lookup.
  static controls::TqrTrackBar* Bar(QDialog& d, int n) {
    return Child<controls::TqrTrackBar>(d, QStringLiteral("TrackBar%1").arg(n).toLatin1().constData());
  }
  static QString Percent(QDialog& d, int n) {
    return Child<controls::TLMDLabel>(d, QStringLiteral("LabelPercent%1").arg(n).toLatin1().constData())->Caption();
  }
};

// The override is set after the main window starts, and it takes effect because each dialog reads
// the settings when it opens. Returning Rejected closes the dialog without showing it.
TEST_F(AutoTuneAdvancedTest, AdvancedIsShownOnlyWithTheOverride) {
  AddAutoTunePrimary();
  ShowMainConnected();
  SetOverride(true);
  RunThroughAction("ActionConfigureAutoTune", [&](QDialog& d) -> int {
    EXPECT_FALSE(Button(d, "ButtonAdvanced")->isHidden());
    EXPECT_TRUE(Button(d, "ButtonAdvanced")->isEnabled());
    return QDialog::Rejected;
  });
  SetOverride(false);
  RunThroughAction("ActionConfigureAutoTune", [&](QDialog& d) -> int {
    EXPECT_TRUE(Button(d, "ButtonAdvanced")->isHidden());
    return QDialog::Rejected;
  });
}

TEST_F(AutoTuneAdvancedTest, TheBarsFollowTheRecordAndEachOther) {
  TAutoTuneConfig record = SampleRecord();
  // Bar 3 covers 0 to 25, so 40 is shown at 25. Bar 4 covers 1 to 50, so 0 is shown at 1.
  record.SetU8(30, 40);  // above its range: shown at 25
  record.SetU8(31, 0);   // below its range: shown at 1
  // Built straight on a local record, with no module, so OK only edits the buffer.
  TFormAutoTuneAdvanced form(nullptr, &record);
  EXPECT_EQ(form.windowTitle(), "Advanced Auto Tune Configuration");
  // Each row gives min, max and position for bars 1 to 8.
  const std::array<std::array<int, 3>, 8> expected = {{
      {1, 32, 4}, {1, 32, 20}, {0, 25, 25}, {1, 50, 1}, {1, 32, 2}, {1, 32, 30}, {0, 25, 5}, {1, 50, 40}}};
  for (int i = 0; i < 8; ++i) {
    SCOPED_TRACE(i + 1);
    controls::TqrTrackBar* bar = Bar(form, i + 1);
    EXPECT_EQ(bar->Min(), expected[static_cast<std::size_t>(i)][0]);
    EXPECT_EQ(bar->Max(), expected[static_cast<std::size_t>(i)][1]);
    EXPECT_EQ(bar->Position(), expected[static_cast<std::size_t>(i)][2]);
  }
  EXPECT_EQ(Percent(form, 1), "10%");   // 3 / 31, rounded
  // Percent is (position - min) / (max - min), rounded. (20 - 1) / 31 is 61.3 %. Bar 3 gives 25 /
  // 25, 100 %. Bar 4 gives 0 / 49, 0 %. Bar 7 gives 5 / 25, 20 %.
  EXPECT_EQ(Percent(form, 2), "61%");   // 19 / 31
  EXPECT_EQ(Percent(form, 3), "100%");
  EXPECT_EQ(Percent(form, 4), "0%");
  EXPECT_EQ(Percent(form, 7), "20%");
  EXPECT_EQ(Child<controls::TLMDLabel>(form, "LabelTrackBar4")->Caption(), "Large Error Correction Acceleration");

  // Bar 1 above bar 2 drags it up; bar 2 below bar 1 drags it down.
  Bar(form, 1)->SetPosition(25);
  EXPECT_EQ(Bar(form, 2)->Position(), 25);
  EXPECT_EQ(Percent(form, 2), "77%");
  Bar(form, 2)->SetPosition(10);
  EXPECT_EQ(Bar(form, 1)->Position(), 10);
  Bar(form, 5)->SetPosition(31);
  EXPECT_EQ(Bar(form, 6)->Position(), 31);
  Bar(form, 6)->SetPosition(3);
  EXPECT_EQ(Bar(form, 5)->Position(), 3);
  // The others stand alone.
  Bar(form, 3)->SetPosition(0);
  EXPECT_EQ(Bar(form, 4)->Position(), 1);

  // Nothing reaches the buffer before OK.
  EXPECT_EQ(record.U8(28), 4);
  form.findChild<QPushButton*>(QStringLiteral("ButtonOK"))->click();
  // Bar 3 writes 0, and bar 4 writes its clamped 1 rather than the stored 0. Bars 7 and 8 keep 5
  // and 40.
  const std::array<int, 8> written = {10, 10, 0, 1, 3, 3, 5, 40};
  for (int i = 0; i < 8; ++i) EXPECT_EQ(record.U8(static_cast<std::size_t>(28 + i)), written[static_cast<std::size_t>(i)]);
  // The bytes on either side of 28 to 35 read 0 after OK, so the form writes nothing outside those
  // eight.
  EXPECT_EQ(record.U8(27), 0);
  EXPECT_EQ(record.U8(36), 0);
}

TEST_F(AutoTuneAdvancedTest, CancelKeepsTheOldValuesAndOKOfBothWritesTheNew) {
  SetOverride(true);
  sim::SimModule& primary = AddAutoTunePrimary();
  ShowMainConnected();
  RunThroughAction("ActionConfigureAutoTune", [&](QDialog& d) -> int {
    d.show();
    // The handler moves bar 4, which maps to byte 31, then cancels. The following main OK must
    // write the sample unchanged.
    dialogs_.ExpectModal([&](QDialog& advanced) {
      Bar(advanced, 4)->SetPosition(50);
      Child<QPushButton>(advanced, "ButtonCancel")->click();
      return advanced.result();
    });
    Click(Button(d, "ButtonAdvanced"));
    Click(Button(d, "ButtonOK"));
    return d.result();
  });
  EXPECT_EQ(ReadRecord<TAutoTuneConfig>(primary, kAutoTune).bytes, SampleRecord().bytes);

  RunThroughAction("ActionConfigureAutoTune", [&](QDialog& d) -> int {
    d.show();
    dialogs_.ExpectModal([&](QDialog& advanced) {
      // Bar 4 reopens at the stored 25, so the cancelled 50 was not kept.
      EXPECT_EQ(Bar(advanced, 4)->Position(), 25);
      Bar(advanced, 4)->SetPosition(50);
      Bar(advanced, 8)->SetPosition(1);
      Child<QPushButton>(advanced, "ButtonOK")->click();
      return advanced.result();
    });
    Click(Button(d, "ButtonAdvanced"));
    Click(Button(d, "ButtonOK"));
    return d.result();
  });
  TAutoTuneConfig expected = SampleRecord();
  // Bar 4 maps to byte 31 and bar 8 to byte 35. These are the only bytes that differ from the
  // sample.
  expected.SetU8(31, 50);
  expected.SetU8(35, 1);
  EXPECT_EQ(ReadRecord<TAutoTuneConfig>(primary, kAutoTune).bytes, expected.bytes);
  // Resets the user-scope override so later tests start without it.
  SetOverride(false);
}

TEST_F(AutoTuneAdvancedTest, TheBarsAreDrawnBlackToRedWithAGreyThumbAndNoTicks) {
  TAutoTuneConfig record = SampleRecord();
  TFormAutoTuneAdvanced form(nullptr, &record);
  // Position 10 of 0 to 25 leaves channel both left of the thumb and right of it.
  controls::TqrTrackBar* bar = Bar(form, 3);  // position 10 of 0 to 25
  bar->resize(160, 26);
  // Ticks are asked for on both sides, but the paint handler ignores them, as checked on row 0.
  bar->SetFrequency(1);
  bar->setTickPosition(QSlider::TicksBothSides);  // the handler draws none all the same

  const auto render = [&] {
    QImage image(bar->size(), QImage::Format_RGB32);
    image.fill(Qt::white);
    bar->render(&image);
    return image;
  };
  QImage image = render();
  // Scans the middle row, which crosses both the channel and the thumb.
  const int mid = bar->height() / 2;
  // Scan the middle row: the channel's left end is black, its right part red.
  int channel_left = -1;
  int reddest = 0;
  for (int x = 0; x < image.width(); ++x) {
    const QColor c = image.pixelColor(x, mid);
    if (channel_left < 0 && c == QColor(0, 0, 0)) channel_left = x;
    // Only pure red pixels count here, so blended or grey pixels do not raise reddest.
    if (c.green() == 0 && c.blue() == 0) reddest = std::max(reddest, c.red());
  }
  EXPECT_GE(channel_left, 0);
  EXPECT_GT(reddest, 200);
  // The thumb: inside its white left frame, grey running down to black.
  int frame = -1;
  // The first white pixel is the thumb's left frame.
  for (int x = 0; x < image.width() && frame < 0; ++x) {
    if (image.pixelColor(x, mid) == QColor(Qt::white)) frame = x;
  }
  ASSERT_GE(frame, 0);
  const QColor first = image.pixelColor(frame + 2, mid);
  EXPECT_EQ(first.red(), first.green());
  EXPECT_EQ(first.green(), first.blue());
  EXPECT_GT(first.red(), 0x50);
  // Walks right while red does not rise and green equals red: a grey run darkening to black. The
  // run must end on black and be more than 6 pixels past the frame.
  int t = frame + 2;
  while (t + 1 < image.width() && image.pixelColor(t + 1, mid).red() <= image.pixelColor(t, mid).red() &&
         image.pixelColor(t + 1, mid).green() == image.pixelColor(t + 1, mid).red()) {
    ++t;
  }
  EXPECT_EQ(image.pixelColor(t, mid), QColor(Qt::black));
  EXPECT_GT(t - frame, 6);
  // No tick marks: the rows above the channel and thumb are the background.
  for (int x = 0; x < image.width(); ++x) {
    EXPECT_EQ(image.pixelColor(x, 0), QColor(0x5D, 0x5D, 0x5D)) << x;
  }

  // Disabled, the bar draws light grey above 0xA0 and no reddish pixel at all.
  bar->setEnabled(false);
  image = render();
  int silverest = 0;
  reddest = 0;
  for (int x = 0; x < image.width(); ++x) {
    const QColor c = image.pixelColor(x, mid);
    if (c.red() == c.green() && c.green() == c.blue()) silverest = std::max(silverest, c.red());
    if (c.red() > c.green() + 40) reddest = std::max(reddest, c.red());
  }
  EXPECT_GT(silverest, 0xA0);
  EXPECT_EQ(reddest, 0);
}

// BlendColors weights the first colour by the fraction and the second by one minus it, per
// component, then truncates. Fraction 0 gives the second colour, and anything from 1 up gives the
// first.
TEST(AutoTuneAdvancedBlend, MixesEachComponentAndCapsTheFraction) {
  using platform::TColor;
  const TColor red = TColor::FromRGB(0xFF0000);
  const TColor grey = TColor::FromRGB(0x808080);
  EXPECT_EQ(TFormAutoTuneAdvanced::BlendColors(0, red, grey), grey);
  EXPECT_EQ(TFormAutoTuneAdvanced::BlendColors(1, red, grey), red);
  EXPECT_EQ(TFormAutoTuneAdvanced::BlendColors(7, red, grey), red);
  // 255 * 0.5 + 128 * 0.5 = 191.5, 128 * 0.5 = 64: truncated.
  EXPECT_EQ(TFormAutoTuneAdvanced::BlendColors(0.5, red, grey), TColor(191, 64, 64));
}

// --- closed loop ----------------------------------------------------------------

class O2FormTest : public dialog_test::DialogTest {
 protected:
  // A `Quen` controller with this many sensors, targets 800 and 990 of a
  // range 700 to 1000, factory targets 788 and 990.
  sim::SimModule& AddQuen(int sensors, std::uint16_t target0 = 800, std::uint16_t target1 = 990) {
    // Address 0x506 is also the one WaitQuen and the failure test look up.
    sim::SimModule& quen = AddModule("quen", 0x506, [&](sim::SimModuleConfig& c) {
      c.image.serial_number = "SIM-QUEN00000001";
      c.image.wideband_sensors = sensors;
    });
    TO2Config record = ReadRecord<TO2Config>(quen, "O2");
    // Byte 4 holds the sensor count. The targets are at 27 and 53, the factory targets at 35 and
    // 61, and the range ends at 67 and 69. Byte 5 has no control and is checked to prove Apply
    // keeps it.
    record.SetU8(4, static_cast<std::uint8_t>(sensors));
    record.SetU16(27, target0);
    record.SetU16(35, 788);
    record.SetU16(53, target1);
    record.SetU16(61, 990);
    record.SetU16(67, 700);
    record.SetU16(69, 1000);
    record.SetU8(5, 0x77);
    WriteRecord(quen, "O2", record);
    return quen;
  }
  bool WaitQuen(app::TFormMain& main) {
    const device::TDeviceID quen(nullptr, 0x506, device::TDeviceInterface::kAny, device::TDeviceKind::kQuen);
    // Polls the device manager until the main window has loaded a driver for the controller.
    return QTest::qWaitFor([&] { return main.DevManager()->GetDriver(quen) != nullptr; }, test_wait::kEventWaitMs);
  }
  static QSlider* Bar(QDialog& d, int n) {
    return Child<QSlider>(d, QStringLiteral("TrackBar%1").arg(n).toLatin1().constData());
  }
  static QString Value(QDialog& d, int n) {
    return Child<controls::TLMDLabel>(d, QStringLiteral("LabelValue%1").arg(n).toLatin1().constData())->Caption();
  }
  static QGroupBox* Box(QDialog& d, int n) {
    return Child<QGroupBox>(d, QStringLiteral("GroupBoxSensor%1").arg(n).toLatin1().constData());
  }
};

TEST_F(O2FormTest, OneSensorShowsOneBoxAndApplyKeepsTheHiddenTarget) {
  // Target 1 is set past the range end. The bar shows it at 1000, yet Apply writes the stored 1200
  // back.
  sim::SimModule& quen = AddQuen(1, 800, 1200);  // target 1 beyond the range
  app::TFormMain& main = ShowMainIdle();
  ASSERT_TRUE(WaitQuen(main));
  std::size_t log_at_apply = 0;
  RunThroughAction("ActionConfigureO2", [&](QDialog& d) -> int {
    EXPECT_EQ(d.windowTitle(), "Closed Loop Configuration");
    EXPECT_EQ(d.size(), QSize(371, 227));
    d.show();
    EXPECT_TRUE(Box(d, 1)->isVisible());
    // With one sensor, box 1 moves to x 120. With two it sits at 16.
    EXPECT_EQ(Box(d, 1)->x(), 120);
    EXPECT_EQ(Box(d, 1)->title(), "Sensor 1");
    EXPECT_FALSE(Box(d, 2)->isVisible());
    EXPECT_EQ(Bar(d, 1)->value(), 800);
    // The label shows target minus factory target: 800 - 788 = +12, 788 gives 0, and 760 gives
    // -28.
    EXPECT_EQ(Value(d, 1), "+12");
    EXPECT_EQ(Bar(d, 2)->value(), 1000);  // shown at the range's end
    Bar(d, 1)->setValue(788);
    EXPECT_EQ(Value(d, 1), "0");
    Bar(d, 1)->setValue(760);
    EXPECT_EQ(Value(d, 1), "-28");
    log_at_apply = quen.Log().size();
    Click(Child<QPushButton>(d, "ButtonApply"));
    EXPECT_TRUE(d.isVisible());
    Click(Child<QPushButton>(d, "ButtonCancel"));
    return d.result();
  });
  EXPECT_TRUE(Messages().isEmpty());
  const auto record = ReadRecord<TO2Config>(quen, "O2");
  EXPECT_EQ(record.U16(27), 760);
  EXPECT_EQ(record.U16(53), 1200);
  EXPECT_EQ(record.U8(5), 0x77);
  const auto log = quen.Log();
  const auto changes = Changes({log.begin() + static_cast<std::ptrdiff_t>(log_at_apply), log.end()});
  // Apply writes starting at the O2 record's address and ends with prepare and commit. The dialog
  // stays open for more changes.
  ASSERT_GE(changes.size(), 3u);
  EXPECT_EQ(changes.front().address, quen.RecordAddress("O2"));
  EXPECT_EQ(changes[changes.size() - 2].code, sim::kCodePrepareCommit);
  EXPECT_EQ(changes.back().code, sim::kCodeCommitConfig);
}

TEST_F(O2FormTest, TwoSensorsShowBothBoxesWithATickEveryTenthOfTheRange) {
  sim::SimModule& quen = AddQuen(2);
  app::TFormMain& main = ShowMainIdle();
  ASSERT_TRUE(WaitQuen(main));
  RunThroughAction("ActionConfigureO2", [&](QDialog& d) -> int {
    d.show();
    EXPECT_EQ(Box(d, 1)->x(), 16);
    EXPECT_TRUE(Box(d, 2)->isVisible());
    EXPECT_EQ(Box(d, 2)->x(), 192);
    for (int n : {1, 2}) {
      EXPECT_EQ(Bar(d, n)->minimum(), 700);
      EXPECT_EQ(Bar(d, n)->maximum(), 1000);
      // The tick interval is a tenth of the range: (1000 - 700) / 10 = 30.
      EXPECT_EQ(Bar(d, n)->tickInterval(), 30);
      EXPECT_EQ(Bar(d, n)->tickPosition(), QSlider::TicksBothSides);
    }
    // Target 990 minus factory 990 shows 0.
    EXPECT_EQ(Value(d, 2), "0");
    Bar(d, 2)->setValue(950);
    Click(Child<QPushButton>(d, "ButtonApply"));
    Click(Child<QPushButton>(d, "ButtonCancel"));
    return d.result();
  });
  const auto record = ReadRecord<TO2Config>(quen, "O2");
  // Only sensor 2's target changed; sensor 1 keeps 800.
  EXPECT_EQ(record.U16(27), 800);
  EXPECT_EQ(record.U16(53), 950);
}

TEST_F(O2FormTest, NoneOrMoreThanTwoSensorsHideBothBoxesAndKeepBothTargets) {
  // With three sensors both boxes are hidden. Apply then leaves every byte, including out-of-range
  // targets, as it was.
  sim::SimModule& quen = AddQuen(3, 650, 1200);  // both beyond the range
  app::TFormMain& main = ShowMainIdle();
  ASSERT_TRUE(WaitQuen(main));
  const auto before = ReadRecord<TO2Config>(quen, "O2");
  RunThroughAction("ActionConfigureO2", [&](QDialog& d) -> int {
    d.show();
    EXPECT_FALSE(Box(d, 1)->isVisible());
    EXPECT_FALSE(Box(d, 2)->isVisible());
    Click(Child<QPushButton>(d, "ButtonApply"));
    Click(Child<QPushButton>(d, "ButtonCancel"));
    return d.result();
  });
  EXPECT_TRUE(Messages().isEmpty());
  EXPECT_EQ(ReadRecord<TO2Config>(quen, "O2").bytes, before.bytes);
}

TEST_F(O2FormTest, FailuresAreReportedAndTheDialogStaysOpen) {
  sim::SimModule& quen = AddQuen(1);
  app::TFormMain& main = ShowMainIdle();
  ASSERT_TRUE(WaitQuen(main));
  RunThroughAction("ActionConfigureO2", [&](QDialog& d) -> int {
    d.show();
    // The refused write is reported and the dialog stays open. This differs from auto tune, whose
    // dialog closes after a failed send.
    quen.AddFault(sim::SimFault::RefuseAt(sim::kCodeWriteMemory, 0));
    dialogs_.ExpectMessage(platform::mrOk);
    Click(Child<QPushButton>(d, "ButtonApply"));
    EXPECT_TRUE(d.isVisible());
    EXPECT_EQ(Messages(), QStringList{"Error Sending Configuration"});

    // After the unplug, Apply warns about the driver instead of sending, and the dialog still
    // stays open.
    quen.Unplug();
    const device::TDeviceID id(nullptr, 0x506, device::TDeviceInterface::kAny, device::TDeviceKind::kQuen);
    EXPECT_TRUE(QTest::qWaitFor([&] { return main.DevManager()->GetDriver(id) == nullptr; }, test_wait::kEventWaitMs));
    dialogs_.ExpectMessage(platform::mrOk);
    Click(Child<QPushButton>(d, "ButtonApply"));
    EXPECT_TRUE(d.isVisible());
    EXPECT_EQ(LastMessage()->text, "Error Loading Device Driver");
    EXPECT_EQ(LastMessage()->type, platform::TMsgDlgType::mtWarning);
    Click(Child<QPushButton>(d, "ButtonCancel"));
    return d.result();
  });
}

TEST_F(O2FormTest, WithoutAControllerApplyStaysDisabled) {
  AddPrimary();
  ShowMainConnected();
  RunThroughAction("ActionConfigureO2", [&](QDialog& d) -> int {
    EXPECT_FALSE(Child<QPushButton>(d, "ButtonApply")->isEnabled());
    // With no controller, Apply is disabled and the bar shows 740 to 960 with value 0.
    EXPECT_EQ(Bar(d, 1)->minimum(), 740);
    EXPECT_EQ(Bar(d, 1)->maximum(), 960);
    EXPECT_EQ(Value(d, 1), "0");
    return QDialog::Rejected;
  });
}

}  // namespace
}  // namespace dialogs
