/*
 * Edits the map switch bit of the feature record read from the edited slot's module, and writes
 * the record back through that module's driver. The constructor reads the record and the slot's
 * serial number. OK changes only the map switch bit and asks before it turns off a conflicting
 * auto tune. It writes only if the same module still holds the slot. Done and MapSwitchEnabled
 * give the caller the outcome after the dialog closes.
 */
#include "dialogs/map_switch_form.h"

#include <QCheckBox>
#include <QPushButton>

#include "app/services/translate.h"
#include "controls/lmd_label.h"
#include "controls/xi_panel.h"
#include "device/drivers/kor5.h"
#include "map/network.h"

namespace dialogs {

TFormMapSwitch::TFormMapSwitch(QWidget* owner, map::TKorNetwork* network, device::TChanManager* channels)
    : TFormBaseConfig(owner, network, channels) {
  setObjectName(QStringLiteral("FormMapSwitch"));
  SetClientSize(kClientWidth, kClientHeight);

  SetTitle(QStringLiteral("Map Switch Calibration"));
  PlaceButtons(QRect(133, 74, 75, 25), QRect(214, 74, 75, 25));
  SetOKHandler([this] { ButtonOKClick(); });
  check_enabled_ = new QCheckBox(app::Translated(QStringLiteral("Enabled")), BackgroundPanel());
  check_enabled_->setObjectName(QStringLiteral("CheckBoxEnabled"));
  check_enabled_->setGeometry(8, 10, 200, 20);
  QPalette white = check_enabled_->palette();
  white.setColor(QPalette::WindowText, Qt::white);
  check_enabled_->setPalette(white);
  label_warning_ = AddLabel("LabelWarning", QStringLiteral("Note - Cannot be used with auto tune enabled"),
                            QRect(8, 40, 281, 16));

  // Reset before the read, so a failed read leaves an unticked box and nothing done.
  Done = false;
  if (ReadRecord(Record, &device::TKor5::ReadFeatureConfig)) {
    // Kept so that WriteFeatures can compare it with the slot's serial number at write time.
    read_serial_ = EditedSlot()->SerialNumber;
    check_enabled_->setChecked((Record.Flags() & device::TFeatureConfig::kMapSwitch) != 0);
  }
}

TFormMapSwitch::~TFormMapSwitch() = default;

TFormBaseConfig::TWriteResult TFormMapSwitch::WriteFeatures() {
  device::TKor5* driver = LookUpDriver();
  if (driver == nullptr) return TWriteResult::kNoDriver;
  // Never hand one module's flags to another that took the slot meanwhile.
  if (!RecordRead() || EditedSlot()->SerialNumber != read_serial_) return TWriteResult::kOtherModule;
  return driver->WriteFeatureConfig(Record.Data()) == 0 ? TWriteResult::kWritten : TWriteResult::kFailed;
}

void TFormMapSwitch::ButtonOKClick() {
  // Every other flag goes back as read; only the map switch bit follows the box.
  std::uint32_t flags = Record.Flags() & ~device::TFeatureConfig::kMapSwitch;
  if (check_enabled_->isChecked()) flags |= device::TFeatureConfig::kMapSwitch;
  Record.SetFlags(flags);
  // Auto tune is checked in the flags that already hold the new bit. Answering No closes the
  // dialog with nothing written.
  if (check_enabled_->isChecked() && (flags & device::TFeatureConfig::kAutoTune) != 0) {
    const int answer = platform::Dialogs().MessageDlg(QString::fromLatin1(kAutoTuneQuestion),
                                                      platform::TMsgDlgType::mtConfirmation, platform::mbYesNo, {},
                                                      this);
    repaint();
    if (answer != platform::mrYes) {
      reject();
      return;
    }
    Record.SetFlags(flags & ~device::TFeatureConfig::kAutoTune);
  }
  const TWriteResult result = WriteFeatures();
  ReportWrite(result);
  // The dialog closes whatever the outcome; Done and MapSwitchEnabled change only when the module
  // took the record.
  if (result == TWriteResult::kWritten) {
    MapSwitchEnabled = (Record.Flags() & device::TFeatureConfig::kMapSwitch) != 0;
    Done = true;
  }
  accept();
}

}  // namespace dialogs
