/*
 * Paints a panel with a left-to-right linear gradient between two colours, or with a plain fill
 * when the two colours are equal.
 */
#include "app/fill_panel.h"

#include <QLinearGradient>
#include <QPainter>

namespace app {

TFillPanel::TFillPanel(QWidget* parent, const QString& name, QColor face, QColor gradient)
    : QWidget(parent), face_(face), gradient_(gradient) {
  setObjectName(name);
  // Each paint covers the whole rect, so Qt need not clear the background first.
  setAttribute(Qt::WA_OpaquePaintEvent);
}

void TFillPanel::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  if (face_ == gradient_) {
    painter.fillRect(rect(), face_);
    return;
  }
  QLinearGradient fill(0, 0, width(), 0);
  fill.setColorAt(0, face_);
  fill.setColorAt(1, gradient_);
  painter.fillRect(rect(), fill);
}

}  // namespace app
