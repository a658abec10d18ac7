/*
 * Tests a lamp that picks one of four bands by comparing a value with three ascending limits, each
 * band with its own colour and halo setting. The tests drive it through SetCurValue and the limit
 * setters. They then read the band, the lamp colour, the running average when averaging is on, and
 * a count of redrawn pictures.
 */
#include "controls/ov_led.h"

#include <QWidget>

#include <cmath>
#include <memory>

#include <gtest/gtest.h>

namespace {

using namespace controls;
using platform::TColor;

class ValueLampTest : public ::testing::Test {
 protected:
  void SetUp() override {
    window_ = std::make_unique<QWidget>();
    window_->setAttribute(Qt::WA_DontShowOnScreen);
    window_->resize(200, 100);
    panel_ = new QWidget(window_.get());
    panel_->setGeometry(20, 20, 100, 40);
    led_ = new TOvLED(panel_);
    window_->show();
  }
  std::unique_ptr<QWidget> window_;
  QWidget* panel_ = nullptr;
  TOvLED* led_ = nullptr;
};

TEST_F(ValueLampTest, ValueShowsTheBandItExceeds) {
  EXPECT_EQ(led_->GaloIntensity(), 10);
  led_->SetRng1(10);
  led_->SetRng2(20);
  led_->SetRng3(30);
  const TColor colours[] = {platform::clWhite, platform::clGreen, platform::clYellow, platform::clRed, platform::clBlue};
  led_->SetClr4(platform::clBlue);
  struct Case {
    double value;
    int band;
  };
  // A value equal to a limit stays in the band below it, so 10 is band 1 and 10.5 is band 2.
  // Values under the first limit fall to band 1, and so does NaN.
  for (const Case& c : {Case{10, 1}, Case{10.5, 2}, Case{20, 2}, Case{20.5, 3}, Case{31, 4}, Case{-5, 1},
                        Case{std::nan(""), 1}}) {
    led_->SetCurValue(c.value);
    EXPECT_EQ(led_->Band(), c.band) << c.value;
    EXPECT_EQ(led_->LedPlasticColor(), colours[c.band]) << c.value;
  }
}

TEST_F(ValueLampTest, LimitsBelowTheOneUnderThemAreReset) {
  led_->SetRng1(10);
  led_->SetRng2(20);
  led_->SetRng3(30);
  // Raising Rng1 to 25, above Rng2, resets Rng2 and Rng3 to 0. Only one limit then remains, so 40
  // lands in band 2.
  led_->SetRng1(25);
  EXPECT_EQ(led_->Range2(), 0);
  EXPECT_EQ(led_->Range3(), 0);
  led_->SetCurValue(40);
  EXPECT_EQ(led_->Band(), 2);

  led_->SetRng1(10);
  led_->SetRng2(20);
  // Rng3 at 15 is below Rng2 at 20 and is reset, leaving two limits, so 100 shows band 3. A NaN
  // limit is reset to 0 the same way.
  led_->SetRng3(15);
  EXPECT_EQ(led_->Range3(), 0);
  led_->SetCurValue(100);
  EXPECT_EQ(led_->Band(), 3);
  led_->SetRng2(std::nan(""));
  EXPECT_EQ(led_->Range2(), 0);
}

TEST_F(ValueLampTest, AveragingCountsTheEmptySlots) {
  led_->SetUseAveraging(true);
  led_->SetAveraging(4);
  // 21 and 0 are refused and the count stays 4. The window starts full of zeros: one 8 gives 8 / 4
  // = 2, and two give 16 / 4 = 4.
  led_->SetAveraging(21);
  led_->SetAveraging(0);
  EXPECT_EQ(led_->Averaging(), 4);
  led_->SetCurValue(8);
  EXPECT_EQ(led_->DisplayValue(), 2);
  led_->SetCurValue(8);
  EXPECT_EQ(led_->DisplayValue(), 4);
}

TEST_F(ValueLampTest, ChangesTheLampOnlyWhereTheBandDiffers) {
  led_->SetRng1(10);
  led_->SetClr2(platform::clGreen);  // bands 1 and 2 share a colour
  led_->SetHalo2On(true);
  led_->SetCurValue(5);
  EXPECT_EQ(led_->LedPlasticColor(), platform::clGreen);
  EXPECT_FALSE(led_->LedOn());
  // PictureCount counts lamp redraws. Repeating a value, or moving within band 1, must not redraw.
  int pictures = led_->PictureCount();
  led_->SetCurValue(5);
  led_->SetCurValue(6);
  EXPECT_EQ(led_->PictureCount(), pictures);
  led_->SetCurValue(15);  // same colour, lit: only LedOn switches
  EXPECT_TRUE(led_->LedOn());
  EXPECT_EQ(led_->PictureCount(), pictures + 1);
  EXPECT_EQ(led_->LedPlasticColor(), platform::clGreen);
}

TEST_F(ValueLampTest, NeverNarrowerThanTen) {
  led_->show();
  led_->SetWidth(5);
  EXPECT_EQ(led_->GetWidth(), 10);
  led_->setProperty("Height", 3);
  EXPECT_EQ(led_->property("Height").toInt(), 10);
  EXPECT_EQ(led_->LedHeight(), 6);
  // Width and Height both clamp to 10, and a plain resize is clamped the same way.
  led_->resize(4, 4);
  EXPECT_EQ(led_->GetWidth(), 10);
  EXPECT_EQ(led_->width(), 10);
}

}  // namespace
