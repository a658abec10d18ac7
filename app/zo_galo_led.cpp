/*
 * Draws the lamp as a disc of the gap colour filling the widget, with a centred face on top: an
 * ellipse for round lamps and a rectangle for every other class.
 */
#include "app/zo_galo_led.h"

#include <QPainter>

#include "platform/qt/qt_color.h"

namespace controls {

TZOgaloLED::TZOgaloLED(QWidget* parent) : QWidget(parent) {}

void TZOgaloLED::SetLedPlasticColor(platform::TColor v) {
  if (v == plastic_color_) return;
  plastic_color_ = v;
  update();
}

void TZOgaloLED::SetLedOn(bool v) {
  if (v == led_on_) return;
  led_on_ = v;
  update();
}

void TZOgaloLED::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(Qt::NoPen);
  painter.setBrush(platform::ToQColor(gap_color_));
  painter.drawEllipse(rect());
  QColor face = platform::ToQColor(plastic_color_);
  // An unlit lamp shows its plastic colour darkened by a factor of 1.8.
  if (!led_on_) face = face.darker(180);
  painter.setBrush(face);
  const QRect lamp((width() - led_width_) / 2, (height() - led_height_) / 2, led_width_, led_height_);
  if (led_class_ == zolcRound) {
    painter.drawEllipse(lamp);
  } else {
    painter.drawRect(lamp);
  }
}

}  // namespace controls
