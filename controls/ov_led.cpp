/*
 * Drives a shaded lamp from a numeric value by mapping the value into one of four bands. A new
 * value is optionally averaged over a shifting buffer of recent values, stored as the displayed
 * value, and passed to DrawLED. DrawLED picks the band's colour and lit flag and touches the lamp
 * only when either differs from what it shows, then asks the grandparent to redraw around the
 * lamp's container, widened by the glow. Range setters keep the three thresholds ascending by
 * resetting any that fall out of order to MinimumValue. Width and height are held at 10 pixels or
 * more.
 */
#include "controls/ov_led.h"

#include <QMouseEvent>

#include <algorithm>

#include "controls/form_stream.h"

namespace controls {
namespace {

using platform::TColor;

// The value exists only so the defaults are registered on the class's meta-object during static
// initialisation.
[[maybe_unused]] const bool kDefaults =
    DeclareStoredDefaults(&TOvLED::staticMetaObject,
                          {{"Color1", QVariant::fromValue(platform::clGreen)},
                           {"Color2", QVariant::fromValue(platform::clYellow)},
                           {"Color3", QVariant::fromValue(platform::clRed)},
                           {"Color4", QVariant::fromValue(platform::clRed)},
                           {"Halo1On", false},
                           {"Halo2On", false},
                           {"Halo3On", false},
                           {"Halo4On", false},
                           {"Averaging", 1},
                           {"UseAveraging", false}});

constexpr int kMinimumSize = 10;

}  // namespace

TOvLED::TOvLED(QWidget* parent) : TZOgaloLED(parent) {
  color_ = {platform::clGreen, platform::clYellow, platform::clRed, platform::clRed};
  halo_ = {false, false, false, false};
  TZOgaloLED::SetGaloIntensity(10);
  SetAveraging(1);
  buffer_.fill(0);
}

TOvLED::~TOvLED() = default;

void TOvLED::SetCurValue(double v) {
  if (use_averaging_) {
    // The newest value goes to slot 0 and the oldest falls off the end. For example, with
    // Averaging 3, the values 3, 6 and 9 leave 9, 6, 3 in front and average to 6. Slots not yet
    // filled still hold 0, so a first value of 9 shows 3.
    for (int k = kAveragingSlots - 1; k > 0; --k) buffer_[static_cast<size_t>(k)] = buffer_[static_cast<size_t>(k - 1)];
    buffer_[0] = v;
    double sum = 0;
    for (int k = 0; k < averaging_; ++k) sum += buffer_[static_cast<size_t>(k)];
    v = sum / averaging_;
  }
  display_value_ = v;
  DrawLED();
}

void TOvLED::SetAveraging(int n) {
  // Values outside 1..20 are ignored; no redraw follows, so the new count applies from the next
  // value.
  if (n == averaging_ || n < 1 || n > kAveragingSlots) return;
  averaging_ = n;
}

void TOvLED::SetRng1(double v) {
  range_[0] = v;
  // The negated test also catches NaN. For example, ranges 10, 20, 30 followed by SetRng1(25)
  // reset Range2 and Range3 to MinimumValue, which disables bands 3 and 4.
  if (!(range_[1] >= range_[0])) range_[1] = range_[2] = minimum_value_;
  DrawLED();
}

void TOvLED::SetRng2(double v) {
  range_[1] = v;
  if (!(range_[1] >= range_[0])) range_[1] = minimum_value_;
  if (!(range_[2] >= range_[1])) range_[2] = minimum_value_;
  DrawLED();
}

void TOvLED::SetRng3(double v) {
  range_[2] = v;
  // Range3 must be at least both lower thresholds, otherwise it falls back to MinimumValue.
  if (!(range_[2] >= range_[0] && range_[2] >= range_[1])) range_[2] = minimum_value_;
  DrawLED();
}

void TOvLED::SetMinValue(double v) {
  minimum_value_ = v;
  DrawLED();
}

void TOvLED::SetColor(int i, TColor c) {
  color_[static_cast<size_t>(i)] = c;
  DrawLED();
}

void TOvLED::SetHalo(int i, bool b) {
  halo_[static_cast<size_t>(i)] = b;
  DrawLED();
}

int TOvLED::Band() const {
  const double v = display_value_;
  // A band counts only when its threshold is above the one below it, and the value must exceed it
  // strictly. For example, with minimum 0 and ranges 10, 20, 30: 25 gives band 3, 30 gives band 3
  // and 10 gives band 1.
  if (range_[2] > range_[1] && v > range_[2]) return 4;
  if (range_[1] > range_[0] && v > range_[1]) return 3;
  if (range_[0] > minimum_value_ && v > range_[0]) return 2;
  return 1;
}

void TOvLED::DrawLED() {
  const size_t band = static_cast<size_t>(Band() - 1);
  const TColor colour = color_[band];
  const bool lit = halo_[band];
  // Nothing changes on screen when the band's look is already shown, which avoids a parent repaint
  // for every value.
  if (colour == LedPlasticColor() && lit == LedOn()) return;
  SetLedPlasticColor(colour);
  if (lit && !LedOn()) {
    SetLedOn(true);
  } else if (!lit && LedOn()) {
    SetLedOn(false);
  }
  InvalidateParent();
}

void TOvLED::InvalidateParent() {
  QWidget* parent = parentWidget();
  if (!parent || !parent->parentWidget()) return;
  // The glow reaches beyond the lamp's container, so its area is grown by twice the glow size on
  // each side; a glow size of 5 grows it by 10.
  const int grow = 2 * GaloSize();
  parent->parentWidget()->update(parent->geometry().adjusted(-grow, -grow, grow, grow));
}

void TOvLED::SetWidth(int v) { TZOgaloLED::SetWidth(std::max(v, kMinimumSize)); }
void TOvLED::SetHeight(int v) { TZOgaloLED::SetHeight(std::max(v, kMinimumSize)); }

int TOvLED::GetWidth() {
  // A stored size below the minimum is corrected when it is read.
  if (TZOgaloLED::GetWidth() < kMinimumSize) TZOgaloLED::SetWidth(kMinimumSize);
  return TZOgaloLED::GetWidth();
}

int TOvLED::GetHeight() {
  if (TZOgaloLED::GetHeight() < kMinimumSize) TZOgaloLED::SetHeight(kMinimumSize);
  return TZOgaloLED::GetHeight();
}

void TOvLED::mouseReleaseEvent(QMouseEvent* event) {
  TZOgaloLED::mouseReleaseEvent(event);
  // A click counts only when the left button is released inside the lamp; a double click reports
  // for any button.
  if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && OnClick) OnClick(this);
}

void TOvLED::mouseDoubleClickEvent(QMouseEvent* event) {
  TZOgaloLED::mouseDoubleClickEvent(event);
  if (OnDblClick) OnDblClick(this);
}

}  // namespace controls
