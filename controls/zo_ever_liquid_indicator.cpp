/*
 * Draws a row of segment-display cells as a widget that can be turned by any angle given in tenths
 * of a degree. Each setter stores its value and then rebuilds. GetIndicatorImageRgns does the
 * rebuild: it lays the cells out as lit and unlit polygon lists, paints the background, the bevels
 * and the segments into picture_, and in transparent modes collects clip_rgn_. paintEvent only
 * copies picture_, clipped to that region. GetIndicatorRgn masks the widget to the turned box.
 * Hover and scheme changes post a custom event, and event() answers it with a rebuild.
 */
#include "controls/zo_ever_liquid_indicator.h"

#include <QCoreApplication>
#include <QPainter>
#include <QPolygon>
#include <QMouseEvent>
#include <QResizeEvent>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <numbers>

#include "controls/form_stream.h"
#include "platform/rounding.h"

namespace controls {
namespace {

using platform::TColor;

// Registers each property's stored default with the meta-object; the bool exists only so that the
// call runs during static initialisation.
[[maybe_unused]] const bool kDefaults = DeclareStoredDefaults(
    &TZOeverLiquidIndicator::staticMetaObject,
    {{"ColorScheme", QVariant::fromValue(csSilver)},
     {"SignNumber", 10},
     {"IndicatorWidth", 172},
     {"IndicatorHeight", 36},
     {"IndicatorAngle", 0},
     {"IndicatorGap", 2},
     {"IndicatorKind", QVariant::fromValue(ik7segment)},
     {"InnerBevel", QVariant::fromValue(bkDown)},
     {"OuterBevel", QVariant::fromValue(bkUP)},
     {"InnerBevelWidth", 2},
     {"OuterBevelWidth", 2},
     {"BevelColor", QVariant::fromValue(TColor::FromRGB(0xDDDDDD))},
     {"BackColor", QVariant::fromValue(TColor::FromRGB(0xDDDDDD))},
     {"NumberForeColor", QVariant::fromValue(TColor::FromRGB(0x363636))},
     {"NumberForeColor1", QVariant::fromValue(platform::clRed)},
     {"NumberBackColor", QVariant::fromValue(TColor::FromRGB(0xD3D3D3))},
     {"IndicatorStyle", QVariant::fromValue(isNormal)},
     {"MouseAction", QVariant::fromValue(maNone)},
     {"TransparentMode", QVariant::fromValue(tmNone)},
     {"MaterialShadowMode", QVariant::fromValue(msmDark)},
     {"MaterialMode", QVariant::fromValue(mmStretch)},
     {"ForeMaterialMode", QVariant::fromValue(mmStretch)}});

// Copies count points from first on; first + count must stay within points.
QPolygon ToQPolygon(const Tpoints& points, size_t first, size_t count) {
  QPolygon poly;
  poly.reserve(static_cast<int>(count));
  for (size_t i = first; i < first + count; ++i) poly << QPoint(points[i].x, points[i].y);
  return poly;
}

// The alternate-filled region of a polygon list: a pixel lies inside when it
// lies inside an odd number of the polygons.
QRegion PolyPolygonRegion(const TPolyList& list) {
  QRegion region;
  size_t at = 0;
  for (std::int32_t n : list.counts) {
    size_t count = n > 0 ? static_cast<size_t>(n) : 0;
    // A count that runs past the stored points ends the walk and keeps the polygons before it; a
    // negative count counts as empty.
    if (at + count > list.points.size()) break;
    region = region.xored(QRegion(ToQPolygon(list.points, at, count), Qt::OddEvenFill));
    at += count;
  }
  return region;
}

QRegion PolygonRegion(const Tpoints& points) { return QRegion(ToQPolygon(points, 0, points.size()), Qt::OddEvenFill); }

// a - 2 * b and a div n without overflow.
std::int32_t Clamp32(long long v) {
  // Saturates at the int32 bounds, so 3000000000 becomes 2147483647.
  return static_cast<std::int32_t>(
      std::clamp<long long>(v, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()));
}

}  // namespace

QEvent::Type TZOeverLiquidIndicator::NeedRepaintEvent() {
  // The static local registers the type once, so each call returns the same value for event() to
  // compare against.
  static const auto type = static_cast<QEvent::Type>(QEvent::registerEventType());
  return type;
}

TZOeverLiquidIndicator::TZOeverLiquidIndicator(QWidget* parent) : QWidget(parent) {
  // The widget paints every pixel of picture_, so Qt need not clear the background first.
  setAttribute(Qt::WA_OpaquePaintEvent, true);
  picture_ = QImage(std::max(width(), 0), std::max(height(), 0), QImage::Format_RGB32);
  resize(iw_, ih_);
  GetIndicatorRgn();
  GetIndicatorImageRgns();
}

TZOeverLiquidIndicator::~TZOeverLiquidIndicator() = default;

// angle_ is in tenths of a degree: 900 gives pi / 2.
double TZOeverLiquidIndicator::Theta() const { return angle_ * std::numbers::pi / 1800.0; }

QSize TZOeverLiquidIndicator::BoundingSize() const {
  const double s = std::fabs(std::sin(Theta())), c = std::fabs(std::cos(Theta()));
  // The bounding box of the turned rectangle. With 172 × 36 at 900 it is 36 × 172; at 450 both
  // sides round 0.7071 × 208 to 147.
  return {platform::Round(c * iw_ + s * ih_), platform::Round(s * iw_ + c * ih_)};
}

void TZOeverLiquidIndicator::InvalidateParent() {
  // Repaints the parent under this widget, since a turned or transparent indicator leaves parts of
  // it showing.
  if (QWidget* p = parentWidget()) p->update(geometry());
}

void TZOeverLiquidIndicator::PostNeedRepaint() {
  // The rebuild runs later from event(), after the current handler has returned.
  QCoreApplication::postEvent(this, new QEvent(NeedRepaintEvent()));
}

void TZOeverLiquidIndicator::ResizeToBoundingBox() {
  // Left and top stay; a resize event follows at once for a shown display.
  resize(BoundingSize());
}

// ------------------------------------------------------------------ setters

void TZOeverLiquidIndicator::SETSignNumber(int value) {
  // Rejecting zero or less also keeps iw_ / sign_number_ in GetIndicatorImageRgns from dividing by
  // zero.
  if (value <= 0 || value == sign_number_) return;
  sign_number_ = value;
  // Before LoadedOrDesign() holds, only the value is stored; Loaded() rebuilds everything later.
  if (LoadedOrDesign()) {
    GetIndicatorRgn();
    GetIndicatorImageRgns();
    Invalidate();
  }
}

void TZOeverLiquidIndicator::SETIndicatorWidth(int value) {
  if (value <= 0 || value == iw_) return;
  iw_ = value;
  if (LoadedOrDesign()) {
    // The widget is resized first because Place centres the shapes using width() and height().
    ResizeToBoundingBox();
    GetIndicatorRgn();
    GetIndicatorImageRgns();
    InvalidateParent();
  }
}

void TZOeverLiquidIndicator::SETIndicatorHeight(int value) {
  if (value <= 0 || value == ih_) return;
  ih_ = value;
  if (LoadedOrDesign()) {
    ResizeToBoundingBox();
    GetIndicatorRgn();
    GetIndicatorImageRgns();
    InvalidateParent();
  }
}

void TZOeverLiquidIndicator::SETIndicatorAngle(int value) {
  if (value == angle_) return;
  angle_ = value;
  if (LoadedOrDesign()) {
    ResizeToBoundingBox();
    GetIndicatorRgn();
    GetIndicatorImageRgns();
    Invalidate();
  }
}

void TZOeverLiquidIndicator::SETIndicatorGap(int value) {
  if (value == gap_) return;
  gap_ = value;
  GetIndicatorImageRgns();
  Invalidate();
}

void TZOeverLiquidIndicator::SETIndicatorString(const QByteArray& value) {
  if (value == text_) return;
  text_ = value;
  GetIndicatorImageRgns();
  Invalidate();
}

// Each generated setter ignores an unchanged value, otherwise stores it, rebuilds the picture and
// invalidates.
#define MERROW_ZO_PLAIN_SETTER(Setter, Type, field) \
  void TZOeverLiquidIndicator::Setter(Type value) { \
    if (value == field) return;                      \
    field = value;                                   \
    GetIndicatorImageRgns();                         \
    Invalidate();                                    \
  }

MERROW_ZO_PLAIN_SETTER(SETIndicatorKind, TZOIndicatorKind, kind_)
MERROW_ZO_PLAIN_SETTER(SETInnerBevel, TZOBevelKind, inner_bevel_)
MERROW_ZO_PLAIN_SETTER(SETOuterBevel, TZOBevelKind, outer_bevel_)
MERROW_ZO_PLAIN_SETTER(SETBevelColor, TColor, bevel_color_)
MERROW_ZO_PLAIN_SETTER(SETBackColor, TColor, back_color_)
MERROW_ZO_PLAIN_SETTER(SETNumberForeColor, TColor, number_fore_color_)
MERROW_ZO_PLAIN_SETTER(SETNumberForeColor1, TColor, number_fore_color1_)
MERROW_ZO_PLAIN_SETTER(SETNumberBackColor, TColor, number_back_color_)
MERROW_ZO_PLAIN_SETTER(SETIndicatorStyle, TZOIndicatorStyle, indicator_style_)
MERROW_ZO_PLAIN_SETTER(SETMouseAction, TZOMouseAction, mouse_action_)
MERROW_ZO_PLAIN_SETTER(SETMaterialMode, TZOMaterialMode, material_mode_)
MERROW_ZO_PLAIN_SETTER(SETForeMaterialMode, TZOMaterialMode, fore_material_mode_)

#undef MERROW_ZO_PLAIN_SETTER

void TZOeverLiquidIndicator::SETInnerBevelWidth(int value) {
  if (value <= 0 || value == inner_bevel_width_) return;
  inner_bevel_width_ = value;
  GetIndicatorImageRgns();
  Invalidate();
}

void TZOeverLiquidIndicator::SETOuterBevelWidth(int value) {
  if (value <= 0 || value == outer_bevel_width_) return;
  outer_bevel_width_ = value;
  GetIndicatorImageRgns();
  Invalidate();
}

void TZOeverLiquidIndicator::SETTransparentMode(TZOTransparentMode value) {
  if (value == transparent_mode_) return;
  transparent_mode_ = value;
  // Opaque only while the whole control is painted; otherwise the parent
  // shows through where the picture is clipped away.
  setAttribute(Qt::WA_OpaquePaintEvent, value == tmNone);
  GetIndicatorImageRgns();
  Invalidate();
}

void TZOeverLiquidIndicator::SETColorScheme(TZOColorScheme value) {
  color_scheme_ = value;
  if (!LoadedOrDesign()) return;
  // The scheme is always stored but applied only once loaded. An empty result keeps the current
  // colours, and the direct field writes are followed by a single posted repaint.
  if (auto colors = ColorSchemeColors(value)) {
    back_color_ = colors->back;
    bevel_color_ = colors->bevel;
    number_back_color_ = colors->number_back;
    number_fore_color_ = colors->number_fore;
    number_fore_color1_ = colors->number_fore1;
  }
  PostNeedRepaint();
}

void TZOeverLiquidIndicator::SETBackMaterial(const QImage& value) {
  back_material_ = value;
  // Images are not compared, so every assignment rebuilds. The shaded copies are remade first
  // because bevels and unlit segments are filled from them.
  SETLD();
  GetIndicatorImageRgns();
  Invalidate();
}

void TZOeverLiquidIndicator::SETForeMaterial(const QImage& value) {
  fore_material_ = value;
  GetIndicatorImageRgns();
  Invalidate();
}

void TZOeverLiquidIndicator::SETMaterialShadowMode(TZOMaterialShadowMode value) {
  if (value == material_shadow_mode_) return;
  material_shadow_mode_ = value;
  SETLD();
  GetIndicatorImageRgns();
  Invalidate();
}

// copies_ holds the light, dark and shadow variants that the rebuild fills bevels and unlit
// segments with.
void TZOeverLiquidIndicator::SETLD() { copies_ = controls::SETLD(back_material_, material_shadow_mode_); }

void TZOeverLiquidIndicator::Loaded() {
  // Marks loading as done and recomputes in order: shaded copies, mask, picture.
  loaded_ = true;
  SETLD();
  GetIndicatorRgn();
  GetIndicatorImageRgns();
  Invalidate();
}

// ------------------------------------------------------------------ regions

void TZOeverLiquidIndicator::Place(Tpoints& points) const {
  // Turns about the centre of the iw_ × ih_ box, then centres it in the widget. Example: a 147 ×
  // 147 widget with 172 × 36 gives dx = -25 / 2 = -12 and dy = 111 / 2 = 55.
  PolyRotate(points, CentreX{iw_ / 2}, AngleTenths{angle_}, CentreY{ih_ / 2});
  ShiftPoly(points, ShiftDy{Clamp32((static_cast<long long>(height()) - ih_) / 2)},
            ShiftDx{Clamp32((static_cast<long long>(width()) - iw_) / 2)});
}

void TZOeverLiquidIndicator::GetIndicatorRgn() {
  Tpoints box = {{0, 0}, {iw_, 0}, {iw_, ih_}, {0, ih_}};
  Place(box);
  // The mask is set only when the widget has a parent.
  if (parentWidget() != nullptr) setMask(PolygonRegion(box));
}

void TZOeverLiquidIndicator::GetIndicatorImageRgns() {
  ++rebuild_count_;
  // 1, 2. Clip region and polygon lists start empty.
  clip_rgn_.reset();
  if (transparent_mode_ != tmNone) clip_rgn_ = QRegion();
  lit_.Clear();
  unlit_.Clear();

  // 3, 4. Margin and cell size.
  long long m = gap_;
  if (outer_bevel_ != bkNone) m += outer_bevel_width_;
  if (inner_bevel_ != bkNone) m += inner_bevel_width_;
  // Example: ih_ 36, gap 2 and both bevels 2 give m 6 and ch 24; iw_ 172 with 10 signs gives
  // per_cell 17 and cw (172 - 12) / 10 = 16. A margin too big for the height falls back to the
  // full ih_.
  long long ch = ih_ - 2 * m;
  if (ch < 1 || ch > ih_) ch = ih_;
  const long long per_cell = iw_ / sign_number_;
  long long cw = (iw_ - 2 * m) / sign_number_;
  if (cw < 1 || cw > per_cell) cw = per_cell;

  // 5. One cell after the other.
  const ZOGlyphStyle style{kind_, indicator_style_, hover_ && (mouse_action_ == maWidth || mouse_action_ == maBoth)};
  // The loop reads one cell for each of the sign_number_ positions.
  const std::vector<ZOCell> cells =
      LayoutCells(std::string_view(text_.constData(), static_cast<size_t>(text_.size())), sign_number_, kind_);
  TPolyList cell_lit, cell_unlit;
  for (int i = 1; i <= sign_number_; ++i) {
    const ZOCell& cell = cells[static_cast<size_t>(i - 1)];
    // Cell i spans (i - 1) * cw to i * cw across and 0 to ch down; with cw 16, cell 3 spans 32 to
    // 48.
    TRect r{Clamp32((i - 1) * cw), 0, Clamp32(i * cw), Clamp32(ch)};
    GetSinglePolyPoly(r, cell.ch, cell.dp, style, cell_lit, cell_unlit);
    Addpolypoly(lit_, cell_lit);
    Addpolypoly(unlit_, cell_unlit);
  }

  // 6. Inside the margin, turned and centred.
  for (Tpoints* points : {&lit_.points, &unlit_.points}) {
    // The margin shift comes before Place, so the turn is about the box centre and not the cell
    // origin.
    ShiftPoly(*points, ShiftDy{Clamp32(m)}, ShiftDx{Clamp32(m)});
    Place(*points);
  }

  // 7. Background.
  const int w = std::max(width(), 0), h = std::max(height(), 0);
  // The picture is remade at widget size on every rebuild; a zero size gives a null image and
  // stops after the polygons are built.
  picture_ = QImage(w, h, QImage::Format_RGB32);
  if (picture_.isNull()) return;
  QPainter p(&picture_);
  p.setRenderHint(QPainter::Antialiasing, false);
  const bool back_material = MaterialPresent(back_material_);
  if (back_material) {
    picture_.fill(platform::ToQColor(back_color_));
    DrawLD(p, w, h, back_material_, material_mode_);
  } else {
    p.fillRect(0, 0, w, h, platform::ToQColor(back_color_));
  }

  // 8. Which sides face the light.
  const double s = std::sin(Theta()), c = std::cos(Theta());
  int q = 1;
  if (c >= 0 && s >= 0) q = 1;
  if (c >= 0 && s <= 0) q = 4;
  if (c <= 0 && s >= 0) q = 2;
  if (c <= 0 && s <= 0) q = 3;
  const double half_root = 1 / std::numbers::sqrt2;
  int d = 8;
  // d picks one of eight octants: 300 (s 0.5) gives 1, 600 (s 0.866) gives 2, and 0 gives 8.
  switch (q) {
    case 1: d = s <= half_root ? 1 : 2; break;
    case 2: d = s <= half_root ? 4 : 3; break;
    case 3: d = s >= -half_root ? 5 : 6; break;
    default: d = s >= -half_root ? 8 : 7; break;
  }

  // Clips to the region and then draws the material or colour over the whole picture, so only the
  // region changes; save and restore keep the clip from leaking out.
  auto fill_region = [&](const QRegion& region, const QImage* material, TZOMaterialMode mode, TColor color) {
    p.save();
    p.setClipRegion(region);
    if (material != nullptr) {
      DrawLD(p, w, h, *material, mode);
    } else {
      p.fillRect(0, 0, w, h, platform::ToQColor(color));
    }
    p.restore();
  };


  // 9, 10. Bevels: sides 0 top, 1 left, 2 bottom, 3 right.
  auto draw_bevel = [&](TZOBevelKind kind, int o, int b) {
    if (kind == bkNone) return;
    const std::int32_t iw = iw_, ih = ih_;
    Tpoints sides[4] = {
        {{o, o}, {iw - o, o}, {iw - b - o, o + b}, {o + b, o + b}},
        {{o, o}, {o, ih - o}, {o + b, ih - b - o}, {o + b, o + b}},
        {{o, ih - o}, {o + b, ih - b - o}, {iw - b - o, ih - b - o}, {iw - o, ih - o}},
        {{iw - o, ih - o}, {iw - b - o, ih - b - o}, {iw - b - o, o + b}, {iw - o, o}},
    };
    std::array<int, 4> order = {0, 1, 2, 3};
    if (d == 2 || d == 3) {
      order = {0, 3, 1, 2};
    } else if (d == 4 || d == 5) {
      order = {2, 3, 0, 1};
    } else if (d == 6 || d == 7) {
      order = {1, 2, 3, 0};
    }
    for (int k = 0; k < 4; ++k) {
      const bool first_group = k < 2;
      const bool light = (kind == bkUP) == first_group;
      Tpoints side = sides[order[static_cast<size_t>(k)]];
      Place(side);
      QRegion region = PolygonRegion(side);
      // Every bevel side joins the clip region so that it stays visible in transparent modes.
      if (clip_rgn_) *clip_rgn_ = clip_rgn_->united(region);
      if (back_material) {
        fill_region(region, light ? &copies_.light : &copies_.dark, material_mode_, {});
      } else {
        fill_region(region, nullptr, material_mode_, light ? GetLColor(bevel_color_) : GetDColor(bevel_color_));
      }
    }
  };
  draw_bevel(outer_bevel_, 0, outer_bevel_width_);
  // The inner bevel begins where the outer one ends, or at the edge when there is no outer bevel.
  draw_bevel(inner_bevel_, outer_bevel_ != bkNone ? outer_bevel_width_ : 0, inner_bevel_width_);

  // 11. Lit segments.
  if (!lit_.points.empty()) {
    // While the hover colour applies, the fore material is ignored and the second fore colour is
    // used.
    const bool hover_colour = hover_ && (mouse_action_ == maColor || mouse_action_ == maBoth);
    const TColor lit_colour = hover_colour ? number_fore_color1_ : number_fore_color_;
    QRegion region = PolyPolygonRegion(lit_);
    if (clip_rgn_) *clip_rgn_ = clip_rgn_->united(region);
    if (MaterialPresent(fore_material_) && !hover_colour) {
      fill_region(region, &fore_material_, fore_material_mode_, {});
    } else {
      fill_region(region, nullptr, fore_material_mode_, lit_colour);
    }
  }

  // 12. Unlit segments.
  if (!unlit_.points.empty()) {
    QRegion region = PolyPolygonRegion(unlit_);
    // Unlit segments join the clip region only in tmBackOnly; in the other transparent modes they
    // stay see-through.
    if (transparent_mode_ == tmBackOnly && clip_rgn_) *clip_rgn_ = clip_rgn_->united(region);
    if (back_material) {
      fill_region(region, &copies_.shadow, material_mode_, {});
    } else {
      fill_region(region, nullptr, material_mode_, number_back_color_);
    }
  }
}

// ------------------------------------------------------------------ events

void TZOeverLiquidIndicator::paintEvent(QPaintEvent* /*event*/) {
  QPainter p(this);
  // Outside the clip region nothing is drawn, so in transparent modes the parent shows through
  // there.
  if (clip_rgn_) p.setClipRegion(*clip_rgn_);
  p.drawImage(0, 0, picture_);
}

void TZOeverLiquidIndicator::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  // Set below so that the resize that ResizeToBoundingBox triggers returns here at once.
  if (in_resize_) return;  // the resize to the bounding box below
  in_resize_ = true;
  const double s = std::sin(Theta()), c = std::cos(Theta());
  // At 0° or 180° the widget size is the indicator size, and at 90° or 270° width and height swap.
  // At any other angle the size cannot be reversed, so the widget snaps back to the bounding box.
  if (std::fabs(s) < 0.0001) {
    if (height() > 0) ih_ = height();
    if (width() > 0) iw_ = width();
    GetIndicatorRgn();
    PostNeedRepaint();
  } else if (std::fabs(c) < 0.0001) {
    if (width() > 0) ih_ = width();
    if (height() > 0) iw_ = height();
    GetIndicatorRgn();
    GetIndicatorImageRgns();
    Invalidate();
  } else {
    ResizeToBoundingBox();
    InvalidateParent();
    PostNeedRepaint();
  }
  in_resize_ = false;
  // OnResize runs only after in_resize_ has been lowered.
  if (OnResize) OnResize(this);
}

void TZOeverLiquidIndicator::enterEvent(QEnterEvent* event) {
  // Hover can change the segment colour and width, so the picture is rebuilt.
  hover_ = true;
  PostNeedRepaint();
  QWidget::enterEvent(event);
  if (onMouseEnter) onMouseEnter(this);
}

void TZOeverLiquidIndicator::leaveEvent(QEvent* event) {
  hover_ = false;
  PostNeedRepaint();
  QWidget::leaveEvent(event);
  if (onMouseExit) onMouseExit(this);
}

void TZOeverLiquidIndicator::mousePressEvent(QMouseEvent* event) {
  QWidget::mousePressEvent(event);
  const QPoint pt = event->position().toPoint();
  if (OnMouseDown) OnMouseDown(this, event->button(), event->modifiers(), pt.x(), pt.y());
}

void TZOeverLiquidIndicator::mouseMoveEvent(QMouseEvent* event) {
  QWidget::mouseMoveEvent(event);
  const QPoint pt = event->position().toPoint();
  if (OnMouseMove) OnMouseMove(this, event->modifiers(), pt.x(), pt.y());
}

void TZOeverLiquidIndicator::mouseReleaseEvent(QMouseEvent* event) {
  QWidget::mouseReleaseEvent(event);
  const QPoint pt = event->position().toPoint();
  if (OnMouseUp) OnMouseUp(this, event->button(), event->modifiers(), pt.x(), pt.y());
}

bool TZOeverLiquidIndicator::event(QEvent* event) {
  // The custom repaint event is consumed here; every other event goes on to QWidget.
  if (event->type() == NeedRepaintEvent()) {
    GetIndicatorImageRgns();
    Invalidate();
    return true;
  }
  return QWidget::event(event);
}

}  // namespace controls
