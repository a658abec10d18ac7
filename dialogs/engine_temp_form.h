#pragma once

#include "device/records/kor5_config_records.h"
#include "dialogs/base_config_form.h"

class QCheckBox;
class QComboBox;
class QFrame;

namespace controls {
class TLMDLabel;
}

namespace dialogs {

// Whether the primary module uses the engine temperature, and where it
// comes from: the motorcycle's engine control unit over its data bus, or an
// analog sensor whose voltage a table of 2 to 10 points converts.
class TFormEngineTemp : public TFormBaseConfig {
  Q_OBJECT

 public:
  static constexpr int kClientWidth = 497;
  static constexpr int kClientHeight = 185;
  static constexpr TFieldFormat kVoltageFormat{TFieldWidth::kU16, 3};
  static constexpr TFieldFormat kTempFormat{TFieldWidth::kS16, 1};

  TFormEngineTemp(QWidget* owner, map::TKorNetwork* network, device::TChanManager* channels);
  ~TFormEngineTemp() override;

  void EnabledChange();
  void SourceChange();
  void ButtonOKClick();

  // Set by OK: true once the module took the record.
  bool Done = false;
  // Mode is not 0 after OK.
  bool InputEnabled = false;

  device::TEngineTempConfig Record;

 private:
  void Fill();

  QCheckBox* check_enabled_ = nullptr;
  controls::TLMDLabel* label_source_ = nullptr;
  QComboBox* combo_source_ = nullptr;
  controls::TLMDLabel* label_table_size_ = nullptr;
  QFrame* shape_table_ = nullptr;
  QString voltage_header_;
  QString temp_header_;
};

}  // namespace dialogs
