/*
 * Builds the throttle calibration dialog and keeps three things in step: Record's two voltage
 * points, the two voltage edits and the position indicator's range, all set through SetMinimum and
 * SetMaximum. A poll callback reads the live sensor channel into live_voltage_. The arrow buttons
 * copy that value into one end. Reset copies it into both ends and switches on capture, so later
 * polls push the ends apart. OK writes what the edits hold, not the captured Record values, so
 * typed text always wins.
 */
#include "dialogs/tps_form.h"

#include <QLineEdit>
#include <QPushButton>

#include "controls/indicators.h"
#include "controls/lmd_label.h"
#include "controls/ov_liquid_indicator.h"
#include "device/drivers/kor5.h"

namespace dialogs {

TFormTPS::TFormTPS(QWidget* owner, map::TKorNetwork* network, device::TChanManager* channels)
    : TFormBaseConfig(owner, network, channels) {
  setObjectName(QStringLiteral("FormTPS"));
  SetClientSize(kClientWidth, kClientHeight);

  SetTitle(QStringLiteral("Throttle Calibration"));
  label_left_ = AddLabel("LabelLeft", QStringLiteral("Minimum Voltage"), QRect(8, 4, 110, 16));
  label_center_ = AddLabel("LabelCenter", QStringLiteral("Sensor Voltage"), QRect(136, 4, 110, 16));
  label_right_ = AddLabel("LabelRight", QStringLiteral("Maximum Voltage"), QRect(265, 4, 110, 16));
  label_center_->SetAlignment(controls::TLMDLabel::agTopCenter);
  label_right_->SetAlignment(controls::TLMDLabel::agTopRight);
  edit_min_volts_ = AddFloatEdit("EditMinVolts", QRect(8, 26, 70, 22), QStringLiteral("0.000"));
  button_min_ = AddButton("ButtonMin", QStringLiteral("<"), QRect(84, 26, 26, 22), [this] { ButtonMinClick(); },
                          false);
  led_sensor_voltage_ = AddSegmentDisplay("LEDSensorVoltage", QRect(136, 22, 110, 30), 9);
  button_right_ = AddButton("ButtonRight", QStringLiteral(">"), QRect(273, 26, 26, 22),
                            [this] { ButtonRightClick(); }, false);
  edit_max_volts_ = AddFloatEdit("EditMaxVolts", QRect(305, 26, 70, 22), QStringLiteral("0.000"));
  button_reset_ = AddButton("ButtonReset", QStringLiteral("Reset"), QRect(8, 96, 75, 25),
                            [this] { ButtonResetClick(); });
  PlaceButtons(QRect(219, 96, 75, 25), QRect(300, 96, 75, 25));
  SetOKHandler([this] { ButtonOKClick(); });

  // The live voltage, polled every 20 ms.
  AddLiveChannel(kChannelTPS, led_sensor_voltage_, 3, kPlaceholder);
  StartLivePolling([this](bool online) { TimerPoll(online); });

  // Capture stays off until Reset is pressed.
  capture_ = false;
  // The indicator must exist before the SetMinimum and SetMaximum calls below, because both call
  // into it.
  indicator_ = std::make_unique<controls::TPositionIndicator>(BackgroundPanel());
  indicator_->SetLeft(8);
  indicator_->SetTop(60);
  indicator_->SetWidth(370);
  indicator_->SetHeight(28);
  indicator_->SetMin(0);
  indicator_->SetMax(5.0);
  // Both ends start at 0 V, so Record, the edits and the indicator agree even when the read below
  // fails.
  SetMinimum(0);
  SetMaximum(0);

  // On a successful read the stored millivolts are shown as volts, e.g. 450 as 0.450.
  if (ReadRecord(Record, &device::TKor5::ReadTPSConfig)) {
    SetMinimum(Record.Volts(0) * 0.001);
    SetMaximum(Record.Volts(1) * 0.001);
  }
}

TFormTPS::~TFormTPS() = default;

// Converts through the same three-decimal U16 format the record uses. Out-of-range input is
// clamped: negatives to 0, anything else to the field's highest value. Not-a-number input gives 0.
std::uint16_t TFormTPS::Millivolts(double volts) {
  std::int64_t stored = 0;
  switch (ValueToStored(volts, kVoltsFormat, stored)) {
    case TTextConversion::kOk:
      return static_cast<std::uint16_t>(stored);
    case TTextConversion::kOutOfRange:
      return volts < 0 ? 0 : static_cast<std::uint16_t>(FieldHighest(kVoltsFormat.width));
    case TTextConversion::kNotANumber:
      break;
  }
  return 0;
}

void TFormTPS::SetMinimum(double x) {
  Record.SetVolts(0, Millivolts(x));
  edit_min_volts_->setText(QString::fromStdString(ValueToText(x, 3)));
  indicator_->SetLow(x);
}

void TFormTPS::SetMaximum(double x) {
  Record.SetVolts(1, Millivolts(x));
  edit_max_volts_->setText(QString::fromStdString(ValueToText(x, 3)));
  indicator_->SetHigh(x);
}

double TFormTPS::GetMinimum() const { return Record.Volts(0) * 0.001; }
double TFormTPS::GetMaximum() const { return Record.Volts(1) * 0.001; }

void TFormTPS::TimerPoll(bool online) {
  // While offline, the arrow and Reset buttons take 0 V.
  if (!online) {
    live_voltage_ = 0;
    return;
  }
  live_voltage_ = LiveValue(kChannelTPS);
  indicator_->SetPosition(live_voltage_);
  // Capture only widens the range. With ends 500 and 4500 mV, a reading of 4.6 V gives 4600 >
  // 4500, so the maximum becomes 4.6.
  if (capture_) {
    // Compared as the millivolts the record holds, so that a voltage equal
    // to an end never moves it.
    const std::uint16_t live = Millivolts(live_voltage_);
    // Because of the else, one poll moves at most one end. Right after Reset both ends equal the
    // live value.
    if (live > Record.Volts(1)) {
      SetMaximum(live_voltage_);
    } else if (live < Record.Volts(0)) {
      SetMinimum(live_voltage_);
    }
  }
}

void TFormTPS::ButtonMinClick() { SetMinimum(live_voltage_); }

void TFormTPS::ButtonRightClick() { SetMaximum(live_voltage_); }

// Collapses the range onto the current voltage, then lets polling stretch it. No shown code turns
// capture off again.
void TFormTPS::ButtonResetClick() {
  SetMinimum(live_voltage_);
  SetMaximum(live_voltage_);
  capture_ = true;
}

// Reads the edits, so a typed value replaces a captured one. If either edit fails to convert, the
// method returns with nothing written and the dialog open.
void TFormTPS::ButtonOKClick() {
  std::int64_t minimum = 0;
  std::int64_t maximum = 0;
  if (!ConvertEdit(edit_min_volts_, kVoltsFormat, QStringLiteral("Minimum Voltage"), minimum)) return;
  if (!ConvertEdit(edit_max_volts_, kVoltsFormat, QStringLiteral("Maximum Voltage"), maximum)) return;
  // The two points map the minimum voltage to 0 and the maximum to 1000, which is 100.0 %.
  Record.SetPercent(0, 0);
  Record.SetPercent(1, 1000);
  Record.SetVolts(0, static_cast<std::uint16_t>(minimum));
  Record.SetVolts(1, static_cast<std::uint16_t>(maximum));
  ReportWrite(WriteRecord(Record, &device::TKor5::WriteTPSConfig), QString::fromLatin1(kMemoryErrorText),
              platform::TMsgDlgType::mtError, true);
  // The dialog closes after ReportWrite, whatever WriteRecord returned.
  accept();
}

}  // namespace dialogs
