/*
 * Renders a stepped colour gradient into an image and paints it inside a panel's bevels.
 * TLMDFillObject holds the fill settings; each setter ignores an unchanged value and otherwise
 * calls OnChange once. The panel sets OnChange to drop its cached picture and repaint, and it also
 * drops the cache on resize. Paint rebuilds the picture only when the cache's size differs from
 * the inner rectangle, then draws it. With sfSolid nothing is drawn beyond the base panel's own
 * painting.
 */
#include "controls/lmd_panel_fill.h"

#include <QPainter>
#include <QResizeEvent>

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "controls/xi_panel.h"
#include "platform/qt/qt_color.h"

namespace controls {

using platform::TColor;

TLMDFillObject::TLMDFillObject(QObject* parent) : QObject(parent) {}

TLMDFillObject::~TLMDFillObject() = default;

void TLMDFillObject::Assign(const TLMDFillObject& other) {
  // Assigning an object to itself would only fire a needless notification.
  if (&other == this) return;
  style_ = other.style_;
  color_ = other.color_;
  end_color_ = other.end_color_;
  colors_ = other.colors_;
  gradient_style_ = other.gradient_style_;
  // One notification for all five fields, rather than one per field; OnChange itself is not
  // copied.
  Changed();
}

void TLMDFillObject::Changed() {
  if (OnChange) OnChange();
}

#define MERROW_FILL_SETTER(Setter, Type, field) \
  void TLMDFillObject::Setter(Type value) {     \
    if (value == field) return;                 \
    field = value;                              \
    Changed();                                  \
  }

// Unchanged values return early, so they neither notify nor cause a repaint.
MERROW_FILL_SETTER(SetStyle, TLMDFillStyle, style_)
MERROW_FILL_SETTER(SetColor, TColor, color_)
MERROW_FILL_SETTER(SetEndColor, TColor, end_color_)
MERROW_FILL_SETTER(SetGradientStyle, TLMDGradientStyle, gradient_style_)

#undef MERROW_FILL_SETTER

void TLMDFillObject::SetColors(int n) {
  // Values outside 2..255 keep the old count; the lower bound keeps n - 1 above zero for the step
  // arithmetic.
  if (n < 2 || n > 255 || n == colors_) return;
  colors_ = n;
  Changed();
}

QImage TLMDFillObject::Render(int w, int h) const {
  QImage image(std::max(w, 0), std::max(h, 0), QImage::Format_RGB32);
  // A zero-area request yields a null image, returned without drawing.
  if (image.isNull()) return image;
  const TColor from = platform::ColorToRGB(color_);
  const TColor to = platform::ColorToRGB(end_color_);
  const int n = colors_;
  // Step of a position p in 0..span-1 along a run: the first position has
  // step 0, the last step n - 1, in between the nearest step.
  auto band = [n](long long p, long long span) {
    // The division rounds to the nearest step. For example, n 64 and span 100 give p 0 step 0, p
    // 50 step (3150 + 49) / 99 = 32 and p 99 step 63; a span of 1 or less avoids division by zero.
    return span <= 1 ? 0 : static_cast<int>((p * (n - 1) + (span - 1) / 2) / (span - 1));
  };
  auto rgb = [](TColor c) { return qRgb(c.Red(), c.Green(), c.Blue()); };
  for (int y = 0; y < h; ++y) {
    auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
    for (int x = 0; x < w; ++x) {
      int step = 0;
      switch (gradient_style_) {
        case gstHorizontal: step = band(x, w); break;
        case gstVertical: step = band(y, h); break;
        case gstSquare: {
          // Distance from the centre pixel(s) out to the edge, the larger
          // of the two axes: concentric rectangles.
          const long long dx = std::llabs(2LL * x + 1 - w) / 2, dy = std::llabs(2LL * y + 1 - h) / 2;
          step = std::max(band(dx, (w + 1) / 2), band(dy, (h + 1) / 2));
          break;
        }
      }
      line[x] = rgb(TXiPanel::GradientStep(from, to, step, n));
    }
  }
  return image;
}

TLMDPanelFill::TLMDPanelFill(QWidget* parent) : TPanel(parent) {
  SetBevelOuter(bvNone);
  fill_.OnChange = [this] {
    // Clearing the cache makes the next paint rebuild the gradient with the new settings.
    picture_ = QImage();
    update();
  };
}

// The callback captures this panel and is cleared before the members are destroyed.
TLMDPanelFill::~TLMDPanelFill() { fill_.OnChange = nullptr; }

void TLMDPanelFill::resizeEvent(QResizeEvent* event) {
  // A new size changes the inner rectangle, so the cached gradient no longer fits.
  picture_ = QImage();
  TPanel::resizeEvent(event);
}

void TLMDPanelFill::Paint(TCanvas& canvas) {
  TPanel::Paint(canvas);
  if (fill_.Style() != TLMDFillObject::sfGradient) return;
  const TRect r = InnerRect();
  if (r.Width() <= 0 || r.Height() <= 0) return;
  // Rendering is per pixel, so it is redone only when the cache is missing or the inner size
  // changed.
  if (picture_.width() != r.Width() || picture_.height() != r.Height()) picture_ = fill_.Render(r.Width(), r.Height());
  canvas.Painter().drawImage(r.Left, r.Top, picture_);
}

}  // namespace controls
