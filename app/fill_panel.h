#pragma once

#include <QColor>
#include <QWidget>

namespace app {

// A panel filled with a horizontal gradient from its face colour to its
// gradient colour (a plain fill when both are the same). The forms use it
// until the gradient panel control takes its place.
class TFillPanel : public QWidget {
  Q_OBJECT

 public:
  TFillPanel(QWidget* parent, const QString& name, QColor face, QColor gradient);
  QColor Face() const { return face_; }
  QColor Gradient() const { return gradient_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QColor face_;
  QColor gradient_;
};

}  // namespace app
