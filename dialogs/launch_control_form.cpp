/*
 * Edits the launch control record: the constructor picks the edited module with
 * IgnitionFeatureKind, reads the record and shows it in the RPM and timer edits, the arm-by-timer
 * box and the switch style box. OK converts the edits back into the record, picks the module
 * again, writes the record and closes. The free helpers choose that module kind and map the switch
 * style byte to and from the combo box so that unknown bytes survive a round trip.
 */
#include "dialogs/launch_control_form.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>

#include "controls/xi_panel.h"
#include "device/drivers/kor5.h"
#include "map/network.h"

namespace dialogs {

std::uint8_t IgnitionFeatureKind(map::TKorNetwork* network) {
  // A null network or a missing device 1 gives kind 3, the same as a device 1 without ignition
  // outputs.
  map::TKorNetworkDevice* primary = network != nullptr ? network->Devices.Find(1) : nullptr;
  return primary != nullptr && primary->HasIgnitionOutputs() ? 1 : 3;
}

// Setting index -1 leaves the box with no item. For example, a stored style of 2 shows nothing,
// and StoredSwitchStyle then writes 2 back unchanged.
void ShowSwitchStyle(QComboBox* combo, std::uint8_t style) { combo->setCurrentIndex(style <= 1 ? style : -1); }

std::uint8_t StoredSwitchStyle(const QComboBox* combo, std::uint8_t read) {
  const int index = combo->currentIndex();
  return index < 0 ? read : static_cast<std::uint8_t>(index);
}

TFormLaunchControl::TFormLaunchControl(QWidget* owner, map::TKorNetwork* network, device::TChanManager* channels)
    : TFormBaseConfig(owner, network, channels) {
  setObjectName(QStringLiteral("FormLaunchControl"));
  SetClientSize(kClientWidth, kClientHeight);
  setWindowTitle(QStringLiteral("Launch Control Configuration"));

  AddLabel("LabelRPM", QStringLiteral("Launch RPM"), QRect(8, 8, 150, 16), false);
  edit_rpm_ = AddFloatEdit("EditRPM", QRect(8, 26, 100, 22));
  check_timer_ = new QCheckBox(QStringLiteral("Use Timer To Arm"), BackgroundPanel());
  check_timer_->setObjectName(QStringLiteral("CheckBoxTimer"));
  check_timer_->setGeometry(8, 58, 200, 20);
  QPalette white = check_timer_->palette();
  white.setColor(QPalette::WindowText, Qt::white);
  check_timer_->setPalette(white);
  AddLabel("LabelTimer", QStringLiteral("Timer Amount (sec)"), QRect(8, 84, 150, 16), false);
  edit_timer_ = AddFloatEdit("EditTimer", QRect(8, 102, 100, 22), QStringLiteral("0.000"));
  AddLabel("LabelSwitch", QStringLiteral("Activate Switch Style"), QRect(8, 132, 200, 16), false);
  combo_switch_ = new QComboBox(BackgroundPanel());
  combo_switch_->setObjectName(QStringLiteral("ComboBoxSwitch"));
  combo_switch_->setGeometry(8, 150, 160, 22);
  combo_switch_->addItems({QStringLiteral("Normally Closed"), QStringLiteral("Normally Open")});
  combo_switch_->setCurrentIndex(0);
  PlaceButtons(QRect(110, 175, 75, 25), QRect(191, 175, 75, 25));
  ButtonOK()->setText(QStringLiteral("OK"));
  ButtonCancel()->setText(QStringLiteral("Cancel"));
  SetOKHandler([this] { ButtonOKClick(); });

  // The kind is set before the record is read. If the read fails, the timer keeps "0.000" and the
  // switch shows Normally Closed.
  SetEditedKind(IgnitionFeatureKind(network));
  if (ReadRecord(Record, &device::TKor5::ReadLaunchControlConfig)) ShowRecord();
}

TFormLaunchControl::~TFormLaunchControl() = default;

void TFormLaunchControl::ShowRecord() {
  edit_rpm_->setText(FieldText(Record.LaunchRPM(), kRPMFormat));
  // Any arming mode other than kArmByTimer leaves the box unchecked, and StoreRecord then writes 0
  // in its place.
  check_timer_->setChecked(Record.ArmingMode() == device::TLaunchControlConfig::kArmByTimer);
  edit_timer_->setText(FieldText(Record.ArmingTime(), kTimerFormat));
  ShowSwitchStyle(combo_switch_, Record.SwitchStyle());
}

// Both edits are converted before any field is set, so a refused edit leaves the record untouched.
// With kTimerFormat's three decimals, a timer of 1.500 s is stored as 1500.
bool TFormLaunchControl::StoreRecord() {
  std::int64_t rpm = 0;
  std::int64_t timer = 0;
  if (!ConvertEdit(edit_rpm_, kRPMFormat, QStringLiteral("Launch RPM"), rpm)) return false;
  if (!ConvertEdit(edit_timer_, kTimerFormat, QStringLiteral("Timer Amount (sec)"), timer)) return false;
  Record.SetLaunchRPM(static_cast<std::uint16_t>(rpm));
  Record.SetArmingMode(check_timer_->isChecked() ? device::TLaunchControlConfig::kArmByTimer : 0);
  Record.SetArmingTime(static_cast<std::uint32_t>(timer));
  Record.SetSwitchStyle(StoredSwitchStyle(combo_switch_, Record.SwitchStyle()));
  return true;
}

void TFormLaunchControl::ButtonOKClick() {
  if (!StoreRecord()) return;
  // The kind is taken again from the network as it is now rather than from the constructor's
  // choice.
  SetEditedKind(IgnitionFeatureKind(Network()));
  ReportWrite(WriteRecord(Record, &device::TKor5::WriteLaunchControlConfig));
  // The dialog closes after any write result; only a refused edit keeps it open.
  accept();
}

}  // namespace dialogs
