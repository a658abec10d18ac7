#pragma once

#include <QImage>
#include <QString>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>

#include "controls/canvas.h"
#include "platform/color.h"

namespace controls {

// Pre-rendered slanted seven-segment digits, a minus sign and a decimal
// point for one pixel height and two colours.
class SingleDigit {
 public:
  // Segment masks of the digits 0 to 9: bit 0 top (a), then clockwise b to
  // f, bit 6 middle (g).
  static constexpr std::array<std::uint8_t, 10> kMasks = {0x3F, 0x06, 0x5B, 0x4F, 0x66,
                                                          0x6D, 0x7D, 0x07, 0x7F, 0x6F};

  SingleDigit(int h, TColor background, TColor digit);

  // Moves x left by the digit width and draws digit n with its top-left
  // corner at (x, y); returns the moved x.
  int DrawDigit(TCanvas& canvas, int x, int y, int n) const;
  // The same with the point bitmap.
  int DrawPoint(TCanvas& canvas, int x, int y) const;
  // The minus bitmap at (x, y); x does not move.
  void DrawMinus(TCanvas& canvas, int x, int y) const;
  // 2 x Margin, the minus width when negative, the digit width for each
  // digit and the point width for each decimal separator of the text.
  int GetTextWidth(const QString& text, bool negative) const;

  int GetMargin() const { return margin_; }
  int GetStroke() const { return stroke_; }
  int DigitHeight() const { return digit_height_; }
  int DigitWidth() const { return digit_width_; }
  int MinusWidth() const { return minus_width_; }
  const QImage& Digit(int n) const { return digits_.at(static_cast<std::size_t>(n)); }
  const QImage& Minus() const { return minus_; }
  const QImage& Point() const { return point_; }

  // The segment end points (x1, y1, x2, y2) of segments a to g.
  struct Segment {
    int X1, Y1, X2, Y2;
  };
  const std::array<Segment, 7>& Segments() const { return segments_; }

 private:
  QImage Blank(int width) const;

  std::array<QImage, 10> digits_;
  QImage minus_;
  QImage point_;
  int margin_ = 0;
  int digit_height_ = 0;
  int digit_width_ = 0;
  int minus_width_ = 0;
  int stroke_ = 0;
  std::array<Segment, 7> segments_{};
  TColor background_;
  TColor digit_;
};

// A framed picture of a number in seven-segment digits: a value clamped to
// its limits, a number format, colours and a height relative to a reference
// size. Settings that change fire OnChange, to which the owner answers with
// Build; a new value only renders the picture again.
class DigitalDisp {
 public:
  DigitalDisp();
  ~DigitalDisp();
  DigitalDisp(const DigitalDisp&) = delete;
  DigitalDisp& operator=(const DigitalDisp&) = delete;

  double Value() const { return value_; }
  double Minimum() const { return minimum_; }
  double Maximum() const { return maximum_; }
  double ReferenceSize() const { return reference_size_; }
  double Height() const { return height_; }
  const QString& Format() const { return format_; }
  TColor ColorBkgnd() const { return color_bkgnd_; }
  TColor ColorDigit() const { return color_digit_; }
  TColor ColorBorder() const { return color_border_; }
  int PixelHeight() const { return pixel_height_; }
  int PixelWidth() const { return pixel_width_; }
  int BorderWidth() const { return border_width_; }
  int CenterX() const { return center_x_; }
  int CenterY() const { return center_y_; }
  bool Built() const { return built_; }
  // The last picture; null before the first Build or when the pixel height
  // is too small for a digit.
  const QImage& Picture() const { return picture_; }
  const SingleDigit* Digits() const { return digits_.get(); }

  void SetHeight(double height);
  void SetReferenceSize(double size);
  void SetMaximum(double maximum);
  void SetMinimum(double minimum);
  void SetFormat(const QString& format);
  void SetColorBkgnd(TColor color);
  void SetColorDigit(TColor color);
  void SetColorBorder(TColor color);
  void SetValue(double v);
  void SetCenterX(int x) { center_x_ = x; }
  void SetCenterY(int y) { center_y_ = y; }

  // Draws the picture centred on the centre point.
  void DrawOn(TCanvas& canvas) const;
  void Build();
  void Render();

  std::function<void(DigitalDisp*)> OnChange;

 private:
  void Changed();
  void TakePixelHeight();

  int border_width_ = 1;
  int center_x_ = 0;
  int center_y_ = 0;
  double value_ = 88.8;
  double minimum_ = 0;
  double maximum_ = 99.9;
  double reference_size_ = 0;
  double height_ = 0;
  bool built_ = false;
  TColor color_bkgnd_ = platform::clNavy;
  TColor color_digit_ = platform::clAqua;
  TColor color_border_ = platform::clNavy;
  std::unique_ptr<SingleDigit> digits_;
  QString format_ = QStringLiteral("#0.0");
  QImage picture_;
  int pixel_height_ = 20;
  int pixel_width_ = 100;
};

}  // namespace controls
