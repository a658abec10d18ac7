/*
 * Tests a segment display that shows either a value formatted to a precision or a caller's string,
 * coloured by the band the value falls in. The fixture builds each display either at run time or
 * from streamed form properties. It then flushes the posted repaint events, so the picture and the
 * polygon lists are rebuilt before any check. The tests cover formatting and rounding, band
 * colours, averaging, string mode, the automatic cell count, and which streamed properties keep
 * the constructor values.
 */
#include "controls/ov_liquid_indicator.h"

#include <QApplication>
#include <QWidget>

#include <cmath>
#include <limits>
#include <memory>

#include <gtest/gtest.h>

#include "controls/form_stream.h"
#include "platform/number_text.h"

namespace {

using namespace controls;
using platform::TColor;

class ValueDisplayTest : public ::testing::Test {
 protected:
  void SetUp() override {
    parent_ = std::make_unique<QWidget>();
    parent_->setAttribute(Qt::WA_DontShowOnScreen);
    parent_->resize(400, 200);
    parent_->show();
  }
  TOvLiquidIndicator* RunTime() {
    auto* d = new TOvLiquidIndicator(parent_.get());
    d->show();
    // Repaints are posted as NeedRepaintEvent. Sending them here rebuilds the picture
    // synchronously, so the tests read a current image.
    QCoreApplication::sendPostedEvents(d, TZOeverLiquidIndicator::NeedRepaintEvent());
    return d;
  }
  TOvLiquidIndicator* Loaded(StoredDefaultList properties) {
    auto* d = new TOvLiquidIndicator(parent_.get());
    d->show();
    // The streamed properties are applied after show() and before the repaint flush, so the
    // rebuilt picture reflects them.
    StreamIn(*d, properties);
    QCoreApplication::sendPostedEvents(d, TZOeverLiquidIndicator::NeedRepaintEvent());
    return d;
  }
  std::unique_ptr<QWidget> parent_;
};

TEST_F(ValueDisplayTest, NewDisplayShowsZeroWithItsPrecision) {
  TOvLiquidIndicator* d = RunTime();
  EXPECT_EQ(d->Indicatorstring(), "0.0");
  EXPECT_EQ(d->DisplayString(), "----");
  EXPECT_EQ(d->SignNumber(), 5);
  EXPECT_EQ(d->OuterBevel(), bkNone);
  EXPECT_EQ(d->BackColor(), platform::clBlack);
  EXPECT_EQ(d->NumberForeColor(), platform::clLime);
  EXPECT_EQ(d->Averaging(), 1);
  d->SetPrecision(3);
  EXPECT_EQ(d->Indicatorstring(), "0.000");
  d->SetPrecision(0);
  EXPECT_EQ(d->Indicatorstring(), "0");
  // A negative precision is raised to 0.
  d->SetPrecision(-2);
  EXPECT_EQ(d->Precision(), 0);
}

TEST_F(ValueDisplayTest, ValueTextRoundsHalvesDown) {
  TOvLiquidIndicator* d = RunTime();
  struct Case {
    int precision;
    double value;
    const char* text;
  };
  // Halves go to the lower digit: 1.25 gives 1.2, 2.5 gives 2, 3.5 gives 3 and 0.005 gives 0.00,
  // while 0.0051 rounds up. -0.04 rounds to zero and shows no sign. 1e20 is written out in full,
  // and NaN and the infinities appear as words.
  const Case cases[] = {{1, 1.21, "1.2"},  {1, 1.25, "1.2"},   {1, 1.26, "1.3"},    {1, -5.3, "-5.3"},
                        {1, 7, "7.0"},     {1, -0.06, "-0.1"},  {1, -0.04, "0.0"},   {0, 2.5, "2"},
                        {0, 3.5, "3"},     {2, 0.005, "0.00"},  {2, 0.0051, "0.01"}, {3, 12345.6789, "12345.679"},
                        {0, 1e20, "100000000000000000000"},     {1, std::nan(""), "NAN"},
                        {1, std::numeric_limits<double>::infinity(), "INF"},
                        {1, -std::numeric_limits<double>::infinity(), "-INF"}};
  for (const Case& c : cases) {
    d->SetPrecision(c.precision);
    d->SetCurValue(c.value);
    EXPECT_EQ(d->Indicatorstring(), c.text) << c.value << " with " << c.precision;
  }
}

TEST_F(ValueDisplayTest, UsesTheProgramDecimalSeparator) {
  TOvLiquidIndicator* d = RunTime();
  // The separator is program-wide, so the test puts '.' back afterwards. EXPECT_EQ does not return
  // early, so the reset runs even when the check fails. 3.25 shows its half rounded down.
  platform::SetDecimalSeparator(',');
  d->SetCurValue(3.25);
  EXPECT_EQ(d->Indicatorstring(), "3,2");
  platform::SetDecimalSeparator('.');
}

TEST_F(ValueDisplayTest, BandsFollowTheRangeLimits) {
  TOvLiquidIndicator* d = RunTime();
  d->SetRng1(10);
  d->SetRng2(20);
  d->SetRng3(30);
  struct Case {
    double value;
    TColor colour;
  };
  // The expected colours are read before SetClr4, which is why the case for 31 names clFuchsia
  // directly.
  const Case cases[] = {{10, d->Color1()}, {10.5, d->Color2()}, {20.5, d->Color3()}, {31, d->Color4()}};
  d->SetClr4(platform::clFuchsia);
  for (const Case& c : cases) {
    d->SetCurValue(c.value);
    EXPECT_EQ(d->NumberForeColor(), c.value == 31 ? platform::clFuchsia : c.colour) << c.value;
  }
  // A value that is not a number shows the first band.
  d->SetCurValue(std::nan(""));
  EXPECT_EQ(d->NumberForeColor(), d->Color1());

  // A first limit above the second resets the upper two.
  d->SetRng1(25);
  EXPECT_EQ(d->Range2(), 0);
  EXPECT_EQ(d->Range3(), 0);
  // With only Rng1 left at 25, values above it take Color2 and values below it take Color1.
  d->SetCurValue(26);
  EXPECT_EQ(d->NumberForeColor(), d->Color2());
  d->SetCurValue(24);
  EXPECT_EQ(d->NumberForeColor(), d->Color1());
  // With every limit at 0 every value shows Color1.
  d->SetRng1(0);
  d->SetCurValue(1000);
  EXPECT_EQ(d->NumberForeColor(), d->Color1());
}

TEST_F(ValueDisplayTest, LitColourShowsInThePicture) {
  TOvLiquidIndicator* d = RunTime();
  d->SetRng1(10);
  d->SetCurValue(88);
  // 88 is above Rng1, so it falls in the second band, drawn in yellow here. The scan needs just
  // one pixel of that colour.
  ASSERT_GT(d->LitPolygons().count, 0);
  const QImage& pic = d->Picture();
  bool found = false;
  for (int y = 0; y < pic.height() && !found; ++y)
    for (int x = 0; x < pic.width() && !found; ++x) found = platform::FromQColor(pic.pixelColor(x, y)) == platform::clYellow;
  EXPECT_TRUE(found);
}

TEST_F(ValueDisplayTest, AveragingStartsWithZeros) {
  TOvLiquidIndicator* d = RunTime();
  d->SetUseAveraging(true);
  d->SetAveraging(4);
  d->SetCurValue(8);
  // The window of 4 starts as zeros, so one 8 gives 8 / 4 = 2. After four 8s it reads 8. A 0 then
  // replaces an 8, giving 24 / 4 = 6.
  EXPECT_EQ(d->Indicatorstring(), "2.0");
  EXPECT_EQ(d->DisplayValue(), 2);
  d->SetCurValue(8);
  d->SetCurValue(8);
  d->SetCurValue(8);
  EXPECT_EQ(d->Indicatorstring(), "8.0");
  d->SetCurValue(0);
  EXPECT_EQ(d->Indicatorstring(), "6.0");
  // 0 and 21 are refused, and the count stays 4.
  d->SetAveraging(0);
  d->SetAveraging(21);
  EXPECT_EQ(d->Averaging(), 4);
}

TEST_F(ValueDisplayTest, StringModeColoursOnlyOnANewText) {
  TOvLiquidIndicator* d = RunTime();
  d->SetDisplayKind(TOvLiquidIndicator::dkString);
  EXPECT_EQ(d->Indicatorstring(), "----");
  d->SetRng1(10);
  // In string mode a new value neither changes the text nor recolours it.
  d->SetCurValue(50);
  EXPECT_EQ(d->NumberForeColor(), d->Color1());
  EXPECT_EQ(d->Indicatorstring(), "----");
  const int rebuilds = d->RebuildCount();
  // The band comes from the new text: 50.0 is above Rng1 at 10, so it takes Color2. Setting the
  // same text again must not rebuild.
  d->SetDisplayString("50.0");
  EXPECT_EQ(d->Indicatorstring(), "50.0");
  EXPECT_EQ(d->NumberForeColor(), d->Color2());
  const int after = d->RebuildCount();
  EXPECT_GT(after, rebuilds);
  d->SetDisplayString("50.0");
  EXPECT_EQ(d->RebuildCount(), after);
  // Back to value mode: the value's text at once.
  d->SetDisplayKind(TOvLiquidIndicator::dkValue);
  EXPECT_EQ(d->Indicatorstring(), "50.0");
  d->SetCurValue(1.26);
  EXPECT_EQ(d->Indicatorstring(), "1.3");
}

TEST_F(ValueDisplayTest, AutomaticCellCount) {
  TOvLiquidIndicator* loaded = Loaded({{"SignNumberAuto", true}});
  // The cells follow the text, and the decimal point takes no cell of its own. 123.4 needs 4 cells
  // of 8 polygons each. 5.0 needs 2 but gets the minimum of 3. -12345.6 needs 7, counting the
  // sign.
  loaded->SetCurValue(123.4);
  EXPECT_EQ(loaded->SignNumber(), 4);
  EXPECT_EQ(loaded->UnlitPolygons().count + loaded->LitPolygons().count, 4 * 8);
  loaded->SetCurValue(5);
  EXPECT_EQ(loaded->SignNumber(), 3);
  EXPECT_EQ(loaded->UnlitPolygons().count + loaded->LitPolygons().count, 3 * 8);
  loaded->SetCurValue(-12345.6);
  EXPECT_EQ(loaded->SignNumber(), 7);

  // At run time the count is only stored, and the cells follow at the next
  // rebuild (here the new text).
  TOvLiquidIndicator* run = RunTime();
  // The default text 0.0 gives a count of 3. The 5 cells built by the constructor stay until the
  // next rebuild.
  run->SetSignNumberAuto(true);
  EXPECT_EQ(run->SignNumber(), 3);
  EXPECT_EQ(run->UnlitPolygons().count + run->LitPolygons().count, 5 * 8);
  run->SetCurValue(123.4);
  EXPECT_EQ(run->SignNumber(), 4);
  EXPECT_EQ(run->UnlitPolygons().count + run->LitPolygons().count, 4 * 8);
}

TEST_F(ValueDisplayTest, FormDefaultsReadBackTheConstructorValues) {
  // Precision, SignNumberAutoMin and Color1 keep their constructor values even though the stream
  // lists others. DisplayKind, the string and BackColor take the streamed values.
  TOvLiquidIndicator* d = Loaded({{"SignNumber", 5},
                                  {"IndicatorWidth", 97},
                                  {"IndicatorHeight", 28},
                                  {"Indicatorstring", QByteArray("-----")},
                                  {"OuterBevel", QVariant::fromValue(bkNone)},
                                  {"BevelColor", QVariant::fromValue(platform::clBlack)},
                                  {"BackColor", QVariant::fromValue(platform::clSilver)},
                                  {"NumberForeColor", QVariant::fromValue(platform::clBlack)},
                                  {"NumberBackColor", QVariant::fromValue(TColor::FromRGB(0xACACAC))},
                                  {"Precision", 0},
                                  {"Color1", QVariant::fromValue(platform::clGreen)},
                                  {"SignNumberAutoMin", 0},
                                  {"DisplayKind", QVariant::fromValue(TOvLiquidIndicator::dkString)},
                                  {"DisplayString", QByteArray("-----")},
                                  {"Averaging", 1}});
  EXPECT_EQ(d->Precision(), 1);
  EXPECT_EQ(d->SignNumberAutoMin(), 3);
  EXPECT_EQ(d->Color1(), platform::clLime);
  EXPECT_EQ(d->DisplayKind(), TOvLiquidIndicator::dkString);
  EXPECT_EQ(d->Indicatorstring(), "-----");
  // The resize is followed by a flush of pending repaints, so the picture matches the 97 x 28 size
  // before the pixel is read.
  d->resize(97, 28);
  QCoreApplication::sendPostedEvents(d, TZOeverLiquidIndicator::NeedRepaintEvent());
  // The form's colours, lit segment 7 of the first cell.
  const QImage& pic = d->Picture();
  EXPECT_EQ(platform::FromQColor(pic.pixelColor(3, 14)), platform::clSilver);
  // The band colour is Color1 (clLime, not the form's clGreen) once a text arrives.
  d->SetDisplayString("12.50");
  EXPECT_EQ(d->NumberForeColor(), platform::clLime);
  EXPECT_EQ(d->Indicatorstring(), "12.50");
}

}  // namespace
