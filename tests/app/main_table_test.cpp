/*
 * Checks the main table that CreateMainTable builds: the fixed look it has from the start, and how
 * ApplyTableRowHeight turns a setting number into a row height and a grid font size while leaving
 * the bold style as it is.
 */
#include "app/main_table.h"

#include <gtest/gtest.h>

#include <memory>

#include <tuple>
#include <vector>

namespace app {
namespace {

TEST(MainTableTest, TheRowHeightSettingSetsRowsAndFontAndIgnoresUnknownValues) {
  // Each tuple is setting, expected row height, expected font size. Settings 3 and -1 are outside
  // 0..2, so the row height falls back to 18 and the font size is compared with its value before
  // the call; the tuple's 7 is not used for them.
  const std::vector<std::tuple<int, int, int>> cases{{0, 15, 7}, {1, 20, 9}, {2, 35, 12}, {3, 18, 7}, {-1, 18, 7}};
  for (const auto& [setting, height, size] : cases) {
    std::unique_ptr<TStringGridPanel> table(CreateMainTable(nullptr));
    EXPECT_EQ(table->GetDefaultRowHeight(), 18);
    // Stops the case if the starting font differs, since the size comparison for unknown settings
    // rests on that starting font.
    ASSERT_EQ(table->GetGridFont().Height(), -9);
    const int size_before = table->GetGridFont().Size();
    ApplyTableRowHeight(*table, setting);
    EXPECT_EQ(table->GetDefaultRowHeight(), height) << setting;
    EXPECT_EQ(table->GetGridFont().Size(), setting >= 0 && setting <= 2 ? size : size_before) << setting;
    // Bold must survive every setting, the ignored ones included.
    EXPECT_EQ(table->GetGridFont().Style(), controls::fsBold) << setting;
  }
}

TEST(MainTableTest, TheMainTableCarriesTheWindowsValues) {
  std::unique_ptr<TStringGridPanel> table(CreateMainTable(nullptr));
  EXPECT_EQ(table->objectName(), QStringLiteral("Table"));
  EXPECT_EQ(table->GetXAxisTitle(), QStringLiteral("X AXIS"));
  EXPECT_EQ(table->GetYAxisTitle(), QStringLiteral("Y AXIS"));
  EXPECT_EQ(table->GetFixedColor(), TColor::FromValue(1776411));
  EXPECT_EQ(table->GetTextFixedColor(), platform::clWhite);
  EXPECT_EQ(table->GetGridOptions(), controls::goVertLine | controls::goHorzLine | controls::goRangeSelect);
  EXPECT_EQ(table->GetColCount(), 5);
  EXPECT_EQ(table->GetRowCount(), 5);
  EXPECT_EQ(table->GetDefaultColWidth(), 45);
  EXPECT_FALSE(table->GetEditEnable());
}

}  // namespace
}  // namespace app
