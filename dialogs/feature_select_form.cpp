/*
 * Builds the feature selection dialog. It has one group of rows for the primary module and a
 * second for the ignition module when the network has one; each row has a label, an on/off box, a
 * switch input combo and a Configure button. Rows come from kPrimaryRows, plus launch control and
 * speed limiter where the module holds them. They are loaded through a per-module cached copy of
 * the feature record. OK validates the choices, then writes each row to every present module its
 * mask names, and finishes each write with the cached feature record.
 */
#include "dialogs/feature_select_form.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QPainter>
#include <QPushButton>

#include <map>

#include "app/services/handler_guard.h"
#include "app/services/msg_form.h"
#include "controls/lmd_label.h"
#include "controls/xi_panel.h"
#include "device/drivers/kor5.h"
#include "dialogs/device_features.h"
#include "map/network.h"

namespace dialogs {
namespace {

// Row names.
const QString kMapSwitch = QStringLiteral("Map Switch");
const QString kQuickShifter = QStringLiteral("Quick Shifter");
const QString kAccelPump = QStringLiteral("Accel Pump");
const QString kStartupFuel = QStringLiteral("Startup Fuel");
const QString kRevHytra = QStringLiteral("Rev Hytra");
const QString kAutoTuneSwitch = QStringLiteral("Auto Tune Switch");
const QString kAutoTune = QStringLiteral("Auto Tune");
const QString kLaunchControl = QStringLiteral("Launch Control");
const QString kSpeedLimiter = QStringLiteral("Speed Limiter");

// A row with this mask is written to each of the three modules the network has.
constexpr std::uint8_t kAllModules = kFeaturePrimary | kFeatureSecondary | kFeatureIgnition;

// The rows of the primary group in display order; the last two only where
// the module has ignition outputs and holds their records.
struct TRowSpec {
  // Points at one of the row-name constants above, which also key the lookups and the dialog
  // table.
  const QString* name;
  std::uint8_t modules;
  bool switch_input;
  // The member that opens the row's dialog; null gives a row whose Configure button stays
  // disabled.
  void (TFormFeatureSelect::*configure)();
};
// Only the primary group is built from this table; Launch Control and Speed Limiter are added by
// AddRows after probing the module.
const TRowSpec kPrimaryRows[] = {
    {&kMapSwitch, kFeaturePrimary, true, nullptr},
    {&kQuickShifter, kAllModules, true, &TFormFeatureSelect::ConfigureQuickShift},
    {&kAccelPump, kFeaturePrimary, false, &TFormFeatureSelect::ConfigureAccelPump},
    {&kStartupFuel, kFeaturePrimary, false, &TFormFeatureSelect::ConfigureStartFuel},
    {&kRevHytra, kAllModules, false, nullptr},
    {&kAutoTuneSwitch, kFeaturePrimary, true, nullptr},
    {&kAutoTune, kFeaturePrimary, false, &TFormFeatureSelect::ConfigureAutoTune},
};

// Output kind of an ignition coil in the system record.
constexpr std::uint8_t kIgnitionOutput = 2;

// The bold face of row captions.
QFont RowFont() {
  QFont font(QStringLiteral("Microsoft Sans Serif"));
  font.setBold(true);
  return font;
}

// The rounded frame around a group.
class TRoundedBox : public QWidget {
 public:
  // Transparent to the mouse so the frame, drawn over the group, never takes the rows' clicks.
  explicit TRoundedBox(QWidget* parent) : QWidget(parent) { setAttribute(Qt::WA_TransparentForMouseEvents); }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(Qt::white, 1));
    // The half-pixel inset keeps the 1-pixel antialiased pen inside the widget so no edge is
    // clipped; corners have a 10-pixel radius.
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 10, 10);
  }
};

// A function-local static, so the table exists before any RegisterFeatureDialog call and is shared
// by every form.
std::map<QString, TFormFeatureSelect::TFeatureDialogOpener>& FeatureDialogs() {
  static std::map<QString, TFormFeatureSelect::TFeatureDialogOpener> openers;
  return openers;
}

// Kind 1 is the primary module, 2 the secondary; any other value, e.g. 3, is named as the ignition
// module.
QString ModuleName(std::uint8_t kind) {
  switch (kind) {
    case 1:
      return QStringLiteral("Primary Module");
    case 2:
      return QStringLiteral("Secondary Module");
    default:
      return QStringLiteral("Ignition Module");
  }
}

// Sets or clears `bits` in the record's flag word, e.g. flags 0b0101 with bits 0b0010 on gives
// 0b0111, and with bits 0b0100 off gives 0b0001.
void SetFlag(device::TFeatureConfig& record, std::uint32_t bits, bool on) {
  const std::uint32_t flags = record.Flags();
  record.SetFlags(on ? (flags | bits) : (flags & ~bits));
}

}  // namespace

// --- TUserFeature ---------------------------------------------------------------

TUserFeature::TUserFeature(QWidget* parent, const QString& name, std::uint8_t modules,
                           std::function<void(TUserFeature&)> on_check_changed, std::function<void()> on_configure,
                           bool has_switch_input)
    : Name(name),
      OnConfigure(std::move(on_configure)),
      OnCheckChanged(std::move(on_check_changed)),
      Modules(modules),
      has_switch_input_(has_switch_input) {
  // All four widgets go on `parent` and are placed later by SetPosition.
  Label = new controls::TLMDLabel(parent);
  Label->setObjectName(QStringLiteral("Label ") + name);
  Label->setFont(RowFont());
  QPalette white = Label->palette();
  white.setColor(QPalette::WindowText, Qt::white);
  Label->setPalette(white);
  Label->SetFont3DStyle(controls::TLMDLabel::tdShadow);
  Label->SetShadowColor(platform::clBlack);
  Label->SetCaption(name);

  CheckBox = new QCheckBox(parent);
  CheckBox->setObjectName(QStringLiteral("CheckBox ") + name);
  CheckBox->setAttribute(Qt::WA_TranslucentBackground);
  CheckBox->setChecked(false);
  // Every change runs the row's handler, also one that SetState makes.
  QObject::connect(CheckBox, &QCheckBox::toggled, CheckBox, [this] { app::RunGuarded([this] { CheckBoxChange(); }); });

  ComboBox = new QComboBox(parent);
  ComboBox->setObjectName(QStringLiteral("ComboBox ") + name);
  // Only switch-input rows get the two items; other rows get a disabled combo with a placeholder,
  // which SetState then leaves alone.
  if (has_switch_input_) {
    ComboBox->addItem(QStringLiteral("Switch Input 1"));
    ComboBox->addItem(QStringLiteral("Switch Input 2"));
    ComboBox->setCurrentIndex(-1);
  } else {
    ComboBox->setPlaceholderText(QString::fromLatin1(kNoSwitchText));
    ComboBox->setEnabled(false);
  }

  ButtonConfigure = new QPushButton(QStringLiteral("Configure"), parent);
  ButtonConfigure->setObjectName(QStringLiteral("ButtonConfigure ") + name);
  ButtonConfigure->setFont(QFont(QStringLiteral("Microsoft Sans Serif")));
  ButtonConfigure->setAutoDefault(false);
  // Enabled only when an action was supplied; AddRows supplies one only for a row with a member
  // action and a registered dialog.
  ButtonConfigure->setEnabled(static_cast<bool>(OnConfigure));
  QObject::connect(ButtonConfigure, &QPushButton::clicked, ButtonConfigure,
                   [this] { app::RunGuarded([this] { ConfigureClick(); }); });
}

// Deleting the widgets explicitly removes the row from the panel when the row is destroyed;
// deleting a null pointer does nothing.
TUserFeature::~TUserFeature() {
  delete ButtonConfigure.data();
  delete ComboBox.data();
  delete CheckBox.data();
  delete Label.data();
}

void TUserFeature::SetPosition(int x, int y) {
  Label->setGeometry(x, y, 105, 17);
  // Label 105 wide, then gaps of 10 around a 17-wide box and a 160-wide combo; at x = 50 the box
  // starts at 165, the combo at 192 and the button at 362.
  const int check_left = x + 105 + 10;
  CheckBox->setGeometry(check_left, y + 4, 17, 17);
  const int combo_left = check_left + 17 + 10;
  ComboBox->setGeometry(combo_left, y, 160, 21);
  ButtonConfigure->setGeometry(combo_left + 160 + 10, y, 80, 20);
}

TFeatureState TUserFeature::GetState() {
  // Refreshes the stored state from the widgets; SwitchInput is -1 when no item is chosen.
  State.Enabled = CheckBox->isChecked() ? 1 : 0;
  State.SwitchInput = ComboBox->currentIndex();
  return State;
}

void TUserFeature::SetState(const TFeatureState& state) {
  State = state;
  // setChecked fires toggled, so loading a checked state runs the row's handler and can uncheck
  // its exclusive partner.
  CheckBox->setChecked(state.Enabled != 0);
  // Rows without a switch input keep their disabled combo and placeholder.
  if (!ComboBox->isEnabled()) return;
  // Inputs 0 and 1 select an item; any other value, e.g. 255 read from a module, shows the
  // "Select" placeholder with no item.
  if (state.SwitchInput == 0 || state.SwitchInput == 1) {
    ComboBox->setCurrentIndex(state.SwitchInput);
  } else {
    ComboBox->setPlaceholderText(QString::fromLatin1(kSelectText));
    ComboBox->setCurrentIndex(-1);
  }
}

bool TUserFeature::IsChecked() const { return CheckBox->isChecked(); }

void TUserFeature::SetChecked(bool checked) { CheckBox->setChecked(checked); }

void TUserFeature::CheckBoxChange() {
  if (OnCheckChanged) OnCheckChanged(*this);
}

void TUserFeature::ConfigureClick() {
  if (OnConfigure) OnConfigure();
}

// --- TUserFeatures --------------------------------------------------------------

TUserFeature& TUserFeatures::Add(QWidget* parent, const QString& name, std::uint8_t modules,
                                 std::function<void(TUserFeature&)> on_check_changed,
                                 std::function<void()> on_configure, bool has_switch_input) {
  // Rows are held by unique_ptr because their widget handlers capture the row's address, which
  // must not move while the vector grows.
  Items.push_back(std::make_unique<TUserFeature>(parent, name, modules, std::move(on_check_changed),
                                                 std::move(on_configure), has_switch_input));
  return *Items.back();
}

// A linear search by name; with duplicate names the first row wins, and an unknown name gives
// null.
TUserFeature* TUserFeatures::Find(const QString& name) const {
  for (const auto& item : Items) {
    if (item->Name == name) return item.get();
  }
  return nullptr;
}

void TUserFeatures::Arrange(int left, int top) {
  for (std::size_t i = 0; i < Items.size(); ++i) {
    // Rows stack kRowPitch apart from `top`, in the order they were added.
    Items[i]->SetPosition(left, top + kRowPitch * static_cast<int>(i));
  }
}

TFeatureState TUserFeatures::GetState(const QString& name) const {
  TUserFeature* row = Find(name);
  // An unknown name yields a default state.
  return row != nullptr ? row->GetState() : TFeatureState{};
}

void TUserFeatures::SetState(const QString& name, const TFeatureState& state) {
  if (TUserFeature* row = Find(name)) row->SetState(state);
}

bool TUserFeatures::IsChecked(const QString& name) const {
  TUserFeature* row = Find(name);
  return row != nullptr && row->IsChecked();
}

void TUserFeatures::SetChecked(const QString& name, bool checked) {
  if (TUserFeature* row = Find(name)) row->SetChecked(checked);
}

// --- caches ---------------------------------------------------------------------

void TDeviceFeatureCache::Store(const device::TFeatureConfig* record, const std::string& serial) {
  // Cleared first so that a null record leaves the cache empty rather than holding a stale copy.
  feature_.reset();
  serial_.clear();
  if (record == nullptr) return;
  feature_ = std::make_unique<device::TFeatureConfig>(*record);
  serial_ = serial;
}

TDeviceFeatureCache* TDeviceFeatureCaches::Get(std::uint8_t kind) {
  // Kinds 1 to 3 map to caches 0 to 2; any other kind gives null.
  if (kind < 1 || kind > 3) return nullptr;
  return &caches_[kind - 1u];
}

// --- TFormFeatureSelect ---------------------------------------------------------

void TFormFeatureSelect::RegisterFeatureDialog(const QString& row_name, TFeatureDialogOpener opener) {
  // An empty opener removes the row's registration.
  if (opener) {
    FeatureDialogs()[row_name] = std::move(opener);
  } else {
    FeatureDialogs().erase(row_name);
  }
}

bool TFormFeatureSelect::HasFeatureDialog(const QString& row_name) { return FeatureDialogs().count(row_name) != 0; }

TFormFeatureSelect::TFormFeatureSelect(QWidget* owner, map::TKorNetwork* network, device::TChanManager* channels)
    : TFormBaseConfig(owner, network, channels) {
  setObjectName(QStringLiteral("FormFeatureSelect"));
  // The notice belongs to the application; the show handler frees it.
  notice_ = std::make_unique<app::TFormMsg>(nullptr);
  notice_->SetMessage(QString::fromLatin1(kLoadingText));

  SetTitle(QStringLiteral("Feature Selections"));
  PlaceButtons(QRect(), QRect());
  SetOKHandler([this] { ButtonOKClick(); });

  primary_header_ = MakeHeader("Primary", QStringLiteral("Primary Module"));
  ignition_header_ = MakeHeader("Ignition", QStringLiteral("Ignition Module"));

  // The ignition group exists only when the network has an ignition module; later code tests
  // IgnitionFeatures for null to know this.
  AddRows(PrimaryFeatures, false);
  if (network != nullptr && network->HasIgnition()) {
    IgnitionFeatures = std::make_unique<TUserFeatures>();
    AddRows(*IgnitionFeatures, true);
  }
  // Layout needs the final row counts, so it follows AddRows; loading needs the rows, so it comes
  // last.
  ArrangeRows();
  LoadFeatures();
}

TFormFeatureSelect::~TFormFeatureSelect() = default;

void TFormFeatureSelect::showEvent(QShowEvent* event) {
  TFormBaseConfig::showEvent(event);
  // The loading notice is dropped once the dialog itself is on screen.
  notice_.reset();
}

void TFormFeatureSelect::THeader::SetVisible(bool visible) {
  title->setVisible(visible);
  for (controls::TLMDLabel* column : columns) column->setVisible(visible);
  line->setVisible(visible);
  box->setVisible(visible);
}

TFormFeatureSelect::THeader TFormFeatureSelect::MakeHeader(const char* suffix, const QString& title) {
  THeader header;
  const QString tail = QString::fromLatin1(suffix);
  // Header widgets live on the background panel; THeader keeps plain pointers to them.
  auto* box = new TRoundedBox(BackgroundPanel());
  box->setObjectName(QStringLiteral("Shape") + tail);
  header.box = box;
  auto* line = new QFrame(BackgroundPanel());
  line->setObjectName(QStringLiteral("Bevel") + tail);
  line->setFrameShape(QFrame::HLine);
  line->setFrameShadow(QFrame::Sunken);
  header.line = line;
  header.title = AddLabel(("Label" + tail.toStdString()).c_str(), title, QRect(), false);
  static const char* const kColumns[] = {"Feature", "On/Off", "Switch", "Configure"};
  static const char* const kColumnNames[] = {"LabelFeature", "LabelOnOff", "LabelSwitch", "LabelConfigure"};
  for (std::size_t i = 0; i < header.columns.size(); ++i) {
    header.columns[i] = AddLabel((kColumnNames[i] + tail.toStdString()).c_str(), QString::fromLatin1(kColumns[i]),
                                 QRect(), false);
  }
  return header;
}

void TFormFeatureSelect::PlaceHeader(THeader& header, int box_top, int box_height) {
  static constexpr int kColumnLefts[] = {40, 160, 248, 368};
  // The box spans the client width less 16 on each side; column labels sit 40 below its top and
  // the rule sits 57 below it.
  header.box->setGeometry(16, box_top, kClientWidth - 32, box_height);
  header.title->setGeometry(192, box_top + 8, 140, 17);
  for (std::size_t i = 0; i < header.columns.size(); ++i) {
    header.columns[i]->setGeometry(kColumnLefts[i], box_top + 40, 80, 16);
  }
  header.line->setGeometry(32, box_top + 57, kClientWidth - 64, 2);
}

void TFormFeatureSelect::AddRows(TUserFeatures& group, bool ignition) {
  // Both groups get the exclusivity handler for their rows.
  auto check_changed = [this](TUserFeature& row) { FeatureCheckChanged(row); };
  // Returns an empty function, which disables the Configure button, when the row has no action or
  // no dialog is registered under its name.
  auto configure = [this](void (TFormFeatureSelect::*action)(), const QString& name) -> std::function<void()> {
    if (action == nullptr || !HasFeatureDialog(name)) return {};
    return [this, action] { (this->*action)(); };
  };
  if (!ignition) {
    for (const TRowSpec& spec : kPrimaryRows) {
      group.Add(BackgroundPanel(), *spec.name, spec.modules, check_changed, configure(spec.configure, *spec.name),
                spec.switch_input);
    }
  }
  // Launch control and the speed limiter: on the primary module only where
  // it drives ignition coils; on the ignition module wherever it holds them.
  map::TKorNetworkDevice* slot = Slot(ignition ? 3 : 1);
  // The ignition group always fits; the primary group fits only where its module has an output of
  // the ignition coil kind.
  const bool fits = ignition || (slot != nullptr && slot->HasOutputKind(kIgnitionOutput));
  const std::uint8_t modules = ignition ? kFeatureIgnition : kFeaturePrimary;
  // Ignition rows get no check handler, since the Map Switch and Auto Tune exclusivity concerns
  // primary rows only.
  const auto on_check = ignition ? std::function<void(TUserFeature&)>() : check_changed;
  // The probes return false for a null slot, so a missing module adds neither row.
  if (fits && HasLaunchControl(slot)) {
    group.Add(BackgroundPanel(), kLaunchControl, modules, on_check,
              configure(&TFormFeatureSelect::ConfigureLaunchControl, kLaunchControl), true);
  }
  if (fits && HasSpeedLimiter(slot)) {
    group.Add(BackgroundPanel(), kSpeedLimiter, modules, on_check,
              configure(&TFormFeatureSelect::ConfigureSpeedLimiter, kSpeedLimiter), true);
  }
}

map::TKorNetworkDevice* TFormFeatureSelect::Slot(std::uint8_t kind) const {
  // Without a network there is no slot; readers and writers then treat the null slot as a failure.
  return Network() != nullptr ? Network()->Devices.Find(kind) : nullptr;
}

void TFormFeatureSelect::ArrangeRows() {
  const int p = PrimaryFeatures.Count();
  const int primary_top = 16;
  // Example with p rows and pitch R: the primary box spans 16 to pR + 101, and its rows start at
  // 90, which is 74 below the box top.
  const int primary_height = TUserFeatures::kRowPitch * p + 85;
  PlaceHeader(primary_header_, primary_top, primary_height);
  PrimaryFeatures.Arrange(50, 90);
  int bottom = primary_top + primary_height;
  if (IgnitionFeatures != nullptr) {
    const int q = IgnitionFeatures->Count();
    // pR + 126 leaves a 25-pixel gap below the primary box; the ignition rows start 70 below the
    // ignition box top.
    const int ignition_top = TUserFeatures::kRowPitch * p + 126;
    const int ignition_height = TUserFeatures::kRowPitch * q + 85;
    PlaceHeader(ignition_header_, ignition_top, ignition_height);
    ignition_header_.SetVisible(true);
    IgnitionFeatures->Arrange(50, TUserFeatures::kRowPitch * p + 196);
    bottom = ignition_top + ignition_height;
  } else {
    ignition_header_.SetVisible(false);
  }
  // The client ends 70 below the last box, and the buttons sit 10 below it.
  SetClientSize(kClientWidth, bottom + 70);
  PlaceButtons(QRect(kClientWidth - 180, bottom + 10, 75, 25), QRect(kClientWidth - 95, bottom + 10, 75, 25));
}

void TFormFeatureSelect::ClearFeatureCaches() {
  // Emptying the caches forces a fresh read of each module's feature record.
  for (std::uint8_t kind = 1; kind <= 3; ++kind) FeatureCaches.Get(kind)->Clear();
}

void TFormFeatureSelect::LoadFeatures() {
  ClearFeatureCaches();
  bool all_read = true;
  const auto load = [&](TUserFeatures& group, std::uint8_t kind) {
    for (const auto& row : group.Items) {
      // Loading stops at the first failing row; later rows, including those of the ignition group,
      // keep their initial state.
      if (!all_read) return;
      TFeatureState state;
      const std::int32_t result = ReadFeatureState(Slot(kind), row->Name, state);
      // The failing row still receives the state as ReadFeatureState left it, i.e. its reset
      // defaults or the part set before the failure.
      group.SetState(row->Name, state);
      all_read = result == 0;
    }
  };
  load(PrimaryFeatures, 1);
  if (IgnitionFeatures != nullptr) load(*IgnitionFeatures, 3);
  // OK stays disabled after any failed read, so partial states are never written back.
  ButtonOK()->setEnabled(all_read);
}

device::TFeatureConfig* TFormFeatureSelect::CachedFeature(map::TKorNetworkDevice* slot, device::TKor5& driver) {
  // The first call for a kind reads the feature record and stores it with the slot's serial
  // number; on a failed read nothing is stored and null returns.
  TDeviceFeatureCache* cache = FeatureCaches.Get(slot->GetKind());
  if (cache == nullptr) return nullptr;
  if (cache->Feature() == nullptr) {
    device::TFeatureConfig record;
    if (driver.ReadFeatureConfig(record.Data()) == 0) cache->Store(&record, slot->SerialNumber);
    return cache->Feature();
  }
  // The copy was read from another module than the slot names now.
  if (cache->Serial() != slot->SerialNumber) return nullptr;
  return cache->Feature();
}

std::int32_t TFormFeatureSelect::ReadFeatureState(map::TKorNetworkDevice* slot, const QString& name,
                                                  TFeatureState& state) {
  // Reset first, so every early return leaves the default state.
  state = TFeatureState{};
  device::TKor5* driver = slot != nullptr ? slot->GetDriver() : nullptr;
  if (driver == nullptr) return -1;
  const device::TFeatureConfig* feature = CachedFeature(slot, *driver);
  if (feature == nullptr) return -1;
  const std::uint32_t flags = feature->Flags();
  // Maps a flag mask to 1 when any of its bits is set in the feature record, otherwise 0.
  const auto bit = [&](std::uint32_t mask) -> std::uint8_t { return (flags & mask) != 0 ? 1 : 0; };
  // Rows with a record of their own read it first and return its nonzero result on failure; the
  // flag-only rows below need only the feature record.
  if (name == kMapSwitch) {
    device::TMapSwitchConfig record;
    if (const std::int32_t result = driver->ReadMapSwitchConfig(record.Data()); result != 0) return result;
    state.Enabled = bit(device::TFeatureConfig::kMapSwitch);
    state.SwitchInput = record.DigitalInput();
  } else if (name == kQuickShifter) {
    device::TQuickShiftConfig record;
    if (const std::int32_t result = driver->ReadQuickShiftConfig(record.Data()); result != 0) return result;
    state.Enabled = bit(device::TFeatureConfig::kQuickShift);
    state.SwitchInput = record.DigitalInput();
  } else if (name == kAutoTuneSwitch) {
    device::TAutoTuneConfig record;
    if (const std::int32_t result = driver->ReadAutoTuneConfig(record.Data()); result != 0) return result;
    // This row's enable comes from the auto tune record's flag, not from the feature record.
    state.Enabled = (record.Flags() & device::TAutoTuneConfig::kSwitch) != 0 ? 1 : 0;
    state.SwitchInput = record.SwitchDigitalInput();
  } else if (name == kLaunchControl) {
    device::TLaunchControlConfig record;
    if (const std::int32_t result = driver->ReadLaunchControlConfig(record.Data()); result != 0) return result;
    state.Enabled = bit(device::TFeatureConfig::kLaunchControl);
    state.SwitchInput = record.SwitchInput();
  } else if (name == kSpeedLimiter) {
    device::TSpeedLimiterConfig record;
    if (const std::int32_t result = driver->ReadSpeedLimiterConfig(record.Data()); result != 0) return result;
    state.Enabled = bit(device::TFeatureConfig::kSpeedLimiter);
    state.SwitchInput = record.SwitchInput();
  } else if (name == kAccelPump) {
    state.Enabled = bit(device::TFeatureConfig::kAccelPump);
  } else if (name == kStartupFuel) {
    state.Enabled = bit(device::TFeatureConfig::kStartFuel);
  } else if (name == kRevHytra) {
    state.Enabled = bit(1u << 3);  // one of the pair tells
  } else if (name == kAutoTune) {
    state.Enabled = bit(device::TFeatureConfig::kAutoTune);
  }
  // A name matching no row returns 0 with the default state.
  return 0;
}

void TFormFeatureSelect::FeatureCheckChanged(TUserFeature& row) {
  // Only checking a box enforces exclusivity; the partner's own handler then sees an unchecked box
  // and returns.
  if (!row.IsChecked()) return;
  if (row.Name == kMapSwitch) {
    PrimaryFeatures.SetChecked(kAutoTune, false);
  } else if (row.Name == kAutoTune) {
    PrimaryFeatures.SetChecked(kMapSwitch, false);
  }
}

bool TFormFeatureSelect::IsAutoTuneChecked() const { return PrimaryFeatures.IsChecked(kAutoTune); }

bool TFormFeatureSelect::IsMapSwitchChecked() const { return PrimaryFeatures.IsChecked(kMapSwitch); }

bool TFormFeatureSelect::ValidateSelections() {
  // Refuses before anything is written, leaving the dialog open.
  if (PrimaryFeatures.IsChecked(kMapSwitch) && PrimaryFeatures.IsChecked(kAutoTune)) {
    ShowMessage(QStringLiteral("The feature 'Map Switch' and 'Auto Tune' cannot be enabled at the same time."),
                platform::TMsgDlgType::mtWarning);
    return false;
  }
  if (!CheckSwitchInputs(PrimaryFeatures)) return false;
  if (IgnitionFeatures != nullptr && !CheckSwitchInputs(*IgnitionFeatures)) return false;
  return true;
}

bool TFormFeatureSelect::CheckSwitchInputs(TUserFeatures& group) {
  // The first enabled row's name for each of switch inputs 0 and 1.
  std::array<QString, 2> first_user;
  for (const auto& row : group.Items) {
    const TFeatureState state = row->GetState();
    if (state.Enabled == 0) continue;
    if (row->HasSwitchInput() && state.SwitchInput != 0 && state.SwitchInput != 1) {
      // An enabled feature on no input would run on one the module lacks.
      ShowMessage(QStringLiteral("The feature '") + row->Name + QStringLiteral("' is enabled but has no switch input selected."),
                  platform::TMsgDlgType::mtWarning);
      return false;
    }
    // Rows without a switch input have a disabled combo at index -1 and are skipped here.
    if (state.SwitchInput != 0 && state.SwitchInput != 1) continue;
    QString& first = first_user[static_cast<std::size_t>(state.SwitchInput)];
    // E.g. Map Switch on input 0, then Quick Shifter on input 0, reports both names with input
    // "1".
    if (!first.isEmpty()) {
      ShowSwitchConflict(first, row->Name, state.SwitchInput);
      return false;
    }
    first = row->Name;
  }
  return true;
}

void TFormFeatureSelect::ShowSwitchConflict(const QString& first, const QString& second, int input_index) {
  // The index is shown from 1, so input 0 appears as "1".
  ShowMessage(QStringLiteral("The feature '") + first + QStringLiteral("' and '") + second +
                  QStringLiteral("' cannot both be enabled and use switch input '") + QString::number(input_index + 1) +
                  QStringLiteral("'."),
              platform::TMsgDlgType::mtWarning);
}

void TFormFeatureSelect::ButtonOKClick() {
  // On a refused selection nothing is written and the dialog stays open.
  if (!ValidateSelections()) return;
  // The flags record the boxes as chosen, whether or not the writes below succeed.
  AutoTuneEnabled = IsAutoTuneChecked();
  MapSwitchEnabled = IsMapSwitchChecked();
  ApplyFeatures();
  // The main window follows the flags only when every module holds them.
  Done = failed_.isEmpty();
  accept();
}

void TFormFeatureSelect::ApplyFeatures() {
  failed_.clear();
  // A notice parented to the form covers the writes and is removed before any error message.
  auto notice = std::make_unique<app::TFormMsg>(this);
  notice->SetMessage(QString::fromLatin1(kApplyingText));
  // Every row is written, changed or not, in group order.
  for (const auto& row : PrimaryFeatures.Items) ApplyFeature(*row, row->GetState());
  if (IgnitionFeatures != nullptr) {
    for (const auto& row : IgnitionFeatures->Items) ApplyFeature(*row, row->GetState());
  }
  notice.reset();
  if (!failed_.isEmpty()) {
    ShowMessage(QString::fromLatin1(kSendErrorText) + QStringLiteral("\r\n") + failed_.join(QStringLiteral("\r\n")),
                platform::TMsgDlgType::mtWarning);
  }
}

void TFormFeatureSelect::ApplyFeature(TUserFeature& row, const TFeatureState& state) {
  const auto write = [&](std::uint8_t kind) {
    if (!WriteFeatureState(Slot(kind), row.Name, state)) {
      // Each failure is listed as "<row> (<module>)", one per line in the message.
      failed_ << row.Name + QStringLiteral(" (") + ModuleName(kind) + QStringLiteral(")");
    }
  };
  // The primary module is always attempted; secondary and ignition writes happen only when the
  // network has that module.
  if ((row.Modules & kFeaturePrimary) != 0) write(1);
  if ((row.Modules & kFeatureSecondary) != 0 && Network() != nullptr && Network()->HasSecondary()) write(2);
  if ((row.Modules & kFeatureIgnition) != 0 && Network() != nullptr && Network()->HasIgnition()) write(3);
}

bool TFormFeatureSelect::WriteFeatureState(map::TKorNetworkDevice* slot, const QString& name,
                                           const TFeatureState& state) {
  device::TKor5* driver = slot != nullptr ? slot->GetDriver() : nullptr;
  if (driver == nullptr) return false;
  // Rows change the cached copy, so each write of it carries the bits of all rows applied so far.
  device::TFeatureConfig* feature = CachedFeature(slot, *driver);
  if (feature == nullptr) return false;
  const bool enabled = state.Enabled != 0;
  const auto input = static_cast<std::uint8_t>(state.SwitchInput & 0xFF);  // -1: 255
  bool written = true;
  // Record-backed rows read their record first so its other fields are kept, change the input, and
  // write it back; the feature bit changes only after a successful read.
  if (name == kMapSwitch) {
    device::TMapSwitchConfig record;
    written = driver->ReadMapSwitchConfig(record.Data()) == 0;
    if (written) {
      SetFlag(*feature, device::TFeatureConfig::kMapSwitch, enabled);
      record.SetDigitalInput(input);
      written = driver->WriteMapSwitchConfig(record.Data()) == 0;
    }
  } else if (name == kQuickShifter) {
    device::TQuickShiftConfig record;
    written = driver->ReadQuickShiftConfig(record.Data()) == 0;
    if (written) {
      SetFlag(*feature, device::TFeatureConfig::kQuickShift, enabled);
      record.SetDigitalInput(input);
      written = driver->WriteQuickShiftConfig(record.Data()) == 0;
    }
  } else if (name == kAccelPump) {
    // Flag-only rows change just the cached feature record.
    SetFlag(*feature, device::TFeatureConfig::kAccelPump, enabled);
  } else if (name == kStartupFuel) {
    SetFlag(*feature, device::TFeatureConfig::kStartFuel, enabled);
  } else if (name == kAutoTune) {
    SetFlag(*feature, device::TFeatureConfig::kAutoTune, enabled);
  } else if (name == kRevHytra) {
    SetFlag(*feature, device::TFeatureConfig::kRevHytra, enabled);
  } else if (name == kAutoTuneSwitch) {
    device::TAutoTuneConfig record;
    written = driver->ReadAutoTuneConfig(record.Data()) == 0;
    if (written) {
      const std::uint32_t flags = record.Flags();
      // Sets or clears only the switch bit, keeping the record's other flags.
      record.SetFlags(enabled ? (flags | device::TAutoTuneConfig::kSwitch) : (flags & ~device::TAutoTuneConfig::kSwitch));
      record.SetU8(42, input);
      written = driver->WriteAutoTuneConfig(record.Data()) == 0;
    }
  } else if (name == kLaunchControl) {
    device::TLaunchControlConfig record;
    written = driver->ReadLaunchControlConfig(record.Data()) == 0;
    if (written) {
      SetFlag(*feature, device::TFeatureConfig::kLaunchControl, enabled);
      record.SetU8(29, input);
      written = driver->WriteLaunchControlConfig(record.Data()) == 0;
    }
  } else if (name == kSpeedLimiter) {
    device::TSpeedLimiterConfig record;
    written = driver->ReadSpeedLimiterConfig(record.Data()) == 0;
    if (written) {
      SetFlag(*feature, device::TFeatureConfig::kSpeedLimiter, enabled);
      record.SetU8(41, input);
      written = driver->WriteSpeedLimiterConfig(record.Data()) == 0;
    }
  }
  // The feature record goes last, with the bits of every row so far.
  const bool feature_written = driver->WriteFeatureConfig(feature->Data()) == 0;
  return written && feature_written;
}

void TFormFeatureSelect::RunFeatureDialog(const QString& row_name) {
  const auto it = FeatureDialogs().find(row_name);
  // A name without a registered opener, or with an empty one, does nothing.
  if (it != FeatureDialogs().end() && it->second) it->second(*this);
}

void TFormFeatureSelect::ConfigureQuickShift() { RunFeatureDialog(kQuickShifter); }
void TFormFeatureSelect::ConfigureAccelPump() { RunFeatureDialog(kAccelPump); }
void TFormFeatureSelect::ConfigureStartFuel() { RunFeatureDialog(kStartupFuel); }
void TFormFeatureSelect::ConfigureAutoTune() { RunFeatureDialog(kAutoTune); }
void TFormFeatureSelect::ConfigureLaunchControl() { RunFeatureDialog(kLaunchControl); }
void TFormFeatureSelect::ConfigureSpeedLimiter() { RunFeatureDialog(kSpeedLimiter); }

void TFormFeatureSelect::OnO2SensorsChanged(QDialog& auto_tune) {
  // Forwards to the handler only when one is set.
  if (OnSensorCountChanged) OnSensorCountChanged(auto_tune);
}

}  // namespace dialogs
