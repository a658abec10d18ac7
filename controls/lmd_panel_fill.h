#pragma once

#include <QImage>
#include <QObject>

#include <functional>

#include "controls/panel.h"
#include "platform/color.h"
#include "platform/qt/qt_color.h"

namespace controls {

// What a fill panel paints: its face colour (sfSolid) or a gradient
// (sfGradient) of Colors steps from Color to EndColor, horizontal (Color at
// the left), vertical (Color at the top) or square (Color at the centre,
// EndColor at the edges, in concentric rectangles).
class TLMDFillObject : public QObject {
  Q_OBJECT
  Q_PROPERTY(TLMDFillStyle Style READ Style WRITE SetStyle)
  Q_PROPERTY(platform::TColor Color READ Color WRITE SetColor)
  Q_PROPERTY(platform::TColor EndColor READ EndColor WRITE SetEndColor)
  Q_PROPERTY(int Colors READ Colors WRITE SetColors)
  Q_PROPERTY(TLMDGradientStyle GradientStyle READ GradientStyle WRITE SetGradientStyle)

 public:
  enum TLMDFillStyle { sfSolid, sfGradient };
  Q_ENUM(TLMDFillStyle)
  enum TLMDGradientStyle { gstHorizontal, gstVertical, gstSquare };
  Q_ENUM(TLMDGradientStyle)

  explicit TLMDFillObject(QObject* parent = nullptr);
  ~TLMDFillObject() override;

  // Copies every setting and notifies once.
  void Assign(const TLMDFillObject& other);

  TLMDFillStyle Style() const { return style_; }
  void SetStyle(TLMDFillStyle s);
  platform::TColor Color() const { return color_; }
  void SetColor(platform::TColor c);
  platform::TColor EndColor() const { return end_color_; }
  void SetEndColor(platform::TColor c);
  // 2 to 255 steps; other values are ignored.
  int Colors() const { return colors_; }
  void SetColors(int n);
  TLMDGradientStyle GradientStyle() const { return gradient_style_; }
  void SetGradientStyle(TLMDGradientStyle s);

  // The gradient over a w x h area.
  QImage Render(int w, int h) const;

  std::function<void()> OnChange;

 private:
  void Changed();

  TLMDFillStyle style_ = sfSolid;
  platform::TColor color_ = platform::clBlack;
  platform::TColor end_color_ = platform::clWhite;
  int colors_ = 64;
  TLMDGradientStyle gradient_style_ = gstHorizontal;
};

// A panel filled by its fill object inside its bevels (none by default).
// Labels and lamps are placed on it as children; it draws no caption.
class TLMDPanelFill : public TPanel {
  Q_OBJECT
  Q_PROPERTY(controls::TLMDFillObject* FillObject READ FillObject)

 public:
  explicit TLMDPanelFill(QWidget* parent = nullptr);
  ~TLMDPanelFill() override;

  TLMDFillObject* FillObject() { return &fill_; }
  const TLMDFillObject* FillObject() const { return &fill_; }
  void SetFillObject(const TLMDFillObject& fill) { fill_.Assign(fill); }

 protected:
  void Paint(TCanvas& canvas) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  TLMDFillObject fill_;
  QImage picture_;  // the gradient of the inner rectangle; rebuilt on change
};

}  // namespace controls
