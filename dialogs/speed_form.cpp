/*
 * Reads the module's speed and gear record into the scalar edit, then polls two live channels. The
 * speed goes straight to its display; the sensor period is turned into a frequency by TimerPoll.
 * Calibrate combines the typed target speed with the last polled period into a new scalar, puts it
 * in the edit and writes it. OK writes the edit again through WriteScalar and closes. last_scalar_
 * holds the value the module is known to hold, so an unchanged scalar is not sent twice.
 */
#include "dialogs/speed_form.h"

#include <QLineEdit>
#include <QPushButton>

#include "controls/lmd_label.h"
#include "controls/ov_liquid_indicator.h"
#include "device/drivers/kor5.h"
#include "platform/number_text.h"

namespace dialogs {

TFormSpeed::TFormSpeed(QWidget* owner, map::TKorNetwork* network, device::TChanManager* channels)
    : TFormBaseConfig(owner, network, channels) {
  setObjectName(QStringLiteral("FormSpeed"));
  SetClientSize(kClientWidth, kClientHeight);

  SetTitle(QStringLiteral("Speed Calibration"));
  label_speed_ = AddLabel("LabelSpeed", QStringLiteral("Current Speed"), QRect(8, 8, 136, 16));
  led_speed_ = AddSegmentDisplay("LEDSpeed", QRect(8, 26, 136, 34), 6);
  label_frequency_ = AddLabel("LabelFrequency", QStringLiteral("Sensor Frequency (Hz)"), QRect(153, 8, 136, 16));
  led_frequency_ = AddSegmentDisplay("LEDFrequency", QRect(153, 26, 136, 34), 6);
  AddLabel("LabelTargetSpeed", QStringLiteral("Target Speed"), QRect(8, 70, 136, 16));
  edit_target_speed_ = AddFloatEdit("EditTargetSpeed", QRect(8, 88, 136, 22), QStringLiteral("0"));
  button_calibrate_ = AddButton("ButtonCalibrate", QStringLiteral("Calibrate"), QRect(153, 86, 136, 25),
                                [this] { ButtonCalibrateClick(); });
  AddLabel("LabelScalar", QStringLiteral("Scalar"), QRect(8, 116, 136, 16));
  edit_scalar_ = AddFloatEdit("EditScalar", QRect(8, 134, 136, 22), QStringLiteral("0"));
  PlaceButtons(QRect(133, 154, 75, 25), QRect(214, 154, 75, 25));
  SetOKHandler([this] { ButtonOKClick(); });

  last_scalar_ = 0;
  // The period has no display of its own: the frequency shown is computed
  // from it after each poll.
  AddLiveChannel(kChannelPeriod, nullptr, 0, kPlaceholder);
  AddLiveChannel(kChannelSpeed, led_speed_, 2, kPlaceholder);

  // If the read fails, the edit keeps "0", last_scalar_ stays 0, and Calibrate will not write.
  if (ReadRecord(Record, &device::TKor5::ReadSpeedGearConfig)) {
    last_scalar_ = Record.SpeedPulsesPerDistance();
    edit_scalar_->setText(FieldText(last_scalar_, kScalarFormat));
  }
  StartLivePolling([this](bool online) { TimerPoll(online); });
}

TFormSpeed::~TFormSpeed() = default;

void TFormSpeed::TimerPoll(bool online) {
  // Offline, the stored period is zeroed, so Calibrate does nothing until a poll succeeds.
  if (!online) {
    live_period_ = 0;
    live_speed_ = 0;
    led_frequency_->SetDisplayString(kPlaceholder);
    return;
  }
  live_period_ = LiveValue(kChannelPeriod);
  live_speed_ = LiveValue(kChannelSpeed);
  // Example: a period of 72000 ticks gives 72000000 / 72000 = 1000.0 Hz, shown with one decimal. A
  // zero period shows 0.
  const double frequency = live_period_ != 0 ? kTimerHz / live_period_ : 0;
  led_frequency_->SetDisplayString(QByteArray::fromStdString(ValueToText(frequency, 1)));
}

void TFormSpeed::ButtonCalibrateClick() {
  double target = 0;
  // Text that is not a number gets a warning and the focus back, and nothing else changes.
  if (!platform::TryStrToFloat(edit_target_speed_->text().toStdString(), target)) {
    ShowMessage(QString::fromStdString(RefusalText(TTextConversion::kNotANumber, "Target Speed", kScalarFormat)),
                platform::TMsgDlgType::mtWarning);
    edit_target_speed_->setFocus();
    return;
  }
  const double product = live_period_ * target;
  // A zero period (offline or no pulses) or a zero target returns silently and leaves the edit
  // untouched.
  if (product == 0) return;
  // Example: a period of 72000 ticks at a target of 60 gives a product of 4320000, and
  // 259200000000 / 4320000 = 60000 pulses per unit.
  const double scalar = kScalarNumerator / product;
  edit_scalar_->setText(QString::fromStdString(ValueToText(scalar, 0)));
  // Without a read record the new scalar stays in the edit and is only sent by OK.
  if (RecordRead()) WriteScalar();
}

bool TFormSpeed::WriteScalar() {
  std::int64_t value = 0;
  // Text outside an unsigned 32-bit whole number is refused here, and OK keeps the dialog open.
  if (!ConvertEdit(edit_scalar_, kScalarFormat, QStringLiteral("Scalar"), value)) return false;
  if (value == last_scalar_) return true;
  Record.SetSpeedPulsesPerDistance(static_cast<std::uint32_t>(value));
  const TWriteResult result = WriteRecord(Record, &device::TKor5::WriteSpeedGearConfig);
  // Only a scalar the module took counts as written: after a failure the
  // same scalar is sent again by the next OK.
  if (result == TWriteResult::kWritten) last_scalar_ = value;
  // Every write result is reported, and true is returned even after a failed write, so OK still
  // closes.
  ReportWrite(result, QString::fromLatin1(kSendErrorText), platform::TMsgDlgType::mtWarning, true);
  return true;
}

void TFormSpeed::ButtonOKClick() {
  if (!WriteScalar()) return;
  accept();
}

}  // namespace dialogs
