/*
 * Draws an interactive x/y line graph into an off-screen image and lets the user pan, zoom,
 * inspect and edit curve points with the mouse. Two TAxis objects map values to pixels from their
 * range, length, pan origin and tick counts, and TXYGraph combines them with the margin positions
 * to place curves, ticks and labels. The axes, fonts, colours and positions report changes through
 * OnChange to OnChangePaint, which repaints once Loaded has run. Mouse handlers choose an action
 * from the mode and the hit test, and write readouts into widgets bound through TControls. Those
 * widgets' clicks, ticks and focus losses come back to the graph as the Do... handlers, and
 * THintPanel is a draggable text box drawn over the graph.
 */
#include "controls/xy_graph.h"

#include <QPainter>
#include <QAbstractButton>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMouseEvent>
#include <QRadioButton>
#include <QResizeEvent>

#include <algorithm>
#include <cmath>
#include <limits>

#include "platform/geometry.h"
#include "platform/number_text.h"
#include "platform/qt/qt_color.h"
#include "platform/rounding.h"

namespace controls {

using platform::Round;

// Truncates to kStr32Length characters and turns every character above 0xFF into '?', so the text
// survives the Latin-1 conversion in Record; for example "Ωmega" becomes "?mega".
Str32 ToStr32(const QString& text) {
  QString out = text.left(kStr32Length);
  for (QChar& c : out) {
    if (c.unicode() > 0xFF) c = QLatin1Char('?');
  }
  return out;
}

// ---------------------------------------------------------------- TAxis

TAxis::TAxis() { CalcAxis(); }

void TAxis::Changed() {
  if (OnChange) OnChange(this);
}

// Derives all scale values from the range, length and tick counts, and must run after any of them
// changes. Example: range 0..10, 5 main ticks, 2 sub ticks and length 200 give main step 2, 20
// pixels per unit, 10 sub ticks of 20 pixels each, and 2/(2*20) = 0.05 units per pixel, the
// inverse of pixels per unit. A zero range or a zero tick count would divide by zero here.
void TAxis::CalcAxis() {
  const double d = max_ - min_;
  main_step_ = d / main_ticks_;
  pixels_per_unit_ = length_ / d;
  sub_tick_count_ = static_cast<std::int32_t>(main_ticks_) * sub_ticks_;
  pixels_per_sub_tick_ = static_cast<double>(length_) / sub_tick_count_;
  units_per_pixel_ = main_step_ / (sub_ticks_ * pixels_per_sub_tick_);
}

// Inverse of Pixel without rounding: p is a pixel offset along the axis, the pan origin is
// removed, then the result is scaled and offset by the minimum.
double TAxis::Value(double p) const { return (p - origin_) * units_per_pixel_ + min_; }

// Maps a value to a pixel offset from the axis start plus the pan origin; with the scale from the
// CalcAxis example and origin 0, value 3 gives 60. The sum is formed in 64 bits and clamped, so
// values far outside the range cannot overflow int32.
std::int32_t TAxis::Pixel(double v) const {
  const std::int64_t p = static_cast<std::int64_t>(Round((v - min_) * pixels_per_unit_)) + origin_;
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(p, std::numeric_limits<std::int32_t>::min(),
                                                            std::numeric_limits<std::int32_t>::max()));
}

// Widens or narrows the range about its centre by the factor z times the stored zoom_, which this
// does not change. With range d and a = d/(z*zoom_), the new range is 3d - 2a: factor 1 keeps it,
// 1.25 turns 0..10 into -2..12, and 0.98 narrows it to about 0.96 d.
void TAxis::SetZoom(double z) {
  // A factor of 2/3 or less would leave a range of zero or less.
  if (!(z * zoom_ > 2.0 / 3.0) || !std::isfinite(z)) return;
  const double d = max_ - min_;
  const double a = d / (z * zoom_);
  min_ = min_ - d + a;
  max_ = max_ + d - a;
  CalcAxis();
}

// Moves the range so its middle is c while keeping its width; for example, 0..10 centred on 8
// becomes 3..13.
void TAxis::SetCenter(double c) {
  const double half = (max_ - min_) / 2;
  min_ = c - half;
  max_ = c + half;
  CalcAxis();
}

double TAxis::GetCenter() const { return min_ + (max_ - min_) / 2; }

// Pins the minimum to v and keeps the width, so 0..10 with v = 5 gives 5..15; SetRightTop pins the
// maximum in the same way.
void TAxis::SetLeftBottom(double v) {
  max_ = v + (max_ - min_);
  min_ = v;
  CalcAxis();
}

void TAxis::SetRightTop(double v) {
  min_ = v - (max_ - min_);
  max_ = v;
  CalcAxis();
}

// Accepts a new range only if it overlaps the current one: with 0..10, (-2, 8) is taken and (12,
// 20) is not. No CalcAxis or notification follows. NormalizePan shifts both ends by the same step,
// so the width and the derived scale stay valid.
void TAxis::SetMinMax(double a_min, double a_max) {
  if (a_min < max_ && a_max > min_) {
    min_ = a_min;
    max_ = a_max;
  }
}

// The comparison is made after truncation, so a longer text whose leading characters match the
// current title does not notify.
void TAxis::SetTitle(const QString& s) {
  const Str32 t = ToStr32(s);
  if (t == title_) return;
  title_ = t;
  Changed();
}

// Recomputes and notifies only on a real change, so TakeAxisLengths, which runs on each resize and
// each position change, does not repaint needlessly.
void TAxis::SetLength(std::int32_t l) {
  if (l == length_) return;
  length_ = l;
  CalcAxis();
  Changed();
}

// Index 0 sets the minimum and index 1 the maximum. A value that is not finite, is unchanged, or
// would put the minimum at or above the maximum is ignored. The original range is updated too, so
// ResetToOriginal returns here. Example: with max 10, SetFloat(0, 10) is rejected.
void TAxis::SetFloat(int index, double v) {
  if (!std::isfinite(v)) return;
  if (index == 0) {
    if (v == min_ || !(v < max_)) return;
    min_ = v;
    org_min_ = v;
  } else if (index == 1) {
    if (v == max_ || !(v > min_)) return;
    max_ = v;
    org_max_ = v;
  } else {
    return;
  }
  CalcAxis();
  Changed();
}

// Index 0 is the main tick count, 1 the sub ticks per main tick, 2 and 3 the tick lengths in
// pixels, and 4 the label decimals (0 to 4). A rejected zero or decimal count keeps the old field.
// Because the case breaks rather than returns, it still recomputes and notifies.
void TAxis::SetByte(int index, std::uint8_t v) {
  switch (index) {
    // A zero main tick count would divide the range by zero in CalcAxis.
    case 0: if (v != 0) main_ticks_ = v; break;
    // No sub intervals would leave the sub tick spacing undefined.
    case 1: if (v != 0) sub_ticks_ = v; break;
    case 2: main_tick_len_ = v; break;
    case 3: sub_tick_len_ = v; break;
    case 4: if (v < 5) decimals_ = v; break;
    default: return;
  }
  CalcAxis();
  Changed();
}

// Index 0 is the main grid and 1 the sub grid. A valid index notifies even when the flag is
// unchanged; other indexes are ignored without notifying.
void TAxis::SetBoolean(int index, bool v) {
  if (index == 0) {
    show_main_grid_ = v;
  } else if (index == 1) {
    show_sub_grid_ = v;
  } else {
    return;
  }
  Changed();
}

// Zoom 1 and origin 0 undo every pan and zoom. Unlike the setters this does not notify, so the
// caller must repaint.
void TAxis::ResetToOriginal() {
  zoom_ = 1.0;
  origin_ = 0;
  min_ = org_min_;
  max_ = org_max_;
  CalcAxis();
}

// Makes the current range the one that ResetToOriginal returns to.
void TAxis::TakeOriginalRange() {
  org_min_ = min_;
  org_max_ = max_;
}

// Copies every field, including the derived scale values; the title goes out as Latin-1 bytes,
// which ToStr32 guarantees it can be.
graph_file::AxisRecord TAxis::Record() const {
  graph_file::AxisRecord r;
  r.Title = title_.toLatin1().toStdString();
  r.Length = length_;
  r.Min = min_;
  r.Max = max_;
  r.OrgMin = org_min_;
  r.OrgMax = org_max_;
  r.Zoom = zoom_;
  r.MainTicks = main_ticks_;
  r.SubTicks = sub_ticks_;
  r.MainTickLen = main_tick_len_;
  r.SubTickLen = sub_tick_len_;
  r.Decimals = decimals_;
  r.ShowMainGrid = show_main_grid_;
  r.ShowSubGrid = show_sub_grid_;
  r.PixelsPerUnit = pixels_per_unit_;
  r.MainStep = main_step_;
  r.UnitsPerPixel = units_per_pixel_;
  r.SubTickCount = sub_tick_count_;
  r.PixelsPerSubTick = pixels_per_sub_tick_;
  r.Origin = origin_;
  r.SubTickShift = sub_tick_shift_;
  return r;
}

// Restores all fields as stored, derived ones included, without CalcAxis and without a
// notification. The scale therefore matches the range only as far as the record's own values do.
void TAxis::TakeRecord(const graph_file::AxisRecord& r) {
  title_ = QString::fromLatin1(r.Title.data(), static_cast<qsizetype>(r.Title.size()));
  length_ = r.Length;
  min_ = r.Min;
  max_ = r.Max;
  org_min_ = r.OrgMin;
  org_max_ = r.OrgMax;
  zoom_ = r.Zoom;
  main_ticks_ = r.MainTicks;
  sub_ticks_ = r.SubTicks;
  main_tick_len_ = r.MainTickLen;
  sub_tick_len_ = r.SubTickLen;
  decimals_ = r.Decimals;
  show_main_grid_ = r.ShowMainGrid;
  show_sub_grid_ = r.ShowSubGrid;
  pixels_per_unit_ = r.PixelsPerUnit;
  main_step_ = r.MainStep;
  units_per_pixel_ = r.UnitsPerPixel;
  sub_tick_count_ = r.SubTickCount;
  pixels_per_sub_tick_ = r.PixelsPerSubTick;
  origin_ = r.Origin;
  sub_tick_shift_ = r.SubTickShift;
}

// ---------------------------------------------------------------- TCurve

TCurve::TCurve() {
  Font.SetName(QStringLiteral("small font"));
  Font.SetSize(7);
}

// Returns the point as displayed: its stored value plus the curve's offsets. For an index out of
// range it returns false and leaves x and y untouched.
bool TCurve::ShownPoint(std::int32_t i, double& x, double& y) const {
  if (i < 0 || i >= static_cast<std::int32_t>(Points.size())) return false;
  x = Points[static_cast<size_t>(i)].X + XOfs;
  y = Points[static_cast<size_t>(i)].Y + YOfs;
  return true;
}

// ---------------------------------------------------------------- sets

TColor TColors::Color(int index) const {
  // An index outside 0..kCount-1 reads as black instead of failing.
  return index >= 0 && index < kCount ? colors_[static_cast<size_t>(index)] : platform::clBlack;
}

void TColors::SetColor(int index, TColor color) {
  if (index < 0 || index >= kCount) return;
  colors_[static_cast<size_t>(index)] = color;
  if (OnChange) OnChange(this);
}

// Same as SetColor but without calling OnChange.
void TColors::TakeColor(int index, TColor color) {
  if (index >= 0 && index < kCount) colors_[static_cast<size_t>(index)] = color;
}

// Scale labels get a small navy font; axis and graph titles get bold maroon arial at sizes 8 and
// 10. Each font's OnChange forwards to this set's OnChange with the set as sender, so
// OnChangePaint sees &fonts_.
TFonts::TFonts() {
  AxisScale().SetName(QStringLiteral("small fonts"));
  AxisScale().SetSize(7);
  AxisScale().SetColor(platform::clNavy);
  for (TFont* f : {&AxisTitle(), &GraphTitle()}) {
    f->SetName(QStringLiteral("arial"));
    f->SetStyle(fsBold);
    f->SetColor(platform::clMaroon);
  }
  AxisTitle().SetSize(8);
  GraphTitle().SetSize(10);
  for (TFont& f : fonts_) {
    f.OnChange = [this] {
      if (OnChange) OnChange(this);
    };
  }
}

void TFonts::SetFont(int index, const TFont& font) {
  if (index < 0 || index >= kCount) return;
  fonts_[static_cast<size_t>(index)] = font;  // notifies through the font's OnChange
}

// An index out of range reads as 0.
std::int32_t TPositions::Value(int index) const {
  return index >= 0 && index < kCount ? values_[static_cast<size_t>(index)] : 0;
}

void TPositions::SetInteger(int index, std::int32_t value) {
  if (index < 0 || index >= kCount) return;
  values_[static_cast<size_t>(index)] = value;
  if (OnChange) OnChange(this);
}

// Same as SetInteger but without calling OnChange.
void TPositions::TakeInteger(int index, std::int32_t value) {
  if (index >= 0 && index < kCount) values_[static_cast<size_t>(index)] = value;
}

// ---------------------------------------------------------------- TXYGraph

TXYGraph::TXYGraph(QWidget* parent) : TPanel(parent) {
  setObjectName(QStringLiteral("XYGraph"));
  resize(400, 300);
  setMouseTracking(true);  // readouts and the hit test follow the pointer without a button
  controls_ = std::make_unique<TControls>(this);
  hint_panel_ = new THintPanel(this);
  hint_panel_->show();
  // One handler serves all five sub-objects; OnChangePaint tells them apart by sender, which
  // matters only for positions_. The titles are set after the handlers, so they pass through
  // OnChangePaint, which paints only once Loaded has set loaded_.
  const TSubObjectChange handler = [this](const void* sender) { OnChangePaint(sender); };
  x_axis_.OnChange = handler;
  y_axis_.OnChange = handler;
  fonts_.OnChange = handler;
  colors_.OnChange = handler;
  positions_.OnChange = handler;
  x_axis_.SetTitle(QStringLiteral("X-Axis-Title"));
  y_axis_.SetTitle(QStringLiteral("Y-Axis-Title"));
}

// Clears the handlers first, so no notification from these members, which are destroyed after this
// body runs, calls back into the graph.
TXYGraph::~TXYGraph() {
  x_axis_.OnChange = nullptr;
  y_axis_.OnChange = nullptr;
  fonts_.OnChange = nullptr;
  colors_.OnChange = nullptr;
  positions_.OnChange = nullptr;
}

// Runs after loading. The loaded range becomes the one Reset returns to, the scale is recomputed,
// and the current zoom is kept for Reset. Setting loaded_ lets notifications paint from now on.
void TXYGraph::Loaded() {
  TPanel::Loaded();
  x_axis_.TakeOriginalRange();
  y_axis_.TakeOriginalRange();
  x_axis_.CalcAxis();
  y_axis_.CalcAxis();
  saved_zoom_ = zoom_;
  SetMode(gmNone);
  loaded_ = true;
}

// Axis lengths are the widget size less the margins; for example, width 400 with margins 50 and 20
// gives 330. SetLength notifies only on change, and that notification repaints through
// OnChangePaint.
void TXYGraph::TakeAxisLengths() {
  x_axis_.SetLength(width() - positions_.XAxisLeft() - positions_.XAxisRight());
  y_axis_.SetLength(height() - positions_.YAxisTop() - positions_.YAxisBottom());
}

// Position changes move the margins, so the axis lengths are retaken before painting.
void TXYGraph::OnChangePaint(const void* sender) {
  if (sender == &positions_) TakeAxisLengths();
  // Painting synchronously, without running other queued events in the
  // middle of a chain of setters; a change reached from inside a paint
  // does not start another.
  if (loaded_ && !painting_ && !applying_file_) Paint();
}

// Paints directly rather than through OnChangePaint, so the loaded_ and applying_file_ checks do
// not apply here.
void TXYGraph::SetGraphTitle(const QString& s) {
  const Str32 t = ToStr32(s);
  if (t == graph_title_) return;
  graph_title_ = t;
  Paint();
}

// Radio button index i stands for mode i, as in DoRadioButtonClick. setChecked emits toggled but
// not clicked, so the click handler does not run again.
void TXYGraph::SetMode(TMode m) {
  mode_ = m;
  if (QRadioButton* radio = controls_->RadioButton(m)) radio->setChecked(true);
}

// The zoom must lie within [1/max_zoom_, max_zoom_] and be acceptable to both axes. Checking both
// before changing either keeps the two axes from zooming apart.
void TXYGraph::SetZoom(double z) {
  if (!std::isfinite(z) || z > max_zoom_ || z < 1.0 / max_zoom_) return;
  if (!(z * x_axis_.Zoom() > 2.0 / 3.0) || !(z * y_axis_.Zoom() > 2.0 / 3.0)) return;
  zoom_ = z;
  x_axis_.SetZoom(z);
  y_axis_.SetZoom(z);
  Paint();
}

// ResetToOriginal sets each axis zoom to 1, so SetZoom then applies saved_zoom_ starting from the
// original range. The final Paint covers a saved zoom that SetZoom rejects without painting.
void TXYGraph::Reset() {
  x_axis_.ResetToOriginal();
  y_axis_.ResetToOriginal();
  SetZoom(saved_zoom_);
  Paint();
}

// Adds the left margin to the axis offset, computed in 64 bits and clamped to int32.
std::int32_t TXYGraph::XAxisPixel(double x) const {
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(
      static_cast<std::int64_t>(x_axis_.Pixel(x)) + positions_.XAxisLeft(), std::numeric_limits<std::int32_t>::min(),
      std::numeric_limits<std::int32_t>::max()));
}

// Screen y grows downward, so the axis offset is measured up from the bottom margin: height 300,
// bottom margin 40 and offset 60 give y 200.
std::int32_t TXYGraph::YAxisPixel(double y) const {
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(
      static_cast<std::int64_t>(height()) - positions_.YAxisBottom() - y_axis_.Pixel(y),
      std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()));
}

// ---------------------------------------------------------------- curves

TCurve* TXYGraph::Curve(std::int32_t index) {
  // Returns null for any index outside the list; the point and curve setters rely on this as their
  // range check.
  if (index < 0 || index >= CurveCount()) return nullptr;
  return curves_[static_cast<size_t>(index)].get();
}

// Names are unique regardless of case: if "Temp" exists the curve becomes "Temp1", then "Temp2"
// and so on. A row is added to each bound list box, so row i stands for curve i. The view row is
// checked when the curve is enabled, and the pan row starts unchecked. Returns the new curve's
// index.
std::int32_t TXYGraph::MakeCurve(const QString& name, TColor color, std::uint8_t width, TPenStyle pen_style,
                                 bool enabled) {
  const Str32 base = ToStr32(name);
  Str32 candidate = base;
  std::int32_t found = -1;
  for (int counter = 1; GetCurveHandle(candidate, found); ++counter) {
    // Shortened so that the name and its number fit, keeping the number.
    const QString number = QString::number(counter);
    candidate = base.left(kStr32Length - static_cast<int>(number.size())) + number;
  }
  auto curve = std::make_unique<TCurve>();
  curve->Name = candidate;
  curve->Color = color;
  curve->Width = width;
  curve->PenStyle = pen_style;
  curve->Enabled = enabled;
  curves_.push_back(std::move(curve));
  for (int i : {TControls::ViewListBox, TControls::PanListBox}) {
    QListWidget* box = controls_->ListBox(i);
    if (box == nullptr) continue;
    auto* item = new QListWidgetItem(candidate);
    item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
    item->setCheckState(i == TControls::ViewListBox && enabled ? Qt::Checked : Qt::Unchecked);
    const QSignalBlocker quiet(box);  // adding an item is not a tick
    box->addItem(item);
  }
  return CurveCount() - 1;
}

void TXYGraph::DeleteCurve(std::int32_t index) {
  if (index < 0 || index >= CurveCount()) return;
  curves_.erase(curves_.begin() + index);
  if (index <= hit_curve_) hit_ = false;  // the hit indexes no longer name that point
}

// The match is case-insensitive and the first one wins; index is set to -1 when no curve has the
// name.
bool TXYGraph::GetCurveHandle(const QString& name, std::int32_t& index) const {
  const QString upper = name.toUpper();
  for (std::int32_t i = 0; i < CurveCount(); ++i) {
    if (curves_[static_cast<size_t>(i)]->Name.toUpper() == upper) {
      index = i;
      return true;
    }
  }
  index = -1;
  return false;
}

QString TXYGraph::GetCurveName(std::int32_t index) const {
  if (index < 0 || index >= CurveCount()) return {};
  return curves_[static_cast<size_t>(index)]->Name;
}

void TXYGraph::AddPoint(std::int32_t curve, double x, double y) {
  if (TCurve* c = Curve(curve)) c->Points.push_back({x, y});
}

// point may equal the point count, which appends the point.
void TXYGraph::InsertPoint(std::int32_t curve, std::int32_t point, double x, double y) {
  TCurve* c = Curve(curve);
  if (c == nullptr || point < 0 || point > static_cast<std::int32_t>(c->Points.size())) return;
  c->Points.insert(c->Points.begin() + point, TCurvePoint{x, y});
}

void TXYGraph::DeletePoint(std::int32_t curve, std::int32_t point) {
  TCurve* c = Curve(curve);
  if (c == nullptr || point < 0 || point >= static_cast<std::int32_t>(c->Points.size())) return;
  c->Points.erase(c->Points.begin() + point);
}

// x and y are displayed coordinates, and the offsets are removed before storing. With XOfs 2, a
// call with x 5 stores 3, and ShownPoint gives back 5.
void TXYGraph::ChangePoint(std::int32_t curve, std::int32_t point, double x, double y) {
  TCurve* c = Curve(curve);
  if (c == nullptr || point < 0 || point >= static_cast<std::int32_t>(c->Points.size())) return;
  c->Points[static_cast<size_t>(point)] = {x - c->XOfs, y - c->YOfs};
}

// For an invalid curve or point, x and y keep the values they came in with.
void TXYGraph::GetPoint(std::int32_t curve, std::int32_t point, double& x, double& y) const {
  if (curve < 0 || curve >= CurveCount()) return;
  double sx = 0;
  double sy = 0;
  if (curves_[static_cast<size_t>(curve)]->ShownPoint(point, sx, sy)) {
    x = sx;
    y = sy;
  }
}

// The point index is not checked here; Paint skips marks and texts whose point does not exist at
// drawing time.
void TXYGraph::AddMark(std::int32_t curve, std::int32_t point, TMarkType type, TColor color) {
  if (TCurve* c = Curve(curve)) c->Marks.push_back({point, type, color});
}

void TXYGraph::AddText(std::int32_t curve, std::int32_t point, std::int32_t dx, std::int32_t dy,
                       const QString& text, TColor color) {
  if (TCurve* c = Curve(curve)) c->Texts.push_back({point, ToStr32(text), color, dx, dy});
}

// This setter and the next three store without painting, unlike SetXOfs and SetYOfs.
void TXYGraph::SetMarkSize(std::int32_t curve, TMarkSize size) {
  if (TCurve* c = Curve(curve)) c->MarkSize = size;
}

void TXYGraph::SetCurveFont(std::int32_t curve, const QString& name, int size, TFontStyles style) {
  if (TCurve* c = Curve(curve)) {
    c->Font.SetName(name);
    c->Font.SetSize(size);
    c->Font.SetStyle(style);
  }
}

void TXYGraph::SetCurveEnabled(std::int32_t curve, bool enabled) {
  if (TCurve* c = Curve(curve)) c->Enabled = enabled;
}

// Offsets shift the whole curve as shown, without changing the stored points, and paint at once.
void TXYGraph::SetXOfs(std::int32_t curve, double v) {
  if (TCurve* c = Curve(curve)) {
    c->XOfs = v;
    Paint();
  }
}

void TXYGraph::SetYOfs(std::int32_t curve, double v) {
  if (TCurve* c = Curve(curve)) {
    c->YOfs = v;
    Paint();
  }
}

double TXYGraph::GetXOfs(std::int32_t curve) const {
  return curve >= 0 && curve < CurveCount() ? curves_[static_cast<size_t>(curve)]->XOfs : 0.0;
}

double TXYGraph::GetYOfs(std::int32_t curve) const {
  return curve >= 0 && curve < CurveCount() ? curves_[static_cast<size_t>(curve)]->YOfs : 0.0;
}

// Returns the largest point count over all curves, or 0 when there are no curves.
std::int32_t TXYGraph::GetMaxPoints() const {
  std::int32_t n = 0;
  for (const auto& c : curves_) n = std::max(n, static_cast<std::int32_t>(c->Points.size()));
  return n;
}

// ---------------------------------------------------------------- painting

namespace {

// Brings a panned axis back within one main step: the origin's whole
// sub-ticks become the tick shift, and a shift of a whole main step moves the
// axis range by that step instead. Returns whether the origin lies above 0;
// o is the normalised origin.
bool NormalizePan(TAxis& axis, int s, double pps, int& o) {
  // Example with 20 pixels per sub tick and 5 sub ticks: origin 105 gives e = 5, a full main step,
  // so the origin becomes 5, the shift 0, and the range moves down by one step. Origin -105
  // likewise becomes -5 with the range one step up. One main step spans s*pps pixels, so points
  // stay where they were on screen.
  const int e = Round(o / pps);
  axis.SetSubTickShift(e);
  const bool up = o > 0;
  if (up) {
    if (e >= s) {
      o -= Round(e * pps);
      axis.SetSubTickShift(0);
      axis.SetMinMax(axis.Min() - axis.MainStep(), axis.Max() - axis.MainStep());
    }
  } else if (e <= -s) {
    o -= Round(e * pps);
    axis.SetSubTickShift(0);
    axis.SetMinMax(axis.Min() + axis.MainStep(), axis.Max() + axis.MainStep());
  }
  axis.SetOrigin(o);
  return up;
}

}  // namespace

// Uses fixed format with the axis's decimals, cuts the text to at most 12 characters, and removes
// spaces.
QString TXYGraph::TickLabel(const TAxis& axis, double value) const {
  QString label = QString::fromLatin1(platform::FloatToStrF(value, platform::TFloatFormat::ffFixed, 7,
                                                            axis.Decimals()));
  label = label.left(12);
  label.remove(QLatin1Char(' '));
  return label;
}

// resized_ tells Paint to retake the axis lengths. While the hint panel is anchored top-right it
// moves with the right edge: widening from 400 to 500 moves a panel at x 300 to x 400.
void TXYGraph::resizeEvent(QResizeEvent* event) {
  TPanel::resizeEvent(event);
  resized_ = true;
  if (hint_panel_->AnchoredTopRight() && event->oldSize().isValid()) {
    hint_panel_->move(hint_panel_->x() + event->size().width() - event->oldSize().width(), hint_panel_->y());
  }
}

// Renders the whole graph into back_buffer_ and schedules a repaint that copies it to the widget.
// painting_ stops setters reached from inside, such as SetLength from TakeAxisLengths, from
// starting a nested paint.
void TXYGraph::Paint() {
  if (painting_) return;
  painting_ = true;
  const int w = width();
  const int h = height();
  // 1. Axis lengths from the size; a hidden widget gets its resize event only
  //    when shown, so a changed size counts as well.
  if (resized_ || last_paint_size_ != size()) {
    TakeAxisLengths();
    resized_ = false;
    last_paint_size_ = size();
  }
  // 2. The marker goes; it is drawn again at the end.
  const bool marker_wanted = hit_ || mode_ == gmCursor;
  if (marker_wanted) ClearMarkBox();
  // 3.
  if (back_buffer_.size() != QSize(w, h)) back_buffer_ = QImage(std::max(w, 1), std::max(h, 1), QImage::Format_RGB32);
  {
    // The back buffer has just been recreated at the widget size if needed, at least 1 by 1 pixel,
    // before the canvas opens it.
    TCanvas canvas(&back_buffer_);
    canvas.Pen().Width = 1;
    canvas.Pen().Style = psSolid;
    canvas.Brush().Style = bsSolid;
    const TPositions& p = positions_;
    // 4. Plot area.
    canvas.Brush().Color = colors_.GraphBkGnd();
    // Rectangles are given as left, top, right, bottom, so the plot area is bounded by the four
    // margins.
    canvas.FillRect({p.XAxisLeft(), p.YAxisTop(), w - p.XAxisRight(), h - p.YAxisBottom()});
    // 5. Margins.
    canvas.Brush().Color = colors_.AxisBkGnd();
    canvas.FillRect({0, 0, p.XAxisLeft(), h});
    canvas.FillRect({p.XAxisLeft(), 0, w, p.YAxisTop()});
    canvas.FillRect({0, h - p.YAxisBottom(), w, h});
    canvas.FillRect({w - p.XAxisRight(), p.YAxisTop(), w, h - p.YAxisBottom()});
    // 6. Frame.
    canvas.Brush().Color = platform::clGray;
    canvas.FrameRect({0, 0, w, h});
    canvas.Brush().Color = platform::clWhite;
    canvas.FrameRect({1, 1, w - 1, h - 1});
    // 7.
    canvas.Brush().Style = bsClear;
    // 8. Graph title.
    if (!graph_title_.isEmpty()) {
      canvas.Font() = fonts_.GraphTitle();
      // A TitleLeft of 0 centres the title across the widget; any other value is used as its left
      // edge.
      const int x = p.TitleLeft() != 0 ? p.TitleLeft() : w / 2 - canvas.TextWidth(graph_title_) / 2;
      canvas.TextOut(x, p.TitleTop(), graph_title_);
    }
    // 9.
    DrawXAxis(canvas);
    DrawYAxis(canvas);
    // 10. Clip.
    const int left = p.XAxisLeft();
    const int top = p.YAxisTop();
    // The +1 on right and bottom keeps the plot's edge lines inside the clip.
    const int right = w - p.XAxisRight() + 1;
    const int bottom = h - p.YAxisBottom() + 1;
    canvas.SetClipRegion(QRegion(left, top, std::max(right - left, 0), std::max(bottom - top, 0)));
    // 11. Curves.
    for (const auto& curve : curves_) {
      // Disabled curves and empty curves draw nothing at all, including their texts and marks.
      if (!curve->Enabled || curve->Points.empty()) continue;
      canvas.Pen().Color = curve->Color;
      canvas.Pen().Style = curve->PenStyle;
      canvas.Pen().Width = curve->Width;
      // Segments are cut a little outside the clip, so far-off points neither
      // cost time nor change what is seen.
      const double margin = curve->Width + 2.0;
      // Wide pens (solid, round caps) draw each connected run as one
      // polyline. Up to 3 pixels a bevel join differs from a round one by less
      // than a pixel and strokes in half the time; wider pens join round.
      const bool wide = curve->Width > 1 && curve->PenStyle != psClear;
      QPolygon run;
      auto flush = [&] {
        if (run.size() >= 2) {
          canvas.Painter().setPen(QPen(QColor(curve->Color.Red(), curve->Color.Green(), curve->Color.Blue()),
                                       curve->Width, Qt::SolidLine, Qt::RoundCap,
                                       curve->Width > 3 ? Qt::RoundJoin : Qt::BevelJoin));
          canvas.Painter().drawPolyline(run);
        }
        run.clear();
      };
      bool have_last = false;
      double lx = 0;
      double ly = 0;
      for (const TCurvePoint& pt : curve->Points) {
        const double sx = pt.X + curve->XOfs;
        const double sy = pt.Y + curve->YOfs;
        // A non-finite point is skipped without breaking the line: the previous finite point is
        // joined straight to the next one.
        if (!std::isfinite(sx) || !std::isfinite(sy)) continue;
        const double px = XAxisPixel(sx);
        const double py = YAxisPixel(sy);
        if (have_last) {
          double x0 = lx, y0 = ly, x1 = px, y1 = py;
          // Each segment is clipped to the plot area widened by margin (for example, 5 pixels for
          // a 3-pixel pen). A segment lying entirely outside draws nothing.
          if (platform::ClipSegment(x0, y0, x1, y1, left - margin, top - margin, right + margin, bottom + margin)) {
            const QPoint from(Round(x0), Round(y0));
            const QPoint to(Round(x1), Round(y1));
            if (wide) {
              // A segment whose start is not the run's last point starts a new polyline, because
              // clipping cut the line or rounding moved it. An end that rounds onto the last point
              // is dropped.
              if (run.isEmpty() || run.last() != from) {
                flush();
                run << from;
              }
              if (to != run.last()) run << to;
            } else {
              // Thin pens and any psClear pen draw each segment through the canvas pen, so the
              // curve's pen style applies.
              canvas.MoveTo(from.x(), from.y());
              canvas.LineTo(to.x(), to.y());
            }
          }
        }
        lx = px;
        ly = py;
        have_last = true;
      }
      flush();
      double x = 0;
      double y = 0;
      // Texts are drawn after the curve's lines and marks after the texts, so marks end on top.
      // Each curve finishes its decorations before the next curve starts.
      for (const TCurveText& text : curve->Texts) {
        if (!curve->ShownPoint(text.Point, x, y)) continue;  // no such point: not drawn
        canvas.Font() = curve->Font;
        canvas.Font().SetColor(text.Color);
        canvas.Brush().Style = bsClear;
        canvas.TextOut(XAxisPixel(x) + text.DX, YAxisPixel(y) + text.DY, text.Text);
      }
      for (const TCurveMark& mark : curve->Marks) {
        if (!curve->ShownPoint(mark.Point, x, y)) continue;
        DrawMark(canvas, mark.Type, mark.Color, curve->MarkSize, XAxisPixel(x), YAxisPixel(y));
      }
    }
    // 12., 13.
    canvas.ClearClipRegion();
    canvas.Pen().Style = psSolid;
  }
  // 14. The widget copies the back buffer when it paints.
  update();
  // 15.
  if (marker_wanted) DrawMarkBox();
  painting_ = false;
}

// Walks SubTickCount()+1 sub-tick positions. hh counts sub ticks from the minimum when the origin
// is above 0, and otherwise back from the maximum, offset by the tick shift. A tick is main when
// hh is a multiple of the sub tick count. k counts main ticks passed, visible or not, to give each
// label its value. x_ticks_ is rebuilt with every visible tick.
void TXYGraph::DrawXAxis(TCanvas& canvas) {
  TAxis& axis = x_axis_;
  const TPositions& p = positions_;
  const int w = width();
  const int h = height();
  const int s = axis.SubTicks();
  const double pps = axis.PixelsPerSubTick();
  int o = axis.Origin();
  const int y0 = h - p.YAxisBottom();
  x_ticks_.clear();
  canvas.Font() = fonts_.AxisScale();
  canvas.Pen().Color = colors_.TickColor();
  // Normalizing may shift the axis range and tick shift, so it runs before those are read below.
  const bool up = NormalizePan(axis, s, pps, o);
  const int shift = axis.SubTickShift();
  const int count = axis.SubTickCount();
  int k = 0;
  for (int i = 0; i <= count; ++i) {
    // Example with 10 sub ticks, 5 per main tick, shift 2 and origin above 0: i = 0 gives hh = -2,
    // a sub tick left of the minimum, and the first main tick is hh = 0 at the minimum, labelled
    // Min(). With no shift and origin at or below 0, i = 0 gives hh = 10 at the maximum, labelled
    // Max().
    const int hh = up ? i - shift : count - shift - i;
    const int u = p.XAxisLeft() + o + Round(hh * pps);
    const bool main = hh % s == 0;
    // Only ticks inside the plot's horizontal extent are drawn and recorded.
    if (p.XAxisLeft() <= u && u <= w - p.XAxisRight()) {
      TTickLayout tick;
      tick.Pixel = u;
      tick.Main = main;
      canvas.MoveTo(u, y0);
      // Grid lines switch the pen colour and restore the tick colour afterwards, so later ticks
      // keep their colour.
      if (!main) {
        canvas.LineTo(u, y0 + axis.SubTickLen());
        if (axis.ShowSubGrid()) {
          canvas.Pen().Color = colors_.SubGridColor();
          canvas.MoveTo(u, p.YAxisTop());
          canvas.LineTo(u, h - p.YAxisBottom());
          canvas.Pen().Color = colors_.TickColor();
        }
      } else {
        canvas.LineTo(u, y0 + axis.MainTickLen());
        const double value = up ? axis.Min() + k * axis.MainStep() : axis.Max() - k * axis.MainStep();
        tick.Label = TickLabel(axis, value);
        const int lw = canvas.TextWidth(tick.Label);
        // Labels are centred under the tick and hang from the end of the main tick.
        const int lx = u - lw / 2;
        const int ly = y0 + axis.MainTickLen();
        canvas.TextOut(lx, ly, tick.Label);
        tick.LabelRect = QRect(lx, ly, lw, canvas.TextHeight(tick.Label));
        if (axis.ShowMainGrid()) {
          canvas.Pen().Color = colors_.MainGridColor();
          canvas.MoveTo(u, p.YAxisTop());
          canvas.LineTo(u, h - p.YAxisBottom());
          canvas.Pen().Color = colors_.TickColor();
        }
      }
      x_ticks_.push_back(tick);
    }
    if (main) ++k;
  }
  canvas.Pen().Color = colors_.GraphBkGnd();
  canvas.MoveTo(p.XAxisLeft(), y0);
  canvas.LineTo(w - p.XAxisRight(), y0);
  canvas.MoveTo(p.XAxisLeft(), p.YAxisTop());
  canvas.LineTo(w - p.XAxisRight(), p.YAxisTop());
  canvas.Font() = fonts_.AxisTitle();
  const int tw = canvas.TextWidth(axis.Title());
  // The title is centred on the axis length and placed XAxisTitle pixels above the widget's
  // bottom.
  canvas.TextOut(p.XAxisLeft() + axis.Length() / 2 - tw / 2, h - p.XAxisTitle(), axis.Title());
}

// Follows the same walk as DrawXAxis, but offsets grow upward from the plot bottom and the pan
// origin is subtracted, matching DoPan's inverted y.
void TXYGraph::DrawYAxis(TCanvas& canvas) {
  TAxis& axis = y_axis_;
  const TPositions& p = positions_;
  const int w = width();
  const int h = height();
  const int s = axis.SubTicks();
  const double pps = axis.PixelsPerSubTick();
  int o = axis.Origin();
  const int bottom = h - p.YAxisBottom();
  y_ticks_.clear();
  canvas.Font() = fonts_.AxisScale();
  canvas.Pen().Color = colors_.TickColor();
  // The height of "0" is used to centre every label vertically on its tick.
  const int th = canvas.TextHeight(QStringLiteral("0"));
  const bool up = NormalizePan(axis, s, pps, o);
  const int shift = axis.SubTickShift();
  const int count = axis.SubTickCount();
  int k = 0;
  for (int i = 0; i <= count; ++i) {
    const int hh = up ? i - shift : count - shift - i;
    const int v = bottom - Round(hh * pps) - o;
    const bool main = hh % s == 0;
    if (p.YAxisTop() <= v && v <= bottom) {
      TTickLayout tick;
      tick.Pixel = v;
      tick.Main = main;
      canvas.MoveTo(p.XAxisLeft(), v);
      if (!main) {
        canvas.LineTo(p.XAxisLeft() - axis.SubTickLen(), v);
        if (axis.ShowSubGrid()) {
          canvas.Pen().Color = colors_.SubGridColor();
          canvas.MoveTo(p.XAxisLeft(), v);
          canvas.LineTo(w - p.XAxisRight(), v);
          canvas.Pen().Color = colors_.TickColor();
        }
      } else {
        canvas.LineTo(p.XAxisLeft() - axis.MainTickLen(), v);
        const double value = up ? axis.Min() + k * axis.MainStep() : axis.Max() - k * axis.MainStep();
        tick.Label = TickLabel(axis, value);
        const int lw = canvas.TextWidth(tick.Label);
        // Labels are right-aligned against the end of the main tick.
        const int lx = p.XAxisLeft() - axis.MainTickLen() - lw;
        const int ly = v - th / 2;
        canvas.TextOut(lx, ly, tick.Label);
        tick.LabelRect = QRect(lx, ly, lw, th);
        // No main grid line is drawn on the plot's top or bottom edge.
        if (axis.ShowMainGrid() && v != p.YAxisTop() && v != bottom) {
          canvas.Pen().Color = colors_.MainGridColor();
          canvas.MoveTo(p.XAxisLeft(), v);
          canvas.LineTo(w - p.XAxisRight(), v);
          canvas.Pen().Color = colors_.TickColor();
        }
      }
      y_ticks_.push_back(tick);
    }
    if (main) ++k;
  }
  canvas.Pen().Color = colors_.GraphBkGnd();
  canvas.MoveTo(p.XAxisLeft(), bottom);
  canvas.LineTo(p.XAxisLeft(), p.YAxisTop() - 1);
  canvas.MoveTo(w - p.XAxisRight(), bottom);
  canvas.LineTo(w - p.XAxisRight(), p.YAxisTop() - 1);
  canvas.Font() = fonts_.AxisTitle();
  const int tw = canvas.TextWidth(axis.Title());
  // Turned a quarter turn counter-clockwise, the text runs upward from its start point, so
  // starting tw/2 below the axis middle centres it. Example: bottom 260, length 220 and width 60
  // start at y 180 and end at 120, around the middle at 150.
  TextOutRotate(canvas, p.YAxisTitle(), bottom - axis.Length() / 2 + tw / 2, 900, axis.Title());
}

// save and restore keep the translation and rotation away from later drawing on this painter.
void TXYGraph::TextOutRotate(TCanvas& canvas, int x, int y, int angle, const QString& text) {
  QPainter& painter = canvas.Painter();
  painter.save();
  painter.translate(x, y);
  // Tenths of a degree counter-clockwise; Qt turns clockwise.
  painter.rotate(-angle / 10.0);
  canvas.TextOut(0, 0, text);
  painter.restore();
}

// size is a half extent: a box spans size pixels each way around the point. The circle's bounding
// box reaches 2 pixels further on the right and bottom, and the cross is two diagonals. Other mark
// types draw nothing.
void TXYGraph::DrawMark(TCanvas& canvas, TMarkType type, TColor color, int size, int x, int y) {
  const int s = size;
  canvas.Pen().Color = color;
  canvas.Brush().Style = bsClear;
  switch (type) {
    case mtBox:
      canvas.Polyline({{x - s, y - s}, {x + s, y - s}, {x + s, y + s}, {x - s, y + s}, {x - s, y - s}});
      break;
    case mtCircle:
      canvas.Ellipse(x - s, y - s, x + s + 2, y + s + 2);
      break;
    case mtCross:
      canvas.MoveTo(x - s + 1, y - s + 1);
      canvas.LineTo(x + s, y + s);
      canvas.MoveTo(x + s - 1, y - s + 1);
      canvas.LineTo(x - s, y + s);
      break;
    default:
      break;
  }
}

// The marker is a 7 by 7 square centred on the cursor pixel, from px-3 to px+3. paintEvent draws
// it over the back buffer, never into it, so only its area needs repainting. A cross marks the
// measuring cursor and a box marks a hit point.
void TXYGraph::DrawMarkBox() {
  if (marker_shown_) ClearMarkBox();
  const int px = XAxisPixel(cursor_x_);
  const int py = YAxisPixel(cursor_y_);
  marker_rect_ = QRect(px - 3, py - 3, 7, 7);
  marker_cross_ = mode_ == gmCursor;
  marker_shown_ = true;
  update(marker_rect_);
}

// Repainting the marker's area without the marker brings back the back buffer's pixels beneath it.
void TXYGraph::ClearMarkBox() {
  if (!marker_shown_) return;
  marker_shown_ = false;
  update(marker_rect_);
}

// Copies the back buffer, then draws the marker in white, clipped to the plot area so it does not
// spill onto the margins.
void TXYGraph::paintEvent(QPaintEvent* /*event*/) {
  QPainter painter(this);
  if (!back_buffer_.isNull()) painter.drawImage(0, 0, back_buffer_);
  if (!marker_shown_) return;
  TCanvas canvas(painter);
  const TPositions& p = positions_;
  canvas.SetClipRegion(QRegion(p.XAxisLeft(), p.YAxisTop(), width() - p.XAxisRight() - p.XAxisLeft(),
                               height() - p.YAxisBottom() - p.YAxisTop()));
  canvas.Pen().Color = platform::clWhite;
  canvas.Brush().Color = platform::clWhite;
  const TRect r{marker_rect_.left(), marker_rect_.top(), marker_rect_.left() + 7, marker_rect_.top() + 7};
  if (marker_cross_) {
    canvas.MoveTo(r.Left + 1, r.Top + 1);
    canvas.LineTo(r.Right, r.Bottom);
    canvas.MoveTo(r.Right - 1, r.Top + 1);
    canvas.LineTo(r.Left, r.Bottom);
  } else {
    canvas.FrameRect(r);
  }
  canvas.ClearClipRegion();
}

// ---------------------------------------------------------------- mouse

double TXYGraph::ValueX(int x) const { return x_axis_.Value(x - positions_.XAxisLeft()); }

// Inverts YAxisPixel without rounding; ValueX does the same for XAxisPixel.
double TXYGraph::ValueY(int y) const { return y_axis_.Value(height() - y - positions_.YAxisBottom()); }

// On a left press, a hit shows the position readout; otherwise a zero pan repaints and shows the
// pan mode. Then the mode acts: move starts dragging, insert adds a point, delete removes the hit
// point, and cursor anchors the measuring cursor. A right press glides the centre to the click.
void TXYGraph::mousePressEvent(QMouseEvent* event) {
  TPanel::mousePressEvent(event);
  const int x = event->position().toPoint().x();
  const int y = event->position().toPoint().y();
  last_mouse_ = {x, y};
  if (event->button() == Qt::LeftButton) {
    if (hit_) {
      DoMouse(x, y);
    } else {
      DoPan(0, 0);
    }
    switch (mode_) {
      case gmMove:
        DoMove(0, 0);
        break;
      case gmInsert:
        if (hit_) {
          cursor_x_ = ValueX(x);
          cursor_y_ = ValueY(y);
          // The new point takes index hit_point_, so it lies before the point that was hit, at the
          // mouse position converted to axis values.
          InsertPoint(hit_curve_, hit_point_, cursor_x_, cursor_y_);
          Paint();
        }
        break;
      case gmDelete:
        if (hit_) {
          DeletePoint(hit_curve_, hit_point_);
          Paint();
        }
        break;
      case gmCursor:
        SetMeasureCursor(x, y);
        break;
      default:
        break;
    }
  } else if (event->button() == Qt::RightButton) {
    const double cx = x_axis_.GetCenter();
    const double cy = y_axis_.GetCenter();
    const double vx = ValueX(x);
    const double vy = ValueY(y);
    const double step_x = std::abs(cx - vx) / 10;
    const double step_y = std::abs(cy - vy) / 10;
    // Ten painted steps glide the centre to the clicked value: centre 5 and a click at 8 give
    // steps of 0.3, ending at 8.
    for (int i = 1; i <= 10; ++i) {
      x_axis_.SetCenter(cx > vx ? cx - i * step_x : cx + i * step_x);
      y_axis_.SetCenter(cy > vy ? cy - i * step_y : cy + i * step_y);
      Paint();
    }
    // With no movement DoZoom only writes the zoom readouts and mode when the stored axis zoom is
    // 1, since a factor of exactly 1 changes no range.
    DoZoom(0, 0);
  }
}

void TXYGraph::mouseMoveEvent(QMouseEvent* event) {
  TPanel::mouseMoveEvent(event);
  const int x = event->position().toPoint().x();
  const int y = event->position().toPoint().y();
  const int dx = x - last_mouse_.x();
  const int dy = y - last_mouse_.y();
  // Holding Shift keeps the current hit in CheckCurvePoints while the mouse moves on.
  shift_ = (event->modifiers() & Qt::ShiftModifier) != 0;
  if (event->buttons() & Qt::LeftButton) {
    if (!hit_) DoPan(dx, dy);
    if (mode_ == gmMove) {
      DoMove(dx, dy);
    } else if (mode_ == gmCursor) {
      DoMeasureCursor(x, y);
    }
  } else if (event->buttons() & Qt::RightButton) {
    DoZoom(dx, dy);
  } else {
    // With no button held, the edit modes run the hit test under the pointer.
    if (mode_ == gmMove || mode_ == gmInsert || mode_ == gmDelete) DoCheckCP(x, y);
    if (mode_ == gmCursor) {
      DoMeasureCursor(x, y);
    } else if (mode_ == gmNone && prev_point_ >= 0) {
      // For ordinary data the far-off position leaves no point within tolerance, so a hit left
      // over from an edit mode is cleared along with its readouts.
      DoCheckCP(std::numeric_limits<std::int32_t>::max(), std::numeric_limits<std::int32_t>::max());
    } else if (!hit_) {
      DoMouse(x, y);
    }
  }
  // Readout edits stay enabled while curves pan, and follow the hit in move mode.
  if (curve_pan_) {
    SetEditEnable(true);
  } else if (mode_ == gmMove) {
    SetEditEnable(hit_);
  }
  last_mouse_ = {x, y};
}

void TXYGraph::mouseReleaseEvent(QMouseEvent* event) { TPanel::mouseReleaseEvent(event); }

void TXYGraph::mouseDoubleClickEvent(QMouseEvent* event) {
  TPanel::mouseDoubleClickEvent(event);
  DblClicked();
}

// A graph pan shifts the origins in pixels, subtracting y because screen y grows downward. A curve
// pan converts pixels to units: 10 pixels at 0.05 units per pixel shift each checked curve by 0.5.
void TXYGraph::DoPan(int dx, int dy) {
  if (!curve_pan_) {
    OutMode(QStringLiteral("Pan: Graph"));
    SetEditEnable(false);
    if (dx != 0) x_axis_.SetOrigin(x_axis_.Origin() + dx);
    if (dy != 0) y_axis_.SetOrigin(y_axis_.Origin() - dy);
    Paint();
  } else {
    OutMode(QStringLiteral("Pan: Curves"));
    SetEditEnable(true);
    ChangeCurveOfs(dx * x_axis_.UnitsPerPixel(), -dy * y_axis_.UnitsPerPixel(), true);
  }
}

void TXYGraph::DoZoom(int dx, int dy) {
  const double xr = x_axis_.Max() - x_axis_.Min();
  const double yr = y_axis_.Max() - y_axis_.Min();
  const double x_zoom = xr == 0 ? 1 : (x_axis_.OrgMax() - x_axis_.OrgMin()) / xr;
  const double y_zoom = yr == 0 ? 1 : (y_axis_.OrgMax() - y_axis_.OrgMin()) / yr;
  // Dragging right gives 0.98 and narrows x. For y the sign is turned at zy, so dragging up
  // narrows and dragging down widens.
  const double dzx = dx > 0 ? -0.02 : dx < 0 ? 0.02 : 0;
  const double dzy = dy > 0 ? -0.02 : dy < 0 ? 0.02 : 0;
  // A narrowing factor (below 1) continues only while the ratio is below max_zoom_, and a widening
  // one only while it is above 1/max_zoom_; a factor of exactly 1 changes nothing.
  auto allowed = [this](double z, double zoom) {
    return (z < 1 && zoom < max_zoom_) || (z > 1 && zoom > 1 / max_zoom_);
  };
  // Aspect mode zooms both axes by the same factor taken from the x drag, keeping their ratio.
  if (aspect_) {
    OutMode(QStringLiteral("Zoom: Aspect"));
    OutXY(x_zoom, x_zoom);
    const double z = x_axis_.Zoom() + dzx;
    if (allowed(z, x_zoom)) {
      x_axis_.SetZoom(z);
      y_axis_.SetZoom(z);
      Paint();
    }
  } else {
    OutMode(QStringLiteral("Zoom: Free"));
    OutXY(x_zoom, y_zoom);
    const double z = x_axis_.Zoom() + dzx;
    if (allowed(z, x_zoom)) x_axis_.SetZoom(z);
    // Free mode also starts y from the x axis's stored zoom.
    const double zy = x_axis_.Zoom() - dzy;
    if (allowed(zy, y_zoom)) y_axis_.SetZoom(zy);
    Paint();
  }
}

void TXYGraph::DoMouse(int x, int y) {
  OutMode(mode_ == gmCursor ? QStringLiteral("Mouse: Cursor") : QStringLiteral("Mouse: Position"));
  OutXY(ValueX(x), ValueY(y));
}

// Clearing hit_ makes DrawMarkBox show the cursor, as a cross, at the clicked value rather than at
// a hit point.
void TXYGraph::SetMeasureCursor(int x, int y) {
  ClearMarkBox();
  OutMode(QStringLiteral("Mouse: Cursor"));
  OutXY(0, 0);
  hit_ = false;
  cursor_x_ = ValueX(x);
  cursor_y_ = ValueY(y);
  DrawMarkBox();
}

// The readout is the distance from the anchored cursor, in axis units.
void TXYGraph::DoMeasureCursor(int x, int y) { OutXY(ValueX(x) - cursor_x_, ValueY(y) - cursor_y_); }

// CheckCurvePoints set the cursor to the hit point's displayed position. Moving adds pixel deltas
// converted to units, with y inverted, and ChangePoint stores the result less the curve offsets,
// so the point follows the mouse.
void TXYGraph::DoMove(int dx, int dy) {
  if (!hit_) return;
  cursor_x_ += dx * x_axis_.UnitsPerPixel();
  cursor_y_ -= dy * y_axis_.UnitsPerPixel();
  ChangePoint(hit_curve_, hit_point_, cursor_x_, cursor_y_);
  OutXY(cursor_x_, cursor_y_);
  OutMode(QStringLiteral("Edit: Move"));
  Paint();
}

// Converts widget coordinates to pixel offsets from the axis corner with y upward, computed in 64
// bits and clamped to int32. Readouts change only when the hit curve or point differs from the
// last one reported, held in prev_curve_ and prev_point_, where -1 means nothing is reported.
void TXYGraph::DoCheckCP(int x, int y) {
  const std::int64_t px = static_cast<std::int64_t>(x) - positions_.XAxisLeft();
  const std::int64_t py = static_cast<std::int64_t>(height()) - y - positions_.YAxisBottom();
  constexpr std::int64_t lo = std::numeric_limits<std::int32_t>::min();
  constexpr std::int64_t hi = std::numeric_limits<std::int32_t>::max();
  CheckCurvePoints(static_cast<int>(std::clamp(px, lo, hi)), static_cast<int>(std::clamp(py, lo, hi)));
  if (hit_) {
    if (hit_curve_ != prev_curve_ || hit_point_ != prev_point_) {
      const TCurve& curve = *curves_[static_cast<size_t>(hit_curve_)];
      OutXY(cursor_x_, cursor_y_);
      OutCurve(curve.Name);
      OutItem(hit_point_);
      OutColor(curve.Color);
      prev_curve_ = hit_curve_;
      prev_point_ = hit_point_;
      double nx = 0;
      double ny = 0;
      // The angle is shown only when the hit point has a next point.
      if (curve.ShownPoint(hit_point_ + 1, nx, ny)) OutAngle(Angle(cursor_x_, cursor_y_, nx, ny));
    }
  } else {
    OutCurve(QString());
    OutItem(-1);
    OutColor(colors_.GraphBkGnd());
    // 9.9e18 is above OutAngle's 9.9e16 threshold, so the angle readout is blanked.
    OutAngle(9.9e18);
    prev_curve_ = -1;
    prev_point_ = -1;
  }
}

void TXYGraph::CheckCurvePoints(int px, int py) {
  ClearMarkBox();
  // While Shift is held the previous hit is kept and only the marker is redrawn.
  const bool keep = shift_ && hit_ && hit_curve_ < CurveCount();
  if (!keep) {
    const double mx = x_axis_.Value(px);
    const double my = y_axis_.Value(py);
    // A point counts as hit when it lies within 10 pixels on both axes, converted to units; at
    // 0.05 units per pixel that is 0.5.
    const double tx = 10 * x_axis_.UnitsPerPixel();
    const double ty = 10 * y_axis_.UnitsPerPixel();
    hit_ = false;
    for (std::int32_t c = 0; c < CurveCount(); ++c) {
      const TCurve& curve = *curves_[static_cast<size_t>(c)];
      if (!curve.Enabled) continue;
      for (std::int32_t i = 0; i < static_cast<std::int32_t>(curve.Points.size()); ++i) {
        double x = 0;
        double y = 0;
        curve.ShownPoint(i, x, y);
        const double dx = std::abs(mx - x);
        const double dy = std::abs(my - y);
        // After the first point within tolerance, a later point replaces it when it is nearer the
        // mouse in x while within tolerance in y, or nearer in y while within tolerance in x.
        // cursor_x_ and cursor_y_ hold the current best. Example: with the best point 0.3 off in
        // x, a later point 0.1 off in x and 0.4 off in y takes over.
        const bool take = !hit_ ? (dx < tx && dy < ty)
                                : ((std::abs(mx - cursor_x_) > dx && dy < ty) ||
                                   (std::abs(my - cursor_y_) > dy && dx < tx));
        if (take) {
          hit_ = true;
          cursor_x_ = x;
          cursor_y_ = y;
          hit_curve_ = c;
          hit_point_ = i;
        }
      }
    }
  }
  if (hit_) DrawMarkBox();
}

// Returns the degrees of the segment's slope from atan, so the result lies within -90..90. A
// vertical segment gives 0, and the sign flips when the second point lies to the left: (0,0) to
// (1,1) gives 45, and so does (0,0) to (-1,1).
double TXYGraph::Angle(double x1, double y1, double x2, double y2) {
  if (x2 == x1) return 0;
  const double a = std::atan((y2 - y1) / (x2 - x1)) * 180.0 / M_PI;
  return x2 < x1 ? -a : a;
}

// Keeps the bound check box in step; setChecked does not emit clicked, so DoCheckBoxClick does not
// run.
void TXYGraph::ShowHintPanel(bool visible) {
  hint_panel_->setVisible(visible);
  if (QCheckBox* box = controls_->CheckBox(TControls::HintPanel)) box->setChecked(visible);
}

// ---------------------------------------------------------------- bound controls

QWidget* TControls::Control(int index) const {
  // Each getter returns null for an index outside its slot array.
  return index >= 0 && index < kOutputs ? outputs_[static_cast<size_t>(index)].data() : nullptr;
}
QLineEdit* TControls::Edit(int index) const {
  return index >= 0 && index < kEdits ? edits_[static_cast<size_t>(index)].data() : nullptr;
}
QAbstractButton* TControls::Button(int index) const {
  return index >= 0 && index < kButtons ? buttons_[static_cast<size_t>(index)].data() : nullptr;
}
QRadioButton* TControls::RadioButton(int index) const {
  return index >= 0 && index < kRadios ? radios_[static_cast<size_t>(index)].data() : nullptr;
}
QCheckBox* TControls::CheckBox(int index) const {
  return index >= 0 && index < kChecks ? checks_[static_cast<size_t>(index)].data() : nullptr;
}
QListWidget* TControls::ListBox(int index) const {
  return index >= 0 && index < kLists ? lists_[static_cast<size_t>(index)].data() : nullptr;
}

void TControls::SetControl(int index, QWidget* control) {
  if (index < 0 || index >= kOutputs) return;
  outputs_[static_cast<size_t>(index)] = control;
}

// The graph filters the edit's events so its focus loss reaches eventFilter; an edit replaced by
// another one stops being filtered.
void TControls::SetEdit(int index, QLineEdit* edit) {
  if (index < 0 || index >= kEdits) return;
  auto& slot = edits_[static_cast<size_t>(index)];
  if (edit != nullptr) {
    if (slot && slot != edit) slot->removeEventFilter(graph_);
    edit->installEventFilter(graph_);  // runs the exit handler on focus loss
  }
  slot = edit;
}

// Each slot keeps one connection, dropped before a new one is made, so rebinding does not run the
// handler twice. The graph is the context object, so the connection ends with the graph. The
// lambda passes the button itself as the sender.
void TControls::SetButton(int index, QAbstractButton* button) {
  if (index < 0 || index >= kButtons) return;
  buttons_[static_cast<size_t>(index)] = button;
  if (button == nullptr) return;
  auto& link = button_links_[static_cast<size_t>(index)];
  QObject::disconnect(link);
  TXYGraph* graph = graph_;
  link = QObject::connect(button, &QAbstractButton::clicked, graph, [graph, button] { graph->DoButtonClick(button); });
}

void TControls::SetRadioButton(int index, QRadioButton* button) {
  if (index < 0 || index >= kRadios) return;
  radios_[static_cast<size_t>(index)] = button;
  if (button == nullptr) return;
  auto& link = radio_links_[static_cast<size_t>(index)];
  QObject::disconnect(link);
  TXYGraph* graph = graph_;
  link = QObject::connect(button, &QAbstractButton::clicked, graph,
                          [graph, button] { graph->DoRadioButtonClick(button); });
}

void TControls::SetCheckBox(int index, QCheckBox* box) {
  if (index < 0 || index >= kChecks) return;
  checks_[static_cast<size_t>(index)] = box;
  if (box == nullptr) return;
  auto& link = check_links_[static_cast<size_t>(index)];
  QObject::disconnect(link);
  TXYGraph* graph = graph_;
  link = QObject::connect(box, &QAbstractButton::clicked, graph, [graph, box] { graph->DoCheckBoxClick(box); });
}

// itemChanged also fires on check-state changes, and the handler rereads every row each time.
void TControls::SetListBox(int index, QListWidget* box) {
  if (index < 0 || index >= kLists) return;
  lists_[static_cast<size_t>(index)] = box;
  if (box == nullptr) return;
  auto& link = list_links_[static_cast<size_t>(index)];
  QObject::disconnect(link);
  TXYGraph* graph = graph_;
  link = QObject::connect(box, &QListWidget::itemChanged, graph, [graph, box] { graph->DoListBoxClickCheck(box); });
}

// Reads at most kStr32Length characters and turns the first comma into a dot, so "1,5" reads as
// 1.5. Returns TryStrToFloat's result.
bool AtoF(const QString& text, double& value) {
  QString t = text.left(kStr32Length);
  const auto comma = t.indexOf(QLatin1Char(','));
  if (comma >= 0) t[comma] = QLatin1Char('.');
  return platform::TryStrToFloat(t.toLatin1().toStdString(), value, '.');
}

namespace {

// Captions of the output classes; false when the control is none of them.
bool WriteCaption(QWidget* control, const QString& text) {
  if (auto* panel = qobject_cast<TPanel*>(control)) {
    panel->SetCaption(text);
    return true;
  }
  if (auto* label = qobject_cast<QLabel*>(control)) {
    label->setText(text);
    return true;
  }
  return false;
}

QString Fixed3(double v) {
  return QString::fromLatin1(platform::FloatToStrF(v, platform::TFloatFormat::ffFixed, 7, 3));
}

}  // namespace

void TXYGraph::OutMode(const QString& text) {
  if (QWidget* c = controls_->Control(TControls::Mode)) WriteCaption(c, text);
}

void TXYGraph::OutCurve(const QString& name) {
  if (QWidget* c = controls_->Control(TControls::Curve)) WriteCaption(c, name);
}

void TXYGraph::OutItem(std::int32_t index) {
  // A negative index blanks the item readout.
  if (QWidget* c = controls_->Control(TControls::Item)) WriteCaption(c, index < 0 ? QString() : QString::number(index));
}

// A label shows the colour only when it fills its background from the palette, which is why
// setAutoFillBackground is set.
void TXYGraph::OutColor(TColor color) {
  QWidget* c = controls_->Control(TControls::Color);
  if (c == nullptr) return;
  if (auto* panel = qobject_cast<TPanel*>(c)) {
    panel->SetColor(color);
  } else if (auto* label = qobject_cast<QLabel*>(c)) {
    QPalette pal = label->palette();
    pal.setColor(QPalette::Window, QColor(color.Red(), color.Green(), color.Blue()));
    label->setPalette(pal);
    label->setAutoFillBackground(true);
  }
}

// Line edits get the text directly, while panels and labels get it as a caption; values are shown
// with 3 decimals.
void TXYGraph::OutXY(double x, double y) {
  const std::pair<int, double> outs[] = {{TControls::XOut, x}, {TControls::YOut, y}};
  for (const auto& [index, v] : outs) {
    QWidget* c = controls_->Control(index);
    if (c == nullptr) continue;
    if (auto* edit = qobject_cast<QLineEdit*>(c)) {
      edit->setText(Fixed3(v));
    } else {
      WriteCaption(c, Fixed3(v));
    }
  }
}

void TXYGraph::OutAngle(double angle) {
  // Angles above 9.9e16 are the "none" value from DoCheckCP and blank the field.
  if (QWidget* c = controls_->Control(TControls::Angle)) WriteCaption(c, angle > 9.9e16 ? QString() : Fixed3(angle));
}

void TXYGraph::SetEditEnable(bool enabled) {
  for (int index : {TControls::XOut, TControls::YOut}) {
    if (QWidget* c = controls_->Control(index)) c->setEnabled(enabled);
  }
}

// Applies to each row checked in the pan list, row i being curve i, and skips disabled curves. A
// value at or below -9.99e15 leaves that offset alone, which lets the edit handlers set one axis
// only. relative adds to the offset; otherwise the value replaces it. Each SetXOfs and SetYOfs
// paints, and the readout ends with the last changed curve's offsets.
void TXYGraph::ChangeCurveOfs(double dx, double dy, bool relative) {
  QListWidget* pan = controls_->ListBox(TControls::PanListBox);
  if (pan == nullptr) return;
  for (int i = 0; i < pan->count(); ++i) {
    TCurve* curve = Curve(i);
    if (pan->item(i)->checkState() != Qt::Checked || curve == nullptr || !curve->Enabled) continue;
    if (dx > -9.99e15) SetXOfs(i, relative ? curve->XOfs + dx : dx);
    if (dy > -9.99e15) SetYOfs(i, relative ? curve->YOfs + dy : dy);
    OutXY(curve->XOfs, curve->YOfs);
  }
}

// Rereads the hit point's displayed position first so the unchanged coordinate is current, then
// moves only x; ChangeCPy does the same for y.
void TXYGraph::ChangeCPx(double x) {
  if (mode_ != gmMove || !hit_ || Curve(hit_curve_) == nullptr) return;
  GetPoint(hit_curve_, hit_point_, cursor_x_, cursor_y_);
  ChangePoint(hit_curve_, hit_point_, x, cursor_y_);
  cursor_x_ = x;
  OutXY(x, cursor_y_);
  Paint();
}

void TXYGraph::ChangeCPy(double y) {
  if (mode_ != gmMove || !hit_ || Curve(hit_curve_) == nullptr) return;
  GetPoint(hit_curve_, hit_point_, cursor_x_, cursor_y_);
  ChangePoint(hit_curve_, hit_point_, cursor_x_, y);
  cursor_y_ = y;
  OutXY(cursor_x_, y);
  Paint();
}

// Focus loss on the X or Y input commits its value; the event still goes on to the base class.
bool TXYGraph::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::FocusOut) {
    if (watched == controls_->Edit(TControls::XIn)) DoXEditExit(watched);
    if (watched == controls_->Edit(TControls::YIn)) DoYEditExit(watched);
  }
  return TPanel::eventFilter(watched, event);
}

// A valid number sets the hit point's x (in move mode) and sets, as an absolute value, the X
// offset of every curve checked for panning. Text that does not parse does nothing.
void TXYGraph::DoXEditExit(QObject* sender) {
  auto* edit = qobject_cast<QLineEdit*>(sender);
  double v = 0;
  if (edit == nullptr || !AtoF(edit->text(), v)) return;
  ChangeCPx(v);
  ChangeCurveOfs(v, -9.9e16, false);
}

void TXYGraph::DoYEditExit(QObject* sender) {
  auto* edit = qobject_cast<QLineEdit*>(sender);
  double v = 0;
  if (edit == nullptr || !AtoF(edit->text(), v)) return;
  ChangeCPy(v);
  ChangeCurveOfs(-9.9e16, v, false);
}

void TXYGraph::DoButtonClick(QObject* sender) {
  if (sender == nullptr) return;
  // Clear drops all curves and the hit, empties the hint panel and both list boxes, restores the
  // default title, then resets the axes.
  if (sender == controls_->Button(TControls::Clear)) {
    curves_.clear();
    hit_ = false;
    hint_panel_->ClearLines();
    ShowHintPanel(false);
    SetGraphTitle(QStringLiteral("Graph-Title"));
    for (int i : {TControls::ViewListBox, TControls::PanListBox}) {
      if (QListWidget* box = controls_->ListBox(i)) box->clear();
    }
    Reset();
    Paint();
  } else if (sender == controls_->Button(TControls::OpenView) || sender == controls_->Button(TControls::OpenPan)) {
    const int which = sender == controls_->Button(TControls::OpenView) ? TControls::ViewListBox : TControls::PanListBox;
    if (QListWidget* box = controls_->ListBox(which)) {
      box->raise();
      // Raised first so the list shows above its siblings when it appears.
      box->setVisible(!box->isVisible());
    }
  } else if (sender == controls_->Button(TControls::Reset)) {
    Reset();
  }
}

// Radio index i selects mode i. A sender bound to no radio slot leaves the mode unchanged but
// still updates the edits' enabled state.
void TXYGraph::DoRadioButtonClick(QObject* sender) {
  for (int i = 0; i < TControls::kRadios; ++i) {
    if (sender != nullptr && sender == controls_->RadioButton(i)) mode_ = static_cast<TMode>(i);
  }
  SetEditEnable(mode_ == gmMove);
}

void TXYGraph::DoCheckBoxClick(QObject* sender) {
  auto* box = qobject_cast<QCheckBox*>(sender);
  if (box == nullptr) return;
  const bool on = box->isChecked();
  // The grid flags go through SetBoolean, which notifies each axis and so repaints through
  // OnChangePaint.
  if (box == controls_->CheckBox(TControls::AspectRatio)) {
    aspect_ = on;
  } else if (box == controls_->CheckBox(TControls::MainGrid)) {
    x_axis_.SetBoolean(0, on);
    y_axis_.SetBoolean(0, on);
  } else if (box == controls_->CheckBox(TControls::SubGrid)) {
    x_axis_.SetBoolean(1, on);
    y_axis_.SetBoolean(1, on);
  } else if (box == controls_->CheckBox(TControls::HintPanel)) {
    hint_panel_->setVisible(on);
  }
}

// In the view list, row i enables curve i, up to the smaller of the two counts, then the graph
// repaints. In the pan list, curve panning is on when any row is checked.
void TXYGraph::DoListBoxClickCheck(QObject* sender) {
  auto* box = qobject_cast<QListWidget*>(sender);
  if (box == nullptr) return;
  if (box == controls_->ListBox(TControls::ViewListBox)) {
    for (int i = 0; i < box->count() && i < CurveCount(); ++i) {
      curves_[static_cast<size_t>(i)]->Enabled = box->item(i)->checkState() == Qt::Checked;
    }
    Paint();
  } else if (box == controls_->ListBox(TControls::PanListBox)) {
    curve_pan_ = false;
    for (int i = 0; i < box->count(); ++i) curve_pan_ |= box->item(i)->checkState() == Qt::Checked;
    if (mode_ != gmMove) SetEditEnable(curve_pan_);
  }
}

// ---------------------------------------------------------------- hint panel

THintPanel::THintPanel(TXYGraph* graph) : TPanel(graph), graph_(graph) {
  setObjectName(QStringLiteral("HintPanel"));
  // Starts at (5,5) with no size until NewBounds has lines to fit.
  setGeometry(5, 5, 0, 0);
  setCursor(Qt::PointingHandCursor);
  Font().SetSize(8);
  Font().SetColor(platform::clBlack);
}

void THintPanel::Loaded() { TPanel::Loaded(); }

int THintPanel::NonEmptyLines(const QStringList& lines) {
  int n = 0;
  for (const QString& line : lines) n += line.isEmpty() ? 0 : 1;
  return n;
}

void THintPanel::SetLines(const QStringList& lines) {
  lines_ = lines;
  NewBounds();
  update();
}

// Width is the widest line plus 8 and height is 14 pixels per non-empty line plus 4, applied only
// for 1 to 10 non-empty lines; otherwise the size is kept. Example: 3 lines, the widest 80 pixels,
// give 88 by 46.
void THintPanel::NewBounds() {
  if (lines_.isEmpty()) return;
  const int n = NonEmptyLines(lines_);
  const QFontMetrics fm(Font().ToQFont());
  int w = 0;
  for (const QString& line : lines_) w = std::max(w, fm.horizontalAdvance(line));
  if (n >= 1 && n <= 10) resize(w + 8, n * 14 + 4);
}

// Draws the first n entries 14 pixels apart, n being the count of non-empty lines capped at 10.
void THintPanel::Paint(TCanvas& canvas) {
  TPanel::Paint(canvas);
  const int n = std::min(NonEmptyLines(lines_), 10);
  canvas.Brush().Style = bsClear;
  canvas.Font() = Font();
  for (int i = 0; i < n && i < lines_.size(); ++i) canvas.TextOut(2, 2 + 14 * i, lines_[i]);
}

// Pressing unanchors the panel so resizes do not move it while it is dragged. It also records the
// grab point and clears the graph's marker and hit.
void THintPanel::mousePressEvent(QMouseEvent* event) {
  TPanel::mousePressEvent(event);
  anchored_top_right_ = false;
  drag_start_ = event->position().toPoint();
  graph_->ClearMarkBox();
  graph_->ClearHit();
}

// The grab point is in panel coordinates, so moving by the pointer's offset from it keeps the same
// spot under the pointer.
void THintPanel::mouseMoveEvent(QMouseEvent* event) {
  TPanel::mouseMoveEvent(event);
  if (!(event->buttons() & Qt::LeftButton)) return;
  const QPoint p = event->position().toPoint();
  move(x() + p.x() - drag_start_.x(), y() + p.y() - drag_start_.y());
}

// Releasing anchors the panel at its new place, so resizeEvent keeps its distance from the right
// edge.
void THintPanel::mouseReleaseEvent(QMouseEvent* event) {
  TPanel::mouseReleaseEvent(event);
  anchored_top_right_ = true;
}

}  // namespace controls
