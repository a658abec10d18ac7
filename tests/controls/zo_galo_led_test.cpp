/*
 * Tests the LED lamp widget: its default sunken rectangle and shading, a round form, rotation,
 * setter ranges and normalisation, the shading formulas, border bands, textures and the glow
 * overlay. Lamp() makes each lamp a shown child of a hidden parent at (50, 50). MainWindowLamp()
 * applies round-lamp settings through setters and then calls Loaded(), the order a streamed form
 * follows. Pixel checks read PaintBitmap, the picture the lamp keeps. A grab() of the widget or
 * parent confirms that this picture, and the glow, reach the screen.
 */
#include "controls/zo_galo_led.h"

#include <QImage>
#include <QWidget>

#include <cmath>
#include <limits>
#include <memory>

#include <gtest/gtest.h>

#include "platform/qt/qt_color.h"

namespace {

using namespace controls;
using platform::TColor;

TColor At(const QImage& image, int x, int y) { return platform::FromQColor(image.pixelColor(x, y)); }

class LampTest : public ::testing::Test {
 protected:
  void SetUp() override {
    parent_ = std::make_unique<QWidget>();
    parent_->setAttribute(Qt::WA_DontShowOnScreen);
    parent_->resize(300, 200);
    parent_->show();
  }
  TZOgaloLED* Lamp() {
    auto* led = new TZOgaloLED(parent_.get());
    // The fixed position fixes the glow overlay's geometry, which the glow test expects at the
    // lamp's corner minus the glow size.
    led->move(50, 50);
    led->show();
    return led;
  }
  // The main window's lamp as its form streams it.
  TZOgaloLED* MainWindowLamp() {
    TZOgaloLED* led = Lamp();
    led->SetLedClass(TZOgaloLED::zolcRound);
    led->SetGapColor(platform::clBlack);
    led->SetLedPlasticColor(TColor::FromValue(4276545));
    led->SetLedWidth(14);
    led->SetLedHeight(14);
    led->SetGaloSize(5);
    led->SetGaloIntensity(10);
    led->Loaded();
    return led;
  }
  std::unique_ptr<QWidget> parent_;
};

TEST_F(LampTest, NewLampIsSunkenRectangleWithItsShading) {
  TZOgaloLED* led = Lamp();
  // The default 22 x 12 lamp plus a 2-pixel border on each side gives the 26 x 16 window.
  EXPECT_EQ(led->size(), QSize(26, 16));
  EXPECT_EQ(led->LedWidth(), 22);
  EXPECT_EQ(led->LedHeight(), 12);
  const QImage& p = led->PaintBitmap();
  ASSERT_EQ(p.size(), QSize(26, 16));
  // The sunken border is dark on its top two rows and left side, and light on its bottom row and
  // right side.
  for (int x = 3; x < 23; ++x) {
    EXPECT_EQ(At(p, x, 0), TColor::FromRGB(0x606060)) << x;
    EXPECT_EQ(At(p, x, 1), TColor::FromRGB(0x606060)) << x;
    EXPECT_EQ(At(p, x, 15), TColor::FromRGB(0xA0A0A0)) << x;
  }
  for (int y = 3; y < 13; ++y) {
    EXPECT_EQ(At(p, 0, y), TColor::FromRGB(0x606060)) << y;
    EXPECT_EQ(At(p, 25, y), TColor::FromRGB(0xA0A0A0)) << y;
  }
  // Unlit red: half the red channel at most, no green or blue.
  for (int y = 2; y < 14; ++y)
    for (int x = 2; x < 24; ++x) {
      const TColor c = At(p, x, y);
      EXPECT_LE(c.Red(), 127);
      EXPECT_EQ(c.Green(), 0);
      EXPECT_EQ(c.Blue(), 0);
    }
  // The centre is at full brightness whatever the grain.
  for (std::uint32_t seed : {1u, 7u, 12345u}) {
    // Switching off and on again forces a repaint with the newly seeded grain. The centre pixel
    // must be the same for every seed.
    led->Grain().Seed(seed);
    led->SetLedOn(false);
    led->SetLedOn(true);
    EXPECT_EQ(At(led->PaintBitmap(), 13, 8), TColor(255, 0, 0));
    led->SetLedOn(false);
    EXPECT_EQ(At(led->PaintBitmap(), 13, 8), TColor(127, 0, 0));
  }
  // What reaches the screen is the picture.
  EXPECT_EQ(At(led->grab().toImage(), 13, 8), TColor(127, 0, 0));
}

TEST_F(LampTest, MainWindowLampIsRoundAndLightsGreen) {
  TZOgaloLED* led = MainWindowLamp();
  // A 14-pixel round lamp plus 2 border pixels on each side gives 18 x 18.
  EXPECT_EQ(led->size(), QSize(18, 18));
  // The lamp, gap and both borders are each outlined by 28 points.
  for (const TZOglPoly* poly : {&led->LedPoints(), &led->GapPoints(), &led->InnerBorderPoints(), &led->OuterBorderPoints()})
    EXPECT_EQ(poly->size(), 28u);
  // The round mask drops the window's corner but keeps the top edge at mid-width.
  EXPECT_FALSE(led->mask().contains(QPoint(0, 0)));
  EXPECT_TRUE(led->mask().contains(QPoint(9, 9)));
  EXPECT_TRUE(led->mask().contains(QPoint(9, 0)));
  led->SetLedOn(true);
  led->SetLedPlasticColor(TColor::FromValue(65280));
  EXPECT_EQ(At(led->PaintBitmap(), 9, 9), TColor(0, 255, 0));
}

TEST_F(LampTest, QuarterTurnSwapsSidesAndSizeFeedsBackIntoLamp) {
  TZOgaloLED* led = Lamp();
  // At 900 the 26 x 16 window turns to 16 x 26.
  led->SetAngle(900);
  EXPECT_EQ(led->size(), QSize(16, 26));
  // A resize maps back through the turn and the 2-pixel borders: width 20 - 4 = 16 becomes
  // LedHeight, and height 30 - 4 = 26 becomes LedWidth.
  led->resize(20, 30);
  EXPECT_EQ(led->LedHeight(), 16);
  EXPECT_EQ(led->LedWidth(), 26);
  EXPECT_EQ(led->size(), QSize(20, 30));
  // The "Width" property goes through the same mapping, giving 40 - 4 = 36.
  led->setProperty("Width", 40);
  EXPECT_EQ(led->LedHeight(), 36);
  EXPECT_EQ(led->GetWidth(), 40);
}

TEST_F(LampTest, SlantedLampRefusesSizeChanges) {
  TZOgaloLED* led = Lamp();
  led->SetAngle(450);
  const QSize slanted = led->size();
  EXPECT_EQ(slanted, QSize(30, 30));  // Round((26 + 16) / sqrt 2) each way
  // At 45 degrees neither the width and height setters nor resize change the window or the lamp's
  // stored size.
  led->SetWidth(60);
  led->SetHeight(60);
  EXPECT_EQ(led->size(), slanted);
  led->resize(50, 40);
  EXPECT_EQ(led->size(), slanted);
  EXPECT_EQ(led->LedWidth(), 22);
  EXPECT_EQ(led->LedHeight(), 12);
}

TEST_F(LampTest, SettersNormaliseOrIgnore) {
  TZOgaloLED* led = Lamp();
  struct Case {
    int set;
    int stored;
  };
  // Angles are brought into (-1800, 1800]. 3700 becomes 100, and both -1800 and -5400 become 1800.
  for (const Case& c : {Case{3700, 100}, Case{-1800, 1800}, Case{1800, 1800}, Case{-1799, -1799}, Case{-5400, 1800}}) {
    led->SetAngle(c.set);
    EXPECT_EQ(led->Angle(), c.stored) << c.set;
  }
  led->SetAngle(0);
  // Depth and intensity reject 0 and 11, and galo size rejects 50 and -1, so all three keep their
  // earlier values. A negative gap or lamp width is also rejected.
  led->SetLedPlasticDepth(0);
  led->SetLedPlasticDepth(11);
  EXPECT_EQ(led->LedPlasticDepth(), 5);
  led->SetGaloSize(50);
  led->SetGaloSize(-1);
  EXPECT_EQ(led->GaloSize(), 10);
  led->SetGaloIntensity(0);
  led->SetGaloIntensity(11);
  EXPECT_EQ(led->GaloIntensity(), 5);
  led->SetGap(-1);
  led->SetLedWidth(-3);
  EXPECT_EQ(led->Gap(), 0);
  EXPECT_EQ(led->LedWidth(), 22);
  // An unchanged value rebuilds nothing.
  const int pictures = led->PictureCount();
  led->SetLedPlasticColor(platform::clRed);
  led->SetLedOn(false);
  led->SetLedWidth(22);
  EXPECT_EQ(led->PictureCount(), pictures);
}

TEST_F(LampTest, ShadingFailsToZeroWithoutRoom) {
  // Ax + Ay <= 0: bands as thick as the lamp leave no room for shading.
  EXPECT_EQ(TZOgaloLED::PlasticBrightness(5, 5, 10, 10, 5, 5), 0);
  EXPECT_EQ(TZOgaloLED::PlasticBrightness(5, 5, 10, 10, 8, 5), 0);
  // At the centre of a 26 x 16 lamp with 2-pixel bands the shading is full.
  EXPECT_EQ(TZOgaloLED::PlasticBrightness(13, 8, 26, 16, 2, 5), 255);
  EXPECT_EQ(TZOgaloLED::GlowValue(0, 0, 0, 0, 5), 0);
  EXPECT_EQ(TZOgaloLED::GlowValue(10, 10, 20, 20, 10), 255);
  EXPECT_EQ(TZOgaloLED::GlowValue(10, 10, 20, 20, 5), 128);  // Round(127.5): ties to even
  EXPECT_EQ(TZOgaloLED::GlowValue(0, 0, 20, 20, 10), 0);
  // A lamp of size 0 is drawn without faults.
  TZOgaloLED* led = Lamp();
  led->SetOuterBorderStyle(TZOgaloLED::zoblsNone);
  // With no outer border, a 0 x 0 lamp gives a 0 x 0 window.
  led->SetLedWidth(0);
  led->SetLedHeight(0);
  EXPECT_EQ(led->size(), QSize(0, 0));
}

TEST_F(LampTest, BandsGapAndTextures) {
  TZOgaloLED* led = Lamp();
  led->SetGap(2);
  led->SetGapColor(platform::clBlue);
  led->SetOuterBorderStyle(TZOgaloLED::zoblsUp);
  // A 2-pixel gap plus the raised outer border add 4 to each side of 26 x 16.
  EXPECT_EQ(led->size(), QSize(30, 20));
  const QImage& p = led->PaintBitmap();
  EXPECT_EQ(At(p, 15, 0), TColor::FromRGB(0xA0A0A0));  // raised: top light
  EXPECT_EQ(At(p, 15, 19), TColor::FromRGB(0x606060));
  EXPECT_EQ(At(p, 15, 2), platform::clBlue);
  EXPECT_EQ(At(p, 2, 10), platform::clBlue);
  QImage texture(4, 4, QImage::Format_RGB32);
  texture.fill(QColor(100, 10, 200));
  led->SetBorderSubstance(texture);
  EXPECT_EQ(At(led->PaintBitmap(), 15, 2), TColor(100, 10, 200));  // the gap shows the texture
  // The bevel copies shift each channel by 64, capped at 0 and 255: (100, 10, 200) gives (164, 74,
  // 255) light and (36, 0, 136) dark.
  EXPECT_EQ(At(led->PaintBitmap(), 15, 0), TColor(164, 74, 255));  // light copy: +64
  EXPECT_EQ(At(led->PaintBitmap(), 15, 19), TColor(36, 0, 136));   // dark copy: -64
  // An empty image removes the texture, so the gap colour returns.
  led->SetBorderSubstance(QImage());
  EXPECT_EQ(At(led->PaintBitmap(), 15, 2), platform::clBlue);
  // A plastic texture replaces the plastic colour.
  led->SetLedOn(true);
  led->SetLedPlasticSubstance(texture);
  EXPECT_EQ(At(led->PaintBitmap(), 15, 10), TColor(100, 10, 200));
}

TEST_F(LampTest, GlowAddsAroundTheLitLampAndGoesWhenSwitchedOff) {
  // The black background makes added red measurable with no green.
  parent_->setStyleSheet("background: black");
  TZOgaloLED* led = MainWindowLamp();
  led->SetLedPlasticColor(platform::clRed);
  led->SetGaloON(true);
  // The overlay exists only after the lamp is lit, even with glow switched on.
  EXPECT_EQ(led->GlowOverlay(), nullptr);  // unlit: no glow
  led->SetLedOn(true);
  ASSERT_NE(led->GlowOverlay(), nullptr);
  EXPECT_TRUE(led->GlowOverlay()->isVisible());
  // The overlay is the 18-pixel lamp grown by the glow size of 5 on each side: at (45, 45), 28
  // across.
  EXPECT_EQ(led->GlowOverlay()->geometry(), QRect(45, 45, 28, 28));
  QImage screen = parent_->grab().toImage();
  // Left of the lamp, inside the glow: red added to black.
  const TColor beside = At(screen, 48, 59);
  EXPECT_GT(beside.Red(), 0);
  EXPECT_EQ(beside.Green(), 0);
  EXPECT_EQ(At(screen, 40, 59), platform::clBlack);
  // The overlay follows the lamp when it moves.
  led->move(100, 100);
  EXPECT_EQ(led->GlowOverlay()->geometry(), QRect(95, 95, 28, 28));
  // A glow size of 0 hides the overlay but leaves GaloON set, so size 5 shows it again.
  led->SetGaloSize(0);
  EXPECT_FALSE(led->GlowOverlay()->isVisible());
  EXPECT_TRUE(led->GaloON());
  led->SetGaloSize(5);
  EXPECT_TRUE(led->GlowOverlay()->isVisible());
  led->SetGaloON(false);
  EXPECT_FALSE(led->GlowOverlay()->isVisible());
  EXPECT_EQ(At(parent_->grab().toImage(), 98, 109), platform::clBlack);
}

}  // namespace
