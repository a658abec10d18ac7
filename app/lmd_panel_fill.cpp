/*
 * Paints a panel from its fill object. A solid style fills the whole rectangle with Color. Any
 * other style draws a linear gradient from Color at the top-left corner to EndColor, ending at the
 * right edge for horizontal and at the bottom edge otherwise.
 */
#include "app/lmd_panel_fill.h"

#include <QLinearGradient>
#include <QPainter>

#include "platform/qt/qt_color.h"

namespace controls {

TLMDPanelFill::TLMDPanelFill(QWidget* parent) : QWidget(parent) {}

void TLMDPanelFill::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  const QColor from = platform::ToQColor(platform::ColorToRGB(fill_.Color()));
  if (fill_.Style() == TLMDFillObject::sfSolid) {
    painter.fillRect(rect(), from);
    return;
  }
  const QPointF end = fill_.GradientStyle() == TLMDFillObject::gstHorizontal ? QPointF(width(), 0)
                                                                              : QPointF(0, height());
  QLinearGradient gradient(QPointF(0, 0), end);
  gradient.setColorAt(0, from);
  gradient.setColorAt(1, platform::ToQColor(platform::ColorToRGB(fill_.EndColor())));
  painter.fillRect(rect(), gradient);
}

}  // namespace controls
