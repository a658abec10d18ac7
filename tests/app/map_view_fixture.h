#pragma once

// The main window's map tree and table grid on their own: a tree view, the
// main table panel and the title label, with their two managers, and small
// maps built with the map model.

#include <QApplication>
#include <QLabel>
#include <QTest>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <memory>

#include <gtest/gtest.h>

#include "app/kor_string_grid_manager.h"
#include "app/main_table.h"
#include "app/map_tree_view_manager.h"
#include "app/ov_string_grid.h"
#include "app/string_grid_panel.h"
#include "map/map.h"
#include "platform/qt/testing/scripted_dialog_service.h"
#include "tests/map/map_fixture.h"
#include "tests/platform_qt/event_wait.h"

namespace app_test {

// A table of the letter at the position of the device map, on an RPM axis
// of `rows` values (1000, 1500, ...) and an X axis of `cols` values of the
// kind (0, 2.5, 5, ...).
inline map::TKorTableData* AddTable(map::TKorDeviceMap& dm, std::uint32_t position, std::uint8_t letter,
                                    int cols = 4, int rows = 5, int x_kind = map::kAxisTPS) {
  map::TKorAxis* y = map_test::AddAxis(dm, position, map::kAxisRPM, rows, 1000, 500);
  map::TKorAxis* x = map_test::AddAxis(dm, position, x_kind, cols, 0, 2.5);
  return map_test::AddTable(dm, position, letter, y, x);
}

class MapViewTest : public ::testing::Test {
 protected:
  void SetUp() override {
    host_ = std::make_unique<QWidget>();
    host_->resize(900, 600);
    tree_view_ = new QTreeWidget(host_.get());
    tree_view_->setHeaderHidden(true);
    tree_view_->setGeometry(0, 0, 220, 600);
    label_ = new QLabel(host_.get());
    label_->setGeometry(230, 0, 600, 25);
    panel_ = CreateMainTable(host_.get());
    panel_->setGeometry(230, 30, 660, 560);
    tree_ = std::make_unique<app::TMapTreeViewManager>(tree_view_);
    grid_ = std::make_unique<app::TKorStringGridManager>(panel_, nullptr, tree_.get());
    grid_->SetTitleLabel(label_);
    grid_->Clear();
    host_->show();
    host_->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(host_.get(), test_wait::kEventWaitMs));
  }
  void TearDown() override {
    grid_.reset();
    tree_.reset();
    host_.reset();
  }

  static app::TStringGridPanel* CreateMainTable(QWidget* parent) { return app::CreateMainTable(parent); }
  app::TOvStringGrid* Grid() const { return panel_->Grid(); }

  // A click on the item in the tree view, as the user makes it.
  void Click(QTreeWidgetItem* item) {
    ASSERT_NE(item, nullptr);
    tree_view_->scrollToItem(item);
    const QPoint at = tree_view_->visualItemRect(item).center();
    QTest::mouseClick(tree_view_->viewport(), Qt::LeftButton, {}, at);
  }
  // Opens the editor on a body cell by typing into it.
  void TypeInto(int col, int row, const QString& text) {
    Grid()->setFocus();
    Grid()->SetSelection({col, row, col, row});
    Type(text);
  }
  // Keys go to whichever widget has the focus, as typing does.
  static void Type(const QString& text) {
    for (QChar c : text) QTest::keyClick(static_cast<QWidget*>(nullptr), c.toLatin1());
  }
  // The captions of the item's children in order.
  static QStringList Children(const QTreeWidgetItem* item) {
    QStringList captions;
    for (int i = 0; item != nullptr && i < item->childCount(); ++i) captions << item->child(i)->text(0);
    return captions;
  }
  QTreeWidgetItem* Root() const { return tree_view_->topLevelItem(0); }

  platform::ScriptedDialogService dialogs_;
  std::unique_ptr<QWidget> host_;
  QTreeWidget* tree_view_ = nullptr;
  QLabel* label_ = nullptr;
  app::TStringGridPanel* panel_ = nullptr;
  std::unique_ptr<app::TMapTreeViewManager> tree_;
  std::unique_ptr<app::TKorStringGridManager> grid_;
};

}  // namespace app_test
