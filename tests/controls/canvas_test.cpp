/*
 * Tests that TCanvas draws onto a QImage with the right and bottom edges left out for lines,
 * rectangles and text cells, and that clear pen and brush styles and clip regions behave. They
 * also check that TFont reports its changes and turns heights into Qt fonts, that system colours
 * follow the application palette, that TPanel paints its bevels and caption, and that streamed
 * properties equal to their stored default are refused. Each drawing test keeps its canvas inside
 * an inner block and reads pixels only after that block ends and the canvas is destroyed.
 */
#include "controls/canvas.h"

#include <QApplication>
#include <QFontMetrics>
#include <QImage>
#include <QPainter>
#include <QPalette>

#include <gtest/gtest.h>

#include "controls/form_stream.h"
#include "controls/panel.h"
#include "platform/qt/qt_color.h"

namespace {

using controls::TCanvas;
using platform::TColor;

// Every pixel starts white, so any pixel the canvas never touched reads back as clWhite.
QImage WhiteImage(int w, int h) {
  QImage image(w, h, QImage::Format_RGB32);
  image.fill(Qt::white);
  return image;
}

// Converts the pixel's QColor to a TColor so it can be compared directly with the platform colour
// constants.
TColor At(const QImage& image, int x, int y) { return platform::FromQColor(image.pixelColor(x, y)); }

// LineTo paints from the pen position up to but not including its end point, yet still moves the
// pen there. From (0,0) to (5,0) it paints x = 0 to 4, so (4,0) is black and (5,0) stays white.
TEST(CanvasTest, LineToLeavesOutItsEndPixel) {
  QImage image = WhiteImage(10, 10);
  {
    TCanvas canvas(&image);
    canvas.Pen().Color = platform::clBlack;
    canvas.MoveTo(0, 0);
    canvas.LineTo(5, 0);
    canvas.MoveTo(0, 2);
    // The diagonal from (0,2) to (4,6) passes through (3,5), but its end pixel (4,6) is left
    // unpainted.
    canvas.LineTo(4, 6);
    EXPECT_EQ(canvas.PenPos(), (platform::TPoint{4, 6}));
  }
  EXPECT_EQ(At(image, 0, 0), platform::clBlack);
  EXPECT_EQ(At(image, 4, 0), platform::clBlack);
  EXPECT_EQ(At(image, 5, 0), platform::clWhite);
  EXPECT_EQ(At(image, 3, 5), platform::clBlack);
  EXPECT_EQ(At(image, 4, 6), platform::clWhite);
}

TEST(CanvasTest, RectangleAndFillRectCoverRightAndBottomExclusive) {
  QImage image = WhiteImage(10, 10);
  {
    TCanvas canvas(&image);
    canvas.Pen().Color = platform::clBlack;
    canvas.Brush().Color = platform::clRed;
    // Rectangle draws a pen outline and fills the inside with the brush, covering x and y 0 to 3
    // only. So (3,3) is on the outline, (1,1) is red inside it, and both (4,4) and (3,4) stay
    // white.
    canvas.Rectangle(0, 0, 4, 4);
    canvas.Brush().Color = platform::clBlue;
    // FillRect uses only the brush and draws no outline; {6,6,8,8} covers 6 and 7, so (7,7) is
    // blue and (8,8) stays white.
    canvas.FillRect({6, 6, 8, 8});
  }
  EXPECT_EQ(At(image, 0, 0), platform::clBlack);
  EXPECT_EQ(At(image, 3, 3), platform::clBlack);
  EXPECT_EQ(At(image, 1, 1), platform::clRed);
  EXPECT_EQ(At(image, 4, 4), platform::clWhite);
  EXPECT_EQ(At(image, 3, 4), platform::clWhite);
  EXPECT_EQ(At(image, 7, 7), platform::clBlue);
  EXPECT_EQ(At(image, 8, 8), platform::clWhite);
}

TEST(CanvasTest, ClearBrushAndPenLeaveTheirPartsAlone) {
  QImage image = WhiteImage(10, 10);
  {
    TCanvas canvas(&image);
    canvas.Pen().Color = platform::clBlack;
    // With a clear brush, Rectangle draws only the outline, so (2,2) inside it stays white.
    canvas.Brush().Style = controls::bsClear;
    canvas.Rectangle(0, 0, 6, 6);
    // With a clear pen, the later LineTo along y = 8 leaves (3,8) white.
    canvas.Pen().Style = controls::psClear;
    canvas.Brush().Style = controls::bsSolid;
    canvas.Brush().Color = platform::clRed;
    // A rectangle of zero width paints nothing, so the corner (0,0) keeps the black outline.
    canvas.FillRect({0, 0, 0, 5});  // empty
    canvas.MoveTo(0, 8);
    canvas.LineTo(9, 8);
  }
  EXPECT_EQ(At(image, 0, 0), platform::clBlack);
  EXPECT_EQ(At(image, 2, 2), platform::clWhite);
  EXPECT_EQ(At(image, 3, 8), platform::clWhite);
}

TEST(CanvasTest, ClipRegionsReplaceEachOther) {
  QImage image = WhiteImage(20, 20);
  // QRegion takes x, y, width and height. The shape is a bar 4 wide and 10 tall at the left,
  // joined to a bar 10 wide and 4 tall along y = 6 to 9. So (2,2) and (8,8) lie inside it, and
  // (8,2) does not.
  QRegion l_shape = QRegion(0, 0, 4, 10).united(QRegion(0, 6, 10, 4));
  {
    TCanvas canvas(&image);
    canvas.Brush().Color = platform::clRed;
    // This clip covers x and y 10 to 11 only, so the full-image fill reaches just (11,11).
    canvas.SetClipRegion(QRegion(10, 10, 2, 2));
    canvas.FillRect({0, 0, 20, 20});
    canvas.ClearClipRegion();
    // After ClearClipRegion, the L shape applies on its own. The two regions do not overlap, so if
    // they were combined, the second fill would paint nothing and (2,2) would stay white.
    canvas.SetClipRegion(l_shape);
    canvas.FillRect({0, 0, 20, 20});
    canvas.ClearClipRegion();
    canvas.Brush().Color = platform::clBlue;
    // With no clip left, the last pixel of the image can be painted, which (19,19) turning blue
    // shows.
    canvas.FillRect({19, 19, 20, 20});
  }
  EXPECT_EQ(At(image, 11, 11), platform::clRed);
  EXPECT_EQ(At(image, 2, 2), platform::clRed);
  EXPECT_EQ(At(image, 8, 8), platform::clRed);
  EXPECT_EQ(At(image, 8, 2), platform::clWhite);
  EXPECT_EQ(At(image, 15, 15), platform::clWhite);
  EXPECT_EQ(At(image, 19, 19), platform::clBlue);
}

TEST(CanvasTest, TextOutPlacesTheTopLeftOfTheCellOnTheBrush) {
  QImage image = WhiteImage(120, 40);
  int w = 0, h = 0;
  {
    TCanvas canvas(&image);
    canvas.Brush().Color = platform::clYellow;
    canvas.Font().SetColor(platform::clBlack);
    canvas.Font().SetSize(12);
    // TextOut puts the top-left corner of the text cell at (10,5) and fills that cell, TextWidth
    // wide and TextHeight tall, with the brush.
    canvas.TextOut(10, 5, QStringLiteral("W"));
    QFontMetrics fm(canvas.Font().ToQFont());
    w = canvas.TextWidth(QStringLiteral("W"));
    h = canvas.TextHeight(QStringLiteral("W"));
    EXPECT_EQ(w, fm.horizontalAdvance(QStringLiteral("W")));
    EXPECT_EQ(h, fm.height());
    // After TextOut, the pen moves right by the text width and stays on the same row.
    EXPECT_EQ(canvas.PenPos(), (platform::TPoint{10 + w, 5}));
  }
  // The cell is filled with the brush; nothing lies above or left of it.
  EXPECT_EQ(At(image, 10, 5), platform::clYellow);
  EXPECT_EQ(At(image, 9, 5), platform::clWhite);
  EXPECT_EQ(At(image, 10, 4), platform::clWhite);
  // The pixel just past the bottom-right corner of the cell lies outside it and stays white.
  EXPECT_EQ(At(image, 10 + w, 5 + h), platform::clWhite);
  bool ink = false;
  for (int y = 5; y < 5 + h; ++y)
    for (int x = 10; x < 10 + w; ++x) ink = ink || At(image, x, y) == platform::clBlack;
  EXPECT_TRUE(ink);
}

TEST(CanvasTest, TextRectFillsAndClipsToItsRectangle) {
  QImage image = WhiteImage(60, 30);
  {
    TCanvas canvas(&image);
    canvas.Brush().Color = platform::clAqua;
    canvas.Font().SetColor(platform::clBlack);
    // A negative height gives the characters' size, as the comment above
    // APositiveFontHeightIsTheCellsHeight explains.
    canvas.Font().SetHeight(-20);
    // Text starting left of the rectangle and running past its right side.
    canvas.TextRect({10, 5, 30, 25}, 0, 5, QStringLiteral("WWWWWW"));
  }
  // The rectangle's right and bottom edges are left out, so (10,24) and (29,5) are its last filled
  // pixels.
  EXPECT_EQ(At(image, 10, 24), platform::clAqua);
  EXPECT_EQ(At(image, 29, 5), platform::clAqua);
  // Nothing outside the rectangle, though the text runs there.
  for (int y = 0; y < 30; ++y) {
    EXPECT_EQ(At(image, 5, y), platform::clWhite) << y;
    EXPECT_EQ(At(image, 35, y), platform::clWhite) << y;
  }
}

TEST(CanvasTest, FontTellsItsOwnerOfChanges) {
  controls::TFont font;
  int changes = 0;
  font.OnChange = [&] { ++changes; };
  // SetSize sets both properties: size 10 reads back as height -13.
  font.SetSize(10);
  EXPECT_EQ(font.Height(), -13);
  EXPECT_EQ(font.Size(), 10);
  // Setting a size equal to the current one does not fire OnChange, so the count of 3 comes from
  // the first SetSize, SetStyle and SetColor.
  font.SetSize(10);
  font.SetStyle(controls::fsBold);
  font.SetColor(platform::clRed);
  EXPECT_EQ(changes, 3);
  controls::TFont other;
  other.SetName(QStringLiteral("DejaVu Serif"));
  // Assigning another font counts as one change and takes over its name and its style, so the bold
  // set earlier is gone.
  font = other;
  EXPECT_EQ(changes, 4);
  EXPECT_EQ(font.Name(), QStringLiteral("DejaVu Serif"));
  EXPECT_TRUE(font.ToQFont().bold() == false);
}

// A negative height is the characters' size; a positive one the whole
// cell's, so that a title given a height fits a place of that height.
TEST(CanvasTest, APositiveFontHeightIsTheCellsHeight) {
  // For each cell height, a positive height must give a Qt font whose line height lies between
  // cell - 2 and cell. A negative height must map exactly onto the pixel size.
  for (int cell : {8, 11, 19, 35}) {
    controls::TFont font;
    font.SetName(QStringLiteral("Microsoft Sans Serif"));
    font.SetStyle(controls::fsBold);
    font.SetHeight(cell);
    const int fitted = QFontMetrics(font.ToQFont()).height();
    EXPECT_LE(fitted, cell) << cell;
    EXPECT_GE(fitted, cell - 2) << cell;
    font.SetHeight(-cell);
    EXPECT_EQ(font.ToQFont().pixelSize(), cell);
  }
}

TEST(ColorToRGBTest, SystemColoursFollowThePalette) {
  // ColorToRGB reads clBtnFace from the Active Button palette colour each time it is called. The
  // saved palette is put back at the end so the tests that follow see the normal colours.
  const QPalette saved = QApplication::palette();
  QPalette palette = saved;
  palette.setColor(QPalette::Active, QPalette::Button, QColor(0x12, 0x34, 0x56));
  QApplication::setPalette(palette);
  EXPECT_EQ(platform::ColorToRGB(platform::clBtnFace).ToRGB(), 0x123456u);
  palette.setColor(QPalette::Active, QPalette::Button, QColor(0x65, 0x43, 0x21));
  QApplication::setPalette(palette);
  EXPECT_EQ(platform::ColorToRGB(platform::clBtnFace).ToRGB(), 0x654321u);
  EXPECT_EQ(platform::ToQColor(platform::clBtnFace), QColor(0x65, 0x43, 0x21));
  QApplication::setPalette(saved);
  // A fixed colour such as clRed is not taken from the palette.
  EXPECT_EQ(platform::ToQColor(platform::clRed), QColor(255, 0, 0));
}

QImage Render(QWidget& w) {
  QImage image(w.size(), QImage::Format_RGB32);
  // Magenta marks any pixel the widget does not paint.
  image.fill(Qt::magenta);
  w.render(&image);
  return image;
}

// A raised outer bevel is light on the top and left and dark on the bottom and right of the
// outermost ring. The lowered inner bevel, one pixel in, reverses this.
TEST(PanelTest, PaintsBevelsFaceAndCaption) {
  controls::TPanel panel;
  panel.resize(40, 30);
  panel.SetColor(platform::clSilver);
  panel.SetBevelOuter(controls::TPanel::bvRaised);
  panel.SetBevelInner(controls::TPanel::bvLowered);
  const TColor light = platform::ColorToRGB(platform::clBtnHighlight);
  const TColor dark = platform::ColorToRGB(platform::clBtnShadow);
  // The bevel checks can only tell the two bevels apart if these colours differ.
  ASSERT_NE(light, dark);
  QImage image = Render(panel);
  EXPECT_EQ(At(image, 5, 0), light);   // outer top
  EXPECT_EQ(At(image, 0, 5), light);   // outer left
  EXPECT_EQ(At(image, 5, 29), dark);   // outer bottom
  EXPECT_EQ(At(image, 39, 5), dark);   // outer right
  EXPECT_EQ(At(image, 5, 1), dark);    // inner top, lowered
  EXPECT_EQ(At(image, 38, 5), light);  // inner right
  EXPECT_EQ(At(image, 20, 15), platform::clSilver);
  // Two one-pixel bevels take 2 pixels off each side of the 40 by 30 panel, which leaves
  // {2,2,38,28}.
  EXPECT_EQ(panel.InnerRect(), (platform::TRect{2, 2, 38, 28}));

  panel.SetCaption(QStringLiteral("XX"));
  panel.Font().SetColor(platform::clBlack);
  QImage with_caption = Render(panel);
  int ink = 0;
  // Counts the pixels inside InnerRect that differ from the face colour; any such pixel can only
  // come from the caption.
  for (int y = 2; y < 28; ++y)
    for (int x = 2; x < 38; ++x) ink += At(with_caption, x, y) != platform::clSilver;
  EXPECT_GT(ink, 0);
}

// SetStreamedProperty returns true and sets the property only when the value differs from its
// stored default. The defaults here are bvRaised for BevelOuter and clBtnFace for Color.
TEST(FormStreamTest, SkipsValuesEqualToTheStoredDefault) {
  controls::TPanel panel;
  EXPECT_EQ(controls::StoredDefault(&panel, "BevelWidth"), QVariant(1));
  // Differing values are set, with enumerations given by ordinal.
  EXPECT_TRUE(controls::SetStreamedProperty(&panel, "BevelOuter", static_cast<int>(controls::TPanel::bvNone)));
  EXPECT_EQ(panel.BevelOuter(), controls::TPanel::bvNone);
  EXPECT_TRUE(controls::SetStreamedProperty(&panel, "Color", QVariant::fromValue(platform::clRed)));
  EXPECT_EQ(panel.Color(), platform::clRed);
  // A value equal to the default was never written to the form.
  EXPECT_FALSE(controls::SetStreamedProperty(&panel, "BevelOuter", static_cast<int>(controls::TPanel::bvRaised)));
  EXPECT_EQ(panel.BevelOuter(), controls::TPanel::bvNone);
  EXPECT_FALSE(controls::SetStreamedProperty(&panel, "Color", QVariant::fromValue(platform::clBtnFace)));
  EXPECT_EQ(panel.Color(), platform::clRed);
  // No default: an empty text is not written.
  EXPECT_FALSE(controls::SetStreamedProperty(&panel, "Caption", QString()));
  EXPECT_TRUE(controls::SetStreamedProperty(&panel, "Caption", QStringLiteral("Hi")));
  EXPECT_FALSE(controls::SetStreamedProperty(&panel, "NoSuchProperty", 3));
}

}  // namespace
