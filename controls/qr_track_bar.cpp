/*
 * Paints a slider and lets an owner draw its tick marks, groove and handle. The constructor sets
 * the default range and forwards every value change to OnChange. Each paint fills the background
 * with Color, then handles the three parts in turn. For each part it calls OnCustomDraw with a
 * canvas bound to the painter, then lets the style draw that part only if the handler asked for
 * it.
 */
#include "controls/qr_track_bar.h"

#include <QPainter>
#include <QStyle>
#include <QStyleOptionSlider>

#include "platform/qt/qt_color.h"

namespace controls {

TqrTrackBar::TqrTrackBar(QWidget* parent) : QSlider(Qt::Horizontal, parent) {
  // Defaults: range 0 to 10, a tick at every step, and a page of 2.
  setRange(0, 10);
  setTickInterval(1);
  setPageStep(2);
  setTickPosition(QSlider::TicksBelow);
  // Fires for every change of value, whether the user dragged the thumb or code called
  // SetPosition.
  connect(this, &QSlider::valueChanged, this, [this](int) {
    if (OnChange) OnChange(this);
  });
}

TqrTrackBar::~TqrTrackBar() = default;

void TqrTrackBar::SetOrientation(TTrackBarOrientation value) {
  setOrientation(value == trHorizontal ? Qt::Horizontal : Qt::Vertical);
}

void TqrTrackBar::SetColor(TColor color) {
  if (color == color_) return;
  color_ = color;
  update();
}

TqrTrackBarItem TqrTrackBar::GetItem(int item_spec) {
  switch (item_spec) {
    case kItemTics: return tbiTics;
    case kItemThumb: return tbiThumb;
    default: return tbiChannel;
  }
}

TCustomDrawState TqrTrackBar::StateOf(int item_spec) const {
  TCustomDrawState state = 0;
  if (!isEnabled()) state |= cdsDisabled;
  if (hasFocus()) state |= cdsFocused;
  if (underMouse()) state |= cdsHot;
  if (item_spec == kItemThumb && isSliderDown()) state |= cdsSelected;
  return state;
}

void TqrTrackBar::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), platform::ToQColor(color_));
  QStyleOptionSlider option;
  initStyleOption(&option);

  auto part_rect = [&](QStyle::SubControl control) {
    QRect r = style()->subControlRect(QStyle::CC_Slider, &option, control, this);
    // Some styles report an empty tick-mark area, so the whole widget is passed to the handler
    // instead.
    if (control == QStyle::SC_SliderTickmarks && r.isEmpty()) r = rect();
    // QRect right and bottom edges are inclusive while TRect edges are exclusive, hence the + 1.
    return TRect{r.left(), r.top(), r.right() + 1, r.bottom() + 1};
  };

  struct Part {
    int item_spec;
    QStyle::SubControl control;
  };
  const Part parts[] = {{kItemTics, QStyle::SC_SliderTickmarks},
                        {kItemChannel, QStyle::SC_SliderGroove},
                        {kItemThumb, QStyle::SC_SliderHandle}};
  for (const Part& part : parts) {
    bool default_draw = true;
    if (OnCustomDraw) {
      // Starts false, so a part is drawn by the style only when the handler sets DefaultDraw to
      // true.
      default_draw = false;
      const TRect r = part_rect(part.control);
      painter.save();
      TCanvas canvas(painter);
      canvas_ = &canvas;
      // Clears canvas_ and restores the painter before rethrowing, so Canvas() never returns a
      // pointer to the destroyed local canvas.
      try {
        OnCustomDraw(this, GetItem(part.item_spec), r, StateOf(part.item_spec), default_draw);
      } catch (...) {
        canvas_ = nullptr;
        painter.restore();
        throw;
      }
      canvas_ = nullptr;
      painter.restore();
    }
    if (!default_draw) continue;
    // With NoTicks the tick marks stay undrawn even when the handler asked for default drawing.
    if (part.control == QStyle::SC_SliderTickmarks && tickPosition() == QSlider::NoTicks) continue;
    QStyleOptionSlider one = option;
    one.subControls = part.control;
    style()->drawComplexControl(QStyle::CC_Slider, &one, &painter, this);
  }
}

}  // namespace controls
