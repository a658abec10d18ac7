/*
 * Tests the shared colour helpers. The light and dark shades add or subtract 0x20 per channel,
 * capped at 0 and 0xFF, including for system colours. Material tiles start at the corner. A
 * material image yields dark, light and shadow copies. The colour-scheme table returns rows, and
 * no row for an unknown scheme. Each test is independent, and the palette test restores the
 * application palette it changes.
 */
#include "controls/zo_indicator_colors.h"

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QPalette>

#include <gtest/gtest.h>

#include "platform/qt/qt_color.h"

namespace {

using namespace controls;
using platform::TColor;

TEST(ShadeTest, LightAndDarkSaturate) {
  auto rgb = TColor::FromRGB;
  EXPECT_EQ(GetLColor(rgb(0xF0F0F0)).ToRGB(), 0xFFFFFFu);
  EXPECT_EQ(GetLColor(rgb(0x102030)).ToRGB(), 0x304050u);
  EXPECT_EQ(GetDColor(rgb(0x102030)).ToRGB(), 0x000010u);
  // A system colour works on its current value.
  const QPalette saved = QApplication::palette();
  QPalette palette = saved;
  palette.setColor(QPalette::Active, QPalette::Button, QColor(0x10, 0x20, 0x30));
  QApplication::setPalette(palette);
  EXPECT_EQ(GetLColor(platform::clBtnFace).ToRGB(), 0x304050u);
  QApplication::setPalette(saved);
}

TEST(MaterialTest, TilesStartAtTheCorner) {
  // A 25 x 12 area tiled by 10 x 10 needs columns 0, 10, 20 and rows 0, 10, listed column by
  // column. A zero tile size yields no tiles.
  std::vector<platform::TPoint> tiles = MaterialTilePositions(25, 12, 10, 10);
  std::vector<platform::TPoint> expected = {{0, 0}, {0, 10}, {10, 0}, {10, 10}, {20, 0}, {20, 10}};
  EXPECT_EQ(tiles, expected);
  EXPECT_TRUE(MaterialTilePositions(25, 12, 10, 0).empty());
  EXPECT_TRUE(MaterialTilePositions(25, 12, 0, 10).empty());

  // Drawn tiled, the last column sticks out of the picture.
  QImage material(10, 10, QImage::Format_RGB32);
  material.fill(Qt::black);
  material.setPixelColor(0, 0, Qt::red);
  QImage picture(25, 12, QImage::Format_RGB32);
  picture.fill(Qt::white);
  {
    QPainter p(&picture);
    DrawLD(p, 25, 12, material, mmTile);
  }
  // The tile at (20, 10) is drawn whole, so its red corner lands inside the picture while its
  // other pixels fall outside.
  EXPECT_EQ(picture.pixelColor(20, 10), QColor(Qt::red));
  EXPECT_EQ(picture.pixelColor(24, 11), QColor(Qt::black));
  EXPECT_EQ(picture.pixelColor(10, 0), QColor(Qt::red));
}

TEST(MaterialTest, CopiesAreDarkLightAndShadow) {
  QImage back(4, 2, QImage::Format_RGB32);
  back.fill(QColor(0x50, 0x20, 0xF0));
  // msmDark copies shift by 0x40 per channel: 0x50 becomes 0x10 dark and 0x90 light. The shadow
  // shifts by 0x20 downwards, and with msmLight by 0x20 upwards: 0xF0 + 0x20 is capped at 0xFF.
  ZOMaterialCopies copies = SETLD(back, msmDark);
  ASSERT_EQ(copies.dark.size(), back.size());
  EXPECT_EQ(copies.dark.format(), QImage::Format_RGB888);
  EXPECT_EQ(copies.dark.pixelColor(3, 1), QColor(0x10, 0x00, 0xB0));
  EXPECT_EQ(copies.light.pixelColor(3, 1), QColor(0x90, 0x60, 0xFF));
  EXPECT_EQ(copies.shadow.pixelColor(0, 0), QColor(0x30, 0x00, 0xD0));
  EXPECT_EQ(SETLD(back, msmLight).shadow.pixelColor(0, 0), QColor(0x70, 0x40, 0xFF));
  // msmNone: the shadow copy equals the material.
  EXPECT_EQ(SETLD(back, msmNone).shadow.pixelColor(2, 1), QColor(0x50, 0x20, 0xF0));
  // A null image gives three empty copies.
  ZOMaterialCopies none = SETLD(QImage(), msmDark);
  EXPECT_FALSE(MaterialPresent(none.dark));
  EXPECT_FALSE(MaterialPresent(none.light));
  EXPECT_FALSE(MaterialPresent(none.shadow));
}

TEST(SchemeTest, TableRows) {
  auto silver = ColorSchemeColors(csSilver);
  ASSERT_TRUE(silver);
  EXPECT_EQ(silver->back.ToRGB(), 0xDDDDDDu);
  EXPECT_EQ(silver->number_fore.ToRGB(), 0x363636u);
  auto black = ColorSchemeColors(csBlack);
  ASSERT_TRUE(black);
  EXPECT_EQ(black->back, platform::clBlack);
  EXPECT_EQ(black->bevel, platform::clGray);
  EXPECT_EQ(black->number_back, platform::clBlack);
  EXPECT_EQ(black->number_fore, platform::clWhite);
  EXPECT_EQ(black->number_fore1.ToRGB(), 0xFF8000u);
  auto vorn = ColorSchemeColors(csVorn);
  ASSERT_TRUE(vorn);
  EXPECT_EQ(vorn->number_fore.ToRGB(), 0x76F3DAu);
  // A value outside the scheme enumeration gives an empty result.
  EXPECT_FALSE(ColorSchemeColors(static_cast<TZOColorScheme>(7)));
}

}  // namespace
