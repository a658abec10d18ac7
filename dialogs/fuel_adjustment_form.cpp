/*
 * Builds and runs the in-field fuel adjustment dialog. The constructor lays out a graph, a
 * three-value gauge, three trim track bars and three RPM edits. FormShow is queued once from the
 * first showEvent and reads the global trim record into these controls. Track bar moves go to
 * TrackBarChange, which updates the gauge and the kept trims. The RPM setters and whole-percent
 * trim changes redraw the curve through DrawCurve, which rebuilds the axes from Record's points
 * each time and draws nothing until show_curve_ is set. ApplySettings checks the typed points,
 * copies them and the bar positions into Record and writes it.
 */
#include "dialogs/fuel_adjustment_form.h"

#include <QLineEdit>
#include <QMetaObject>
#include <QPushButton>
#include <QSlider>

#include <algorithm>
#include <cmath>

#include "app/services/handler_guard.h"
#include "app/services/translate.h"
#include "controls/digital_gauge.h"
#include "controls/lmd_label.h"
#include "controls/xi_panel.h"
#include "controls/xy_graph.h"
#include "device/drivers/kor5.h"

namespace dialogs {
namespace {

// Track bar steps are in hundredths of a percent: an arrow key moves 0.1 %, a page 1 %, and a tick
// mark falls every 2.5 %.
constexpr int kTrackBarLine = 10;
constexpr int kTrackBarPage = 100;
constexpr int kTrackBarTick = 250;
constexpr std::uint32_t kLime = 0x00FF00;
// A signed 32-bit whole number, so a negative RPM entry still reads and the rules, not the field,
// report it.
constexpr TFieldFormat kRuleFormat{TFieldWidth::kS32, 0};

}  // namespace

TFormFuelAdjustment::TFormFuelAdjustment(QWidget* owner, map::TKorNetwork* network, device::TChanManager* channels)
    : TFormBaseConfig(owner, network, channels) {
  setObjectName(QStringLiteral("FormFuelAdjustment"));
  SetClientSize(kClientWidth, kClientHeight);
  setWindowTitle(QStringLiteral("In-Field Fuel Adjustment"));
  Record = device::TGlobalTrimConfig{};

  graph_ = new controls::TXYGraph(BackgroundPanel());
  graph_->setObjectName(QStringLiteral("XYGraph"));
  graph_->setGeometry(8, 8, 442, 290);
  graph_->SetGraphTitle(QString());
  graph_->XAxis().SetTitle(QStringLiteral("Engine RPM"));
  // Index 1 is the maximum and 0 the minimum, as in SetAxes; the axis runs from 0 to 10000 until
  // the record's points replace it.
  graph_->XAxis().SetFloat(1, 10000);
  graph_->XAxis().SetFloat(0, 0);
  graph_->XAxis().SetByte(4, 0);
  graph_->YAxis().SetTitle(QStringLiteral("Fuel Trim"));
  graph_->YAxis().SetFloat(0, GetTrimMin());
  graph_->YAxis().SetFloat(1, GetTrimMax());
  graph_->YAxis().SetByte(0, 8);
  graph_->YAxis().SetByte(1, 4);
  graph_->YAxis().SetByte(4, 0);
  for (controls::TAxis* axis : {&graph_->XAxis(), &graph_->YAxis()}) {
    axis->SetBoolean(0, true);
    axis->SetBoolean(1, true);
  }
  graph_->Loaded();
  // The user neither zooms nor edits the curve.
  graph_->SetMode(controls::gmNone);
  graph_->setEnabled(false);

  gauge_ = new controls::TDigitalGauge(BackgroundPanel());
  gauge_->setObjectName(QStringLiteral("DigitalGauge"));
  gauge_->setGeometry(8, 306, 280, 90);
  gauge_->SetNumIndicators(3);
  gauge_->SetNumDigits(3);
  gauge_->SetIndicatorStyle(controls::zo::isThin);
  gauge_->SetDigitForeColor(platform::TColor::FromValue(kLime));
  gauge_->SetDigitBackColor(platform::TColor::FromValue(0));
  gauge_->EditLabel()->SetCaption(QStringLiteral("In-Field Fuel Trims (%)"));
  QPalette white = gauge_->EditLabel()->palette();
  white.setColor(QPalette::WindowText, Qt::white);
  gauge_->EditLabel()->setPalette(white);
  gauge_->EditLabel()->SetFont3DStyle(controls::TLMDLabel::tdShadow);
  gauge_->EditLabel()->SetShadowColor(platform::TColor::FromValue(0));
  gauge_->SetPrecision(1);
  // The gauge shows no value until FormShow sets the track bars.
  for (int i = 0; i < 3; ++i) gauge_->SetValue(i, controls::TDigitalGauge::kNoValue);

  // The class library's vertical track bar has its minimum at the top.
  for (int i = 0; i < 3; ++i) {
    auto* bar = new QSlider(Qt::Vertical, BackgroundPanel());
    bar->setObjectName(QStringLiteral("LMDTrackBar%1").arg(i + 1));
    bar->setGeometry(320 + 44 * i, 306, 36, 150);
    // Inverting both the appearance and the controls puts the minimum, -20 %, at the top, with the
    // keys moving the same way.
    bar->setInvertedAppearance(true);
    bar->setInvertedControls(true);
    // -2000 to 2000 hundredths, that is -20 % to +20 %.
    bar->setRange(-kTrimLimit * 100, kTrimLimit * 100);
    bar->setSingleStep(kTrackBarLine);
    bar->setPageStep(kTrackBarPage);
    bar->setTickInterval(kTrackBarTick);
    bar->setTickPosition(QSlider::TicksBothSides);
    // Each bar passes its own index, so one handler serves all three.
    connect(bar, &QSlider::valueChanged, this, [this, i] { app::RunGuarded([this, i] { TrackBarChange(i); }); });
    track_bars_[static_cast<std::size_t>(i)] = bar;
  }

  // Places a caption of the edit's width just above the edit (label top 406, edit top 424).
  const auto add_edit = [this](const char* label_name, const char* caption, const char* edit_name, int left) {
    QLineEdit* edit = AddFloatEdit(edit_name, QRect(left, 424, 88, 22));
    AddLabel(label_name, QString::fromLatin1(caption), QRect(left, 406, edit->width(), 16));
    return edit;
  };
  edit_min_ = add_edit("LabelMin", "Low RPM", "EditMin", 8);
  edit_max_ = add_edit("LabelMax", "High RPM", "EditMax", 104);
  edit_width_ = add_edit("LabelWidth", "Slope RPM", "EditWidth", 200);

  button_apply_ = AddButton("ButtonApply", QStringLiteral("Apply"), QRect(294, 480, 75, 25),
                            [this] { ApplySettings(); });
  // Stays disabled until FormShow has read a record.
  button_apply_->setEnabled(false);
  // The dialog has no OK: Apply writes and Close only closes.
  ButtonOK()->hide();
  ButtonCancel()->setText(app::Translated(QStringLiteral("Close")));
  ButtonCancel()->setGeometry(375, 480, 75, 25);
}

TFormFuelAdjustment::~TFormFuelAdjustment() = default;

void TFormFuelAdjustment::showEvent(QShowEvent* event) {
  TFormBaseConfig::showEvent(event);
  // Later shows do not read the record again.
  if (show_started_) return;
  show_started_ = true;
  // After the window is on screen, so that the messages of a bad record
  // appear over it.
  QMetaObject::invokeMethod(this, [this] { app::RunGuarded([this] { FormShow(); }); }, Qt::QueuedConnection);
}

void TFormFuelAdjustment::FormShow() {
  // Set before the read, so it is true even when the read fails.
  show_done_ = true;
  // A failed read leaves Apply disabled, the gauge empty and the curve hidden.
  if (!ReadRecord(Record, &device::TKor5::ReadGlobalTrimConfig)) return;
  // show_curve_ is still false here, so each setter's DrawCurve only resets the graph and its
  // axes.
  SetLowRPM(Record.RPMLow());
  SetHighRPM(Record.RPMHigh());
  SetSlopeRPM(Record.RPMWidth());
  edit_min_->setText(FieldText(Record.RPMLow(), kRPMFormat));
  edit_width_->setText(FieldText(Record.RPMWidth(), kRPMFormat));
  edit_max_->setText(FieldText(Record.RPMHigh(), kRPMFormat));
  const std::array<std::int16_t, 3> trims = {Record.LowTrimValue(), Record.MidTrimValue(), Record.HighTrimValue()};
  for (int i = 0; i < 3; ++i) {
    QSlider* bar = track_bars_[static_cast<std::size_t>(i)];
    {
      // With signals blocked, the explicit call below runs exactly once per bar, even when the
      // read value equals the bar's current position and valueChanged would not fire.
      const QSignalBlocker quiet(bar);
      bar->setRange(-kTrimLimit * 100, kTrimLimit * 100);
      bar->setValue(trims[static_cast<std::size_t>(i)]);
    }
    TrackBarChange(i);
  }
  button_apply_->setEnabled(true);
  SetAxes();
  // A record whose points break the rules shows each broken rule's message but is still loaded.
  ValidateSettings(low_rpm_, high_rpm_, slope_rpm_);
  // From here on, every RPM setter and each whole-percent trim move redraws the curve.
  show_curve_ = true;
  DrawCurve();
}

void TFormFuelAdjustment::SetLowRPM(double value) {
  if (value == low_rpm_) return;
  low_rpm_ = value;
  DrawCurve();
}

void TFormFuelAdjustment::SetHighRPM(double value) {
  if (value == high_rpm_) return;
  high_rpm_ = value;
  DrawCurve();
}

void TFormFuelAdjustment::SetSlopeRPM(double value) {
  if (value == slope_rpm_) return;
  slope_rpm_ = value;
  DrawCurve();
}

void TFormFuelAdjustment::TrackBarChange(int i) {
  const int position = track_bars_.at(static_cast<std::size_t>(i))->value();
  const double percent = position * 0.01;
  gauge_->SetValue(i, percent);
  // The curve moves in whole percents only.
  double& kept = trims_.at(static_cast<std::size_t>(i));
  // For example, with 0 kept and the bar at 95, the percent is 0.95, which truncates to 0, so
  // there is no redraw. At 120 it is 1.2, so 1.2 is kept and the curve redraws at 1.
  if (std::trunc(std::fabs(percent - kept)) >= 1) {
    kept = percent;
    DrawCurve();
  }
}

double TFormFuelAdjustment::GetRPMMin() const {
  const double low = Record.RPMLow();
  const double high = Record.RPMHigh();
  // Spans the points plus their distance and 1000 RPM beyond, floored at 0. Low 3000 and high 6000
  // give 3000 - 3000 - 1000 = -1000, so 0.
  return std::max(0.0, low - (high - low) - 1000);
}

double TFormFuelAdjustment::GetRPMMax() const {
  const double low = Record.RPMLow();
  const double high = Record.RPMHigh();
  // With the same points: 6000 + 3000 + 1000 = 10000. Both ends come from Record, not from the
  // kept RPM fields, so they move only when Record does.
  return high + (high - low) + 1000;
}

void TFormFuelAdjustment::SetAxes() {
  controls::TAxis& x = graph_->XAxis();
  const double x_min = GetRPMMin();
  const double x_max = GetRPMMax();
  // The axis refuses a minimum not below its maximum and the reverse: a
  // range wholly above the old one takes its maximum first. A record whose
  // points give no range keeps the axis as it is.
  if (x_min < x_max) {
    if (x_min >= x.Max()) {
      x.SetFloat(1, x_max);
      x.SetFloat(0, x_min);
    } else {
      x.SetFloat(0, x_min);
      x.SetFloat(1, x_max);
    }
  }
  graph_->YAxis().SetFloat(0, GetTrimMin());
  graph_->YAxis().SetFloat(1, GetTrimMax());
}

void TFormFuelAdjustment::DrawCurve() {
  // The old curve is dropped even when no new one is drawn.
  if (curve_ >= 0) graph_->DeleteCurve(curve_);
  curve_ = -1;
  graph_->Reset();
  SetAxes();
  if (!show_curve_) return;
  curve_ = graph_->MakeCurve(QString::fromLatin1(kCurveName), platform::TColor::FromValue(kLime), 2, controls::psSolid,
                             true);
  // Truncated toward zero: a kept trim of -1.7 % draws as -1.
  const double low = std::trunc(trims_[0]);
  const double mid = std::trunc(trims_[1]);
  const double high = std::trunc(trims_[2]);
  // The curve is flat at the low trim, ramps to the middle trim across the slope centred on Low
  // RPM, runs flat, ramps to the high trim centred on High RPM, then runs flat to the axis end.
  // Low 3000, high 6000 and slope 1000 put the ramp ends at 2500, 3500, 5500 and 6500.
  graph_->AddPoint(curve_, graph_->XAxis().Min(), low);
  graph_->AddPoint(curve_, low_rpm_ - slope_rpm_ / 2, low);
  graph_->AddPoint(curve_, low_rpm_ + slope_rpm_ / 2, mid);
  graph_->AddPoint(curve_, high_rpm_ - slope_rpm_ / 2, mid);
  graph_->AddPoint(curve_, high_rpm_ + slope_rpm_ / 2, high);
  graph_->AddPoint(curve_, graph_->XAxis().Max(), high);
  graph_->Paint();
}

bool TFormFuelAdjustment::ValidateSettings(double low, double high, double slope) {
  bool valid = true;
  // Rules are not cut short: each failing rule shows its own message.
  const auto fail = [&](const char* text) {
    ShowMessage(QString::fromLatin1(text), platform::TMsgDlgType::mtError);
    valid = false;
  };
  if (high <= low) fail(kRule1);
  if (low < 0) fail(kRule2);
  if (high < 0) fail(kRule3);
  if (slope < 0) fail(kRule4);
  // For example, low 5000, high 4000 and slope 500 fail both this rule (500 > -1000) and the
  // first.
  if (slope > high - low) fail(kRule5);
  return valid;
}

bool TFormFuelAdjustment::EditNumber(QLineEdit* edit, const QString& label, std::int64_t& value) {
  // The signed format lets "-100" through so ValidateSettings can name the rule it breaks. Only
  // text that is no number in that format falls to the refusal below.
  if (TextToStored(edit->text().toStdString(), kRuleFormat, value) == TTextConversion::kOk) return true;
  // Not a number, or far beyond the field: the field's own refusal.
  std::int64_t unused = 0;
  // The RPM field's own conversion shows the refusal message; its value is discarded.
  return ConvertEdit(edit, kRPMFormat, label, unused);
}

void TFormFuelAdjustment::ApplySettings() {
  // The typed points are checked, then kept and written: the values written
  // are the values checked.
  std::int64_t low = 0;
  std::int64_t slope = 0;
  std::int64_t high = 0;
  // The first refused edit stops Apply before any rule is checked or anything kept.
  if (!EditNumber(edit_min_, QStringLiteral("Low RPM"), low)) return;
  if (!EditNumber(edit_width_, QStringLiteral("Slope RPM"), slope)) return;
  if (!EditNumber(edit_max_, QStringLiteral("High RPM"), high)) return;
  if (!ValidateSettings(static_cast<double>(low), static_cast<double>(high), static_cast<double>(slope))) return;
  // The checked numbers are read again in the unsigned 16-bit RPM format, which refuses values
  // beyond its range that the signed rule format accepted.
  if (!ConvertEdit(edit_min_, kRPMFormat, QStringLiteral("Low RPM"), low)) return;
  if (!ConvertEdit(edit_width_, kRPMFormat, QStringLiteral("Slope RPM"), slope)) return;
  if (!ConvertEdit(edit_max_, kRPMFormat, QStringLiteral("High RPM"), high)) return;
  // Without a driver nothing is kept, so the kept points and Record stay as they were.
  if (LookUpDriver() == nullptr) {
    ShowMessage(QString::fromLatin1(kNoDriverText), platform::TMsgDlgType::mtWarning);
    return;
  }
  // These redraws still use the old axes, because GetRPMMin and GetRPMMax read Record, which
  // changes next.
  SetLowRPM(static_cast<double>(low));
  SetSlopeRPM(static_cast<double>(slope));
  SetHighRPM(static_cast<double>(high));
  Record.SetRPMLow(static_cast<std::uint16_t>(low));
  Record.SetRPMWidth(static_cast<std::uint16_t>(slope));
  Record.SetRPMHigh(static_cast<std::uint16_t>(high));
  // Stored in steps of 0.1 %, toward zero.
  const auto stepped = [](int position) { return static_cast<std::int16_t>(position - position % 10); };
  Record.SetLowTrimValue(stepped(track_bars_[0]->value()));
  Record.SetMidTrimValue(stepped(track_bars_[1]->value()));
  Record.SetHighTrimValue(stepped(track_bars_[2]->value()));
  // The write's result is reported; the kept values and Record stay as set either way.
  ReportWrite(WriteRecord(Record, &device::TKor5::WriteGlobalTrimConfig));
  // The axes follow the record's new points, and the curve spans them.
  DrawCurve();
}

}  // namespace dialogs
