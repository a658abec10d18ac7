#pragma once

#include <memory>

#include "device/records/kor5_config_records.h"
#include "dialogs/base_config_form.h"

class QLineEdit;
class QPushButton;

namespace controls {
class TLMDLabel;
class TOvLiquidIndicator;
class TPositionIndicator;
}  // namespace controls

namespace dialogs {

// Throttle calibration of the primary module: shows the live sensor
// voltage, captures the lowest and highest voltage (or takes both as typed)
// and writes them as the first two points of the module's voltage-to-percent
// throttle table (0 % and 100.0 %).
class TFormTPS : public TFormBaseConfig {
  Q_OBJECT

 public:
  static constexpr int kClientWidth = 383;
  static constexpr int kClientHeight = 126;
  // Throttle sensor voltage.
  static constexpr std::int32_t kChannelTPS = 117;
  static constexpr const char* kPlaceholder = "---------";
  // Volts i are millivolts.
  static constexpr TFieldFormat kVoltsFormat{TFieldWidth::kU16, 3};

  TFormTPS(QWidget* owner, map::TKorNetwork* network, device::TChanManager* channels);
  ~TFormTPS() override;

  // Volts 0 (1) becomes x in millivolts, the edit shows x in "0.000" and the
  // indicator's range starts (ends) at x.
  void SetMinimum(double x);
  void SetMaximum(double x);
  double GetMinimum() const;
  double GetMaximum() const;

  void TimerPoll(bool online);
  void ButtonMinClick();
  void ButtonRightClick();
  void ButtonResetClick();
  void ButtonOKClick();

  bool Capture() const { return capture_; }
  double LiveVoltage() const { return live_voltage_; }
  controls::TPositionIndicator* Indicator() const { return indicator_.get(); }

  device::TTPSConfig Record;

 private:
  // The voltage as the field's millivolts, kept inside the field.
  static std::uint16_t Millivolts(double volts);

  controls::TLMDLabel* label_left_ = nullptr;
  controls::TLMDLabel* label_center_ = nullptr;
  controls::TLMDLabel* label_right_ = nullptr;
  controls::TOvLiquidIndicator* led_sensor_voltage_ = nullptr;
  QLineEdit* edit_min_volts_ = nullptr;
  QLineEdit* edit_max_volts_ = nullptr;
  QPushButton* button_min_ = nullptr;
  QPushButton* button_right_ = nullptr;
  QPushButton* button_reset_ = nullptr;
  std::unique_ptr<controls::TPositionIndicator> indicator_;
  double live_voltage_ = 0;
  bool capture_ = false;
};

}  // namespace dialogs
