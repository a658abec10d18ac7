// The map switch dialog against a simulated primary module, and the main
// window's reaction to it.

#include "dialogs/map_switch_form.h"

#include <QCheckBox>
#include <QPushButton>

#include "device/records/kor5_config_records.h"
#include "dialog_test_fixture.h"

namespace dialogs {
namespace {

using dialog_test::Changes;
using dialog_test::ReadRecord;
using dialog_test::WriteRecord;

// Ticking the dialog's box sets bit 0, and agreeing to turn auto tune off clears bit 6. The
// remaining bits are mixed, so a stray change to any of them shows up in the comparisons.
constexpr std::uint32_t kFlags = 0xA5C3F7CEu;  // bit 0 clear, bit 6 set

// Fills each byte with 0x50 + its index before the size and flags are set, so comparing whole
// records catches a write to any other byte. The stored size defaults to 44.
device::TFeatureConfig SampleRecord(std::uint32_t flags, std::uint32_t stored_size = 44) {
  device::TFeatureConfig record;
  for (std::size_t i = 0; i < record.bytes.size(); ++i) record.bytes[i] = static_cast<std::uint8_t>(0x50 + i);
  record.SetStoredSize(stored_size);
  record.SetFlags(flags);
  return record;
}

class MapSwitchFormTest : public dialog_test::DialogTest {
 protected:
  sim::SimModule& AddFeaturePrimary(const device::TFeatureConfig& record) {
    sim::SimModule& primary = AddPrimary();
    WriteRecord(primary, "Feature", record);
    return primary;
  }
  // Unlike the clamped helper in the launch tests, at must not exceed the log length.
  static std::vector<sim::SimRequestRecord> ChangesSince(const sim::SimModule& module, std::size_t at) {
    const auto log = module.Log();
    return Changes({log.begin() + static_cast<std::ptrdiff_t>(at), log.end()});
  }
};

TEST_F(MapSwitchFormTest, TurningItOnAsksToTurnAutoTuneOff) {
  sim::SimModule& primary = AddFeaturePrimary(SampleRecord(kFlags));
  app::TFormMain& main = ShowMainConnected();
  TFormMapSwitch form(&main, main.Network(), main.ChanManager());
  EXPECT_EQ(form.windowTitle(), "Map Switch Calibration");
  auto* enabled = Child<QCheckBox>(form, "CheckBoxEnabled");
  EXPECT_FALSE(enabled->isChecked());
  enabled->setChecked(true);
  const std::size_t log_at_ok = primary.Log().size();
  // The Yes answer is queued before OK because the question is asked from inside the click.
  dialogs_.ExpectMessage(platform::mrYes);
  Click(Child<QPushButton>(form, "ButtonOK"));
  ASSERT_EQ(Messages().size(), 1);
  EXPECT_EQ(Messages()[0], QString::fromLatin1(TFormMapSwitch::kAutoTuneQuestion));
  EXPECT_EQ(LastMessage()->type, platform::TMsgDlgType::mtConfirmation);
  EXPECT_EQ(LastMessage()->buttons, platform::mbYesNo);
  EXPECT_TRUE(form.Done);
  EXPECT_TRUE(form.MapSwitchEnabled);

  const auto stored = ReadRecord<device::TFeatureConfig>(primary, "Feature");
  // Ticking sets bit 0 and the Yes answer clears bit 6, so 0xA5C3F7CE becomes 0xA5C3F78F.
  EXPECT_EQ(stored.Flags(), (kFlags | 0x01u) & ~0x40u);
  auto expected = SampleRecord((kFlags | 0x01u) & ~0x40u);
  EXPECT_EQ(stored.bytes, expected.bytes);
  // A save is exactly three requests: write memory, prepare commit and commit.
  EXPECT_EQ(dialog_test::Codes(ChangesSince(primary, log_at_ok)),
            (std::vector<int>{sim::kCodeWriteMemory, sim::kCodePrepareCommit, sim::kCodeCommitConfig}));
}

TEST_F(MapSwitchFormTest, AnsweringNoWritesNothing) {
  sim::SimModule& primary = AddFeaturePrimary(SampleRecord(kFlags));
  app::TFormMain& main = ShowMainConnected();
  TFormMapSwitch form(&main, main.Network(), main.ChanManager());
  Child<QCheckBox>(form, "CheckBoxEnabled")->setChecked(true);
  const std::size_t log_at_ok = primary.Log().size();
  // No cancels the save: Done and MapSwitchEnabled stay false and the module logs no changes.
  dialogs_.ExpectMessage(platform::mrNo);
  Click(Child<QPushButton>(form, "ButtonOK"));
  EXPECT_FALSE(form.Done);
  EXPECT_FALSE(form.MapSwitchEnabled);
  EXPECT_TRUE(ChangesSince(primary, log_at_ok).empty());
}

// The write sends no more than the size the module stores; unticking
// never asks and keeps the auto tune bit.
TEST_F(MapSwitchFormTest, WritesTheStoredSizeOnly) {
  // Stored size 40, with bit 0 already set, so the box opens ticked.
  sim::SimModule& primary = AddFeaturePrimary(SampleRecord(kFlags | 0x01u, 40));
  app::TFormMain& main = ShowMainConnected();
  TFormMapSwitch form(&main, main.Network(), main.ChanManager());
  auto* enabled = Child<QCheckBox>(form, "CheckBoxEnabled");
  EXPECT_TRUE(enabled->isChecked());
  enabled->setChecked(false);
  const std::size_t log_at_ok = primary.Log().size();
  Click(Child<QPushButton>(form, "ButtonOK"));
  EXPECT_TRUE(Messages().isEmpty());
  EXPECT_TRUE(form.Done);
  EXPECT_FALSE(form.MapSwitchEnabled);
  const auto changes = ChangesSince(primary, log_at_ok);
  ASSERT_EQ(changes.size(), 3u);
  EXPECT_EQ(changes[0].length, 40);
  const auto stored = ReadRecord<device::TFeatureConfig>(primary, "Feature");
  // Unticking clears only bit 0 and asks nothing; bit 6 stays set, which gives kFlags back.
  EXPECT_EQ(stored.Flags(), kFlags);
  // Byte 40 is the first byte past the 40 stored ones and keeps its fill value.
  EXPECT_EQ(stored.bytes[40], SampleRecord(kFlags).bytes[40]);  // beyond the stored size
}

TEST_F(MapSwitchFormTest, TheActionTurnsTheWindowsAutoTuneFlagOff) {
  sim::SimModule& primary = AddFeaturePrimary(SampleRecord(kFlags));
  app::TFormMain& main = ShowMainConnected();
  main.SetAutoTuneFeature(true);
  main.SetMapSwitchFeature(false);
  // Three answers are queued in order: the form itself, Yes to turning auto tune off, then No to
  // the window's offer that follows.
  dialogs_.ExpectModal([&](QDialog& d) -> int {
    Child<QCheckBox>(d, "CheckBoxEnabled")->setChecked(true);
    dialogs_.ExpectMessage(platform::mrYes);
    // Then the window offers to remove the received map's auto-tune tables.
    dialogs_.ExpectMessage(platform::mrNo);
    Click(Child<QPushButton>(d, "ButtonOK"));
    return d.result();
  });
  main.ActionConfigureMapSwitchExecute();
  EXPECT_TRUE(main.MapSwitchFeature());
  EXPECT_FALSE(main.AutoTuneFeature());

  // Answered No: the window keeps its state.
  WriteRecord(primary, "Feature", SampleRecord(kFlags));
  main.SetAutoTuneFeature(true);
  main.SetMapSwitchFeature(false);
  dialogs_.ExpectModal([&](QDialog& d) -> int {
    Child<QCheckBox>(d, "CheckBoxEnabled")->setChecked(true);
    dialogs_.ExpectMessage(platform::mrNo);
    Click(Child<QPushButton>(d, "ButtonOK"));
    return d.result();
  });
  // After No, the window keeps map switch off and auto tune on.
  main.ActionConfigureMapSwitchExecute();
  EXPECT_FALSE(main.MapSwitchFeature());
  EXPECT_TRUE(main.AutoTuneFeature());
}

}  // namespace
}  // namespace dialogs
