/*
 * Feeds a seven-segment style display either with a formatted number or with a fixed string, as
 * DisplayKind chooses. A new value is optionally averaged over recent values, formatted by
 * CreateDisplayString to Precision decimals, handed to the indicator and recoloured by Draw7seg
 * according to the range band it lies in. With SignNumberAuto on, formatting also sets the number
 * of display cells to fit the text, never fewer than SignNumberAutoMin. Range setters keep the
 * thresholds ascending by resetting any out-of-order one to MinimumValue.
 */
#include "controls/ov_liquid_indicator.h"

#include <QMouseEvent>

#include <cmath>
#include <string>

#include "controls/form_stream.h"
#include "platform/number_text.h"

namespace controls {
namespace {

using platform::TColor;

// Defaults the forms were written against; Precision, SignNumberAutoMin and
// Color1 differ from what the constructor sets, so a form that asks for the
// stored default gets the constructor's value.
[[maybe_unused]] const bool kDefaults =
    DeclareStoredDefaults(&TOvLiquidIndicator::staticMetaObject,
                          {{"Precision", 0},
                           {"Color1", QVariant::fromValue(platform::clGreen)},
                           {"Color2", QVariant::fromValue(platform::clYellow)},
                           {"Color3", QVariant::fromValue(platform::clRed)},
                           {"Color4", QVariant::fromValue(platform::clRed)},
                           {"SignNumberAuto", false},
                           {"SignNumberAutoMin", 0},
                           {"DisplayKind", QVariant::fromValue(TOvLiquidIndicator::dkValue)},
                           {"Averaging", 0},
                           {"UseAveraging", false}});

}  // namespace

TOvLiquidIndicator::TOvLiquidIndicator(QWidget* parent) : TZOeverLiquidIndicator(parent) {
  // Clearing first makes the later SetDisplayString("----") differ from the stored string, so its
  // equality check cannot skip it.
  display_string_.clear();
  SETBackColor(platform::clBlack);
  SETNumberForeColor(platform::clLime);
  SETNumberBackColor(TColor::FromRGB(0x383732));
  SETOuterBevel(bkNone);
  color1_ = platform::clLime;
  color2_ = platform::clYellow;
  color3_ = platform::clRed;
  color4_ = platform::clRed;
  range1_ = range2_ = range3_ = 0;
  display_value_ = 0;
  SetPrecision(1);
  SETSignNumber(5);
  SetSignNumberAuto(false);
  SetSignNumberAutoMin(3);
  SetDisplayString("----");
  minimum_value_ = 0;
  use_averaging_ = false;
  SetAveraging(1);
  buffer_.fill(0);
}

TOvLiquidIndicator::~TOvLiquidIndicator() = default;

void TOvLiquidIndicator::SetCurValue(double v) {
  if (use_averaging_) {
    // The newest value enters slot 0 and only the first Averaging slots are summed; slots never
    // filled count as 0.
    for (int k = kAveragingSlots - 1; k > 0; --k) buffer_[static_cast<size_t>(k)] = buffer_[static_cast<size_t>(k - 1)];
    buffer_[0] = v;
    double sum = 0;
    for (int k = 0; k < averaging_; ++k) sum += buffer_[static_cast<size_t>(k)];
    v = sum / averaging_;
  }
  display_value_ = v;
  // In string mode the value is only stored, and neither the text nor its colour changes.
  if (display_kind_ == dkValue) {
    SETIndicatorString(CreateDisplayString(v));
    Draw7seg();
  }
}

void TOvLiquidIndicator::SetDisplayString(const QByteArray& s) {
  if (s == display_string_) return;
  display_string_ = s;
  // The string is always kept, so switching to string mode later shows it; in value mode it only
  // triggers a recolour.
  if (display_kind_ == dkString) SETIndicatorString(s);
  Draw7seg();
}

void TOvLiquidIndicator::SetDisplayKind(TDisplayKind k) {
  if (k == display_kind_) return;
  display_kind_ = k;
  // Switching modes rebuilds the shown text from whichever source the new mode uses.
  SETIndicatorString(k == dkValue ? CreateDisplayString(display_value_) : display_string_);
  Draw7seg();
}

void TOvLiquidIndicator::SetPrecision(int p) {
  // There is no equality check, so every call formats the value again; negative precisions count
  // as 0.
  precision_ = p < 0 ? 0 : p;
  if (display_kind_ == dkValue) {
    SETIndicatorString(CreateDisplayString(display_value_));
    Draw7seg();
  }
}

void TOvLiquidIndicator::SetSignNumberAuto(bool b) {
  if (b == sign_number_auto_) return;
  sign_number_auto_ = b;
  if (display_kind_ == dkValue) {
    CreateDisplayString(display_value_);  // for the cell count only
    Draw7seg();
  }
}

void TOvLiquidIndicator::SetSignNumberAutoMin(int n) {
  if (n == sign_number_auto_min_) return;
  sign_number_auto_min_ = n;
  // The cell count is only raised to the new minimum here and never lowered.
  if (display_kind_ == dkValue && sign_number_auto_ && SignNumber() < n) SETSignNumber(n);
}

void TOvLiquidIndicator::SetRng1(double v) {
  range1_ = v;
  // The negated test also catches NaN; a Range1 above Range2 resets both higher thresholds to
  // MinimumValue.
  if (!(range2_ >= range1_)) range2_ = range3_ = minimum_value_;
  Draw7seg();
}

void TOvLiquidIndicator::SetRng2(double v) {
  range2_ = v;
  if (!(range2_ >= range1_)) range2_ = minimum_value_;
  if (!(range3_ >= range2_)) range3_ = minimum_value_;
  Draw7seg();
}

void TOvLiquidIndicator::SetRng3(double v) {
  range3_ = v;
  if (!(range3_ >= range1_ && range3_ >= range2_)) range3_ = minimum_value_;
  Draw7seg();
}

void TOvLiquidIndicator::SetMinValue(double v) {
  minimum_value_ = v;
  Draw7seg();
}

void TOvLiquidIndicator::SetClr1(TColor c) {
  color1_ = c;
  Draw7seg();
}
void TOvLiquidIndicator::SetClr2(TColor c) {
  color2_ = c;
  Draw7seg();
}
void TOvLiquidIndicator::SetClr3(TColor c) {
  color3_ = c;
  Draw7seg();
}
void TOvLiquidIndicator::SetClr4(TColor c) {
  color4_ = c;
  Draw7seg();
}

void TOvLiquidIndicator::SetAveraging(int n) {
  // Out-of-range counts are ignored silently, and the change applies from the next value.
  if (n != averaging_ && n >= 1 && n <= kAveragingSlots) averaging_ = n;
}

void TOvLiquidIndicator::Draw7seg() {
  const double v = display_value_;
  TColor c = color1_;
  // Bands are tested from the top down; each needs its threshold above the one below it and the
  // value strictly above the threshold.
  if (range3_ > range2_ && v > range3_) {
    c = color4_;
  } else if (range2_ > range1_ && v > range2_) {
    c = color3_;
  } else if (range1_ > minimum_value_ && v > range1_) {
    c = color2_;
  }
  SETNumberForeColor(c);
}

double TOvLiquidIndicator::RoundNumber(double step, double x) {
  const double d = x / step;
  const double f = std::floor(d);
  // Rounds to the nearest multiple of step, with exact halves going toward minus infinity. With
  // step 1, 2.6 gives 3, 2.5 gives 2 and -2.5 gives -3.
  return d - f <= 0.5 ? f * step : (f + 1) * step;
}

QByteArray TOvLiquidIndicator::CreateDisplayString(double x) {
  std::string text;
  std::string integer_part;
  if (!std::isfinite(x)) {
    text = platform::FormatFloat("0", x);
    integer_part = text;
  } else {
    // Precision 2 gives a step of 0.01; a very large precision makes the step underflow toward 0.
    const double step = 1 / std::pow(10.0, precision_);
    double r = RoundNumber(step, x);
    if (!std::isfinite(r)) r = x;  // a precision too fine for a double
    std::string plain = platform::FloatToPlainStr(r);
    const char sep = platform::DecimalSeparator();
    // The split uses the platform's decimal separator; with no separator the whole text is the
    // integer part and the fraction is empty.
    const size_t at = plain.find(sep);
    integer_part = plain.substr(0, at);
    std::string fraction = at == std::string::npos ? std::string() : plain.substr(at + 1);
    // A negative value above -1 keeps its sign: "-0".
    if (r < 0 && integer_part == "0") integer_part = "-0";
    text = integer_part;
    if (precision_ > 0) {
      const auto p = static_cast<size_t>(precision_);
      // The fraction is cut or zero-padded to exactly Precision digits. With separator '.', plain
      // text "3.1" becomes 3.10 at precision 2, and "3" becomes 3.00.
      if (fraction.size() > p) fraction.resize(p);
      fraction.append(p - fraction.size(), '0');
      text += sep + fraction;
    }
  }
  if (sign_number_auto_) {
    // The cells count the integer characters, a minus sign included, plus the decimals; the
    // separator takes no cell. For example, -12 at precision 1 needs 4 cells, and with a minimum
    // of 3 the display gets 4.
    long long n = static_cast<long long>(integer_part.size());
    if (std::isfinite(x) && precision_ > 0) n += precision_;
    if (n != SignNumber()) {
      const long long cells = n > sign_number_auto_min_ ? n : sign_number_auto_min_;
      // The count is capped at one million so it fits in an int.
      SETSignNumber(cells > 1000000 ? 1000000 : static_cast<int>(cells));
    }
  }
  return QByteArray::fromStdString(text);
}

void TOvLiquidIndicator::mouseReleaseEvent(QMouseEvent* event) {
  TZOeverLiquidIndicator::mouseReleaseEvent(event);
  // A click counts only when the left button is released inside the control.
  if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && OnClick) OnClick(this);
}

void TOvLiquidIndicator::mouseDoubleClickEvent(QMouseEvent* event) {
  TZOeverLiquidIndicator::mouseDoubleClickEvent(event);
  // Unlike the click, a double click needs only the left button, not the position.
  if (event->button() == Qt::LeftButton && OnDblClick) OnDblClick(this);
}

}  // namespace controls
