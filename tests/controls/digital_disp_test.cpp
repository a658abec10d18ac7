#include "controls/digital_disp.h"

#include <gtest/gtest.h>

#include "platform/number_text.h"

namespace {

using namespace controls;
using platform::TColor;

TColor At(const QImage& image, int x, int y) {
  const QRgb rgb = image.pixel(x, y);
  return TColor(static_cast<std::uint8_t>(qRed(rgb)), static_cast<std::uint8_t>(qGreen(rgb)),
                static_cast<std::uint8_t>(qBlue(rgb)));
}

int CountColor(const QImage& image, TColor color) {
  int n = 0;
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) n += At(image, x, y) == color ? 1 : 0;
  }
  return n;
}

// A readout as the trend chart sets one up: 0.1 of 320 pixels.
struct Readout {
  Readout() {
    disp.OnChange = [](DigitalDisp* d) { d->Build(); };
    disp.SetHeight(0.1);
    disp.SetReferenceSize(320);
  }
  DigitalDisp disp;
};

TEST(SingleDigitTest, Height32FollowsTheWorkedExample) {
  const SingleDigit d(32, platform::clNavy, platform::clAqua);
  EXPECT_EQ(d.GetStroke(), 2);
  EXPECT_EQ(d.DigitHeight(), 24);
  EXPECT_EQ(d.GetMargin(), 4);
  EXPECT_EQ(d.DigitWidth(), 18);
  const auto& seg = d.Segments();
  EXPECT_EQ((std::array{seg[0].X1, seg[0].Y1, seg[0].X2, seg[0].Y2}), (std::array{6, 2, 14, 2}));
  EXPECT_EQ((std::array{seg[6].X1, seg[6].Y1, seg[6].X2, seg[6].Y2}), (std::array{5, 12, 13, 12}));
  EXPECT_EQ((std::array{seg[3].X1, seg[3].Y1, seg[3].X2, seg[3].Y2}), (std::array{12, 22, 4, 22}));
  EXPECT_EQ(d.Minus().width(), 10);
  EXPECT_EQ(d.Point().width(), 4);
  EXPECT_EQ(d.Digit(8).size(), QSize(18, 24));
  // The 8 lights the top and middle segments, the 1 neither; the 1 lights
  // the upper right one.
  EXPECT_EQ(At(d.Digit(8), 10, 2), platform::clAqua);
  EXPECT_EQ(At(d.Digit(8), 9, 12), platform::clAqua);
  EXPECT_EQ(At(d.Digit(1), 10, 2), platform::clNavy);
  EXPECT_EQ(At(d.Digit(1), 9, 12), platform::clNavy);
  EXPECT_EQ(At(d.Digit(1), 15, 5), platform::clAqua);
  // The point: an ellipse in (1, 21)-(4, 24).
  EXPECT_EQ(At(d.Point(), 2, 22), platform::clAqua);
  EXPECT_EQ(At(d.Point(), 0, 18), platform::clNavy);
  EXPECT_EQ(At(d.Minus(), 5, 12), platform::clAqua);
  EXPECT_EQ(d.GetTextWidth("99.9", false), 66);
  EXPECT_EQ(d.GetTextWidth("-9e9,", true), 8 + 10 + 2 * 18);  // only digits and the separator count
}

TEST(SingleDigitTest, SmallHeightsDrawAOnePixelPointOrNothing) {
  const SingleDigit small(27, platform::clBlack, platform::clWhite);
  EXPECT_EQ(small.GetStroke(), 1);
  EXPECT_EQ(CountColor(small.Point(), platform::clWhite), 1);
  const SingleDigit none(1, platform::clBlack, platform::clWhite);
  EXPECT_TRUE(none.Digit(0).isNull());
  EXPECT_TRUE(none.Point().isNull());
}

TEST(DigitalDispTest, ReadoutPictureIsSizedForTheLongerLimitAndClampsItsValue) {
  Readout r;
  DigitalDisp& d = r.disp;
  EXPECT_EQ(d.PixelHeight(), 32);
  EXPECT_TRUE(d.Built());
  EXPECT_EQ(d.Picture().size(), QSize(66, 32));
  EXPECT_EQ(d.BorderWidth(), 2);
  // 88.8 at creation: the last 8 ends at the right margin, so its top segment
  // lies at x = 66 - 4 - 18 + 10.
  EXPECT_EQ(At(d.Picture(), 54, 6), platform::clAqua);
  d.SetValue(120);
  EXPECT_EQ(d.Value(), 99.9);
  d.SetValue(-3);
  EXPECT_EQ(d.Value(), 0);
  // 0.0: the middle segment of the last digit is dark, no minus sign.
  EXPECT_EQ(At(d.Picture(), 53, 16), platform::clNavy);
  EXPECT_EQ(At(d.Picture(), 9, 16), platform::clNavy);

  d.SetMinimum(-50);
  EXPECT_EQ(d.Picture().width(), 76);  // wider by the minus bitmap
  d.SetValue(-3);
  EXPECT_EQ(d.Value(), -3);
  EXPECT_EQ(At(d.Picture(), 4 + 5, 4 + 12), platform::clAqua);  // the minus at the left margin
}

TEST(DigitalDispTest, SettingsFireOnChangeOnlyWhenTheyChange) {
  DigitalDisp d;
  int changes = 0;
  d.OnChange = [&](DigitalDisp*) { ++changes; };
  d.SetFormat("#0.0");
  d.SetColorDigit(platform::clAqua);
  EXPECT_EQ(changes, 0);
  d.SetFormat(".000");
  d.SetColorBorder(platform::clRed);
  d.SetMaximum(50);
  EXPECT_EQ(changes, 3);
  EXPECT_EQ(d.Value(), 50);  // the new maximum is below the value
  d.SetValue(10);            // a value renders (builds the first time) without OnChange
  EXPECT_EQ(changes, 3);
  EXPECT_TRUE(d.Built());
}

TEST(DigitalDispTest, DecimalSeparatorIsTheProgramsSetting) {
  const char saved = platform::DecimalSeparator();
  platform::SetDecimalSeparator(',');
  Readout r;
  EXPECT_EQ(r.disp.Picture().width(), 66);  // "99,9": three digits and the separator
  EXPECT_EQ(At(r.disp.Picture(), 66 - 4 - 18 - 4 + 2, 4 + 22), platform::clAqua);  // the point of "88,8"
  platform::SetDecimalSeparator(saved);
}

}  // namespace
