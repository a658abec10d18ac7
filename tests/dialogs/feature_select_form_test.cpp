// Feature selection through the main window's action, against simulated
// primary, secondary and ignition modules.

#include "dialogs/feature_select_form.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>

#include "app/services/msg_form.h"
#include "controls/lmd_label.h"
#include "device/records/kor5_config_records.h"
#include "dialog_test_fixture.h"
#include "tests/platform_qt/event_wait.h"

namespace dialogs {
namespace {

using dialog_test::Changes;
using dialog_test::ReadRecord;
using dialog_test::RecordBytes;
using dialog_test::WriteRecord;
using device::TFeatureConfig;

// The primary's rows in their display order when it has no ignition outputs and no ignition
// member.
const QStringList kDefaultRows = {"Map Switch", "Quick Shifter",    "Accel Pump", "Startup Fuel",
                                  "Rev Hytra",  "Auto Tune Switch", "Auto Tune"};

// Records the texts the notice windows paint.
class NoticeWatch : public QObject {
 public:
  // The filter is installed for the whole application and removed in the destructor, so it does
  // not outlive the watch object.
  NoticeWatch() { qApp->installEventFilter(this); }
  ~NoticeWatch() override { qApp->removeEventFilter(this); }
  QStringList texts;

 protected:
  // Records a label's text when a widget named LabelMsg paints. It returns false so the paint
  // still happens.
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Paint && watched->objectName() == "LabelMsg") {
      const QString text = static_cast<QLabel*>(watched)->text();
      // Repaints of the same text are recorded once; a new entry is added only when the text
      // changes.
      if (texts.isEmpty() || texts.back() != text) texts << text;
    }
    return false;
  }
};

// Visible notice windows.
QStringList ShownNotices() {
  QStringList shown;
  for (QWidget* w : QApplication::topLevelWidgets()) {
    // Only visible TFormMsg windows count, so a notice that has been hidden drops out of the list.
    if (auto* notice = qobject_cast<app::TFormMsg*>(w); notice != nullptr && notice->isVisible()) {
      shown << notice->LabelMsg()->text();
    }
  }
  return shown;
}

class FeatureSelectTest : public dialog_test::DialogTest {
 protected:
  // The network record of the primary: itself and the given kinds.
  static void SetMembers(sim::SimModule& primary, std::vector<std::uint8_t> kinds) {
    // The record's slot 0 holds the primary itself (1), and the given kinds follow. So {3} gives
    // two modules, 1 and 3. These tests use kind 2 with a secondary module and 3 with an ignition
    // module.
    device::TNetworkConfig record;
    record.SetStoredSize(23);
    record.SetNumModules(static_cast<std::uint8_t>(kinds.size() + 1));
    record.SetModuleID(0, 1);
    for (std::size_t i = 0; i < kinds.size(); ++i) record.SetModuleID(static_cast<int>(i) + 1, kinds[i]);
    WriteRecord(primary, "Network", record);
  }
  static void SetFlags(sim::SimModule& module, std::uint32_t flags) {
    // A read-modify-write that changes only the flags and keeps the record's other bytes.
    auto record = ReadRecord<TFeatureConfig>(module, "Feature");
    record.SetFlags(flags);
    WriteRecord(module, "Feature", record);
  }
  // The switch input bytes of the rows that have one.
  static void SetInputs(sim::SimModule& module, std::uint8_t map_switch, std::uint8_t quick_shift,
                        std::uint8_t auto_tune) {
    auto ms = ReadRecord<device::TMapSwitchConfig>(module, "Map Switch");
    ms.SetDigitalInput(map_switch);
    WriteRecord(module, "Map Switch", ms);
    auto qs = ReadRecord<device::TQuickShiftConfig>(module, "Quick Shift");
    qs.SetDigitalInput(quick_shift);
    WriteRecord(module, "Quick Shift", qs);
    auto at = ReadRecord<device::TAutoTuneConfig>(module, "Auto Tune");
    // The Auto Tune record keeps its switch input at byte 42. Its value loads into the Auto Tune
    // Switch row: 0 shows "Switch Input 1", 1 shows "Switch Input 2" and 255 leaves no input
    // selected.
    at.SetU8(42, auto_tune);
    WriteRecord(module, "Auto Tune", at);
  }
  // Every byte of the records the dialog writes set to a pattern, the
  // switch inputs to 0 or 1 and the flags as given.
  static void Fill(sim::SimModule& module, const std::string& name, int size, std::uint8_t seed) {
    auto bytes = RecordBytes(module, name, size);
    // Starts at byte 4, leaving the first four bytes as the module had them. The pattern seed +
    // 3*i wraps within a byte.
    for (std::size_t i = 4; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(seed + 3 * i);
    dialog_test::SetRecordBytes(module, name, bytes);
  }
  static void FillAll(sim::SimModule& module) {
    Fill(module, "Map Switch", 9, 0x11);
    Fill(module, "Quick Shift", 36, 0x22);
    Fill(module, "Auto Tune", 46, 0x33);
    Fill(module, "Launch Control", 33, 0x44);
    Fill(module, "Speed Limiter", 49, 0x55);
    auto feature = ReadRecord<TFeatureConfig>(module, "Feature");
    // Bytes 5 to 7 of the feature record get a pattern. The flags are set separately by SetFlags.
    for (std::size_t i = 5; i < 8; ++i) feature.bytes[i] = static_cast<std::uint8_t>(0x60 + i);
    WriteRecord(module, "Feature", feature);
  }
  sim::SimModule& AddIgnitionPrimary() {
    // This channel layout is what brings the Launch Control and Speed Limiter rows into the
    // primary group in the tests below.
    return AddPrimary([](sim::SimModuleConfig& c) {
      c.image.num_channels = 4;
      c.image.channel_types = {1, 1, 2, 2};
    });
  }

  static TFormFeatureSelect& Form(QDialog& d) { return static_cast<TFormFeatureSelect&>(d); }
  static QStringList Names(const TUserFeatures& group) {
    QStringList names;
    for (const auto& row : group.Items) names << row->Name;
    return names;
  }
  static TUserFeature& Row(QDialog& d, const QString& name, bool ignition = false) {
    TUserFeatures& group = ignition ? *Form(d).IgnitionFeatures : Form(d).PrimaryFeatures;
    TUserFeature* row = group.Find(name);
    // Throws instead of returning null; Open turns the throw into a test failure and closes the
    // dialog.
    if (row == nullptr) throw std::runtime_error("no row " + name.toStdString());
    return *row;
  }
  // The row's switch input as it reads.
  static QString Shown(const TUserFeature& row) {
    // With nothing selected the box shows its placeholder, such as "(Select)" or "No Switch
    // Required".
    return row.ComboBox->currentIndex() >= 0 ? row.ComboBox->currentText() : row.ComboBox->placeholderText();
  }
  static void Pick(TUserFeature& row, bool on, int input) {
    row.CheckBox->setChecked(on);
    // An index of -1 clears the input.
    row.ComboBox->setCurrentIndex(input);
  }
  // Opens the dialog through the action; `drive` works it.
  void Open(const std::function<int(TFormFeatureSelect&)>& drive) {
    RunThroughAction("ActionConfigureFeatures", [&](QDialog& d) -> int {
      try {
        // An exception must not leave the modal dialog running, so it is reported as a failure and
        // the drive returns Rejected.
        return drive(Form(d));
      } catch (const std::exception& e) {
        ADD_FAILURE() << e.what();
        return QDialog::Rejected;
      }
    });
  }
  int PressOK(TFormFeatureSelect& form) {
    form.ButtonOK()->click();
    // A refused OK leaves the dialog open, so result() is still Rejected here.
    return form.result();
  }
};

// --- Rows and layout ------------------------------------------------------------

TEST_F(FeatureSelectTest, TheDefaultPrimaryShowsSevenRowsLaidOutUnderTheLoadingNotice) {
  AddPrimary();
  ShowMainConnected();
  Open([&](TFormFeatureSelect& form) {
    // Opened without a parent but application-modal, and centred on the main window to within 2
    // pixels.
    EXPECT_EQ(form.parent(), nullptr);
    EXPECT_EQ(form.windowModality(), Qt::ApplicationModal);
    EXPECT_LE((form.geometry().center() - Main().frameGeometry().center()).manhattanLength(), 2);
    EXPECT_EQ(form.windowTitle(), "Feature Selections");
    EXPECT_EQ(ShownNotices(), QStringList{"Loading Features..."});
    EXPECT_EQ(Names(form.PrimaryFeatures), kDefaultRows);
    EXPECT_EQ(form.IgnitionFeatures, nullptr);
    for (const char* name : {"LabelIgnition", "LabelFeatureIgnition", "LabelOnOffIgnition", "LabelSwitchIgnition",
                             "LabelConfigureIgnition", "BevelIgnition", "ShapeIgnition"}) {
      EXPECT_FALSE(Child<QWidget>(form, name)->isVisibleTo(&form)) << name;
    }
    const TUserFeature& first = *form.PrimaryFeatures.Items[0];
    EXPECT_EQ(first.Label->geometry().topLeft(), QPoint(50, 90));
    EXPECT_EQ(first.Label->width(), 105);
    EXPECT_EQ(first.CheckBox->geometry().topLeft(), QPoint(165, 94));
    EXPECT_EQ(first.CheckBox->width(), 17);
    EXPECT_EQ(first.ComboBox->geometry().topLeft(), QPoint(192, 90));
    EXPECT_EQ(first.ComboBox->width(), 160);
    EXPECT_EQ(first.ButtonConfigure->geometry(), QRect(362, 90, 80, 20));
    const TUserFeature& second = *form.PrimaryFeatures.Items[1];
    // Rows are 25 pixels apart, starting at y 90.
    EXPECT_EQ(second.Label->geometry().topLeft(), QPoint(50, 115));
    EXPECT_EQ(second.ButtonConfigure->geometry(), QRect(362, 115, 80, 20));
    // Rounded box from 16, 25 p + 85 high.
    const QRect box = Child<QWidget>(form, "ShapePrimary")->geometry();
    EXPECT_EQ(box.top(), 16);
    // Seven rows give a box 260 high. The box ends at 276, the buttons sit at 286 and the form is
    // 346 high.
    EXPECT_EQ(box.height(), 25 * 7 + 85);
    const int bottom = 16 + 25 * 7 + 85;
    EXPECT_EQ(form.height(), bottom + 70);
    EXPECT_EQ(form.ButtonOK()->y(), bottom + 10);
    EXPECT_EQ(form.ButtonCancel()->y(), bottom + 10);
    // Rows without a switch input, and Configure only where the row's
    // dialog exists.
    EXPECT_FALSE(Row(form, "Accel Pump").ComboBox->isEnabled());
    EXPECT_EQ(Shown(Row(form, "Accel Pump")), "No Switch Required");
    // Launch Control and Speed Limiter are not rows here, so only the first four names in this
    // list matter in this test.
    const QStringList with_dialog = {"Quick Shifter", "Accel Pump", "Startup Fuel", "Auto Tune", "Launch Control",
                                     "Speed Limiter"};
    for (const auto& row : form.PrimaryFeatures.Items) {
      EXPECT_EQ(row->ButtonConfigure->isEnabled(), with_dialog.contains(row->Name)) << row->Name.toStdString();
    }
    EXPECT_TRUE(form.ButtonOK()->isEnabled());
    form.show();
    EXPECT_TRUE(ShownNotices().isEmpty());
    form.ButtonCancel()->click();
    return form.result();
  });
}

TEST_F(FeatureSelectTest, IgnitionOutputsAndAnIgnitionMemberAddTheirRows) {
  sim::SimModule& primary = AddIgnitionPrimary();
  SetMembers(primary, {3});
  // A second serial number, so the ignition module is told apart from the primary.
  AddModule("ignition", 0x505, [](sim::SimModuleConfig& c) { c.image.serial_number = "SIM0000000000003"; });
  ShowMainConnected();
  Open([&](TFormFeatureSelect& form) {
    QStringList nine = kDefaultRows;
    nine << "Launch Control" << "Speed Limiter";
    EXPECT_EQ(Names(form.PrimaryFeatures), nine);
    EXPECT_NE(form.IgnitionFeatures, nullptr);
    EXPECT_EQ(Names(*form.IgnitionFeatures), (QStringList{"Launch Control", "Speed Limiter"}));
    const int p = 9;
    // With nine primary rows the ignition box starts at 25*9 + 126 = 351, and the form ends at 351
    // + 2*25 + 85 = 486.
    EXPECT_EQ(Child<QWidget>(form, "ShapeIgnition")->geometry().top(), 25 * p + 126);
    EXPECT_EQ(Child<QWidget>(form, "LabelIgnition")->geometry().topLeft(), QPoint(192, 25 * p + 134));
    EXPECT_EQ(Child<QWidget>(form, "LabelFeatureIgnition")->geometry().topLeft(), QPoint(40, 25 * p + 166));
    EXPECT_EQ(Child<QWidget>(form, "BevelIgnition")->geometry().top(), 25 * p + 183);
    EXPECT_TRUE(Child<QWidget>(form, "ShapeIgnition")->isVisibleTo(&form));
    EXPECT_EQ(form.IgnitionFeatures->Items[1]->Label->geometry().topLeft(), QPoint(50, 25 * p + 196 + 25));
    const int bottom = 25 * p + 126 + 25 * 2 + 85;
    EXPECT_EQ(form.height(), bottom + 70);
    EXPECT_EQ(form.ButtonOK()->y(), bottom + 10);
    EXPECT_TRUE(form.ButtonOK()->isEnabled());
    form.ButtonCancel()->click();
    return form.result();
  });
}

TEST_F(FeatureSelectTest, AFeatureRecordOf36BytesHasNoLaunchControlOrSpeedLimiterRows) {
  sim::SimModule& primary = AddIgnitionPrimary();
  auto feature = ReadRecord<TFeatureConfig>(primary, "Feature");
  // A stored size of 36 drops both extra rows even though the module has ignition outputs.
  feature.SetStoredSize(36);
  WriteRecord(primary, "Feature", feature);
  ShowMainConnected();
  Open([&](TFormFeatureSelect& form) {
    EXPECT_EQ(Names(form.PrimaryFeatures), kDefaultRows);
    form.ButtonCancel()->click();
    return form.result();
  });
}

// --- Loading --------------------------------------------------------------------

TEST_F(FeatureSelectTest, LoadingShowsBitsAndInputsAndAutoTuneWinsOverMapSwitch) {
  sim::SimModule& primary = AddPrimary();
  // Both Map Switch and Auto Tune are set here, and only Auto Tune loads ticked. Bit 3 loads as
  // the Rev Hytra row.
  SetFlags(primary, TFeatureConfig::kMapSwitch | TFeatureConfig::kAutoTune | TFeatureConfig::kAccelPump | (1u << 3));
  // Inputs 0 and 1 show as "Switch Input 1" and "Switch Input 2"; 255 leaves no input selected.
  SetInputs(primary, 0, 1, 255);
  ShowMainConnected();
  Open([&](TFormFeatureSelect& form) {
    EXPECT_TRUE(Row(form, "Auto Tune").IsChecked());
    EXPECT_FALSE(Row(form, "Map Switch").IsChecked());
    EXPECT_TRUE(Row(form, "Accel Pump").IsChecked());
    EXPECT_TRUE(Row(form, "Rev Hytra").IsChecked());
    EXPECT_FALSE(Row(form, "Quick Shifter").IsChecked());
    EXPECT_EQ(Shown(Row(form, "Map Switch")), "Switch Input 1");
    EXPECT_EQ(Shown(Row(form, "Quick Shifter")), "Switch Input 2");
    EXPECT_EQ(Shown(Row(form, "Auto Tune Switch")), "(Select)");
    EXPECT_EQ(Row(form, "Auto Tune Switch").ComboBox->currentIndex(), -1);
    form.ButtonCancel()->click();
    return form.result();
  });
}

TEST_F(FeatureSelectTest, AnUnreadableRowRecordStopsLoadingAndLeavesOKDisabled) {
  sim::SimModule& primary = AddPrimary();
  SetFlags(primary, TFeatureConfig::kQuickShift | TFeatureConfig::kAccelPump);
  SetInputs(primary, 1, 1, 1);
  auto feature = ReadRecord<TFeatureConfig>(primary, "Feature");
  feature.SetWord(3, 0);  // no Quick Shift record
  WriteRecord(primary, "Feature", feature);
  ShowMainConnected();
  Open([&](TFormFeatureSelect& form) {
    // Map Switch comes before Quick Shifter and has already loaded, with input 1 showing "Switch
    // Input 2".
    EXPECT_EQ(Shown(Row(form, "Map Switch")), "Switch Input 2");
    EXPECT_FALSE(Row(form, "Quick Shifter").IsChecked());
    EXPECT_EQ(Shown(Row(form, "Quick Shifter")), "(Select)");
    // Later rows keep their first state.
    EXPECT_FALSE(Row(form, "Accel Pump").IsChecked());
    EXPECT_EQ(Row(form, "Auto Tune Switch").ComboBox->currentIndex(), -1);
    // Unlike a loaded row, this box shows no placeholder at all.
    EXPECT_EQ(Shown(Row(form, "Auto Tune Switch")), "");
    EXPECT_FALSE(form.ButtonOK()->isEnabled());
    form.ButtonCancel()->click();
    return form.result();
  });
}

// --- Checks ---------------------------------------------------------------------

TEST_F(FeatureSelectTest, MapSwitchAndAutoTuneUntickEachOther) {
  AddPrimary();
  ShowMainConnected();
  Open([&](TFormFeatureSelect& form) {
    TUserFeature& map_switch = Row(form, "Map Switch");
    TUserFeature& auto_tune = Row(form, "Auto Tune");
    // Ticking one of the pair unticks the other, while unticking does not tick the other again.
    // Both can be off together.
    map_switch.CheckBox->click();
    EXPECT_TRUE(map_switch.IsChecked());
    auto_tune.CheckBox->click();
    EXPECT_TRUE(auto_tune.IsChecked());
    EXPECT_FALSE(map_switch.IsChecked());
    map_switch.CheckBox->click();
    EXPECT_FALSE(auto_tune.IsChecked());
    map_switch.CheckBox->click();
    EXPECT_FALSE(map_switch.IsChecked());
    EXPECT_FALSE(auto_tune.IsChecked());
    form.ButtonCancel()->click();
    return form.result();
  });
}

TEST_F(FeatureSelectTest, ConflictingOrMissingSwitchInputsAreRefusedWithNothingWritten) {
  sim::SimModule& primary = AddIgnitionPrimary();
  SetMembers(primary, {3});
  sim::SimModule& ignition = AddModule("ignition", 0x505);
  SetInputs(primary, 0, 0, 0);
  ShowMainConnected();
  // Log positions before the dialog opens, so only the dialog's requests are checked afterwards.
  const std::size_t primary_log = primary.Log().size();
  const std::size_t ignition_log = ignition.Log().size();
  Open([&](TFormFeatureSelect& form) {
    form.show();
    Pick(Row(form, "Map Switch"), true, 1);
    Pick(Row(form, "Quick Shifter"), true, 1);
    dialogs_.ExpectMessage(platform::mrOk);
    EXPECT_EQ(PressOK(form), QDialog::Rejected);
    // The message names the input as its index plus one, so index 1 is '2'.
    EXPECT_EQ(LastMessage()->text,
              "The feature 'Map Switch' and 'Quick Shifter' cannot both be enabled and use switch input '2'.");
    EXPECT_EQ(LastMessage()->type, platform::TMsgDlgType::mtWarning);
    EXPECT_TRUE(form.isVisible());

    // Input 1 of the ignition group conflicts within that group only.
    Pick(Row(form, "Quick Shifter"), false, 1);
    // The ignition group checks its own rows: index 0 used twice there conflicts, even though Map
    // Switch uses another input in the primary group.
    Pick(Row(form, "Launch Control", true), true, 0);
    Pick(Row(form, "Speed Limiter", true), true, 0);
    dialogs_.ExpectMessage(platform::mrOk);
    PressOK(form);
    EXPECT_EQ(LastMessage()->text,
              "The feature 'Launch Control' and 'Speed Limiter' cannot both be enabled and use switch input '1'.");
    EXPECT_TRUE(form.isVisible());

    // A ticked row needs an input.
    Pick(Row(form, "Speed Limiter", true), false, 0);
    Pick(Row(form, "Auto Tune Switch"), true, -1);
    dialogs_.ExpectMessage(platform::mrOk);
    PressOK(form);
    EXPECT_EQ(LastMessage()->text, "The feature 'Auto Tune Switch' is enabled but has no switch input selected.");
    EXPECT_TRUE(form.isVisible());
    // No refused OK sets Done.
    EXPECT_FALSE(form.Done);
    form.ButtonCancel()->click();
    return form.result();
  });
  // Lets queued events run, then checks that neither module got a changing request.
  QTest::qWait(50);
  const auto p = primary.Log();
  const auto i = ignition.Log();
  EXPECT_TRUE(Changes({p.begin() + static_cast<std::ptrdiff_t>(primary_log), p.end()}).empty());
  EXPECT_TRUE(Changes({i.begin() + static_cast<std::ptrdiff_t>(ignition_log), i.end()}).empty());
}

TEST_F(FeatureSelectTest, TheSameInputOnceInEachGroupPasses) {
  sim::SimModule& primary = AddIgnitionPrimary();
  SetMembers(primary, {3});
  AddModule("ignition", 0x505);
  SetInputs(primary, 0, 0, 0);
  ShowMainConnected();
  Open([&](TFormFeatureSelect& form) {
    Pick(Row(form, "Map Switch"), true, 1);
    Pick(Row(form, "Launch Control", true), true, 1);
    // The same input in two different groups is accepted.
    EXPECT_EQ(PressOK(form), QDialog::Accepted);
    EXPECT_TRUE(form.Done);
    return form.result();
  });
  EXPECT_TRUE(Messages().isEmpty());
}

// --- Apply ----------------------------------------------------------------------

TEST_F(FeatureSelectTest, OKWritesEachRowsRecordBeforeTheFeatureRecordUnderTheApplyingNotice) {
  sim::SimModule& primary = AddPrimary();
  FillAll(primary);
  SetFlags(primary, 0);
  SetInputs(primary, 0, 0, 0);
  const auto feature_before = ReadRecord<TFeatureConfig>(primary, "Feature");
  const auto quick_before = ReadRecord<device::TQuickShiftConfig>(primary, "Quick Shift");
  ShowMainConnected();
  std::size_t log_at_ok = 0;
  // Built before the dialog opens; its texts are cleared just before OK, so only notices painted
  // during the apply are kept.
  NoticeWatch notices;
  Open([&](TFormFeatureSelect& form) {
    form.show();
    Row(form, "Accel Pump").CheckBox->click();
    Pick(Row(form, "Quick Shifter"), true, 1);
    notices.texts.clear();
    log_at_ok = primary.Log().size();
    EXPECT_EQ(PressOK(form), QDialog::Accepted);
    EXPECT_TRUE(form.Done);
    return form.result();
  });
  EXPECT_TRUE(Messages().isEmpty());
  // Exactly one notice text is painted during the apply, and none is left visible afterwards.
  EXPECT_EQ(notices.texts, QStringList{"Applying Settings..."});
  EXPECT_TRUE(ShownNotices().isEmpty());

  TFeatureConfig feature = feature_before;
  // Ticking Accel Pump and Quick Shifter sets just those two flags; the pattern in the feature
  // record's other bytes stays as it was.
  feature.SetFlags(TFeatureConfig::kQuickShift | TFeatureConfig::kAccelPump);
  EXPECT_EQ(ReadRecord<TFeatureConfig>(primary, "Feature").bytes, feature.bytes);
  device::TQuickShiftConfig quick = quick_before;
  quick.SetDigitalInput(1);
  EXPECT_EQ(ReadRecord<device::TQuickShiftConfig>(primary, "Quick Shift").bytes, quick.bytes);

  // Per row its own record, then the feature record; each write committed.
  const auto log = primary.Log();
  const auto changes = Changes({log.begin() + static_cast<std::ptrdiff_t>(log_at_ok), log.end()});
  const std::int64_t F = primary.RecordAddress("Feature");
  const std::int64_t M = primary.RecordAddress("Map Switch");
  const std::int64_t Q = primary.RecordAddress("Quick Shift");
  const std::int64_t A = primary.RecordAddress("Auto Tune");
  // Per row: Map Switch writes its own record then the feature record, Quick Shifter the same, and
  // Accel Pump, Startup Fuel and Rev Hytra the feature record only. Auto Tune Switch writes the
  // Auto Tune record then the feature record, and Auto Tune the feature record. That makes ten
  // writes.
  const std::vector<std::int64_t> expected = {M, F, Q, F, F, F, F, A, F, F};
  // Each memory write is followed by a prepare and a commit, so there are three changing requests
  // per write.
  ASSERT_EQ(changes.size(), 3 * expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(changes[3 * i].code, sim::kCodeWriteMemory) << i;
    EXPECT_EQ(changes[3 * i].address, expected[i]) << i;
    EXPECT_EQ(changes[3 * i + 1].code, sim::kCodePrepareCommit) << i;
    EXPECT_EQ(changes[3 * i + 2].code, sim::kCodeCommitConfig) << i;
  }
}

TEST_F(FeatureSelectTest, ASecondaryMemberTakesTheQuickShifterAndRevHytraRowsOnly) {
  sim::SimModule& primary = AddPrimary();
  SetMembers(primary, {2});
  SetInputs(primary, 0, 0, 0);
  sim::SimModule& secondary = AddModule("secondary", 0x504, [](sim::SimModuleConfig& c) {
    c.image.serial_number = "SIM0000000000002";
  });
  FillAll(secondary);
  SetFlags(secondary, 0);
  const auto quick_before = ReadRecord<device::TQuickShiftConfig>(secondary, "Quick Shift");
  ShowMainConnected();
  const std::size_t secondary_log = secondary.Log().size();
  Open([&](TFormFeatureSelect& form) {
    Pick(Row(form, "Quick Shifter"), true, 1);
    Row(form, "Rev Hytra").CheckBox->click();
    EXPECT_EQ(PressOK(form), QDialog::Accepted);
    return form.result();
  });
  EXPECT_TRUE(Messages().isEmpty());
  const auto log = secondary.Log();
  const auto changes = Changes({log.begin() + static_cast<std::ptrdiff_t>(secondary_log), log.end()});
  const std::int64_t F = secondary.RecordAddress("Feature");
  // The secondary gets only the Quick Shifter writes (its record, then the feature record) and a
  // feature record write for Rev Hytra.
  const std::vector<std::int64_t> expected = {secondary.RecordAddress("Quick Shift"), F, F};
  ASSERT_EQ(changes.size(), 3 * expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(changes[3 * i].address, expected[i]) << i;
  EXPECT_EQ(ReadRecord<TFeatureConfig>(secondary, "Feature").Flags(),
            TFeatureConfig::kQuickShift | TFeatureConfig::kRevHytra);
  device::TQuickShiftConfig quick = quick_before;
  quick.SetDigitalInput(1);
  EXPECT_EQ(ReadRecord<device::TQuickShiftConfig>(secondary, "Quick Shift").bytes, quick.bytes);
}

TEST_F(FeatureSelectTest, OKWithNothingChangedLeavesEveryRecordAsItWas) {
  sim::SimModule& primary = AddIgnitionPrimary();
  // Both further modules are members: the network menu asks nothing.
  device::TNetworkConfig members;
  members.SetStoredSize(23);
  members.SetNumModules(2);
  // Unlike SetMembers, this record lists only the two further modules, 2 and 3.
  members.SetModuleID(0, 2);
  members.SetModuleID(1, 3);
  WriteRecord(primary, "Network", members);
  sim::SimModule& secondary = AddModule("secondary", 0x504, [](sim::SimModuleConfig& c) {
    c.image.serial_number = "SIM0000000000002";
  });
  sim::SimModule& ignition = AddModule("ignition", 0x505, [](sim::SimModuleConfig& c) {
    c.image.serial_number = "SIM0000000000003";
  });
  const std::vector<std::string> records = {"Feature", "Map Switch", "Quick Shift", "Auto Tune", "Launch Control",
                                            "Speed Limiter"};
  for (sim::SimModule* module : {&primary, &secondary, &ignition}) {
    FillAll(*module);
    // Ticked rows with inputs: Quick Shifter on 1, Auto Tune Switch (its
    // record's bit) on 2.
    SetFlags(*module, TFeatureConfig::kQuickShift | TFeatureConfig::kRevHytra | TFeatureConfig::kStartFuel |
                          TFeatureConfig::kAutoTune);
    SetInputs(*module, 1, 0, 1);
    for (const char* name : {"Launch Control", "Speed Limiter"}) {
      auto bytes = RecordBytes(*module, name, name == std::string("Launch Control") ? 33 : 49);
      // Every module gets the same bytes here, so each group loads one consistent state.
      bytes[name == std::string("Launch Control") ? 29 : 41] = 1;
      dialog_test::SetRecordBytes(*module, name, bytes);
    }
  }
  auto snapshot = [&](sim::SimModule& module) {
    std::vector<std::vector<std::uint8_t>> all;
    // Reads a fixed 64 bytes per record, so any byte the dialog changes in that span shows in the
    // comparison.
    for (const auto& name : records) all.push_back(RecordBytes(module, name, 64));
    return all;
  };
  const auto p = snapshot(primary), s = snapshot(secondary), i = snapshot(ignition);
  // The network's synchronisation sends the map rebuilt for the secondary,
  // whose tables the send cannot match up.
  dialogs_.ExpectMessage(platform::mrOk);
  ShowMainConnected();
  ASSERT_TRUE(QTest::qWaitFor([&] { return dialogs_.Pending() == 0; }, test_wait::kEventWaitMs));
  dialogs_.Clear();
  Open([&](TFormFeatureSelect& form) {
    // Nine rows, because the primary has ignition outputs.
    EXPECT_EQ(form.PrimaryFeatures.Count(), 9);
    EXPECT_EQ(PressOK(form), QDialog::Accepted);
    EXPECT_TRUE(form.Done);
    EXPECT_TRUE(form.AutoTuneEnabled);
    EXPECT_FALSE(form.MapSwitchEnabled);
    return form.result();
  });
  EXPECT_TRUE(Messages().isEmpty());
  EXPECT_EQ(snapshot(primary), p);
  EXPECT_EQ(snapshot(secondary), s);
  EXPECT_EQ(snapshot(ignition), i);
  // The secondary was written to even though nothing changed; the snapshots show it holds the same
  // bytes as before.
  EXPECT_FALSE(Changes(secondary.Log()).empty());  // it was written, with what it held
}

// --- Failures -------------------------------------------------------------------

TEST_F(FeatureSelectTest, AFailedWriteIsNamedAndTheMainWindowKeepsItsFlags) {
  sim::SimModule& primary = AddPrimary();
  SetMembers(primary, {2});
  SetFlags(primary, TFeatureConfig::kAutoTune);
  SetInputs(primary, 0, 0, 0);
  sim::SimModule& secondary = AddModule("secondary", 0x504, [](sim::SimModuleConfig& c) {
    c.image.serial_number = "SIM0000000000002";
  });
  app::TFormMain& main = ShowMainConnected();
  const bool auto_tune = main.AutoTuneFeature();
  const bool map_switch = main.MapSwitchFeature();
  Open([&](TFormFeatureSelect& form) {
    Row(form, "Map Switch").CheckBox->click();
    // Quick Shift, Feature, Feature: the third memory write is the second
    // feature record write.
    secondary.AddFault(sim::SimFault::RefuseAt(sim::kCodeWriteMemory, 2));
    dialogs_.ExpectMessage(platform::mrOk);
    // The dialog still closes Accepted; only Done reports the failure.
    EXPECT_EQ(PressOK(form), QDialog::Accepted);
    EXPECT_FALSE(form.Done);
    // Each failing row is named with its module.
    EXPECT_EQ(form.FailedWrites(), QStringList{"Rev Hytra (Secondary Module)"});
    return form.result();
  });
  ASSERT_NE(LastMessage(), nullptr);
  EXPECT_EQ(LastMessage()->text, "Error Sending Configuration\r\nRev Hytra (Secondary Module)");
  EXPECT_EQ(LastMessage()->type, platform::TMsgDlgType::mtWarning);
  // Done is false, so the main window keeps the flags it had before the dialog.
  EXPECT_EQ(main.AutoTuneFeature(), auto_tune);
  EXPECT_EQ(main.MapSwitchFeature(), map_switch);
  // What succeeded stays: the primary holds the map switch.
  EXPECT_EQ(ReadRecord<TFeatureConfig>(primary, "Feature").Flags() & TFeatureConfig::kMapSwitch,
            TFeatureConfig::kMapSwitch);
}

TEST_F(FeatureSelectTest, AnIgnitionModuleReplacedWhileOpenIsNotWritten) {
  sim::SimModule& primary = AddPrimary();
  SetMembers(primary, {3});
  SetInputs(primary, 0, 0, 0);
  sim::SimModule& first = AddModule("ignition", 0x505, [](sim::SimModuleConfig& c) {
    c.image.serial_number = "SIM0000000000003";
  });
  SetInputs(first, 0, 0, 0);
  app::TFormMain& main = ShowMainConnected();
  Open([&](TFormFeatureSelect& form) {
    EXPECT_EQ(form.IgnitionFeatures->Count(), 2);
    form.show();
    first.Unplug();
    // Waits for the network to see the first ignition module gone before plugging in the one with
    // the new serial number.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !main.Network()->Ignition->Connected; }, test_wait::kEventWaitMs));
    sim::SimModule& second = AddModule("ignition 2", 0x505, [](sim::SimModuleConfig& c) {
      c.image.serial_number = "SIM0000000000004";
    });
    EXPECT_TRUE(QTest::qWaitFor([&] { return main.Network()->Ignition->SerialNumber == "SIM0000000000004"; },
                                test_wait::kEventWaitMs));
    const std::size_t second_log = second.Log().size();
    dialogs_.ExpectMessage(platform::mrOk);
    PressOK(form);
    EXPECT_FALSE(form.Done);
    const auto log = second.Log();
    // The replacement module must not be written with the state loaded from the first one.
    EXPECT_TRUE(Changes({log.begin() + static_cast<std::ptrdiff_t>(second_log), log.end()}).empty());
    return form.result();
  });
  EXPECT_EQ(LastMessage()->text,
            "Error Sending Configuration\r\nQuick Shifter (Ignition Module)\r\nRev Hytra (Ignition Module)"
            "\r\nLaunch Control (Ignition Module)\r\nSpeed Limiter (Ignition Module)");
  EXPECT_TRUE(Changes(first.Log()).empty());
  EXPECT_FALSE(Changes(primary.Log()).empty());
}

// --- Opener ---------------------------------------------------------------------

TEST_F(FeatureSelectTest, TheMainWindowFollowsAFinishedDialogAndCancelWritesNothing) {
  sim::SimModule& primary = AddPrimary();
  SetFlags(primary, TFeatureConfig::kAutoTune);
  SetInputs(primary, 0, 0, 0);
  app::TFormMain& main = ShowMainConnected();
  EXPECT_TRUE(QTest::qWaitFor([&] { return main.AutoTuneFeature(); }, test_wait::kEventWaitMs));
  EXPECT_FALSE(main.MapSwitchFeature());

  const std::size_t log_at_cancel = primary.Log().size();
  Open([&](TFormFeatureSelect& form) {
    Row(form, "Map Switch").CheckBox->click();
    // Closing the dialog counts as Cancel: nothing is written and the main window keeps Auto Tune.
    form.close();
    return form.result();
  });
  QTest::qWait(50);
  auto log = primary.Log();
  EXPECT_TRUE(Changes({log.begin() + static_cast<std::ptrdiff_t>(log_at_cancel), log.end()}).empty());
  EXPECT_TRUE(main.AutoTuneFeature());

  Open([&](TFormFeatureSelect& form) {
    // Ticking Map Switch unticks Auto Tune. After OK the main window follows the new flags, and
    // the module's flags are just Map Switch.
    Row(form, "Map Switch").CheckBox->click();
    return PressOK(form);
  });
  EXPECT_FALSE(main.AutoTuneFeature());
  EXPECT_TRUE(main.MapSwitchFeature());
  EXPECT_EQ(ReadRecord<TFeatureConfig>(primary, "Feature").Flags(), TFeatureConfig::kMapSwitch);
}

TEST_F(FeatureSelectTest, ARegisteredFeatureDialogOpensFromItsConfigureButton) {
  AddPrimary();
  ShowMainConnected();
  int opened = 0;
  // The registered opener is called with the feature dialog, which is visible, when the row's
  // Configure button is clicked.
  TFormFeatureSelect::RegisterFeatureDialog("Quick Shifter", [&](TFormFeatureSelect& owner) {
    EXPECT_TRUE(owner.isVisible());
    ++opened;
  });
  Open([&](TFormFeatureSelect& form) {
    form.show();
    EXPECT_TRUE(Row(form, "Quick Shifter").ButtonConfigure->isEnabled());
    EXPECT_FALSE(Row(form, "Map Switch").ButtonConfigure->isEnabled());
    Row(form, "Quick Shifter").ButtonConfigure->click();
    form.ButtonCancel()->click();
    return form.result();
  });
  // Clears the registration so that no later test calls a function holding references to this
  // test's locals.
  TFormFeatureSelect::RegisterFeatureDialog("Quick Shifter", {});
  EXPECT_EQ(opened, 1);
}

}  // namespace
}  // namespace dialogs
