#pragma once

#include "device/records/kor5_config_records.h"
#include "dialogs/base_config_form.h"

class QComboBox;
class QFrame;
class QLineEdit;

namespace controls {
class TLMDLabel;
}

namespace dialogs {

// Start fuel of the primary module: fuel added after the engine starts,
// either for a run time or by a table of engine temperature against a trim.
// Both modes' fields are written whatever the mode.
class TFormStartFuel : public TFormBaseConfig {
  Q_OBJECT

 public:
  static constexpr int kClientWidth = 465;
  static constexpr int kClientHeight = 190;
  // Value columns of the grid before a size is chosen.
  static constexpr int kInitialColumns = 6;
  // Milliseconds, shown in seconds.
  static constexpr TFieldFormat kRunTimeFormat{TFieldWidth::kU32, 3};
  static constexpr TFieldFormat kAdjustmentFormat{TFieldWidth::kS8, 0};
  // Tenths of a degree.
  static constexpr TFieldFormat kTempFormat{TFieldWidth::kS16, 1};
  static constexpr TFieldFormat kTrimFormat{TFieldWidth::kS8, 0};

  TFormStartFuel(QWidget* owner, map::TKorNetwork* network, device::TChanManager* channels);
  ~TFormStartFuel() override;

  void ModeChange();
  void ButtonOKClick();
  using TFormBaseConfig::ComboBoxTableSize;
  using TFormBaseConfig::StringGrid;

  device::TStartFuelConfig Record;

 private:
  void Fill();

  QComboBox* combo_mode_ = nullptr;
  QLineEdit* edit_run_time_ = nullptr;
  QLineEdit* edit_run_time_adj_ = nullptr;
  controls::TLMDLabel* label_run_time_ = nullptr;
  controls::TLMDLabel* label_run_time_adj_ = nullptr;
  controls::TLMDLabel* label_table_size_ = nullptr;
  QFrame* shape_run_time_ = nullptr;
  QFrame* shape_table_ = nullptr;
};

}  // namespace dialogs
