/*
 * Lays out and drives a gauge panel: a gradient title area across the top and a row of
 * liquid-indicator displays below it, held in an owned, locked list. Most setters store a setting,
 * push it to every display under the list's lock and then call Refresh, which recomputes the
 * geometry through DoResize and repaints everything. Changing the indicator count throws all
 * displays away and builds new ones, then applies every stored colour, the digit count and the
 * precision again. The constructor runs DoResize itself and sets constructed_ only afterwards, so
 * resize events that arrive while it is still building the children are ignored.
 */
#include "controls/digital_gauge.h"

#include <QResizeEvent>

#include <algorithm>
#include <cmath>
#include <mutex>
#include <string>

#include "platform/number_text.h"
#include "platform/rounding.h"

namespace controls {

using platform::TColor;
using platform::Trunc;

// ------------------------------------------------------ TLiquidIndicatorList

TLiquidIndicatorList::~TLiquidIndicatorList() { Clear(); }

// A display that is already listed is not added again; its existing index is returned, so each
// display appears at most once.
int TLiquidIndicatorList::Add(TOvLiquidIndicator* display) {
  platform::RecursiveLock lock(mutex_);
  const int at = static_cast<int>(items_.indexOf(display));
  if (at >= 0) return at;
  items_.append(display);
  return static_cast<int>(items_.size()) - 1;
}

int TLiquidIndicatorList::IndexOf(TOvLiquidIndicator* display) {
  platform::RecursiveLock lock(mutex_);
  return static_cast<int>(items_.indexOf(display));
}

TOvLiquidIndicator* TLiquidIndicatorList::GetItem(int index) {
  platform::RecursiveLock lock(mutex_);
  return index >= 0 && index < items_.size() ? items_[index] : nullptr;
}

int TLiquidIndicatorList::Count() {
  platform::RecursiveLock lock(mutex_);
  return static_cast<int>(items_.size());
}

void TLiquidIndicatorList::Clear() {
  platform::RecursiveLock lock(mutex_);
  // The list is swapped for an empty one before the displays are deleted, so it holds no freed
  // pointers while qDeleteAll runs.
  const QList<TOvLiquidIndicator*> items = std::exchange(items_, {});
  qDeleteAll(items);
}

// -------------------------------------------------------------- the gauge

TDigitalGauge::TDigitalGauge(QWidget* parent) : TPanel(parent) {
  gauge_back_color_ = platform::clBlack;
  SetColor(gauge_back_color_);
  precision_ = 1;
  indicator_spacing_ = 5;
  num_indicators_ = 1;
  SetBevelOuter(bvNone);
  // The gauge starts with one display, which matches num_indicators_ = 1.
  list_.Add(MakeDisplay());

  title_area_ = new TLMDPanelFill(this);
  title_area_->setObjectName("TitleArea");
  TLMDFillObject* fill = title_area_->FillObject();
  fill->SetStyle(TLMDFillObject::sfGradient);
  fill->SetColors(255);
  fill->SetColor(platform::clLime);
  fill->SetEndColor(platform::clBlack);
  fill->SetGradientStyle(TLMDFillObject::gstSquare);

  label_ = new TLMDLabel(title_area_);
  label_->setObjectName("SubLabel");
  label_->SetAlign(TLMDLabel::alClient);
  label_->SetAlignment(TLMDLabel::agCenter);
  label_->SetCaption("Title");
  label_->Font().SetStyle(fsBold);
  label_->SetFont3DStyle(TLMDLabel::tdShadow);
  title_size_ = 0.25;
  // DoResize uses title_area_ and label_, so it can only run once both exist.
  DoResize(this);
  constructed_ = true;
}

TDigitalGauge::~TDigitalGauge() {
  delete label_;
  delete title_area_;
  list_.Clear();
}

TOvLiquidIndicator* TDigitalGauge::MakeDisplay() {
  auto* display = new TOvLiquidIndicator(this);
  display->SETInnerBevel(bkNone);
  display->SetDisplayKind(TOvLiquidIndicator::dkString);
  display->show();
  return display;
}

void TDigitalGauge::resizeEvent(QResizeEvent* event) {
  TPanel::resizeEvent(event);
  if (constructed_) DoResize(this);
}

// The title takes title_size_ of the height and the displays share the rest of the width after the
// gaps. Each display gets the remaining width divided by the displays still to place, so any
// leftover pixels go to the last ones: w = 101, n = 3, spacing 5 gives r = 91, then widths 30, 30
// and 31 at x = 0, 35 and 70.
void TDigitalGauge::DoResize(QObject* /*sender*/) {
  const int w = width(), h_all = height();
  const int h = Trunc(h_all * title_size_);
  title_area_->setGeometry(0, 0, w, h);
  list_.Lock();
  const int n = list_.Count();
  int r = w - (n - 1) * indicator_spacing_;
  int x = 0;
  for (int i = 0; i < n; ++i) {
    const int dw = r / (n - i);
    list_.GetItem(i)->setGeometry(x, h, std::max(dw, 0), std::max(h_all - h, 0));
    x += dw + indicator_spacing_;
    r -= dw;
  }
  list_.Unlock();
  const int aw = title_area_->width(), ah = title_area_->height();
  double f = 0.9;
  // The font fills 90% of the title height while the area is at most one eighth as high as it is
  // wide; beyond that, twice the excess ratio is taken off, at most 0.6, so f never drops below
  // 0.3. For aw = 200 and ah = 50 the ratio is 0.25, f = 0.9 - 0.25 = 0.65 and the font height is
  // Trunc(32.5) = 32. A zero width keeps f = 0.9 and avoids the division.
  if (aw != 0 && static_cast<double>(ah) / aw > 0.125) f = 0.9 - std::min((static_cast<double>(ah) / aw - 0.125) * 2, 0.6);
  const int font_height = Trunc(ah * f);
  // A font cannot be of no height: the label keeps its font then.
  if (font_height > 0) label_->Font().SetHeight(font_height);
}

void TDigitalGauge::Refresh() {
  DoResize(this);
  update();
  list_.Lock();
  for (int i = 0; i < list_.Count(); ++i) list_.GetItem(i)->update();
  list_.Unlock();
  title_area_->update();
  label_->update();
}

void TDigitalGauge::SetValue(int index, double value) {
  TOvLiquidIndicator* display = list_.GetItem(index);
  if (!display) return;
  // kNoValue and NaN both mean that there is nothing to show: the display gets a current value of
  // 0 and a row of sixteen dashes.
  if (value == kNoValue || std::isnan(value)) {
    display->SetCurValue(0);
    display->SetDisplayString(QByteArray(16, '-'));
    return;
  }
  display->SetCurValue(value);
  // The pattern has precision_ zeros after the point, so a precision of 2 gives "0.00"; a negative
  // precision adds no zeros.
  std::string pattern = "0.";
  pattern.append(static_cast<size_t>(std::max(precision_, 0)), '0');
  display->SetDisplayString(QByteArray::fromStdString(platform::FormatFloat(pattern, value)));
}

double TDigitalGauge::GetValue(int index) {
  TOvLiquidIndicator* display = list_.GetItem(index);
  return display ? display->DisplayValue() : 0;
}

// Each display is formatted again from the value it currently shows. An index with no display is
// harmless, because GetValue then returns 0 and SetValue returns at once.
void TDigitalGauge::SetPrecision(int decimals) {
  precision_ = decimals;
  for (int i = 0; i < num_indicators_; ++i) SetValue(i, GetValue(i));
}

// Counts outside 1 to 9, or equal to the current count, are ignored. The new displays start with
// default settings, so the calls below copy every stored setting onto them.
void TDigitalGauge::SetNumIndicators(int count) {
  if (count < 1 || count > 9 || count == num_indicators_) return;
  list_.Lock();
  list_.Clear();
  num_indicators_ = count;
  for (int i = 0; i < count; ++i) list_.Add(MakeDisplay());
  list_.Unlock();
  SetGaugeBackColor(gauge_back_color_);
  SetDigitBackColor(digit_back_color_);
  SetDigitForeColor(digit_fore_color_);
  SetNumDigits(num_digits_);
  SetPrecision(precision_);
  Refresh();
}

// Runs the statement for every display under the list's lock.
#define MERROW_EACH_DISPLAY(statement)                 \
  do {                                                 \
    list_.Lock();                                      \
    for (int i = 0; i < list_.Count(); ++i) {          \
      TOvLiquidIndicator* display = list_.GetItem(i);  \
      statement;                                       \
    }                                                  \
    list_.Unlock();                                    \
  } while (false)

void TDigitalGauge::SetDigitForeColor(TColor c) {
  digit_fore_color_ = c;
  MERROW_EACH_DISPLAY(display->SETNumberForeColor(c); display->SetClr1(c));
  Refresh();
}

void TDigitalGauge::SetDigitBackColor(TColor c) {
  digit_back_color_ = c;
  MERROW_EACH_DISPLAY(display->SETNumberBackColor(c));
  Refresh();
}

void TDigitalGauge::SetGaugeBackColor(TColor c) {
  gauge_back_color_ = c;
  SetColor(c);
  MERROW_EACH_DISPLAY(display->SETBackColor(c));
  Refresh();
}

void TDigitalGauge::SetNumDigits(int n) {
  num_digits_ = n;
  // SETSignNumber is called only on displays whose digit count differs from n.
  MERROW_EACH_DISPLAY(if (display->SignNumber() != n) display->SETSignNumber(n));
  Refresh();
}

void TDigitalGauge::SetIndicatorStyle(TZOIndicatorStyle style) {
  indicator_style_ = style;
  MERROW_EACH_DISPLAY(display->SETIndicatorStyle(style));
  Refresh();
}

#undef MERROW_EACH_DISPLAY

void TDigitalGauge::SetIndicatorSpacing(int pixels) {
  if (pixels == indicator_spacing_) return;
  indicator_spacing_ = pixels;
  Refresh();
}

// Only the layout is recomputed here; no repaint is requested.
void TDigitalGauge::SetTitleSize(double share) {
  if (share == title_size_) return;
  title_size_ = share;
  DoResize(this);
}

// Only the caption is copied from the given label.
void TDigitalGauge::SetTitleLabel(const TLMDLabel& label) { label_->SetCaption(label.Caption()); }

}  // namespace controls
