#pragma once

#include <QWidget>

#include "platform/color.h"

namespace controls {

// The fill of a TLMDPanelFill: a solid colour, or a gradient from Color to
// EndColor.
class TLMDFillObject {
 public:
  enum TLMDFillStyle { sfSolid, sfGradient };
  enum TLMDGradientStyle { gstHorizontal, gstVertical };

  TLMDFillStyle Style() const { return style_; }
  void SetStyle(TLMDFillStyle s) { style_ = s; }
  platform::TColor Color() const { return color_; }
  void SetColor(platform::TColor c) { color_ = c; }
  platform::TColor EndColor() const { return end_color_; }
  void SetEndColor(platform::TColor c) { end_color_ = c; }
  TLMDGradientStyle GradientStyle() const { return gradient_style_; }
  void SetGradientStyle(TLMDGradientStyle s) { gradient_style_ = s; }

 private:
  TLMDFillStyle style_ = sfSolid;
  platform::TColor color_ = platform::clBlack;
  platform::TColor end_color_ = platform::clWhite;
  TLMDGradientStyle gradient_style_ = gstHorizontal;
};

// A panel filled by its fill object. A plain gradient painter until the
// controls library brings the panel with its bevels.
class TLMDPanelFill : public QWidget {
  Q_OBJECT

 public:
  explicit TLMDPanelFill(QWidget* parent = nullptr);

  TLMDFillObject* FillObject() { return &fill_; }
  const TLMDFillObject* FillObject() const { return &fill_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  TLMDFillObject fill_;
};

}  // namespace controls
