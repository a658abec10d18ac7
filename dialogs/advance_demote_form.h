#pragma once

#include <QString>

#include <cstdint>
#include <memory>

#include "dialogs/advance_demote_build.h"
#include "dialogs/base_config_form.h"
#include "map/map_mode.h"

class QComboBox;
class QProgressBar;

namespace controls {
class TLMDLabel;
}

namespace device {
class TChanManager;
}
namespace map {
class TKorMap;
class TKorNetwork;
}

namespace dialogs {

// "Advance/Demote Map": the table layouts of one map position (Fuel and
// Ignition on TPS and on pressure, Target AFR), the RPM resolution, the
// secondary module's mapping mode of the position and the auto-tune method
// and style. It shows the device memory the chosen layouts would need and,
// on OK, builds a new map from a copy of the given one, which it keeps as
// its result map until it is freed. The given map is never changed. It
// reads and writes no configuration record and shows no live value; its OK
// is always enabled.
class TFormAdvanceDemote : public TFormBaseConfig {
  Q_OBJECT

 public:
  static constexpr int kClientWidth = 361;
  static constexpr int kClientHeight = 385;

  TFormAdvanceDemote(QWidget* owner, int position, map::TKorMap* map, map::TKorNetwork* network,
                     device::TChanManager* chan_manager);
  ~TFormAdvanceDemote() override;

  // True only when OK passed every check.
  bool Done = false;
  // The map built by the accepted OK; none before.
  map::TKorMap* ResultMap() const { return result_.get(); }

  void FormShow();
  void ButtonOKClick();
  void ComboBoxResolutionChange();
  void ComboBoxFuelModeChange();
  void ComboBoxFuelPressureModeChange();
  void ComboBoxIgnModeChange();
  void ComboBoxIgnPressureModeChange();
  void ComboBoxTargetModeChange();
  void ComboBoxATMethodChange();
  void ComboBoxATStyleChange();

  // A layout list: its items carry their layout codes.
  static void AddLayoutItem(QComboBox* list, map::TKorTableLayout code);
  // The selected item's code; 0 without a selection.
  static map::TKorTableLayout GetLayout(const QComboBox* list);
  // Selects the first item of that code; without one the list has no
  // selection and shows "Invalid State".
  static void SelectLayout(QComboBox* list, map::TKorTableLayout code);

  // The memory usage of the current choices, as last computed.
  double Usage() const { return usage_; }
  const map::TKorMapMode& InitialLayouts() const { return initial_; }
  const map::TKorMapMode& ChosenLayouts() const { return chosen_; }
  int ChosenMethod() const { return chosen_method_; }
  int ChosenStyle() const { return chosen_style_; }

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void FillLayoutLists();
  void ShowChosenLayouts();
  void LoadState();
  void UpdateMemoryUsage();
  // The choices as the lists show them now.
  TAdvanceDemoteChoice CurrentChoice() const;
  // Builds from the source; shows "Error Building Map" when a step failed.
  TAdvanceDemoteBuild Build();
  bool HasTable(std::uint8_t letter, int x_kind) const;

  map::TKorMap* source_;
  int position_;
  std::unique_ptr<map::TKorMap> result_;
  map::TKorMapMode initial_;
  map::TKorMapMode chosen_;
  int initial_method_ = 1;
  int chosen_method_ = 1;
  int initial_style_ = 0;
  int chosen_style_ = 0;
  double usage_ = 0;
  bool shown_ = false;

  QComboBox* combo_resolution_ = nullptr;
  QComboBox* combo_sfm_mode_ = nullptr;
  QComboBox* combo_fuel_mode_ = nullptr;
  QComboBox* combo_fuel_pressure_mode_ = nullptr;
  QComboBox* combo_ign_mode_ = nullptr;
  QComboBox* combo_ign_pressure_mode_ = nullptr;
  QComboBox* combo_target_mode_ = nullptr;
  QComboBox* combo_at_method_ = nullptr;
  QComboBox* combo_at_style_ = nullptr;
  controls::TLMDLabel* label_usage_ = nullptr;
  QProgressBar* progress_bar_ = nullptr;
};

}  // namespace dialogs
