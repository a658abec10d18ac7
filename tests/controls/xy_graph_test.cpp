/*
 * Tests the XY graph control: the axis model, the curve and point store, painting into the back
 * buffer, mouse handling in each graph mode, and the binding of outside Qt widgets as inputs and
 * outputs. Most painting and mouse checks rest on the default 400x300 geometry, where X values
 * 0..10 span pixels 60..385 (325 pixels) and Y values 0..10 span rows 250 up to 30 (220 pixels).
 * Loaded() makes later changes to sub-objects repaint, and Paint() fills the back buffer and the
 * tick layouts that the tests read afterwards. Each fixture parents the graph to a hidden QWidget
 * held by a unique_ptr, so Qt deletes the graph along with its parent.
 */
#include "controls/xy_graph.h"

#include <QApplication>
#include <QFontMetrics>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QWidget>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

namespace {

using namespace controls;
using platform::TColor;

// Reads one pixel of a rendered image as a TColor so it can be compared with platform colour
// constants. The alpha channel is dropped, so only red, green and blue count.
TColor At(const QImage& image, int x, int y) {
  const QRgb rgb = image.pixel(x, y);
  return TColor(static_cast<std::uint8_t>(qRed(rgb)), static_cast<std::uint8_t>(qGreen(rgb)),
                static_cast<std::uint8_t>(qBlue(rgb)));
}

// ---------------------------------------------------------------- model

TEST(XYAxisTest, RangeSettersRefuseWhatWouldInvertTheRange) {
  // A default axis runs 0..10. Setting Min to 30 is refused while Max is still 10. After Max
  // becomes 40, the same call is accepted. Only the two accepted calls fire OnChange, and OrgMin
  // and OrgMax follow both of them.
  TAxis axis;
  int changes = 0;
  axis.OnChange = [&](const void*) { ++changes; };
  axis.SetFloat(0, 30);  // not below Max
  EXPECT_EQ(axis.Min(), 0);
  EXPECT_EQ(changes, 0);
  axis.SetFloat(0, 0);  // same value
  EXPECT_EQ(changes, 0);
  axis.SetFloat(1, 40);
  axis.SetFloat(0, 30);
  EXPECT_EQ(axis.Min(), 30);
  EXPECT_EQ(axis.Max(), 40);
  EXPECT_EQ(axis.OrgMin(), 30);
  EXPECT_EQ(axis.OrgMax(), 40);
  EXPECT_EQ(changes, 2);
  // A NaN maximum is refused as well, so the range cannot be left unordered.
  axis.SetFloat(1, std::numeric_limits<double>::quiet_NaN());
  EXPECT_EQ(axis.Max(), 40);
}

TEST(XYAxisTest, ByteSettersRefuseZeroIntervalsButStillNotify) {
  // A main or sub tick count of 0 is refused, so PixelsPerSubTick and UnitsPerPixel never divide
  // by zero. OnChange still fires for those refused calls, which gives 3 changes in all. A
  // decimals value of 5 leaves Decimals at 2, while 4 is taken.
  TAxis axis;
  int changes = 0;
  axis.OnChange = [&](const void*) { ++changes; };
  axis.SetByte(0, 0);
  axis.SetByte(1, 0);
  axis.SetByte(4, 5);
  EXPECT_EQ(axis.MainTicks(), 5);
  EXPECT_EQ(axis.SubTicks(), 5);
  EXPECT_EQ(axis.Decimals(), 2);
  EXPECT_EQ(changes, 3);
  EXPECT_TRUE(std::isfinite(axis.PixelsPerSubTick()));
  EXPECT_TRUE(std::isfinite(axis.UnitsPerPixel()));
  axis.SetByte(4, 4);
  EXPECT_EQ(axis.Decimals(), 4);
}

TEST(XYAxisTest, ZoomKeepsTheCentreAndRefusesAnEmptyRange) {
  // The new span is span*(3 - 2/z) around an unchanged centre. For 0..100 with z = 0.98 that is
  // 95.918, giving 2.0408..97.9592. With z = 1.02 it is 103.92, giving -1.9608..101.9608.
  TAxis axis;
  axis.SetFloat(1, 100);
  axis.SetZoom(0.98);
  EXPECT_NEAR(axis.Min(), 2.0408, 1e-3);
  EXPECT_NEAR(axis.Max(), 97.9592, 1e-3);
  TAxis wide;
  wide.SetFloat(1, 100);
  wide.SetZoom(1.02);
  EXPECT_NEAR(wide.Min(), -1.9608, 1e-3);
  EXPECT_NEAR(wide.Max(), 101.9608, 1e-3);
  TAxis keep;
  // With z = 2/3 the factor 3 - 2/z is 0, and with z = 0.5 it is -1. Both would leave an empty or
  // inverted range, so both are refused and the range stays at 0..10.
  keep.SetZoom(2.0 / 3.0);
  keep.SetZoom(0.5);
  EXPECT_EQ(keep.Min(), 0);
  EXPECT_EQ(keep.Max(), 10);
}

TEST(XYAxisTest, PixelSaturatesFarOutsideTheRange) {
  // A value inside the range maps to an ordinary pixel. Values far beyond it clamp to the int32
  // limits instead of overflowing the conversion.
  TAxis axis;
  EXPECT_EQ(axis.Pixel(5), 100);
  EXPECT_EQ(axis.Pixel(1e300), std::numeric_limits<std::int32_t>::max());
  EXPECT_EQ(axis.Pixel(-1e300), std::numeric_limits<std::int32_t>::min());
}

class XYGraphTest : public ::testing::Test {
 protected:
  // WA_DontShowOnScreen lets widgets be shown and grabbed without opening a visible window. The
  // raw graph_ pointer is owned by parent_, which deletes it in teardown.
  void SetUp() override {
    parent_ = std::make_unique<QWidget>();
    parent_->setAttribute(Qt::WA_DontShowOnScreen);
    graph_ = new TXYGraph(parent_.get());
  }
  std::unique_ptr<QWidget> parent_;
  TXYGraph* graph_ = nullptr;
};

TEST_F(XYGraphTest, NewGraphDefaults) {
  // Checks the size, titles, tick count and grid flags that a freshly built graph starts with.
  EXPECT_EQ(graph_->width(), 400);
  EXPECT_EQ(graph_->height(), 300);
  EXPECT_EQ(graph_->XAxis().Title(), "X-Axis-Title");
  EXPECT_EQ(graph_->YAxis().Title(), "Y-Axis-Title");
  EXPECT_EQ(graph_->GraphTitle(), "Graph-Title");
  EXPECT_EQ(graph_->XAxis().MainTicks(), 5);
  EXPECT_TRUE(graph_->YAxis().ShowMainGrid());
  EXPECT_FALSE(graph_->YAxis().ShowSubGrid());
}

TEST_F(XYGraphTest, CurveNamesAreNumberedAndStayUniqueWithin32Characters) {
  // Each MakeCurve returns the index of the new curve. A repeated base name gets a running number
  // appended, so the second "Test" becomes "Test1".
  EXPECT_EQ(graph_->MakeCurve("Test", platform::clLime, 1, psSolid, true), 0);
  EXPECT_EQ(graph_->MakeCurve("Test", platform::clLime, 1, psSolid, true), 1);
  EXPECT_EQ(graph_->MakeCurve("Test", platform::clLime, 1, psSolid, true), 2);
  EXPECT_EQ(graph_->GetCurveName(1), "Test1");
  EXPECT_EQ(graph_->GetCurveName(2), "Test2");
  std::int32_t index = 99;
  // Name lookup ignores case ("TEST1" finds "Test1"). A miss returns false and writes -1 into the
  // index.
  EXPECT_TRUE(graph_->GetCurveHandle("TEST1", index));
  EXPECT_EQ(index, 1);
  EXPECT_FALSE(graph_->GetCurveHandle("nope", index));
  EXPECT_EQ(index, -1);
  // Deleting index 0 shifts the later curves down one place. Deleting an out-of-range index (7)
  // changes nothing.
  graph_->DeleteCurve(0);
  EXPECT_EQ(graph_->GetCurveName(0), "Test1");
  graph_->DeleteCurve(7);
  EXPECT_EQ(graph_->CurveCount(), 2);

  // A 40-character base is cut to 32 characters. When a number must be appended, the base is cut
  // further, so 31 letters plus "1" still fit in 32.
  const QString long_name(40, QLatin1Char('A'));
  graph_->MakeCurve(long_name, platform::clRed, 1, psSolid, true);
  const std::int32_t second = graph_->MakeCurve(long_name, platform::clRed, 1, psSolid, true);
  const std::int32_t third = graph_->MakeCurve(long_name, platform::clRed, 1, psSolid, true);
  EXPECT_EQ(graph_->GetCurveName(second), QString(31, QLatin1Char('A')) + "1");
  EXPECT_EQ(graph_->GetCurveName(third), QString(31, QLatin1Char('A')) + "2");
  EXPECT_EQ(graph_->GetCurveName(second - 1).size(), 32);
  // ToStr32 turns the three-byte UTF-8 character into a single '?' and keeps the plain ASCII
  // character.
  EXPECT_EQ(ToStr32(QString::fromUtf8("\xE2\x82\xAC" "x")), "?x");
}

TEST_F(XYGraphTest, PointsAreStoredWithoutAndShownWithTheOffsets) {
  // The X offset is 5. ChangePoint subtracts the offset, so a shown 12 is stored as 7. AddPoint
  // stores its value as given, so 12 is stored and reads back as 17. GetPoint always adds the
  // offset.
  const auto c = graph_->MakeCurve("c", platform::clRed, 1, psSolid, true);
  graph_->SetXOfs(c, 5);
  graph_->AddPoint(c, 1, 2);
  graph_->ChangePoint(c, 0, 12, 3);
  EXPECT_EQ(graph_->Curve(c)->Points[0].X, 7);
  double x = 0;
  double y = 0;
  graph_->GetPoint(c, 0, x, y);
  EXPECT_EQ(x, 12);
  EXPECT_EQ(y, 3);
  graph_->AddPoint(c, 12, 0);
  graph_->GetPoint(c, 1, x, y);
  EXPECT_EQ(x, 17);
  // A bad point index (5) or curve index (9) leaves the output variables untouched, which the -1
  // sentinel shows.
  x = -1;
  graph_->GetPoint(c, 5, x, y);
  graph_->GetPoint(9, 0, x, y);
  EXPECT_EQ(x, -1);
  graph_->InsertPoint(c, 3, 0, 0);  // beyond count + 0: refused
  // With 2 points, inserting at index 2 (the count) appends, and inserting at index 0 prepends.
  // That gives 4 points, with the new first X at -1.
  graph_->InsertPoint(c, 2, 0, 0);
  graph_->InsertPoint(c, 0, -1, -1);
  EXPECT_EQ(graph_->GetMaxPoints(), 4);
  EXPECT_EQ(graph_->Curve(c)->Points[0].X, -1);
  // Index 4 is past the last of the 4 points, so only the delete at index 0 takes effect.
  graph_->DeletePoint(c, 4);
  graph_->DeletePoint(c, 0);
  EXPECT_EQ(graph_->GetMaxPoints(), 3);
}

TEST_F(XYGraphTest, GraphZoomStaysWithinItsLimitsAndResetRestores) {
  graph_->Loaded();
  // The graph-level zoom refuses 6, so Max stays at 10. Zoom 2 uses the same span rule as the
  // axis: 10*(3 - 2/2) = 20.
  graph_->SetZoom(6);
  EXPECT_EQ(graph_->XAxis().Max(), 10);
  graph_->SetZoom(0.5);  // above 1/MaxZoom but would empty the range
  EXPECT_EQ(graph_->XAxis().Max(), 10);
  graph_->SetZoom(2);
  EXPECT_NEAR(graph_->XAxis().Max() - graph_->XAxis().Min(), 20, 1e-9);
  graph_->XAxis().SetOrigin(17);
  // Reset restores the original Min and Max and also clears the pan origin set just before.
  graph_->Reset();
  EXPECT_EQ(graph_->XAxis().Min(), 0);
  EXPECT_EQ(graph_->XAxis().Max(), 10);
  EXPECT_EQ(graph_->XAxis().Origin(), 0);
}

TEST_F(XYGraphTest, SubObjectChangesPaintOnlyOnceLoaded) {
  // Before Loaded(), a colour change does not repaint, so the centre pixel keeps the black painted
  // by the earlier Paint().
  graph_->Paint();
  graph_->Colors().SetColor(TColors::kGraphBkGnd, platform::clBlue);
  EXPECT_EQ(At(graph_->BackBuffer(), 200, 150), platform::clBlack);
  graph_->Loaded();
  graph_->Colors().SetColor(TColors::kGraphBkGnd, platform::clBlue);
  EXPECT_EQ(At(graph_->BackBuffer(), 200, 150), platform::clBlue);
  // Moving the X axis's left edge to 80 shrinks the axis to 400 - 80 - 15 = 305 pixels at once,
  // compared with 325 from a left edge of 60.
  graph_->Positions().SetInteger(TPositions::kXAxisLeft, 80);
  EXPECT_EQ(graph_->XAxis().Length(), 400 - 80 - 15);
}

// ---------------------------------------------------------------- painting

TEST_F(XYGraphTest, DefaultPictureTicksGridAndFrame) {
  // Five main intervals of five sub-ticks give 25 steps and so 26 ticks. Main ticks fall every
  // 325/5 = 65 pixels, and their labels use the default 2 decimals.
  graph_->Paint();
  std::vector<std::pair<int, QString>> mains;
  int ticks = 0;
  for (const TTickLayout& t : graph_->XTickLayout()) {
    ++ticks;
    if (!t.Main) continue;
    mains.emplace_back(t.Pixel, t.Label);
    // A label's horizontal centre may differ from the tick pixel by rounding, but never by more
    // than one pixel.
    EXPECT_NEAR(t.LabelRect.center().x(), t.Pixel, 1) << t.Label.toStdString();  // centred within a pixel
    EXPECT_EQ(t.LabelRect.top(), 260);
  }
  EXPECT_EQ(ticks, 26);
  std::sort(mains.begin(), mains.end());
  const std::vector<std::pair<int, QString>> expected = {
      {60, "0.00"}, {125, "2.00"}, {190, "4.00"}, {255, "6.00"}, {320, "8.00"}, {385, "10.00"}};
  EXPECT_EQ(mains, expected);
  const QImage& img = graph_->BackBuffer();
  // Inside the plot is black and the area around it is silver. The outer corner pixel (0,0) is
  // gray and the pixel just inside it (1,1) is white.
  EXPECT_EQ(At(img, 200, 150), platform::clBlack);
  EXPECT_EQ(At(img, 10, 10), platform::clSilver);
  EXPECT_EQ(At(img, 0, 0), platform::clGray);
  EXPECT_EQ(At(img, 1, 1), platform::clWhite);
  // Column 125 is the main grid line for X = 2. Row 162 is the main grid line for Y = 4, since 250
  // - 4*22 = 162.
  EXPECT_EQ(At(img, 125, 150), platform::clGray);
  EXPECT_EQ(At(img, 200, 162), platform::clGray);
  for (int row : {206, 162, 118, 74}) EXPECT_EQ(At(img, 300, row), platform::clGray) << row;
  // No main grid over the top and bottom edges of the plot.
  EXPECT_NE(At(img, 300, 30), platform::clGray);
  // Row 250 is the plot's bottom edge, at Y = 0, and carries no main grid.
  EXPECT_NE(At(img, 300, 250), platform::clGray);
  int y_main = 0;
  for (const TTickLayout& t : graph_->YTickLayout()) {
    if (!t.Main) continue;
    // A right() + 1 of 50 means each label ends exactly at the column where the tick is drawn.
    EXPECT_EQ(t.LabelRect.right() + 1, 50) << t.Label.toStdString();  // right-aligned to the tick end
    ++y_main;
  }
  EXPECT_EQ(y_main, 6);
}

TEST_F(XYGraphTest, CurvesTextsAndMarks) {
  // With Y running 0..20 there are 11 pixels per unit. The point (3, 10) therefore lands at column
  // 60 + 3*32.5 ≈ 158 and row 250 - 110 = 140.
  graph_->YAxis().SetFloat(1, 20);
  const auto one = graph_->MakeCurve("one", platform::clRed, 1, psSolid, true);
  graph_->AddPoint(one, 3, 10);  // pixel (158, 140)
  graph_->AddMark(one, 0, mtBox, platform::clYellow);
  // The mark names point 3 on a curve that has only one point. It is ignored rather than drawn at
  // some default place, which the scan of row 0 checks.
  graph_->AddMark(one, 3, mtBox, platform::clFuchsia);  // no such point
  const auto off = graph_->MakeCurve("off", platform::clAqua, 1, psSolid, false);
  graph_->AddPoint(off, 0, 0);
  graph_->AddPoint(off, 10, 20);
  graph_->AddMark(off, 0, mtBox, platform::clAqua);
  const auto line = graph_->MakeCurve("line", platform::clLime, 1, psSolid, true);
  graph_->AddPoint(line, 0, 2);
  // The NaN point cannot be placed. The polyline links its neighbours (0,2) and (10,2) straight
  // across, at row 250 - 2*22 = 228.
  graph_->AddPoint(line, std::numeric_limits<double>::quiet_NaN(), 5);
  graph_->AddPoint(line, 10, 2);
  graph_->Paint();
  const QImage& img = graph_->BackBuffer();
  EXPECT_EQ(At(img, 158, 140), platform::clBlack);  // one point: no line
  EXPECT_EQ(At(img, 159, 140), platform::clBlack);
  EXPECT_EQ(At(img, 154, 140), platform::clYellow);  // box sides at x - 4 and x + 4
  EXPECT_EQ(At(img, 162, 136), platform::clYellow);
  // Neither the diagonal nor the mark of the disabled curve is drawn.
  EXPECT_EQ(At(img, 158, 217), platform::clBlack);
  // The disabled curve's mark at (0,0) would have its top side at row 250 - 4 = 246.
  EXPECT_NE(At(img, 60, 246), platform::clAqua);
  for (int x = 0; x < img.width(); ++x) EXPECT_NE(At(img, x, 0), platform::clFuchsia);
  // The polyline passes over the point that cannot be drawn.
  EXPECT_EQ(At(img, 200, 228), platform::clLime);
}

TEST_F(XYGraphTest, TitleCentringAndEmptyTitle) {
  graph_->Paint();
  // The image is copied because the back buffer is repainted when the title changes below.
  QImage with = graph_->BackBuffer().copy();
  TFont f = graph_->Fonts().GraphTitle();
  const int w = QFontMetrics(f.ToQFont()).horizontalAdvance("Graph-Title");
  // The title is centred on the 400-pixel width, so everything left of the centre minus half the
  // text width must stay the silver background.
  const int left = 400 / 2 - w / 2;
  bool drawn_inside = false;
  for (int y = 5; y < 25; ++y) {
    for (int x = 2; x < left - 1; ++x) EXPECT_EQ(At(with, x, y), platform::clSilver) << x << "," << y;
    for (int x = left; x < left + w; ++x) drawn_inside |= At(with, x, y) != platform::clSilver;
  }
  EXPECT_TRUE(drawn_inside);
  // The band is read straight after SetGraphTitle, with no Paint call, so the title change
  // repaints by itself. An empty title draws nothing.
  graph_->SetGraphTitle("");
  for (int y = 5; y < 25; ++y)
    for (int x = 2; x < 398; ++x) ASSERT_EQ(At(graph_->BackBuffer(), x, y), platform::clSilver);
}

TEST_F(XYGraphTest, LongLabelsAreCutTo12Characters) {
  // Decimals 4 would render Min as "-1234567.0000", which is 13 characters. It is cut to its first
  // 12.
  graph_->XAxis().SetByte(4, 4);
  graph_->XAxis().SetFloat(0, -1234567);
  graph_->Paint();
  const TTickLayout& last = graph_->XTickLayout().back();  // the walk ends at Min
  EXPECT_EQ(last.Label, "-1234567.000");
}

TEST_F(XYGraphTest, PanOfMoreThanOneMainIntervalJumpsBack) {
  graph_->Paint();
  // The default axis has 325 pixels over 25 sub-ticks, which is 13 pixels per sub-tick.
  const double pps = graph_->XAxis().PixelsPerSubTick();  // 13
  // 7*13 = 91 pixels is more than one main interval of 65 pixels. After Paint the range has
  // shifted by one main interval (2 units) to -2..8, and the origin is back at 0.
  graph_->XAxis().SetOrigin(static_cast<int>(7 * pps));
  graph_->Paint();
  EXPECT_NEAR(graph_->XAxis().Min(), -2, 1e-9);
  EXPECT_NEAR(graph_->XAxis().Max(), 8, 1e-9);
  EXPECT_EQ(graph_->XAxis().Origin(), 0);

  TXYGraph* single = new TXYGraph(parent_.get());
  // With one main tick the main interval is the whole range. Panning six sub-ticks moves nothing,
  // but the origin is still cleared.
  single->XAxis().SetByte(0, 1);
  single->Paint();
  single->XAxis().SetOrigin(static_cast<int>(6 * single->XAxis().PixelsPerSubTick()));
  single->Paint();
  EXPECT_EQ(single->XAxis().Min(), 0);  // range move refused
  EXPECT_EQ(single->XAxis().Max(), 10);
  EXPECT_EQ(single->XAxis().Origin(), 0);
}

TEST_F(XYGraphTest, FuelAdjustmentSequenceLeavesOneCurve) {
  // Each run deletes curve 0 (nothing the first time), resets, sets the ranges and rebuilds one
  // curve. Repeating the run must leave exactly one curve, named "Test" without a number.
  auto run = [&] {
    graph_->DeleteCurve(0);
    graph_->Reset();
    graph_->YAxis().SetFloat(0, -20);
    graph_->YAxis().SetFloat(1, 20);
    graph_->XAxis().SetFloat(0, 0);
    graph_->XAxis().SetFloat(1, 10000);
    const auto c = graph_->MakeCurve("Test", platform::clLime, 2, psSolid, true);
    const double xs[] = {0, 2500, 3500, 5500, 6500, 10000};
    const double ys[] = {-3, -3, 0, 0, 2, 2};
    for (int i = 0; i < 6; ++i) graph_->AddPoint(c, xs[i], ys[i]);
    graph_->Paint();
  };
  // Both axes get 8 main ticks, 4 sub-ticks and 0 decimals before the first run.
  graph_->XAxis().SetByte(0, 8);
  graph_->XAxis().SetByte(1, 4);
  graph_->XAxis().SetByte(4, 0);
  graph_->YAxis().SetByte(0, 8);
  graph_->YAxis().SetByte(1, 4);
  graph_->YAxis().SetByte(4, 0);
  run();
  // Column 206 is (146/325)*10000 ≈ 4492, which lies in the flat segment at Y = 0. Y runs -20..20,
  // which is 5.5 pixels per unit, so Y = 0 sits at row 250 - 110 = 140.
  EXPECT_EQ(At(graph_->BackBuffer(), 206, 140), platform::clLime);
  run();
  EXPECT_EQ(graph_->CurveCount(), 1);
  EXPECT_EQ(graph_->GetCurveName(0), "Test");
}

TEST_F(XYGraphTest, MarkerIsStateOverTheBackBuffer) {
  graph_->SetMode(gmCursor);
  // The cursor point (3, 5) maps to pixel (158, 140). The 7x7 marker rectangle is centred on it.
  graph_->SetCursorPoint(3, 5);
  graph_->Paint();
  EXPECT_TRUE(graph_->MarkerShown());
  EXPECT_EQ(graph_->MarkerRect(), QRect(155, 137, 7, 7));
  // The marker is not painted into the back buffer. It appears only in the grabbed widget image,
  // and ClearMarkBox removes it again.
  EXPECT_EQ(At(graph_->BackBuffer(), 158, 140), platform::clBlack);
  parent_->show();
  graph_->show();
  QImage shown = graph_->grab().toImage();
  EXPECT_EQ(At(shown, 158, 140), platform::clWhite);
  graph_->ClearMarkBox();
  EXPECT_FALSE(graph_->MarkerShown());
  shown = graph_->grab().toImage();
  EXPECT_EQ(At(shown, 158, 140), platform::clBlack);
}

}  // namespace

// ---------------------------------------------------------------- mouse

namespace {

class XYGraphMouseTest : public ::testing::Test {
 protected:
  // The parent is made slightly larger than the graph and shown, so events reach a visible, loaded
  // and painted graph.
  void SetUp() override {
    parent_ = std::make_unique<QWidget>();
    parent_->setAttribute(Qt::WA_DontShowOnScreen);
    parent_->resize(420, 320);
    graph_ = new TXYGraph(parent_.get());
    parent_->show();
    graph_->Loaded();
    graph_->Paint();
  }
  void Send(QEvent::Type type, Qt::MouseButton button, Qt::MouseButtons buttons, QPoint at,
            Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    // Both the local and the global position are supplied, since handlers may use either.
    QMouseEvent event(type, QPointF(at), graph_->mapToGlobal(QPointF(at)), button, buttons, modifiers);
    QApplication::sendEvent(graph_, &event);
  }
  void Press(Qt::MouseButton button, QPoint at) { Send(QEvent::MouseButtonPress, button, button, at); }
  // A release reports no buttons still held, as a real release would.
  void Release(Qt::MouseButton button, QPoint at) { Send(QEvent::MouseButtonRelease, button, Qt::NoButton, at); }
  void Move(Qt::MouseButtons buttons, QPoint at, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    Send(QEvent::MouseMove, Qt::NoButton, buttons, at, modifiers);
  }
  double XRange() { return graph_->XAxis().Max() - graph_->XAxis().Min(); }

  std::unique_ptr<QWidget> parent_;
  TXYGraph* graph_ = nullptr;
};

TEST_F(XYGraphMouseTest, RightPressGlidesThePointUnderThePointerToTheCentre) {
  // The centre is checked straight after the press, so the move to the point under the pointer has
  // already finished by then, and the span stays at 10.
  Press(Qt::RightButton, {125, 206});  // the values (2, 2)
  EXPECT_NEAR(graph_->XAxis().GetCenter(), 2, 1e-9);
  EXPECT_NEAR(graph_->YAxis().GetCenter(), 2, 1e-9);
  EXPECT_NEAR(XRange(), 10, 1e-9);
}

TEST_F(XYGraphMouseTest, AspectZoomFollowsHorizontalDragsOnlyAndStopsAtMaxZoom) {
  Press(Qt::RightButton, {222, 140});
  const double centre = graph_->XAxis().GetCenter();
  // Moves that change only Y leave the zoom alone. One pixel to the right then zooms by 0.98, to
  // 10*(3 - 2/0.98) ≈ 9.59, around the same centre.
  for (int y = 139; y > 100; --y) Move(Qt::RightButton, {222, y});
  EXPECT_NEAR(XRange(), 10, 1e-9);  // vertical moves do not zoom
  Move(Qt::RightButton, {223, 100});
  EXPECT_NEAR(XRange(), 10 * (3 - 2 / 0.98), 1e-9);
  EXPECT_NEAR(graph_->XAxis().GetCenter(), centre, 1e-9);
  for (int x = 224; x < 400; ++x) Move(Qt::RightButton, {x, 100});
  // Zooming in stops once a fifth of the original range shows (passed by one step at most).
  EXPECT_LE(XRange(), 2.0);
  EXPECT_GT(XRange(), 2.0 * (3 - 2 / 0.98));
  // The Y span follows the X span exactly, so this zoom keeps the aspect ratio.
  EXPECT_NEAR(graph_->YAxis().Max() - graph_->YAxis().Min(), XRange(), 1e-9);
  Release(Qt::RightButton, {399, 100});
  // The moves to the left still report the right button as held. They zoom out until the span is
  // within 4% of 50, five times the original span of 10.
  for (int x = 398; x > 0; --x) Move(Qt::RightButton, {x, 100});
  EXPECT_GE(XRange(), 50.0 / 1.04);
  EXPECT_LT(XRange(), 50.0 * 1.04);
  // A double-click restores the original 0..10 range.
  Send(QEvent::MouseButtonDblClick, Qt::LeftButton, Qt::LeftButton, {200, 150});
  EXPECT_EQ(graph_->XAxis().Min(), 0);
  EXPECT_EQ(graph_->XAxis().Max(), 10);
}

TEST_F(XYGraphMouseTest, LeftDragPansAndADisabledGraphIgnoresTheMouse) {
  Press(Qt::LeftButton, {200, 150});
  // A drag of +10 pixels in X and -5 pixels in Y sets the origins to 10 and 5, so an upward move
  // gives a positive Y origin.
  Move(Qt::LeftButton, {210, 145});
  EXPECT_EQ(graph_->XAxis().Origin(), 10);
  EXPECT_EQ(graph_->YAxis().Origin(), 5);
  // Once the graph is disabled, neither the drag nor the right press changes anything. The centre
  // stays at 5.
  graph_->setEnabled(false);
  Move(Qt::LeftButton, {230, 145});
  Press(Qt::RightButton, {125, 206});
  EXPECT_EQ(graph_->XAxis().Origin(), 10);
  EXPECT_NEAR(graph_->XAxis().GetCenter(), 5, 1e-9);
}

TEST_F(XYGraphMouseTest, MoveModeMarksHoldsAndMovesAPoint) {
  const auto c = graph_->MakeCurve("c", platform::clRed, 1, psSolid, true);
  for (int i = 1; i <= 5; ++i) graph_->AddPoint(c, i, i);
  graph_->SetMode(gmMove);
  // In move mode, hovering within reach of a point marks it. HitPoint is the point's index in its
  // curve, so the third point (3,3) gives 2.
  Move(Qt::NoButton, {164, 190});  // 6 pixels from (3, 3) at (158, 184)
  ASSERT_TRUE(graph_->Hit());
  EXPECT_EQ(graph_->HitPoint(), 2);
  EXPECT_TRUE(graph_->MarkerShown());
  // While Shift is held the hit stays, even away from the point. A plain move away clears both the
  // hit and the marker.
  Move(Qt::NoButton, {190, 220}, Qt::ShiftModifier);  // away, Shift held
  EXPECT_TRUE(graph_->Hit());
  Move(Qt::NoButton, {190, 220});
  EXPECT_FALSE(graph_->Hit());
  EXPECT_FALSE(graph_->MarkerShown());
  // A drag moves the point by the pointer's movement, not to the pointer.
  Move(Qt::NoButton, {160, 186});
  Press(Qt::LeftButton, {160, 186});
  // The drag is 13 pixels right and 22 pixels up. The point moves by 13*10/325 in X and by
  // 22*10/220 = 1 in Y, and the plot does not pan.
  Move(Qt::LeftButton, {173, 164});
  double x = 0;
  double y = 0;
  graph_->GetPoint(c, 2, x, y);
  EXPECT_NEAR(x, 3 + 13 * 10.0 / 325, 1e-9);
  EXPECT_NEAR(y, 3 + 22 * 10.0 / 220, 1e-9);
  EXPECT_EQ(graph_->XAxis().Origin(), 0);  // no pan while a point is held
}

TEST_F(XYGraphMouseTest, ALaterPointReplacesTheHitOnlyWhenStrictlyNearerOnOneAxis) {
  struct Case {
    double later_x;
    double later_y;
    std::int32_t expected_curve;
  };
  // The pointer at (158,184) reads (3.0154, 3.0) and curve a sits at (3,3). Point b at (3.1, 3.3)
  // is farther on both axes, so a keeps the hit. At (3.02, 3.3) its X distance of 0.0046 is below
  // 0.0154, so b wins. At (3.1, 3.0) Y only ties and X is farther, so a keeps it.
  for (const Case& k : {Case{3.1, 3.3, 0}, Case{3.02, 3.3, 1}, Case{3.1, 3.0, 0}}) {
    while (graph_->CurveCount() > 0) graph_->DeleteCurve(0);
    graph_->AddPoint(graph_->MakeCurve("a", platform::clRed, 1, psSolid, true), 3, 3);
    graph_->AddPoint(graph_->MakeCurve("b", platform::clRed, 1, psSolid, true), k.later_x, k.later_y);
    graph_->SetMode(gmMove);
    Move(Qt::NoButton, {158, 184});  // values (3.0154, 3.0)
    ASSERT_TRUE(graph_->Hit());
    EXPECT_EQ(graph_->HitCurve(), k.expected_curve) << k.later_x << "," << k.later_y;
  }
}

TEST_F(XYGraphMouseTest, InsertAndDeleteModes) {
  const auto c = graph_->MakeCurve("c", platform::clRed, 1, psSolid, true);
  // The points are (0,0), (2,1), (4,2), (6,3) and (8,4).
  for (int i = 0; i < 5; ++i) graph_->AddPoint(c, i * 2, i);
  graph_->SetMode(gmDelete);
  Move(Qt::NoButton, {380, 60});
  // In delete mode a press with no marked point only starts a pan and removes nothing.
  Press(Qt::LeftButton, {380, 60});  // nothing marked: pan start only
  EXPECT_EQ(graph_->Curve(c)->Points.size(), 5u);
  graph_->SetMode(gmInsert);
  Move(Qt::NoButton, {255, 184});  // (6, 3) is at (255, 184)
  ASSERT_TRUE(graph_->Hit());
  // In insert mode the press puts a new point before the hit point (6,3), at index 3. Its value
  // comes from the press pixel: 197 pixels gives 197*10/325, and 250 - 186 = 64 rows gives
  // 64*10/220. The old point moves to index 4.
  Press(Qt::LeftButton, {257, 186});
  ASSERT_EQ(graph_->Curve(c)->Points.size(), 6u);
  EXPECT_NEAR(graph_->Curve(c)->Points[3].X, 197 * 10.0 / 325, 1e-9);
  EXPECT_NEAR(graph_->Curve(c)->Points[3].Y, 64 * 10.0 / 220, 1e-9);
  EXPECT_EQ(graph_->Curve(c)->Points[4].X, 6);
  graph_->SetMode(gmDelete);
  Move(Qt::NoButton, {320, 162});  // (8, 4)
  ASSERT_TRUE(graph_->Hit());
  // The hit is (8,4) at index 4. Deleting it leaves 5 points, and (6,3) remains at index 4.
  Press(Qt::LeftButton, {320, 162});
  ASSERT_EQ(graph_->Curve(c)->Points.size(), 5u);
  EXPECT_EQ(graph_->Curve(c)->Points[4].X, 6);
}

TEST_F(XYGraphMouseTest, HintPanelSizesToItsNonEmptyLines) {
  THintPanel* hint = graph_->HintPanel();
  // The empty line takes no height. That leaves two lines of 14 pixels plus 4, and a width of the
  // widest line plus 8.
  hint->SetLines({"first", "", "third line"});
  const QFontMetrics fm(hint->Font().ToQFont());
  EXPECT_EQ(hint->width(), fm.horizontalAdvance("third line") + 8);
  EXPECT_EQ(hint->height(), 2 * 14 + 4);
  QStringList eleven;
  for (int i = 0; i < 11; ++i) eleven << QStringLiteral("line %1").arg(i);
  // Eleven lines leave the size at its two-line value.
  hint->SetLines(eleven);
  EXPECT_EQ(hint->height(), 2 * 14 + 4);
  // Dragging moves the panel by the pointer's movement and keeps its size.
  const QPoint start = hint->pos();
  const QSize size = hint->size();
  QMouseEvent press(QEvent::MouseButtonPress, QPointF(3, 3), hint->mapToGlobal(QPointF(3, 3)), Qt::LeftButton,
                    Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(hint, &press);
  QMouseEvent move(QEvent::MouseMove, QPointF(23, 13), hint->mapToGlobal(QPointF(23, 13)), Qt::NoButton,
                   Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(hint, &move);
  QMouseEvent release(QEvent::MouseButtonRelease, QPointF(23, 13), hint->mapToGlobal(QPointF(23, 13)),
                      Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
  QApplication::sendEvent(hint, &release);
  // The drag moves the panel by the pointer's movement (20, 10). It does not count as a point hit
  // on the graph.
  EXPECT_EQ(hint->pos(), start + QPoint(20, 10));
  EXPECT_EQ(hint->size(), size);
  EXPECT_FALSE(graph_->Hit());
}

TEST(XYGraphAngleTest, SlopeInDegrees) {
  // A step with no horizontal part gives 0. Mirroring the step horizontally still gives 45.
  EXPECT_EQ(TXYGraph::Angle(1, 1, 1, 5), 0);
  EXPECT_NEAR(TXYGraph::Angle(0, 0, 1, 1), 45, 1e-12);
  EXPECT_NEAR(TXYGraph::Angle(0, 0, -1, 1), 45, 1e-12);
}

}  // namespace

// ---------------------------------------------------------------- bound controls

namespace {

class XYGraphBoundTest : public ::testing::Test {
 protected:
  void SetUp() override {
    parent_ = std::make_unique<QWidget>();
    parent_->setAttribute(Qt::WA_DontShowOnScreen);
    // A wider parent leaves room for the outside widgets bound in these tests.
    parent_->resize(700, 400);
    graph_ = new TXYGraph(parent_.get());
    parent_->show();
    graph_->Loaded();
    graph_->Paint();
  }
  std::unique_ptr<QWidget> parent_;
  TXYGraph* graph_ = nullptr;
};

TEST_F(XYGraphBoundTest, NothingBoundEveryWriterAndHandlerDoesNothing) {
  graph_->MakeCurve("c", platform::clRed, 1, psSolid, true);
  // With nothing bound, every writer, setter and handler must return quietly, whether the sender
  // is null or an unrelated line edit.
  graph_->OutMode("m");
  graph_->OutCurve("c");
  graph_->OutItem(3);
  graph_->OutColor(platform::clRed);
  graph_->OutXY(1, 2);
  graph_->OutAngle(4);
  graph_->SetEditEnable(true);
  graph_->ChangeCurveOfs(1, 1, true);
  graph_->ChangeCPx(1);
  graph_->ChangeCPy(1);
  QLineEdit stray;
  stray.setText("2");
  for (QObject* sender : {static_cast<QObject*>(nullptr), static_cast<QObject*>(&stray)}) {
    graph_->DoXEditExit(sender);
    graph_->DoYEditExit(sender);
    graph_->DoButtonClick(sender);
    graph_->DoCheckBoxClick(sender);
    graph_->DoListBoxClickCheck(sender);
  }
  EXPECT_EQ(graph_->CurveCount(), 1);
  EXPECT_EQ(graph_->GetXOfs(0), 0);
}

TEST_F(XYGraphBoundTest, ReadoutsReachTheBoundOutputs) {
  auto* x_out = new QLabel(parent_.get());
  auto* y_out = new QLineEdit(parent_.get());
  auto* mode = new QPushButton("keep", parent_.get());
  auto* item = new QLabel("x", parent_.get());
  auto* angle = new QLabel("x", parent_.get());
  auto* color = new TPanel(parent_.get());
  graph_->Controls().SetControl(TControls::XOut, x_out);
  graph_->Controls().SetControl(TControls::YOut, y_out);
  graph_->Controls().SetControl(TControls::Mode, mode);
  graph_->Controls().SetControl(TControls::Item, item);
  graph_->Controls().SetControl(TControls::Angle, angle);
  graph_->Controls().SetControl(TControls::Color, color);
  graph_->OutXY(1.5, -2);
  // Coordinates are written with 3 decimals, to a label and a line edit alike.
  EXPECT_EQ(x_out->text(), "1.500");
  EXPECT_EQ(y_out->text(), "-2.000");
  graph_->OutMode("Pan: Graph");
  // A push button bound to the mode slot is not written to.
  EXPECT_EQ(mode->text(), "keep");  // a button is no output
  graph_->OutItem(4);
  EXPECT_EQ(item->text(), "4");
  // An item of -1 blanks the output, and so does an angle as large as 9.9e18.
  graph_->OutItem(-1);
  EXPECT_EQ(item->text(), "");
  graph_->OutAngle(45);
  EXPECT_EQ(angle->text(), "45.000");
  graph_->OutAngle(9.9e18);
  EXPECT_EQ(angle->text(), "");
  graph_->OutColor(platform::clLime);
  EXPECT_EQ(color->Color(), platform::clLime);
  graph_->SetEditEnable(false);
  EXPECT_FALSE(x_out->isEnabled());

  // A hover over a point in move mode reports it once.
  const auto c = graph_->MakeCurve("Curve A", platform::clRed, 1, psSolid, true);
  graph_->AddPoint(c, 3, 3);
  graph_->AddPoint(c, 4, 4);
  auto* curve_out = new QLabel(parent_.get());
  graph_->Controls().SetControl(TControls::Curve, curve_out);
  graph_->SetMode(gmMove);
  // Hovering in move mode over (3,3) at (158,184) writes the curve name, the item index and the
  // values. A second hover over the same point does not write them again.
  graph_->DoCheckCP(160, 186);
  EXPECT_EQ(curve_out->text(), "Curve A");
  EXPECT_EQ(item->text(), "0");
  EXPECT_EQ(x_out->text(), "3.000");
  EXPECT_FALSE(angle->text().isEmpty());
  curve_out->setText("seen");
  graph_->DoCheckCP(161, 186);
  EXPECT_EQ(curve_out->text(), "seen");

  // Deleting a bound widget clears its binding, so the later OutXY must not touch it.
  delete x_out;  // a deleted output drops out of its binding
  EXPECT_EQ(graph_->Controls().Control(TControls::XOut), nullptr);
  graph_->OutXY(1, 1);
}

TEST_F(XYGraphBoundTest, EditsListsButtonsAndBoxes) {
  auto* x_in = new QLineEdit(parent_.get());
  auto* other = new QLineEdit(parent_.get());
  auto* view = new QListWidget(parent_.get());
  auto* pan = new QListWidget(parent_.get());
  auto* clear = new QPushButton(parent_.get());
  auto* move = new QRadioButton(parent_.get());
  auto* hint = new QCheckBox(parent_.get());
  auto* grid = new QCheckBox(parent_.get());
  TControls& controls = graph_->Controls();
  controls.SetEdit(TControls::XIn, x_in);
  controls.SetListBox(TControls::ViewListBox, view);
  controls.SetListBox(TControls::PanListBox, pan);
  controls.SetButton(TControls::Clear, clear);
  controls.SetRadioButton(TControls::ModeMove, move);
  controls.SetCheckBox(TControls::HintPanel, hint);
  controls.SetCheckBox(TControls::SubGrid, grid);
  // Other receivers of a bound control's signals stay connected.
  int clicks = 0;
  // The graph's own connection to the bound button must not replace this one, which the click
  // count checks.
  QObject::connect(clear, &QPushButton::clicked, [&] { ++clicks; });

  const auto a = graph_->MakeCurve("a", platform::clRed, 1, psSolid, true);
  const auto b = graph_->MakeCurve("b", platform::clLime, 1, psSolid, true);
  graph_->AddPoint(a, 3, 3);
  graph_->AddPoint(b, 0, 5);
  graph_->AddPoint(b, 10, 5);
  // Binding the lists fills each with one item per curve. The view items start ticked and the pan
  // items unticked.
  ASSERT_EQ(view->count(), 2);
  EXPECT_EQ(view->item(1)->checkState(), Qt::Checked);
  EXPECT_EQ(pan->item(1)->checkState(), Qt::Unchecked);

  graph_->SetMode(gmMove);
  EXPECT_TRUE(move->isChecked());
  pan->item(1)->setCheckState(Qt::Checked);
  EXPECT_TRUE(graph_->CurvePan());
  graph_->DoCheckCP(158, 184);
  ASSERT_TRUE(graph_->Hit());
  // The text is read on focus-out, and a comma counts as the decimal mark. The held point gets X =
  // 2.5, the ticked pan curve b gets an X offset of 2.5, and the unticked curve a keeps offset 0.
  x_in->setText("2,5");
  x_in->setFocus();
  other->setFocus();
  QFocusEvent out(QEvent::FocusOut);
  QApplication::sendEvent(x_in, &out);
  double x = 0;
  double y = 0;
  graph_->GetPoint(a, 0, x, y);
  EXPECT_EQ(x, 2.5);
  EXPECT_EQ(graph_->GetXOfs(b), 2.5);
  EXPECT_EQ(graph_->GetXOfs(a), 0);  // not ticked in the pan list
  // Text that does not parse is refused and the point keeps 2.5.
  x_in->setText("abc");
  QApplication::sendEvent(x_in, &out);
  graph_->GetPoint(a, 0, x, y);
  EXPECT_EQ(x, 2.5);

  // Unticking the view item hides the curve at once.
  graph_->Paint();
  // Curve b is flat at Y = 5, which is row 250 - 110 = 140.
  EXPECT_EQ(At(graph_->BackBuffer(), 300, 140), platform::clLime);
  view->item(1)->setCheckState(Qt::Unchecked);
  EXPECT_EQ(At(graph_->BackBuffer(), 300, 140), platform::clBlack);
  graph_->DeleteCurve(1);
  // The list still holds an item for the deleted curve. Ticking it is ignored and creates no
  // curve.
  view->item(1)->setCheckState(Qt::Checked);  // no curve: ignored
  EXPECT_EQ(graph_->CurveCount(), 1);

  grid->click();
  EXPECT_TRUE(graph_->XAxis().ShowSubGrid());
  hint->click();
  EXPECT_TRUE(graph_->HintPanel()->isVisible());
  graph_->HintPanel()->SetLines({"one"});
  graph_->SetGraphTitle("Mine");
  // Clear removes all curves and lists, empties and hides the hint panel, unticks its box and
  // restores the default title. The outside click handler still runs once.
  clear->click();
  EXPECT_EQ(clicks, 1);
  EXPECT_EQ(graph_->CurveCount(), 0);
  EXPECT_TRUE(graph_->HintPanel()->Lines().isEmpty());
  EXPECT_FALSE(graph_->HintPanel()->isVisible());
  EXPECT_FALSE(hint->isChecked());
  EXPECT_EQ(graph_->GraphTitle(), "Graph-Title");
  EXPECT_EQ(view->count(), 0);
  EXPECT_EQ(pan->count(), 0);
}

TEST_F(XYGraphBoundTest, LeftDragWithTickedPanItemsShiftsThoseCurves) {
  auto* pan = new QListWidget(parent_.get());
  graph_->Controls().SetListBox(TControls::PanListBox, pan);
  graph_->MakeCurve("a", platform::clRed, 1, psSolid, true);
  graph_->MakeCurve("b", platform::clRed, 1, psSolid, true);
  pan->item(0)->setCheckState(Qt::Checked);
  auto send = [&](QEvent::Type type, Qt::MouseButton button, Qt::MouseButtons buttons, QPoint at) {
    QMouseEvent event(type, QPointF(at), graph_->mapToGlobal(QPointF(at)), button, buttons, Qt::NoModifier);
    QApplication::sendEvent(graph_, &event);
  };
  send(QEvent::MouseButtonPress, Qt::LeftButton, Qt::LeftButton, {200, 150});
  // With a pan item ticked, the drag shifts only that curve's offsets: 13*10/325 in X and
  // 11*10/220 in Y. The plot's origin does not move.
  send(QEvent::MouseMove, Qt::NoButton, Qt::LeftButton, {213, 139});
  EXPECT_NEAR(graph_->GetXOfs(0), 13 * 10.0 / 325, 1e-9);
  EXPECT_NEAR(graph_->GetYOfs(0), 11 * 10.0 / 220, 1e-9);
  EXPECT_EQ(graph_->GetXOfs(1), 0);
  EXPECT_EQ(graph_->XAxis().Origin(), 0);  // the plot itself stays
}

TEST(XYGraphAtoFTest, CommaOrPointWhateverTheLocale) {
  double v = 0;
  // Either a comma or a point is read as the decimal mark. More than one separator, an empty
  // string or letters make it return false.
  EXPECT_TRUE(AtoF("2,5", v));
  EXPECT_EQ(v, 2.5);
  EXPECT_TRUE(AtoF("-1.25", v));
  EXPECT_EQ(v, -1.25);
  EXPECT_FALSE(AtoF("1,2,3", v));
  EXPECT_FALSE(AtoF("", v));
  EXPECT_FALSE(AtoF("abc", v));
}

}  // namespace
