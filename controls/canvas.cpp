/*
 * Maps the class library's font and canvas onto Qt. TFont keeps a name, pixel height, style and
 * colour, builds a QFont on demand, and calls OnChange whenever a setter changes a value. TCanvas
 * draws through a QPainter that it either borrows or owns, with antialiasing off. One-pixel lines
 * are plotted point by point so that dash patterns and the left-out end pixel follow the library's
 * rules, while wider pens are handed to QPainter. MoveTo, LineTo, Polyline and TextOut share one
 * pen position.
 */
#include "controls/canvas.h"

#include <QApplication>
#include <QFontMetrics>
#include <QPainter>
#include <QPolygon>

#include <algorithm>
#include <cstdlib>

#include "platform/qt/qt_color.h"

namespace controls {
namespace {

QColor Q(TColor c) { return platform::ToQColor(c); }

// On and off run lengths of the dashed one-pixel pens.
std::vector<int> DashPattern(TPenStyle style) {
  switch (style) {
    case psDash: return {18, 6};
    case psDot: return {3, 3};
    case psDashDot: return {9, 6, 3, 6};
    case psDashDotDot: return {9, 3, 3, 3, 3, 3};
    default: return {};
  }
}

// The largest pixel size whose character cell (ascent and descent) is at
// most `cell` pixels high: a positive height gives the cell, not the
// characters' size.
int PixelSizeForCell(QFont font, int cell) {
  // The first guess equals the cell. If that size overshoots, the guess is scaled by cell /
  // height; for example, a 13-pixel cell whose 13-pixel font measures 16 gives 169 / 16 = 10. The
  // loop then steps down until the metrics fit, never going below 1. A first size that already
  // fits is kept.
  int pixels = cell;
  font.setPixelSize(pixels);
  const int first = QFontMetrics(font).height();
  if (first > cell) pixels = std::max(1, static_cast<int>(static_cast<long long>(cell) * cell / first));
  for (; pixels > 1; --pixels) {
    font.setPixelSize(pixels);
    if (QFontMetrics(font).height() <= cell) break;
  }
  return pixels;
}

}  // namespace

// ------------------------------------------------------------------ TFont

TFont& TFont::operator=(const TFont& other) {
  // Copies the four values but not OnChange. It notifies even when nothing differs, unlike the
  // setters, which return early on an unchanged value.
  if (this != &other) {
    name_ = other.name_;
    height_ = other.height_;
    style_ = other.style_;
    color_ = other.color_;
    Changed();
  }
  return *this;
}

void TFont::SetName(const QString& name) {
  if (name == name_) return;
  name_ = name;
  Changed();
}

int TFont::Size() const {
  // -Height * 72 / 96, rounded as MulDiv does.
  long long num = -static_cast<long long>(height_) * 72;
  long long q = (std::llabs(num) * 2 + kPixelsPerInch) / (2 * kPixelsPerInch);
  return static_cast<int>(num < 0 ? -q : q);
}

void TFont::SetSize(int points) {
  // The reverse conversion, negated so that positive points give a character height: 8 points is
  // 768 / 72 = 10.67, so the height becomes -11.
  long long num = static_cast<long long>(points) * kPixelsPerInch;
  long long q = (std::llabs(num) * 2 + 72) / (2 * 72);
  SetHeight(static_cast<int>(num < 0 ? q : -q));
}

void TFont::SetHeight(int pixels) {
  if (pixels == height_) return;
  height_ = pixels;
  Changed();
}

void TFont::SetStyle(TFontStyles style) {
  if (style == style_) return;
  style_ = style;
  Changed();
}

void TFont::SetColor(TColor color) {
  if (color == color_) return;
  color_ = color;
  Changed();
}

QFont TFont::ToQFont() const {
  // Starting from the application font means an empty name keeps its family. A height of 0 ends as
  // pixel size 1.
  QFont f = QApplication::font();
  if (!name_.isEmpty()) f.setFamily(name_);
  f.setBold((style_ & fsBold) != 0);
  f.setItalic((style_ & fsItalic) != 0);
  f.setUnderline((style_ & fsUnderline) != 0);
  f.setStrikeOut((style_ & fsStrikeOut) != 0);
  // Negative: the characters' size; positive: the whole cell's height.
  f.setPixelSize(height_ < 0 ? -height_ : height_ > 0 ? PixelSizeForCell(f, height_) : 1);
  return f;
}

void TFont::Changed() {
  if (OnChange) OnChange();
}

// ---------------------------------------------------------------- TCanvas

TCanvas::TCanvas(QPainter& painter) : painter_(&painter) { painter_->setRenderHint(QPainter::Antialiasing, false); }

// own_painter_ is declared before painter_, so it already exists when painter_ takes its address.
// The default destructor then destroys that painter with the canvas.
TCanvas::TCanvas(QPaintDevice* device) : own_painter_(std::make_unique<QPainter>(device)), painter_(own_painter_.get()) {
  painter_->setRenderHint(QPainter::Antialiasing, false);
}

TCanvas::~TCanvas() = default;

void TCanvas::MoveTo(int x, int y) { pen_pos_ = {x, y}; }

void TCanvas::LineTo(int x, int y) {
  TPoint to{x, y};
  // Only one-pixel pens honour the dash styles and leave out the end pixel. A wider pen draws a
  // solid Qt line whose round caps extend past both ends. The pen position moves even when the pen
  // is clear.
  if (pen_.Style != psClear) {
    if (pen_.Width <= 1) {
      PlotLine(pen_pos_, to);
    } else {
      QPen qpen(Q(pen_.Color), pen_.Width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
      painter_->setPen(qpen);
      painter_->drawLine(pen_pos_.x, pen_pos_.y, x, y);
    }
  }
  pen_pos_ = to;
}

// The pixels of a one-pixel line from `from` up to, not including, `to`.
void TCanvas::PlotLine(TPoint from, TPoint to) {
  // Integer line stepping with err = dx + dy, where dy is kept negative. Each pass plots the
  // current pixel and then steps x, y or both, so the loop stops before plotting to, and from ==
  // to plots nothing. The differences are taken in long long.
  long long dx = std::llabs(static_cast<long long>(to.x) - from.x);
  long long dy = -std::llabs(static_cast<long long>(to.y) - from.y);
  int sx = from.x < to.x ? 1 : -1;
  int sy = from.y < to.y ? 1 : -1;
  long long err = dx + dy;
  long long x = from.x, y = from.y;
  // The dash pattern restarts at each call and advances once per pixel stepped, with even runs on.
  // psDot plots 3 pixels, skips 3, and so on. Gap pixels are stepped over but not collected.
  std::vector<int> pattern = DashPattern(pen_.Style);
  size_t run = 0;
  int left_in_run = pattern.empty() ? 0 : pattern[0];
  QPolygon points;
  while (x != to.x || y != to.y) {
    bool on = pattern.empty() || run % 2 == 0;
    if (on) points << QPoint(static_cast<int>(x), static_cast<int>(y));
    if (!pattern.empty() && --left_in_run == 0) {
      run = (run + 1) % pattern.size();
      left_in_run = pattern[run];
    }
    long long e2 = 2 * err;
    if (e2 >= dy) {
      err += dy;
      x += sx;
    }
    if (e2 <= dx) {
      err += dx;
      y += sy;
    }
  }
  if (points.isEmpty()) return;
  painter_->setPen(QPen(Q(pen_.Color), 1));
  painter_->drawPoints(points);
}

void TCanvas::Polyline(const std::vector<TPoint>& points) {
  if (points.empty()) return;
  MoveTo(points[0].x, points[0].y);
  for (size_t i = 1; i < points.size(); ++i) LineTo(points[i].x, points[i].y);
}

void TCanvas::Rectangle(int left, int top, int right, int bottom) {
  if (right < left) std::swap(left, right);
  if (bottom < top) std::swap(top, bottom);
  // Corners are normalised first. With a clear pen, (0, 0, 10, 10) fills 9 by 9 pixels from (0,
  // 0), and an area under 2 pixels either way fills nothing.
  if (pen_.Style == psClear) {
    // Without a pen the filled area is one pixel smaller each way.
    if (brush_.Style != bsClear && right - left > 1 && bottom - top > 1)
      painter_->fillRect(QRect(left, top, right - left - 1, bottom - top - 1), Q(brush_.Color));
    return;
  }
  // With a pen, the brush covers L..R-1 by T..B-1 and the outline goes on top. A zero width or
  // height draws no outline.
  if (brush_.Style != bsClear) painter_->fillRect(QRect(left, top, right - left, bottom - top), Q(brush_.Color));
  if (right - left < 1 || bottom - top < 1) return;
  if (pen_.Width <= 1 && pen_.Style == psSolid) {
    QColor c = Q(pen_.Color);
    painter_->fillRect(QRect(left, top, right - left, 1), c);
    painter_->fillRect(QRect(left, bottom - 1, right - left, 1), c);
    painter_->fillRect(QRect(left, top, 1, bottom - top), c);
    painter_->fillRect(QRect(right - 1, top, 1, bottom - top), c);
    return;
  }
  if (pen_.Width <= 1) {
    // A dashed one-pixel outline goes round the area through Polyline. The pen position is then
    // put back, so Rectangle leaves it where it was.
    TPoint start = pen_pos_;
    Polyline({{left, top}, {right - 1, top}, {right - 1, bottom - 1}, {left, bottom - 1}, {left, top}});
    pen_pos_ = start;
    return;
  }
  // Wide pens draw solid strokes. psInsideFrame centres the stroke w / 2 inside the edges: w = 4
  // over 0..20 strokes a 16-wide rectangle starting at 2, covering 0..20. Other styles centre the
  // stroke on the outermost pixel row, so part of the pen lies outside the area.
  int w = pen_.Width;
  QPen qpen(Q(pen_.Color), w, Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin);
  painter_->setPen(qpen);
  painter_->setBrush(Qt::NoBrush);
  if (pen_.Style == psInsideFrame) {
    painter_->drawRect(QRectF(left + w / 2.0, top + w / 2.0, right - left - w, bottom - top - w));
  } else {
    painter_->drawRect(QRectF(left + 0.5, top + 0.5, right - left - 1, bottom - top - 1));
  }
}

void TCanvas::FillRect(const TRect& r) {
  // Empty or inverted rectangles draw nothing; unlike Rectangle, FillRect does not swap the
  // corners.
  if (brush_.Style == bsClear || r.Right <= r.Left || r.Bottom <= r.Top) return;
  painter_->fillRect(QRect(r.Left, r.Top, r.Width(), r.Height()), Q(brush_.Color));
}

void TCanvas::FrameRect(const TRect& r) {
  if (r.Right <= r.Left || r.Bottom <= r.Top) return;
  QColor c = Q(brush_.Color);
  painter_->fillRect(QRect(r.Left, r.Top, r.Width(), 1), c);
  painter_->fillRect(QRect(r.Left, r.Bottom - 1, r.Width(), 1), c);
  painter_->fillRect(QRect(r.Left, r.Top, 1, r.Height()), c);
  painter_->fillRect(QRect(r.Right - 1, r.Top, 1, r.Height()), c);
}

void TCanvas::Ellipse(int left, int top, int right, int bottom) {
  painter_->setPen(pen_.Style == psClear ? QPen(Qt::NoPen) : QPen(Q(pen_.Color), pen_.Width));
  painter_->setBrush(brush_.Style == bsClear ? QBrush(Qt::NoBrush) : QBrush(Q(brush_.Color)));
  painter_->drawEllipse(QRect(left, top, right - left - 1, bottom - top - 1));
}

void TCanvas::Polygon(const std::vector<TPoint>& points) {
  if (points.empty()) return;
  QPolygon poly;
  for (const TPoint& p : points) poly << QPoint(p.x, p.y);
  painter_->setPen(pen_.Style == psClear ? QPen(Qt::NoPen) : QPen(Q(pen_.Color), pen_.Width));
  painter_->setBrush(brush_.Style == bsClear ? QBrush(Qt::NoBrush) : QBrush(Q(brush_.Color)));
  painter_->drawPolygon(poly, Qt::OddEvenFill);
}

QFont TCanvas::CurrentQFont() const { return font_.ToQFont(); }

void TCanvas::TextOut(int x, int y, const QString& text) {
  QFont f = CurrentQFont();
  QFontMetrics fm(f);
  int w = fm.horizontalAdvance(text);
  // The brush fills the text cell, which is the advance width by the font height. drawText takes a
  // baseline, so adding the ascent puts the cell's top at y. The pen position ends at the text's
  // right edge.
  if (brush_.Style != bsClear) painter_->fillRect(QRect(x, y, w, fm.height()), Q(brush_.Color));
  painter_->setFont(f);
  painter_->setPen(Q(font_.Color()));
  painter_->drawText(x, y + fm.ascent(), text);
  pen_pos_ = {x + w, y};
}

void TCanvas::TextRect(const TRect& r, int x, int y, const QString& text) {
  QFont f = CurrentQFont();
  QFontMetrics fm(f);
  painter_->save();
  // The clip intersects any existing clip, and save / restore puts back the clip, font and pen
  // afterwards.
  painter_->setClipRect(QRect(r.Left, r.Top, r.Width(), r.Height()), Qt::IntersectClip);
  if (brush_.Style != bsClear) painter_->fillRect(QRect(r.Left, r.Top, r.Width(), r.Height()), Q(brush_.Color));
  painter_->setFont(f);
  painter_->setPen(Q(font_.Color()));
  painter_->drawText(x, y + fm.ascent(), text);
  painter_->restore();
}

int TCanvas::TextWidth(const QString& text) const { return QFontMetrics(CurrentQFont()).horizontalAdvance(text); }

int TCanvas::TextHeight(const QString& text) const {
  (void)text;
  return QFontMetrics(CurrentQFont()).height();
}

void TCanvas::Draw(int x, int y, const QImage& image) {
  if (!image.isNull()) painter_->drawImage(QPoint(x, y), image);
}

void TCanvas::StretchDraw(const TRect& r, const QImage& image) {
  if (!image.isNull()) painter_->drawImage(QRect(r.Left, r.Top, r.Width(), r.Height()), image);
}

TColor TCanvas::Pixel(int x, int y) const {
  // Reading pixels needs a QImage device; any other device, or a point outside the image, gives
  // clBlack.
  auto* image = dynamic_cast<QImage*>(painter_->device());
  if (image == nullptr || !image->valid(x, y)) return platform::clBlack;
  return platform::FromQColor(image->pixelColor(x, y));
}

void TCanvas::SetPixel(int x, int y, TColor color) { painter_->fillRect(QRect(x, y, 1, 1), Q(color)); }

void TCanvas::SetClipRegion(const QRegion& region) { painter_->setClipRegion(region); }

void TCanvas::ClearClipRegion() {
  // The whole device rather than setClipping(false): a region clip set after
  // clipping was switched off is not honoured by the raster engine.
  QPaintDevice* device = painter_->device();
  painter_->setClipRect(QRect(0, 0, device->width(), device->height()));
}

}  // namespace controls
