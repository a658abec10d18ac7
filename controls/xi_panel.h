#pragma once

#include <QWidget>

#include "platform/color.h"
#include "platform/qt/qt_color.h"

namespace controls {

// The gradient panel that indicators, gauges and windows place: a linear
// gradient from ColorFace at the left (fdHorizontal) or top (fdVertical) to
// ColorGrad at the right or bottom, framed by one pixel of ColorLight on the
// top and left edges and ColorDark on the bottom and right edges (the
// bottom-left and top-right corner pixels belong to the dark side). Other
// controls are placed on it as children.
class TXiPanel : public QWidget {
  Q_OBJECT
  Q_PROPERTY(platform::TColor ColorFace READ ColorFace WRITE SetColorFace)
  Q_PROPERTY(platform::TColor ColorGrad READ ColorGrad WRITE SetColorGrad)
  Q_PROPERTY(platform::TColor ColorLight READ ColorLight WRITE SetColorLight)
  Q_PROPERTY(platform::TColor ColorDark READ ColorDark WRITE SetColorDark)
  Q_PROPERTY(TFillDirection FillDirection READ FillDirection WRITE SetFillDirection)
  Q_PROPERTY(bool DoubleBuffered READ DoubleBuffered WRITE SetDoubleBuffered)

 public:
  enum TFillDirection { fdHorizontal, fdVertical };
  Q_ENUM(TFillDirection)

  explicit TXiPanel(QWidget* parent = nullptr);
  ~TXiPanel() override;

  platform::TColor ColorFace() const { return face_; }
  void SetColorFace(platform::TColor c);
  platform::TColor ColorGrad() const { return grad_; }
  void SetColorGrad(platform::TColor c);
  platform::TColor ColorLight() const { return light_; }
  void SetColorLight(platform::TColor c);
  platform::TColor ColorDark() const { return dark_; }
  void SetColorDark(platform::TColor c);
  TFillDirection FillDirection() const { return direction_; }
  void SetFillDirection(TFillDirection d);
  // Painting always goes through a back buffer; kept for the forms.
  bool DoubleBuffered() const { return double_buffered_; }
  void SetDoubleBuffered(bool b) { double_buffered_ = b; }

  // Colour of step i of n of a gradient from `from` to `to` (both plain
  // colours): each channel from + (to - from) * i / (n - 1), truncated.
  static platform::TColor GradientStep(platform::TColor from, platform::TColor to, int i, int n);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  platform::TColor face_ = platform::clBtnFace;
  platform::TColor grad_ = platform::clBtnFace;
  platform::TColor light_ = platform::clBtnHighlight;
  platform::TColor dark_ = platform::clBtnShadow;
  TFillDirection direction_ = fdHorizontal;
  bool double_buffered_ = false;
};

// A gradient panel named `name` on `parent`, from `face` to `grad`, as the
// forms place theirs.
TXiPanel* NewXiPanel(QWidget* parent, const QString& name, platform::TColor face, platform::TColor grad);

}  // namespace controls
