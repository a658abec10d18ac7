#pragma once

#include <QPointer>
#include <QWidget>

#include "controls/xi_panel.h"
#include "platform/geometry.h"

namespace controls {

// A horizontal scale strip placed on a control that the caller gives: a
// dark frame panel standing for the scale from Min to Max, and a red bar
// inside it from Low to High. The panels are children of that control (the
// bar of the frame); the control must outlive the indicator, and a control
// that goes first takes the panels with it without harm.
class TRangeIndicator {
 public:
  static constexpr int kBarHeight = 10;

  explicit TRangeIndicator(QWidget* owner);
  virtual ~TRangeIndicator();
  TRangeIndicator(const TRangeIndicator&) = delete;
  TRangeIndicator& operator=(const TRangeIndicator&) = delete;

  void SetTop(int v);
  void SetLeft(int v);
  void SetWidth(int v);
  void SetHeight(int v);
  void SetMin(double v);
  void SetMax(double v);
  void SetLow(double v);
  void SetHigh(double v);
  int Top() const { return top_; }
  int Left() const { return left_; }
  int Width() const { return width_; }
  int Height() const { return height_; }
  double Min() const { return min_; }
  double Max() const { return max_; }
  double Low() const { return low_; }
  double High() const { return high_; }

  virtual void UpdateBar();
  virtual void UpdateFrame();

  // The bar as computed: left, top, width and height, the width possibly
  // negative (the panel then gets width 0).
  platform::TRect BarPlace() const { return bar_place_; }
  TXiPanel* FramePanel() const { return frame_; }
  TXiPanel* BarPanel() const { return bar_; }

 protected:
  int bar_height_ = kBarHeight;

 private:
  int top_ = 0, left_ = 0, width_ = 0, height_ = 0;
  double min_ = 0, max_ = 0, low_ = 0, high_ = 0;
  QPointer<TXiPanel> frame_;
  QPointer<TXiPanel> bar_;
  platform::TRect bar_place_;  // Left, Top, Right = width, Bottom = height
};

// A range indicator with a lime marker, 10 pixels wide, at Position, kept
// inside the frame.
class TPositionIndicator : public TRangeIndicator {
 public:
  static constexpr int kMarkerWidth = 10;

  explicit TPositionIndicator(QWidget* owner);
  ~TPositionIndicator() override;

  void SetPosition(double v);
  double Position() const { return position_; }

  void UpdateBar() override;

  TXiPanel* MarkerPanel() const { return marker_; }

 private:
  double position_ = 0;
  int marker_width_ = kMarkerWidth;
  QPointer<TXiPanel> marker_;
};

}  // namespace controls
