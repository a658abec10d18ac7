#pragma once

#include <QSlider>

#include <cstdint>
#include <functional>

#include "controls/canvas.h"

namespace controls {

enum TqrTrackBarItem : std::uint8_t { tbiTics, tbiChannel, tbiThumb };

// Item-state bits of a drawn part, bit n being member n of the set.
enum TCustomDrawStateItem : unsigned {
  cdsSelected = 0x1,
  cdsGrayed = 0x2,
  cdsDisabled = 0x4,
  cdsChecked = 0x8,
  cdsFocused = 0x10,
  cdsDefault = 0x20,
  cdsHot = 0x40,
  cdsMarked = 0x80,
  cdsIndeterminate = 0x100,
};
using TCustomDrawState = unsigned;

class TqrTrackBar;

using TTBCustomDrawEvent =
    std::function<void(TqrTrackBar* Sender, TqrTrackBarItem Item, const TRect& ARect, TCustomDrawState State, bool& DefaultDraw)>;

enum TTrackBarOrientation { trHorizontal, trVertical };

// A track bar whose owner may draw the tic marks, the channel and the thumb
// itself. Each paint raises OnCustomDraw for the tics, the channel and the
// thumb, in that order, with DefaultDraw false: a part whose handler leaves
// it false is not drawn by the style; one set true is drawn by the style
// over the handler's drawing.
class TqrTrackBar : public QSlider {
  Q_OBJECT

 public:
  explicit TqrTrackBar(QWidget* parent = nullptr);
  ~TqrTrackBar() override;

  int Min() const { return minimum(); }
  void SetMin(int value) { setMinimum(value); }
  int Max() const { return maximum(); }
  void SetMax(int value) { setMaximum(value); }
  // Kept inside Min..Max: a value outside moves to the nearer end.
  int Position() const { return value(); }
  void SetPosition(int value) { setValue(value); }
  int Frequency() const { return tickInterval(); }
  void SetFrequency(int value) { setTickInterval(value); }
  int LineSize() const { return singleStep(); }
  void SetLineSize(int value) { setSingleStep(value); }
  int PageSize() const { return pageStep(); }
  void SetPageSize(int value) { setPageStep(value); }
  TTrackBarOrientation Orientation() const { return orientation() == Qt::Horizontal ? trHorizontal : trVertical; }
  void SetOrientation(TTrackBarOrientation value);
  TColor Color() const { return color_; }
  void SetColor(TColor color);

  std::function<void(QObject* Sender)> OnChange;
  TTBCustomDrawEvent OnCustomDraw;

  // Bound to the painter only while OnCustomDraw runs; null otherwise.
  TCanvas* Canvas() const { return canvas_; }

  // The part for a custom-draw item number: 1 the tics, 2 the thumb, 3 and
  // any other number the channel.
  static TqrTrackBarItem GetItem(int item_spec);

  // Item numbers of the parts.
  static constexpr int kItemTics = 1;
  static constexpr int kItemThumb = 2;
  static constexpr int kItemChannel = 3;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  TCustomDrawState StateOf(int item_spec) const;

  TColor color_ = platform::clBtnFace;
  TCanvas* canvas_ = nullptr;
};

}  // namespace controls
