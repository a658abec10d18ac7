// Whole sessions as a tuner works them, through the main window against a
// simulated module: the map arrives, is edited in the grid, saved, closed,
// opened again and sent; the module comes and goes.

#include <QDir>
#include <QLineEdit>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include "app/gauge_manager.h"
#include "app/kor_notes_manager.h"
#include "app/kor_string_grid_manager.h"
#include "app/main_form.h"
#include "app/map_form_openers.h"
#include "app/map_tree_view_manager.h"
#include "app/merrow_entry.h"
#include "app/ov_string_grid.h"
#include "app/services/window_parts.h"
#include "app/status_bar.h"
#include "app_test_environment.h"
#include "tree_click.h"
#include "map/map.h"
#include "platform/hid_backend.h"
#include "platform/qt/qt_main_thread.h"
#include "platform/qt/testing/scripted_dialog_service.h"
#include "platform/qt/testing/scripted_shell_service.h"
#include "sim/sim_world.h"
#include "tests/platform_qt/event_wait.h"

namespace app {
namespace {

// Unlike TableWindowTest, this fixture adds the primary module in SetUp, so every test starts with
// a module present.
class TunerSessionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(settings_dir_.isValid());
    ASSERT_TRUE(documents_.isValid());
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, settings_dir_.path());
    previous_backend_ = platform::GetHidBackend();
    world_.InstallAsHidBackend();
    SetSimulatedModules(true);
    sim::SimModuleConfig config;
    config.name = "primary";
    config.product_id = 0x502;
    // Added before Start, so the module is already in the world when the window is created.
    world_.AddModule(config);
  }
  void TearDown() override {
    form_.reset();
    platform::SetHidBackend(previous_backend_);
    SetSimulatedModules(false);
  }

  TFormMain& Start() {
    form_ = std::make_unique<TFormMain>();
    form_->show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(form_.get(), test_wait::kEventWaitMs));
    // Waits for both the network and the device map, so tests can read DisplayedMap and DeviceMap
    // at once.
    EXPECT_TRUE(QTest::qWaitFor([&] { return form_->NetworkConnected() && form_->DeviceMap() != nullptr; },
                                test_wait::kEventWaitMs));
    return *form_;
  }
  // Fuel table at position 1 of the primary map; returns null for a null map, a missing position
  // or no fuel table.
  static map::TKorTableData* Fuel(map::TKorMap* map) {
    if (map == nullptr) return nullptr;
    map::TKorPosition* p = map->GetPrimaryMap()->Positions.Find(1);
    for (std::int32_t i = 0; p != nullptr && i < p->Tables.Count(); ++i) {
      if (p->Tables.Get(i)->GetTypeLetter() == map::kTableFuel) return p->Tables.Get(i);
    }
    return nullptr;
  }
  void ClickTable(map::TKorTableData* table) {
    app_test::ClickTreeTable(*form_, table);
    ASSERT_EQ(form_->GridManager()->ShownTable(), table);
  }
  // Types a value into one cell of the grid, as the tuner does.
  void TypeCell(int col, int row, const QString& text) {
    TOvStringGrid* grid = form_->findChild<TOvStringGrid*>();
    ASSERT_NE(grid, nullptr);
    form_->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(form_.get(), test_wait::kEventWaitMs));
    grid->setFocus();
    // The selection is one cell, given as the same col,row twice. F2 opens the in-place editor on
    // it and Return commits the typed text.
    grid->SetSelection({col, row, col, row});
    QTest::keyClick(grid, Qt::Key_F2);
    ASSERT_NE(grid->InplaceEditor(), nullptr);
    grid->InplaceEditor()->setText(text);
    QTest::keyClick(grid->InplaceEditor(), Qt::Key_Return);
  }
  bool Enabled(const char* action) const {
    return form_->findChild<TAction*>(QString::fromLatin1(action))->isEnabled();
  }
  bool Execute(const char* action) { return form_->findChild<TAction*>(QString::fromLatin1(action))->Execute(); }
  // Panel 1 holds the result text the map and table actions leave, e.g. "Map Sent Successfully".
  QString Status() const { return form_->StatusBar()->PanelText(1); }
  std::vector<std::uint8_t> ModuleCells(const map::TKorTableData& table) {
    // Reads GetCellBytes bytes at the table's address from the simulated module, that is, what the
    // module really holds.
    return world_.Module(0).ReadMemory(table.Address, static_cast<std::size_t>(table.GetCellBytes()));
  }
  static std::vector<std::uint8_t> Cells(const map::TKorTableData& table) {
    // Copies the table's cell bytes, so later changes to the table don't alter the snapshot.
    return {table.GetCells().begin(), table.GetCells().end()};
  }

  // Same declaration order as in TableWindowTest: documents_ comes before shell_, which uses its
  // path, and form_ is destroyed first.
  QTemporaryDir settings_dir_;
  QTemporaryDir documents_;
  platform::QtPlatformSession session_;
  platform::ScriptedDialogService dialogs_;
  platform::ScriptedShellService shell_{documents_.path(), QDir::tempPath()};
  std::shared_ptr<platform::HidBackend> previous_backend_;
  sim::SimWorld world_;
  std::unique_ptr<TFormMain> form_;
};

TEST_F(TunerSessionTest, EditedMapGoesToAFileComesBackAndIsSentToTheModule) {
  TFormMain& form = Start();
  map::TKorTableData* fuel = Fuel(form.DisplayedMap());
  ASSERT_NE(fuel, nullptr);
  // The gauges read the map the module holds.
  ASSERT_NE(form.GaugeManager()->KeptMap(), nullptr);

  ClickTable(fuel);
  TypeCell(2, 2, QStringLiteral("17"));
  TypeCell(3, 2, QStringLiteral("23"));
  // Grid cell (2,2) is table value (1,1), and (3,2) is (2,1); the grid is offset by one column and
  // one row from the table's indices.
  ASSERT_EQ(fuel->GetValue(1, 1), 17);
  ASSERT_EQ(fuel->GetValue(2, 1), 23);
  // The tuner writes over the position's note.
  TNotesMemo* memo = form.NotesManager()->Memo(0);
  memo->setFocus();
  memo->selectAll();
  QTest::keyClicks(memo, QStringLiteral("Dyno run 3"));
  // Snapshot of the edited cells, compared after the file round trip, the send and the Get Map.
  const std::vector<std::uint8_t> edited = Cells(*fuel);

  const QString path = documents_.path() + QStringLiteral("/session.zvm");
  // Queues the path the scripted file dialog hands back when Save asks for one.
  dialogs_.ExpectFile(path);
  ASSERT_TRUE(Execute("ActionSaveMap"));
  EXPECT_EQ(Status(), "Map File Saved Successfully");

  ASSERT_TRUE(Execute("ActionCloseMap"));
  // Closing empties the shown map, clears the grid and the note, and disables every map action
  // that needs a map.
  EXPECT_TRUE(form.DisplayedMap()->IsEmpty());
  EXPECT_EQ(form.GridManager()->ShownTable(), nullptr);
  EXPECT_FALSE(Enabled("ActionSendMap"));
  EXPECT_FALSE(Enabled("ActionSaveMap"));
  EXPECT_FALSE(Enabled("ActionGetTable"));
  EXPECT_TRUE(form.NotesManager()->GetNote(0).empty());

  dialogs_.ExpectFile(path);
  // Open is called through its handler directly; the same queued path makes the scripted dialog
  // open the file just saved.
  form.ActionOpenMapExecute();
  map::TKorTableData* opened = Fuel(form.DisplayedMap());
  ASSERT_NE(opened, nullptr);
  EXPECT_EQ(Cells(*opened), edited);
  EXPECT_EQ(form.NotesManager()->GetNote(0), "Dyno run 3");
  EXPECT_TRUE(Enabled("ActionSendMap"));
  EXPECT_TRUE(Enabled("ActionSaveMap"));
  ClickTable(opened);

  ASSERT_TRUE(Execute("ActionSendMap"));
  EXPECT_EQ(Status(), "Map Sent Successfully");
  map::TKorTableData* sent = Fuel(form.DeviceMap());
  ASSERT_NE(sent, nullptr);
  EXPECT_EQ(Cells(*sent), edited);
  // Both the window's device map and the module's own memory hold the edited bytes.
  EXPECT_EQ(ModuleCells(*sent), edited);
  // The gauges now follow the map sent.
  ASSERT_NE(form.GaugeManager()->KeptMap(), nullptr);
  // KeptMap returns a const map while Fuel takes a mutable one, hence the const_cast; the table is
  // only read.
  map::TKorTableData* kept = Fuel(const_cast<map::TKorMap*>(form.GaugeManager()->KeptMap()));
  ASSERT_NE(kept, nullptr);
  EXPECT_EQ(Cells(*kept), edited);

  // What the module holds comes back as the map a Get Map shows.
  ASSERT_TRUE(Execute("ActionGetMap"));
  EXPECT_EQ(Status(), "Map Received Successfully");
  map::TKorTableData* received = Fuel(form.DisplayedMap());
  ASSERT_NE(received, nullptr);
  EXPECT_EQ(Cells(*received), edited);
  // The note is still there after the map is read back from the module.
  EXPECT_EQ(form.NotesManager()->GetNote(0), "Dyno run 3");
}

TEST_F(TunerSessionTest, UnpluggingTheModuleDropsItsMapEverywhereAndReplugBringsItBack) {
  TFormMain& form = Start();
  map::TKorTableData* fuel = Fuel(form.DisplayedMap());
  ASSERT_NE(fuel, nullptr);
  ClickTable(fuel);
  TypeCell(2, 2, QStringLiteral("31"));
  ASSERT_TRUE(Enabled("ActionGetTable"));

  // Removing the module must clear the device map and the gauges' kept map, and disable every
  // action that talks to the module.
  ASSERT_TRUE(world_.RemoveModule("primary"));
  ASSERT_TRUE(QTest::qWaitFor([&] { return !form.NetworkConnected(); }, test_wait::kEventWaitMs));
  EXPECT_EQ(form.DeviceMap(), nullptr);
  EXPECT_EQ(form.GaugeManager()->KeptMap(), nullptr);
  EXPECT_FALSE(Enabled("ActionGetMap"));
  EXPECT_FALSE(Enabled("ActionSendMap"));
  EXPECT_FALSE(Enabled("ActionGetTable"));
  EXPECT_FALSE(Enabled("ActionSetTable"));
  // The edits on screen stay, and can still be saved.
  EXPECT_EQ(Fuel(form.DisplayedMap())->GetValue(1, 1), 31);
  // Save needs only the shown map, so it stays enabled without a module.
  EXPECT_TRUE(Enabled("ActionSaveMap"));

  sim::SimModuleConfig config;
  config.name = "primary";
  config.product_id = 0x502;
  // Same configuration as SetUp, so the same primary comes back.
  world_.AddModule(config);
  ASSERT_TRUE(
      QTest::qWaitFor([&] { return form.NetworkConnected() && form.DeviceMap() != nullptr; }, test_wait::kEventWaitMs));
  EXPECT_NE(form.GaugeManager()->KeptMap(), nullptr);
  EXPECT_TRUE(Enabled("ActionSendMap"));
  // The tuner's edits were not replaced by the module's map.
  EXPECT_EQ(Fuel(form.DisplayedMap())->GetValue(1, 1), 31);
}

TEST_F(TunerSessionTest, TheMapKeptAsTheModulesFollowsSendTableAndGetTable) {
  TFormMain& form = Start();
  map::TKorTableData* fuel = Fuel(form.DisplayedMap());
  ASSERT_NE(fuel, nullptr);
  ClickTable(fuel);
  TypeCell(2, 2, QStringLiteral("41"));
  // Set Table sends only the shown fuel table. Its bytes must reach module memory and both of the
  // window's copies of the module's map.
  ASSERT_TRUE(Execute("ActionSetTable"));
  EXPECT_EQ(Status(), "Table Sent Successfully");
  const std::vector<std::uint8_t> sent = Cells(*fuel);
  ASSERT_EQ(ModuleCells(*fuel), sent);
  // The window's copy of what the module holds (sent again on an O2 sensor
  // change, backed up, fed to the gauges) holds the table sent.
  ASSERT_NE(Fuel(form.DeviceMap()), nullptr);
  EXPECT_EQ(Cells(*Fuel(form.DeviceMap())), sent);
  EXPECT_EQ(Cells(*Fuel(const_cast<map::TKorMap*>(form.GaugeManager()->KeptMap()))), sent);

  // A table changed in the module by other means comes back with Get Table.
  std::vector<std::uint8_t> other = sent;
  // Raises the first byte by one; the uint8 cast wraps 255 to 0.
  other[0] = static_cast<std::uint8_t>(other[0] + 1);
  // Written straight into module memory, so the window's copies still hold the old bytes until Get
  // Table.
  world_.Module(0).WriteMemory(fuel->Address, other);
  ASSERT_TRUE(Execute("ActionGetTable"));
  EXPECT_EQ(Status(), "Table Received Successfully");
  // Get Table updates both the shown map and the window's copy of the module's map.
  EXPECT_EQ(Cells(*Fuel(form.DisplayedMap())), other);
  EXPECT_EQ(Cells(*Fuel(form.DeviceMap())), other);
}

}  // namespace
}  // namespace app
