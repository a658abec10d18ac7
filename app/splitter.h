#pragma once

#include <QWidget>

#include <functional>

namespace app {

// A thin bar at the left edge of a right-aligned panel; dragging it sets the
// panel's width and reports the move.
class TSplitter : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kWidth = 2;
  static constexpr int kMinSize = 30;

  TSplitter(QWidget* parent, const QString& name, QWidget* controlled);

  // Gives the controlled panel this width (at least kMinSize, at most its
  // parent's width less the bar), places the bar beside it and reports.
  void MoveTo(int controlled_width);
  // Places the bar at the controlled panel's left edge.
  void Follow();

  std::function<void()> OnMoved;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  QWidget* controlled_;
  bool dragging_ = false;
};

}  // namespace app
