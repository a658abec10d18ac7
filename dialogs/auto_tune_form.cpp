/*
 * Edits the primary module's auto tune record together with its wideband (O2 sensor) record. The
 * constructor reads both through the driver and shows them; if either read fails, OK and Advanced
 * stay disabled. OK converts the edits into the buffers and checks that the module read at open is
 * still attached. When the sensor count changed, it rebuilds the per-sensor cylinder flags and
 * hands the dialog to OnSensorCountChanged. It then writes the auto tune record, and the wideband
 * record only when the count changed. The dialog closes accepted only if the last write it tried
 * succeeded.
 */
#include "dialogs/auto_tune_form.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>

#include "app/services/handler_guard.h"
#include "app/services/sw_settings.h"
#include "app/services/translate.h"
#include "controls/lmd_label.h"
#include "controls/xi_panel.h"
#include "device/drivers/kor5.h"
#include "dialogs/auto_tune_advanced_form.h"
#include "map/network.h"
#include "platform/qt/dialog_service.h"

namespace dialogs {

namespace {

// These captions also name the field when ConvertEdit or the range check refuses an entry, so
// labels and messages use the same words.
const QString kRunTimeLabel = QStringLiteral("Minimum Run Time (sec)");
const QString kTempLabel = QStringLiteral("Minimum Temp");
const QString kEnrichmentLabel = QStringLiteral("Max Enrichment Trim (%)");
const QString kEnleanmentLabel = QStringLiteral("Max Enleanment Trim (%)");

}  // namespace

TFormAutoTune::TFormAutoTune(QWidget* owner, map::TKorNetwork* network, device::TChanManager* channels)
    : TFormBaseConfig(owner, network, channels) {
  setObjectName(QStringLiteral("FormAutoTune"));
  SetClientSize(kClientWidth, kClientHeight);

  SetTitle(QStringLiteral("Auto Tune Configuration"));
  check_run_time_ = AddCheckBox("CheckBoxRunTime", QStringLiteral("Require Run Time"), QRect(16, 12, 200, 20));
  AddLabel("LabelRunTime", kRunTimeLabel, QRect(16, 40, 170, 16));
  edit_run_time_ = AddFloatEdit("EditRunTime", QRect(196, 37, 80, 22), QStringLiteral("0.000"));
  check_temp_ = AddCheckBox("CheckBoxTemp", QStringLiteral("Require Engine Temp"), QRect(16, 72, 200, 20));
  AddLabel("LabelEngineTemp", kTempLabel, QRect(16, 100, 170, 16));
  edit_engine_temp_ = AddFloatEdit("EditEngineTemp", QRect(196, 97, 80, 22), QStringLiteral("0.0"));
  AddLabel("LabelMaxEnrichment", kEnrichmentLabel, QRect(16, 136, 170, 16));
  edit_max_enrichment_ = AddFloatEdit("EditMaxEnrichment", QRect(196, 133, 80, 22));
  AddLabel("LabelMaxEnleanment", kEnleanmentLabel, QRect(16, 166, 170, 16));
  edit_max_enleanment_ = AddFloatEdit("EditMaxEnleanment", QRect(196, 163, 80, 22));
  AddLabel("LabelNumSensors", QStringLiteral("Number of O2 Sensors"), QRect(16, 204, 170, 16));
  combo_sensors_ = new QComboBox(BackgroundPanel());
  combo_sensors_->setObjectName(QStringLiteral("ComboBoxNumSensors"));
  combo_sensors_->setGeometry(196, 201, 80, 22);
  combo_sensors_->addItem(QStringLiteral("1"));
  combo_sensors_->addItem(QStringLiteral("2"));
  // Stays disabled until ShowRecord finds a two-cylinder system record.
  combo_sensors_->setEnabled(false);

  button_advanced_ = AddButton("ButtonAdvanced", QStringLiteral("Advanced"), QRect(16, 260, 75, 25),
                               [this] { ButtonAdvancedClick(); });
  button_advanced_->setEnabled(false);
  PlaceButtons(QRect(120, 260, 75, 25), QRect(201, 260, 75, 25));
  SetOKHandler([this] { ButtonOKClick(); });

  Record.bytes.fill(0);
  O2SensorRecord.bytes.fill(0);
  // Advanced is shown only when the program's settings allow overriding the advanced auto tune
  // options.
  button_advanced_->setVisible(false);
  {
    // The program's settings, or the same place read afresh without them.
    const app::TSWSettings fallback;
    const app::TSWSettings* settings = app::ProgramSettings() != nullptr ? app::ProgramSettings() : &fallback;
    if (settings->GetOverrideAutoTuneAdvancedOptions()) button_advanced_->setVisible(true);
  }

  // Both records or nothing: OK and Advanced stay disabled unless both read.
  if (ReadRecord(Record, &device::TKor5::ReadAutoTuneConfig) &&
      ReadRecord(O2SensorRecord, &device::TKor5::ReadWidebandConfig)) {
    // OK compares against this count and serial to detect a changed sensor count and a different
    // module.
    read_sensor_count_ = O2SensorRecord.NumModules();
    read_serial_ = EditedSlot()->SerialNumber;
    ShowRecord();
    button_advanced_->setEnabled(true);
  } else {
    // Advanced is enabled only in the branch above, so it stays disabled here as well.
    ButtonOK()->setEnabled(false);
  }
}

TFormAutoTune::~TFormAutoTune() = default;

QCheckBox* TFormAutoTune::AddCheckBox(const char* name, const QString& english, const QRect& geometry) {
  auto* box = new QCheckBox(app::Translated(english), BackgroundPanel());
  box->setObjectName(QString::fromLatin1(name));
  box->setGeometry(geometry);
  QPalette white = box->palette();
  white.setColor(QPalette::WindowText, Qt::white);
  box->setPalette(white);
  return box;
}

const device::TSystemConfig* TFormAutoTune::SystemRecord() const {
  map::TKorNetworkDevice* slot = EditedSlot();
  return slot != nullptr ? &slot->SystemConfig : nullptr;
}

void TFormAutoTune::ShowRecord() {
  const std::uint32_t flags = Record.Flags();
  check_run_time_->setChecked((flags & device::TAutoTuneConfig::kRequireRunTime) != 0);
  check_temp_->setChecked((flags & device::TAutoTuneConfig::kRequireEngineTemp) != 0);
  edit_run_time_->setText(FieldText(Record.EngineRunTime(), kRunTimeFormat));
  edit_engine_temp_->setText(FieldText(Record.EngineTemperature(), kTempFormat));
  edit_max_enrichment_->setText(FieldText(Record.MaxEnrichment(), kEnrichmentFormat));
  // The stored enleanment is negative and is shown negated: a stored -20 appears as 20.
  edit_max_enleanment_->setText(FieldText(-static_cast<std::int64_t>(Record.MaxEnleanment()), kEnleanmentTypedFormat));
  combo_sensors_->setCurrentIndex(O2SensorRecord.NumModules() == 2 ? 1 : 0);
  const device::TSystemConfig* system = SystemRecord();
  // The sensor count can be changed only on a two-cylinder system; otherwise the combo shows the
  // stored count without allowing edits.
  combo_sensors_->setEnabled(system != nullptr && system->NumCylinders() == 2);
}

bool TFormAutoTune::StoreRecord() {
  std::int64_t run_time = 0;
  std::int64_t temp = 0;
  std::int64_t enrichment = 0;
  std::int64_t enleanment = 0;
  // Every edit is converted before anything is stored, so a failing field leaves both buffers
  // untouched.
  if (!ConvertEdit(edit_run_time_, kRunTimeFormat, kRunTimeLabel, run_time)) return false;
  if (!ConvertEdit(edit_engine_temp_, kTempFormat, kTempLabel, temp)) return false;
  if (!ConvertEdit(edit_max_enrichment_, kEnrichmentFormat, kEnrichmentLabel, enrichment)) return false;
  if (!ConvertEdit(edit_max_enleanment_, kEnleanmentTypedFormat, kEnleanmentLabel, enleanment)) return false;
  // Stored negated in a signed byte: -127 to 128 as typed.
  if (enleanment < kEnleanmentLowest || enleanment > kEnleanmentHighest) {
    ShowMessage(QStringLiteral("%1 must be between %2 and %3.")
                    .arg(kEnleanmentLabel)
                    .arg(kEnleanmentLowest)
                    .arg(kEnleanmentHighest),
                platform::TMsgDlgType::mtWarning);
    edit_max_enleanment_->setFocus();
    return false;
  }

  // Only the two require bits change; every other flag bit keeps the value read from the module.
  std::uint32_t flags = Record.Flags();
  const auto set_bit = [&flags](std::uint32_t bit, bool on) { flags = on ? (flags | bit) : (flags & ~bit); };
  set_bit(device::TAutoTuneConfig::kRequireRunTime, check_run_time_->isChecked());
  set_bit(device::TAutoTuneConfig::kRequireEngineTemp, check_temp_->isChecked());
  Record.SetU32(4, flags);
  Record.SetU32(10, static_cast<std::uint32_t>(run_time));
  Record.SetS16(14, static_cast<std::int16_t>(temp));
  Record.SetS8(16, static_cast<std::int8_t>(enrichment));
  // Example: 20 typed is stored as -20, and 128 typed as -128, the lowest signed byte; that is why
  // the typed range ends at 128.
  Record.SetS8(17, static_cast<std::int8_t>(-enleanment));
  const int index = combo_sensors_->currentIndex();
  // A disabled combo leaves the record's count as it was read.
  if (combo_sensors_->isEnabled() && (index == 0 || index == 1)) {
    O2SensorRecord.SetNumModules(static_cast<std::uint8_t>(index + 1));
  }
  return true;
}

void TFormAutoTune::RebuildCylinderFlags() {
  const device::TSystemConfig* system = SystemRecord();
  const int count = O2SensorRecord.NumModules();
  // For each sensor in use, one bit per fuel output: one sensor takes every fuel output, and two
  // sensors each take only the outputs of their cylinder. For example, outputs 0 and 2 on cylinder
  // 0 and output 1 on cylinder 1 give flags 0b101 and 0b010. Without a system record the flags are
  // zero.
  for (int s = 0; s < count && s < device::TWidebandConfig::kSensors; ++s) {
    std::uint8_t flags = 0;
    for (int i = 0; i < device::TSystemConfig::kOutputs; ++i) {
      if (system == nullptr || system->ChannelType(i) != device::TSystemConfig::kOutputFuel) continue;
      if (count == 1 || system->AssocCylinder(i) == s) flags = static_cast<std::uint8_t>(flags | (1u << i));
    }
    O2SensorRecord.SetCylinderFlags(s, flags);
  }
}

void TFormAutoTune::ButtonOKClick() {
  // Both flags are reset on every OK, so the outcome of an earlier aborted OK does not carry over.
  AbortApply = false;
  SensorCountChanged = false;
  if (!StoreRecord()) return;

  // The module must still be there, and be the one read, before the map is
  // rebuilt for a sensor count it would never receive.
  map::TKorNetworkDevice* slot = EditedSlot();
  if (LookUpDriver() == nullptr || slot == nullptr || slot->SerialNumber != read_serial_) {
    ShowMessage(QString::fromLatin1(kNoDriverText), platform::TMsgDlgType::mtWarning);
    // Closes rejected before anything is written.
    reject();
    return;
  }

  // Compared with the count read at open, so switching away and back to the original count
  // triggers no map update.
  if (combo_sensors_->isEnabled() && O2SensorRecord.NumModules() != read_sensor_count_) {
    RebuildCylinderFlags();
    SensorCountChanged = true;
    if (OnSensorCountChanged) OnSensorCountChanged(*this);
  }
  if (AbortApply) return;

  TWriteResult result = WriteRecord(Record, &device::TKor5::WriteAutoTuneConfig);
  // The wideband record is written only after the auto tune record was written and only for a
  // changed count; otherwise the first result is the one reported.
  if (result == TWriteResult::kWritten && SensorCountChanged) {
    result = WriteRecord(O2SensorRecord, &device::TKor5::WriteWidebandConfig);
    if (result == TWriteResult::kWritten) {
      // The slot's copy follows the module, for whatever reads the sensors'
      // outputs from it (the O2 gauges) before the module reconnects.
      Network()->Lock();
      if (map::TKorNetworkDevice* written = EditedSlot()) written->WidebandConfig = O2SensorRecord;
      Network()->Unlock();
    }
  }
  ReportWrite(result);
  // Done follows the last write tried, so a failed wideband write after a successful auto tune
  // write still leaves Done false and rejects the dialog.
  Done = result == TWriteResult::kWritten;
  if (Done) {
    accept();
  } else {
    reject();
  }
}

void TFormAutoTune::ButtonAdvancedClick() {
  // Runs modally on the stack and edits Record in place; its Cancel leaves Record unchanged.
  TFormAutoTuneAdvanced advanced(this, &Record);
  platform::Dialogs().RunModal(advanced);
}

}  // namespace dialogs
