#pragma once

#include "device/records/kor5_config_records.h"
#include "dialogs/base_config_form.h"

class QLineEdit;
class QPushButton;

namespace controls {
class TOvLiquidIndicator;
}

namespace dialogs {

// The accelerator pump of the primary module: the throttle rate of change
// that triggers it, how many engine revolutions it lasts and the fuel it
// adds. Shows the live throttle opening and its rate of change; Capture
// makes the trigger follow the highest rate seen from then on.
class TFormAccelPump : public TFormBaseConfig {
  Q_OBJECT

 public:
  static constexpr int kClientWidth = 329;
  static constexpr int kClientHeight = 214;
  // Throttle opening and its rate of change, percent.
  static constexpr std::int32_t kChannelTPS = 197;
  static constexpr std::int32_t kChannelTPSChange = 198;
  static constexpr const char* kPlaceholder = "------";
  // Tenths of a percent.
  static constexpr TFieldFormat kTriggerFormat{TFieldWidth::kS16, 1};
  static constexpr TFieldFormat kRevsFormat{TFieldWidth::kU16, 0};
  static constexpr TFieldFormat kAdjustmentFormat{TFieldWidth::kS8, 0};

  TFormAccelPump(QWidget* owner, map::TKorNetwork* network, device::TChanManager* channels);
  ~TFormAccelPump() override;

  void UpdateTimerTimer(bool online);
  void ButtonCaptureClick();
  void ButtonOKClick();

  bool Capture() const { return capture_; }
  double LiveRate() const { return live_rate_; }

  device::TAccelPumpConfig Record;

 private:
  controls::TOvLiquidIndicator* led_tps_ = nullptr;
  controls::TOvLiquidIndicator* led_change_ = nullptr;
  QLineEdit* edit_roc_ = nullptr;
  QLineEdit* edit_revs_ = nullptr;
  QLineEdit* edit_adj_ = nullptr;
  QPushButton* button_capture_ = nullptr;
  double live_rate_ = 0;
  bool capture_ = false;
};

}  // namespace dialogs
