/*
 * Tests the layout, values and display count of TDigitalGauge. Each test builds a gauge inside a
 * 400 by 300 parent that is shown but never reaches the screen. DialogGauge gives the gauge a
 * fixed size, title fraction, display count and spacing, and the layout numbers in DialogLayout
 * and NumberOfDisplays follow from those settings. Display reaches one of the gauge's indicators
 * by index.
 */
#include "controls/digital_gauge.h"

#include <QWidget>

#include <cmath>
#include <limits>
#include <memory>

#include <gtest/gtest.h>

namespace {

using namespace controls;
using platform::TColor;

class DigitalGaugeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    parent_ = std::make_unique<QWidget>();
    parent_->setAttribute(Qt::WA_DontShowOnScreen);
    parent_->resize(400, 300);
    gauge_ = new TDigitalGauge(parent_.get());
    parent_->show();
  }
  // The fuel adjustment dialog's gauge.
  void DialogGauge() {
    gauge_->resize(337, 49);
    gauge_->SetTitleSize(0.35);
    // Three displays 12 apart share 337 - 24 = 313 pixels. Integer division gives 104 each, and
    // the last display takes the extra pixel, so it is 105 wide.
    gauge_->SetNumIndicators(3);
    gauge_->SetIndicatorSpacing(12);
  }
  TOvLiquidIndicator* Display(int i) { return gauge_->Indicators().GetItem(i); }
  std::unique_ptr<QWidget> parent_;
  TDigitalGauge* gauge_ = nullptr;
};

TEST_F(DigitalGaugeTest, NewGauge) {
  EXPECT_EQ(gauge_->NumIndicators(), 1);
  EXPECT_EQ(gauge_->Indicators().Count(), 1);
  EXPECT_EQ(gauge_->Color(), platform::clBlack);
  EXPECT_EQ(gauge_->DigitForeColor(), TColor());
  EXPECT_EQ(Display(0)->NumberForeColor(), platform::clLime);
  EXPECT_EQ(Display(0)->DisplayKind(), TOvLiquidIndicator::dkString);
  EXPECT_EQ(gauge_->EditLabel()->objectName(), "SubLabel");
  EXPECT_EQ(gauge_->EditLabel()->Caption(), "Title");
  EXPECT_EQ(gauge_->EditLabel()->Font3DStyle(), TLMDLabel::tdShadow);
  EXPECT_EQ(gauge_->GetLMDFillObject()->GradientStyle(), TLMDFillObject::gstSquare);
  EXPECT_EQ(gauge_->GetLMDFillObject()->Colors(), 255);
}

TEST_F(DigitalGaugeTest, DialogLayout) {
  DialogGauge();
  // A title size of 0.35 of 49 gives 17 rows of title. The displays take the remaining 32, and
  // each starts 104 + 12 pixels after the one before.
  EXPECT_EQ(gauge_->TitleArea()->geometry(), QRect(0, 0, 337, 17));
  EXPECT_EQ(Display(0)->geometry(), QRect(0, 17, 104, 32));
  EXPECT_EQ(Display(1)->geometry(), QRect(116, 17, 104, 32));
  EXPECT_EQ(Display(2)->geometry(), QRect(232, 17, 105, 32));
  EXPECT_EQ(gauge_->EditLabel()->Font().Height(), 15);
  EXPECT_EQ(gauge_->EditLabel()->geometry(), QRect(0, 0, 337, 17));
  // A square title area.
  gauge_->resize(100, 100);
  gauge_->SetTitleSize(1.0);
  EXPECT_EQ(gauge_->EditLabel()->Font().Height(), 30);
}

TEST_F(DigitalGaugeTest, Values) {
  DialogGauge();
  gauge_->SetValue(1, 2.34);
  EXPECT_EQ(Display(1)->Indicatorstring(), "2.3");
  EXPECT_EQ(gauge_->GetValue(1), 2.34);
  // Indexes outside the three displays are ignored, and GetValue returns 0 for them.
  gauge_->SetValue(3, 7);
  gauge_->SetValue(-1, 7);
  EXPECT_EQ(gauge_->GetValue(3), 0);
  // The largest double and NaN both mean there is no value. The display shows a row of dashes and
  // GetValue then gives 0.
  for (double none : {std::numeric_limits<double>::max(), std::nan("")}) {
    gauge_->SetValue(1, 2.34);
    gauge_->SetValue(1, none);
    EXPECT_EQ(Display(1)->Indicatorstring(), "----------------");
    EXPECT_EQ(gauge_->GetValue(1), 0);
  }
  gauge_->SetValue(0, 1.25);
  // SetPrecision formats every display again from its stored value, including display 1, which
  // holds 0.
  gauge_->SetPrecision(2);
  EXPECT_EQ(Display(0)->Indicatorstring(), "1.25");
  EXPECT_EQ(Display(1)->Indicatorstring(), "0.00");
  // The digits take the band colour, Color1 being DigitForeColor.
  gauge_->SetDigitForeColor(platform::clRed);
  gauge_->SetValue(0, 5);
  EXPECT_EQ(Display(0)->NumberForeColor(), platform::clRed);
}

TEST_F(DigitalGaugeTest, NumberOfDisplays) {
  DialogGauge();
  gauge_->SetIndicatorStyle(isThick);
  gauge_->SetDigitBackColor(platform::clBlue);
  gauge_->SetNumDigits(6);
  TOvLiquidIndicator* first = Display(0);
  // Counts of 0 and 10 are refused, and 3 matches the current count. None of these rebuilds the
  // displays, so the first one stays the same object.
  for (int ignored : {0, 10, 3}) {
    gauge_->SetNumIndicators(ignored);
    EXPECT_EQ(gauge_->Indicators().Count(), 3);
    EXPECT_EQ(Display(0), first);
  }
  gauge_->SetNumIndicators(4);
  EXPECT_EQ(gauge_->Indicators().Count(), 4);
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(Display(i)->NumberBackColor(), platform::clBlue);
    EXPECT_EQ(Display(i)->SignNumber(), 6);
    // The new displays copy the gauge's back colour and digit count, but not the style set
    // earlier.
    EXPECT_EQ(Display(i)->IndicatorStyle(), isNormal);  // until the next SetIndicatorStyle
    EXPECT_EQ(Display(i)->Indicatorstring(), "0.0");
  }
  // The last of four displays ends at x = 336, the gauge's right edge.
  EXPECT_EQ(Display(3)->geometry().right(), 336);
  EXPECT_EQ(gauge_->Indicators().IndexOf(Display(2)), 2);
  // Adding a display that is already in the list returns its existing index.
  EXPECT_EQ(gauge_->Indicators().Add(Display(2)), 2);
}

}  // namespace
