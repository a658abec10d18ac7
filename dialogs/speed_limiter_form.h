#pragma once

#include <array>

#include "device/records/kor5_config_records.h"
#include "dialogs/base_config_form.h"

class QCheckBox;
class QComboBox;
class QFrame;
class QLineEdit;

namespace controls {
class TLMDLabel;
}

namespace dialogs {

class TFormRPMCalculator;

// The speed limiter: either the vehicle speed, or per gear the engine
// speed, held while its switch is active. Every field is written whichever
// source is shown. The per-gear engine speeds can come from the RPM
// calculator.
class TFormSpeedLimiter : public TFormBaseConfig {
  Q_OBJECT

 public:
  static constexpr int kClientWidth = 273;
  static constexpr int kSpeedButtonsTop = 113;
  static constexpr int kSpeedHeight = 178;
  static constexpr int kRPMButtonsTop = 257;
  static constexpr int kRPMHeight = 322;
  static constexpr int kGears = device::TSpeedLimiterConfig::kGears;
  // Hundredths of the module's speed unit.
  static constexpr TFieldFormat kSpeedFormat{TFieldWidth::kU16, 2};
  static constexpr TFieldFormat kRPMFormat{TFieldWidth::kU16, 0};

  TFormSpeedLimiter(QWidget* owner, map::TKorNetwork* network, device::TChanManager* channels);
  ~TFormSpeedLimiter() override;

  void ShowRecord();
  // False (and a refusal shown) when an edit does not fit its field.
  bool StoreRecord();
  void ComboBoxSourceChange();
  void ButtonCalcClick();
  void ApplyCalculatedRPM(TFormRPMCalculator& calculator);
  void ButtonOKClick();

  QPushButton* ButtonCalc() const { return button_calc_; }

  device::TSpeedLimiterConfig Record;

 private:
  QComboBox* combo_source_ = nullptr;
  QComboBox* combo_switch_ = nullptr;
  QLineEdit* edit_speed_ = nullptr;
  QFrame* shape_speed_ = nullptr;
  controls::TLMDLabel* label_enabled_ = nullptr;
  controls::TLMDLabel* label_rpm_limit_ = nullptr;
  QFrame* shape_rpm_ = nullptr;
  std::array<QCheckBox*, kGears> check_gears_{};
  std::array<QLineEdit*, kGears> edit_rpms_{};
  QPushButton* button_calc_ = nullptr;
};

}  // namespace dialogs
