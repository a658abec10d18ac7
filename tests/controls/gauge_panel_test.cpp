/*
 * Tests TGaugePanel, which places a title strip holding a label next to or above a numeric
 * display. The tests check its defaults, its horizontal and vertical layouts, the count of layout
 * runs, how values are formatted, how a title too wide for its place is shrunk, and how title font
 * changes reach the label. Each gauge is built inside a shown parent that never reaches the
 * screen.
 */
#include "controls/gauge_panel.h"

#include <QFontMetrics>
#include <QMenu>
#include <QWidget>

#include <memory>

#include <gtest/gtest.h>

namespace {

using namespace controls;
using platform::TColor;

class GaugePanelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    parent_ = std::make_unique<QWidget>();
    parent_->setAttribute(Qt::WA_DontShowOnScreen);
    parent_->resize(400, 300);
    gauge_ = new TGaugePanel(parent_.get());
    parent_->show();
  }
  std::unique_ptr<QWidget> parent_;
  TGaugePanel* gauge_ = nullptr;
};

TEST_F(GaugePanelTest, NewGaugeHasItsParts) {
  EXPECT_EQ(gauge_->GetTitle(), "Title");
  EXPECT_EQ(gauge_->GetNumDigits(), 5);
  EXPECT_EQ(gauge_->GetDivision(), 0.8);
  EXPECT_EQ(gauge_->GetOrientation(), gpHorizontal);
  EXPECT_EQ(gauge_->GetPrecision(), 1);
  EXPECT_EQ(gauge_->GetColorFade(), TColor::FromRGB(0x808080));
  EXPECT_EQ(gauge_->GetNumberBackColor(), TColor::FromValue(1842976));
  EXPECT_EQ(gauge_->GetTitleFont().Color(), platform::clWhite);
  EXPECT_EQ(gauge_->TitleLabel()->parentWidget(), gauge_->TitleStrip());
  EXPECT_EQ(gauge_->Display()->OuterBevel(), bkNone);
  EXPECT_EQ(gauge_->Display()->InnerBevel(), bkNone);
  EXPECT_TRUE(gauge_->Caption().isEmpty());
}

TEST_F(GaugePanelTest, ThreeLayouts) {
  gauge_->resize(200, 40);
  // The horizontal layout gives the display the division of 0.8 of the width, 160 of 200 pixels,
  // on the right. The title strip takes the remaining 40 by 40 on the left.
  EXPECT_EQ(gauge_->Display()->geometry(), QRect(40, 0, 160, 40));
  EXPECT_EQ(gauge_->GetTitleFont().Height(), 11);
  EXPECT_EQ(gauge_->TitleLabel()->y(), 14);
  EXPECT_EQ(gauge_->TitleLabel()->width(), 40);
  EXPECT_EQ(gauge_->TitleStrip()->geometry(), QRect(0, 0, 40, 40));

  gauge_->resize(100, 60);
  EXPECT_EQ(gauge_->GetTitleFont().Height(), 12);

  gauge_->SetOrientation(gpVertical);
  gauge_->resize(100, 100);
  // In the vertical layout the division applies to the height. The display gets 80 of 100 rows at
  // the bottom, and the title strip gets the top 20.
  EXPECT_EQ(gauge_->Display()->geometry(), QRect(0, 20, 100, 80));
  EXPECT_EQ(gauge_->GetTitleFont().Height(), 20);
  EXPECT_EQ(gauge_->TitleLabel()->geometry().topLeft(), QPoint(0, 0));
  EXPECT_EQ(gauge_->TitleLabel()->width(), 100);
  EXPECT_EQ(gauge_->TitleStrip()->geometry(), QRect(0, 0, 100, 20));

  // No room for a title: the font stays as it was.
  gauge_->SetDivision(1.0);
  EXPECT_EQ(gauge_->GetTitleFont().Height(), 20);
}

TEST_F(GaugePanelTest, UnchangedValuesRunNoLayout) {
  gauge_->resize(200, 40);
  int layouts = gauge_->LayoutCount();
  // Each setter runs a layout only when its value changes. These four match the current values,
  // while the next three differ and add one layout each.
  gauge_->SetDivision(0.8);
  gauge_->SetColorFade(TColor::FromRGB(0x808080));
  gauge_->SetOrientation(gpHorizontal);
  gauge_->SetTitle("Title");
  EXPECT_EQ(gauge_->LayoutCount(), layouts);
  gauge_->SetTitle("RPM");
  gauge_->SetDivision(0.7);
  gauge_->SetColorFade(platform::clBlue);
  EXPECT_EQ(gauge_->LayoutCount(), layouts + 3);
  // A division of 0.7 of 200 pixels leaves the display 140 wide.
  EXPECT_EQ(gauge_->Display()->width(), 140);
}

TEST_F(GaugePanelTest, ValueFollowsPrecisionAndTextPassesUnchanged) {
  gauge_->SetPrecision(2);
  // The display text is the stored value formatted with the current precision. Changing the
  // precision formats the text again from the stored value, which keeps its full precision.
  gauge_->SetDisplayValue(3.14159);
  EXPECT_EQ(gauge_->GetDisplayString(), "3.14");
  gauge_->SetPrecision(1);
  EXPECT_EQ(gauge_->GetDisplayString(), "3.1");
  EXPECT_EQ(gauge_->GetDisplayValue(), 3.14159);
  // A text set directly is shown as it is and leaves the stored value unchanged.
  gauge_->SetDisplayString("OFF");
  EXPECT_EQ(gauge_->GetDisplayString(), "OFF");
  EXPECT_EQ(gauge_->GetDisplayValue(), 3.14159);
  // The text bypasses the display's bands: the digit colour stays.
  gauge_->SetColor1(platform::clRed);
  const TColor digits = gauge_->GetNumberForeColor();
  gauge_->Display()->SetRng1(0.5);
  gauge_->SetColor2(platform::clYellow);
  gauge_->SetDisplayValue(1);  // would be band 2 through the display's value handling
  gauge_->SetNumberForeColor(platform::clBlue);
  EXPECT_EQ(gauge_->GetNumberForeColor(), digits);
  gauge_->SetNumDigits(7);
  EXPECT_EQ(gauge_->Display()->SignNumber(), 7);
}

// The title font's height follows the layout; a title too wide for its
// place is drawn smaller, a short one at that height, and neither is cut.
TEST_F(GaugePanelTest, ATitleWiderThanItsPlaceIsDrawnSmaller) {
  gauge_->SetDivision(0.5);
  gauge_->resize(320, 66);
  const QFont full = gauge_->GetTitleFont().ToQFont();
  gauge_->SetTitle(QStringLiteral("RPM"));
  // A short title is drawn with the title font's own pixel size.
  EXPECT_EQ(gauge_->TitleLabel()->font().pixelSize(), full.pixelSize());
  gauge_->SetTitle(QStringLiteral("SFM Pulse Width (mS)"));
  const QFont shown = gauge_->TitleLabel()->font();
  EXPECT_LT(shown.pixelSize(), full.pixelSize());
  // The long title's label font is made smaller until the title's width fits inside the label.
  EXPECT_LE(QFontMetrics(shown).horizontalAdvance(gauge_->GetTitle()), gauge_->TitleLabel()->width());
  // The title font itself keeps the height the layout gave it.
  EXPECT_EQ(gauge_->GetTitleFont().ToQFont().pixelSize(), full.pixelSize());
  // Room again: the full height is back.
  gauge_->resize(800, 66);
  EXPECT_EQ(gauge_->TitleLabel()->font().pixelSize(), gauge_->GetTitleFont().ToQFont().pixelSize());
}

TEST_F(GaugePanelTest, TitleFontChangesReachTheLabel) {
  // GetTitleFont gives the gauge's own font, so changing its colour or style updates the label's
  // palette and font at once.
  gauge_->GetTitleFont().SetColor(platform::clYellow);
  EXPECT_EQ(gauge_->TitleLabel()->palette().color(QPalette::WindowText), QColor(255, 255, 0));
  gauge_->GetTitleFont().SetStyle(fsBold);
  EXPECT_TRUE(gauge_->TitleLabel()->font().bold());
  TFont font;
  font.SetColor(platform::clRed);
  // SetTitleFont takes on the given font's colour and passes it on to the label.
  gauge_->SetTitleFont(font);
  EXPECT_EQ(gauge_->TitleLabel()->palette().color(QPalette::WindowText), QColor(255, 0, 0));
}

}  // namespace
