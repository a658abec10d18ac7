/*
 * Dialog for the primary module's accelerator pump record. The constructor builds the widgets and
 * reads the record from the device through ReadRecord; only a successful read fills the three
 * edits and enables Capture. Live polling then calls UpdateTimerTimer with the online flag. After
 * Capture is pressed, each online tick raises the trigger edit to the live rate of change whenever
 * that rate is higher. OK converts the three edits into Record, writes it back through WriteRecord
 * and closes the dialog.
 */
#include "dialogs/accel_pump_form.h"

#include <QLineEdit>
#include <QPushButton>

#include "controls/ov_liquid_indicator.h"
#include "device/drivers/kor5.h"

namespace dialogs {

TFormAccelPump::TFormAccelPump(QWidget* owner, map::TKorNetwork* network, device::TChanManager* channels)
    : TFormBaseConfig(owner, network, channels) {
  setObjectName(QStringLiteral("FormAccelPump"));
  SetClientSize(kClientWidth, kClientHeight);

  SetTitle(QStringLiteral("Accel Pump Configuration"));
  AddLabel("LabelTPS", QStringLiteral("% Throttle"), QRect(8, 8, 150, 16));
  led_tps_ = AddSegmentDisplay("LEDTPS", QRect(8, 26, 150, 30), 6);
  AddLabel("LabelTPSChange", QStringLiteral("% Delta Throttle"), QRect(171, 8, 150, 16));
  led_change_ = AddSegmentDisplay("LEDChange", QRect(171, 26, 150, 30), 6);
  AddLabel("LabelROC", QStringLiteral("Trigger (% Delta Throttle)"), QRect(8, 68, 200, 16));
  edit_roc_ = AddFloatEdit("EditROC", QRect(8, 86, 80, 22), QStringLiteral("0.0"));
  button_capture_ = AddButton("ButtonCapture", QStringLiteral("Capture"), QRect(96, 85, 75, 25),
                              [this] { ButtonCaptureClick(); });
  // Capture stays off until the record has been read, so the trigger cannot follow live rates for
  // a record that was never loaded.
  button_capture_->setEnabled(false);
  AddLabel("LabelRevs", QStringLiteral("Duration (Revs)"), QRect(8, 118, 150, 16));
  edit_revs_ = AddFloatEdit("EditRevs", QRect(8, 136, 80, 22));
  AddLabel("LabelAdj", QStringLiteral("Fuel Adjustment (%)"), QRect(171, 118, 150, 16));
  edit_adj_ = AddFloatEdit("EditAdj", QRect(171, 136, 80, 22));
  PlaceButtons(QRect(165, 180, 75, 25), QRect(246, 180, 75, 25));
  SetOKHandler([this] { ButtonOKClick(); });

  capture_ = false;
  // On a failed read the edits keep the text they were created with and Capture stays disabled.
  if (ReadRecord(Record, &device::TKor5::ReadAccelPumpConfig)) {
    edit_roc_->setText(FieldText(Record.TriggerROC(), kTriggerFormat));
    edit_revs_->setText(FieldText(Record.NumRevs(), kRevsFormat));
    edit_adj_->setText(FieldText(Record.Adjustment(), kAdjustmentFormat));
    button_capture_->setEnabled(true);
  }

  AddLiveChannel(kChannelTPS, led_tps_, 1, kPlaceholder);
  AddLiveChannel(kChannelTPSChange, led_change_, 1, kPlaceholder);
  StartLivePolling([this](bool online) { UpdateTimerTimer(online); });
}

TFormAccelPump::~TFormAccelPump() = default;

void TFormAccelPump::UpdateTimerTimer(bool online) {
  // Offline ticks zero live_rate_, so LiveRate never reports a reading from an earlier connection.
  live_rate_ = online ? LiveValue(kChannelTPSChange) : 0;
  if (!capture_ || !online) return;
  // Compared as the tenths the record stores, so that a rate equal to the
  // trigger never rewrites it; an edit that does not convert is skipped.
  std::int64_t trigger = 0;
  if (TextToStored(edit_roc_->text().toStdString(), kTriggerFormat, trigger) != TTextConversion::kOk) return;
  // The rate is formatted with one decimal, as the trigger is. For example, a live 12.34 becomes
  // "12.3", which is 123 tenths; against a trigger of "10.0" (100 tenths) it wins and is written,
  // while exactly 10.0 is not.
  const std::string rate = ValueToText(live_rate_, 1);
  std::int64_t live = 0;
  if (TextToStored(rate, kTriggerFormat, live) != TTextConversion::kOk) return;
  if (live > trigger) edit_roc_->setText(QString::fromStdString(rate));
}

void TFormAccelPump::ButtonCaptureClick() {
  // Starting from zero means the first positive rate seen replaces the trigger; a zero or negative
  // rate never does.
  edit_roc_->setText(FieldText(0, kTriggerFormat));
  capture_ = true;
}

void TFormAccelPump::ButtonOKClick() {
  std::int64_t trigger = 0;
  std::int64_t revs = 0;
  std::int64_t adjustment = 0;
  // The first edit that fails to convert ends the click, so nothing is written and the dialog
  // stays open.
  if (!ConvertEdit(edit_roc_, kTriggerFormat, QStringLiteral("Trigger (% Delta Throttle)"), trigger)) return;
  if (!ConvertEdit(edit_revs_, kRevsFormat, QStringLiteral("Duration (Revs)"), revs)) return;
  if (!ConvertEdit(edit_adj_, kAdjustmentFormat, QStringLiteral("Fuel Adjustment (%)"), adjustment)) return;
  // The casts use the same widths the formats name (kS16, kU16, kS8).
  Record.SetTriggerROC(static_cast<std::int16_t>(trigger));
  Record.SetNumRevs(static_cast<std::uint16_t>(revs));
  Record.SetAdjustment(static_cast<std::int8_t>(adjustment));
  // The dialog closes whatever the write returned; ReportWrite is handed the result.
  ReportWrite(WriteRecord(Record, &device::TKor5::WriteAccelPumpConfig));
  accept();
}

}  // namespace dialogs
