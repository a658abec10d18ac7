/*
 * Implements a lamp widget that has one of six outlines (rectangle, round, rhomb, half circle,
 * triangle, trapezium). A gap band and optional inner and outer bevel bands surround the lamp, and
 * the whole is turned by angle_ in tenths of a degree. A geometry change first runs
 * DefineWidthHeight, which sizes the window to the turned box and lets DefinePointArrays rebuild
 * the outlines and the mask. Then GetPaintBitmap renders paint_bitmap_, which paintEvent only
 * copies to the screen. in_size_handling_ keeps the widget's own resizes from re-entering
 * resizeEvent. A separate glow widget, placed on the lamp's parent, is shown, moved or hidden by
 * UpdateGlow after every change, move, show, hide or parent change.
 */
#include "controls/zo_galo_led.h"

#include <QPainter>
#include <QPolygon>
#include <QRegion>
#include <QResizeEvent>

#include <algorithm>
#include <cmath>
#include <numbers>

#include "controls/form_stream.h"
#include "platform/rounding.h"

namespace controls {

using platform::Round;
using platform::TColor;
using platform::TPoint;

// The glow: a widget above the lamp, on the lamp's parent, the lamp's size
// plus GaloSize on each side. It adds the glow to whatever lies below it
// and lets the mouse through.
class TZOgaloGlow : public QWidget {
 public:
  // The glow's parent is the lamp's parent, so the glow is a sibling that can extend past the
  // lamp's rectangle. Mouse events pass through it, and with no system background Qt does not
  // clear its area before painting.
  explicit TZOgaloGlow(TZOgaloLED* led) : QWidget(led->parentWidget()), led_(led) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    setObjectName(led->objectName() + "Glow");
  }

 protected:
  void paintEvent(QPaintEvent* /*event*/) override {
    // led_ is a QPointer, so it becomes null once the lamp is destroyed, and nothing is painted
    // then.
    if (!led_) return;
    const int w = width(), h = height();
    const TColor c = platform::ColorToRGB(led_->plastic_color_);
    QImage glow(w, h, QImage::Format_ARGB32_Premultiplied);
    for (int row = 0; row < h; ++row) {
      auto* line = reinterpret_cast<QRgb*>(glow.scanLine(row));
      for (int column = 0; column < w; ++column) {
        // Example: in a 44 x 34 glow with intensity 5, the centre pixel (22, 17) gets 255 * 5 / 10
        // = 127.5, rounded. A corner lies at distance about 1.41 and is clamped to 0.
        const int g = TZOgaloLED::GlowValue(column, row, w, h, led_->galo_intensity_);
        // Added to the colour below: min(255, g * C div 255 + byte).
        line[column] = qRgba(g * c.Red() / 255, g * c.Green() / 255, g * c.Blue() / 255, 0);
      }
    }
    QPainter painter(this);
    // Plus adds the source and destination channels and saturates at 255. The glow can therefore
    // only brighten what lies below, and pixels where g is 0 leave it unchanged.
    painter.setCompositionMode(QPainter::CompositionMode_Plus);
    painter.drawImage(0, 0, glow);
  }

 private:
  QPointer<TZOgaloLED> led_;
};

namespace {

// The call sits in a constant initializer, so it runs during static initialization.
// [[maybe_unused]] is there because the value is never read. Width 24 and Height 14 match the size
// the constructor gives the widget.
[[maybe_unused]] const bool kDefaults = DeclareStoredDefaults(
    &TZOgaloLED::staticMetaObject,
    {{"Width", 24},
     {"Height", 14},
     {"LedClass", QVariant::fromValue(TZOgaloLED::zolcRect)},
     {"LedPlasticDepth", 5},
     {"Gap", 0},
     {"GapColor", QVariant::fromValue(platform::clGray)},
     {"Angle", 0},
     {"InnerBorderStyle", QVariant::fromValue(TZOgaloLED::zoblsNone)},
     {"OuterBorderStyle", QVariant::fromValue(TZOgaloLED::zoblsDown)},
     {"InnerBorderDepth", 0},
     {"OuterBorderDepth", 2},
     {"BorderColor", QVariant::fromValue(platform::clGray)},
     {"LedPlasticColor", QVariant::fromValue(platform::clRed)},
     {"LedPlasticSubsMode", QVariant::fromValue(TZOgaloLED::zosmTile)},
     {"BorderSubsMode", QVariant::fromValue(TZOgaloLED::zosmTile)},
     {"GaloON", false},
     {"GaloSize", 10},
     {"GaloIntensity", 5}});
// LedOn, LedWidth and LedHeight are always stored: no default.

constexpr double kPi = std::numbers::pi;

// Clamps before narrowing, so 300 becomes 255 instead of wrapping to 44, and -5 becomes 0.
std::uint8_t Clamp255(int v) { return static_cast<std::uint8_t>(std::clamp(v, 0, 255)); }

QPolygon ToPolygon(const std::vector<TPoint>& points) {
  QPolygon p;
  p.reserve(static_cast<int>(points.size()));
  for (const TPoint& pt : points) p << QPoint(pt.x, pt.y);
  return p;
}

// The union of the quadrilaterals (a[i], b[i], b[i+1], a[i+1]), the last
// closing back to point 0; `pick` chooses the quadrilaterals.
template <class Pick>
QRegion BandRegion(const TZOglPoly& a, const TZOglPoly& b, Pick pick) {
  // Taking the smaller size keeps a[i] and b[i] in range when the lists differ in length. An empty
  // list gives an empty region. For a four-point rectangle the four quadrilaterals, one per side,
  // form the ring between the two outlines.
  QRegion region;
  const size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; ++i) {
    const size_t j = (i + 1) % n;
    if (!pick(i, j)) continue;
    QPolygon quad;
    quad << QPoint(a[i].x, a[i].y) << QPoint(b[i].x, b[i].y) << QPoint(b[j].x, b[j].y) << QPoint(a[j].x, a[j].y);
    region += QRegion(quad, Qt::OddEvenFill);
  }
  return region;
}

// Fills a region rectangle by rectangle (the painter's clipping is left
// alone: switching a complex clip region off and on again is unreliable).
void FillRegion(QPainter& painter, const QRegion& region, TColor color) {
  const QColor c = platform::ToQColor(color);
  // Iterating a QRegion yields its non-overlapping rectangles, so an area covered by several
  // quadrilaterals is filled once.
  for (const QRect& r : region) painter.fillRect(r, c);
}

// Lays a texture over the whole image, stretched or tiled, clipped to region.
void LayTexture(QImage& image, const QImage& texture, TZOgaloLED::TZOglSubstanceMode mode, const QRegion* clip) {
  // A null clip means the texture covers the whole image.
  QPainter painter(&image);
  if (clip) painter.setClipRegion(*clip);
  if (mode == TZOgaloLED::zosmStretch) {
    painter.drawImage(QRect(0, 0, image.width(), image.height()), texture);
  } else {
    // Every texture passed here has two positive sides, because the setters keep a substance only
    // in that case. Example: a 30-pixel-wide image and an 8-pixel tile draw at 0, 8, 16 and 24,
    // and the image clips the last tile.
    const int tw = texture.width(), th = texture.height();
    for (int i = 0; i <= image.width() / tw; ++i)
      for (int j = 0; j <= image.height() / th; ++j) painter.drawImage(i * tw, j * th, texture);
  }
}

}  // namespace

// ------------------------------------------------------------- colour helpers

TColor DarkerColor(TColor c) {
  // Subtracts 32 from each channel with clamping. For example, (10, 100, 200) becomes (0, 68,
  // 168).
  c = platform::ColorToRGB(c);
  return TColor(Clamp255(c.Red() - 32), Clamp255(c.Green() - 32), Clamp255(c.Blue() - 32));
}

// Adds 32 to each channel with clamping. For example, 240 becomes 255.
TColor LighterColor(TColor c) {
  c = platform::ColorToRGB(c);
  return TColor(Clamp255(c.Red() + 32), Clamp255(c.Green() + 32), Clamp255(c.Blue() + 32));
}

namespace {
void ShiftBitmap(QImage& b, int n) {
  if (b.isNull()) return;
  // After conversion to RGB888 every pixel is exactly three colour bytes. The loop over width * 3
  // then touches only colour bytes and skips any scan-line padding.
  if (b.format() != QImage::Format_RGB888) b = b.convertToFormat(QImage::Format_RGB888);
  for (int y = 0; y < b.height(); ++y) {
    std::uint8_t* line = b.scanLine(y);
    for (int i = 0; i < b.width() * 3; ++i) line[i] = Clamp255(line[i] + n);
  }
}
}  // namespace

void DarkenBitmap(QImage& b, int n) { ShiftBitmap(b, -n); }
void LightenBitmap(QImage& b, int n) { ShiftBitmap(b, n); }

// --------------------------------------------------------------- the lamp

TZOgaloLED::TZOgaloLED(QWidget* parent) : QWidget(parent) {
  // paintEvent covers the whole widget with paint_bitmap_, so Qt need not erase the background
  // first.
  setAttribute(Qt::WA_OpaquePaintEvent);
  // A black picture of the default size exists even before the geometry is built.
  paint_bitmap_ = QImage(24, 14, QImage::Format_RGB32);
  paint_bitmap_.fill(Qt::black);
  // The flag is raised around the resize, so resizeEvent returns at once if it runs during the
  // call.
  in_size_handling_ = true;
  resize(24, 14);
  in_size_handling_ = false;
  // What creating the window and its first size handling do: the window
  // takes the size of the lamp with its bands, its outlines, mask and
  // picture.
  DefineWidthHeight();
  GetPaintBitmap();
}

// The glow belongs to the lamp's parent, not to the lamp, so Qt would not delete it together with
// the lamp. data() is null when no glow exists, and deleting null does nothing.
TZOgaloLED::~TZOgaloLED() { delete glow_.data(); }

// Only bands whose style is not zoblsNone count. With the stored defaults (gap 0, inner style
// none, outer depth 2) this gives 2.
int TZOgaloLED::BandThickness() const {
  int t = gap_;
  if (inner_style_ != zoblsNone) t += inner_depth_;
  if (outer_style_ != zoblsNone) t += outer_depth_;
  return t;
}

// True at multiples of 900 tenths, where the turned box stays axis-aligned. For example, 900 gives
// a cosine of about 6e-17 and returns true, while 450 returns false.
bool TZOgaloLED::RightAngle() const {
  const double a = angle_ * kPi / 1800;
  return std::fabs(std::cos(a)) < 0.0001 || std::fabs(std::sin(a)) < 0.0001;
}

void TZOgaloLED::Invalidate() {
  // The glow depends on the same state as the lamp, so it is refreshed together with it.
  update();
  UpdateGlow();
}

// ---------------------------------------------------------------- setters

#define MERROW_LED_GEOMETRY(Setter, Type, field, accept) \
  void TZOgaloLED::Setter(Type v) {                      \
    if (v == field || !(accept)) return;                 \
    field = v;                                           \
    DefineWidthHeight();                                 \
    GetPaintBitmap();                                    \
    Invalidate();                                        \
  }

// Unlike the geometry setter, this one does not touch DefineWidthHeight: these properties do not
// change the outline, so the size, polygons and mask are kept and only the picture is rebuilt.
#define MERROW_LED_LOOK(Setter, Type, field, accept) \
  void TZOgaloLED::Setter(Type v) {                  \
    if (v == field || !(accept)) return;             \
    field = v;                                       \
    GetPaintBitmap();                                \
    Invalidate();                                    \
  }

// Equal or rejected values return silently, so SetGap(-1) leaves gap_ unchanged. DefineWidthHeight
// runs before GetPaintBitmap because the picture reads the new size and the point lists.
MERROW_LED_GEOMETRY(SetLedClass, TZOLedClass, led_class_, true)
MERROW_LED_GEOMETRY(SetGap, int, gap_, v >= 0)
MERROW_LED_GEOMETRY(SetInnerBorderDepth, int, inner_depth_, v >= 0)
MERROW_LED_GEOMETRY(SetInnerBorderStyle, TZOBorderLedStyle, inner_style_, true)
MERROW_LED_GEOMETRY(SetOuterBorderDepth, int, outer_depth_, v >= 0)
MERROW_LED_GEOMETRY(SetOuterBorderStyle, TZOBorderLedStyle, outer_style_, true)
MERROW_LED_GEOMETRY(SetLedWidth, int, led_width_, v >= 0)
MERROW_LED_GEOMETRY(SetLedHeight, int, led_height_, v >= 0)
MERROW_LED_LOOK(SetBorderColor, TColor, border_color_, true)
MERROW_LED_LOOK(SetGapColor, TColor, gap_color_, true)
MERROW_LED_LOOK(SetLedPlasticColor, TColor, plastic_color_, true)
MERROW_LED_LOOK(SetLedPlasticDepth, int, plastic_depth_, v >= 1 && v <= 10)
MERROW_LED_LOOK(SetLedOn, bool, led_on_, true)
MERROW_LED_LOOK(SetLedPlasticSubsMode, TZOglSubstanceMode, plastic_mode_, true)
MERROW_LED_LOOK(SetBorderSubsMode, TZOglSubstanceMode, border_mode_, true)

#undef MERROW_LED_GEOMETRY
#undef MERROW_LED_LOOK

void TZOgaloLED::SetAngle(int v) {
  // Equality is tested before normalising. So 3600 while angle_ is 0 still rebuilds, even though
  // it normalises to 0.
  if (v == angle_) return;
  while (v > 1800) v -= 3600;
  while (v < -1799) v += 3600;
  angle_ = v;
  DefineWidthHeight();
  GetPaintBitmap();
  Invalidate();
}

void TZOgaloLED::SetGaloON(bool v) {
  if (v == galo_on_) return;
  // This is set only when the glow goes from on to off.
  galo_erase_pending_ = galo_on_ && !v;
  galo_on_ = v;
  Invalidate();
}

void TZOgaloLED::SetGaloSize(int v) {
  // 0 is accepted. UpdateGlow then hides the overlay, because it requires a size above zero.
  if (v == galo_size_ || v < 0 || v > 49) return;
  galo_size_ = v;
  Invalidate();
}

void TZOgaloLED::SetGaloIntensity(int v) {
  // The intensity scales the glow as intensity / 10.
  if (v == galo_intensity_ || v < 1 || v > 10) return;
  galo_intensity_ = v;
  Invalidate();
}

// There is no equality test, so every call rebuilds. An empty or zero-sized image clears the
// substance, and the plastic colour is used again.
void TZOgaloLED::SetLedPlasticSubstance(const QImage& b) {
  if (!b.isNull() && b.width() > 0 && b.height() > 0) {
    plastic_substance_ = b.convertToFormat(QImage::Format_RGB888);
  } else {
    plastic_substance_ = QImage();
  }
  GetPaintBitmap();
  Invalidate();
}

// Each byte is shifted by 64 with clamping. For example, 200 becomes 255 in the light copy and 136
// in the dark copy.
void TZOgaloLED::RebuildBorderCopies() {
  border_light_ = border_substance_.copy();
  border_dark_ = border_substance_.copy();
  LightenBitmap(border_light_, 64);
  DarkenBitmap(border_dark_, 64);
}

void TZOgaloLED::SetBorderSubstance(const QImage& b) {
  if (!b.isNull() && b.width() > 0 && b.height() > 0) {
    border_substance_ = b.convertToFormat(QImage::Format_RGB888);
    RebuildBorderCopies();
  } else {
    // All three images are cleared together, so GetPaintBitmap falls back to the border colours.
    border_substance_ = border_light_ = border_dark_ = QImage();
  }
  GetPaintBitmap();
  Invalidate();
}

void TZOgaloLED::Loaded() {
  // The light and dark copies are regenerated from the loaded border substance.
  if (!border_substance_.isNull()) RebuildBorderCopies();
}

int TZOgaloLED::GetWidth() { return width(); }
int TZOgaloLED::GetHeight() { return height(); }

void TZOgaloLED::SetWidth(int v) {
  // At other angles the window size follows only from the turned lamp, so an explicit width is
  // ignored. resizeEvent then derives the lamp size from the new window size.
  if (!RightAngle()) return;
  resize(v, height());
  window_width_ = v;
}

void TZOgaloLED::SetHeight(int v) {
  if (!RightAngle()) return;
  resize(width(), v);
  window_height_ = v;
}

// --------------------------------------------------------------- geometry

void TZOgaloLED::DefineWidthHeight() {
  // This is the bounding box of the turned w x h box. Example: a 20 x 10 lamp with t = 2 gives 24
  // x 14. At 900 it gives 14 x 24. At 450 it gives (24 + 14) * 0.7071 ≈ 26.9, so 27 x 27.
  const double a = angle_ * kPi / 1800;
  const int t = BandThickness();
  const double w = led_width_ + 2.0 * t, h = led_height_ + 2.0 * t;
  window_width_ = Round(std::fabs(std::cos(a) * w) + std::fabs(std::sin(a) * h));
  window_height_ = Round(std::fabs(std::sin(a) * w) + std::fabs(std::cos(a) * h));
  // The resize is ours: it does not go through the size handling again.
  const bool nested = in_size_handling_;
  in_size_handling_ = true;
  resize(window_width_, window_height_);
  in_size_handling_ = nested;
  // The point arrays come after the resize because RotatePolyPoints centres the outlines on
  // width() and height().
  DefinePointArrays();
}

// The outline is built in unturned coordinates and offset by the band thickness t, so that the
// bands fit around it. Taking a minimum of 1 for m keeps a zero-sized lamp at two or more points
// and avoids dividing by zero.
TZOxyPoly TZOgaloLED::LedOutline() const {
  const double t = BandThickness();
  const int wi = led_width_, hi = led_height_;
  const double w = wi, h = hi;
  TZOxyPoly p;
  switch (led_class_) {
    case zolcRound: {
      // This gives 2m points around the ellipse. The first is at the top, and the points run
      // clockwise on screen. A 24 x 14 lamp gets 48 points.
      const int m = std::max({wi, hi, 1});
      for (int i = 0; i < 2 * m; ++i) {
        const double a = i * kPi / m;
        p.push_back({t + w / 2 + std::sin(a) * w / 2, t + h / 2 - std::cos(a) * h / 2});
      }
      break;
    }
    case zolcRomb:
      // The centre uses integer division, so a width of 7 puts the apex at t + 3.
      p = {{t + wi / 2, t}, {t + w, t + hi / 2}, {t + wi / 2, t + h}, {t, t + hi / 2}};
      break;
    case zolcHalfCircle: {
      // The points run from the top, through the right, to the bottom of an ellipse that is
      // centred on the left edge with horizontal radius w. The last i gives an angle of exactly
      // pi. The two corners added afterwards close the left side.
      const int m = std::max({wi, hi, 1});
      for (int i = 0; i < 2 * m; ++i) {
        const double a = i * kPi / (2 * m - 1);
        p.push_back({t + std::sin(a) * w, t + h / 2 - std::cos(a) * h / 2});
      }
      p.push_back({t, t + h});
      p.push_back({t, t});
      break;
    }
    case zolcTriangle:
      p = {{t + wi / 2, t}, {t + w, t + h}, {t, t + h}};
      break;
    case zolcTrapezium:
      p = {{t + wi / 4, t}, {t + (3 * wi) / 4, t}, {t + w, t + h}, {t, t + h}};
      break;
    case zolcRect:
    default:
      p = {{t, t}, {t + w, t}, {t + w, t + h}, {t, t + h}};
      break;
  }
  return p;
}

// Each outline point is moved outward by d to make the next band. m is recomputed from the lamp
// size, so the round and half-circle angles match the points that LedOutline made.
TZOxyPoly TZOgaloLED::Displace(const TZOxyPoly& poly, int d) const {
  TZOxyPoly out = poly;
  const double dd = d;
  const size_t n = poly.size();
  auto move = [&](size_t i, double dx, double dy) {
    out[i].x += dx;
    out[i].y += dy;
  };
  const int m = std::max({led_width_, led_height_, 1});
  switch (led_class_) {
    case zolcRound:
      for (size_t i = 0; i < n; ++i) {
        const double a = static_cast<double>(i) * kPi / m;
        move(i, dd * std::sin(a), -dd * std::cos(a));
      }
      break;
    case zolcRomb:
      // On the rhombus each vertex moves straight out along its own axis.
      move(0, 0, -dd), move(1, dd, 0), move(2, 0, dd), move(3, -dd, 0);
      break;
    case zolcHalfCircle:
      for (size_t i = 0; i + 2 < n; ++i) {
        const double a = static_cast<double>(i) * kPi / (2 * m - 1);
        move(i, dd * std::sin(a), -dd * std::cos(a));
      }
      // These are the two closing corners, on the left side of the half circle, moved diagonally
      // outward.
      move(n - 2, -dd, dd), move(n - 1, -dd, -dd);
      break;
    case zolcTriangle:
      move(0, 0, -dd), move(1, dd, dd), move(2, -dd, dd);
      break;
    case zolcTrapezium:
      // The top corners move by half of d horizontally, with integer division: a d of 5 moves them
      // by 2.
      move(0, -(d / 2), -dd), move(1, d / 2, -dd), move(2, dd, dd), move(3, -dd, dd);
      break;
    case zolcRect:
    default:
      // The rectangle corners move diagonally, which widens each side by d.
      move(0, -dd, -dd), move(1, dd, -dd), move(2, dd, dd), move(3, -dd, dd);
      break;
  }
  return out;
}

void TZOgaloLED::RotatePolyPoints(TZOxyPoly& poly) const {
  const double a = angle_ * kPi / 1800;
  const double c = std::cos(a), s = std::sin(a);
  const int t = BandThickness();
  const double w = led_width_ + 2.0 * t, h = led_height_ + 2.0 * t;
  // The offsets map the box centre (w/2, h/2) onto the widget centre, so the turned box is
  // centred. At angle 0 with the window exactly w wide, ox is 0.
  const double ox = width() / 2.0 - (c * w + s * h) / 2;
  const double oy = height() / 2.0 - (-s * w + c * h) / 2;
  for (TZOxyRealPoint& p : poly) {
    const double x = p.x, y = p.y;
    p.x = c * x + s * y + ox;
    p.y = -s * x + c * y + oy;
  }
}

void TZOgaloLED::reinsertpoints(const TZOxyPoly& from, TZOglPoly& to) {
  to.resize(from.size());
  for (size_t i = 0; i < from.size(); ++i) to[i] = {Round(from[i].x), Round(from[i].y)};
}

// Each band is displaced from the previous outline before any rotation, so all offsets are taken
// in unturned coordinates. A band that is absent reuses the previous outline and has zero width.
void TZOgaloLED::DefinePointArrays() {
  led_poly_ = LedOutline();
  gap_poly_ = Displace(led_poly_, gap_);
  inner_poly_ = inner_style_ != zoblsNone ? Displace(gap_poly_, inner_depth_) : gap_poly_;
  outer_poly_ = outer_style_ != zoblsNone ? Displace(inner_poly_, outer_depth_) : inner_poly_;
  for (TZOxyPoly* poly : {&led_poly_, &gap_poly_, &inner_poly_, &outer_poly_}) RotatePolyPoints(*poly);
  reinsertpoints(led_poly_, led_points_);
  reinsertpoints(gap_poly_, gap_points_);
  reinsertpoints(inner_poly_, inner_points_);
  reinsertpoints(outer_poly_, outer_points_);
  // The mask follows the outer outline. Pixels outside it show the parent, and the mouse passes
  // through them.
  setMask(QRegion(ToPolygon(outer_points_), Qt::OddEvenFill));
  update();
}

// ---------------------------------------------------------------- picture

int TZOgaloLED::PlasticBrightness(int x, int y, int wb, int hb, int t, int depth) {
  // Brightness is 255 at the centre and falls by 127 per ax + ay of Manhattan distance. Example:
  // wb 24, hb 14, t 2, depth 5 give p = 1.25, ax = 8.75, ay = 3.75. Pixel (0, 0) lies at distance
  // 19, giving 255 - 19 * 127 / 12.5 ≈ 62. The result can be negative; the caller clamps it.
  const double p = std::min(hb / 2.0 - t, wb / 2.0 - t) * depth / 20;
  const double ax = wb / 2.0 - t - p, ay = hb / 2.0 - t - p;
  if (!(ax + ay > 0)) return 0;
  const double b = 255 - (std::fabs(x - wb / 2.0) + std::fabs(y - hb / 2.0)) * 127 / (ax + ay);
  return std::isfinite(b) ? Round(b) : 0;
}

// nx and ny run from -1 to 1 across the glow, so the falloff is elliptical. g is (1 - r) * 255 *
// intensity / 10, clamped to the range 0..255.
int TZOgaloLED::GlowValue(int column, int row, int w, int h, int intensity) {
  if (w <= 0 || h <= 0) return 0;
  const double ny = 2.0 * row / h - 1, nx = 2.0 * column / w - 1;
  const double g = (255 - std::sqrt(nx * nx + ny * ny) * 255) * intensity / 10;
  return std::isfinite(g) ? std::clamp(Round(g), 0, 255) : 0;
}

// The angle is in tenths of a degree. It is dark from just above 1350 up to 3150, that is, from
// 135° to 315°. For example, 900 is light and 2700 is dark.
bool TZOgaloLED::AngleIsDark(int a) {
  const double r = a * kPi / 1800;
  const double s = std::sin(r), c = std::cos(r);
  const double k = 1 / std::sqrt(2.0);
  return (s > 0 && c <= -k) || (s <= 0 && c <= k);
}

void TZOgaloLED::GetPaintBitmap() {
  ++picture_count_;
  // Missing light or dark copies are rebuilt before they are needed.
  if (!border_substance_.isNull() && (border_light_.isNull() || border_dark_.isNull())) RebuildBorderCopies();
  const int wb = std::max(width(), 1), hb = std::max(height(), 1);
  paint_bitmap_ = QImage(wb, hb, QImage::Format_RGB32);
  paint_bitmap_.fill(Qt::black);
  const int t = BandThickness();
  // The lit lamp uses the full colour and the unlit one uses half of it. Red 255 at brightness 255
  // gives 255 when on and 127 when off.
  const int s = led_on_ ? 2 : 1;
  const bool textured = !plastic_substance_.isNull();
  if (textured) LayTexture(paint_bitmap_, plastic_substance_, plastic_mode_, nullptr);
  const TColor plastic = platform::ColorToRGB(plastic_color_);
  const int grain_range = 3 * plastic_depth_;
  for (int y = 0; y < hb; ++y) {
    auto* line = reinterpret_cast<QRgb*>(paint_bitmap_.scanLine(y));
    for (int x = 0; x < wb; ++x) {
      int b = PlasticBrightness(x, y, wb, hb, t, plastic_depth_);
      // r is grain_.Next() scaled by grain_range / 32768, then subtracted together with an offset
      // of 15 and clamped. This gives each pixel its grain.
      const int r = grain_range > 0 ? static_cast<int>(static_cast<long long>(grain_.Next()) * grain_range / 32768) : 0;
      b = std::clamp(b + 15 - r, 0, 255);
      int cr = plastic.Red(), cg = plastic.Green(), cb = plastic.Blue();
      // With a texture, each pixel's own colour takes the place of the plastic colour.
      if (textured) cr = qRed(line[x]), cg = qGreen(line[x]), cb = qBlue(line[x]);
      auto byte = [&](int c) { return b * ((c * s) / 2) / 255; };
      line[x] = qRgb(byte(cr), byte(cg), byte(cb));
    }
  }
  QPainter painter(&paint_bitmap_);
  // Gap band.
  if (gap_ != 0) {
    const QRegion band = BandRegion(led_points_, gap_points_, [](size_t, size_t) { return true; });
    if (!border_substance_.isNull()) {
      // Only one QPainter may be active on a paint device at a time, so this painter ends before
      // LayTexture opens its own and restarts afterwards.
      painter.end();
      LayTexture(paint_bitmap_, border_substance_, border_mode_, &band);
      painter.begin(&paint_bitmap_);
    } else {
      FillRegion(painter, band, gap_color_);
    }
  }
  // A border band between the outlines `in` and `out`, lit or shaded by the
  // direction of each edge of `out`.
  auto border = [&](const TZOglPoly& in, const TZOglPoly& out, TZOBorderLedStyle style) {
    // Down starts every edge angle at 1800, which swaps the lit and dark faces. dy is taken as i
    // minus j, so y points up. Example at angle 0 with style Up on the rectangle: the top edge
    // gives angle 0 and is light, the right edge -900 is dark, the bottom edge 1800 is dark and
    // the left edge 900 is light.
    const int base = style == zoblsDown ? 1800 : 0;
    auto dark = [&](size_t i, size_t j) {
      const int dx = out[j].x - out[i].x, dy = out[i].y - out[j].y;
      int a = base;
      if (dx == 0 && dy == 0) {
        a = base;
      } else if (dx == 0) {
        a = dy > 0 ? base + 900 : base - 900;
      } else {
        a = base + Round(std::atan2(dy, dx) * 1800 / kPi);
      }
      return AngleIsDark(a);
    };
    // The two picks are complementary, so each quadrilateral falls into exactly one region.
    const QRegion dark_region = BandRegion(in, out, dark);
    const QRegion light_region = BandRegion(in, out, [&](size_t i, size_t j) { return !dark(i, j); });


    if (!border_substance_.isNull() && !border_light_.isNull() && !border_dark_.isNull()) {
      painter.end();
      LayTexture(paint_bitmap_, border_light_, border_mode_, &light_region);
      LayTexture(paint_bitmap_, border_dark_, border_mode_, &dark_region);
      painter.begin(&paint_bitmap_);
    } else {
      FillRegion(painter, light_region, LighterColor(border_color_));
      FillRegion(painter, dark_region, DarkerColor(border_color_));
    }
  };
  // Each band lies between its own pair of outlines. The outer band is painted first, then the
  // inner band.
  if (outer_style_ != zoblsNone) border(inner_points_, outer_points_, outer_style_);
  if (inner_style_ != zoblsNone) border(gap_points_, inner_points_, inner_style_);
}

// --------------------------------------------------------------- painting

void TZOgaloLED::paintEvent(QPaintEvent* /*event*/) {
  if (galo_erase_pending_) galo_erase_pending_ = false;  // the overlay is hidden: its glow is gone
  QPainter painter(this);
  // Painting only copies the picture. All rendering happens in GetPaintBitmap.
  painter.drawImage(0, 0, paint_bitmap_);
}

QWidget* TZOgaloLED::GlowOverlay() const { return glow_.data(); }

void TZOgaloLED::UpdateGlow() {
  // The overlay is wanted only while the lamp has a parent, is visible and is on, the glow is
  // enabled and its size is positive.
  const bool wanted = parentWidget() && isVisible() && led_on_ && galo_on_ && galo_size_ > 0;
  if (!wanted) {
    if (glow_ && glow_->isVisible()) {
      glow_->hide();
      // The area the glow covered on the parent is repainted, which erases the brightness it
      // added.
      if (parentWidget()) parentWidget()->update(glow_->geometry());
    }
    return;
  }
  // The overlay must be a sibling of the lamp, so after a parent change it is recreated on the new
  // parent.
  if (!glow_ || glow_->parentWidget() != parentWidget()) {
    delete glow_.data();
    glow_ = new TZOgaloGlow(this);
  }
  // Example: a 24 x 14 lamp at (10, 10) with a glow size of 10 gives an overlay at (0, 0) sized 44
  // x 34.
  glow_->setGeometry(geometry().adjusted(-galo_size_, -galo_size_, galo_size_, galo_size_));
  glow_->raise();
  glow_->show();
  glow_->update();
}

void TZOgaloLED::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  // The widget's own nested resizes stop here.
  if (in_size_handling_) return;
  in_size_handling_ = true;
  const int nw = event->size().width(), nh = event->size().height();
  const double a = angle_ * kPi / 1800;
  // At other angles only the size DefineWidthHeight computed is allowed, and any other size is
  // undone.
  if (!RightAngle()) {
    if (nw != window_width_ || nh != window_height_) {
      resize(window_width_, window_height_);
      in_size_handling_ = false;
      AfterSizeOrMove();
      return;
    }
  } else {
    const int t2 = 2 * BandThickness();
    // At 0 or 1800 the window sides map directly to the lamp sides. At 900 or -900 they swap.
    // Example: with t = 2, a resize to 30 x 20 gives a 26 x 16 lamp at 0, and width 16 with height
    // 26 at 900.
    if (std::fabs(std::fabs(std::cos(a)) - 1) < 0.0001) {
      led_width_ = std::max(nw - t2, 0);
      led_height_ = std::max(nh - t2, 0);
    } else {
      led_height_ = std::max(nw - t2, 0);
      led_width_ = std::max(nh - t2, 0);
    }
  }
  DefineWidthHeight();
  GetPaintBitmap();
  in_size_handling_ = false;
  AfterSizeOrMove();
}

void TZOgaloLED::AfterSizeOrMove() {
  // While the glow is on, the parent is repainted so that glow left at the old position is cleared
  // before the overlay moves.
  if (parentWidget() && galo_on_ && led_on_) parentWidget()->update();
  UpdateGlow();
}

void TZOgaloLED::moveEvent(QMoveEvent* event) {
  QWidget::moveEvent(event);
  AfterSizeOrMove();
}

void TZOgaloLED::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  // A parent change needs the overlay moved to the new parent.
  if (event->type() == QEvent::ParentChange) UpdateGlow();
}

void TZOgaloLED::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // UpdateGlow tests isVisible(), so showing and hiding the lamp shows and hides its glow.
  UpdateGlow();
}

void TZOgaloLED::hideEvent(QHideEvent* event) {
  QWidget::hideEvent(event);
  UpdateGlow();
}

}  // namespace controls
