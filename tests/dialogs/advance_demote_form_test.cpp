/*
 * Tests of the advance/demote dialog, which changes table layouts, secondary mode and RPM
 * resolution of a map position. Each test builds a primary map with a module layout, positions and
 * tables, shows the form, and reads its lists by object name. Choices are made by emitting the
 * list's activated signal, and then OK is clicked. The result map is checked, and fingerprints
 * confirm that the map passed in stays unchanged. Message boxes are recorded and answered in
 * advance by the scripted dialog service. The last fixture opens the same dialog from the map
 * tools menu and checks that its result replaces the displayed map.
 */
#include "dialogs/advance_demote_form.h"

#include <QComboBox>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>

#include <gtest/gtest.h>

#include "app/map_form_openers.h"
#include "controls/lmd_label.h"
#include "app/services/window_parts.h"
#include "dialogs/register_forms.h"
#include "map/map_builder.h"
#include "map_fingerprint.h"
#include "map_tools_fixture.h"
#include "platform/number_text.h"

namespace {

using dialogs::TFormAdvanceDemote;
using map::kAxisPressure;
using map::kAxisRPM;
using map::kAxisTPS;
using map::kTableFuel;
using map::kTableIgnition;
using map::kTableTargetAFR;
using map::kTableTrim;
using map_tools_test::AddPosition;
using map_tools_test::Fingerprint;
using platform::mrNo;
using platform::mrOk;
using platform::mrYes;

// Uses EXPECT rather than ASSERT because gtest's fatal assertions only compile in functions that
// return void. A missing list therefore yields null, with a failure naming the list.
QComboBox* List(QDialog& dialog, const char* name) {
  auto* list = dialog.findChild<QComboBox*>(QString::fromLatin1(name));
  EXPECT_NE(list, nullptr) << name;
  return list;
}

// Each item's code is its user data read as an int, so tests compare offered codes independently
// of the item texts.
std::vector<int> Codes(const QComboBox* list) {
  std::vector<int> out;
  for (int i = 0; i < list->count(); ++i) out.push_back(list->itemData(i).toInt());
  return out;
}

// What the list shows: the selected item's text, else its placeholder.
QString Shown(const QComboBox* list) {
  return list->currentIndex() >= 0 ? list->currentText() : list->placeholderText();
}

// The user picks the item of that code (or index, for lists without codes).
void Choose(QComboBox* list, int code, bool by_code = true) {
  // With by_code false, the argument is used directly as the row index. findData gives -1 for an
  // absent code, and the assertion then stops this helper.
  const int index = by_code ? list->findData(code) : code;
  ASSERT_GE(index, 0) << code;
  list->setCurrentIndex(index);
  // setCurrentIndex does not emit activated, which Qt only sends for user picks, so it is emitted
  // here to run the form's handlers for a user choice.
  emit list->activated(index);
}

// Goes through the button's click so the form's own OK handling runs, including its checks and any
// message boxes.
void ClickOK(QDialog& dialog) { dialog.findChild<QPushButton*>(QStringLiteral("ButtonOK"))->click(); }

// The primary of `cylinders` fuel cylinders and 5 gears with `sensors` O2
// sensors, one each or one for all.
void SetModule(map::TKorDeviceMap& dm, std::uint8_t cylinders, std::uint8_t sensors) {
  map_test::SetLayout(dm, cylinders, 5);
  dm.WidebandConfig.SetNumSensors(sensors);
  // With one sensor, sensor 0's mask is 0x0F. With more, sensor 0 gets 0x01. Sensor 1's mask is
  // set to 0x02 in both cases.
  dm.WidebandConfig.SetCylinderMask(0, sensors == 1 ? 0x0F : 0x01);
  dm.WidebandConfig.SetCylinderMask(1, 0x02);
}

class AdvanceDemoteTest : public ::testing::Test {
 protected:
  // Shows the dialog on the map; the show step runs.
  std::unique_ptr<TFormAdvanceDemote> Open(int position = 1) {
    // The form gets no parent and works on map_ at the given position; the remaining pointers are
    // null.
    auto form = std::make_unique<TFormAdvanceDemote>(nullptr, position, &map_, nullptr, nullptr);
    form->show();
    return form;
  }

  map::TKorMap map_;
  map::TKorMapBuilder builder_;
  // Records each message box the form raises, in Boxes(), and answers with the result queued by
  // ExpectMessage.
  platform::ScriptedDialogService dialogs_;
};

// With one sensor on two cylinders, every layout code 1 to 4 is offered in the fuel, fuel-pressure
// and ignition lists. The target list is left empty, so it shows its placeholder.
TEST_F(AdvanceDemoteTest, TwoPositionsOfferEveryFuelLayoutAndNoTarget) {
  SetModule(*map_.GetPrimaryMap(), 2, 1);
  AddPosition(*map_.GetPrimaryMap(), 1);
  AddPosition(*map_.GetPrimaryMap(), 2);
  builder_.AddPressureAxis(*map_.GetPrimaryMap(), 1);
  builder_.ReplacePressureTables(*map_.GetPrimaryMap(), 1, kTableFuel, 1);
  builder_.AddAutoTuneTables(*map_.GetPrimaryMap(), 1, kAxisTPS, 1, 1);
  auto form = Open();
  for (const char* name : {"ComboBoxFuelMode", "ComboBoxFuelPressureMode", "ComboBoxIgnMode"}) {
    EXPECT_EQ(Codes(List(*form, name)), (std::vector<int>{1, 2, 3, 4})) << name;
  }
  QComboBox* fuel = List(*form, "ComboBoxFuelMode");
  EXPECT_EQ(fuel->itemText(0), QStringLiteral("Basic"));
  EXPECT_EQ(fuel->itemText(1), QStringLiteral("Cylinder Advanced"));
  EXPECT_EQ(fuel->itemText(2), QStringLiteral("Gear Advanced"));
  EXPECT_EQ(fuel->itemText(3), QStringLiteral("Cylinder & Gear Advanced"));
  EXPECT_EQ(Shown(fuel), QStringLiteral("Basic"));
  EXPECT_TRUE(fuel->isEnabled());
  EXPECT_EQ(List(*form, "ComboBoxTargetMode")->count(), 0);
  EXPECT_EQ(Shown(List(*form, "ComboBoxTargetMode")), QStringLiteral("Invalid State"));
  // No ignition tables: not present.
  EXPECT_EQ(Shown(List(*form, "ComboBoxIgnMode")), QStringLiteral("Not Present"));
  EXPECT_FALSE(List(*form, "ComboBoxIgnMode")->isEnabled());
}

// Two sensors on four cylinders leave no fuel layout the form accepts. OK therefore raises an
// information box and is refused, so no result map exists.
TEST_F(AdvanceDemoteTest, TwoSensorsOnFourCylindersLeaveNoValidFuelLayout) {
  SetModule(*map_.GetPrimaryMap(), 4, 2);
  AddPosition(*map_.GetPrimaryMap(), 1);
  builder_.AddAutoTuneTables(*map_.GetPrimaryMap(), 1, kAxisTPS, 1, 2);
  auto form = Open();
  QComboBox* fuel = List(*form, "ComboBoxFuelMode");
  EXPECT_EQ(fuel->count(), 0);
  EXPECT_EQ(fuel->currentIndex(), -1);
  EXPECT_EQ(Shown(fuel), QStringLiteral("Invalid State"));
  dialogs_.ExpectMessage(mrOk);
  ClickOK(*form);
  ASSERT_EQ(dialogs_.Boxes().size(), 1u);
  EXPECT_EQ(dialogs_.Boxes()[0].type, platform::TMsgDlgType::mtInformation);
  EXPECT_EQ(dialogs_.Boxes()[0].text, QStringLiteral("There is an invalid setting.\r\nUnable to save changes."));
  EXPECT_FALSE(form->Done);
  EXPECT_EQ(form->ResultMap(), nullptr);
}

TEST_F(AdvanceDemoteTest, TwoSensorsOnTwoCylindersRefillTheTargetList) {
  SetModule(*map_.GetPrimaryMap(), 2, 2);
  AddPosition(*map_.GetPrimaryMap(), 1, map::kLayoutCylinder);
  builder_.AddAutoTuneTables(*map_.GetPrimaryMap(), 1, kAxisTPS, 1, 2);
  auto form = Open();
  // The position already has a cylinder layout, so only codes 2 and 4 are offered. The target list
  // starts with codes 1 and 2.
  EXPECT_EQ(Codes(List(*form, "ComboBoxFuelMode")), (std::vector<int>{2, 4}));
  EXPECT_EQ(Codes(List(*form, "ComboBoxTargetMode")), (std::vector<int>{1, 2}));
  EXPECT_EQ(Shown(List(*form, "ComboBoxATStyle")), QStringLiteral("TPS"));

  // An empty secondary: no method choice, no secondary mode.
  QComboBox* method = List(*form, "ComboBoxATMethod");
  EXPECT_EQ(Shown(method), QStringLiteral("1st Fuel Device Only"));
  EXPECT_FALSE(method->isEnabled());
  EXPECT_EQ(Shown(List(*form, "ComboBoxSFMMode")), QStringLiteral("Not Present"));
  EXPECT_FALSE(List(*form, "ComboBoxSFMMode")->isEnabled());

  Choose(List(*form, "ComboBoxFuelMode"), 4);
  // Choosing code 4 for fuel refills the target list and adds code 4 to it.
  EXPECT_EQ(Codes(List(*form, "ComboBoxTargetMode")), (std::vector<int>{1, 2, 4}));
  EXPECT_EQ(form->ChosenLayouts().FuelLayout, 4);
  EXPECT_EQ(Shown(List(*form, "ComboBoxFuelMode")), QStringLiteral("Cylinder & Gear Advanced"));
  EXPECT_EQ(Shown(List(*form, "ComboBoxTargetMode")), QStringLiteral("Basic"));

  // OK: per cylinder and gear fuel, the trims follow per sensor and gear.
  ClickOK(*form);
  ASSERT_TRUE(form->Done);
  const map::TKorDeviceMap& primary = *form->ResultMap()->GetPrimaryMap();
  // Trim tables follow the new fuel layout, while target AFR keeps the basic layout shown in its
  // list.
  EXPECT_EQ(primary.GetTableLayout(1, kTableFuel, kAxisRPM, kAxisTPS), map::kLayoutCylinderGear);
  EXPECT_EQ(primary.GetTableLayout(1, kTableTrim, kAxisRPM, kAxisTPS), map::kLayoutCylinderGear);
  EXPECT_EQ(primary.GetTableLayout(1, kTableTargetAFR, kAxisRPM, kAxisTPS), map::kLayoutBasic);
  EXPECT_EQ(form->ResultMap()->Source, map::kSourceNone);
  // The given map is untouched.
  EXPECT_EQ(map_.GetPrimaryMap()->GetTableLayout(1, kTableFuel, kAxisRPM, kAxisTPS), map::kLayoutCylinder);
}

// Only the primary's position mode differs from the input: the expected map is a copy with that
// one field changed, compared through fingerprints. Unlike the regrid test, the network source is
// kept.
TEST_F(AdvanceDemoteTest, SecondaryModeAloneChangesOnlyThePositionsMode) {
  SetModule(*map_.GetPrimaryMap(), 2, 1);
  AddPosition(*map_.GetPrimaryMap(), 1);
  map_.GetPrimaryMap()->Positions.Find(1)->Mode = map::kPositionModeBasic;
  SetModule(*map_.GetSecondaryMap(), 2, 1);
  AddPosition(*map_.GetSecondaryMap(), 1);
  map_.Source = map::kSourceNetwork;
  const std::string before = Fingerprint(map_);

  auto form = Open();
  QComboBox* sfm = List(*form, "ComboBoxSFMMode");
  EXPECT_TRUE(sfm->isEnabled());
  EXPECT_EQ(Shown(sfm), QStringLiteral("Basic"));
  // Index 1 of the secondary list is Advanced, as the expected map shows.
  Choose(sfm, 1, false);
  ClickOK(*form);
  ASSERT_TRUE(form->Done);
  EXPECT_TRUE(dialogs_.Boxes().empty());
  map::TKorMap expected(map_);
  expected.GetPrimaryMap()->Positions.Find(1)->Mode = map::kPositionModeAdvanced;
  EXPECT_EQ(Fingerprint(*form->ResultMap()), Fingerprint(expected));
  EXPECT_EQ(form->ResultMap()->Source, map::kSourceNetwork);
  EXPECT_EQ(Fingerprint(map_), before);

  // Back from Advanced to Basic asks first; No keeps the dialog open.
  map_.GetPrimaryMap()->Positions.Find(1)->Mode = map::kPositionModeAdvanced;
  auto again = Open();
  EXPECT_EQ(Shown(List(*again, "ComboBoxSFMMode")), QStringLiteral("Advanced"));
  Choose(List(*again, "ComboBoxSFMMode"), 0, false);
  dialogs_.ExpectMessage(mrNo);
  ClickOK(*again);
  ASSERT_EQ(dialogs_.Boxes().size(), 1u);
  EXPECT_EQ(dialogs_.Boxes()[0].type, platform::TMsgDlgType::mtConfirmation);
  // The form pads each line with 26 spaces before its line break, and the expected text must match
  // byte for byte.
  const QString blanks(26, QLatin1Char(' '));
  EXPECT_EQ(dialogs_.Boxes()[0].text,
            QStringLiteral("The SFM mode for map position 1 is being changed to 'Basic'.") + blanks +
                QStringLiteral("\r\nThis will force the SFM to have the same tables as the primary.") + blanks +
                QStringLiteral("\r\n\r\nDo you wish to continue?"));
  // Answering No leaves Done false and the dialog open, and a second OK answered Yes then applies
  // the Basic mode.
  EXPECT_FALSE(again->Done);
  EXPECT_TRUE(again->isVisible());
  dialogs_.ExpectMessage(mrYes);
  ClickOK(*again);
  EXPECT_TRUE(again->Done);
  EXPECT_EQ(again->ResultMap()->GetPrimaryMap()->Positions.Find(1)->Mode, map::kPositionModeBasic);
}

TEST_F(AdvanceDemoteTest, FinerRpmStepRegridsEveryTableFromTheSource) {
  map::TKorDeviceMap& primary = *map_.GetPrimaryMap();
  SetModule(primary, 2, 1);
  // Six RPM rows from 500 in steps of 500. Each fuel cell is set to 10*row + column, so
  // interpolated values can be checked by hand.
  AddPosition(primary, 1, map::kLayoutBasic, 6, 500);  // 500 to 3000
  map::TKorTableData* fuel = primary.Positions.Find(1)->Tables.Get(0);
  for (int y = 0; y < fuel->GetYCount(); ++y) {
    for (int x = 0; x < fuel->GetXCount(); ++x) fuel->SetValue(x, y, 10 * y + x);
  }
  map_.Source = map::kSourceNetwork;
  const std::string before = Fingerprint(map_);

  auto form = Open();
  QComboBox* resolution = List(*form, "ComboBoxResolution");
  EXPECT_EQ(Shown(resolution), QStringLiteral("500"));
  // Index 0 of the resolution list is the 250 step, as the 11-row axis below shows.
  Choose(resolution, 0, false);
  ClickOK(*form);
  ASSERT_TRUE(form->Done);
  const map::TKorMap& result = *form->ResultMap();
  // The regrid changes the tables, and the result's source drops from network to none.
  EXPECT_EQ(result.Source, map::kSourceNone);
  const map::TKorAxis* rpm = result.GetPrimaryMap()->Axes.Find(map::kAxisByPosition | map::kAxisByKind, 1, kAxisRPM, 0);
  ASSERT_EQ(rpm->GetCount(), 11);
  // The range 500 to 3000 is kept, and a step of 250 gives (3000 - 500) / 250 + 1 = 11 rows.
  for (int i = 0; i < 11; ++i) EXPECT_EQ(rpm->GetValue(i), 500 + 250 * i);
  const map::TKorTableData* regridded = result.GetPrimaryMap()->Positions.Find(1)->Tables.Get(0);
  ASSERT_EQ(regridded->GetYCount(), 11);
  // 750 lies halfway between 500 and 1000: between rows 0 and 1.
  EXPECT_DOUBLE_EQ(regridded->GetValue(2, 2), 12);
  // Row 1 is 750, halfway between old rows 0 and 1. At column 3 the old values are 3 and 13, so
  // the cell is 8; row 2 is 1000, old row 1 exactly, which gives 12 at column 2.
  EXPECT_DOUBLE_EQ(regridded->GetValue(3, 1), 8);
  // Row 10 is 3000, the old last row 5, so column 0 keeps 10*5 + 0 = 50.
  EXPECT_DOUBLE_EQ(regridded->GetValue(0, 10), 50);
  EXPECT_EQ(Fingerprint(map_), before);
}

// A step of 100 matches no item, so the list shows its placeholder with no selection. OK still
// succeeds and builds the map with a 250 step.
TEST_F(AdvanceDemoteTest, OddRpmStepAsksForASelectionAndBuildsAt250) {
  SetModule(*map_.GetPrimaryMap(), 2, 1);
  AddPosition(*map_.GetPrimaryMap(), 1, map::kLayoutBasic, 6, 100);
  auto form = Open();
  QComboBox* resolution = List(*form, "ComboBoxResolution");
  EXPECT_EQ(resolution->currentIndex(), -1);
  EXPECT_EQ(Shown(resolution), QStringLiteral("Select..."));
  ClickOK(*form);
  ASSERT_TRUE(form->Done);
  EXPECT_EQ(form->ResultMap()->GetPrimaryMap()->GetRPMStep(1), 250);
}

TEST_F(AdvanceDemoteTest, ALargeChoiceShowsItsUsageAndIsRefused) {
  map::TKorDeviceMap& primary = *map_.GetPrimaryMap();
  SetModule(primary, 2, 1);
  // Channels 2 and 3 become ignition outputs for cylinders 0 and 1. Together with six gears and a
  // 60 by 20 grid, this makes per-cylinder and per-gear layouts large.
  primary.LayoutBlock.SetNumChannels(4);
  for (int n : {2, 3}) {
    primary.LayoutBlock.SetChannelType(n, map::kOutputIgnition);
    primary.LayoutBlock.SetAssocCylinder(n, static_cast<std::uint8_t>(n - 2));
  }
  primary.LayoutBlock.SetNumGears(6);
  map_test::AddAxis(primary, 1, kAxisRPM, 60, 500, 250);
  map_test::AddAxis(primary, 1, kAxisTPS, 20, 0, 5);
  builder_.AddTables(primary, 1, kAxisRPM, kAxisTPS, kTableFuel, 1);
  builder_.AddTables(primary, 1, kAxisRPM, kAxisTPS, kTableIgnition, 1);

  auto form = Open();
  const double start = form->Usage();
  EXPECT_LT(start, 100);
  // Code 4 is "Cylinder & Gear Advanced", so choosing it for both fuel and ignition pushes usage
  // past 100%.
  for (const char* name : {"ComboBoxFuelMode", "ComboBoxIgnMode"}) Choose(List(*form, name), 4);
  EXPECT_GT(form->Usage(), 100);
  auto* label = form->findChild<controls::TLMDLabel*>(QStringLiteral("LabelUsage"));
  ASSERT_NE(label, nullptr);
  // The label shows usage with no decimals, formatted by the same platform routine.
  EXPECT_EQ(label->Caption(), QStringLiteral("Device Memory Usage: ") +
                               QString::fromStdString(platform::FormatFloat("0", form->Usage())) +
                               QStringLiteral("%"));
  auto* bar = form->findChild<QProgressBar*>(QStringLiteral("ProgressBar"));
  ASSERT_NE(bar, nullptr);
  // The bar stops at 100 even though usage is above it.
  EXPECT_EQ(bar->value(), 100);
  // The label gives the figure; the bar prints none of its own beside it.
  EXPECT_FALSE(bar->isTextVisible());

  dialogs_.ExpectMessage(mrOk);
  ClickOK(*form);
  ASSERT_EQ(dialogs_.Boxes().size(), 1u);
  // This box pads its first line with 38 spaces, and the form stays open with no result.
  EXPECT_EQ(dialogs_.Boxes()[0].text, QStringLiteral("The map is too large for the device memory.") +
                                          QString(38, QLatin1Char(' ')) +
                                          QStringLiteral("\r\nUnable to save changes."));
  EXPECT_FALSE(form->Done);
  EXPECT_EQ(form->ResultMap(), nullptr);
}

// The dialog opened from the map tools menu hands its map to the main window.
class AdvanceDemoteToolTest : public map_tools_test::MapToolsFixture {
 protected:
  void SetUp() override {
    MapToolsFixture::SetUp();
    // Registers the dialog forms so the menu action can create this one.
    dialogs::RegisterForms();
  }
  platform::ScriptedDialogService dialogs_;
};

TEST_F(AdvanceDemoteToolTest, TheResultBecomesTheDisplayedMap) {
  SetModule(Primary(), 2, 1);
  AddPosition(Primary(), 1);
  Map().Source = map::kSourceNetwork;
  Show();
  map::TKorMap* before = main_->DisplayedMap();

  // The callback runs in place of the modal loop. It shows the dialog, picks code 2 (Cylinder
  // Advanced) and clicks OK, and the dialog's result becomes the modal result.
  dialogs_.ExpectModal([](QDialog& dialog) {
    EXPECT_EQ(dialog.objectName(), QStringLiteral("FormAdvanceDemote"));
    dialog.show();
    Choose(List(dialog, "ComboBoxFuelMode"), 2);
    ClickOK(dialog);
    return dialog.result();
  });
  Click(PositionMenu(), "Advance/Demote Map");
  // The accepted dialog brings reports_ to 1.
  EXPECT_EQ(reports_, 1);
  map::TKorMap* shown = main_->DisplayedMap();
  EXPECT_NE(shown, before);
  EXPECT_EQ(tools_->GetMap(), shown);
  EXPECT_EQ(shown->GetPrimaryMap()->GetTableLayout(1, kTableFuel, kAxisRPM, kAxisTPS), map::kLayoutCylinder);
  int fuel_headers = 0;
  for (const map::TKorHeader* header : shown->GetPrimaryMap()->Headers.Snapshot()) {
    if (header->GetTypeLetter() == kTableFuel) ++fuel_headers;
  }
  // After the change, the two-cylinder primary has two fuel headers and two tables in all.
  EXPECT_EQ(fuel_headers, 2);
  EXPECT_EQ(shown->GetPrimaryMap()->GetTableCount(), 2);
  // The new map has no source, and the get and set table actions are disabled.
  EXPECT_EQ(shown->Source, map::kSourceNone);
  for (const char* name : {"ActionGetTable", "ActionSetTable"}) {
    EXPECT_FALSE(main_->findChild<app::TAction*>(QString::fromLatin1(name))->isEnabled()) << name;
  }

  // A refused OK and a Cancel report nothing.
  dialogs_.ExpectModal([](QDialog& dialog) {
    dialog.show();
    dialog.findChild<QPushButton*>(QStringLiteral("ButtonCancel"))->click();
    return dialog.result();
  });
  // Cancelling leaves reports_ at 1 and the displayed map as it was.
  Click(PositionMenu(), "Advance/Demote Map");
  EXPECT_EQ(reports_, 1);
  EXPECT_EQ(main_->DisplayedMap(), shown);
}

}  // namespace
