// Get Map, Send Map with its checks, Get Table and Set Table through the
// main window, against simulated modules.

#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

#include <atomic>
#include <thread>

#include <gtest/gtest.h>

#include "app/kor_string_grid_manager.h"
#include "app/main_form.h"
#include "app/map_form_openers.h"
#include "app/map_tree_view_manager.h"
#include "app/merrow_entry.h"
#include "app/ov_string_grid.h"
#include "app/services/sw_settings.h"
#include "app/services/window_parts.h"
#include "app/status_bar.h"
#include "app_test_environment.h"
#include "tree_click.h"
#include "device/drivers/kor5.h"
#include "device/records/kor5_config_records.h"
#include "map/map.h"
#include "map/map_builder.h"
#include "map/map_manager.h"
#include "map/network.h"
#include "platform/hid_backend.h"
#include "platform/main_thread.h"
#include "platform/qt/qt_main_thread.h"
#include "platform/qt/testing/scripted_dialog_service.h"
#include "platform/qt/testing/scripted_shell_service.h"
#include "sim/sim_world.h"
#include "tests/map/map_fixture.h"
#include "tests/map/network_fixture.h"
#include "tests/platform_qt/event_wait.h"

namespace app {
namespace {

// Drives the main window through Get Map, Send Map and its pre-send checks, Get Table, Set Table
// and the auto-tune sensor checks, against simulated modules from a sim::SimWorld that stands in
// as the HID backend. Each test builds the world's modules, opens the window with Start, scripts
// dialog answers ahead of time and then checks the status panel, the dialogs shown and the
// module's memory and command log. The log is counted by command code; kWriteMemory is the code
// treated as a memory write. Tests that edit the map's structure let go of the window's views
// first and show the map again afterwards.
constexpr int kWriteMemory = 0x0004;

// Records every text panel 1 shows: the status bar repaints at each one.
class PanelHistory : public QObject {
 public:
  // Installs itself as an event filter on the status bar, so every paint of the bar is seen here
  // before the bar handles it.
  explicit PanelHistory(TStatusBar* bar) : bar_(bar) { bar_->installEventFilter(this); }
  // Each distinct run of panel-1 text, in order; clear it before an action to see only that
  // action's texts.
  QStringList texts;

 protected:
  // Samples panel 1 on each paint, because each new text makes the bar repaint. Returning false
  // lets the paint go on.
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched == bar_ && event->type() == QEvent::Paint) {
      const QString text = bar_->PanelText(1);
      // Only a change from the last recorded text is kept, so several repaints with the same text
      // add one entry.
      if (texts.isEmpty() || texts.last() != text) texts << text;
    }
    return false;
  }

 private:
  TStatusBar* bar_;
};

// Fixture that points settings at a temporary directory and routes HID traffic to world_. The
// window itself is made in Start, or directly by a test that needs no network.
class TransferTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(settings_dir_.isValid());
    ASSERT_TRUE(documents_.isValid());
    // User-scope INI settings go under the temporary directory, so the window's settings and
    // SetOverride never touch the real user settings.
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, settings_dir_.path());
    // The backend in place before the test is kept so TearDown can put it back after world_ has
    // been in its place.
    previous_backend_ = platform::GetHidBackend();
    world_.InstallAsHidBackend();
    SetSimulatedModules(true);
  }
  void TearDown() override {
    // The panel recorder goes first because it watches the form's status bar; then the form; then
    // the position chooser and HID backend that the tests replaced.
    history_.reset();
    form_.reset();
    SetPositionChooser(nullptr);
    platform::SetHidBackend(previous_backend_);
    SetSimulatedModules(false);
  }

  // The single primary module that most tests add; tests copy and change it for extra positions or
  // map types.
  static sim::SimModuleConfig Primary() {
    sim::SimModuleConfig config;
    config.name = "primary";
    config.product_id = 0x502;
    return config;
  }
  // Writes an empty value under Overrides/<name> in the window's settings and syncs at once, so
  // the next check that reads it already sees it. The map-type test shows the effect: the refusal
  // becomes a Yes/No question.
  static void SetOverride(const char* name) {
    QSettings settings(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("Orvell Research Inc."),
                       QStringLiteral("Kor5Moto"));
    settings.setValue(QStringLiteral("Overrides/") + QString::fromLatin1(name), QString());
    settings.sync();
  }

  // Shown; the network became complete and its map was received.
  TFormMain& Start() {
    // Makes the window, starts recording panel 1, shows it and waits until it is exposed and its
    // network is connected, by which time the first map has been received.
    form_ = std::make_unique<TFormMain>();
    history_ = std::make_unique<PanelHistory>(form_->StatusBar());
    form_->show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(form_.get(), test_wait::kEventWaitMs));
    EXPECT_TRUE(QTest::qWaitFor([&] { return form_->NetworkConnected(); }, test_wait::kEventWaitMs));
    return *form_;
  }
  // Module 0 is the first module added, which is the primary in every test here.
  sim::SimModule& Module() { return world_.Module(0); }
  // Counts the memory-write entries in the primary's command log. Tests clear the log before an
  // action so the count covers only that action.
  int MemoryWrites() const {
    int n = 0;
    for (const auto& r : world_.Module(0).Log()) n += r.code == kWriteMemory ? 1 : 0;
    return n;
  }
  // Looks in the primary map's position `position` for the first table whose type letter matches.
  // Returns nullptr if the position is absent or holds no such table.
  map::TKorTableData* FirstTable(map::TKorMap& map, std::uint8_t letter, std::uint32_t position = 1) {
    map::TKorPosition* p = map.GetPrimaryMap()->Positions.Find(position);
    for (std::int32_t i = 0; p != nullptr && i < p->Tables.Count(); ++i) {
      if (p->Tables.Get(i)->GetTypeLetter() == letter) return p->Tables.Get(i);
    }
    return nullptr;
  }
  void ClickTable(map::TKorTableData* table) {
    app_test::ClickTreeTable(*form_, table);
  }
  // Runs the named action through TAction::Execute and returns its result; a disabled action
  // returns false, as the Get Table test checks.
  bool Execute(const char* action) {
    return form_->findChild<TAction*>(QString::fromLatin1(action))->Execute();
  }
  QString Panel1() const { return form_->StatusBar()->PanelText(1); }
  // The module's copy of the table: GetCellBytes bytes of simulated memory read from the table's
  // address.
  std::vector<std::uint8_t> ModuleCells(const map::TKorTableData& table) {
    return Module().ReadMemory(table.Address, static_cast<std::size_t>(table.GetCellBytes()));
  }
  // The window's copy of the same cells, in the same byte form, so it compares directly with
  // ModuleCells.
  static std::vector<std::uint8_t> Cells(const map::TKorTableData& table) {
    return {table.GetCells().begin(), table.GetCells().end()};
  }
  // Saves the map through the map manager and reads the file back, so two maps can be compared
  // byte for byte as files.
  static QByteArray FileOf(map::TKorMap& map, const QString& path) {
    map::TKorMapManager files;
    EXPECT_EQ(files.SaveToFile(map, path.toStdString()), 0);
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly));
    return file.readAll();
  }

  QTemporaryDir settings_dir_;
  QTemporaryDir documents_;
  platform::QtPlatformSession session_;
  platform::ScriptedDialogService dialogs_;
  // Built from documents_.path(), so documents_ must stay declared above shell_: members are made
  // in declaration order.
  platform::ScriptedShellService shell_{documents_.path(), QDir::tempPath()};
  std::shared_ptr<platform::HidBackend> previous_backend_;
  // Declared before form_, so the world is destroyed after the window even without TearDown's
  // reset.
  sim::SimWorld world_;
  std::unique_ptr<TFormMain> form_;
  std::unique_ptr<PanelHistory> history_;
};

// One round trip: the received map is shown in the tree, a cell is typed in the grid, the map is
// sent, then received again with the typed value intact.
TEST_F(TransferTest, TheMapArrivesIsEditedSentAndReceivedAgain) {
  world_.AddModule(Primary());
  TFormMain& form = Start();
  map::TKorMap* shown = form.DisplayedMap();
  EXPECT_EQ(Panel1(), "Map Received Successfully");
  EXPECT_EQ(shown->Source, map::kSourceNetwork);
  ASSERT_NE(form.DeviceMap(), nullptr);
  auto* tree = form.findChild<QTreeWidget*>(QStringLiteral("TreeView"));
  ASSERT_EQ(tree->topLevelItemCount(), 1);
  QTreeWidgetItem* root = tree->topLevelItem(0);
  EXPECT_EQ(root->text(0), "Device Network");
  ASSERT_GE(root->childCount(), 1);
  EXPECT_EQ(root->child(0)->text(0), "Map Position 1");
  EXPECT_EQ(root->child(0)->child(0)->text(0), "Primary Module");
  map::TKorTableData* fuel = FirstTable(*shown, map::kTableFuel);
  ASSERT_NE(fuel, nullptr);
  // Exactly one Fuel item in the whole tree, searched recursively, since the map has one fuel
  // table at position 1.
  EXPECT_EQ(tree->findItems("Fuel", Qt::MatchExactly | Qt::MatchRecursive).size(), 1);

  ClickTable(fuel);
  EXPECT_EQ(form.GridManager()->ShownTable(), fuel);
  EXPECT_TRUE(form.findChild<QAction*>(QStringLiteral("ActionGetTable"))->isEnabled());
  EXPECT_TRUE(form.findChild<QAction*>(QStringLiteral("ActionSetTable"))->isEnabled());

  // One cell typed, then Send Map.
  TOvStringGrid* grid = form.findChild<TOvStringGrid*>();
  ASSERT_NE(grid, nullptr);
  // The window has to be active for the key click to reach the grid and open its in-place editor.
  form.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&form, test_wait::kEventWaitMs));
  grid->setFocus();
  // Grid cell (2,2) is table cell (1,1): grid and table are offset by one in each direction, as
  // the value check after typing shows.
  grid->SetSelection({2, 2, 2, 2});
  QTest::keyClick(grid, Qt::Key_F2);
  ASSERT_NE(grid->InplaceEditor(), nullptr);
  grid->InplaceEditor()->setText(QStringLiteral("17"));
  EXPECT_EQ(fuel->GetValue(1, 1), 17);
  // Cleared so the recorded texts start with the send: "Sending Map...", at least one progress
  // text, then the success text.
  history_->texts.clear();
  ASSERT_TRUE(Execute("ActionSendMap"));
  EXPECT_EQ(Panel1(), "Map Sent Successfully");
  ASSERT_GE(history_->texts.size(), 3);
  EXPECT_EQ(history_->texts.first(), "Sending Map...");
  EXPECT_TRUE(history_->texts[1].startsWith("Sending Map... ("));
  EXPECT_EQ(history_->texts.last(), "Map Sent Successfully");
  // Progress is back at zero once the send has finished.
  EXPECT_EQ(form.Progress(), 0);

  // The window holds the map sent; the module holds its bytes.
  map::TKorTableData* sent = FirstTable(*form.DisplayedMap(), map::kTableFuel);
  ASSERT_NE(sent, nullptr);
  EXPECT_EQ(sent->GetValue(1, 1), 17);
  // Bytes in module memory equal the table's local cells, so the edit really reached the module.
  EXPECT_EQ(ModuleCells(*sent), Cells(*sent));
  EXPECT_EQ(form.TreeManager()->SelectedTable(), sent);
  EXPECT_EQ(form.GridManager()->ShownTable(), sent);
  EXPECT_EQ(form.DisplayedMap()->Source, map::kSourceNetwork);

  ASSERT_TRUE(Execute("ActionGetMap"));
  map::TKorTableData* again = FirstTable(*form.DisplayedMap(), map::kTableFuel);
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(again->GetValue(1, 1), 17);
  EXPECT_EQ(form.GridManager()->ShownTable(), again);
}

// No module is added, so the window has no network; Start is not used since it would wait for one.
// A table is added so that an unchanged map can be told apart from an emptied one.
TEST_F(TransferTest, GetMapWithoutANetworkKeepsTheMapAndShowsNoText) {
  form_ = std::make_unique<TFormMain>();
  form_->show();
  map::TKorDeviceMap* primary = form_->DisplayedMap()->GetPrimaryMap();
  map_test::AddTable(*primary, 1, map::kTableFuel, map_test::AddAxis(*primary, 1, map::kAxisRPM, 3),
                     map_test::AddAxis(*primary, 1, map::kAxisTPS, 3));
  form_->ActionGetMapExecute();
  EXPECT_FALSE(form_->DisplayedMap()->IsEmpty());
  EXPECT_EQ(Panel1(), "");
}

// A receive that fails partway must not replace the shown map, nor lose an edit made to it.
TEST_F(TransferTest, AGetMapThatFailsPartWayKeepsTheShownMapWithItsEdits) {
  world_.AddModule(Primary());
  TFormMain& form = Start();
  ClickTable(FirstTable(*form.DisplayedMap(), map::kTableFuel));
  // The memory reads of one whole receive.
  Module().ClearLog();
  ASSERT_TRUE(Execute("ActionGetMap"));
  ASSERT_EQ(Panel1(), "Map Received Successfully");
  int reads = 0;
  for (const auto& r : Module().Log()) reads += r.code == sim::kCodeReadMemory ? 1 : 0;
  ASSERT_GE(reads, 4);

  // One cell typed into the map just received.
  map::TKorMap* shown = form.DisplayedMap();
  map::TKorTableData* fuel = form.GridManager()->ShownTable();
  ASSERT_EQ(fuel, FirstTable(*shown, map::kTableFuel));
  TOvStringGrid* grid = form.findChild<TOvStringGrid*>();
  form.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
  grid->setFocus();
  grid->SetSelection({2, 2, 2, 2});
  QTest::keyClick(grid, Qt::Key_F2);
  ASSERT_NE(grid->InplaceEditor(), nullptr);
  grid->InplaceEditor()->setText(QStringLiteral("17"));
  ASSERT_EQ(fuel->GetValue(1, 1), 17);

  // The module is lost at the middle memory read of the next receive.
  sim::SimFault lost = sim::SimFault::Make(sim::SimFaultKind::kUnplug, sim::kCodeReadMemory);
  // Skips the first reads/2 memory reads, so with 8 reads the fault hits the 5th, partway through
  // the next receive.
  lost.skip = reads / 2;
  Module().AddFault(lost);
  history_->texts.clear();
  ASSERT_TRUE(Execute("ActionGetMap"));
  // On failure the recorded texts are joined with '|' so the whole sequence appears in the test
  // output.
  EXPECT_TRUE(history_->texts.contains("Error Receiving Map")) << history_->texts.join('|').toStdString();
  EXPECT_FALSE(history_->texts.filter("Receiving Map... (").isEmpty());

  // The map, its tree, its grid and its source are those before.
  EXPECT_EQ(form.DisplayedMap(), shown);
  EXPECT_EQ(shown->Source, map::kSourceNetwork);
  EXPECT_EQ(fuel->GetValue(1, 1), 17);
  EXPECT_EQ(form.TreeManager()->SelectedTable(), fuel);
  EXPECT_NE(form.TreeManager()->FindTableItem(fuel), nullptr);
  EXPECT_EQ(form.GridManager()->ShownTable(), fuel);
  EXPECT_EQ(grid->Cells(2, 2), "17");
  EXPECT_EQ(form.Progress(), 0);
}

// Sending a map whose map type differs from the module's: refused with an information box, or,
// with the override set, asked and sent on Yes.
TEST_F(TransferTest, AMapTypeOtherThanTheModulesIsRefusedUnlessOverridden) {
  world_.AddModule(Primary());
  TFormMain& form = Start();
  // The module's map type is 1; the map says 7.
  form.DisplayedMap()->GetPrimaryMap()->MapID = 7;
  Module().ClearLog();
  dialogs_.ExpectMessage(platform::mrOk);
  ASSERT_TRUE(Execute("ActionSendMap"));
  ASSERT_EQ(dialogs_.Boxes().size(), 1u);
  EXPECT_EQ(dialogs_.Boxes()[0].type, platform::TMsgDlgType::mtInformation);
  EXPECT_TRUE(dialogs_.Boxes()[0].text.endsWith("Device #1 vs. Map #7"));
  EXPECT_EQ(Panel1(), "Send Map Aborted - Invalid Map Type");
  // The refusal happens before any memory is written.
  EXPECT_EQ(MemoryWrites(), 0);

  SetOverride("Override Map Type");
  dialogs_.Clear();
  dialogs_.ExpectMessage(platform::mrYes);
  ASSERT_TRUE(Execute("ActionSendMap"));
  ASSERT_EQ(dialogs_.Boxes().size(), 1u);
  EXPECT_EQ(dialogs_.Boxes()[0].type, platform::TMsgDlgType::mtConfirmation);
  EXPECT_TRUE(dialogs_.Boxes()[0].text.endsWith("\r\n\r\nDo you wish to continue and send anyway?"));
  EXPECT_EQ(Panel1(), "Map Sent Successfully");
  EXPECT_GT(MemoryWrites(), 0);
}

// Fuel tables added at position 1 until the primary's tables hold `bytes`
// bytes in all.
void FillTableArea(map::TKorDeviceMap& primary, std::int64_t bytes) {
  // Bytes still to add; each added table counts rows * cols bytes, one per cell.
  std::int64_t rest = bytes - primary.GetTableBytes();
  // Each table gets a new header code, starting at 40.
  std::uint8_t code = 40;
  // Addresses of their own: copies find axes and tables by address.
  std::uint32_t address = 0x7000;
  // Adds an RPM axis, a TPS axis and a fuel table with a header, using three consecutive
  // addresses.
  const auto add = [&](int rows, int cols) {
    map::TKorAxis* y = map_test::AddAxis(primary, 1, map::kAxisRPM, rows, 500, 100, address++);
    map::TKorAxis* x = map_test::AddAxis(primary, 1, map::kAxisTPS, cols, 0, 1, address++);
    map_test::AddHeader(primary, map_test::AddTable(primary, 1, map::kTableFuel, y, x, address++), code++, 0);
    rest -= static_cast<std::int64_t>(rows) * cols;
  };
  while (rest >= 96 * 96) add(96, 96);
  if (rest >= 96) add(static_cast<int>(rest / 96), 96);
  if (rest > 0) add(1, static_cast<int>(rest));
}

// Table area full to exactly 100 % is sent; 246 bytes more, giving 101 %, stops the send with an
// error box before any write.
TEST_F(TransferTest, AMapFillingTheTableAreaExactlyIsSentAndOneByteMoreIsNot) {
  world_.AddModule(Primary());
  TFormMain& form = Start();
  form.Settings()->SetSendMapBackup(true);
  map::TKorMap* shown = form.DisplayedMap();
  // The views are let go before tables are added and the map is shown again after, so tree and
  // grid are rebuilt over the changed map.
  form.ReleaseMapViews();
  FillTableArea(*shown->GetPrimaryMap(), 24574);
  form.ShowMap(shown);
  // Table usage must read exactly 100 and header usage must stay within 100, so only the
  // table-area limit is under test.
  ASSERT_EQ(shown->GetTableMemoryUsage(), 100);
  ASSERT_LE(shown->GetHeaderMemoryUsage(), 100);
  ASSERT_TRUE(Execute("ActionSendMap"));
  EXPECT_EQ(Panel1(), "Map Sent Successfully");

  // Fetched again: the successful send can leave a different map on show.
  shown = form.DisplayedMap();
  form.ReleaseMapViews();
  // The total grows to 24820 bytes, 246 over the amount that filled the area exactly.
  FillTableArea(*shown->GetPrimaryMap(), 24574 + 246);  // 101 %
  form.ShowMap(shown);
  Module().ClearLog();
  dialogs_.ExpectMessage(platform::mrOk);
  ASSERT_TRUE(Execute("ActionSendMap"));
  ASSERT_EQ(dialogs_.Boxes().size(), 1u);
  EXPECT_EQ(dialogs_.Boxes()[0].type, platform::TMsgDlgType::mtError);
  EXPECT_EQ(dialogs_.Boxes()[0].text,
            "Unable to send map.                \r\nThe map is too large for the device memory.");
  EXPECT_EQ(Panel1(), "Send Map Aborted");
  EXPECT_EQ(MemoryWrites(), 0);
}

// A send refused at the third memory write leaves the displayed map, its source and the device map
// exactly as before.
TEST_F(TransferTest, AFailedSendChangesNeitherMap) {
  world_.AddModule(Primary());
  TFormMain& form = Start();
  const QString before = documents_.filePath("before.zvm");
  const QString after = documents_.filePath("after.zvm");
  // The map's saved file is the reference; after the failure it must save to the same bytes.
  const QByteArray saved = FileOf(*form.DisplayedMap(), before);
  const map::TKorMapSource source = form.DisplayedMap()->Source;
  map::TKorMap* device_map = form.DeviceMap();
  // RefuseAt(code, 2) lets two matching commands through and refuses the third.
  Module().AddFault(sim::SimFault::RefuseAt(kWriteMemory, 2));  // the 3rd memory write
  ASSERT_TRUE(Execute("ActionSendMap"));
  EXPECT_EQ(Panel1(), "Error Sending Map");
  EXPECT_EQ(FileOf(*form.DisplayedMap(), after), saved);
  EXPECT_EQ(form.DisplayedMap()->Source, source);
  EXPECT_EQ(form.DeviceMap(), device_map);
  EXPECT_EQ(form.Progress(), 0);
}

// A two-position module without the map-switch feature: the send offers to save position 2 to a
// file, removes it and sends position 1.
TEST_F(TransferTest, WithoutTheMapSwitchExtraPositionsAreOfferedForSavingAndRemoved) {
  auto config = Primary();
  config.image.positions = {"Street", "Track"};
  world_.AddModule(config);
  TFormMain& form = Start();
  ASSERT_FALSE(form.MapSwitchFeature());
  map::TKorMap* shown = form.DisplayedMap();
  ASSERT_EQ(shown->GetPrimaryMap()->Positions.Count(), 2);
  map::TKorTableData* track = FirstTable(*shown, map::kTableFuel, 2);
  ASSERT_NE(track, nullptr);
  track->SetValue(0, 0, 33);
  const auto track_cells = Cells(*track);

  const QString file = documents_.filePath("Korvane 5/track.zvm");
  dialogs_.ExpectMessage(platform::mrYes);
  // Two scripted answers in order: Yes to the save question, then this path for the file dialog.
  dialogs_.ExpectFile(file);
  ASSERT_TRUE(Execute("ActionSendMap"));
  ASSERT_EQ(dialogs_.Boxes().size(), 2u);
  EXPECT_EQ(dialogs_.Boxes()[0].text,
            "The device currently does not support multiple map positions.\r\nMap position 2 will be removed.\r\n"
            "Do you wish to save a copy?");
  // The second box is the file dialog, opened in the "Korvane 5" folder under the documents
  // directory.
  EXPECT_EQ(dialogs_.Boxes()[1].name, documents_.filePath("Korvane 5"));
  EXPECT_EQ(Panel1(), "Map Sent Successfully");

  // The file holds the former position 2 as its only position.
  map::TKorMap saved;
  map::TKorMapManager files;
  ASSERT_EQ(files.LoadFromFile(saved, file.toStdString()), 0);
  ASSERT_EQ(saved.GetPrimaryMap()->Positions.Count(), 1);
  map::TKorTableData* saved_fuel = FirstTable(saved, map::kTableFuel, 1);
  ASSERT_NE(saved_fuel, nullptr);
  EXPECT_EQ(Cells(*saved_fuel), track_cells);

  // The module holds position 1 only, and the tree shows it.
  ASSERT_TRUE(Execute("ActionGetMap"));
  EXPECT_EQ(form.DisplayedMap()->GetPrimaryMap()->Positions.Count(), 1);
  auto* tree = form.findChild<QTreeWidget*>(QStringLiteral("TreeView"));
  EXPECT_EQ(tree->topLevelItem(0)->childCount(), 1);
}

// With map switch on, a one-position map goes into the position the chooser returns, and the
// module's other position keeps its contents.
TEST_F(TransferTest, WithTheMapSwitchOnePositionGoesIntoThePositionChosen) {
  auto config = Primary();
  config.image.positions = {"Street", "Track"};
  world_.AddModule(config);
  TFormMain& form = Start();
  device::TKor5* driver = form.Network()->Primary->GetDriver();
  device::TFeatureConfig feature;
  // The feature record is read from the driver, changed in byte 4, written back, and the window
  // re-checks both features so its flags follow.
  ASSERT_EQ(driver->ReadFeatureConfig(feature.Data()), 0);
  // Map switch and auto tune: the map's auto-tune tables may stay.
  feature.SetU8(4, static_cast<std::uint8_t>(feature.U8(4) | 0x41));
  ASSERT_EQ(driver->WriteFeatureConfig(feature.Data()), 0);
  form.CheckAutoTuneFeature();
  form.CheckMapSwitchFeature();
  ASSERT_TRUE(form.MapSwitchFeature());

  // The displayed map: position 1 only, one cell changed.
  map::TKorMap* shown = form.DisplayedMap();
  form.ReleaseMapViews();
  // The displayed map keeps only position 1, whose fuel table then gets one changed cell.
  map::TKorMapBuilder().KeepOnlyPosition(*shown, 1);
  FirstTable(*shown, map::kTableFuel, 1)->SetValue(0, 0, 44);
  form.ShowMap(shown);
  const auto street_cells = Cells(*FirstTable(*shown, map::kTableFuel, 1));
  // Taken from the device map's position 1 before the send, to show that position 1 in the module
  // is untouched afterwards.
  const auto track_before = Cells(*FirstTable(*form.DeviceMap(), map::kTableFuel, 1));

  int asked = 0;
  // The chooser always answers position 2 and counts its calls; `maps` false is what this send
  // passes.
  SetPositionChooser([&](QWidget*, const QPoint&, bool maps) {
    EXPECT_FALSE(maps);
    ++asked;
    return 2;
  });
  ASSERT_TRUE(Execute("ActionSendMap"));
  EXPECT_EQ(asked, 1);
  EXPECT_EQ(Panel1(), "Map Sent Successfully");

  ASSERT_TRUE(Execute("ActionGetMap"));
  map::TKorMap* module_map = form.DisplayedMap();
  // The module still has two positions: 1 unchanged, 2 holding the sent cells.
  ASSERT_EQ(module_map->GetPrimaryMap()->Positions.Count(), 2);
  EXPECT_EQ(Cells(*FirstTable(*module_map, map::kTableFuel, 1)), track_before);
  EXPECT_EQ(Cells(*FirstTable(*module_map, map::kTableFuel, 2)), street_cells);
}

// The send strips position 2 and is then refused as too large; the tree left behind must still
// respond to clicks on every item.
TEST_F(TransferTest, ARefusedSendAfterStrippedPositionsLeavesATreeThatCanBeClicked) {
  auto config = Primary();
  config.image.positions = {"Street", "Track"};
  config.image.map_type = 1;
  world_.AddModule(config);
  TFormMain& form = Start();
  form.ReleaseMapViews();
  // 30000 bytes of tables make the map too large, so the send is refused after the strip question.
  FillTableArea(*form.DisplayedMap()->GetPrimaryMap(), 30000);
  form.ShowMap(form.DisplayedMap());
  // A table at position 2 is selected, so the selection points into the position the send removes.
  ClickTable(FirstTable(*form.DisplayedMap(), map::kTableFuel, 2));
  dialogs_.ExpectMessage(platform::mrNo);  // no copy of position 2
  dialogs_.ExpectMessage(platform::mrOk);  // too large
  ASSERT_TRUE(Execute("ActionSendMap"));
  EXPECT_EQ(Panel1(), "Send Map Aborted");
  // Position 2 is gone even though the send was aborted.
  EXPECT_EQ(form.DisplayedMap()->GetPrimaryMap()->Positions.Count(), 1);
  auto* tree = form.findChild<QTreeWidget*>(QStringLiteral("TreeView"));
  // Every item is scrolled into view so its rectangle is on screen, then clicked.
  for (QTreeWidgetItemIterator it(tree); *it != nullptr; ++it) {
    tree->scrollToItem(*it);
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, tree->visualItemRect(*it).center());
  }
  EXPECT_NE(form.TreeManager()->SelectedTable(), nullptr);
  // The clicks end on a table that belongs to the primary module.
  EXPECT_EQ(form.DisplayedMap()->GetTableModuleType(form.TreeManager()->SelectedTable()), map::kModulePrimary);
}

// Set Table writes the selected table to the module; Get Table brings the module's values back
// over a local change.
TEST_F(TransferTest, GetTableAndSetTableMoveTheSelectedTable) {
  world_.AddModule(Primary());
  TFormMain& form = Start();
  map::TKorTableData* fuel = FirstTable(*form.DisplayedMap(), map::kTableFuel);
  ASSERT_NE(fuel, nullptr);
  ASSERT_TRUE(Execute("ActionGetTable") == false);  // nothing selected: disabled
  ClickTable(fuel);
  fuel->SetValue(0, 0, 21);
  // The grid is refreshed from the table after the direct SetValue.
  form.GridManager()->ShowSelectedTable();
  Module().ClearLog();
  ASSERT_TRUE(Execute("ActionSetTable"));
  EXPECT_EQ(Panel1(), "Table Sent Successfully");
  EXPECT_EQ(ModuleCells(*fuel), Cells(*fuel));
  EXPECT_GT(MemoryWrites(), 0);

  // The module's value comes back over a local change.
  fuel->SetValue(0, 0, 5);
  // The local 5 is replaced by the 21 written earlier.
  ASSERT_TRUE(Execute("ActionGetTable"));
  EXPECT_EQ(Panel1(), "Table Received Successfully");
  EXPECT_EQ(fuel->GetValue(0, 0), 21);
  EXPECT_EQ(form.GridManager()->ShownTable(), fuel);
}

// CheckAutoTuneCompatibility when map and module disagree on the O2 sensor count, and when fuel
// tables need rebuilding for two sensors.
TEST_F(TransferTest, ARefusedSensorChangeEndsTheAutoTuneCheck) {
  world_.AddModule(Primary());
  TFormMain& form = Start();
  device::TKor5* driver = form.Network()->Primary->GetDriver();
  device::TFeatureConfig feature;
  ASSERT_EQ(driver->ReadFeatureConfig(feature.Data()), 0);
  // Sets the bits in feature byte 4 that this test needs for the auto-tune feature, then the
  // window re-checks it.
  feature.SetU8(4, static_cast<std::uint8_t>(feature.U8(4) | 0x40));
  ASSERT_EQ(driver->WriteFeatureConfig(feature.Data()), 0);
  form.CheckAutoTuneFeature();
  ASSERT_TRUE(form.AutoTuneFeature());
  ASSERT_TRUE(form.DisplayedMap()->GetPrimaryMap()->HasTable(1, map::kTableTargetAFR, map::kAxisRPM, map::kAxisTPS));
  auto record = form.O2SensorRecord();
  // Byte 4 of the O2 sensor record is the sensor count, as the sensor-count test reads it back;
  // the module now says 2.
  record[4] = 2;
  form.SetO2SensorRecord(record);

  // A 1-sensor map, a 2-sensor module: No to the sensor question ends the
  // check; the fuel question is not asked.
  auto copy = map::TKorMap::CreateCopy(*form.DisplayedMap());
  ASSERT_EQ(copy->GetPrimaryMap()->WidebandConfig.GetNumSensors(), 1);
  bool changed = false;
  dialogs_.ExpectMessage(platform::mrNo);
  EXPECT_FALSE(form.CheckAutoTuneCompatibility(*copy, changed));
  EXPECT_FALSE(changed);
  ASSERT_EQ(dialogs_.Boxes().size(), 1u);
  EXPECT_TRUE(dialogs_.Boxes()[0].text.contains("The map is set to use a single O2 sensor"));

  // A 2-sensor map with a shared fuel table: the fuel question; No refuses.
  copy->GetPrimaryMap()->WidebandConfig.SetNumSensors(2);
  ASSERT_EQ(copy->GetPrimaryMap()->GetTableLayout(1, map::kTableFuel, map::kAxisRPM, map::kAxisTPS),
            map::kLayoutBasic);
  dialogs_.Clear();
  dialogs_.ExpectMessage(platform::mrNo);
  EXPECT_FALSE(form.CheckAutoTuneCompatibility(*copy, changed));
  ASSERT_EQ(dialogs_.Boxes().size(), 1u);
  EXPECT_TRUE(dialogs_.Boxes()[0].text.startsWith("This map has incompatible fuel tables"));
  // Yes rebuilds them per cylinder.
  dialogs_.Clear();
  dialogs_.ExpectMessage(platform::mrYes);
  // Yes rebuilds the fuel tables and reports the map as changed; the layout becomes per cylinder,
  // with or without gear.
  EXPECT_TRUE(form.CheckAutoTuneCompatibility(*copy, changed));
  EXPECT_TRUE(changed);
  const map::TKorTableLayout layout =
      copy->GetPrimaryMap()->GetTableLayout(1, map::kTableFuel, map::kAxisRPM, map::kAxisTPS);
  EXPECT_TRUE(layout == map::kLayoutCylinder || layout == map::kLayoutCylinderGear);
}

// Answers a question like the scripted service, but pumps the event loop
// while it is "open", as a real box does.
class PumpingDialogs : public platform::ScriptedDialogService {
 public:
  // Called while the question is "open", before the scripted answer is given; tests use it to
  // post, pump events or remove modules meanwhile.
  std::function<void()> while_open;
  int MessageDlg(const QString& text, platform::TMsgDlgType type, platform::TMsgDlgButtons buttons,
                 const QString& caption = {}, QWidget* parent = nullptr) override {
    if (while_open) while_open();
    return ScriptedDialogService::MessageDlg(text, type, buttons, caption, parent);
  }
};

// --- A secondary module on CAN ---------------------------------------------------------

class SecondaryTest : public TransferTest {
 protected:
  // The primary on USB with the secondary as member; every position Basic.
  void AddNetwork() {
    // Writes a Network record on the primary naming member 2, then adds a CAN bus behind the
    // primary, giving a primary with one secondary.
    sim::SimModule& primary = world_.AddModule(Primary());
    network_test::WriteRecord(primary, "Network", network_test::NetworkRecord({2}));
    world_.AddCANBus(network_test::BusBehindPrimary(true, false));
  }
  // The secondary is found by its name in the world; the tests that call this have added it
  // through AddNetwork.
  sim::SimModule& Secondary() { return *world_.Find("secondary"); }
  // Like FirstTable, but in position 1 of the secondary map.
  static map::TKorTableData* SecondaryFuel(map::TKorMap& map) {
    map::TKorPosition* p = map.GetSecondaryMap()->Positions.Find(1);
    for (std::int32_t i = 0; p != nullptr && i < p->Tables.Count(); ++i) {
      if (p->Tables.Get(i)->GetTypeLetter() == map::kTableFuel) return p->Tables.Get(i);
    }
    return nullptr;
  }
};

// At a Basic position, Set Table writes the primary's table and the secondary's matching table
// follows; if no secondary table matches, the primary is written and an error is shown.
TEST_F(SecondaryTest, SetTableAtABasicPositionWritesThePrimaryThenTheSecondary) {
  AddNetwork();
  TFormMain& form = Start();
  ASSERT_TRUE(form.Network()->HasSecondary());
  map::TKorMap* shown = form.DisplayedMap();
  map::TKorTableData* fuel = FirstTable(*shown, map::kTableFuel);
  map::TKorTableData* follower = SecondaryFuel(*shown);
  ASSERT_NE(fuel, nullptr);
  ASSERT_NE(follower, nullptr);
  ASSERT_EQ(shown->GetPrimaryMap()->Positions.Find(1)->Mode, map::kPositionModeBasic);
  ClickTable(fuel);
  fuel->SetValue(2, 1, 31);
  form.GridManager()->ShowSelectedTable();
  ASSERT_TRUE(Execute("ActionSetTable"));
  EXPECT_EQ(Panel1(), "Table Sent Successfully");
  EXPECT_EQ(ModuleCells(*fuel), Cells(*fuel));
  // The follower took the typed value and the secondary's memory holds it.
  EXPECT_EQ(follower->GetValue(2, 1), 31);
  EXPECT_EQ(Secondary().ReadMemory(follower->Address, static_cast<std::size_t>(follower->GetCellBytes())),
            Cells(*follower));

  // Without a secondary table of the same identity: the primary's table is
  // written all the same, and the status tells of the failure.
  follower->SetGearFlag(5, follower->GetGearFlag(5) != 0 ? 0 : 1);
  fuel->SetValue(2, 1, 32);
  Module().ClearLog();
  dialogs_.ExpectMessage(platform::mrOk);  // the secondary cannot follow
  ASSERT_TRUE(Execute("ActionSetTable"));
  // The last box shows the sync error, while the panel reports the table send as failed.
  EXPECT_EQ(dialogs_.Boxes().back().text, "Error Sync'ing Map");
  EXPECT_EQ(Panel1(), "Error Sending Table");
  EXPECT_GT(MemoryWrites(), 0);
  EXPECT_EQ(ModuleCells(*fuel), Cells(*fuel));
}

// A map with its secondary tables cleared is sent after agreeing to Advanced mode; the module's
// secondary tables stay as they were.
TEST_F(SecondaryTest, AMapWithoutSecondaryTablesSendsTheDeviceMapsOnesInAdvancedMode) {
  AddNetwork();
  TFormMain& form = Start();
  // Taken from the device map before the send, to compare with what the module holds afterwards.
  const auto secondary_before = Cells(*SecondaryFuel(*form.DeviceMap()));
  map::TKorMap* shown = form.DisplayedMap();
  form.ReleaseMapViews();
  shown->GetSecondaryMap()->Clear();
  FirstTable(*shown, map::kTableFuel)->SetValue(0, 0, 12);
  form.ShowMap(shown);
  const auto primary_cells = Cells(*FirstTable(*shown, map::kTableFuel));

  dialogs_.ExpectMessage(platform::mrYes);
  ASSERT_TRUE(Execute("ActionSendMap"));
  ASSERT_EQ(dialogs_.Boxes().size(), 1u);
  EXPECT_TRUE(dialogs_.Boxes()[0].text.endsWith("Do you want to continue and set the SFM mode to 'advanced' for map "
                                                "position 1?"));
  EXPECT_EQ(Panel1(), "Map Sent Successfully");

  // Receiving again: position 1 is Advanced, the primary has the sent cells and the secondary
  // those from before.
  ASSERT_TRUE(Execute("ActionGetMap"));
  map::TKorMap* module_map = form.DisplayedMap();
  EXPECT_EQ(module_map->GetPrimaryMap()->Positions.Find(1)->Mode, map::kPositionModeAdvanced);
  EXPECT_EQ(Cells(*FirstTable(*module_map, map::kTableFuel)), primary_cells);
  ASSERT_NE(SecondaryFuel(*module_map), nullptr);
  EXPECT_EQ(Cells(*SecondaryFuel(*module_map)), secondary_before);
  auto* tree = form.findChild<QTreeWidget*>(QStringLiteral("TreeView"));
  EXPECT_EQ(tree->findItems("Secondary Module", Qt::MatchExactly | Qt::MatchRecursive).size(), 1);
}

// A pass that finds the secondary gone ends while the secondary question is
// open: the window hears of it only after Send Map, and the check finishes
// on the maps it began with.
TEST_F(SecondaryTest, APassEndingDuringTheSendIsHandledAfterIt) {
  // As in the previous test, the secondary tables are cleared so the send asks the Advanced-mode
  // question, where the pumping dialog acts.
  AddNetwork();
  TFormMain& form = Start();
  map::TKorMap* shown = form.DisplayedMap();
  form.ReleaseMapViews();
  shown->GetSecondaryMap()->Clear();
  form.ShowMap(shown);
  const map::TKorMap* device_map = form.DeviceMap();

  PumpingDialogs dialogs;
  bool pass_held = false;
  dialogs.while_open = [&] {
    // The secondary leaves the world while the question is open.
    ASSERT_TRUE(world_.RemoveModule("secondary"));
    // The window's timer starts no pass meanwhile; one started here ends,
    // and its end waits.
    ASSERT_FALSE(form.DevManager()->Running());
    // A pass is started by hand; its end is held, seen as a main-thread hold count above zero.
    ASSERT_EQ(form.DevManager()->Enumerate(), 0);
    pass_held = QTest::qWaitFor([] { return platform::MainThreadHold::Held() > 0; }, test_wait::kEventWaitMs);
    // A tick of the window's discovery timer comes and goes meanwhile.
    QSignalSpy ticks(form.findChild<QTimer*>(QStringLiteral("TimerEnumerate")), &QTimer::timeout);
    EXPECT_TRUE(QTest::qWaitFor([&] { return ticks.count() >= 1; }, test_wait::kEventWaitMs));
    // Still running after a timer tick: the pass's end has not been handled, and the window still
    // sees a connected secondary and the same device map.
    EXPECT_TRUE(form.DevManager()->Running());
    EXPECT_TRUE(form.Network()->HasSecondary());
    EXPECT_TRUE(form.Network()->Secondary->Connected);
    EXPECT_EQ(form.DeviceMap(), device_map);
  };
  dialogs.ExpectMessage(platform::mrYes);
  ASSERT_TRUE(Execute("ActionSendMap"));
  EXPECT_TRUE(pass_held);
  EXPECT_EQ(dialogs.Boxes().size(), 1u);
  // The map the check built still names the secondary, which is gone.
  EXPECT_EQ(Panel1(), "Error Sending Map");
  EXPECT_EQ(form.DeviceMap(), device_map);
  // Now the pass's end has been handled.
  EXPECT_FALSE(form.DevManager()->Running());
  EXPECT_EQ(platform::MainThreadHold::Held(), 0u);
}

// --- The O2 sensor count ------------------------------------------------------------

class SensorDialog : public TAutoTuneSensorDialog {
 public:
  // Returns the record the test set, so the window reads the test's sensor count from this dialog.
  std::array<std::uint8_t, 15> GetO2SensorRecord() const override { return record; }
  std::array<std::uint8_t, 15> record{};
};

// Three rounds of ChangeAutoTuneSensorCount: declined, a failed write and success. AbortApply
// tells the dialog whether to apply.
TEST_F(TransferTest, AChangedSensorCountRewritesTheDeviceMapOrAbortsTheDialog) {
  world_.AddModule(Primary());
  TFormMain& form = Start();
  SensorDialog dialog;
  dialog.record = form.O2SensorRecord();
  dialog.record[4] = 2;

  // Declined: nothing written.
  Module().ClearLog();
  dialogs_.ExpectMessage(platform::mrNo);
  // Answering No to the warning sets AbortApply and writes nothing.
  form.ChangeAutoTuneSensorCount(&dialog);
  EXPECT_TRUE(dialog.AbortApply);
  EXPECT_EQ(dialogs_.Boxes()[0].type, platform::TMsgDlgType::mtWarning);
  EXPECT_EQ(MemoryWrites(), 0);

  // A failed write: the dialog must not apply either.
  dialog.AbortApply = false;
  dialogs_.Clear();
  // The third memory write is refused: Yes to the question, OK to the error box, and the module's
  // sensor count stays 1.
  Module().AddFault(sim::SimFault::RefuseAt(kWriteMemory, 2));
  dialogs_.ExpectMessage(platform::mrYes);
  dialogs_.ExpectMessage(platform::mrOk);
  form.ChangeAutoTuneSensorCount(&dialog);
  EXPECT_TRUE(dialog.AbortApply);
  EXPECT_EQ(Panel1(), "Error Updating Device Map");
  EXPECT_EQ(dialogs_.Boxes()[1].text, "Error Updating Device Map");
  EXPECT_EQ(form.O2SensorRecord()[4], 1);

  // Done: both maps are the updated copy.
  dialog.AbortApply = false;
  dialogs_.Clear();
  // With faults cleared the same request succeeds, and both displayed and device maps show two
  // sensors.
  Module().ClearFaults();
  dialogs_.ExpectMessage(platform::mrYes);
  form.ChangeAutoTuneSensorCount(&dialog);
  EXPECT_FALSE(dialog.AbortApply);
  EXPECT_EQ(Panel1(), "Device Map Update Successful");
  EXPECT_EQ(form.O2SensorRecord()[4], 2);
  EXPECT_EQ(form.DisplayedMap()->GetPrimaryMap()->WidebandConfig.GetNumSensors(), 2);
  EXPECT_EQ(form.DeviceMap()->GetPrimaryMap()->WidebandConfig.GetNumSensors(), 2);
}

// --- Messages held during a map operation --------------------------------------------

TEST_F(TransferTest, WhatWorkersPostDuringASendWaitsUntilItEnds) {
  // The override turns the map-type mismatch below into a Yes/No question, so a box is open during
  // the send.
  world_.AddModule(Primary());
  SetOverride("Override Map Type");
  TFormMain& form = Start();
  form.DisplayedMap()->GetPrimaryMap()->MapID = 9;
  PumpingDialogs dialogs;
  std::vector<std::string> order;
  // While the box is open, two threads post to the main thread and events are pumped; the posts
  // must not run yet.
  dialogs.while_open = [&] {
    std::thread worker([] { platform::PostToMainThread([] {}); });
    worker.join();
    std::thread poster([&order] { platform::PostToMainThread([&order] { order.push_back("posted"); }); });
    poster.join();
    // Several rounds of event processing, so an unheld post would already have run and put
    // "posted" before "answered".
    for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
    order.push_back("answered");
    EXPECT_GE(platform::MainThreadHold::Held(), 1u);
    EXPECT_TRUE(form.MapOperationRunning());
  };
  dialogs.ExpectMessage(platform::mrNo);
  ASSERT_TRUE(Execute("ActionSendMap"));
  order.push_back("ended");
  // "posted" sits between "answered" and "ended": held posts run as the send ends, before Execute
  // returns.
  EXPECT_EQ(order, (std::vector<std::string>{"answered", "posted", "ended"}));
  EXPECT_FALSE(form.MapOperationRunning());
  EXPECT_EQ(platform::MainThreadHold::Held(), 0u);
}

}  // namespace
}  // namespace app
