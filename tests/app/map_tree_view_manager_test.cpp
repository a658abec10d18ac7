// The map tree: its nodes, their order, filter and colours, clicks, and the
// table selected again after the map is replaced.

#include "app/map_tree_view_manager.h"

#include <QDir>
#include <QImage>
#include <QKeyEvent>
#include <QMenu>
#include <QSettings>
#include <QTemporaryDir>

#include "app/main_form.h"
#include "app/main_image_list.h"
#include "app/merrow_entry.h"
#include "app_test_environment.h"
#include "map_view_fixture.h"
#include "platform/hid_backend.h"
#include "platform/qt/qt_main_thread.h"
#include "platform/qt/testing/scripted_shell_service.h"
#include "sim/sim_world.h"
#include "tests/platform_qt/event_wait.h"

namespace app {
namespace {

using app_test::AddTable;
using platform::TColor;

class MapTreeTest : public app_test::MapViewTest {};

// Positions are added as 2, 10, 1 but expected as 1, 10, 2, so position nodes are sorted by their
// caption text, not by number.
TEST_F(MapTreeTest, PositionsSortAsTextAndTheMapNodeNamesTheSource) {
  map::TKorMap map;
  map::TKorDeviceMap* primary = map.GetPrimaryMap();
  for (std::uint32_t position : {2u, 10u, 1u}) AddTable(*primary, position, map::kTableFuel);
  tree_->SetImages(CreateMainImageList());
  tree_->SetMapImageIndex(18);
  tree_->SetGroupImageIndex(21);

  const struct {
    map::TKorMapSource source;
    const char* file;
    const char* caption;
    int image;
  } cases[] = {
      {map::kSourceNetwork, "", "Device Network", 18},
      {map::kSourceNone, "", "Device Network", 18},
      {map::kSourceFile, "street.zvm", "street.zvm", 18},
      {map::kSourceFile, "OLD.OVM", "OLD.OVM", 24},
      {7, "", "???", 18},
  };
  // The same map object is handed to SetMap on every pass, so each pass checks that the root node
  // is rebuilt from the map's current source and file rather than kept from the previous pass.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.caption);
    map.Source = c.source;
    map.FileName = c.file;
    tree_->SetMap(&map);
    ASSERT_EQ(tree_view_->topLevelItemCount(), 1);
    EXPECT_EQ(Root()->text(0), QString::fromLatin1(c.caption));
    EXPECT_EQ(Root()->data(0, TMapTreeViewManager::kImageIndexRole).toInt(), c.image);
    EXPECT_FALSE(Root()->icon(0).isNull());
  }
  // The child checks run after the loop, against the last case's map; the position nodes do not
  // depend on the source.
  EXPECT_EQ(Children(Root()), (QStringList{"Map Position 1", "Map Position 10", "Map Position 2"}));
  QTreeWidgetItem* position = Root()->child(0);
  EXPECT_EQ(position->data(0, TMapTreeViewManager::kImageIndexRole).toInt(), 21);
  EXPECT_EQ(Children(position), QStringList{"Primary Module"});
  // A table sits two levels below its position: position, then module, then table.
  QTreeWidgetItem* fuel = position->child(0)->child(0);
  EXPECT_EQ(fuel->text(0), "Fuel");
  EXPECT_EQ(fuel->data(0, TMapTreeViewManager::kImageIndexRole).toInt(), 20);
  // Table nodes are either expanded or leaves, so nothing below a table starts hidden.
  EXPECT_TRUE(fuel->isExpanded() || fuel->childCount() == 0);
  EXPECT_TRUE(position->isExpanded());

  // A map with no tables produces no top-level item at all, not even the map node.
  map::TKorMap empty;
  tree_->SetMap(&empty);
  EXPECT_EQ(tree_view_->topLevelItemCount(), 0);
}

TEST_F(MapTreeTest, ModulesOfAPositionFollowItsMode) {
  map::TKorMap map;
  map.Source = map::kSourceNetwork;
  AddTable(*map.GetPrimaryMap(), 1, map::kTableFuel);
  AddTable(*map.GetPrimaryMap(), 2, map::kTableFuel);
  AddTable(*map.GetSecondaryMap(), 1, map::kTableFuel);
  AddTable(*map.GetSecondaryMap(), 2, map::kTableFuel);
  AddTable(*map.GetIgnitionMap(), 2, map::kTableIgnition);
  AddTable(*map.GetIgnitionMap(), 3, map::kTableIgnition);  // not a primary position: not listed
  // Position 1 in basic mode folds primary and secondary into one combined module node, while
  // position 2 in advanced mode lists each module separately, sorted as text, with ignition first
  // because the ignition map also holds position 2.
  map.GetPrimaryMap()->Positions.Find(1)->Mode = map::kPositionModeBasic;
  map.GetPrimaryMap()->Positions.Find(2)->Mode = map::kPositionModeAdvanced;
  tree_->SetMap(&map);
  EXPECT_EQ(Children(Root()), (QStringList{"Map Position 1", "Map Position 2"}));
  EXPECT_EQ(Children(Root()->child(0)), QStringList{"Primary & Secondary Module"});
  EXPECT_EQ(Children(Root()->child(1)), (QStringList{"Ignition Module", "Primary Module", "Secondary Module"}));

  // Basic mode without a secondary map is the primary alone.
  map.GetSecondaryMap()->Clear();
  // Once the secondary map is cleared, the basic-mode position shows only its primary module
  // instead of the combined node.
  tree_->SetMap(&map);
  EXPECT_EQ(Children(Root()->child(0)), QStringList{"Primary Module"});
}

TEST_F(MapTreeTest, AutoTuneTablesFollowTheFeatureTheSettingAndShowIntegrator) {
  map::TKorMap map;
  map.Source = map::kSourceNetwork;
  map::TKorDeviceMap* primary = map.GetPrimaryMap();
  for (auto letter : {map::kTableFuel, map::kTableTargetAFR, map::kTableIntegrator, map::kTableTrim,
                      map::kTableO2Offset}) {
    AddTable(*primary, 1, letter);
  }
  const QString kAFR = "Target AFR";
  const QString kInt = "Integrator";
  const QString kTrim = "Trim";
  // From the cases, the "Auto Tune" group appears when the feature or the setting is on, it holds
  // Integrator only when ShowIntegrator is true, and it and its tables are drawn in the disabled
  // colour exactly when the setting is on but the feature is off.
  const struct {
    bool feature, setting, integrator;
    QStringList tuning;  // under "Auto Tune"
    bool grey;
  } cases[] = {
      {false, false, true, {}, false},
      {false, true, false, {kAFR, kTrim}, true},
      {false, true, true, {kInt, kAFR, kTrim}, true},
      {true, false, false, {kAFR, kTrim}, false},
      {true, true, true, {kInt, kAFR, kTrim}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.feature << c.setting << c.integrator);
    tree_->ShowIntegrator = c.integrator;
    tree_->SetAutoTuneFeature(c.feature);
    tree_->SetShowAutoTune(c.setting);
    tree_->SetMap(&map);
    QTreeWidgetItem* module = Root()->child(0)->child(0);
    // Fuel and O2 are always listed, and "Auto Tune" goes first whenever the case expects any
    // tuning tables.
    QStringList expected{"Fuel", "O2"};
    if (!c.tuning.isEmpty()) expected.prepend("Auto Tune");
    QStringList shown = Children(module);
    // The O2 table sits in its sensor group; the others directly below.
    for (int i = 0; i < module->childCount(); ++i) {
      // Rows whose caption starts with "Sensor" are renamed to "O2" here, so the comparison does
      // not depend on the sensor group's own caption.
      if (module->child(i)->text(0).startsWith("Sensor")) shown[i] = "O2";
    }
    EXPECT_EQ(shown, expected);
    // The group is taken only if the first child is a non-table node captioned "Auto Tune";
    // otherwise it stays null, and every case without a group expects an empty tuning list.
    QTreeWidgetItem* group = TMapTreeViewManager::NodeOf(module->child(0))->Table == nullptr &&
                                     module->child(0)->text(0) == "Auto Tune"
                                 ? module->child(0)
                                 : nullptr;
    EXPECT_EQ(Children(group), c.tuning);
    for (int i = 0; group != nullptr && i < group->childCount(); ++i) {
      EXPECT_EQ(TMapTreeViewManager::NodeOf(group->child(i))->Color,
                c.grey ? TMapTreeViewManager::kDisabledColor : TMapTreeViewManager::kDefaultTextColor);
    }
    if (group != nullptr) {
      EXPECT_EQ(TMapTreeViewManager::NodeOf(group)->Color,
                c.grey ? TMapTreeViewManager::kDisabledColor : TMapTreeViewManager::kDefaultTextColor);
    }
  }
}

// The layout is 2 cylinders and 3 gears, and the flag indices are zero-based, so index 0 becomes
// "Cylinder 1" and "Gear 1" in the captions.
TEST_F(MapTreeTest, PerCylinderAndPerGearTablesGetTheirGroups) {
  map::TKorMap map;
  map.Source = map::kSourceNetwork;
  map::TKorDeviceMap* primary = map.GetPrimaryMap();
  map_test::SetLayout(*primary, 2, 3);
  map::TKorTableData* front = AddTable(*primary, 1, map::kTableFuel);  // cylinder 1, gear 1
  front->SetCylinderFlag(0, 1);
  front->SetGearFlag(0, 1);
  map::TKorTableData* rear = AddTable(*primary, 1, map::kTableFuel);  // cylinder 2, every gear
  rear->SetCylinderFlag(1, 1);
  for (int g = 0; g < 3; ++g) rear->SetGearFlag(g, 1);
  tree_->SetMap(&map);
  QTreeWidgetItem* module = Root()->child(0)->child(0);
  // The front table has one cylinder and one gear, so it is nested as Cylinder 1, then Gear 1,
  // then Fuel; the rear table covers all 3 gears, so it gets no gear node and sits directly under
  // Cylinder 2.
  EXPECT_EQ(Children(module), (QStringList{"Cylinder 1", "Cylinder 2"}));
  EXPECT_EQ(Children(module->child(0)), QStringList{"Gear 1"});
  EXPECT_EQ(Children(module->child(0)->child(0)), QStringList{"Fuel"});
  EXPECT_EQ(Children(module->child(1)), QStringList{"Fuel"});
}

TEST_F(MapTreeTest, OnlyAClickSelectsATableAndTheSelectedOneIsDrawnLimeAndBold) {
  map::TKorMap map;
  map.Source = map::kSourceNetwork;
  map::TKorTableData* fuel = AddTable(*map.GetPrimaryMap(), 1, map::kTableFuel);
  map::TKorTableData* o2 = AddTable(*map.GetPrimaryMap(), 1, map::kTableO2Offset);
  int selected = 0;
  int changed = 0;
  // The counters record how often each callback fires, so the steps below can tell a table
  // selection apart from a tree report.
  tree_->OnTableSelected = [&](TMapTreeViewManager*, map::TKorTableData*) { ++selected; };
  tree_->OnTreeChanged = [&](TMapTreeViewManager*) { ++changed; };
  tree_->SetMap(&map);
  QTreeWidgetItem* fuel_item = tree_->FindTableItem(fuel);
  QTreeWidgetItem* o2_item = tree_->FindTableItem(o2);

  // A click on a group node changes nothing but still reports the tree.
  Click(Root()->child(0));
  EXPECT_EQ(tree_->SelectedTable(), nullptr);
  EXPECT_EQ(changed, 1);
  Click(fuel_item);
  EXPECT_EQ(tree_->SelectedTable(), fuel);
  EXPECT_EQ(selected, 1);
  EXPECT_EQ(changed, 2);

  // The keyboard moves the highlight only.
  tree_view_->setFocus();
  // Key_Down moves the current item away from Fuel, yet the selected table and the selection count
  // stay the same.
  QTest::keyClick(tree_view_, Qt::Key_Down);
  EXPECT_NE(tree_view_->currentItem(), fuel_item);
  EXPECT_EQ(tree_->SelectedTable(), fuel);
  EXPECT_EQ(selected, 1);

  Click(o2_item);
  EXPECT_EQ(tree_->SelectedTable(), o2);
  EXPECT_EQ(selected, 2);
  // A double click reports the tree.
  const int before = changed;
  // The double click happens on the already selected O2 row; it must raise changed and keep O2
  // selected.
  QTest::mouseDClick(tree_view_->viewport(), Qt::LeftButton, {}, tree_view_->visualItemRect(o2_item).center());
  EXPECT_GT(changed, before);
  EXPECT_EQ(tree_->SelectedTable(), o2);

  TColor color;
  bool bold = false;
  // CustomDrawItem fills color and bold through its reference parameters: the selected table gets
  // the selection colour in bold, and any other table gets the default colour without bold.
  tree_->CustomDrawItem(o2_item, color, bold);
  EXPECT_EQ(color, TMapTreeViewManager::kSelectionColor);
  EXPECT_TRUE(bold);
  tree_->CustomDrawItem(fuel_item, color, bold);
  EXPECT_EQ(color, TMapTreeViewManager::kDefaultTextColor);
  EXPECT_FALSE(bold);

  // On screen: lime text in the selected row, none in the other.
  tree_view_->clearSelection();
  tree_view_->setCurrentItem(nullptr);
  const QImage image = tree_view_->viewport()->grab().toImage();
  const auto lime_pixels = [&](QTreeWidgetItem* item) {
    int n = 0;
    const QRect row = tree_view_->visualItemRect(item);
    for (int y = row.top(); y <= row.bottom(); ++y) {
      for (int x = row.left(); x <= row.right(); ++x) {
        const QColor c = image.pixelColor(x, y);
        // A pixel counts as lime when green is above 180 and red and blue are both below 90.
        if (c.green() > 180 && c.red() < 90 && c.blue() < 90) ++n;
      }
    }
    return n;
  };
  // More than 5 lime pixels are required in the selected row, so a few stray anti-aliased pixels
  // cannot pass the check.
  EXPECT_GT(lime_pixels(o2_item), 5);
  EXPECT_EQ(lime_pixels(fuel_item), 0);
}

TEST_F(MapTreeTest, ExpandAllAndCollapseAllReportTheTree) {
  map::TKorMap map;
  AddTable(*map.GetPrimaryMap(), 1, map::kTableFuel);
  tree_->SetMap(&map);
  int changed = 0;
  tree_->OnTreeChanged = [&](TMapTreeViewManager*) { ++changed; };
  tree_->CollapseAll();
  EXPECT_FALSE(Root()->isExpanded());
  tree_->ExpandAll();
  EXPECT_TRUE(Root()->child(0)->child(0)->isExpanded());
  // Each of CollapseAll and ExpandAll reports the tree once, giving 2.
  EXPECT_EQ(changed, 2);
}

TEST_F(MapTreeTest, SettersRebuildOnlyOnAChange) {
  map::TKorMap map;
  AddTable(*map.GetPrimaryMap(), 1, map::kTableFuel);
  tree_->SetMap(&map);
  QTreeWidgetItem* before = Root();
  // These setters receive values already in effect, so the root item pointer must stay the same;
  // only the real change to 21 below rebuilds the tree and shows up on the position node.
  tree_->SetShowAutoTune(false);
  tree_->SetAutoTuneFeature(false);
  tree_->SetMapImageIndex(-1);
  tree_->SetGroupImageIndex(-1);
  EXPECT_EQ(Root(), before);
  tree_->SetGroupImageIndex(21);
  EXPECT_EQ(Root()->child(0)->data(0, TMapTreeViewManager::kImageIndexRole).toInt(), 21);

  // 1776411 is 0x1B1B1B, so each of red, green and blue is 0x1B in the view's base palette colour.
  tree_->SetTreeColor(TColor::FromValue(1776411));
  EXPECT_EQ(tree_view_->palette().color(QPalette::Base), QColor(0x1B, 0x1B, 0x1B));
}

}  // namespace
}  // namespace app

// --- In the main window --------------------------------------------------------


namespace app {
namespace {

// Settings are redirected to a temporary directory, and the HID backend is replaced by a simulated
// world with one primary module; TearDown destroys the form before restoring the previous backend,
// so the form never outlives the simulated backend.
class MainWindowTreeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(settings_dir_.isValid());
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, settings_dir_.path());
    previous_backend_ = platform::GetHidBackend();
    world_.InstallAsHidBackend();
    SetSimulatedModules(true);
    sim::SimModuleConfig primary;
    primary.name = "primary";
    primary.product_id = 0x502;
    world_.AddModule(primary);
  }
  void TearDown() override {
    form_.reset();
    platform::SetHidBackend(previous_backend_);
    SetSimulatedModules(false);
  }

  QTemporaryDir settings_dir_;
  QTemporaryDir documents_dir_;  // the map backup made on connection goes here
  platform::QtPlatformSession session_;
  platform::ScriptedDialogService dialogs_;
  // shell_ is built from documents_dir_.path(), which relies on documents_dir_ being declared, and
  // so constructed, before it.
  platform::ScriptedShellService shell_{documents_dir_.path(), QDir::tempPath()};
  std::shared_ptr<platform::HidBackend> previous_backend_;
  sim::SimWorld world_;
  std::unique_ptr<TFormMain> form_;
};

TEST_F(MainWindowTreeTest, AClickedTableEnablesTheTableActionsAndThePopupFoldsTheTree) {
  form_ = std::make_unique<TFormMain>();
  TFormMain& form = *form_;
  form.show();
  // The test proceeds only after the form connects to the simulated module within the shared wait
  // limit.
  ASSERT_TRUE(QTest::qWaitFor([&] { return form.NetworkConnected(); }, test_wait::kEventWaitMs));
  auto* tree_view = form.findChild<QTreeWidget*>(QStringLiteral("TreeView"));
  auto* title = form.findChild<QLabel*>(QStringLiteral("LabelTableTitle"));
  auto* get_table = form.findChild<QAction*>(QStringLiteral("ActionGetTable"));
  auto* send_table = form.findChild<QAction*>(QStringLiteral("ActionSetTable"));

  // A fuel table is added to the map the form is already showing, the grid is emptied, and the
  // tree is rebuilt, so the table actions start out disabled.
  map::TKorMap* shown = form.DisplayedMap();
  map::TKorTableData* fuel = app_test::AddTable(*shown->GetPrimaryMap(), 1, map::kTableFuel);
  shown->Source = map::kSourceNetwork;
  form.GridManager()->Clear();
  form.TreeManager()->SetMap(shown);
  EXPECT_FALSE(get_table->isEnabled());

  QTreeWidgetItem* item = form.TreeManager()->FindTableItem(fuel);
  ASSERT_NE(item, nullptr);
  EXPECT_EQ(item->data(0, TMapTreeViewManager::kImageIndexRole).toInt(), 20);
  EXPECT_EQ(tree_view->topLevelItem(0)->data(0, TMapTreeViewManager::kImageIndexRole).toInt(), 18);
  // A real click on the table row must reach the grid, the title label and both table actions, not
  // just the tree manager.
  QTest::mouseClick(tree_view->viewport(), Qt::LeftButton, {}, tree_view->visualItemRect(item).center());
  EXPECT_EQ(form.GridManager()->ShownTable(), fuel);
  EXPECT_EQ(title->text(), TKorStringGridManager::GetTableTitle(*fuel));
  EXPECT_TRUE(get_table->isEnabled());
  EXPECT_TRUE(send_table->isEnabled());

  auto* popup = form.findChild<QMenu*>(QStringLiteral("PopupMenuTreeView"));
  ASSERT_NE(popup, nullptr);
  // The popup actions are found by object name and triggered directly, without opening the menu.
  for (QAction* action : popup->actions()) {
    if (action->objectName() == QLatin1String("CollapseAll1")) action->trigger();
  }
  EXPECT_FALSE(tree_view->topLevelItem(0)->isExpanded());
  for (QAction* action : popup->actions()) {
    if (action->objectName() == QLatin1String("ExpandAll1")) action->trigger();
  }
  EXPECT_TRUE(item->parent()->isExpanded());
  // The grid is cleared again so it no longer shows the added table when TearDown destroys the
  // form.
  form.GridManager()->Clear();
}

}  // namespace
}  // namespace app
