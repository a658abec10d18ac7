#pragma once

#include <QFont>
#include <QImage>
#include <QRegion>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "platform/color.h"
#include "platform/geometry.h"

class QPainter;
class QPaintDevice;

namespace controls {

using platform::TColor;
using platform::TPoint;
using platform::TRect;

enum TBrushStyle { bsSolid, bsClear };

// Fill colour and style of a canvas.
class TBrush {
 public:
  TColor Color = platform::clWhite;
  TBrushStyle Style = bsSolid;
};

enum TPenStyle { psSolid, psDash, psDot, psDashDot, psDashDotDot, psClear, psInsideFrame };

// Line colour, width and style of a canvas.
class TPen {
 public:
  TColor Color = platform::clBlack;
  int Width = 1;
  TPenStyle Style = psSolid;
};

enum TFontStyle : unsigned { fsBold = 1, fsItalic = 2, fsUnderline = 4, fsStrikeOut = 8 };
using TFontStyles = unsigned;

// A font as the controls use it: family, size, style and colour. Qt fonts have
// no colour, so the colour travels here. Size is in points, Height in pixels
// (negative: the character height without internal leading, as usual); both
// are kept in step at 96 pixels per inch. OnChange tells the owner of every
// change.
class TFont {
 public:
  static constexpr int kPixelsPerInch = 96;

  TFont() = default;
  TFont(const TFont& other) : name_(other.name_), height_(other.height_), style_(other.style_), color_(other.color_) {}
  TFont& operator=(const TFont& other);  // Assign: copies everything but OnChange, then notifies

  // Empty: the application's font family.
  const QString& Name() const { return name_; }
  void SetName(const QString& name);
  int Size() const;
  void SetSize(int points);
  int Height() const { return height_; }
  void SetHeight(int pixels);
  TFontStyles Style() const { return style_; }
  void SetStyle(TFontStyles style);
  TColor Color() const { return color_; }
  void SetColor(TColor color);

  QFont ToQFont() const;

  std::function<void()> OnChange;

 private:
  void Changed();

  QString name_;
  int height_ = -11;  // 8 points
  TFontStyles style_ = 0;
  TColor color_ = platform::clWindowText;
};

// The class library's canvas over a QPainter, following its drawing rules:
// LineTo leaves out its end pixel; Rectangle and FillRect of (L, T, R, B)
// cover L..R-1 by T..B-1; TextOut and TextRect place the top-left corner of
// the text cell; text is drawn on the brush colour unless the brush is clear.
// No antialiasing.
class TCanvas {
 public:
  // Draws through a painter that the caller owns and keeps active.
  explicit TCanvas(QPainter& painter);
  // Opens a painter of its own on the device for the canvas's life.
  explicit TCanvas(QPaintDevice* device);
  ~TCanvas();
  TCanvas(const TCanvas&) = delete;
  TCanvas& operator=(const TCanvas&) = delete;

  TBrush& Brush() { return brush_; }
  TPen& Pen() { return pen_; }
  TFont& Font() { return font_; }
  QPainter& Painter() { return *painter_; }

  TPoint PenPos() const { return pen_pos_; }
  void MoveTo(int x, int y);
  void LineTo(int x, int y);
  void Polyline(const std::vector<TPoint>& points);

  void Rectangle(int left, int top, int right, int bottom);
  void Rectangle(const TRect& r) { Rectangle(r.Left, r.Top, r.Right, r.Bottom); }
  void FillRect(const TRect& r);
  // A one-pixel border of the brush colour.
  void FrameRect(const TRect& r);
  void Ellipse(int left, int top, int right, int bottom);
  // Filled with the brush (alternate filling) and outlined with the pen.
  void Polygon(const std::vector<TPoint>& points);

  void TextOut(int x, int y, const QString& text);
  // Text at (x, y) clipped to r; the brush fills r first unless it is clear.
  void TextRect(const TRect& r, int x, int y, const QString& text);
  int TextWidth(const QString& text) const;
  int TextHeight(const QString& text) const;

  void Draw(int x, int y, const QImage& image);
  void StretchDraw(const TRect& r, const QImage& image);

  // Pixels of an image canvas (clBlack elsewhere).
  TColor Pixel(int x, int y) const;
  void SetPixel(int x, int y, TColor color);

  void SetClipRegion(const QRegion& region);
  void ClearClipRegion();

 private:
  void PlotLine(TPoint from, TPoint to);
  QFont CurrentQFont() const;

  std::unique_ptr<QPainter> own_painter_;
  QPainter* painter_;
  TBrush brush_;
  TPen pen_;
  TFont font_;
  TPoint pen_pos_;
};

}  // namespace controls
