/*
 * Edits the quick shifter record of the primary module and turns one kill mode into per-output cut
 * flags in the quick shift records of the primary, the secondary and the ignition module. The
 * constructor builds the widgets. It then reads the primary's system config, which gives the gear
 * count, and its quick shift record. Only when both reads succeed does it fill the fields, read
 * copies from the ignition and any connected secondary module, and show the kill mode those copies
 * imply. ModeChange keeps the kill time fields in line with the mode and the gear count. On OK
 * every field converts before any record changes, and the primary is written before the other
 * copies.
 */
#include "dialogs/quick_shift_form.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>

#include "app/services/handler_guard.h"
#include "app/services/translate.h"
#include "controls/lmd_label.h"
#include "controls/xi_panel.h"
#include "device/drivers/kor5.h"
#include "map/network.h"

namespace dialogs {

namespace {

// Slot kinds passed to Devices.Find to reach the primary, secondary and ignition modules.
constexpr std::uint8_t kPrimaryKind = 1;
constexpr std::uint8_t kSecondaryKind = 2;
constexpr std::uint8_t kIgnitionKind = 3;
// Object names, label names and captions of the kill time fields; index i is the shift from gear i
// + 1 to gear i + 2.
constexpr const char* kShiftNames[] = {"EditShift12", "EditShift23", "EditShift34", "EditShift45", "EditShift56"};
constexpr const char* kShiftLabelNames[] = {"LabelShift12", "LabelShift23", "LabelShift34", "LabelShift45",
                                            "LabelShift56"};
constexpr const char* kShiftCaptions[] = {"1-2 Shift", "2-3 Shift", "3-4 Shift", "4-5 Shift", "5-6 Shift"};

}  // namespace

TFormQuickShift::TFormQuickShift(QWidget* owner, map::TKorNetwork* network, device::TChanManager* channels)
    : TFormBaseConfig(owner, network, channels) {
  setObjectName(QStringLiteral("FormQuickShift"));
  SetClientSize(kClientWidth, kClientHeight);

  // 2. Captions.
  SetTitle(QStringLiteral("Quick Shifter Configuration"));
  // Coordinates are in the background panel; a second column of fields starts at x = 185.
  AddLabel("LabelMode", QStringLiteral("Mode"), QRect(8, 8, 160, 16));
  combo_mode_ = new QComboBox(BackgroundPanel());
  combo_mode_->setObjectName(QStringLiteral("ComboBoxMode"));
  combo_mode_->setGeometry(8, 26, 160, 22);
  combo_mode_->addItem(app::Translated(QStringLiteral("Single Time")));
  combo_mode_->addItem(app::Translated(QStringLiteral("Gear Dependent")));
  // No entry is selected until Fill, and this runs before the signal is connected, so ModeChange
  // cannot fire here.
  combo_mode_->setCurrentIndex(-1);
  AddLabel("LabelSwitch", QStringLiteral("Switch Style"), QRect(185, 8, 160, 16));
  combo_switch_ = new QComboBox(BackgroundPanel());
  combo_switch_->setObjectName(QStringLiteral("ComboBoxSwitch"));
  combo_switch_->setGeometry(185, 26, 160, 22);
  combo_switch_->addItem(app::Translated(QStringLiteral("Normally Closed")));
  combo_switch_->addItem(app::Translated(QStringLiteral("Normally Open")));
  combo_switch_->setCurrentIndex(-1);
  AddLabel("LabelMinRPM", QStringLiteral("Minimum RPM"), QRect(8, 56, 160, 16));
  edit_min_rpm_ = AddFloatEdit("EditMinRPM", QRect(8, 74, 80, 22));
  AddLabel("LabelInterval", QStringLiteral("Shift Interval"), QRect(185, 56, 160, 16));
  edit_interval_ = AddFloatEdit("EditInterval", QRect(185, 74, 80, 22));
  AddLabel("LabelKillTime", QStringLiteral("Kill Times (mSec)"), QRect(8, 104, 200, 16));
  for (int i = 0; i < kShifts; ++i) {
    const auto n = static_cast<std::size_t>(i);
    // Fields sit 68 pixels apart, so field 4 (5-6 Shift) starts at x = 8 + 68 * 4 = 280.
    label_shift_[n] = AddLabel(kShiftLabelNames[i], QString::fromLatin1(kShiftCaptions[i]),
                               QRect(8 + 68 * i, 122, 66, 16));
    edit_shift_[n] = AddFloatEdit(kShiftNames[i], QRect(8 + 68 * i, 140, 62, 22), QStringLiteral("0.000"));
  }
  AddLabel("LabelKillMode", QStringLiteral("Kill Mode"), QRect(8, 172, 200, 16));
  combo_kill_mode_ = new QComboBox(BackgroundPanel());
  combo_kill_mode_->setObjectName(QStringLiteral("ComboBoxKillMode"));
  combo_kill_mode_->setGeometry(8, 190, 200, 22);
  // Entry 0 always exists, so kKillFuel (0) can always be shown.
  combo_kill_mode_->addItem(QStringLiteral("Kill Fuel Only"));
  PlaceButtons(QRect(189, 230, 75, 25), QRect(270, 230, 75, 25));
  SetOKHandler([this] { ButtonOKClick(); });

  // 3. Ignition kill modes only where there is ignition to cut.
  map::TKorNetworkDevice* primary = network != nullptr ? network->Devices.Find(kPrimaryKind) : nullptr;
  // The ignition entries are added only when the network has ignition or the primary has ignition
  // outputs; otherwise the box holds one entry, and ShowKillMode clears it for any other mode.
  if (network != nullptr && (network->HasIgnition() || (primary != nullptr && primary->HasIgnitionOutputs()))) {
    combo_kill_mode_->addItem(app::Translated(QStringLiteral("Kill Ignition Only")));
    combo_kill_mode_->addItem(app::Translated(QStringLiteral("Kill Fuel and Ignition")));
  }
  combo_kill_mode_->setCurrentIndex(-1);
  for (QComboBox* box : {combo_mode_, combo_switch_, combo_kill_mode_}) {
    // Connected only after every shift edit and label exists, because ModeChange dereferences
    // them; a change to any of the three boxes reruns it.
    connect(box, &QComboBox::currentIndexChanged, this, [this] { app::RunGuarded([this] { ModeChange(); }); });
  }

  // 4., 5. The primary's records first: both must read before anything is
  // shown or written.
  gears_ = 0;
  // gears_ stays 0 when either read fails, which makes ModeChange show only the 1-2 field; the
  // copies then stay unread, so OK never writes them.
  device::TKor5* driver = LookUpDriver();
  device::TSystemConfig system;
  if (driver != nullptr && driver->ReadSystemConfig(system.Data()) == 0 &&
      ReadRecord(Primary, &device::TKor5::ReadQuickShiftConfig)) {
    gears_ = system.NumGears();
    Fill();
    // Read whatever IgnitionSource later reports; ReadCopy simply leaves the copy empty when no
    // module of that kind has a driver.
    ReadCopy(kIgnitionKind, Ignition, ignition_copy_);
    if (SecondaryConnected()) ReadCopy(kSecondaryKind, Secondary, secondary_copy_);
    ShowKillMode();
  }
}

TFormQuickShift::~TFormQuickShift() = default;

// True only when a secondary slot exists and reports itself connected; KillModeOfCopies,
// SpreadKillMode and ButtonOKClick all ask again instead of caching.
bool TFormQuickShift::SecondaryConnected() const {
  map::TKorNetworkDevice* slot = Network() != nullptr ? Network()->Devices.Find(kSecondaryKind) : nullptr;
  return slot != nullptr && slot->Connected;
}

// Type of the given output from the slot's system config, or 0 when the network or slot is
// missing, which matches neither fuel nor ignition.
std::uint8_t TFormQuickShift::OutputKind(std::uint8_t slot_kind, int output) const {
  map::TKorNetworkDevice* slot = Network() != nullptr ? Network()->Devices.Find(slot_kind) : nullptr;
  return slot != nullptr ? slot->SystemConfig.ChannelType(output) : 0;
}

// Both outputs are reset first, so a missing module or a failed read leaves an empty copy marked
// unread.
void TFormQuickShift::ReadCopy(std::uint8_t kind, device::TQuickShiftConfig& copy, TModuleCopy& state) {
  copy = device::TQuickShiftConfig{};
  state = TModuleCopy{};
  map::TKorNetworkDevice* slot = Network() != nullptr ? Network()->Devices.Find(kind) : nullptr;
  device::TKor5* driver = slot != nullptr ? slot->GetDriver() : nullptr;
  if (driver == nullptr) return;
  if (driver->ReadQuickShiftConfig(copy.Data()) == 0) {
    state.read = true;
    // The serial lets WriteCopy refuse a different module that has since taken this slot.
    state.serial = slot->SerialNumber;
  } else {
    // A failed read may have filled part of the record, so it is cleared again.
    copy = device::TQuickShiftConfig{};
  }
}

// Returns 1 (skipped) for an unread copy, a vanished driver or a changed serial; only a driver
// error gives -1.
int TFormQuickShift::WriteCopy(std::uint8_t kind, const device::TQuickShiftConfig& copy, const TModuleCopy& state) {
  if (!state.read) return 1;
  map::TKorNetworkDevice* slot = Network() != nullptr ? Network()->Devices.Find(kind) : nullptr;
  device::TKor5* driver = slot != nullptr ? slot->GetDriver() : nullptr;
  // Never another module than the one the copy came from.
  if (driver == nullptr || slot->SerialNumber != state.serial) return 1;
  return driver->WriteQuickShiftConfig(copy.Data()) == 0 ? 0 : -1;
}

void TFormQuickShift::Fill() {
  combo_mode_->setPlaceholderText(app::Translated(QStringLiteral("Select...")));
  const std::uint8_t mode = Primary.Mode();
  // A stored mode above 1 matches no entry, so the box shows the placeholder.
  combo_mode_->setCurrentIndex(mode <= 1 ? mode : -1);
  // Called directly because setCurrentIndex emits no change signal when the index stays the same,
  // such as -1 to -1.
  ModeChange();
  const std::uint8_t edge = Primary.TriggerEdge();
  // Trigger edge 0 or 1 selects that switch style; anything else leaves the box empty.
  combo_switch_->setCurrentIndex(edge <= 1 ? edge : -1);
  edit_min_rpm_->setText(FieldText(Primary.MinimumRPM(), kRPMFormat));
  edit_interval_->setText(FieldText(Primary.ShiftInterval(), kIntervalFormat));
  for (int i = 0; i < kShifts; ++i) {
    edit_shift_[static_cast<std::size_t>(i)]->setText(FieldText(Primary.KillTime(i), kKillTimeFormat));
  }
}

// Index 0 (Single Time) uses field 0 for all shifts; any other index, including none, shows one
// field per shift the gearbox has.
void TFormQuickShift::ModeChange() {
  if (combo_mode_->currentIndex() == 0) {
    label_shift_[0]->SetCaption(app::Translated(QStringLiteral("All Shifts")));
    for (int i = 1; i < kShifts; ++i) {
      edit_shift_[static_cast<std::size_t>(i)]->setVisible(false);
      label_shift_[static_cast<std::size_t>(i)]->setVisible(false);
    }
    return;
  }
  label_shift_[0]->SetCaption(app::Translated(QString::fromLatin1(kShiftCaptions[0])));
  // The shift from gear g to g + 1 (g = 2 to 5) is edit g - 1.
  for (int g = 2; g <= 5; ++g) {
    const auto n = static_cast<std::size_t>(g - 1);
    edit_shift_[n]->setVisible(gears_ > g);
    label_shift_[n]->setVisible(gears_ > g);
  }
}

// The primary takes precedence: an ignition module counts only when the primary has no ignition
// outputs.
TFormQuickShift::TIgnitionSource TFormQuickShift::IgnitionSource() const {
  map::TKorNetworkDevice* primary = Network() != nullptr ? Network()->Devices.Find(kPrimaryKind) : nullptr;
  if (primary != nullptr && primary->HasIgnitionOutputs()) return TIgnitionSource::kPrimary;
  map::TKorNetworkDevice* ignition = Network() != nullptr ? Network()->Devices.Find(kIgnitionKind) : nullptr;
  if (ignition != nullptr && ignition->HasIgnitionOutputs()) return TIgnitionSource::kIgnitionModule;
  return TIgnitionSource::kNone;
}

// Without an ignition source only fuel can be cut, so the flags are not inspected.
TFormQuickShift::TKillMode TFormQuickShift::KillModeOfCopies() const {
  const TIgnitionSource source = IgnitionSource();
  if (source == TIgnitionSource::kNone) return kKillFuel;
  bool all_fuel = true;
  bool any_fuel = false;
  // For each fuel output of a module, a nonzero channel mode means that output is cut; all_fuel
  // and any_fuel summarise the primary together with the connected secondary.
  auto fuel = [&](std::uint8_t kind, const device::TQuickShiftConfig& copy) {
    for (int k = 0; k < kOutputs; ++k) {
      if (OutputKind(kind, k) != device::TSystemConfig::kOutputFuel) continue;
      const bool cut = copy.ChannelMode(k) != 0;
      all_fuel = all_fuel && cut;
      any_fuel = any_fuel || cut;
    }
  };
  fuel(kPrimaryKind, Primary);
  if (SecondaryConnected()) fuel(kSecondaryKind, Secondary);
  bool all_ignition = true;
  bool any_ignition = false;
  // Ignition outputs are checked only on the module IgnitionSource chose, in its own copy.
  const std::uint8_t ignition_kind = source == TIgnitionSource::kPrimary ? kPrimaryKind : kIgnitionKind;
  const device::TQuickShiftConfig& ignition_copy = source == TIgnitionSource::kPrimary ? Primary : Ignition;
  for (int k = 0; k < kOutputs; ++k) {
    if (OutputKind(ignition_kind, k) != device::TSystemConfig::kOutputIgnition) continue;
    const bool cut = ignition_copy.ChannelMode(k) != 0;
    all_ignition = all_ignition && cut;
    any_ignition = any_ignition || cut;
  }
  // With no fuel outputs, all_fuel stays true and any_fuel false, so a copy with nothing cut reads
  // as fuel. Example: primary output 0 fuel and output 1 ignition, with modes {1, 0}, gives
  // kKillFuel, while {1, 1} gives kKillBoth.
  if (all_fuel && !any_ignition) return kKillFuel;
  if (all_ignition && !any_fuel) return kKillIgnition;
  return kKillBoth;
}

void TFormQuickShift::ShowKillMode() {
  const int entry = KillModeOfCopies();
  // Entries past the box's count, which the box holds only when ignition entries were added, leave
  // it empty.
  combo_kill_mode_->setCurrentIndex(entry < combo_kill_mode_->count() ? entry : -1);
}

// Sets the cut flag of every output from the mode and the ignition source; every flag starts at 1,
// and the ignition module's flag is left alone unless it is the source.
void TFormQuickShift::SpreadKillMode(TKillMode mode) {
  const TIgnitionSource source = IgnitionSource();
  const bool secondary = SecondaryConnected();
  for (int k = 0; k < kOutputs; ++k) {
    const std::uint8_t p = OutputKind(kPrimaryKind, k);
    const std::uint8_t s = OutputKind(kSecondaryKind, k);
    const std::uint8_t i = OutputKind(kIgnitionKind, k);
    constexpr std::uint8_t kFuel = device::TSystemConfig::kOutputFuel;
    constexpr std::uint8_t kIgn = device::TSystemConfig::kOutputIgnition;
    std::uint8_t primary = 1;
    std::uint8_t second = 1;
    int ignition = -1;  // unchanged
    // With ignition on the primary, fuel mode flags only fuel outputs, ignition mode flags only
    // the primary's ignition outputs and clears every secondary flag, and both leaves every flag
    // at 1.
    if (source == TIgnitionSource::kPrimary) {
      if (mode == kKillFuel) {
        primary = p == kFuel;
        second = s == kFuel;
      } else if (mode == kKillIgnition) {
        primary = p == kIgn;
        second = 0;
      }
    } else if (source == TIgnitionSource::kIgnitionModule) {
      // With an ignition module, fuel mode flags fuel outputs on the primary and secondary and the
      // module's outputs that are not ignition; ignition mode flags the non-fuel outputs and the
      // module's ignition outputs; both sets every flag on all three.
      if (mode == kKillFuel) {
        primary = p == kFuel;
        second = s == kFuel;
        ignition = i != kIgn;
      } else if (mode == kKillIgnition) {
        primary = p != kFuel;
        second = s != kFuel;
        ignition = i == kIgn;
      } else {
        ignition = 1;
      }
    }
    Primary.SetChannelMode(k, primary);
    // Secondary's flags change only while it is connected, matching the copy WriteCopy may send.
    if (secondary) Secondary.SetChannelMode(k, second);
    if (ignition >= 0) Ignition.SetChannelMode(k, static_cast<std::uint8_t>(ignition));
  }
}

void TFormQuickShift::ButtonOKClick() {
  // 1. Every value converts before anything changes.
  std::int64_t rpm = 0;
  std::int64_t interval = 0;
  std::array<std::int64_t, kShifts> kill{};
  // Any failed conversion returns before a record changes, keeping the dialog open; hidden kill
  // time fields are converted too.
  if (!ConvertEdit(edit_min_rpm_, kRPMFormat, QStringLiteral("Minimum RPM"), rpm)) return;
  if (!ConvertEdit(edit_interval_, kIntervalFormat, QStringLiteral("Shift Interval"), interval)) return;
  for (int i = 0; i < kShifts; ++i) {
    const auto n = static_cast<std::size_t>(i);
    if (!ConvertEdit(edit_shift_[n], kKillTimeFormat, label_shift_[n]->Caption(), kill[n])) return;
  }
  // Unselected mode keeps the record's mode, while an unselected switch style writes edge 0.
  if (combo_mode_->currentIndex() >= 0) Primary.SetMode(static_cast<std::uint8_t>(combo_mode_->currentIndex()));
  Primary.SetTriggerEdge(static_cast<std::uint8_t>(std::max(combo_switch_->currentIndex(), 0)));
  // The casts follow the U16 and U32 widths of kRPMFormat, kIntervalFormat and kKillTimeFormat
  // that ConvertEdit was given.
  Primary.SetMinimumRPM(static_cast<std::uint16_t>(rpm));
  Primary.SetShiftInterval(static_cast<std::uint16_t>(interval));
  for (int i = 0; i < kShifts; ++i) Primary.SetKillTime(i, static_cast<std::uint32_t>(kill[static_cast<std::size_t>(i)]));
  // 2. No selection counts as both.
  const int entry = combo_kill_mode_->currentIndex();
  SpreadKillMode(entry == kKillFuel || entry == kKillIgnition ? static_cast<TKillMode>(entry) : kKillBoth);
  // 3. - 5. The primary first; the others only after it took its record.
  const TWriteResult result = WriteRecord(Primary, &device::TKor5::WriteQuickShiftConfig);
  if (result == TWriteResult::kWritten) {
    const int ignition = WriteCopy(kIgnitionKind, Ignition, ignition_copy_);
    const int secondary = SecondaryConnected() ? WriteCopy(kSecondaryKind, Secondary, secondary_copy_) : 1;
    if (ignition < 0 || secondary < 0) ReportWrite(TWriteResult::kFailed);
  } else {
    ReportWrite(result);
  }
  // The dialog closes whatever the write results were.
  accept();
}

}  // namespace dialogs
