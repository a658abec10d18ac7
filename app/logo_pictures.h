#pragma once

#include <QColor>
#include <QLabel>
#include <QPixmap>
#include <QRectF>
#include <QSize>

class QPainter;

namespace app {

// The two logos of the program, drawn from paths of our own so that they
// look the same whatever fonts the machine has: the product's ("KORVANE"
// with the "V" badge) and the maker's ("ORVELL RESEARCH" beside its ring).
enum class TLogo { Product, Maker };

// The colours the logos are drawn in, for whoever checks a drawn logo.
inline const QColor kLogoRed(0xE0, 0x12, 0x1C);
inline const QColor kLogoChromeLight(0xF4, 0xF6, 0xF8);

// Paints the logo as large as fits `area`, centred, keeping its proportions.
void PaintLogo(QPainter& painter, TLogo logo, const QRectF& area);

// The logo on a transparent picture of `size` logical pixels.
QPixmap LogoPixmap(TLogo logo, QSize size, qreal device_pixel_ratio = 1.0);

// A picture control that shows one logo at whatever size it is given.
class TLogoPicture : public QLabel {
 public:
  TLogoPicture(QWidget* parent, const QString& name, TLogo logo, QRect geometry);

  TLogo Logo() const { return logo_; }

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void Redraw();

  TLogo logo_;
};

}  // namespace app
