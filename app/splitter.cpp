/*
 * A thin black bar to the left of a widget held at its parent's right edge. Dragging the bar with
 * the left button sets that widget's width through MoveTo, which keeps the widget right-aligned,
 * puts the bar back beside it and runs OnMoved guarded.
 */
#include "app/splitter.h"

#include <QMouseEvent>
#include <QPainter>

#include <algorithm>

#include "app/services/handler_guard.h"

namespace app {

TSplitter::TSplitter(QWidget* parent, const QString& name, QWidget* controlled)
    : QWidget(parent), controlled_(controlled) {
  setObjectName(name);
  setCursor(Qt::SplitHCursor);
  // paintEvent fills the whole rectangle, so Qt need not erase the background first.
  setAttribute(Qt::WA_OpaquePaintEvent);
}

void TSplitter::Follow() {
  // Depends on the controlled widget's current geometry, so it must run after that widget is
  // moved.
  setGeometry(controlled_->x() - kWidth, controlled_->y(), kWidth, controlled_->height());
}

void TSplitter::MoveTo(int controlled_width) {
  const int parent_width = parentWidget() != nullptr ? parentWidget()->width() : controlled_->width();
  // The max keeps the upper limit at or above kMinSize when the parent is narrower than kMinSize +
  // kWidth, as std::clamp requires.
  const int width = std::clamp(controlled_width, kMinSize, std::max(kMinSize, parent_width - kWidth));
  controlled_->setGeometry(parent_width - width, controlled_->y(), width, controlled_->height());
  Follow();
  if (OnMoved) RunGuarded(OnMoved);
}

void TSplitter::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), Qt::black);
}

void TSplitter::mousePressEvent(QMouseEvent* event) {
  // Only the left button starts a drag; any other press ends one.
  dragging_ = event->button() == Qt::LeftButton;
}

void TSplitter::mouseMoveEvent(QMouseEvent* event) {
  if (!dragging_ || parentWidget() == nullptr) return;
  const int x = mapToParent(event->position().toPoint()).x();
  // The width is chosen so the bar's left edge lands under the pointer: with a parent 800 wide and
  // the pointer at x 500, the bar goes to x 500.
  MoveTo(parentWidget()->width() - x - kWidth);
}

void TSplitter::mouseReleaseEvent(QMouseEvent*) { dragging_ = false; }

}  // namespace app
