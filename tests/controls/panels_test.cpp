/*
 * Tests three painted panels by grabbing each widget into an image and checking single pixels. The
 * first is a gradient panel inside a light and dark frame. The second is a fill panel whose fill
 * object picks a solid face, a stepped square gradient or a two-step horizontal one. The third is
 * a label whose caption takes fonts and colours from Qt and from the label itself, and can cast a
 * shadow.
 */
#include <QImage>
#include <QWidget>

#include <memory>

#include <gtest/gtest.h>

#include "controls/lmd_label.h"
#include "controls/lmd_panel_fill.h"
#include "controls/xi_panel.h"
#include "platform/qt/qt_color.h"

namespace {

using namespace controls;
using platform::TColor;

// FromQColor turns the pixel into the program's colour type, so it compares directly with the
// platform constants.
TColor At(const QImage& image, int x, int y) { return platform::FromQColor(image.pixelColor(x, y)); }

QImage Grab(QWidget& w) { return w.grab().toImage(); }

TEST(GradientPanelTest, RunsFromFaceToGradWithinALightAndDarkFrame) {
  TXiPanel panel;
  panel.resize(101, 20);
  panel.SetColorFace(TColor::FromRGB(0x000000));
  panel.SetColorGrad(TColor::FromRGB(0xC86400));
  panel.SetColorLight(platform::clWhite);
  panel.SetColorDark(platform::clBlue);
  QImage image = Grab(panel);
  EXPECT_EQ(At(image, 1, 10), TColor::FromRGB(0x020100));  // column 1 of 101: 200 * 1 / 100
  // Each channel goes from face to grad in proportion to column / 100. Column 50 gives 100 and 50
  // (0x64, 0x32), and column 99 gives 198 and 99.
  EXPECT_EQ(At(image, 50, 10), TColor::FromRGB(0x643200));
  EXPECT_EQ(At(image, 99, 10), TColor::FromRGB(0xC66300));
  // The top and left edges take the light colour, and the bottom and right edges the dark one.
  EXPECT_EQ(At(image, 50, 0), platform::clWhite);
  EXPECT_EQ(At(image, 0, 10), platform::clWhite);
  EXPECT_EQ(At(image, 50, 19), platform::clBlue);
  EXPECT_EQ(At(image, 100, 10), platform::clBlue);
  EXPECT_EQ(At(image, 100, 0), platform::clBlue);  // top-right corner: dark side

  // The vertical fill runs the same steps down the rows of the 101-high panel.
  panel.SetFillDirection(TXiPanel::fdVertical);
  panel.resize(20, 101);
  image = Grab(panel);
  EXPECT_EQ(At(image, 10, 50), TColor::FromRGB(0x643200));
  EXPECT_EQ(At(image, 10, 99), TColor::FromRGB(0xC66300));
}

TEST(FillPanelTest, SquareGradientRunsFromTheCentreToTheEdgesInItsSteps) {
  TLMDPanelFill panel;
  panel.resize(100, 40);
  panel.SetColor(platform::clBlue);
  EXPECT_EQ(At(Grab(panel), 50, 20), platform::clBlue);  // solid: the face colour
  panel.FillObject()->SetStyle(TLMDFillObject::sfGradient);
  panel.FillObject()->SetGradientStyle(TLMDFillObject::gstSquare);
  panel.FillObject()->SetColor(platform::clLime);
  panel.FillObject()->SetEndColor(platform::clBlack);
  // 255 colour steps. The square gradient puts the start colour at the centre and the end colour
  // on the whole border, corners included.
  panel.FillObject()->SetColors(255);
  QImage image = Grab(panel);
  EXPECT_EQ(At(image, 50, 20), platform::clLime);
  EXPECT_EQ(At(image, 0, 20), platform::clBlack);
  EXPECT_EQ(At(image, 50, 0), platform::clBlack);
  EXPECT_EQ(At(image, 99, 39), platform::clBlack);
  // Halfway out along either axis: the middle of the steps.
  const int g = At(image, 75, 20).Green();
  EXPECT_NEAR(g, 128, 3);
  EXPECT_NEAR(At(image, 50, 30).Green(), g, 10);

  TLMDFillObject other;
  other.SetStyle(TLMDFillObject::sfGradient);
  other.SetGradientStyle(TLMDFillObject::gstHorizontal);
  other.SetColor(platform::clRed);
  other.SetEndColor(platform::clBlack);
  // Two steps split the width in half, so column 49 has the start colour and column 50 the end
  // colour.
  other.SetColors(2);
  panel.SetFillObject(other);
  image = Grab(panel);
  EXPECT_EQ(At(image, 49, 5), platform::clRed);
  EXPECT_EQ(At(image, 50, 5), platform::clBlack);
  EXPECT_EQ(panel.FillObject()->Colors(), 2);
  // 1 and 256 are refused, leaving 2 steps.
  other.SetColors(1);
  other.SetColors(256);
  EXPECT_EQ(other.Colors(), 2);
}

// The caption takes the font set on the label or its parent, and the
// label's window-text colour while its font names no colour of its own.
TEST(LabelTest, CaptionIsDrawnInTheControlsFontAndTextColour) {
  QWidget parent;
  parent.setAttribute(Qt::WA_DontShowOnScreen);
  parent.resize(120, 30);
  QPalette black = parent.palette();
  black.setColor(QPalette::Window, Qt::black);
  parent.setPalette(black);
  parent.setAutoFillBackground(true);
  QFont bold = parent.font();
  bold.setBold(true);
  bold.setPixelSize(15);
  parent.setFont(bold);
  // The label takes the parent's bold 15-pixel font, and a pixel size reads back as a negative
  // height.
  auto* label = new TLMDLabel(&parent);
  label->setGeometry(0, 0, 120, 30);
  label->SetCaption("Mode");
  EXPECT_EQ(label->Font().Style(), fsBold);
  EXPECT_EQ(label->Font().Height(), -15);
  QPalette white = label->palette();
  white.setColor(QPalette::WindowText, Qt::white);
  // White window text on the parent's black background gives white caption pixels to count.
  label->setPalette(white);
  parent.show();
  auto count = [](const QImage& image, TColor c) {
    int n = 0;
    for (int y = 0; y < image.height(); ++y)
      for (int x = 0; x < image.width(); ++x) n += At(image, x, y) == c;
    return n;
  };
  EXPECT_GT(count(Grab(parent), platform::clWhite), 0);

  // Set on the label itself, and back from the label's own font.
  QFont italic = label->font();
  italic.setItalic(true);
  label->setFont(italic);
  EXPECT_EQ(label->Font().Style(), fsBold | fsItalic);
  // A negative height is a pixel size, so -20 sets pixelSize to 20.
  label->Font().SetHeight(-20);
  EXPECT_EQ(label->font().pixelSize(), 20);
  // A colour set on the font replaces the palette's text colour, so no white pixel remains.
  label->Font().SetColor(platform::clRed);
  EXPECT_GT(count(Grab(parent), platform::clRed), 0);
  EXPECT_EQ(count(Grab(parent), platform::clWhite), 0);
}

TEST(LabelTest, ShadowLiesOnePixelRightAndBelowUnderTheText) {
  QWidget parent;
  parent.setAttribute(Qt::WA_DontShowOnScreen);
  parent.resize(80, 40);
  parent.show();
  auto* label = new TLMDLabel(&parent);
  label->show();
  // alClient makes the label fill the parent and follow its resize.
  label->SetAlign(TLMDLabel::alClient);
  EXPECT_EQ(label->geometry(), QRect(0, 0, 80, 40));
  parent.resize(120, 50);
  EXPECT_EQ(label->geometry(), QRect(0, 0, 120, 50));
  label->SetAlignment(TLMDLabel::agCenter);
  label->SetCaption("|");
  label->Font().SetHeight(-30);
  label->Font().SetColor(platform::clWhite);
  label->SetShadowColor(platform::clRed);
  parent.setStyleSheet("background: black");
  auto count = [](const QImage& image, TColor c) {
    int n = 0;
    for (int y = 0; y < image.height(); ++y)
      for (int x = 0; x < image.width(); ++x) n += At(image, x, y) == c;
    return n;
  };
  QImage plain = Grab(parent);
  EXPECT_GT(count(plain, platform::clWhite), 0);
  EXPECT_EQ(count(plain, platform::clRed), 0);
  // tdShadow adds the red copy beneath the text, so the text keeps all its white pixels.
  label->SetFont3DStyle(TLMDLabel::tdShadow);
  QImage shadowed = Grab(parent);
  // Every red pixel has the text one pixel up and left of it.
  int red = 0;
  // Starting at 1 keeps x - 1 and y - 1 inside the image.
  for (int y = 1; y < shadowed.height(); ++y)
    for (int x = 1; x < shadowed.width(); ++x)
      if (At(shadowed, x, y) == platform::clRed) {
        ++red;
        EXPECT_EQ(At(plain, x - 1, y - 1), platform::clWhite) << x << "," << y;
      }
  EXPECT_GT(red, 0);
  EXPECT_EQ(count(shadowed, platform::clWhite), count(plain, platform::clWhite));
}

}  // namespace
