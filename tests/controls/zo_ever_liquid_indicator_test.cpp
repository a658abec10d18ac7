/*
 * Tests the liquid-crystal indicator widget: how it lays its cells out as segment polygons, paints
 * its bevels, background and segments into its kept picture, and how it reacts to setters,
 * rotation, transparency, hover, colour schemes and materials. Each display is a child of the
 * fixture's hidden parent. It is made either streamed as a form would stream it (Loaded) or bare
 * at run time (RunTime). Settle must run after any change and before polygons, the picture or the
 * window mask are read, because the widget rebuilds through a posted repaint event. Expected
 * polygons are rebuilt with the geometry helpers and shifted by the margins worked out in each
 * test's comments.
 */
#include "controls/zo_ever_liquid_indicator.h"

#include <QApplication>
#include <QEnterEvent>
#include <QImage>
#include <QWidget>

#include <memory>

#include <gtest/gtest.h>

#include "controls/form_stream.h"
#include "platform/qt/qt_color.h"

namespace {

using namespace controls;
using platform::TColor;

// Turns a pixel into the platform colour type, so results compare directly against platform
// constants and TColor values.
TColor At(const QImage& image, int x, int y) { return platform::FromQColor(image.pixelColor(x, y)); }

// A shown (never on screen) parent, so that resizes reach the display at once
// and the display gets its window region.
class IndicatorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    parent_ = std::make_unique<QWidget>();
    parent_->setAttribute(Qt::WA_DontShowOnScreen);
    parent_->resize(400, 400);
    parent_->show();
  }
  // Destroying the parent also deletes every display a test made with new, since Qt deletes a
  // widget's children with it.
  void TearDown() override { parent_.reset(); }

  // A display as a form streams it; shown, then loaded.
  TZOeverLiquidIndicator* Loaded(StoredDefaultList properties) {
    auto* d = new TZOeverLiquidIndicator(parent_.get());
    d->show();
    // Streaming happens after show(), as a form loads a control that already exists.
    StreamIn(*d, properties);
    // Delivers the repaint that loading may have posted, so the returned display's polygons and
    // picture reflect the streamed properties.
    Settle(d);
    return d;
  }
  // A display created at run time.
  TZOeverLiquidIndicator* RunTime() {
    // StreamIn is never called here, so the display reports IsLoaded() false. Setters then only
    // store some values until the next rebuild.
    auto* d = new TZOeverLiquidIndicator(parent_.get());
    d->show();
    Settle(d);
    return d;
  }
  // Delivers, synchronously, only the pending events of the widget's repaint type for w. Without
  // it a test would read the state from before the rebuild.
  static void Settle(QWidget* w) { QCoreApplication::sendPostedEvents(w, TZOeverLiquidIndicator::NeedRepaintEvent()); }

  static QImage Render(QWidget& w) {
    QImage image(w.size(), QImage::Format_RGB32);
    // Magenta marks any pixel the widget leaves unpainted, so such a pixel cannot match an
    // expected colour by chance.
    image.fill(Qt::magenta);
    w.render(&image);
    return image;
  }

  std::unique_ptr<QWidget> parent_;
};

TEST_F(IndicatorTest, DefaultsFillTheInnerAreaWithTenCells) {
  TZOeverLiquidIndicator* d = Loaded({});
  EXPECT_EQ(d->size(), QSize(172, 36));
  // Ten cells of eight polygons each (seven segments plus the point) give 80 unlit polygons. An
  // empty string lights none.
  EXPECT_EQ(d->UnlitPolygons().count, 80);
  EXPECT_EQ(d->LitPolygons().count, 0);
  // Cell 10 is 16 x 24 and starts at 9 x 16, inside the margin of 6.
  const ZOGlyphStyle style{ik7segment, isNormal, false};
  Tpoints seg1 = GetsinglePoly7segment({144, 0, 160, 24}, 1, style);  // relative to the cell
  // Moves the polygon by the 6-pixel margin in y and by 150 (144 + 6) in x.
  ShiftPoly(seg1, ShiftDy{6}, ShiftDx{144 + 6});
  const TPolyList& unlit = d->UnlitPolygons();
  // The last cell owns the final 8 polygons of 6 points each, so its first polygon is the 6 points
  // starting 48 from the end.
  Tpoints last_cell_seg1(unlit.points.end() - 8 * 6, unlit.points.end() - 7 * 6);
  EXPECT_EQ(last_cell_seg1, seg1);
  // With no transparency set, the display keeps no clip region.
  EXPECT_FALSE(d->ClipRegion().has_value());
}

TEST_F(IndicatorTest, FormDisplayShowsSegmentSevenOfEveryCell) {
  TZOeverLiquidIndicator* d = Loaded({{"SignNumber", 5},
                                      {"IndicatorWidth", 97},
                                      {"IndicatorHeight", 28},
                                      {"Indicatorstring", QByteArray("-----")},
                                      {"OuterBevel", QVariant::fromValue(bkNone)},
                                      {"BevelColor", QVariant::fromValue(platform::clBlack)},
                                      {"BackColor", QVariant::fromValue(platform::clSilver)},
                                      {"NumberForeColor", QVariant::fromValue(platform::clBlack)},
                                      {"NumberBackColor", QVariant::fromValue(TColor::FromRGB(0xACACAC))}});
  // The resize runs after loading, and Settle delivers its rebuild. The width the widget reports
  // must then come back as the streamed 97.
  d->resize(97, 28);
  Settle(d);
  EXPECT_EQ(d->IndicatorWidth(), 97);
  // "-----" lights one segment in each of the five cells.
  EXPECT_EQ(d->LitPolygons().count, 5);
  // Margin 4 (gap and inner bevel), cells 17 x 20: segment 7 of cell 1.
  const ZOGlyphStyle style{ik7segment, isNormal, false};
  // With no outer bevel the margin is 4, so the cells share 97 - 8 = 89 pixels: 89 / 5 = 17 each,
  // with 4 pixels left over. Height is 28 - 8 = 20.
  Tpoints seg7 = GetsinglePoly7segment({0, 0, 17, 20}, 7, style);
  ShiftPoly(seg7, ShiftDy{4}, ShiftDx{4});
  // The first lit polygon is cell 1's segment 7, the middle bar.
  EXPECT_EQ(Tpoints(d->LitPolygons().points.begin(), d->LitPolygons().points.begin() + 6), seg7);
  const QImage& pic = d->Picture();
  // (12, 14) lies on that middle bar, so it shows NumberForeColor.
  EXPECT_EQ(At(pic, 12, 14), platform::clBlack);
  // x = 3 falls inside the 4-pixel margin, so it shows BackColor.
  EXPECT_EQ(At(pic, 3, 14), platform::clSilver);   // the gap
  // Five cells of 17 end at x = 4 + 85 = 89, so x = 90 lies in the unused strip.
  EXPECT_EQ(At(pic, 90, 14), platform::clSilver);  // left over on the right
  // Rendering the widget itself gives the same pixel, so painting copies the kept picture.
  EXPECT_EQ(At(Render(*d), 12, 14), platform::clBlack);
}

TEST_F(IndicatorTest, IgnoresValuesOutOfRange) {
  TZOeverLiquidIndicator* d = Loaded({});
  const int rebuilds = d->RebuildCount();
  // Zero or negative counts, bevel widths and sizes are all rejected. Each value keeps its default
  // and no rebuild is counted.
  d->SETSignNumber(0);
  d->SETInnerBevelWidth(0);
  d->SETOuterBevelWidth(-1);
  d->SETIndicatorWidth(-5);
  d->SETIndicatorHeight(0);
  // 10 equals the current count, so it is not a change either.
  d->SETSignNumber(10);  // unchanged
  EXPECT_EQ(d->SignNumber(), 10);
  EXPECT_EQ(d->InnerBevelWidth(), 2);
  EXPECT_EQ(d->OuterBevelWidth(), 2);
  EXPECT_EQ(d->IndicatorWidth(), 172);
  EXPECT_EQ(d->IndicatorHeight(), 36);
  EXPECT_EQ(d->RebuildCount(), rebuilds);
  // Negative gaps are taken.
  d->SETIndicatorGap(-3);
  EXPECT_EQ(d->IndicatorGap(), -3);
  EXPECT_EQ(d->RebuildCount(), rebuilds + 1);
}

TEST_F(IndicatorTest, RebuildsOnlyWhenTheTextChanges) {
  TZOeverLiquidIndicator* d = Loaded({{"Indicatorstring", QByteArray("12.5")}});
  const int rebuilds = d->RebuildCount();
  // Setting the text it already shows does not rebuild.
  d->SETIndicatorString("12.5");
  EXPECT_EQ(d->RebuildCount(), rebuilds);
  d->SETIndicatorString("12.6");
  EXPECT_EQ(d->RebuildCount(), rebuilds + 1);
  // Compared byte for byte, 8-bit characters included.
  d->SETIndicatorString(QByteArray("12.6\xB0", 5));
  EXPECT_EQ(d->RebuildCount(), rebuilds + 2);
  d->SETIndicatorString(QByteArray("12.6\xB0", 5));
  EXPECT_EQ(d->RebuildCount(), rebuilds + 2);
}

TEST_F(IndicatorTest, RunTimeDisplayStoresCellCountUntilARebuild) {
  TZOeverLiquidIndicator* run = RunTime();
  EXPECT_FALSE(run->IsLoaded());
  // On a run-time display the cell count is stored but the polygons still describe ten cells.
  run->SETSignNumber(4);
  EXPECT_EQ(run->SignNumber(), 4);
  EXPECT_EQ(run->UnlitPolygons().count, 80);  // still ten cells
  // Any later rebuild, here the one caused by the gap, applies the stored count: 4 cells x 8
  // polygons = 32.
  run->SETIndicatorGap(3);
  EXPECT_EQ(run->UnlitPolygons().count, 32);

  TZOeverLiquidIndicator* loaded = Loaded({});
  // A loaded display rebuilds as soon as the count changes.
  loaded->SETSignNumber(4);
  EXPECT_EQ(loaded->UnlitPolygons().count, 32);
}

TEST_F(IndicatorTest, RunTimeDisplayStoresSizeAndAngleOnly) {
  TZOeverLiquidIndicator* d = RunTime();
  // The run-time display stores width and angle but keeps its 172 x 36 window.
  d->SETIndicatorWidth(100);
  d->SETIndicatorAngle(900);
  EXPECT_EQ(d->size(), QSize(172, 36));
  EXPECT_EQ(d->IndicatorWidth(), 100);
}

TEST_F(IndicatorTest, QuarterTurnSwapsTheWindow) {
  TZOeverLiquidIndicator* d = Loaded({});
  // At 900 tenths of a degree the window becomes 36 x 172. IndicatorWidth and IndicatorHeight stay
  // in unturned terms.
  d->SETIndicatorAngle(900);
  Settle(d);
  EXPECT_EQ(d->size(), QSize(36, 172));
  EXPECT_EQ(d->IndicatorWidth(), 172);
  EXPECT_EQ(d->IndicatorHeight(), 36);
  // (18, 170) lies inside the turned display, while x = 36 is one past its 36-pixel width.
  EXPECT_TRUE(d->mask().contains(QPoint(18, 170)));
  EXPECT_FALSE(d->mask().contains(QPoint(36, 10)));
  // A resize of the turned window maps back swapped: height 180 becomes the width, and width 40
  // becomes the height.
  d->resize(40, 180);
  Settle(d);
  EXPECT_EQ(d->IndicatorWidth(), 180);
  EXPECT_EQ(d->IndicatorHeight(), 40);
  // Turned a quarter, the raised outer bevel's light sides face up and left
  // on the screen: the display's left side is now the bottom.
  const TColor light = GetLColor(d->BevelColor());
  const TColor dark = GetDColor(d->BevelColor());
  const QImage& pic = d->Picture();
  EXPECT_EQ(At(pic, 20, 0), light);
  EXPECT_EQ(At(pic, 0, 90), light);
  EXPECT_EQ(At(pic, 20, 179), dark);
  EXPECT_EQ(At(pic, 39, 90), dark);
}

TEST_F(IndicatorTest, RaisedBevelIsLightTopAndLeftAtEveryQuarterTurn) {
  // -900 is tried as well as 2700, so negative angles are also covered.
  for (int angle : {0, 900, 1800, 2700, -900}) {
    TZOeverLiquidIndicator* d = Loaded({{"BevelColor", QVariant::fromValue(TColor::FromRGB(0x808080))}});
    d->SETIndicatorAngle(angle);
    Settle(d);
    // 0x808080 shaded up and down by 0x20 per channel gives 0xA0A0A0 and 0x606060.
    const TColor light = TColor::FromRGB(0xA0A0A0), dark = TColor::FromRGB(0x606060);
    const QImage& pic = d->Picture();
    const int w = pic.width(), h = pic.height();
    EXPECT_EQ(At(pic, w / 2, 0), light) << angle;
    EXPECT_EQ(At(pic, 0, h / 2), light) << angle;
    EXPECT_EQ(At(pic, w / 2, h - 1), dark) << angle;
    EXPECT_EQ(At(pic, w - 1, h / 2), dark) << angle;
    // Each display is deleted before the next angle, so only one child is alive at a time.
    delete d;
  }
}

TEST_F(IndicatorTest, EighthTurnShapesTheWindowToTheTurnedRectangle) {
  TZOeverLiquidIndicator* d = Loaded({});
  // At 45 degrees the window becomes the turned rectangle's bounding square: (172 + 36) / sqrt 2 =
  // 147.08, giving 147.
  d->SETIndicatorAngle(450);
  Settle(d);
  EXPECT_EQ(d->size(), QSize(147, 147));
  EXPECT_EQ(d->IndicatorWidth(), 172);
  EXPECT_EQ(d->IndicatorHeight(), 36);
  const QRegion mask = d->mask();
  // The mask keeps the turned band, from the centre out along the diagonal from bottom left to top
  // right. It drops the corners of the square and (30, 30), which lies off the band.
  EXPECT_TRUE(mask.contains(QPoint(73, 73)));    // centre
  EXPECT_TRUE(mask.contains(QPoint(20, 125)));   // along the long diagonal
  EXPECT_TRUE(mask.contains(QPoint(125, 20)));
  EXPECT_FALSE(mask.contains(QPoint(2, 2)));     // corners of the window
  EXPECT_FALSE(mask.contains(QPoint(144, 144)));
  EXPECT_FALSE(mask.contains(QPoint(30, 30)));
}

TEST_F(IndicatorTest, BevelShadesAtAngleZero) {
  TZOeverLiquidIndicator* d = Loaded({{"BevelColor", QVariant::fromValue(TColor::FromRGB(0x808080))}});
  const TColor light = TColor::FromRGB(0xA0A0A0), dark = TColor::FromRGB(0x606060);
  const QImage& pic = d->Picture();
  // Outer, raised.
  EXPECT_EQ(At(pic, 80, 0), light);
  EXPECT_EQ(At(pic, 0, 18), light);
  EXPECT_EQ(At(pic, 80, 35), dark);
  EXPECT_EQ(At(pic, 171, 18), dark);
  // Inner, sunken.
  EXPECT_EQ(At(pic, 80, 2), dark);
  EXPECT_EQ(At(pic, 2, 18), dark);
  EXPECT_EQ(At(pic, 80, 33), light);
  EXPECT_EQ(At(pic, 169, 18), light);
  // Background inside.
  EXPECT_EQ(At(pic, 4, 18), TColor::FromRGB(0xDDDDDD));
}

TEST_F(IndicatorTest, TransparentModesLeaveTheParentVisible) {
  parent_->setAutoFillBackground(true);
  QPalette pal = parent_->palette();
  pal.setColor(QPalette::Window, Qt::blue);
  parent_->setPalette(pal);
  TZOeverLiquidIndicator* d = Loaded({{"Indicatorstring", QByteArray("-")}});
  // The background and lit colours are the csSilver back and number-fore colours. D3D3D3 is the
  // colour the unlit segments are expected to show.
  const TColor back = TColor::FromRGB(0xDDDDDD), unlit = TColor::FromRGB(0xD3D3D3), lit = TColor::FromRGB(0x363636);
  // Cell 10, segment 7 (lit) and segment 3 (unlit), and background between.
  auto seg_centre = [&](int n) {
    // Uses the same cell-10 polygon and shift as the defaults test. The centre is taken from
    // points 0 and 3 in x, and from points 1 and 5 in y.
    Tpoints p = GetsinglePoly7segment({144, 0, 160, 24}, n, {ik7segment, isNormal, false});
    ShiftPoly(p, ShiftDy{6}, ShiftDx{144 + 6});
    return QPoint((p[0].x + p[3].x) / 2, (p[1].y + p[5].y) / 2);
  };
  const QPoint lit_pt = seg_centre(7), unlit_pt = seg_centre(3), back_pt(100, 18), bevel_pt(80, 0);
  auto shown = [&](QPoint pt) {
    // The whole parent is rendered so that transparent parts show its blue. The point is moved by
    // the display's position within the parent.
    QImage image = Render(*parent_);
    return At(image, d->x() + pt.x(), d->y() + pt.y());
  };
  EXPECT_EQ(shown(lit_pt), lit);
  EXPECT_EQ(shown(unlit_pt), unlit);
  EXPECT_EQ(shown(back_pt), back);

  // In tmBackOnly only the background turns transparent. The widget drops WA_OpaquePaintEvent so
  // Qt paints the parent behind it, and its clip region keeps the bevel.
  d->SETTransparentMode(tmBackOnly);
  EXPECT_FALSE(d->testAttribute(Qt::WA_OpaquePaintEvent));
  EXPECT_TRUE(d->ClipRegion()->contains(bevel_pt));
  EXPECT_EQ(shown(lit_pt), lit);
  EXPECT_EQ(shown(unlit_pt), unlit);
  EXPECT_EQ(shown(back_pt), platform::clBlue);

  // In tmAll the unlit segments also let the parent through. Only lit segments and the bevel stay
  // painted, and the bevel shows the light shade of the back colour.
  d->SETTransparentMode(tmAll);
  EXPECT_EQ(shown(lit_pt), lit);
  EXPECT_EQ(shown(unlit_pt), platform::clBlue);
  EXPECT_EQ(shown(back_pt), platform::clBlue);
  EXPECT_EQ(shown(bevel_pt), GetLColor(back));

  // tmNone restores the opaque attribute and removes the clip region, so the background is painted
  // again.
  d->SETTransparentMode(tmNone);
  EXPECT_TRUE(d->testAttribute(Qt::WA_OpaquePaintEvent));
  EXPECT_FALSE(d->ClipRegion().has_value());
  EXPECT_EQ(shown(back_pt), back);
}

TEST_F(IndicatorTest, HoverChangesTheLitColourOnlyWithColourAction) {
  TZOeverLiquidIndicator* d = Loaded({{"Indicatorstring", QByteArray("8888888888")}});
  int enters = 0, exits = 0;
  // Each handler counts only calls whose sender is the display itself.
  d->onMouseEnter = [&](QObject* sender) { enters += sender == d; };
  d->onMouseExit = [&](QObject* sender) { exits += sender == d; };
  // In the default layout this point lies on cell 1's middle bar, which "8" lights.
  const QPoint seg(13, 18);  // segment 7 of cell 1
  const TColor fore = d->NumberForeColor();
  auto enter = [&] {
    // Local, window and screen positions are all (5, 5). The event is sent synchronously and the
    // hover repaint is then settled.
    QEnterEvent e(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
    QCoreApplication::sendEvent(d, &e);
    Settle(d);
  };
  auto leave = [&] {
    QEvent e(QEvent::Leave);
    QCoreApplication::sendEvent(d, &e);
    Settle(d);
  };
  enter();
  EXPECT_TRUE(d->Hovered());
  // The default action maNone keeps the lit colour while hovered.
  EXPECT_EQ(At(d->Picture(), seg.x(), seg.y()), fore);  // maNone
  leave();
  d->SETMouseAction(maColor);
  enter();
  // With maColor a hovered display paints its lit segments red, and leaving restores
  // NumberForeColor.
  EXPECT_EQ(At(d->Picture(), seg.x(), seg.y()), platform::clRed);
  leave();
  EXPECT_FALSE(d->Hovered());
  EXPECT_EQ(At(d->Picture(), seg.x(), seg.y()), fore);
  // Enter and exit handlers fire on both hovers, whatever the mouse action.
  EXPECT_EQ(enters, 2);
  EXPECT_EQ(exits, 2);

}

TEST_F(IndicatorTest, HoverThickensSegmentsWithWidthAction) {
  TZOeverLiquidIndicator* d = Loaded({{"SignNumber", 2},
                                      {"IndicatorWidth", 160},
                                      {"IndicatorHeight", 120},
                                      {"Indicatorstring", QByteArray("88")},
                                      {"MouseAction", QVariant::fromValue(maWidth)}});
  // Two cells in 160 x 120 with the default 6-pixel margin give cells of (160 - 12) / 2 = 74 by
  // 120 - 12 = 108.
  d->resize(160, 120);
  Settle(d);
  const TPolyList before = d->LitPolygons();
  QEnterEvent e(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
  QCoreApplication::sendEvent(d, &e);
  Settle(d);
  ASSERT_EQ(d->LitPolygons().count, before.count);
  // The hovered rebuild keeps the polygon count but changes the points.
  EXPECT_NE(d->LitPolygons().points, before.points);
  // Segment 7 of cell 1 at its middle line is thicker.
  const ZOGlyphStyle normal{ik7segment, isNormal, false}, hovered{ik7segment, isNormal, true};
  Tpoints thin = GetsinglePoly7segment({0, 0, 74, 108}, 7, normal);
  Tpoints thick = GetsinglePoly7segment({0, 0, 74, 108}, 7, hovered);
  // Points 2 and 4 of segment 7 are its top and bottom edges at mid-width, so their difference is
  // the bar's thickness.
  EXPECT_GT(thick[4].y - thick[2].y, thin[4].y - thin[2].y);
}

TEST_F(IndicatorTest, BlackSchemeOnLoadedAndRunTimeDisplays) {
  TZOeverLiquidIndicator* loaded = Loaded({});
  // A loaded display takes every colour of the csBlack row at once.
  loaded->SETColorScheme(csBlack);
  EXPECT_EQ(loaded->BackColor(), platform::clBlack);
  EXPECT_EQ(loaded->NumberForeColor(), platform::clWhite);
  EXPECT_EQ(loaded->NumberBackColor(), platform::clBlack);
  EXPECT_EQ(loaded->BevelColor(), platform::clGray);
  EXPECT_EQ(loaded->NumberForeColor1(), TColor::FromRGB(0xFF8000));
  const int rebuilds = loaded->RebuildCount();
  // The picture itself is rebuilt only when the posted repaint is delivered.
  Settle(loaded);  // the posted repaint rebuilds
  EXPECT_EQ(loaded->RebuildCount(), rebuilds + 1);
  EXPECT_EQ(At(loaded->Picture(), 100, 18), platform::clBlack);

  TZOeverLiquidIndicator* run = RunTime();
  // A run-time display records the scheme but keeps its csSilver colours, both in its properties
  // and in the picture.
  run->SETColorScheme(csBlack);
  Settle(run);
  EXPECT_EQ(run->ColorScheme(), csBlack);
  EXPECT_EQ(run->BackColor(), TColor::FromRGB(0xDDDDDD));
  EXPECT_EQ(At(run->Picture(), 100, 18), TColor::FromRGB(0xDDDDDD));
}

TEST_F(IndicatorTest, MaterialsReplaceTheFlatColours) {
  QImage back(8, 8, QImage::Format_RGB32);
  back.fill(QColor(0x40, 0x80, 0xC0));
  QImage fore(8, 8, QImage::Format_RGB32);
  fore.fill(QColor(0x10, 0x20, 0x30));
  TZOeverLiquidIndicator* d = Loaded({{"Indicatorstring", QByteArray("-")}});
  d->SETBackMaterial(back);
  d->SETForeMaterial(fore);
  const QImage& pic = d->Picture();
  EXPECT_EQ(At(pic, 100, 18), TColor::FromRGB(0x4080C0));    // background
  // The bevel sides use the material shaded by 0x40 per channel, capped at 0 and 0xFF. 0x4080C0
  // becomes 0x80C0FF light and 0x004080 dark.
  EXPECT_EQ(At(pic, 80, 0), TColor::FromRGB(0x80C0FF));      // light bevel side
  EXPECT_EQ(At(pic, 80, 35), TColor::FromRGB(0x004080));     // dark bevel side
  const ZOGlyphStyle style{ik7segment, isNormal, false};
  Tpoints seg3 = GetsinglePoly7segment({144, 0, 160, 24}, 3, style);
  Tpoints seg7 = GetsinglePoly7segment({144, 0, 160, 24}, 7, style);
  // The lit middle bar shows the fore material. The unlit segment 3 shows the back material
  // darkened by 0x20 per channel: 0x4080C0 becomes 0x2060A0. The +150 and +6 offsets are cell 10's
  // shift from the defaults test.
  EXPECT_EQ(At(pic, (seg7[0].x + seg7[3].x) / 2 + 150, seg7[0].y + 6), TColor::FromRGB(0x102030));
  EXPECT_EQ(At(pic, (seg3[0].x + seg3[3].x) / 2 + 150, (seg3[1].y + seg3[5].y) / 2 + 6), TColor::FromRGB(0x2060A0));
}

}  // namespace
