/*
 * Tests a trend chart with a scaled value axis and a scrolling time window. It stores up to 2000
 * samples and draws lines, range bands, a marker, titles and numeric readouts into an image.
 * Helpers read pixels, collect label texts, measure text with the chart's own canvas class and
 * recompute grid rows in float arithmetic, so expected positions can be checked to the pixel. Most
 * tests call setters and then inspect Chart(), the label lists or the stored samples. BeginUpdate
 * and EndUpdate bracket the batches of samples.
 */
#include "controls/ov_trend_lite.h"

#include <QImage>

#include <cmath>
#include <limits>
#include <vector>

#include <gtest/gtest.h>

namespace {

using namespace controls;
using platform::TColor;

TColor At(const QImage& image, int x, int y) {
  // The alpha channel is dropped, so pixels compare by red, green and blue only.
  const QRgb rgb = image.pixel(x, y);
  return TColor(static_cast<std::uint8_t>(qRed(rgb)), static_cast<std::uint8_t>(qGreen(rgb)),
                static_cast<std::uint8_t>(qBlue(rgb)));
}

QStringList Texts(const std::vector<TTrendLabel>& labels) {
  QStringList out;
  for (const TTrendLabel& l : labels) out << l.Text;
  return out;
}

int TextWidth(TFont& font, const QString& text) {
  // A scratch canvas holding the same font gives text widths from the same font metrics the labels
  // are measured with.
  QImage scratch(1, 1, QImage::Format_RGB32);
  TCanvas canvas(&scratch);
  canvas.Font() = font;
  return canvas.TextWidth(text);
}

// The row of value grid line j (0 at the top), as the chart computes it.
int GridRow(const TOvTrendLite& chart, int j, int intervals) {
  const QRect p = chart.PlotRect();
  // The row is computed in float and truncated, so it matches the drawn grid row to the pixel.
  const float pv = static_cast<float>(p.bottom() - p.top()) / static_cast<float>(intervals);
  return static_cast<int>(static_cast<float>(p.top()) + static_cast<float>(j) * pv);
}

TEST(TrendScaleTest, StepsFollowTheOneTwoFiveSeries) {
  struct Case {
    float lo, hi, step;
    int above, below;
  };
  // above and below count the steps from zero that cover the span. 0..45 at step 10 needs 5 steps,
  // reaching 50. 15..75 gives 8 above, reaching 80, and -1 below, so the lowest line is one step
  // above zero, at 10.
  for (const Case& c : {Case{0, 8, 2, 4, 0}, Case{0, 60, 10, 6, 0}, Case{0, 100, 20, 5, 0}, Case{-3, 3, 1, 3, 3},
                        Case{0, 45, 10, 5, 0}, Case{0, 1, 0.2f, 5, 0}, Case{15, 75, 10, 8, -1}}) {
    int above = 0, below = 0, minor = 0;
    EXPECT_FLOAT_EQ(TOvTrendLite::Scale_Line(c.lo, c.hi, above, below, minor), c.step) << c.lo << ".." << c.hi;
    EXPECT_EQ(above, c.above) << c.lo << ".." << c.hi;
    EXPECT_EQ(below, c.below) << c.lo << ".." << c.hi;
    EXPECT_EQ(minor, 1);
  }
}

TEST(TrendScaleTest, LabelsAreTheShortestTextOfTheFloat) {
  EXPECT_EQ(FloatToStr32(7.8f), "7.8");
  EXPECT_EQ(FloatToStr32(0.1f), "0.1");
  EXPECT_EQ(FloatToStr32(50), "50");
  EXPECT_EQ(FloatToStr32(-13), "-13");
  // 1/3 as a float needs eight significant digits to read back as the same float.
  EXPECT_EQ(FloatToStr32(1.0f / 3), "0.33333334");
}

TEST(TrendChartTest, ConstructorScalesLabelTheAxes) {
  TOvTrendLite chart;
  EXPECT_EQ(chart.width(), 480);
  EXPECT_EQ(chart.height(), 320);
  EXPECT_EQ(chart.Chart().size(), QSize(480, 320));
  // The default axis 0..8 steps by 2, labelled from top to bottom. The default 60 s window steps
  // by 10.
  EXPECT_EQ(Texts(chart.ValueLabels()), QStringList({"8", "6", "4", "2", "0"}));
  EXPECT_EQ(Texts(chart.TimeLabels()), QStringList({"0", "10", "20", "30", "40", "50", "60"}));
  for (std::size_t i = 1; i < chart.ValueLabels().size(); ++i) {
    EXPECT_GT(chart.ValueLabels()[i].Y, chart.ValueLabels()[i - 1].Y);
  }
  for (std::size_t i = 1; i < chart.TimeLabels().size(); ++i) {
    EXPECT_GT(chart.TimeLabels()[i].X, chart.TimeLabels()[i - 1].X);
  }
  EXPECT_EQ(chart.Readout(0).PixelHeight(), 32);
  EXPECT_EQ(chart.Readout(0).Format(), "#0.0");
  // Rings: the alarm ring off (black), then the select ring off (teal).
  EXPECT_EQ(At(chart.Chart(), 0, 0), platform::clBlack);
  EXPECT_EQ(At(chart.Chart(), 5, 5), platform::clTeal);
  // The alarm paints both rings red, over the select ring's colour.
  chart.SetAlarmOn(true);
  EXPECT_EQ(At(chart.Chart(), 0, 0), platform::clRed);
  EXPECT_EQ(At(chart.Chart(), 5, 5), platform::clRed);
  chart.SetAlarmOn(false);
  chart.SetSelectOn(true);
  EXPECT_EQ(At(chart.Chart(), 5, 5), platform::clWhite);
}

TEST(TrendChartTest, TimeWindowScrollsPastTheVisibleSpan) {
  TOvTrendLite chart;
  // 45 s is raised to the next multiple of the 10 s step.
  chart.SetSeconds(45);
  EXPECT_EQ(chart.TimeStep(), 10);
  EXPECT_EQ(chart.Seconds(), 50);
  chart.SetSeconds(60);
  chart.SetTimeIndex(75);
  // Time 75 with a 60 s window starts the window at 15, and only whole steps inside it are
  // labelled. 20 lies 5 s in, which is 1/12 of the plot width, and its text is centred there
  // within 1.5 pixels.
  EXPECT_EQ(chart.WindowStart(), 15);
  EXPECT_EQ(Texts(chart.TimeLabels()), QStringList({"20", "30", "40", "50", "60", "70"}));
  const QRect plot = chart.PlotRect();
  const TTrendLabel& first = chart.TimeLabels().front();
  const int centre = first.X + TextWidth(chart.LabelValueFont(), first.Text) / 2;
  EXPECT_NEAR(centre, plot.left() + (plot.right() - plot.left()) / 12.0, 1.5);
}

TEST(TrendChartTest, ValueLimitsMoveEachOtherAndPickTheReadoutFormat) {
  TOvTrendLite chart;
  // A maximum below the minimum moves the minimum down to keep the previous span of 8: -5 - 8 =
  // -13.
  chart.SetMaxValue(-5);
  EXPECT_EQ(chart.MinimumValue(), -13);
  EXPECT_EQ(chart.MaximumValue(), -5);

  chart.SetMinValue(0);
  chart.SetMaxValue(1);
  // The readout format follows the span: a span of 1 gives three decimals, 150 gives none and 8
  // gives one.
  EXPECT_EQ(chart.Readout(0).Format(), ".000");
  chart.SetMaxValue(150);
  EXPECT_EQ(chart.Readout(0).Format(), "#0");
  chart.SetMaxValue(8);
  EXPECT_EQ(chart.Readout(0).Format(), "#0.0");
}

TEST(TrendChartTest, DegenerateSpansAndCountsAreRefusedOrWidened) {
  TOvTrendLite chart;
  // A maximum of 0.5 above the minimum of 0 leaves the minimum alone.
  chart.SetMaxValue(0.5f);
  ASSERT_EQ(chart.MinimumValue(), 0);
  chart.SetMaxValue(0);  // a span below 1 still moves the minimum a whole unit
  EXPECT_EQ(chart.MinimumValue(), -1);
  EXPECT_EQ(chart.MaximumValue(), 0);
  EXPECT_LT(chart.ValueAxisMin(), chart.ValueAxisMax());

  chart.SetMinValue(0);
  chart.SetMaxValue(0.5f);
  // A minimum above the maximum pushes the maximum up by one whole unit, to 5.
  chart.SetMinValue(4);
  EXPECT_EQ(chart.MinimumValue(), 4);
  EXPECT_EQ(chart.MaximumValue(), 5);

  chart.SetSeconds(0);
  chart.SetSeconds(-5);
  chart.SetSeconds(std::numeric_limits<float>::quiet_NaN());
  // Zero, negative and NaN window lengths are refused, so 60 stays. An infinite maximum is refused
  // as well.
  EXPECT_EQ(chart.Seconds(), 60);
  chart.SetMaxValue(std::numeric_limits<float>::infinity());
  EXPECT_EQ(chart.MaximumValue(), 5);
  chart.SetTitle2({});
  chart.SetNumLines(-1);
  // The line count clamps to 1..10. Out-of-range line indexes read back 0 or black, and writes to
  // them are ignored. 21 is refused as an averaging count.
  EXPECT_EQ(chart.NumLines(), 1);
  chart.SetNumLines(25);
  EXPECT_EQ(chart.NumLines(), 10);
  EXPECT_EQ(chart.GetCurValue(-1), 0);
  EXPECT_EQ(chart.GetCurValue(10), 0);
  chart.SetClrLines(-1, platform::clWhite);
  EXPECT_EQ(chart.GetClrLines(-1), platform::clBlack);
  EXPECT_EQ(chart.GetClrLines(0), platform::clYellow);
  chart.SetAveraging(21);
  EXPECT_EQ(chart.Averaging(), 1);
}

TEST(TrendChartTest, SamplesFillTheStoreAndRestartAtSlotZero) {
  TOvTrendLite chart;
  chart.SetNumLines(2);
  chart.BeginUpdate();
  // DrawCount counts full redraws of the chart.
  const int draws = chart.DrawCount();
  for (int i = 1; i <= 2000; ++i) {
    chart.SetCurValue(1, static_cast<float>(i));
    chart.SetTimeIndex(static_cast<float>(i));
  }
  EXPECT_EQ(chart.DrawCount(), draws);  // nothing drawn while updating
  EXPECT_EQ(chart.SampleCount(), 2000);
  chart.SetCurValue(1, -1);
  chart.SetTimeIndex(2001);
  // Time 2001 no longer fits the 2000 slots, so the store restarts at slot 0 with a count of 1.
  // Slot 1 still holds the value written at time 2.
  EXPECT_EQ(chart.SampleCount(), 1);
  EXPECT_EQ(chart.Time(0), 2001);
  EXPECT_EQ(chart.Sample(1, 0), -1);
  EXPECT_EQ(chart.Sample(1, 1), 2);  // older slots are kept but not drawn
  chart.EndUpdate();
  EXPECT_EQ(chart.DrawCount(), draws + 1);
  // A time of 0 leaves the count at 1.
  chart.SetTimeIndex(0);
  EXPECT_EQ(chart.SampleCount(), 1);

  chart.SetUseAveraging(true);
  TOvTrendLite averaged;
  averaged.SetUseAveraging(true);
  averaged.SetCurValue(0, 10);
  // With averaging on, GetCurValue returns the averaged value, so a first 10 reads as 0.5, not 10.
  EXPECT_FLOAT_EQ(averaged.GetCurValue(0), 0.5f);
}

TEST(TrendChartTest, LinesBandsAndMarkerDrawInThePlot) {
  TOvTrendLite chart;
  chart.SetShwDashes(false);
  chart.BeginUpdate();
  chart.SetCurValue(0, 5);
  for (int t = 1; t <= 30; ++t) chart.SetTimeIndex(static_cast<float>(t));
  chart.EndUpdate();
  QRect plot = chart.PlotRect();
  // The constant 5 on the 0..8 axis lies 3/8 of the plot height below its top. One third of the
  // way across falls inside the 30 s of data.
  const int x = plot.left() + (plot.right() - plot.left()) / 3;
  const int y = static_cast<int>(plot.top() + (plot.bottom() - plot.top()) * 3.0f / 8.0f);
  EXPECT_EQ(At(chart.Chart(), x, y), platform::clYellow);

  // Bands: below Range1 the grid shows in the darkened first colour, above it
  // in the darkened second.
  chart.ReInit();
  // Rng1 at 4 splits the grid into bands. Row 3 of 4 is the value 2, below the limit, and row 1 is
  // the value 6, above it.
  chart.SetRng1(4);
  plot = chart.PlotRect();
  const int xg = plot.left() + (plot.right() - plot.left()) / 24;
  EXPECT_EQ(At(chart.Chart(), xg, GridRow(chart, 3, 4)), TOvTrendLite::Darken(platform::clGreen));
  EXPECT_EQ(At(chart.Chart(), xg, GridRow(chart, 1, 4)), TOvTrendLite::Darken(platform::clYellow));
  // Darken keeps two thirds of each channel, so 255 becomes 170.
  EXPECT_EQ(TOvTrendLite::Darken(platform::clWhite), TColor(170, 170, 170));
  chart.SetShwRanges(false);
  EXPECT_EQ(At(chart.Chart(), xg, GridRow(chart, 3, 4)), platform::clWhite);

  chart.SetMrkerOn(true);
  chart.SetMrkerVal(6);
  EXPECT_TRUE(chart.MarkerDrawn());
  // 6 on the 0..8 axis lies (8 - 6) / 8 of the plot height below its top, and the marker reaches
  // the plot's right side.
  const int marker_y = static_cast<int>((8 - 6) / 8.0f * (plot.bottom() - plot.top()) + plot.top());
  EXPECT_EQ(At(chart.Chart(), plot.right() - 2, marker_y), platform::clWhite);
  chart.SetMaxValue(4);  // the marker stays at 6, now above the axis
  EXPECT_EQ(chart.MarkerValue(), 6);
  EXPECT_FALSE(chart.MarkerDrawn());
}

TEST(TrendChartTest, SamplesFarOffTheAxisOrNotANumberAreCutOrLeftOut) {
  TOvTrendLite chart;
  chart.BeginUpdate();
  // Values past the axis, the infinities and NaN each get their own time, and a NaN time follows.
  // All are stored: 6 + 1 = 7 samples.
  const float values[] = {1e30f, -1e30f, std::numeric_limits<float>::quiet_NaN(), 4,
                          std::numeric_limits<float>::infinity(), 4};
  float t = 1;
  for (float v : values) {
    chart.SetCurValue(0, v);
    chart.SetTimeIndex(t++);
  }
  chart.SetTimeIndex(std::numeric_limits<float>::quiet_NaN());
  chart.EndUpdate();  // draws without hanging on a line to 1e30, and without a sanitizer report
  EXPECT_EQ(chart.SampleCount(), 7);
}

TEST(TrendChartTest, TitlesReadoutSettingsAndFontsFollowTheControl) {
  TOvTrendLite chart;
  chart.SetTitle1("Trend");
  chart.SetTitle2({"AFR", ""});
  chart.SetNumLines(2);
  ASSERT_EQ(chart.TitleLabels().size(), 2u);
  EXPECT_EQ(chart.TitleLabels()[0].Text, "Trend");
  // The title is centred across the 480-wide chart using its measured width. The empty second
  // entry of Title2 adds no label.
  EXPECT_EQ(chart.TitleLabels()[0].X, (480 - TextWidth(chart.TitleFont(), "Trend")) / 2);
  EXPECT_EQ(chart.TitleLabels()[1].Text, "AFR");
  // The readouts take the common settings of DigitalDisplay.
  chart.DigitalDisplay().SetColorDigit(platform::clRed);
  EXPECT_EQ(chart.Readout(7).ColorDigit(), platform::clRed);
  chart.DigitalDisplay().SetHeight(0.2);
  // The readout height is a share of the chart's height: 0.2 of 320 is 64.
  EXPECT_EQ(chart.Readout(0).PixelHeight(), 64);

  // Both fonts scale with the smaller side.
  chart.SetHeight(160);
  // At 480 x 160 the smaller side is 160.
  EXPECT_EQ(chart.LabelValueFont().Height(), 15);
  EXPECT_EQ(chart.TitleFont().Height(), 18);
  // A font changed by the caller keeps its new share of the size.
  chart.LabelValueFont().SetHeight(40);
  chart.SetHeight(320);
  // Set to 40 at a height of 160, the font doubles with the height, to 80.
  EXPECT_EQ(chart.LabelValueFont().Height(), 80);
  chart.SetWidth(5);
  // The width is clamped to 20, and the image follows the clamped width.
  EXPECT_EQ(chart.width(), 20);
  EXPECT_EQ(chart.Chart().width(), 20);
}

}  // namespace
