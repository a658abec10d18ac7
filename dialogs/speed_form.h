#pragma once

#include <cstdint>

#include "device/records/kor5_config_records.h"
#include "dialogs/base_config_form.h"

class QLineEdit;
class QPushButton;

namespace controls {
class TLMDLabel;
class TOvLiquidIndicator;
}  // namespace controls

namespace dialogs {

// Speed input calibration of the primary module: shows the live speed and
// the speed sensor's frequency; riding at a known speed, the user types it
// and Calibrate computes the sensor pulses per unit of distance (the
// scalar), which is written at once and again by OK when it changed.
class TFormSpeed : public TFormBaseConfig {
  Q_OBJECT

 public:
  static constexpr int kClientWidth = 297;
  static constexpr int kClientHeight = 185;
  // Speed sensor period in ticks of the 72 MHz timer, and the live speed.
  static constexpr std::int32_t kChannelPeriod = 12;
  static constexpr std::int32_t kChannelSpeed = 29;
  static constexpr double kTimerHz = 72000000.0;
  // 3600 s/h x 72000000 ticks/s: pulses per distance unit from period x speed.
  static constexpr double kScalarNumerator = 259200000000.0;
  static constexpr const char* kPlaceholder = "------";
  static constexpr TFieldFormat kScalarFormat{TFieldWidth::kU32, 0};

  TFormSpeed(QWidget* owner, map::TKorNetwork* network, device::TChanManager* channels);
  ~TFormSpeed() override;

  void TimerPoll(bool online);
  void ButtonCalibrateClick();
  void ButtonOKClick();
  // Writes the scalar of EditScalar when it differs from the last one the
  // module took. False when the text is refused (nothing written).
  bool WriteScalar();

  double LivePeriod() const { return live_period_; }
  double LiveSpeed() const { return live_speed_; }
  std::int64_t LastScalar() const { return last_scalar_; }

  device::TSpeedGearConfig Record;

 private:
  controls::TLMDLabel* label_speed_ = nullptr;
  controls::TLMDLabel* label_frequency_ = nullptr;
  controls::TOvLiquidIndicator* led_speed_ = nullptr;
  controls::TOvLiquidIndicator* led_frequency_ = nullptr;
  QLineEdit* edit_target_speed_ = nullptr;
  QLineEdit* edit_scalar_ = nullptr;
  QPushButton* button_calibrate_ = nullptr;
  double live_period_ = 0;
  double live_speed_ = 0;
  // The scalar the module holds as far as this dialog knows: the one read,
  // then the last one written successfully.
  std::int64_t last_scalar_ = 0;
};

}  // namespace dialogs
