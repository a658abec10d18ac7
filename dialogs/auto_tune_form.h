#pragma once

#include <QString>

#include <array>
#include <cstdint>
#include <functional>
#include <string>

#include "app/main_form.h"
#include "device/records/kor5_config_records.h"
#include "dialogs/base_config_form.h"

class QCheckBox;
class QComboBox;
class QLineEdit;
class QPushButton;

namespace controls {
class TLMDLabel;
}

namespace dialogs {

// Auto tune of the primary module: the conditions under which it corrects
// its fuel map (a minimum run time, a minimum engine temperature, the
// largest enrichment and enleanment trims), the number of O2 sensors it
// uses and, behind Advanced, the eight correction aggressiveness settings.
//
// A changed sensor count changes the auto-tune tables the module's map
// needs: OK hands the new wideband record to OnSensorCountChanged first,
// which may set AbortApply to keep everything unwritten and the dialog open
// (the main window does so when the user refuses or the map update fails).
class TFormAutoTune : public TFormBaseConfig, public app::TAutoTuneSensorDialog {
  Q_OBJECT

 public:
  static constexpr int kClientWidth = 292;
  static constexpr int kClientHeight = 297;
  // Milliseconds shown as seconds, tenths of a degree, whole percent.
  static constexpr TFieldFormat kRunTimeFormat{TFieldWidth::kU32, 3};
  static constexpr TFieldFormat kTempFormat{TFieldWidth::kS16, 1};
  static constexpr TFieldFormat kEnrichmentFormat{TFieldWidth::kS8, 0};
  // The enleanment is typed positive and stored negated in a signed byte.
  static constexpr TFieldFormat kEnleanmentTypedFormat{TFieldWidth::kS32, 0};
  static constexpr std::int64_t kEnleanmentLowest = -127;
  static constexpr std::int64_t kEnleanmentHighest = 128;

  TFormAutoTune(QWidget* owner, map::TKorNetwork* network, device::TChanManager* channels);
  ~TFormAutoTune() override;

  void ShowRecord();
  // The controls into the buffers; false (with the refusal shown) when an
  // edit does not convert.
  bool StoreRecord();
  void ButtonOKClick();
  void ButtonAdvancedClick();

  // The wideband record as OK rebuilt it, for the sensor count handler.
  std::array<std::uint8_t, 15> GetO2SensorRecord() const override { return O2SensorRecord.bytes; }

  // Set by the opener; called with the dialog during OK when the sensor
  // count changed.
  std::function<void(TFormAutoTune&)> OnSensorCountChanged;
  bool SensorCountChanged = false;
  // True once OK wrote the records.
  bool Done = false;

  device::TAutoTuneConfig Record;
  device::TWidebandConfig O2SensorRecord;

  QPushButton* ButtonAdvanced() const { return button_advanced_; }
  QComboBox* ComboBoxNumSensors() const { return combo_sensors_; }

 private:
  QCheckBox* AddCheckBox(const char* name, const QString& english, const QRect& geometry);
  // The primary slot's system record copy; nullptr without a slot.
  const device::TSystemConfig* SystemRecord() const;
  void RebuildCylinderFlags();

  QCheckBox* check_run_time_ = nullptr;
  QCheckBox* check_temp_ = nullptr;
  QLineEdit* edit_run_time_ = nullptr;
  QLineEdit* edit_engine_temp_ = nullptr;
  QLineEdit* edit_max_enrichment_ = nullptr;
  QLineEdit* edit_max_enleanment_ = nullptr;
  QComboBox* combo_sensors_ = nullptr;
  QPushButton* button_advanced_ = nullptr;
  int read_sensor_count_ = 0;
  std::string read_serial_;
};

}  // namespace dialogs
