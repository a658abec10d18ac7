/*
 * Keeps up to kSlots time-stamped samples of several value lines and draws them as a trend chart
 * into an off-screen image, which paintEvent then copies to the widget. Values enter through
 * SetCurValue (optionally averaged), and each SetTimeIndex call copies the current value of every
 * shown line into the next sample slot; the slots restart from zero at time 0 or when full.
 * DrawTrend repaints the whole image in one pass: frames, then titles and digital readouts, then
 * the value and time scales, range bands, lines and marker needle. Most setters call Redraw, which
 * is held back between BeginUpdate and EndUpdate and until Loaded. Font heights are stored as
 * ratios of the widget's smaller side, so they scale on resize.
 */
#include "controls/ov_trend_lite.h"

#include <QMouseEvent>
#include <QPainter>
#include <QResizeEvent>

#include <algorithm>
#include <cmath>

#include "platform/geometry.h"
#include "platform/number_text.h"
#include "platform/rounding.h"

namespace controls {

using platform::Trunc;

QString FloatToStr32(float v) {
  if (!std::isfinite(v)) return QString::fromLatin1(platform::FloatToStr(v));
  // The value rounded to ever more significant digits until it reads back
  // as the same float, written in the general form.
  for (int precision = 1; precision <= 9; ++precision) {
    const std::string text = platform::FloatToStrF(v, platform::TFloatFormat::ffExponent, precision, 0);
    double rounded = 0;
    // The parsed value is compared after narrowing to float, so one digit is enough for 0.1f:
    // "1.0E-1" parses to 0.1, which narrows back to 0.1f.
    if (platform::TryStrToFloat(text, rounded, platform::DecimalSeparator()) && static_cast<float>(rounded) == v) {
      return QString::fromLatin1(platform::FloatToStr(rounded));
    }
  }
  return QString::fromLatin1(platform::FloatToStr(v));
}

// ---------------------------------------------------------------- life

TOvTrendLite::TOvTrendLite(QWidget* parent) : QWidget(parent), samples_(kLines) {
  setAttribute(Qt::WA_OpaquePaintEvent);  // the chart covers every pixel: no background erase
  for (auto& line : samples_) line.fill(0);
  // Together with the next line this sets the size to 480 by 320, so the two font ratios below
  // start as 30/320 and 35/320.
  resize(width(), 320);
  resize(Trunc(1.5 * 320), height());
  for (TFont* f : {&label_value_font_, &title_font_}) {
    f->SetName(QStringLiteral("Times New Roman"));
    f->SetColor(platform::clWhite);
  }
  label_value_font_.SetHeight(30);
  title_font_.SetHeight(35);
  reference_size_ = Size();
  value_font_ratio_ = static_cast<float>(label_value_font_.Height()) / reference_size_;
  title_font_ratio_ = static_cast<float>(title_font_.Height()) / reference_size_;
  chart_ = QImage(width(), height(), QImage::Format_RGB32);
  auto make = [this] {
    auto d = std::make_unique<DigitalDisp>();
    d->SetHeight(readout_ratio_);
    d->SetReferenceSize(reference_size_);
    // Any change to a readout or to the digital_display_ template comes back through Redraw7Seg;
    // the destructor clears these callbacks because they capture this.
    d->OnChange = [this](DigitalDisp* sender) { Redraw7Seg(sender); };
    return d;
  };
  // The digital_display_ template is built the same way; its colours and height are copied to
  // every readout in Redraw7Seg.
  for (auto& r : readouts_) r = make();
  digital_display_ = make();
  AttachFonts();
  DrawTrend();
}

// Callbacks are removed first, so a font or readout change during teardown cannot call back into
// the widget.
TOvTrendLite::~TOvTrendLite() {
  DetachFonts();
  for (auto& r : readouts_) r->OnChange = nullptr;
  digital_display_->OnChange = nullptr;
}

// The smaller side is the reference length for every size kept as a ratio: font heights, frame
// widths and readout heights.
float TOvTrendLite::Size() const { return static_cast<float>(std::min(width(), height())); }

void TOvTrendLite::AttachFonts() {
  label_value_font_.OnChange = [this] { FontChanged(&label_value_font_); };
  title_font_.OnChange = [this] { FontChanged(&title_font_); };
}

void TOvTrendLite::DetachFonts() {
  label_value_font_.OnChange = nullptr;
  title_font_.OnChange = nullptr;
}

// While loading_ is set, Redraw does nothing; the ratios are taken again here from the loaded font
// heights and current size, and only then do font changes report back.
void TOvTrendLite::Loaded() {
  loading_ = false;
  reference_size_ = Size();
  // A zero-sized widget would make the ratios divide by zero, so they keep their old values.
  if (reference_size_ > 0) {
    value_font_ratio_ = static_cast<float>(label_value_font_.Height()) / reference_size_;
    title_font_ratio_ = static_cast<float>(title_font_.Height()) / reference_size_;
  }
  AttachFonts();
}

// A font height set from outside becomes the new ratio to the current size, so later resizes scale
// it from there.
void TOvTrendLite::FontChanged(TFont* font) {
  reference_size_ = Size();
  if (reference_size_ > 0) {
    const float ratio = static_cast<float>(font->Height()) / reference_size_;
    if (font == &label_value_font_) value_font_ratio_ = ratio;
    if (font == &title_font_) title_font_ratio_ = ratio;
  }
  Redraw();
}

// The fonts are detached while their heights are set, so the SetHeight calls do not come back
// through FontChanged and replace the ratio with a rounded one; e.g. ratio 30/320 at size 400
// gives Trunc(37.5 + 0.5) = 38.
void TOvTrendLite::WMSize() {
  reference_size_ = Size();
  DetachFonts();
  label_value_font_.SetHeight(Trunc(reference_size_ * value_font_ratio_ + 0.5f));
  title_font_.SetHeight(Trunc(reference_size_ * title_font_ratio_ + 0.5f));
  DrawTrend();
  AttachFonts();
}

void TOvTrendLite::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  WMSize();
}

// All drawing happens in DrawTrend; a paint only copies the finished image, which is why the
// widget is marked opaque.
void TOvTrendLite::paintEvent(QPaintEvent* /*event*/) {
  QPainter painter(this);
  painter.drawImage(0, 0, chart_);
}

void TOvTrendLite::mouseReleaseEvent(QMouseEvent* event) { QWidget::mouseReleaseEvent(event); }

// ---------------------------------------------------------------- update control

void TOvTrendLite::BeginUpdate() { updating_ = true; }

// DrawTrend is called directly, so the chart is drawn even while loading_ is still set.
void TOvTrendLite::EndUpdate() {
  updating_ = false;
  DrawTrend();
}

bool TOvTrendLite::CanDraw() const { return !updating_ && !loading_; }

void TOvTrendLite::Redraw() {
  if (CanDraw()) DrawTrend();
}

// Stored samples are not erased; DrawLines only reads slots below sample_count_, so they are no
// longer shown.
void TOvTrendLite::ReInit() {
  sample_count_ = 0;
  time_index_ = 0;
  DrawTrend();
}

// ---------------------------------------------------------------- values

float TOvTrendLite::GetCurValue(int i) const {
  // An index outside 0..kLines-1 reads as 0 rather than failing.
  return i >= 0 && i < kLines ? display_value_[static_cast<std::size_t>(i)] : 0.0f;
}

void TOvTrendLite::SetCurValue(int i, float v) {
  if (i < 0 || i >= kLines) return;
  const auto line = static_cast<std::size_t>(i);
  // With averaging off the value is shown as given and the averaging buffer is left untouched.
  if (!use_averaging_) {
    display_value_[line] = v;
    return;
  }
  auto& buffer = average_[line];
  // Every entry moves one slot towards the end, dropping the last, and the new value takes slot 0;
  // the display value is then the sum of the whole buffer times 0.05, so a sum of 40 shows as 2.
  std::copy_backward(buffer.begin(), buffer.end() - 1, buffer.end());
  buffer[0] = v;
  float sum = 0;
  for (float x : buffer) sum += x;
  display_value_[line] = sum * 0.05f;
}

float TOvTrendLite::Sample(int line, int slot) const {
  if (line < 0 || line >= kLines || slot < 0 || slot >= kSlots) return 0;
  return samples_[static_cast<std::size_t>(line)][static_cast<std::size_t>(slot)];
}

float TOvTrendLite::Time(int slot) const {
  return slot >= 0 && slot < kSlots ? times_[static_cast<std::size_t>(slot)] : 0.0f;
}

void TOvTrendLite::SetTimeIndex(float t) {
  time_index_ = t;
  // The reset comes before the slot is taken, which keeps the index below kSlots; a time of 0 or a
  // full buffer starts the recording over at slot 0.
  if (t == 0 || sample_count_ >= kSlots) sample_count_ = 0;
  const auto slot = static_cast<std::size_t>(sample_count_);
  times_[slot] = t;
  // Only lines below num_lines_ get a value in this slot; the other lines keep whatever the slot
  // held before.
  for (int j = 0; j < num_lines_; ++j) samples_[static_cast<std::size_t>(j)][slot] = display_value_[static_cast<std::size_t>(j)];
  ++sample_count_;
  Redraw();
}

// ---------------------------------------------------------------- scales

float TOvTrendLite::Scale_Line(float lo, float hi, int& above, int& below, int& minor) {
  // Picks a step from the series 1, 2, 5 times powers of ten so that lo..hi spans about five
  // steps, and returns through above and below how many steps the axis reaches on each side of
  // zero.
  static constexpr float kSeries[3] = {1, 2, 5};
  const double r = static_cast<double>(hi) - lo;
  // These first errors compare r/step with 5 without rounding; the loops below compare the whole
  // number of steps needed.
  const double e1 = std::fabs(r / 1 - 5);
  const double e2 = std::fabs(r / 2 - 5);
  const double e5 = std::fabs(r / 5 - 5);
  // The 0.00001 keeps a quotient that rounding error puts just above a whole number from counting
  // one more step.
  auto error = [r](double step) { return std::fabs(std::ceil(r / step - 0.00001) - 5); };
  double step = 2;
  // Five fits better than two, so the steps grow: 10, 20, 50, 100 and so on while the error falls.
  // For r = 100: e5 = 15, then 10 gives error 5 and 20 gives 0; 50 gives 3, so 20 is kept.
  if (e5 < e2) {
    step = 5;
    double previous = e5;
    for (int k = 3;; ++k) {
      const double candidate = std::pow(10.0, k / 3) * kSeries[k % 3];
      const double e = error(candidate);
      if (!(e < previous)) break;
      previous = e;
      step = candidate;
    }
  } else if (e1 < e2) {
    step = 1;
    double previous = e1;
    for (int k = 3;; ++k) {
      // The steps shrink: 0.5, 0.2, 0.1, 0.05 and so on. For r = 1: e1 = 4, 0.5 gives 3, 0.2 gives
      // 0, 0.1 gives 5, so 0.2 is kept.
      const double candidate = kSeries[2 - k % 3] / std::pow(10.0, k / 3);
      const double e = error(candidate);
      if (!(e < previous)) break;
      previous = e;
      step = candidate;
    }
  }
  const auto result = static_cast<float>(step);
  // minor is always 1 here, so one dotted line falls in the middle of each step.
  minor = 1;
  // Both counts run from zero, so the axis ends are multiples of the step; with lo = 3 and hi = 7
  // the step is 1, above is 7 and below is -3, giving an axis from 3 to 7.
  above = Trunc(std::ceil(static_cast<double>(hi) / result));
  below = Trunc(-std::floor(static_cast<double>(lo) / result));
  return result;
}

void TOvTrendLite::RescaleValueAxis() {
  value_step_ = Scale_Line(minimum_value_, maximum_value_, value_ticks_above_, value_ticks_below_, minor_);
  value_minor_ = minor_;
  // For lo = -3 and hi = 7 the step stays 2, with four steps above and two below, so the axis runs
  // from -4 to 8.
  value_axis_min_ = -value_step_ * static_cast<float>(value_ticks_below_);
  value_axis_max_ = value_step_ * static_cast<float>(value_ticks_above_);
}

void TOvTrendLite::SetMaxValue(float v) {
  if (!std::isfinite(v)) return;
  // The previous span, at least 1: a span below 1 would otherwise put the
  // minimum on the maximum.
  const float d = static_cast<float>(std::max(Trunc(maximum_value_ - minimum_value_), 1));
  maximum_value_ = v;
  // If the new maximum is at or below the minimum, the minimum moves below it by the old span;
  // with 0..10 and a new maximum of -5 the minimum becomes -15.
  if (minimum_value_ >= v) minimum_value_ = v - d;
  RescaleValueAxis();
  Redraw();
}

void TOvTrendLite::SetMinValue(float v) {
  if (!std::isfinite(v)) return;
  const float d = static_cast<float>(std::max(Trunc(maximum_value_ - minimum_value_), 1));
  minimum_value_ = v;
  // Written as a negated comparison so that a maximum that does not compare, such as NaN, is also
  // replaced.
  if (!(maximum_value_ > v)) maximum_value_ = v + d;
  RescaleValueAxis();
  Redraw();
}

void TOvTrendLite::SetSeconds(float x) {
  if (!std::isfinite(x) || !(x > 0)) return;
  int below = 0;
  // With lo = 0, below is always 0, so the shown time span is x rounded up to a whole number of
  // steps: 55 seconds picks step 10 with six steps and becomes 60.
  time_step_ = Scale_Line(0, x, time_ticks_above_, below, minor_);
  time_ticks_below_ = below;
  time_minor_ = minor_;
  time_axis_start_ = -time_step_ * static_cast<float>(time_ticks_below_);
  time_axis_end_ = time_step_ * static_cast<float>(time_ticks_above_);
  seconds_ = time_axis_end_ - time_axis_start_;
  Redraw();
}

void TOvTrendLite::SetPadding(float v) {
  if (!std::isfinite(v)) return;
  // Padding moves the window start later, so the window ends padding seconds after the newest time
  // index, leaving empty room on the right.
  padding_ = v;
  Redraw();
}

void TOvTrendLite::SetMrkerVal(float x) {
  // The marker is clamped into MinimumValue..MaximumValue; a NaN fails both comparisons and
  // becomes the minimum.
  if (x > maximum_value_) {
    marker_value_ = maximum_value_;
  } else if (x >= minimum_value_) {
    marker_value_ = x;
  } else {
    marker_value_ = minimum_value_;
  }
  Redraw();
}

void TOvTrendLite::SetRng1(float v) {
  range_[0] = v;
  // The limits are kept in ascending order: a range that would fall below the one before is set to
  // the value axis minimum, and DrawRanges skips limits that are not above that minimum.
  if (!(range_[1] >= v)) {
    range_[1] = value_axis_min_;
    range_[2] = value_axis_min_;
  }
  Redraw();
}

void TOvTrendLite::SetRng2(float v) {
  range_[1] = v;
  // The third limit is reset as well when it now lies below the second, keeping all three in
  // order.
  if (!(v >= range_[0])) range_[1] = value_axis_min_;
  if (!(range_[2] >= range_[1])) range_[2] = value_axis_min_;
  Redraw();
}

void TOvTrendLite::SetRng3(float v) {
  range_[2] = v;
  // The third limit must be at least the first two, otherwise it falls back to the axis minimum.
  if (!(v >= range_[0] && v >= range_[1])) range_[2] = value_axis_min_;
  Redraw();
}

void TOvTrendLite::SetNumLines(int n) {
  if (n < 0) return;
  // Negative counts are ignored and anything above 9 becomes 10.
  num_lines_ = n > 9 ? 10 : n;
  Redraw();
}

void TOvTrendLite::SetAveraging(int n) {
  // Only 1..kAveragingSlots is accepted; other values leave the setting as it was, and nothing is
  // redrawn.
  if (n != averaging_ && n >= 1 && n <= kAveragingSlots) averaging_ = n;
}

// ---------------------------------------------------------------- plain setters

#define TREND_SETTER(Name, field, Type) \
  void TOvTrendLite::Name(Type v) {     \
    field = v;                          \
    Redraw();                           \
  }

// Each of these setters stores the value and calls Redraw, so it is drawn at once unless updates
// are held back.
TREND_SETTER(SetSizeAlm, size_alarm_, float)
TREND_SETTER(SetSizeSel, size_select_, float)
TREND_SETTER(SetSizeMrk, size_marker_, float)
TREND_SETTER(SetNdlSize, needle_size_, int)
TREND_SETTER(SetClrBorder, color_border_, TColor)
TREND_SETTER(SetClrInside, color_inside_, TColor)
TREND_SETTER(SetClr1, color_[0], TColor)
TREND_SETTER(SetClr2, color_[1], TColor)
TREND_SETTER(SetClr3, color_[2], TColor)
TREND_SETTER(SetClr4, color_[3], TColor)
TREND_SETTER(SetClrTicks, color_ticks_, TColor)
TREND_SETTER(SetClrNdl, color_needle_, TColor)
TREND_SETTER(SetClrAlmOn, color_alarm_on_, TColor)
TREND_SETTER(SetClrAlmOf, color_alarm_off_, TColor)
TREND_SETTER(SetClrSelOn, color_select_on_, TColor)
TREND_SETTER(SetClrSelOf, color_select_off_, TColor)
TREND_SETTER(SetClrMrker, marker_color_, TColor)
TREND_SETTER(SetShwDigital, show_digital_, bool)
TREND_SETTER(SetSelectOn, show_select_, bool)
TREND_SETTER(SetAlarmOn, show_alarm_, bool)
TREND_SETTER(SetMrkerOn, show_marker_, bool)
TREND_SETTER(SetShwRanges, show_ranges_, bool)
TREND_SETTER(SetShwDashes, show_dashes_, bool)
TREND_SETTER(SetTitle1, title_primary_, const QString&)
TREND_SETTER(SetTitle2, title_secondary_, const QStringList&)

#undef TREND_SETTER

TColor TOvTrendLite::GetClrLines(int i) const {
  // An index outside the lines reads as black.
  return i >= 0 && i < kLines ? color_lines_[static_cast<std::size_t>(i)] : platform::clBlack;
}

void TOvTrendLite::SetClrLines(int i, TColor c) {
  if (i < 0 || i >= kLines) return;
  color_lines_[static_cast<std::size_t>(i)] = c;
  Redraw();
}

int TOvTrendLite::GetWidth() {
  // Reading the width enforces the 20-pixel minimum that SetWidth keeps; GetHeight does the same
  // for the height.
  if (width() < 20) resize(20, height());
  return width();
}

int TOvTrendLite::GetHeight() {
  if (height() < 20) resize(width(), 20);
  return height();
}

// A hidden widget gets its resize event only when shown; the chart follows
// the new size at once all the same.
void TOvTrendLite::SetWidth(int v) {
  resize(std::max(v, 20), height());
  if (!isVisible()) WMSize();
}

void TOvTrendLite::SetHeight(int v) {
  resize(width(), std::max(v, 20));
  if (!isVisible()) WMSize();
}

// ---------------------------------------------------------------- readouts

void TOvTrendLite::Redraw7Seg(DigitalDisp* sender) {
  // Every readout is rebuilt on change, but only the digital_display_ template passes its colours
  // and height on to the readouts and redraws the chart.
  sender->Build();
  if (sender != digital_display_.get()) return;
  for (auto& r : readouts_) {
    r->SetColorBkgnd(sender->ColorBkgnd());
    r->SetColorBorder(sender->ColorBorder());
    r->SetColorDigit(sender->ColorDigit());
    r->SetHeight(sender->Height());
  }
  Redraw();
}

void TOvTrendLite::DrawDigital(int i, int bottom, int x) {
  DigitalDisp& r = *readouts_.at(static_cast<std::size_t>(i));
  r.SetReferenceSize(reference_size_);
  r.SetMaximum(value_axis_max_);
  r.SetMinimum(value_axis_min_);
  // Decimals follow the value range: three for ranges inside -1..1, one up to 100, none from 100
  // on; e.g. minimum 0 and maximum 50 gives "#0.0".
  QString format = QStringLiteral(".000");
  if (maximum_value_ >= 100 || minimum_value_ <= -100) {
    format = QStringLiteral("#0");
  } else if (maximum_value_ > 1 || minimum_value_ < -1) {
    format = QStringLiteral("#0.0");
  }
  r.SetFormat(format);
  r.SetValue(display_value_[static_cast<std::size_t>(i)]);
  // The readout is centred half its width right of x so its left edge sits at x, and 2 pixels
  // above bottom.
  r.SetCenterX(x + r.PixelWidth() / 2);
  r.SetCenterY(bottom - r.PixelHeight() / 2 - 2);
  // canvas_ only exists during DrawTrend; called at any other time, the readout is set up but not
  // drawn.
  if (canvas_) r.DrawOn(*canvas_);
}

// ---------------------------------------------------------------- drawing

void TOvTrendLite::DrawTrend() {
  // The image is kept at least 1 by 1 and is only reallocated when the widget size changes.
  reference_size_ = Size();
  const int w = std::max(width(), 1);
  const int h = std::max(height(), 1);
  if (chart_.size() != QSize(w, h)) chart_ = QImage(w, h, QImage::Format_RGB32);
  // The label lists record the text and place of each label drawn in this pass, so they are
  // emptied first.
  value_labels_.clear();
  time_labels_.clear();
  title_labels_.clear();
  marker_drawn_ = false;
  ++draw_count_;
  // One canvas on the chart for the whole drawing.
  canvas_ = std::make_unique<TCanvas>(&chart_);
  QRect r(0, 0, w, h);
  auto fill = [this](const QRect& rect, TColor color) {
    canvas_->Brush().Color = color;
    canvas_->Brush().Style = bsSolid;
    // FillRect is given edges, so the right and bottom edges are left plus width and top plus
    // height.
    canvas_->FillRect({rect.left(), rect.top(), rect.left() + rect.width(), rect.top() + rect.height()});
  };
  auto shrink = [](QRect& rect, int by) { rect.adjust(by, by, -by, -by); };
  // The frames are layered inward: alarm band, select band (in the alarm colour while the alarm is
  // on), a border of at least one pixel, then the inside. Each band is half its size ratio of the
  // reference size, so size_alarm_ 0.05 at 320 gives 8 pixels.
  fill(r, show_alarm_ ? color_alarm_on_ : color_alarm_off_);
  shrink(r, Trunc(reference_size_ * size_alarm_ * 0.5f));
  fill(r, show_alarm_ ? color_alarm_on_ : (show_select_ ? color_select_on_ : color_select_off_));
  shrink(r, Trunc(reference_size_ * size_select_ * 0.5f));
  fill(r, color_border_);
  shrink(r, std::max(1, Trunc(reference_size_ * 0.005f)));
  fill(r, color_inside_);
  DrawTitles(r);
  DrawScale(r);
  // Dropping the canvas ends drawing on the image before update() schedules the copy to the
  // screen.
  canvas_.reset();
  update();
}

void TOvTrendLite::DrawTitles(QRect& r) {
  if (!canvas_) return;
  TCanvas& canvas = *canvas_;
  canvas.Brush().Color = color_inside_;
  canvas.Font() = title_font_;
  int top = r.top();
  int bottom = r.top() + r.height();
  // The main title is centred on the whole widget width and moves the top of the drawing area down
  // by its height.
  if (!title_primary_.isEmpty()) {
    const int x = (width() - canvas.TextWidth(title_primary_)) / 2;
    canvas.TextOut(x, top, title_primary_);
    title_labels_.push_back({title_primary_, x, top});
    top += canvas.TextHeight(title_primary_);
  }
  // The width left over after readouts and titles is shared out as gaps: one before the first
  // line, one after each line and a third of one before each title.
  int free = r.width();
  if (show_digital_) free -= num_lines_ * readouts_[0]->PixelWidth();
  const int titles = std::min(static_cast<int>(title_secondary_.size()), num_lines_);
  int c = 0;
  for (int i = 0; i < titles; ++i) {
    if (title_secondary_[i].isEmpty()) continue;
    free -= canvas.TextWidth(title_secondary_[i]);
    ++c;
  }
  // E.g. 300 free pixels with three lines, all titled: 300 / (3 + 1 + 1) = 60, so each title is
  // preceded by 20 pixels and each line followed by 60.
  const int gap = Trunc(static_cast<float>(free) / (static_cast<float>(num_lines_) + 1 + c * (1.0f / 3)));
  int x = r.left() + gap;
  int m = 0;
  for (int i = 0; i < num_lines_; ++i) {
    if (show_digital_) {
      DrawDigital(i, bottom, x);
      x += readouts_[static_cast<std::size_t>(i)]->PixelWidth();
      m = std::max(m, readouts_[static_cast<std::size_t>(i)]->PixelHeight());
    }
    if (i < title_secondary_.size() && !title_secondary_[i].isEmpty()) {
      const QString& title = title_secondary_[i];
      x += gap / 3;
      // A title is not drawn in a line colour equal to the background; it then keeps the colour
      // the font already has.
      if (color_lines_[static_cast<std::size_t>(i)] != color_inside_) {
        canvas.Font().SetColor(color_lines_[static_cast<std::size_t>(i)]);
      }
      const int th = canvas.TextHeight(title);
      canvas.TextOut(x, bottom - th, title);
      title_labels_.push_back({title, x, bottom - th});
      x += canvas.TextWidth(title);
      m = std::max(m, th);
    }
    x += gap;
  }
  // The bottom row takes the height of its tallest readout or title, and r is left as the area
  // between the titles for the scale.
  bottom -= m;
  r = QRect(QPoint(r.left(), top), QPoint(r.right(), bottom - 1));
}

void TOvTrendLite::DrawScale(const QRect& r) {
  // a, b, c, d are the left, top, right and bottom edges of the area given.
  const int a = r.left();
  const int b = r.top();
  const int c = r.left() + r.width();
  const int d = r.top() + r.height();
  // 1. The window and the labelled times in it.
  window_start_ = std::max(0.0f, time_index_ - seconds_ + padding_);
  // The returned step is not used; only the tick counts for this window are taken, and the step
  // set by SetSeconds stays.
  int minor = 0;
  Scale_Line(window_start_, window_start_ + seconds_, time_ticks_above_, time_ticks_below_, minor);
  time_axis_start_ = -time_step_ * static_cast<float>(time_ticks_below_);
  time_axis_end_ = time_step_ * static_cast<float>(time_ticks_above_);
  // The counts are measured from zero, so the first tick may fall before the window start; it is
  // then moved one step later. With window 25..85 and step 10 the ticks run from 30 instead of 20.
  if (time_axis_start_ < window_start_) {
    time_axis_start_ += time_step_;
    --time_ticks_below_;
  }
  if (!canvas_) return;
  TCanvas& canvas = *canvas_;
  // 2.
  canvas.Font() = label_value_font_;
  // Label sizes come from the digit 8 in the label font, used as one line height and one character
  // width.
  const int h = canvas.TextHeight(QStringLiteral("8"));
  const int w8 = canvas.TextWidth(QStringLiteral("8"));
  const int nv = value_ticks_above_ + value_ticks_below_;
  const int nt = time_ticks_above_ + time_ticks_below_;
  // 3.
  const int right = c - canvas.TextWidth(FloatToStr32(time_axis_end_)) / 2 - w8 / 2;
  // Half a text line is left above the plot, and two below it for the time labels.
  plot_top_ = b + h / 2;
  plot_bottom_ = d - 2 * h;
  // A very small widget would put the bottom above the top, so the two are swapped.
  if (plot_bottom_ < plot_top_) std::swap(plot_top_, plot_bottom_);
  const int top = plot_top_;
  const int bottom = plot_bottom_;
  // Without a value interval there is no scale to draw.
  if (nv <= 0 || !(value_axis_max_ > value_axis_min_)) {
    plot_rect_ = QRect();
    return;
  }
  // 4.
  const float pv = static_cast<float>(bottom - top) / static_cast<float>(nv);
  // pv is the pixel height of one value step; minor_height splits it into value_minor_ + 1 parts.
  const float minor_height = pv / static_cast<float>(value_minor_ + 1);
  int label_width = 0;
  for (int j = 0; j <= nv; ++j) {
    const QString text = FloatToStr32(value_axis_max_ - static_cast<float>(j) * value_step_);
    // The widest value label, with 10% spare, sets where the plot starts on the left.
    label_width = std::max(label_width, Trunc(1.1f * static_cast<float>(canvas.TextWidth(text))));
  }
  const int left = a + label_width + h;
  plot_rect_ = QRect(QPoint(left, top), QPoint(right, bottom));
  // 5.
  const bool time_scale = nt > 0 && time_axis_end_ > time_axis_start_;
  const float pt = time_scale ? static_cast<float>(right - left) / static_cast<float>(nt) : 0.0f;
  const float minor_width = pt / static_cast<float>(time_minor_ + 1);
  // o is the pixel distance from the window start to the first labelled time, negative when that
  // time is later; with window 25, first tick 30, 60 seconds and step pixel width pt it is -0.5
  // pt.
  const int o = time_scale ? Trunc(static_cast<float>(nt) * pt * (window_start_ - time_axis_start_) / seconds_) : 0;
  // For o = -31, fmod gives -1 and q is 7; for a multiple of 6 it is 6.
  const int q = Trunc(6 - std::fmod(static_cast<float>(o), 6.0f));
  // 6. Value grid and labels.
  canvas.Pen().Color = color_ticks_;
  canvas.Pen().Style = psSolid;
  canvas.Brush().Color = color_inside_;
  canvas.Brush().Style = bsSolid;
  // Each value line starts 4 pixels left of the plot as a tick, and its label is drawn from the
  // top value down.
  for (int j = 0; j <= nv; ++j) {
    const int y = Trunc(static_cast<float>(top) + static_cast<float>(j) * pv);
    canvas.MoveTo(left - 4, y);
    canvas.LineTo(right, y);
    const QString text = FloatToStr32(value_axis_max_ - static_cast<float>(j) * value_step_);
    // Labels end one character width before the plot, right-aligned on the same 1.1 widths used
    // for the plot's left edge.
    const int x = left - Trunc(1.1f * static_cast<float>(canvas.TextWidth(text))) - w8;
    // A label is centred on its line but never lower than one text line above the plot bottom, so
    // the bottom label stays clear of the time labels.
    const int ly = std::min(y - h / 2, bottom - h);
    canvas.TextOut(x, ly, text);
    value_labels_.push_back({text, x, ly});
  }
  // 7. Dotted minor lines.
  if (show_dashes_) {
    canvas.Pen().Style = psDot;
    // The dotted value lines are clipped to the plot; the clip is removed before the time grid.
    canvas.SetClipRegion(QRegion(left, top, std::max(right - left, 0), std::max(bottom - top, 0)));
    for (int j = 0; j < nv; ++j) {
      for (int i = 1; i <= value_minor_; ++i) {
        // Each dotted line is placed from the truncated y of its own grid line, matching where the
        // solid line was drawn.
        const int y = Trunc(static_cast<float>(i) * minor_height +
                            static_cast<float>(Trunc(static_cast<float>(top) + static_cast<float>(j) * pv)));
        canvas.MoveTo(left + q, y);
        canvas.LineTo(right, y);
      }
    }
    canvas.ClearClipRegion();
    // When the first tick is not at the window start, the part step before it still gets its
    // dotted lines; those left of the plot are skipped.
    if (time_scale && o != 0) {
      for (int i = 1; i <= time_minor_; ++i) {
        const int x = Trunc(static_cast<float>(i) * minor_width +
                            static_cast<float>(Trunc(static_cast<float>(left) - pt - static_cast<float>(o))));
        if (x < left) continue;
        canvas.MoveTo(x, top);
        canvas.LineTo(x, bottom);
      }
    }
  }
  // 8. Time grid and labels.
  if (time_scale) {
    // With o equal to 0 the window starts on a tick, so one more tick is drawn to reach the right
    // edge.
    for (int k = 0; k < nt + (o == 0 ? 1 : 0); ++k) {
      // Subtracting o shifts every tick right by the gap between the window start and the first
      // labelled time.
      const int x = Trunc(static_cast<float>(left) + static_cast<float>(k) * pt - static_cast<float>(o));
      canvas.Pen().Style = psSolid;
      canvas.MoveTo(x, top);
      canvas.LineTo(x, bottom + 4);
      const QString text = FloatToStr32(time_axis_start_ + static_cast<float>(k) * time_step_);
      const int tx = x - canvas.TextWidth(text) / 2;
      canvas.TextOut(tx, bottom + 3, text);
      time_labels_.push_back({text, tx, bottom + 3});
      if (show_dashes_) {
        canvas.Pen().Style = psDot;
        for (int i = 1; i <= time_minor_; ++i) {
          const int xm = Trunc(static_cast<float>(i) * minor_width + static_cast<float>(x));
          // Dotted lines after the last tick that would pass the right edge are skipped.
          if (xm > right) continue;
          canvas.MoveTo(xm, top);
          canvas.LineTo(xm, bottom);
        }
      }
    }
  }
  canvas.Pen().Style = psSolid;
  // 9.
  const int yb = Trunc(static_cast<float>(nv) * pv + static_cast<float>(top));
  if (show_ranges_) DrawRanges(yb, top, right, left);
  if (time_scale) DrawLines(yb, top, right, left);
  // The needle's tip lies size_marker_ times the full width left of the plot's right edge.
  if (show_marker_) DrawNeedle(yb, top, right, Trunc(static_cast<float>(right) - static_cast<float>(c - a) * size_marker_));
}

// Each channel is cut to 67%, so 255 becomes 170.
TColor TOvTrendLite::Darken(TColor c) {
  const TColor rgb = platform::ColorToRGB(c);
  auto dark = [](int channel) { return static_cast<std::uint8_t>(Trunc(static_cast<float>(channel) * 0.67f)); };
  return TColor(dark(rgb.Red()), dark(rgb.Green()), dark(rgb.Blue()));
}

void TOvTrendLite::DrawRanges(int bottom, int top, int right, int left) {
  const int w = right - left + 1;
  const int h = bottom - top + 1;
  if (!canvas_ || w <= 0 || h <= 0 || !(value_axis_max_ > value_axis_min_)) return;
  bool any = false;
  // If no limit lies above the axis minimum there are no bands to show.
  for (float limit : range_) any = any || limit > value_axis_min_;
  if (!any) return;  // an untouched band picture would leave every pixel as it is
  QImage bands(w, h, QImage::Format_RGB32);
  {
    TCanvas canvas(&bands);
    // The band picture starts fully in the first colour; each limit inside the axis then paints
    // its own colour from the top down to its height, so later limits cover the upper part of
    // earlier ones.
    canvas.Brush().Color = Darken(color_[0]);
    canvas.FillRect({0, 0, w, h});
    for (int k = 0; k < 3; ++k) {
      const float limit = range_[static_cast<std::size_t>(k)];
      if (!(limit > value_axis_min_ && limit < value_axis_max_)) continue;
      // E.g. axis 0..100, limit 75 and 200 pixels give a band edge 50 pixels from the top.
      const int yk = Trunc((value_axis_max_ - limit) / (value_axis_max_ - value_axis_min_) *
                           static_cast<float>(bottom - top));
      canvas.Brush().Color = Darken(color_[static_cast<std::size_t>(k + 1)]);
      canvas.FillRect({0, 0, w, yk});
    }
  }
  QPainter& painter = canvas_->Painter();
  // The bands are ANDed with the pixels already drawn, so grid and labels show through tinted
  // rather than covered; the normal mode is restored afterwards.
  painter.setCompositionMode(QPainter::RasterOp_SourceAndDestination);
  painter.drawImage(left, top, bands);
  painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
}

void TOvTrendLite::DrawLines(int bottom, int top, int right, int left) {
  // Lines are placed on the labelled time axis span, not on seconds_.
  const float span = time_axis_end_ - time_axis_start_;
  const float range = value_axis_max_ - value_axis_min_;
  if (!(span > 0) || !(range > 0)) return;
  int first = -1;
  // The search starts at slot 1 because the first drawn segment comes in from the slot before, so
  // the line enters at the left edge.
  for (int i = 1; i < sample_count_; ++i) {
    if (times_[static_cast<std::size_t>(i)] >= window_start_) {
      first = i;
      break;
    }
  }
  if (first < 0 || !canvas_) return;
  TCanvas& canvas = *canvas_;
  // Lines are clipped to the plot including its right and bottom edge pixels.
  canvas.SetClipRegion(QRegion(left, top, std::max(right + 1 - left, 0), std::max(bottom + 1 - top, 0)));
  canvas.Pen().Style = psSolid;
  canvas.Pen().Width = 1;
  // Points are kept in doubles and cut to a little outside the clip, so that
  // a sample far off the axis neither wraps nor costs a long line.
  auto point = [&](int slot, int line, double& x, double& y) {
    const float t = times_[static_cast<std::size_t>(slot)];
    const float v = samples_[static_cast<std::size_t>(line)][static_cast<std::size_t>(slot)];
    // E.g. left 50, right 450, window start 25, span 60: a sample at 55 lands at x = 50 + 400 * 30
    // / 60 = 250.
    x = std::trunc(left + static_cast<double>(static_cast<float>(right - left) * (t - window_start_) / span));
    y = std::trunc(top + static_cast<double>(static_cast<float>(bottom - top) * (value_axis_max_ - v) / range));
    return std::isfinite(x) && std::isfinite(y);
  };
  for (int j = 0; j < num_lines_; ++j) {
    canvas.Pen().Color = color_lines_[static_cast<std::size_t>(j)];
    double lx = 0;
    double ly = 0;
    bool have = point(first - 1, j, lx, ly);
    for (int i = first; i < sample_count_; ++i) {
      double x = 0;
      double y = 0;
      const bool ok = point(i, j, x, y);
      // A point that is not finite breaks the line: no segment is drawn to or from it.
      if (have && ok) {
        double x0 = lx, y0 = ly, x1 = x, y1 = y;
        // Each segment is cut to a box a few pixels outside the clip before rounding to int.
        if (platform::ClipSegment(x0, y0, x1, y1, left - 2.0, top - 2.0, right + 3.0, bottom + 3.0)) {
          canvas.MoveTo(static_cast<int>(std::lround(x0)), static_cast<int>(std::lround(y0)));
          canvas.LineTo(static_cast<int>(std::lround(x1)), static_cast<int>(std::lround(y1)));
        }
      }
      lx = x;
      ly = y;
      have = ok;
    }
  }
  canvas.ClearClipRegion();
}

void TOvTrendLite::DrawNeedle(int bottom, int top, int right, int tip) {
  // A marker outside the value axis is not drawn, and marker_drawn_ stays false.
  if (!(marker_value_ >= value_axis_min_ && marker_value_ <= value_axis_max_)) return;
  const float range = value_axis_max_ - value_axis_min_;
  if (!(range > 0)) return;
  const int y = Trunc((value_axis_max_ - marker_value_) / range * static_cast<float>(bottom - top) +
                      static_cast<float>(top));
  if (!canvas_) return;
  // The triangle's half-height is a third of its length; right 450 and tip 420 give points (420,
  // y), (450, y - 10) and (450, y + 10).
  const int k = (right - tip) / 3;
  TCanvas& canvas = *canvas_;
  canvas.Pen().Color = marker_color_;
  canvas.Brush().Color = marker_color_;
  canvas.Polygon({{tip, y}, {right, y - k}, {right, y + k}});
  marker_drawn_ = true;
}

}  // namespace controls
