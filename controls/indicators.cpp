/*
 * Builds and lays out horizontal range indicators from plain panels: a frame panel on the owner
 * control, a bar panel inside the frame and, for the position variant, a marker panel inside the
 * frame. Every setter stores its value and recomputes placement only when the value changed.
 * Geometry setters go through UpdateFrame, which places the frame and then calls UpdateBar, while
 * scale setters call UpdateBar alone. UpdateBar maps Low, High and Position from the Min..Max
 * scale onto the frame's pixel width, and the position variant places the marker after the bar.
 */
#include "controls/indicators.h"

#include <algorithm>

#include "platform/rounding.h"

namespace controls {

using platform::TColor;
using platform::Trunc;

namespace {

// Each panel starts with zero geometry until a later Place call sizes it, and is shown so it
// appears under a parent that is already visible.
TXiPanel* MakePanel(QWidget* parent, TColor face, TColor grad) {
  auto* panel = new TXiPanel(parent);
  panel->SetDoubleBuffered(true);
  panel->SetColorFace(face);
  panel->SetColorGrad(grad);
  panel->SetColorLight(platform::clBlack);
  panel->SetColorDark(platform::clBlack);
  panel->setGeometry(0, 0, 0, 0);
  panel->show();
  return panel;
}

// A widget cannot be narrower than nothing.
void Place(TXiPanel* panel, int left, int top, int width, int height) {
  // Panels are held through QPointer, which becomes null once the owner destroys them, so a
  // missing panel is skipped.
  if (panel) panel->setGeometry(left, top, std::max(width, 0), std::max(height, 0));
}

}  // namespace

TRangeIndicator::TRangeIndicator(QWidget* owner) {
  frame_ = MakePanel(owner, TColor::FromValue(3815994), platform::clBlack);
  frame_->setObjectName("FramePanel");
  bar_ = MakePanel(frame_, TColor::FromValue(0), TColor::FromValue(255));
  bar_->setObjectName("BarPanel");
  bar_height_ = kBarHeight;
  // Called from the base constructor, the virtual UpdateBar inside UpdateFrame resolves to this
  // class's own version, so no derived marker is placed yet.
  UpdateFrame();
}

TRangeIndicator::~TRangeIndicator() {
  // The bar goes first because it is a child of the frame; a panel already destroyed with the
  // owner leaves a null pointer, and deleting null does nothing.
  delete bar_.data();
  delete frame_.data();
}

void TRangeIndicator::SetTop(int v) {
  if (v == top_) return;
  top_ = v;
  UpdateFrame();
}

void TRangeIndicator::SetLeft(int v) {
  if (v == left_) return;
  left_ = v;
  UpdateFrame();
}

void TRangeIndicator::SetWidth(int v) {
  if (v == width_) return;
  width_ = v;
  UpdateFrame();
}

void TRangeIndicator::SetHeight(int v) {
  if (v == height_) return;
  height_ = v;
  UpdateFrame();
}

void TRangeIndicator::SetMin(double v) {
  if (v == min_) return;
  min_ = v;
  UpdateBar();
}

void TRangeIndicator::SetMax(double v) {
  if (v == max_) return;
  max_ = v;
  UpdateBar();
}

void TRangeIndicator::SetLow(double v) {
  if (v == low_) return;
  low_ = v;
  UpdateBar();
}

void TRangeIndicator::SetHigh(double v) {
  if (v == high_) return;
  high_ = v;
  UpdateBar();
}

void TRangeIndicator::UpdateFrame() {
  Place(frame_, left_, top_, width_, height_);
  UpdateBar();
}

void TRangeIndicator::UpdateBar() {
  const double d = max_ - min_;
  // A zero span puts both ends at 0, so the bar ends up at the left edge with width 0 instead of
  // dividing by zero.
  const double p = d == 0 ? 0 : (low_ - min_) / d;
  const double q = d == 0 ? 0 : (high_ - min_) / d;
  const int w = frame_ ? frame_->width() : 0;
  const int h = frame_ ? frame_->height() : 0;
  // Example: Min 0, Max 100, Low 20, High 60 on a 200 x 30 frame gives p 0.2, q 0.6, top 15 - 5 =
  // 10, left 40 and width 120 - 40 = 80.
  const int top = Trunc(h * 0.5 - bar_height_ * 0.5);
  const int left = Trunc(w * p);
  // With High below Low this is negative; it is kept in bar_place_, and Place clamps the panel's
  // width to 0.
  const int width = Trunc(w * q - left);
  bar_place_ = {left, top, width, bar_height_};
  Place(bar_, left, top, width, bar_height_);
}

TPositionIndicator::TPositionIndicator(QWidget* owner) : TRangeIndicator(owner) {
  marker_ = MakePanel(FramePanel(), platform::clLime, platform::clLime);
  marker_->setObjectName("MarkerPanel");
  marker_width_ = kMarkerWidth;
  // The base constructor could only reach the base UpdateBar, so the frame is laid out again here
  // to place the marker.
  UpdateFrame();
}

TPositionIndicator::~TPositionIndicator() { delete marker_.data(); }

void TPositionIndicator::SetPosition(double v) {
  if (v == position_) return;
  position_ = v;
  UpdateBar();
}

void TPositionIndicator::UpdateBar() {
  TRangeIndicator::UpdateBar();
  // The marker is null if its owner has already destroyed it.
  if (!marker_) return;
  const double d = Max() - Min();
  const double f = d == 0 ? 0 : (position_ - Min()) / d;
  const int w = FramePanel() ? FramePanel()->width() : 0;
  const int h = FramePanel() ? FramePanel()->height() : 0;
  // Example: Min 0, Max 100, Position 50, width 200 gives x 100 and left 95; Position 0 gives left
  // -5, clamped to 0; Position 100 gives 195, clamped to 200 - 10 = 190.
  const int x = Trunc(Width() * f);
  int left = Trunc(x - marker_width_ * 0.5);
  if (left < 0) left = 0;
  if (left > w - marker_width_) left = w - marker_width_;
  Place(marker_, left, 0, kMarkerWidth, h);
}

}  // namespace controls
