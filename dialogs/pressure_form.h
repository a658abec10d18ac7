#pragma once

#include "device/records/kor5_config_records.h"
#include "dialogs/base_config_form.h"

class QCheckBox;
class QFrame;

namespace controls {
class TLMDLabel;
}

namespace dialogs {

// Whether the primary module uses its pressure input, with the table of 2
// to 10 points that converts the sensor's voltage to pressure.
class TFormPressure : public TFormBaseConfig {
  Q_OBJECT

 public:
  static constexpr int kClientWidth = 497;
  static constexpr int kClientHeight = 160;
  static constexpr TFieldFormat kVoltageFormat{TFieldWidth::kU16, 3};
  static constexpr TFieldFormat kPressureFormat{TFieldWidth::kS16, 2};

  TFormPressure(QWidget* owner, map::TKorNetwork* network, device::TChanManager* channels);
  ~TFormPressure() override;

  void EnabledChange();
  void ButtonOKClick();

  // Set by OK: true once the module took the record.
  bool Done = false;
  // Mode is not 0 after OK.
  bool InputEnabled = false;

  device::TPressureConfig Record;

 private:
  QCheckBox* check_enabled_ = nullptr;
  controls::TLMDLabel* label_table_size_ = nullptr;
  QFrame* shape_table_ = nullptr;
  QString voltage_header_;
  QString pressure_header_;
};

}  // namespace dialogs
