/*
 * Tests a position indicator built from three panels: a frame placed on the owner widget, with a
 * range bar and a marker inside the frame. Each test sets the layout and scale through setters and
 * then reads the panel geometry. The cases cover clamped positions, an inverted range, an empty
 * scale, a negative width and an owner deleted before the indicator.
 */
#include "controls/indicators.h"

#include <QWidget>

#include <memory>

#include <gtest/gtest.h>

namespace {

using namespace controls;

class IndicatorTest : public ::testing::Test {
 protected:
  // WA_DontShowOnScreen lets show() mark the owner visible without a window on screen, so a child
  // panel can report isVisible.
  void SetUp() override {
    owner_ = std::make_unique<QWidget>();
    owner_->setAttribute(Qt::WA_DontShowOnScreen);
    owner_->resize(400, 100);
    owner_->show();
  }
  std::unique_ptr<QWidget> owner_;
};

TEST_F(IndicatorTest, PanelsStartEmptyWithTheirColours) {
  TPositionIndicator ind(owner_.get());
  EXPECT_EQ(ind.FramePanel()->parentWidget(), owner_.get());
  EXPECT_EQ(ind.BarPanel()->parentWidget(), ind.FramePanel());
  EXPECT_EQ(ind.MarkerPanel()->parentWidget(), ind.FramePanel());
  EXPECT_EQ(ind.FramePanel()->geometry(), QRect(0, 0, 0, 0));
  EXPECT_EQ(ind.FramePanel()->ColorFace(), platform::TColor::FromRGB(0x3A3A3A));
  EXPECT_EQ(ind.BarPanel()->ColorGrad(), platform::clRed);
  EXPECT_EQ(ind.MarkerPanel()->ColorFace(), platform::clLime);
  EXPECT_TRUE(ind.MarkerPanel()->isVisible());
}

TEST_F(IndicatorTest, ThrottleFrameRangeAndMarker) {
  TPositionIndicator ind(owner_.get());
  ind.SetLeft(10);
  ind.SetTop(20);
  ind.SetWidth(370);
  ind.SetHeight(28);
  ind.SetMax(5);
  ind.SetHigh(5);
  EXPECT_EQ(ind.FramePanel()->geometry(), QRect(10, 20, 370, 28));
  // The bar is 10 high and centred, so its top is (28 - 10) / 2 = 9. It spans the full 370 because
  // high equals max.
  EXPECT_EQ(ind.BarPanel()->geometry(), QRect(0, 9, 370, 10));
  ind.SetPosition(2.5);
  // The 10-wide marker travels over 370 - 10 = 360 pixels, so 360 * 2.5 / 5 = 180. Positions
  // outside 0..5 clamp to 0 and 360 below.
  EXPECT_EQ(ind.MarkerPanel()->geometry(), QRect(180, 0, 10, 28));
  ind.SetPosition(-1);
  EXPECT_EQ(ind.MarkerPanel()->x(), 0);
  ind.SetPosition(6);
  EXPECT_EQ(ind.MarkerPanel()->x(), 360);
}

TEST_F(IndicatorTest, RangeOnTheScale) {
  TPositionIndicator ind(owner_.get());
  ind.SetWidth(200);
  ind.SetHeight(30);
  ind.SetMax(100);
  ind.SetLow(25);
  ind.SetHigh(75);
  // Low 25 and high 75 of 100 on 200 pixels give x = 50 and width 100, and y is (30 - 10) / 2 =
  // 10. The marker at 50 sits at (200 - 10) * 50 / 100 = 95.
  EXPECT_EQ(ind.BarPanel()->geometry(), QRect(50, 10, 100, 10));
  ind.SetPosition(50);
  EXPECT_EQ(ind.MarkerPanel()->x(), 95);
  // High below low: the computed width is negative, the panel empty.
  ind.SetHigh(10);
  // -30 is the high end at 200 * 10 / 100 = 20 minus the low end at 50.
  EXPECT_EQ(ind.BarPlace().Right, -30);
  EXPECT_EQ(ind.BarPanel()->width(), 0);
  // Minimum equal to maximum: no bar, marker at the left.
  ind.SetMin(100);
  EXPECT_EQ(ind.BarPlace(), (platform::TRect{0, 10, 0, 10}));
  EXPECT_EQ(ind.MarkerPanel()->x(), 0);
  // A layout width below zero leaves the frame empty.
  ind.SetWidth(-5);
  EXPECT_EQ(ind.FramePanel()->width(), 0);
}

TEST_F(IndicatorTest, SurvivesItsOwnerGoingFirst) {
  auto ind = std::make_unique<TPositionIndicator>(owner_.get());
  // Deleting the owner also deletes the panels it parents, so FramePanel must read null and the
  // setters below must not touch freed panels.
  owner_.reset();
  EXPECT_EQ(ind->FramePanel(), nullptr);
  ind->SetWidth(100);
  ind->SetPosition(3);
  ind.reset();
}

}  // namespace
