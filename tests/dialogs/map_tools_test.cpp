/*
 * Tests how the main window's map tools menu follows the displayed map's positions and tables, and
 * what each pressure table, auto tune and ignition tool does to the primary, secondary and
 * ignition device maps. Each test builds maps with the fixture helpers and calls Show() so the
 * tools pick up the change. It then opens the menus so their enabling rules run, and clicks items.
 * Message boxes and the method chooser are answered in advance through dialogs_. The pressure
 * table window is replaced by RecordedForm, so axis_dialogs_ records each opening by position.
 * reports_ counts the map change reports that reach the main window.
 */
#include "app/map_tools.h"

#include <QGroupBox>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>

#include <gtest/gtest.h>

#include "app/map_form_openers.h"
#include "dialogs/register_forms.h"
#include "dialogs/select_auto_tune_method_form.h"
#include "map/map_at_manager.h"
#include "map/network.h"
#include "map_tools_fixture.h"
#include "tests/platform_qt/event_wait.h"

namespace {

using map::kAxisPressure;
using map::kAxisRPM;
using map::kAxisTPS;
using map::kTableFuel;
using map::kTableIgnition;
using map::kTableIntegrator;
using map::kTableTargetAFR;
using map::kTableTrim;
using map_tools_test::AddPosition;
using map_tools_test::Captions;
using map_tools_test::Fill;
using map_tools_test::HasPressure;
using map_tools_test::HasTps;
using map_tools_test::Item;
using map_tools_test::Open;
using map_tools_test::PressureAxis;
using map_tools_test::SubMenu;
using platform::mrNo;
using platform::mrOk;
using platform::mrYes;

// A map tool window that records its openings and is closed without OK.
struct RecordedForm : app::TMapToolForm {
  // ShowModal returns at once, and Done() is false, so every opening counts as closed without OK
  // and hands back no result map.
  void ShowModal() override {}
  bool Done() const override { return false; }
  map::TKorMap* ResultMap() const override { return nullptr; }
};

// Adds the form registry and the scripted dialog service to the map tools fixture.
class MapToolsTest : public map_tools_test::MapToolsFixture {
 protected:
  // The pressure table factory is registered after RegisterForms, so it is the one in place for
  // kPressureTableForm during the test.
  void SetUp() override {
    MapToolsFixture::SetUp();
    dialogs::RegisterForms();
    app::RegisterMapToolForm(app::kPressureTableForm, [this](const app::TMapToolFormArgs& args) {
      // Records the position each opening targets, and checks that the window is given the
      // displayed map rather than a copy.
      axis_dialogs_.push_back(args.position);
      EXPECT_EQ(args.map, &Map());
      return std::make_unique<RecordedForm>();
    });
  }
  void TearDown() override {
    // An empty factory drops the registration, which captures this fixture, before the base
    // TearDown destroys the main window.
    app::RegisterMapToolForm(app::kPressureTableForm, {});
    MapToolsFixture::TearDown();
  }

  // A primary of two fuel cylinders with one position p.
  void OnePosition(std::uint32_t p = 1) {
    // Two cylinders, as the comment above says; the tables added by AddPosition follow this
    // layout.
    map_test::SetLayout(Primary(), 2, 5);
    AddPosition(Primary(), p);
    // The tools only see the new position once the map is shown again.
    Show();
  }
  // The O2 sensors: one for both cylinders, or one each.
  static void SetSensors(map::TKorDeviceMap& dm, std::uint8_t sensors) {
    // Worked masks: one sensor gives sensor 0 mask 0x03 (both cylinders) and sensor 1 mask 0x00;
    // two sensors give 0x01 and 0x02, one cylinder each. Any other count gives 0x01 and 0x00.
    dm.WidebandConfig.SetNumSensors(sensors);
    dm.WidebandConfig.SetCylinderMask(0, sensors == 1 ? 0x03 : 0x01);
    dm.WidebandConfig.SetCylinderMask(1, sensors == 2 ? 0x02 : 0x00);
  }
  // Ignition output on output 3 of the device map's layout.
  static void AddIgnitionOutput(map::TKorDeviceMap& dm) {
    // Four channels, so that channel index 3 exists before it is assigned to cylinder 0 as an
    // ignition output.
    dm.LayoutBlock.SetNumChannels(4);
    dm.LayoutBlock.SetAssocCylinder(3, 0);
    dm.LayoutBlock.SetChannelType(3, map::kOutputIgnition);
  }

  // Each ExpectMessage or ExpectModal answer is taken in order by the next box or modal dialog
  // shown. Boxes() keeps what was shown, which the tests read back.
  platform::ScriptedDialogService dialogs_;
  // Position of each pressure table window opening, in the order they happened.
  std::vector<int> axis_dialogs_;
};

// Walks the menu from no map, to an empty map, to one position, to two positions.
TEST_F(MapToolsTest, MenuFollowsTheDisplayedMap) {
  const QStringList position_menu{QStringLiteral("Advance/Demote Map"), QStringLiteral("-"),
                                  QStringLiteral("Pressure Table(s)"), QStringLiteral("Auto Tune Tables")};
  // Reads the enabled state of the three position items in a fixed order; a missing item counts as
  // disabled.
  const auto enabled = [](QMenu* menu) {
    std::vector<bool> out;
    for (const char* caption : {"Advance/Demote Map", "Pressure Table(s)", "Auto Tune Tables"}) {
      QAction* item = Item(menu, QString::fromLatin1(caption));
      out.push_back(item != nullptr && item->isEnabled());
    }
    return out;
  };

  // With no map the root menu has no items at all.
  tools_->SetMap(nullptr);
  EXPECT_TRUE(root_->actions().isEmpty());

  // An empty map: the menu of position 1, nothing enabled.
  Show();
  // An empty map still gets the single position layout directly under the root.
  EXPECT_EQ(Captions(root_), position_menu);
  EXPECT_EQ(enabled(PositionMenu()), (std::vector<bool>{false, false, false}));
  // The item's data carries the position number the tools act on; here it is 1 even though the map
  // has no positions.
  EXPECT_EQ(Item(root_, QStringLiteral("Advance/Demote Map"))->data().toInt(), 1);

  OnePosition();
  // Once position 1 has axes and fuel tables, all three items are enabled.
  EXPECT_EQ(enabled(PositionMenu()), (std::vector<bool>{true, true, true}));
  // With one position the sub-menus hang directly off the root, so SubMenu looks them up there.
  EXPECT_EQ(Captions(SubMenu(root_, QStringLiteral("Pressure Table(s)"))),
            (QStringList{QStringLiteral("Add Fuel Table(s)"), QStringLiteral("Add Ignition Table(s)"),
                         QStringLiteral("-"), QStringLiteral("Configure Table Axis")}));
  EXPECT_EQ(Captions(SubMenu(root_, QStringLiteral("Auto Tune Tables"))),
            (QStringList{QStringLiteral("Add Tables"), QStringLiteral("-"), QStringLiteral("Accept All Trims"),
                         QStringLiteral("Clear All Trims")}));

  // Two positions: one item each, auto tune off in both.
  AddPosition(Primary(), 2);
  Show();
  // A second position moves each position's items under its own "Position n" sub-menu.
  EXPECT_EQ(Captions(root_), (QStringList{QStringLiteral("Position 1"), QStringLiteral("Position 2")}));
  for (std::uint32_t p : {1u, 2u}) {
    SCOPED_TRACE(p);
    QMenu* menu = PositionMenu(p);
    EXPECT_EQ(Captions(menu), position_menu);
    EXPECT_EQ(enabled(menu), (std::vector<bool>{true, true, false}));
    // Each sub-menu's item data carries its own position, 1 or 2.
    EXPECT_EQ(Item(menu, QStringLiteral("Advance/Demote Map"))->data().toInt(), static_cast<int>(p));
  }
}

// A lone position numbered 3 must not be renumbered to 1 by the single position layout.
TEST_F(MapToolsTest, TheOnlyPositionKeepsItsNumber) {
  OnePosition(3);
  QMenu* pressure = PressureMenu();
  // Four entries: the two items, the separator and the auto tune sub-menu, all directly under the
  // root.
  ASSERT_EQ(Captions(root_).size(), 4);
  for (QAction* item : pressure->actions()) {
    if (!item->isSeparator()) {
      EXPECT_EQ(item->data().toInt(), 3);
    }
  }
  // The tools work on position 3, where the axes are.
  Click(pressure, "Add Fuel Table(s)");
  EXPECT_TRUE(HasPressure(Primary(), 3, kTableFuel));
  // No position 1 was created by the tool.
  EXPECT_EQ(Primary().Positions.Find(1), nullptr);
  EXPECT_EQ(axis_dialogs_, (std::vector<int>{3}));
}

// Adds fuel pressure tables with both primary and secondary populated, from a network source.
TEST_F(MapToolsTest, FirstFuelPressureTablesGetDefaultAxesAndTheAxisDialog) {
  OnePosition();
  map_test::SetLayout(Secondary(), 2, 5);
  AddPosition(Secondary(), 1);
  // The source is set to network so the test can check that adding tables clears it.
  Map().Source = map::kSourceNetwork;
  Show();

  QMenu* pressure = PressureMenu();
  // Configure Table Axis stays disabled until a pressure axis exists, as the check after the add
  // shows.
  EXPECT_FALSE(Item(pressure, QStringLiteral("Configure Table Axis"))->isEnabled());
  EXPECT_FALSE(Item(pressure, QStringLiteral("Add Ignition Table(s)"))->isEnabled());
  Click(pressure, "Add Fuel Table(s)");

  // One report for the whole add, even though two device maps changed.
  EXPECT_EQ(reports_, 1);
  // The axis window opens once, for position 1, not once per device map.
  EXPECT_EQ(axis_dialogs_, (std::vector<int>{1}));
  EXPECT_EQ(Map().Source, map::kSourceNone);
  // The primary and secondary each get a 10 point pressure axis of zeros and basic layout fuel
  // tables.
  for (map::TKorDeviceMap* dm : {&Primary(), &Secondary()}) {
    const map::TKorAxis* axis = PressureAxis(*dm, 1);
    ASSERT_NE(axis, nullptr);
    EXPECT_EQ(axis->GetCount(), 10);
    for (int i = 0; i < 10; ++i) EXPECT_EQ(axis->GetValue(i), 0.0);
    EXPECT_TRUE(HasPressure(*dm, 1, kTableFuel));
    EXPECT_EQ(dm->GetTableLayout(1, kTableFuel, kAxisRPM, kAxisPressure), map::kLayoutBasic);
  }
  // The ignition map has no positions, so it gets no pressure axis.
  EXPECT_EQ(PressureAxis(Ignition(), 1), nullptr);  // empty: no axis

  // The dialog was cancelled; the menu now offers the deletion and the axis.
  pressure = PressureMenu();
  EXPECT_NE(Item(pressure, QStringLiteral("Delete Fuel Table(s)")), nullptr);
  EXPECT_TRUE(Item(pressure, QStringLiteral("Configure Table Axis"))->isEnabled());
  Click(pressure, "Configure Table Axis");
  // Configure Table Axis opens the same window for the same position.
  EXPECT_EQ(axis_dialogs_, (std::vector<int>{1, 1}));
  EXPECT_EQ(reports_, 1);  // closed without OK
}

// The ignition map's pressure axis must be copied from the primary, with no axis window.
TEST_F(MapToolsTest, IgnitionPressureTablesTakeThePrimarysAxis) {
  OnePosition();
  AddIgnitionOutput(Ignition());
  map_test::SetLayout(Ignition(), 1, 5);
  AddIgnitionOutput(Ignition());
  // Layout 0 gives the ignition position its axes but no fuel tables.
  AddPosition(Ignition(), 1, 0);
  Show();
  Click(PressureMenu(), "Add Fuel Table(s)");
  // A non-zero first value makes the IsEqual check below prove the axis was copied, not created as
  // zeros.
  PressureAxis(Primary(), 1)->SetValue(0, 12.5);
  // Clearing both counters means the checks below measure only the ignition add.
  axis_dialogs_.clear();
  reports_ = 0;

  QMenu* pressure = PressureMenu();
  ASSERT_TRUE(Item(pressure, QStringLiteral("Add Ignition Table(s)"))->isEnabled());
  Click(pressure, "Add Ignition Table(s)");
  // The axis already exists on the primary, so no axis window opens.
  EXPECT_TRUE(axis_dialogs_.empty());
  EXPECT_EQ(reports_, 1);
  const map::TKorAxis* copied = PressureAxis(Ignition(), 1);
  ASSERT_NE(copied, nullptr);
  EXPECT_TRUE(copied->IsEqual(*PressureAxis(Primary(), 1)));
  EXPECT_TRUE(HasPressure(Ignition(), 1, kTableIgnition));
  EXPECT_FALSE(HasPressure(Primary(), 1, kTableIgnition));  // no ignition output there
  EXPECT_NE(Item(PressureMenu(), QStringLiteral("Delete Ignition Table(s)")), nullptr);
}

// Pressure auto tune tables depend on the fuel pressure tables, so deleting those asks a second
// question.
TEST_F(MapToolsTest, DeletingFuelPressureTablesUnderPressureAutoTuneAsksTwice) {
  OnePosition();
  SetSensors(Primary(), 1);
  Click(PressureMenu(), "Add Fuel Table(s)");
  map::TKorMapBuilder builder;
  // Adds auto tune tables on the pressure axis of position 1.
  ASSERT_EQ(builder.AddAutoTuneTables(Primary(), 1, kAxisPressure, 1, 1), 0);
  Show();
  // Count taken so the refused delete can be shown to remove nothing.
  const int tables = Primary().GetTableCount();

  // Yes to the first box and No to the second: the second refusal must leave every table in place.
  dialogs_.ExpectMessage(mrYes);
  dialogs_.ExpectMessage(mrNo);
  Click(PressureMenu(), "Delete Fuel Table(s)");
  ASSERT_EQ(dialogs_.Boxes().size(), 2u);
  EXPECT_EQ(dialogs_.Boxes()[0].type, platform::TMsgDlgType::mtConfirmation);
  EXPECT_EQ(dialogs_.Boxes()[0].text,
            QStringLiteral("This will remove the pressure fuel offset table(s).\r\nDo you wish to delete the table(s)?"));
  EXPECT_EQ(dialogs_.Boxes()[1].text,
            QStringLiteral("There are auto tune tables that dependent on these fuel table(s).\r\nDo you wish to "
                           "continue and delete the auto tune table(s)?"));
  // Nothing was removed, not even the fuel tables the first Yes agreed to.
  EXPECT_EQ(Primary().GetTableCount(), tables);
  EXPECT_TRUE(HasPressure(Primary(), 1, kTableTargetAFR));

  // Yes twice: the auto-tune tables go first, then the fuel tables and the axis.
  dialogs_.ExpectMessage(mrYes);
  dialogs_.ExpectMessage(mrYes);
  const int before = reports_;
  Click(PressureMenu(), "Delete Fuel Table(s)");
  EXPECT_FALSE(HasPressure(Primary(), 1, kTableTargetAFR));
  EXPECT_FALSE(HasPressure(Primary(), 1, kTableTrim));
  EXPECT_FALSE(HasPressure(Primary(), 1, kTableFuel));
  EXPECT_EQ(PressureAxis(Primary(), 1), nullptr);
  // The TPS fuel tables at the same position are untouched.
  EXPECT_TRUE(HasTps(Primary(), 1, kTableFuel));
  // This one click produces two reports.
  EXPECT_EQ(reports_, before + 2);
}

// The pressure axis stays while any pressure table still uses it, and goes with the last one.
TEST_F(MapToolsTest, PressureAxesGoWithTheLastPressureTables) {
  OnePosition();
  AddIgnitionOutput(Primary());
  Show();
  Click(PressureMenu(), "Add Fuel Table(s)");
  Click(PressureMenu(), "Add Ignition Table(s)");
  ASSERT_TRUE(HasPressure(Primary(), 1, kTableIgnition));
  // The ignition add reused the axis made by the fuel add, so only one window opened.
  EXPECT_EQ(axis_dialogs_.size(), 1u);  // the second found the axis

  // A No keeps everything.
  dialogs_.ExpectMessage(mrNo);
  Click(PressureMenu(), "Delete Fuel Table(s)");
  EXPECT_TRUE(HasPressure(Primary(), 1, kTableFuel));

  dialogs_.ExpectMessage(mrYes);
  Click(PressureMenu(), "Delete Fuel Table(s)");
  EXPECT_FALSE(HasPressure(Primary(), 1, kTableFuel));
  // The ignition pressure tables still reference the axis, so it survives the fuel delete.
  EXPECT_NE(PressureAxis(Primary(), 1), nullptr);  // the ignition tables use it

  dialogs_.ExpectMessage(mrYes);
  Click(PressureMenu(), "Delete Ignition Table(s)");
  EXPECT_EQ(dialogs_.Boxes().back().text,
            QStringLiteral("This will remove the pressure ignition offset table(s).\r\nDo you wish to delete the "
                           "table(s)?"));
  EXPECT_FALSE(HasPressure(Primary(), 1, kTableIgnition));
  // With the last pressure tables gone, the axis is removed too.
  EXPECT_EQ(PressureAxis(Primary(), 1), nullptr);
  EXPECT_EQ(Map().Source, map::kSourceNone);
}

// The enabled state of Accept All Trims and Clear All Trims follows whether any trim cell is
// non-zero.
TEST_F(MapToolsTest, TrimToolsFollowTheTrimCells) {
  OnePosition();
  SetSensors(Primary(), 1);
  // The network source lets the test see that Add Tables clears it.
  Map().Source = map::kSourceNetwork;
  Show();
  QMenu* auto_tune = AutoTuneMenu();
  EXPECT_FALSE(Item(auto_tune, QStringLiteral("Accept All Trims"))->isEnabled());
  Click(auto_tune, "Add Tables");  // one sensor, no secondary: no chooser
  EXPECT_TRUE(HasTps(Primary(), 1, kTableTargetAFR));
  EXPECT_EQ(Map().Source, map::kSourceNone);

  auto_tune = AutoTuneMenu();
  EXPECT_NE(Item(auto_tune, QStringLiteral("Delete Tables")), nullptr);
  // Freshly added trims are all zero, so both trim tools are disabled.
  EXPECT_FALSE(Item(auto_tune, QStringLiteral("Accept All Trims"))->isEnabled());
  EXPECT_FALSE(Item(auto_tune, QStringLiteral("Clear All Trims"))->isEnabled());

  // Fuel and trims at 10 and integrators at 3 give a known result for Accept All Trims.
  Fill(Primary(), 1, kTableFuel, 10);
  Fill(Primary(), 1, kTableTrim, 10);
  Fill(Primary(), 1, kTableIntegrator, 3);
  // The source is set again because Add Tables cleared it; accepting and clearing trims must keep
  // it (see the later checks).
  Map().Source = map::kSourceNetwork;
  auto_tune = AutoTuneMenu();
  ASSERT_TRUE(Item(auto_tune, QStringLiteral("Clear All Trims"))->isEnabled());
  dialogs_.ExpectMessage(mrYes);
  const int before = reports_;
  Click(auto_tune, "Accept All Trims");
  EXPECT_EQ(dialogs_.Boxes().back().text,
            QStringLiteral("This will apply all of the auto tune trims to their respective fuel tables.") +
                QString(38, QLatin1Char(' ')) + QStringLiteral("\r\nDo you wish to apply these trims?"));
  EXPECT_EQ(reports_, before + 1);
  EXPECT_EQ(Map().Source, map::kSourceNetwork);
  for (const map::TKorTableData* table : Primary().Positions.Find(1)->Tables.Snapshot()) {
    // Cell (2,3) is sampled; after acceptance, trims and integrators are expected back at 0.
    const double expected = table->GetTypeLetter() == kTableFuel ? 21.0 : 0.0;  // (1.1 * 1.1 - 1) * 100
    // Target AFR tables are not part of the acceptance and are skipped.
    if (table->GetTypeLetter() == kTableTargetAFR) continue;
    EXPECT_NEAR(table->GetValue(2, 3), expected, 0.06) << static_cast<char>(table->GetTypeLetter());
  }
  auto_tune = AutoTuneMenu();
  // Acceptance zeroed the trims, so Accept All Trims is disabled again.
  EXPECT_FALSE(Item(auto_tune, QStringLiteral("Accept All Trims"))->isEnabled());

  // Clear: a No changes nothing, a Yes zeroes.
  Fill(Primary(), 1, kTableTrim, -4);
  dialogs_.ExpectMessage(mrNo);
  Click(AutoTuneMenu(), "Clear All Trims");
  // The No left the trims as they were.
  EXPECT_TRUE(Primary().HasNonZeroTable(1, kTableTrim, kAxisRPM, kAxisTPS));
  dialogs_.ExpectMessage(mrYes);
  Click(AutoTuneMenu(), "Clear All Trims");
  EXPECT_EQ(dialogs_.Boxes().back().text, QStringLiteral("This will clear all current auto tune trims.") +
                                              QString(38, QLatin1Char(' ')) +
                                              QStringLiteral("\r\nDo you wish to clear all of these trims?"));
  EXPECT_FALSE(Primary().HasNonZeroTable(1, kTableTrim, kAxisRPM, kAxisTPS));
  EXPECT_EQ(Map().Source, map::kSourceNetwork);

  // Delete Tables asks once and removes the three kinds.
  dialogs_.ExpectMessage(mrYes);
  Click(AutoTuneMenu(), "Delete Tables");
  EXPECT_EQ(dialogs_.Boxes().back().text,
            QStringLiteral("This will remove the auto tune tables.\r\nDo you wish to delete these tables?"));
  // Target AFR, integrator and trim tables are all gone after one Yes.
  for (std::uint8_t letter : {kTableTargetAFR, kTableIntegrator, kTableTrim}) {
    EXPECT_FALSE(HasTps(Primary(), 1, letter));
  }
  // Unlike the trim tools, Delete Tables clears the source.
  EXPECT_EQ(Map().Source, map::kSourceNone);
}

// Builds the tables by hand so that the trim and target AFR tables sit on a different TPS axis
// from the fuel table.
TEST_F(MapToolsTest, AFailedTrimAcceptanceShowsItsErrorAndTheMapAgain) {
  // Fuel on a TPS axis of 5 points, the trims on a second one of 3.
  map_test::SetLayout(Primary(), 2, 5);
  SetSensors(Primary(), 1);
  map::TKorAxis* rpm = map_test::AddAxis(Primary(), 1, kAxisRPM, 8, 500, 500);
  map::TKorAxis* tps = map_test::AddAxis(Primary(), 1, kAxisTPS, 5, 0, 25);
  // A second TPS axis of 3 points, from 0 in steps of 50, for the auto tune tables.
  map::TKorAxis* short_tps = map_test::AddAxis(Primary(), 1, kAxisTPS, 3, 0, 50, 1);
  map::TKorTableData* fuel = map_test::AddTable(Primary(), 1, kTableFuel, rpm, tps);
  map_test::AddHeader(Primary(), fuel, 208, 31);
  for (std::uint8_t letter : {kTableTargetAFR, kTableTrim}) {
    map::TKorTableData* table = map_test::AddTable(Primary(), 1, letter, rpm, short_tps);
    map_test::AddHeader(Primary(), table, letter == kTableTrim ? 126 : 124, 31);
    // Non-zero trims, so Accept All Trims is enabled.
    Fill(Primary(), 1, letter, 2);
  }
  Map().Source = map::kSourceNetwork;
  Show();

  dialogs_.ExpectMessage(mrYes);
  // The second answer dismisses the error box that follows the confirmation.
  dialogs_.ExpectMessage(mrOk);
  Click(AutoTuneMenu(), "Accept All Trims");
  ASSERT_EQ(dialogs_.Boxes().size(), 2u);
  EXPECT_EQ(dialogs_.Boxes()[1].type, platform::TMsgDlgType::mtError);
  EXPECT_EQ(dialogs_.Boxes()[1].text, QStringLiteral("There was an error accepting auto tune trims."));
  // Even after the failure, one report is sent and the map is shown again.
  EXPECT_EQ(reports_, 1);
  // The failed acceptance keeps the source as it was.
  EXPECT_EQ(Map().Source, map::kSourceNetwork);
}

// Sensor counts 0 and 3 are outside the one or two the tool handles.
TEST_F(MapToolsTest, AddTablesWithoutOneOrTwoSensorsOnlyClearsTheSource) {
  OnePosition();
  for (std::uint8_t sensors : {0, 3}) {
    Primary().WidebandConfig.SetNumSensors(sensors);
    // The source is reset to file on each pass, so its clearing is checked on both counts.
    Map().Source = map::kSourceFile;
    Show();
    const int tables = Primary().GetTableCount();
    Click(AutoTuneMenu(), "Add Tables");
    // No tables are added, but the source is still cleared.
    EXPECT_EQ(Primary().GetTableCount(), tables);
    EXPECT_EQ(Map().Source, map::kSourceNone);
  }
}

// Two sensors plus a populated secondary bring up the method chooser before any tables are added.
TEST_F(MapToolsTest, TheMethodChooserDecidesOverTheSecondary) {
  OnePosition();
  SetSensors(Primary(), 2);
  map_test::SetLayout(Secondary(), 2, 5);
  SetSensors(Secondary(), 2);
  AddPosition(Secondary(), 1);
  Map().Source = map::kSourceNetwork;
  Show();
  const int tables = Primary().GetTableCount();

  // The chooser must default to index 1, with the pressure option group disabled and no parent
  // window; Cancel then aborts the whole add.
  dialogs_.ExpectModal([](QDialog& dialog) {
    auto& chooser = dynamic_cast<dialogs::TFormSelectAutoTuneMethod&>(dialog);
    EXPECT_EQ(dialogs::TFormSelectAutoTuneMethod::ItemIndex(chooser.RadioGroup()), 1);
    EXPECT_TRUE(chooser.RadioGroup()->isEnabled());
    EXPECT_FALSE(chooser.RadioGroup1()->isEnabled());  // no fuel pressure tables
    EXPECT_EQ(dialog.parent(), nullptr);
    chooser.findChild<QPushButton*>(QStringLiteral("ButtonCancel"))->click();
    return dialog.result();
  });
  Click(AutoTuneMenu(), "Add Tables");
  EXPECT_EQ(Primary().GetTableCount(), tables);
  // After Cancel: no tables added, no report, and the source unchanged.
  EXPECT_EQ(reports_, 0);
  EXPECT_EQ(Map().Source, map::kSourceNetwork);

  // OK for both modules: two trims per layout of two sensors, in both.
  dialogs_.ExpectModal([](QDialog& dialog) {
    dialog.findChild<QPushButton*>(QStringLiteral("ButtonOK"))->click();
    return dialog.result();
  });
  Click(AutoTuneMenu(), "Add Tables");
  EXPECT_EQ(reports_, 1);
  // Two sensors give per cylinder trims; the primary's target AFR stays basic layout.
  EXPECT_EQ(Primary().GetTableLayout(1, kTableTrim, kAxisRPM, kAxisTPS), map::kLayoutCylinder);
  EXPECT_EQ(Primary().GetTableLayout(1, kTableTargetAFR, kAxisRPM, kAxisTPS), map::kLayoutBasic);
  EXPECT_EQ(Secondary().GetTableLayout(1, kTableTrim, kAxisRPM, kAxisTPS), map::kLayoutCylinder);
  // The secondary gets trims but no target AFR table.
  EXPECT_FALSE(HasTps(Secondary(), 1, kTableTargetAFR));
}

// Calls the tool directly on the map, without the menu.
TEST_F(MapToolsTest, GearFuelLayoutsMakeGearTrims) {
  map_test::SetLayout(Primary(), 2, 3);
  AddPosition(Primary(), 1, map::kLayoutGear);
  SetSensors(Primary(), 1);
  // This direct call sends no report, as the next check shows.
  tools_->AddAutoTuneTables(&Map(), 1, false);
  EXPECT_EQ(reports_, 0);
  // A gear layout for fuel makes both the trims and the integrators gear layout too.
  EXPECT_EQ(Primary().GetTableLayout(1, kTableTrim, kAxisRPM, kAxisTPS), map::kLayoutGear);
  EXPECT_EQ(Primary().GetTableLayout(1, kTableIntegrator, kAxisRPM, kAxisTPS), map::kLayoutGear);
}

// Two ignition outputs on the primary: channel 3 for cylinder 0 and channel 2 for cylinder 1.
TEST_F(MapToolsTest, EnsureIgnitionTableOnThePrimary) {
  map_test::SetLayout(Primary(), 2, 5);
  AddIgnitionOutput(Primary());
  Primary().LayoutBlock.SetChannelType(2, map::kOutputIgnition);
  Primary().LayoutBlock.SetAssocCylinder(2, 1);
  AddPosition(Primary(), 1);
  Map().Source = map::kSourceNetwork;
  Show();

  // No slot reports an ignition output: nothing.
  tools_->EnsureIgnitionTable(1);
  EXPECT_FALSE(HasTps(Primary(), 1, kTableIgnition));
  EXPECT_EQ(reports_, 0);

  // Once the network's primary system config holds kOutputIgnition, the same call adds the table.
  main_->Network()->Primary->SystemConfig.SetU8(12, map::kOutputIgnition);
  tools_->EnsureIgnitionTable(1);
  EXPECT_EQ(reports_, 1);
  EXPECT_EQ(Map().Source, map::kSourceNone);
  const map::TKorAxis* rpm = Primary().Axes.Find(map::kAxisByPosition | map::kAxisByKind, 1, kAxisRPM, 0);
  const map::TKorAxis* tps = Primary().Axes.Find(map::kAxisByPosition | map::kAxisByKind, 1, kAxisTPS, 0);
  std::vector<const map::TKorHeader*> headers;
  for (const map::TKorHeader* header : Primary().Headers.Snapshot()) {
    if (header->GetRecord().GetTypeLetter() == kTableIgnition) headers.push_back(header);
  }
  // One header per ignition output, both on one shared table over the position's RPM and TPS axes.
  ASSERT_EQ(headers.size(), 2u);
  EXPECT_EQ(headers[0]->Table, headers[1]->Table);
  EXPECT_EQ(headers[0]->YAxis, rpm);
  EXPECT_EQ(headers[0]->XAxis, tps);
  // The existing two axes are reused; no new axis is created.
  EXPECT_EQ(Primary().Axes.Count(), 2);

  // Already there: nothing more.
  tools_->EnsureIgnitionTable(1);
  EXPECT_EQ(reports_, 1);
}

// The ignition module gets the table only while the network includes it.
TEST_F(MapToolsTest, EnsureIgnitionTableOnTheIgnitionModule) {
  map_test::SetLayout(Primary(), 2, 5);
  AddPosition(Primary(), 1);
  map_test::SetLayout(Ignition(), 1, 5);
  // Clears channel 0's type, so the only ignition output is the one AddIgnitionOutput sets on
  // channel 3.
  Ignition().LayoutBlock.SetChannelType(0, 0);
  AddIgnitionOutput(Ignition());
  Map().Source = map::kSourceNetwork;
  Show();
  map::TKorNetwork& network = *main_->Network();
  network.Ignition->SystemConfig.SetU8(14, map::kOutputIgnition);

  // Outside the network the module's map is neither shown nor sent: it
  // gets nothing.
  tools_->EnsureIgnitionTable(1);
  EXPECT_EQ(reports_, 0);
  EXPECT_EQ(Ignition().Axes.Count(), 0);
  EXPECT_FALSE(HasTps(Ignition(), 1, kTableIgnition));
  EXPECT_EQ(Map().Source, map::kSourceNetwork);

  // One module with ID 3 in the network config makes HasIgnition() true.
  network.NetworkConfig.SetNumModules(1);
  network.NetworkConfig.SetModuleID(0, 3);
  ASSERT_TRUE(network.HasIgnition());
  tools_->EnsureIgnitionTable(1);
  EXPECT_EQ(reports_, 1);
  // The ignition map gets copies of the primary's two axes, RPM first, and the table.
  ASSERT_EQ(Ignition().Axes.Count(), 2);
  EXPECT_TRUE(Ignition().Axes.Get(0)->IsEqual(*Primary().Axes.Get(0)));
  EXPECT_EQ(Ignition().Axes.Get(0)->GetKind(), kAxisRPM);
  EXPECT_TRUE(Ignition().Axes.Get(1)->IsEqual(*Primary().Axes.Get(1)));
  EXPECT_TRUE(HasTps(Ignition(), 1, kTableIgnition));
  // The table goes to the ignition module, not to the primary.
  EXPECT_FALSE(HasTps(Primary(), 1, kTableIgnition));

  // An ignition TPS axis at the position, with no table, also stops it.
  map::TKorMapBuilder builder;
  // RemoveTables drops the table but leaves the TPS axis at the position.
  builder.RemoveTables(Ignition(), 1, kAxisRPM, kAxisTPS, kTableIgnition);
  ASSERT_FALSE(HasTps(Ignition(), 1, kTableIgnition));
  tools_->EnsureIgnitionTable(1);
  EXPECT_FALSE(HasTps(Ignition(), 1, kTableIgnition));
  EXPECT_EQ(reports_, 1);
}

// A real mouse click on the shown window whose handler rebuilds the menu that owns the clicked
// item.
TEST_F(MapToolsTest, AToolThatRebuildsTheMenuFromItsOwnClickIsSafe) {
  OnePosition();
  main_->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(main_.get(), test_wait::kEventWaitMs));
  root_->popup(main_->mapToGlobal(QPoint(10, 10)));
  QMenu* pressure = SubMenu(root_, QStringLiteral("Pressure Table(s)"));
  pressure->popup(main_->mapToGlobal(QPoint(60, 60)));
  QAction* add = Item(pressure, QStringLiteral("Add Fuel Table(s)"));
  ASSERT_NE(add, nullptr);
  // The click lands at the centre of the item's on-screen geometry, so it goes through the popup
  // as a user's would.
  const QPoint at = pressure->actionGeometry(add).center();
  QTest::mouseClick(pressure, Qt::LeftButton, {}, at);
  EXPECT_EQ(reports_, 1);
  EXPECT_TRUE(HasPressure(Primary(), 1, kTableFuel));
  // The old items are gone from the menu and freed once the loop runs.
  EXPECT_FALSE(root_->actions().contains(pressure->menuAction()));
  // Running the deferred deletes and the event loop frees the retired items, leaving
  // RetiredCount() at zero.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  QCoreApplication::processEvents();
  EXPECT_EQ(tools_->RetiredCount(), 0u);
  // The rebuilt menu reflects the new tables.
  EXPECT_NE(Item(PressureMenu(), QStringLiteral("Delete Fuel Table(s)")), nullptr);
}

}  // namespace
