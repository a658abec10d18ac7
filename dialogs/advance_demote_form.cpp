/*
 * Dialog for changing one map position's RPM step, secondary mapping mode, table layouts and
 * auto-tune method and style. The constructor creates the lists and records the layouts the source
 * map holds. On first show, LoadState fills and selects the lists from the source. Each user
 * change updates the chosen state, refilling the lists after a fuel change, and previews the
 * result by building a whole trial map to show its memory usage. OK checks the TPS selections,
 * rebuilds the map, refuses one over 100 percent and confirms a switch of the mapping mode to
 * Basic. It then keeps the built map in result_ and sets Done; the source map is only read.
 */
#include "dialogs/advance_demote_form.h"

#include <QComboBox>
#include <QProgressBar>
#include <QPushButton>

#include <algorithm>
#include <cmath>

#include "app/services/handler_guard.h"
#include "app/services/translate.h"
#include "controls/lmd_label.h"
#include "controls/xi_panel.h"
#include "map/axis.h"
#include "map/device_map.h"
#include "map/map.h"
#include "map/table_data.h"
#include "platform/number_text.h"
#include "platform/qt/dialog_service.h"

namespace dialogs {
namespace {

using map::kAxisPressure;
using map::kAxisRPM;
using map::kAxisTPS;

QString Tr(const char* text) { return app::Translated(QString::fromLatin1(text)); }

// A list without a selection, showing the text in its place.
void ShowNoSelection(QComboBox* list, const char* text) {
  // Index -1 leaves the list without a selection, so the placeholder text shows.
  list->setPlaceholderText(Tr(text));
  list->setCurrentIndex(-1);
}

void Select(QComboBox* list, int index) {
  // Clearing the placeholder keeps an old message from reappearing if the selection is later lost.
  list->setPlaceholderText(QString());
  list->setCurrentIndex(index);
}

// Unknown codes get nullptr, and AddLayoutItem then skips them.
const char* LayoutName(map::TKorTableLayout code) {
  switch (code) {
    case map::kLayoutBasic:
      return "Basic";
    case map::kLayoutCylinder:
      return "Cylinder Advanced";
    case map::kLayoutGear:
      return "Gear Advanced";
    case map::kLayoutCylinderGear:
      return "Cylinder & Gear Advanced";
    default:
      return nullptr;
  }
}

void FillList(QComboBox* list, const std::vector<map::TKorTableLayout>& codes) {
  // Each item carries its layout code as item data, which GetLayout and SelectLayout read back.
  list->clear();
  for (map::TKorTableLayout code : codes) TFormAdvanceDemote::AddLayoutItem(list, code);
}

// Spaces used to pad lines of the message texts.
QString Blanks(int n) { return QString(n, QLatin1Char(' ')); }

}  // namespace

TFormAdvanceDemote::TFormAdvanceDemote(QWidget* owner, int position, map::TKorMap* map, map::TKorNetwork* network,
                                       device::TChanManager* chan_manager)
    : TFormBaseConfig(owner, network, chan_manager), source_(map), position_(position) {
  // 1. The frame and the gradient come with the base.
  setObjectName(QStringLiteral("FormAdvanceDemote"));
  SetClientSize(kClientWidth, kClientHeight);

  // 2. The texts: translated, except three that keep the form's.
  SetTitle(QStringLiteral("Advance/Demote Map"));
  PlaceButtons(QRect(96, kClientHeight - 37, 75, 25), QRect(190, kClientHeight - 37, 75, 25));
  ButtonOK()->setEnabled(true);
  SetOKHandler([this] { ButtonOKClick(); });
  int y = 12;
  // Each row puts a label and a list at y and moves y down 30 px; the translate flag is passed to
  // AddLabel.
  const auto row = [&](const char* label_name, const char* caption, bool translate, const char* name) {
    AddLabel(label_name, QString::fromLatin1(caption), QRect(12, y + 3, 160, 16), translate);
    auto* list = new QComboBox(BackgroundPanel());
    list->setObjectName(QString::fromLatin1(name));
    list->setEditable(false);
    list->setGeometry(176, y, 172, 22);
    y += 30;
    return list;
  };
  combo_resolution_ = row("LabelResolution", "RPM Resolution", true, "ComboBoxResolution");
  combo_resolution_->addItems({QStringLiteral("250"), QStringLiteral("500")});
  combo_sfm_mode_ = row("LabelSFMMode", "Secondary Mapping Mode", true, "ComboBoxSFMMode");
  combo_sfm_mode_->addItems({QStringLiteral("Basic"), QStringLiteral("Advanced")});
  combo_fuel_mode_ = row("LabelFuelMode", "Fuel Tables (TPS)", true, "ComboBoxFuelMode");
  combo_fuel_pressure_mode_ = row("LabelFuelPressureMode", "Fuel Tables (Pressure)", false, "ComboBoxFuelPressureMode");
  combo_ign_mode_ = row("LabelIgnMode", "Ignition Tables (TPS)", true, "ComboBoxIgnMode");
  combo_ign_pressure_mode_ =
      row("LabelIgnPressureMode", "Ignition Tables (Pressure)", false, "ComboBoxIgnPressureMode");
  combo_target_mode_ = row("LabelTargetMode", "Target AFR Tables", true, "ComboBoxTargetMode");
  combo_at_method_ = row("LabelATMethod", "Auto Tune Method", true, "ComboBoxATMethod");
  combo_at_style_ = row("LabelATStyle", "Auto Tune Style", false, "ComboBoxATStyle");
  // After the nine rows, y is 12 + 9 × 30 = 282, so the label sits at 286 and the bar at 306.
  label_usage_ = AddLabel("LabelUsage", QStringLiteral("Device Memory Usage:"), QRect(12, y + 4, 336, 16));
  progress_bar_ = new QProgressBar(BackgroundPanel());
  progress_bar_->setObjectName(QStringLiteral("ProgressBar"));
  progress_bar_->setRange(0, 100);
  progress_bar_->setValue(0);
  // The label above gives the usage in figures; the bar shows no text.
  progress_bar_->setTextVisible(false);
  progress_bar_->setGeometry(12, y + 24, 336, 16);

  const auto on_change = [this](QComboBox* list, void (TFormAdvanceDemote::*handler)()) {
    // activated fires only on a user choice, not on setCurrentIndex, so the selections made by
    // LoadState and ShowChosenLayouts call no handler. The SFM list has no handler; CurrentChoice
    // reads it directly.
    connect(list, &QComboBox::activated, this, [this, handler] { app::RunGuarded([&] { (this->*handler)(); }); });
  };
  on_change(combo_resolution_, &TFormAdvanceDemote::ComboBoxResolutionChange);
  on_change(combo_fuel_mode_, &TFormAdvanceDemote::ComboBoxFuelModeChange);
  on_change(combo_fuel_pressure_mode_, &TFormAdvanceDemote::ComboBoxFuelPressureModeChange);
  on_change(combo_ign_mode_, &TFormAdvanceDemote::ComboBoxIgnModeChange);
  on_change(combo_ign_pressure_mode_, &TFormAdvanceDemote::ComboBoxIgnPressureModeChange);
  on_change(combo_target_mode_, &TFormAdvanceDemote::ComboBoxTargetModeChange);
  on_change(combo_at_method_, &TFormAdvanceDemote::ComboBoxATMethodChange);
  on_change(combo_at_style_, &TFormAdvanceDemote::ComboBoxATStyleChange);

  // 3. The auto-tune lists.
  combo_at_method_->addItems({Tr("1st Fuel Device Only"), Tr("1st & 2nd Fuel Device")});
  combo_at_style_->addItems({Tr("TPS"), Tr("Pressure")});
  // Both auto-tune lists stay disabled until LoadState decides from the map whether they apply.
  combo_at_method_->setEnabled(false);
  combo_at_style_->setEnabled(false);

  // 4. The layouts as the map holds them.
  if (source_ != nullptr) initial_ = dialogs::InitialLayouts(*source_, static_cast<std::uint32_t>(position_));
  chosen_ = initial_;
  // Stays 1 unless LoadState finds a secondary module together with a TPS Trim table.
  initial_method_ = 1;
}

TFormAdvanceDemote::~TFormAdvanceDemote() = default;

// --- Layout lists ------------------------------------------------------------------

void TFormAdvanceDemote::AddLayoutItem(QComboBox* list, map::TKorTableLayout code) {
  if (const char* name = LayoutName(code)) list->addItem(Tr(name), static_cast<int>(code));
}

map::TKorTableLayout TFormAdvanceDemote::GetLayout(const QComboBox* list) {
  // No selection gives 0, which ButtonOKClick rejects for tables that are present.
  if (list->currentIndex() < 0) return 0;
  return static_cast<map::TKorTableLayout>(list->currentData().toInt());
}

void TFormAdvanceDemote::SelectLayout(QComboBox* list, map::TKorTableLayout code) {
  // A code the refilled list no longer offers shows "Invalid State" and leaves the list without a
  // selection.
  const int index = list->findData(static_cast<int>(code));
  if (index >= 0) {
    Select(list, index);
  } else {
    ShowNoSelection(list, "Invalid State");
  }
}

bool TFormAdvanceDemote::HasTable(std::uint8_t letter, int x_kind) const {
  // Always false without a source map.
  return source_ != nullptr && source_->HasTable(static_cast<std::uint32_t>(position_), letter, kAxisRPM, x_kind);
}

void TFormAdvanceDemote::FillLayoutLists() {
  if (source_ == nullptr) return;
  const auto at = static_cast<std::uint32_t>(position_);
  // The offers depend on the chosen fuel layouts, so every fuel change must refill all lists.
  const TLayoutOffers offers = LayoutOffers(*source_, at, chosen_.FuelLayout, chosen_.FuelPressureLayout);
  FillList(combo_fuel_mode_, offers.fuel);
  FillList(combo_fuel_pressure_mode_, offers.fuel_pressure);
  FillList(combo_ign_mode_, offers.ignition);
  FillList(combo_ign_pressure_mode_, offers.ignition_pressure);
  FillList(combo_target_mode_, offers.target);
  // Pressure style is offered only when the primary has a pressure axis at this position.
  combo_at_style_->clear();
  combo_at_style_->addItem(Tr("TPS"));
  if (source_->GetPrimaryMap()->Axes.Find(map::kAxisByPosition | map::kAxisByKind, at, kAxisPressure, 0) != nullptr) {
    combo_at_style_->addItem(Tr("Pressure"));
  }
}

void TFormAdvanceDemote::ShowChosenLayouts() {
  const auto show = [this](QComboBox* list, bool present, map::TKorTableLayout code) {
    // A list for a table the map lacks is emptied of selection and disabled.
    if (present) {
      list->setEnabled(true);
      SelectLayout(list, code);
    } else {
      ShowNoSelection(list, "Not Present");
      list->setEnabled(false);
    }
  };
  show(combo_fuel_mode_, HasTable(map::kTableFuel, kAxisTPS), chosen_.FuelLayout);
  show(combo_fuel_pressure_mode_, HasTable(map::kTableFuel, kAxisPressure), chosen_.FuelPressureLayout);
  show(combo_ign_mode_, HasTable(map::kTableIgnition, kAxisTPS), chosen_.IgnitionLayout);
  show(combo_ign_pressure_mode_, HasTable(map::kTableIgnition, kAxisPressure), chosen_.IgnitionPressureLayout);
  // One Target list covers Target AFR tables on either axis.
  show(combo_target_mode_, HasTable(map::kTableTargetAFR, kAxisTPS) || HasTable(map::kTableTargetAFR, kAxisPressure),
       chosen_.AutoTuneLayout);
  if (HasTable(map::kTableTrim, kAxisTPS)) {
    Select(combo_at_style_, 0);
    combo_at_style_->setEnabled(true);
  } else if (HasTable(map::kTableTrim, kAxisPressure)) {
    Select(combo_at_style_, 1);
    combo_at_style_->setEnabled(true);
  } else {
    ShowNoSelection(combo_at_style_, "Not Present");
    combo_at_style_->setEnabled(false);
  }
}

// --- Show -----------------------------------------------------------------------------

void TFormAdvanceDemote::showEvent(QShowEvent* event) {
  TFormBaseConfig::showEvent(event);
  // shown_ makes FormShow run only on the first show.
  if (shown_) return;
  shown_ = true;
  app::RunGuarded([this] { FormShow(); });
}

void TFormAdvanceDemote::FormShow() {
  LoadState();
  UpdateMemoryUsage();
  // Done stays false until OK hands over a map.
  Done = false;
}

void TFormAdvanceDemote::LoadState() {
  if (source_ == nullptr) return;
  const auto at = static_cast<std::uint32_t>(position_);
  FillLayoutLists();

  const std::int32_t step = source_->GetPrimaryMap()->GetRPMStep(at);
  // Steps other than 250 and 500 show "Select..."; CurrentChoice then treats the missing selection
  // as 250.
  if (step == 250) {
    Select(combo_resolution_, 0);
  } else if (step == 500) {
    Select(combo_resolution_, 1);
  } else {
    ShowNoSelection(combo_resolution_, "Select...");
  }

  // The style follows the map's Trim tables, TPS first. initial_style_ copies it, so the build
  // sees no style change until the user makes one.
  if (HasTable(map::kTableTrim, kAxisTPS)) {
    Select(combo_at_style_, 0);
    combo_at_style_->setEnabled(true);
    chosen_style_ = 0;
  } else if (HasTable(map::kTableTrim, kAxisPressure)) {
    Select(combo_at_style_, 1);
    combo_at_style_->setEnabled(true);
    chosen_style_ = 1;
  } else {
    ShowNoSelection(combo_at_style_, "Not Present");
    combo_at_style_->setEnabled(false);
    chosen_style_ = 0;
  }
  initial_style_ = chosen_style_;

  // Without a secondary module, both the SFM mode and the method are disabled; the method list
  // still shows its first entry.
  if (source_->GetSecondaryMap()->IsEmpty()) {
    ShowNoSelection(combo_sfm_mode_, "Not Present");
    combo_sfm_mode_->setEnabled(false);
    Select(combo_at_method_, 0);
    combo_at_method_->setEnabled(false);
  } else {
    const map::TKorPosition* p = source_->GetPrimaryMap()->Positions.Find(at);
    // Index 1 means Advanced; no position or any other mode shows Basic.
    Select(combo_sfm_mode_, p != nullptr && p->Mode == map::kPositionModeAdvanced ? 1 : 0);
    combo_sfm_mode_->setEnabled(true);
    if (HasTable(map::kTableTrim, kAxisTPS)) {
      // Method 1 means the secondary already has a Trim table at this position.
      initial_method_ = source_->HasSecondaryTrimTable(at) ? 1 : 0;
      Select(combo_at_method_, initial_method_);
      combo_at_method_->setEnabled(true);
    } else {
      ShowNoSelection(combo_at_method_, "Not Present");
      combo_at_method_->setEnabled(false);
    }
  }
  chosen_method_ = initial_method_;
  ShowChosenLayouts();
}

// --- Changes ---------------------------------------------------------------------------

void TFormAdvanceDemote::ComboBoxFuelModeChange() {
  // Fuel changes refill the lists and reselect the chosen layouts, since the offers depend on
  // them.
  chosen_.FuelLayout = GetLayout(combo_fuel_mode_);
  FillLayoutLists();
  ShowChosenLayouts();
  UpdateMemoryUsage();
}

void TFormAdvanceDemote::ComboBoxFuelPressureModeChange() {
  chosen_.FuelPressureLayout = GetLayout(combo_fuel_pressure_mode_);
  FillLayoutLists();
  ShowChosenLayouts();
  UpdateMemoryUsage();
}

void TFormAdvanceDemote::ComboBoxIgnModeChange() {
  // Ignition layouts do not affect any offers, so no refill is needed.
  chosen_.IgnitionLayout = GetLayout(combo_ign_mode_);
  UpdateMemoryUsage();
}

void TFormAdvanceDemote::ComboBoxIgnPressureModeChange() {
  chosen_.IgnitionPressureLayout = GetLayout(combo_ign_pressure_mode_);
  UpdateMemoryUsage();
}

void TFormAdvanceDemote::ComboBoxTargetModeChange() {
  chosen_.AutoTuneLayout = GetLayout(combo_target_mode_);
  UpdateMemoryUsage();
}

void TFormAdvanceDemote::ComboBoxATMethodChange() {
  const int index = combo_at_method_->currentIndex();
  // Without a selection (-1), the previous method is kept.
  if (index == 0 || index == 1) chosen_method_ = index;
  UpdateMemoryUsage();
}

void TFormAdvanceDemote::ComboBoxATStyleChange() {
  const int index = combo_at_style_->currentIndex();
  if (index == 0 || index == 1) chosen_style_ = index;
  UpdateMemoryUsage();
}

// The step itself is read from the list by CurrentChoice.
void TFormAdvanceDemote::ComboBoxResolutionChange() { UpdateMemoryUsage(); }

// --- Building -----------------------------------------------------------------------------

TAdvanceDemoteChoice TFormAdvanceDemote::CurrentChoice() const {
  TAdvanceDemoteChoice choice;
  choice.initial = initial_;
  choice.chosen = chosen_;
  // The lists are read again; the pressure layouts are what their handlers
  // stored.
  choice.chosen.FuelLayout = GetLayout(combo_fuel_mode_);
  choice.chosen.IgnitionLayout = GetLayout(combo_ign_mode_);
  choice.chosen.AutoTuneLayout = GetLayout(combo_target_mode_);
  choice.initial_method = initial_method_;
  choice.chosen_method = chosen_method_;
  choice.initial_style = initial_style_;
  choice.chosen_style = chosen_style_;
  // Any index but 1, including no selection, gives 250.
  choice.rpm_step = combo_resolution_->currentIndex() == 1 ? 500 : 250;
  // A disabled SFM list always yields Basic.
  choice.sfm_mode = combo_sfm_mode_->isEnabled() && combo_sfm_mode_->currentIndex() == 1
                        ? map::kPositionModeAdvanced
                        : map::kPositionModeBasic;
  return choice;
}

TAdvanceDemoteBuild TFormAdvanceDemote::Build() {
  // source_ is dereferenced here, so every caller checks it for null first.
  TAdvanceDemoteBuild build = BuildAdvanceDemoteMap(*source_, static_cast<std::uint32_t>(position_), CurrentChoice());
  // Shown for any failed build, whether it is a preview or OK.
  if (build.result != 0) ShowMessage(Tr("Error Building Map"), platform::TMsgDlgType::mtInformation);
  return build;
}

void TFormAdvanceDemote::UpdateMemoryUsage() {
  if (source_ == nullptr) return;
  // A complete map is built on each change to read its usage in percent.
  usage_ = Build().map->GetTableMemoryUsage();
  label_usage_->SetCaption(Tr("Device Memory Usage:") + QLatin1Char(' ') +
                        QString::fromStdString(platform::FormatFloat("0", usage_)) + QLatin1Char('%'));
  // The bar takes whole per cents up to its maximum.
  progress_bar_->setValue(static_cast<int>(std::clamp(std::trunc(usage_), 0.0, 100.0)));
}

void TFormAdvanceDemote::ButtonOKClick() {
  if (source_ == nullptr) return;
  const map::TKorTableLayout fuel = GetLayout(combo_fuel_mode_);
  const map::TKorTableLayout ignition = GetLayout(combo_ign_mode_);
  const map::TKorTableLayout target = GetLayout(combo_target_mode_);
  // Only the TPS lists are checked, and only where the map has that table.
  if ((HasTable(map::kTableFuel, kAxisTPS) && fuel == 0) ||
      (HasTable(map::kTableIgnition, kAxisTPS) && ignition == 0) ||
      (HasTable(map::kTableTargetAFR, kAxisTPS) && target == 0)) {
    ShowMessage(Tr("There is an invalid setting.\r\nUnable to save changes."), platform::TMsgDlgType::mtInformation);
    return;
  }
  TAdvanceDemoteBuild build = Build();
  // A failed build is never handed on.
  if (build.result != 0) return;
  // Above 100 percent the map does not fit, and nothing is handed on.
  if (build.map->GetTableMemoryUsage() > 100) {
    ShowMessage(app::Translated(QStringLiteral("The map is too large for the device memory.") + Blanks(38) +
                                QStringLiteral("\r\nUnable to save changes.")),
                platform::TMsgDlgType::mtInformation);
    return;
  }
  const auto at = static_cast<std::uint32_t>(position_);
  const map::TKorPosition* before = source_->GetPrimaryMap()->Positions.Find(at);
  const map::TKorPosition* after = build.map->GetPrimaryMap()->Positions.Find(at);
  // The question appears only when the SFM list is in use and the position goes from Advanced to
  // Basic.
  if (combo_sfm_mode_->isEnabled() && before != nullptr && after != nullptr &&
      before->Mode == map::kPositionModeAdvanced && after->Mode == map::kPositionModeBasic) {
    const QString question = QStringLiteral("The SFM mode for map position ") + QString::number(position_) +
                             QStringLiteral(" is being changed to 'Basic'.") + Blanks(26) +
                             QStringLiteral("\r\nThis will force the SFM to have the same tables as the primary.") +
                             Blanks(26) + QStringLiteral("\r\n\r\nDo you wish to continue?");
    if (!platform::Dialogs().Confirm(question, {}, this)) return;
  }
  // result_ takes ownership of the new map; the source map is left as it was.
  result_ = std::move(build.map);
  Done = true;
  accept();
}

}  // namespace dialogs
