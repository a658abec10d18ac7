#pragma once

#include <QTest>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include "app/main_form.h"
#include "app/map_tree_view_manager.h"
#include "map/table_data.h"

namespace app_test {

// Picks a table in the main window's map tree with a click, as the tuner does.
inline void ClickTreeTable(app::TFormMain& form, const map::TKorTableData* table) {
  auto* tree = form.findChild<QTreeWidget*>(QStringLiteral("TreeView"));
  ASSERT_NE(tree, nullptr);
  QTreeWidgetItem* item = form.TreeManager()->FindTableItem(table);
  ASSERT_NE(item, nullptr);
  tree->scrollToItem(item);
  QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, tree->visualItemRect(item).center());
}

}  // namespace app_test
