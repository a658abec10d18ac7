/*
 * Draws a number as seven-segment digits. SingleDigit derives stroke, margin, slant and segment
 * end points from one pixel height, then pre-renders the ten digits, a minus and a decimal point
 * as images. DigitalDisp keeps value, range, format and colours. Build makes a SingleDigit and a
 * picture wide enough for the longer of the formatted |minimum| and |maximum|, and Render repaints
 * that picture with the current value. SetValue clamps, builds on its first call and renders after
 * that; the other setters only store their value and call OnChange.
 */
#include "controls/digital_disp.h"

#include <QPainter>

#include <algorithm>
#include <cmath>
#include <numbers>

#include "platform/number_text.h"
#include "platform/rounding.h"

namespace controls {

using platform::Trunc;

// ---------------------------------------------------------------- SingleDigit

SingleDigit::SingleDigit(int h, TColor background, TColor digit) : background_(background), digit_(digit) {
  // Geometry from h, for example h = 32: stroke s = 2, digit height 24, margin 4, l = 6, m = 8, k1
  // = 1, k2 = 0 and t = 0. A digit is then 18 wide, the minus 10, and x0 = 6. Segment a sits at y
  // = s, g at 3s + l and d at 5s + 2l. The lower ends shift left by the k terms, so the digits
  // lean.
  const double sin10 = std::sin(10.0 * std::numbers::pi / 180.0);
  const int s = std::max(h, 0) / 14;
  const int hh = std::max(h, 0) * 13 / 16 - s;
  stroke_ = s;
  digit_height_ = hh;
  margin_ = (h - hh) / 2;
  const int l = (hh - 6 * s) / 2;
  const int m = (4 * l) / 3;
  const int k1 = Trunc(2 * l * sin10 + 0.5) / 2;
  const int k2 = Trunc(2 * s * sin10 + 0.5) / 2;
  const int t = std::max(m / 6 - (k1 + k2), 0);
  digit_width_ = 2 * (k1 + k2) + m + 4 * s + t;
  minus_width_ = (3 * m) / 4 + 2 * s;
  const int x0 = 2 * (s + k1 + k2) + t;
  segments_ = {{
      {x0, s, x0 + m, s},                                                            // a
      {x0 + m + s, 2 * s, x0 + m + s - k1, 2 * s + l},                               // b
      {x0 + m + s - k1 - 2 * k2, 4 * s + l, x0 + m + s - 2 * k1 - 2 * k2, 4 * s + 2 * l},  // c
      {x0 + m - 2 * k1 - 2 * k2, 5 * s + 2 * l, x0 - 2 * k1 - 2 * k2, 5 * s + 2 * l},      // d
      {x0 - 2 * k1 - 2 * k2 - s, 4 * s + 2 * l, x0 - s - k1 - 2 * k2, 4 * s + l},          // e
      {x0 - s - k1, 2 * s + l, x0 - s, 2 * s},                                       // f
      {x0 - k1 - k2, 3 * s + l, x0 - k1 - k2 + m, 3 * s + l},                        // g
  }};
  // Nothing is drawn for a height too small for a digit.
  if (hh <= 0 || digit_width_ <= 0) return;
  // Bit seg of kMasks[n] selects segment seg (a to g) of digit n. Each segment is one LineTo with
  // a pen as wide as the stroke.
  for (int n = 0; n < 10; ++n) {
    QImage image = Blank(digit_width_);
    TCanvas canvas(&image);
    canvas.Pen().Color = digit_;
    canvas.Pen().Width = s;
    for (int seg = 0; seg < 7; ++seg) {
      if ((kMasks[static_cast<std::size_t>(n)] & (1u << seg)) == 0) continue;
      const Segment& g = segments_[static_cast<std::size_t>(seg)];
      canvas.MoveTo(g.X1, g.Y1);
      canvas.LineTo(g.X2, g.Y2);
    }
    digits_[static_cast<std::size_t>(n)] = std::move(image);
  }
  minus_ = Blank(minus_width_);
  if (!minus_.isNull()) {
    TCanvas canvas(&minus_);
    canvas.Pen().Color = digit_;
    canvas.Pen().Width = s;
    canvas.MoveTo(s, 3 * s + l);
    canvas.LineTo(minus_width_ - s, 3 * s + l);
  }
  point_ = Blank(2 * s);
  if (!point_.isNull()) {
    TCanvas canvas(&point_);
    // The point image is 2s wide. It holds a filled ellipse about s across, centred near (s, 5s +
    // 2l) and level with segment d, or a single pixel when s is 1 or less.
    if (s > 1) {
      canvas.Pen().Color = digit_;
      canvas.Brush().Color = digit_;
      canvas.Ellipse(s / 2, 5 * s + 2 * l - s / 2, (3 * s) / 2 + 1, 5 * s + 2 * l + s / 2 + 1);
    } else {
      canvas.SetPixel(s, 5 * s + 2 * l, digit_);
    }
  }
}

QImage SingleDigit::Blank(int width) const {
  // Returns a null image when the width or height is not positive. Otherwise the image is
  // background all over, since pen and brush share the colour.
  if (width <= 0 || digit_height_ <= 0) return {};
  QImage image(width, digit_height_, QImage::Format_RGB32);
  TCanvas canvas(&image);
  canvas.Brush().Color = background_;
  canvas.Pen().Color = background_;
  canvas.Rectangle(0, 0, width, digit_height_);
  return image;
}

int SingleDigit::DrawDigit(TCanvas& canvas, int x, int y, int n) const {
  // x is the right edge. The glyph goes to its left, and the new left edge is returned so that
  // callers can chain glyphs leftwards. A digit outside 0..9 still takes its width.
  x -= digit_width_;
  if (n >= 0 && n <= 9) canvas.Draw(x, y, digits_[static_cast<std::size_t>(n)]);
  return x;
}

int SingleDigit::DrawPoint(TCanvas& canvas, int x, int y) const {
  // The point takes 2s even when its image is null.
  x -= point_.isNull() ? 2 * stroke_ : point_.width();
  canvas.Draw(x, y, point_);
  return x;
}

void SingleDigit::DrawMinus(TCanvas& canvas, int x, int y) const { canvas.Draw(x, y, minus_); }

int SingleDigit::GetTextWidth(const QString& text, bool negative) const {
  // Counts only digits and the decimal separator, as Render draws only those. Adds a margin on
  // both sides, plus the minus width when negative is set.
  int w = 2 * margin_ + (negative ? minus_width_ : 0);
  const QChar separator = QLatin1Char(platform::DecimalSeparator());
  for (const QChar c : text) {
    if (c >= QLatin1Char('0') && c <= QLatin1Char('9')) {
      w += digit_width_;
    } else if (c == separator) {
      w += 2 * stroke_;
    }
  }
  return w;
}

// ---------------------------------------------------------------- DigitalDisp

DigitalDisp::DigitalDisp() = default;
DigitalDisp::~DigitalDisp() = default;

void DigitalDisp::Changed() {
  if (OnChange) OnChange(this);
}

// Rounds to the nearest pixel: height 0.5 at reference size 40 gives 20 pixels.
void DigitalDisp::TakePixelHeight() { pixel_height_ = Trunc(height_ * reference_size_ + 0.5); }

void DigitalDisp::SetHeight(double height) {
  if (height == height_) return;
  height_ = height;
  TakePixelHeight();
  Changed();
}

void DigitalDisp::SetReferenceSize(double size) {
  if (size == reference_size_) return;
  reference_size_ = size;
  TakePixelHeight();
  Changed();
}

void DigitalDisp::SetMaximum(double maximum) {
  if (maximum == maximum_) return;
  maximum_ = maximum;
  // Narrowing the range clamps the value without re-rendering the picture.
  if (maximum_ < value_) value_ = maximum_;
  Changed();
}

void DigitalDisp::SetMinimum(double minimum) {
  if (minimum == minimum_) return;
  minimum_ = minimum;
  if (minimum_ > value_) value_ = minimum_;
  Changed();
}

void DigitalDisp::SetFormat(const QString& format) {
  if (format == format_) return;
  format_ = format;
  Changed();
}

void DigitalDisp::SetColorBkgnd(TColor color) {
  if (color == color_bkgnd_) return;
  color_bkgnd_ = color;
  Changed();
}

void DigitalDisp::SetColorDigit(TColor color) {
  if (color == color_digit_) return;
  color_digit_ = color;
  Changed();
}

void DigitalDisp::SetColorBorder(TColor color) {
  if (color == color_border_) return;
  color_border_ = color;
  Changed();
}

void DigitalDisp::SetValue(double v) {
  if (v == value_) return;
  value_ = v;
  // The minimum is applied before the maximum, so if the minimum is above the maximum, the value
  // ends at the maximum.
  if (value_ < minimum_) value_ = minimum_;
  if (value_ > maximum_) value_ = maximum_;
  if (built_) {
    Render();
  } else {
    Build();
  }
}

void DigitalDisp::DrawOn(TCanvas& canvas) const {
  canvas.Draw(center_x_ - pixel_width_ / 2, center_y_ - pixel_height_ / 2, picture_);
}

namespace {

QString Formatted(const QString& format, double v) {
  return QString::fromLatin1(platform::FormatFloat(format.toLatin1().toStdString(), v));
}

}  // namespace

void DigitalDisp::Build() {
  digits_ = std::make_unique<SingleDigit>(pixel_height_, color_bkgnd_, color_digit_);
  const QString min_text = Formatted(format_, std::fabs(minimum_));
  const QString max_text = Formatted(format_, std::fabs(maximum_));
  const QString& longer = min_text.size() < max_text.size() ? max_text : min_text;
  // Space for the minus is kept only when minimum_ is negative. A picture too small for digits
  // stays null, Render then does nothing, and built_ is still set.
  pixel_width_ = digits_->GetTextWidth(longer, minimum_ < 0);
  picture_ = QImage();
  if (digits_->DigitHeight() > 0 && pixel_width_ > 0 && pixel_height_ > 0) {
    picture_ = QImage(pixel_width_, pixel_height_, QImage::Format_RGB32);
    Render();
  }
  built_ = true;
}

void DigitalDisp::Render() {
  if (picture_.isNull() || !digits_) return;
  const SingleDigit& d = *digits_;
  border_width_ = d.GetStroke();
  // The whole picture is repainted each time: a background fill and a border as wide as the
  // stroke, then the minus at the left margin and the digits from the right margin leftwards.
  // Characters other than digits and the separator are skipped.
  TCanvas canvas(&picture_);
  canvas.Brush().Color = color_bkgnd_;
  canvas.Pen().Color = color_border_;
  canvas.Pen().Width = border_width_;
  canvas.Rectangle(0, 0, pixel_width_, pixel_height_);
  if (value_ < 0) d.DrawMinus(canvas, d.GetMargin(), d.GetMargin());
  const QString text = Formatted(format_, std::fabs(value_));
  const QChar separator = QLatin1Char(platform::DecimalSeparator());
  int x = pixel_width_ - d.GetMargin();
  for (qsizetype i = text.size() - 1; i >= 0; --i) {
    const QChar c = text[i];
    if (c >= QLatin1Char('0') && c <= QLatin1Char('9')) {
      x = d.DrawDigit(canvas, x, d.GetMargin(), c.unicode() - '0');
    } else if (c == separator) {
      x = d.DrawPoint(canvas, x, d.GetMargin());
    }
  }
}

}  // namespace controls
