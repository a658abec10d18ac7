#pragma once

#include <QString>

#include <array>
#include <cstdint>

#include "device/records/kor5_config_records.h"
#include "dialogs/base_config_form.h"

class QGroupBox;
class QSlider;

namespace controls {
class TLMDLabel;
}
namespace device {
class TKor5;
}

namespace dialogs {

// "Closed Loop Configuration": the base target of each O2 sensor of the
// `Quen` fuel controller, chosen on a vertical track bar between "Rich"
// (the range's minimum, at the top) and "Lean", and shown as the difference
// from the factory target. Apply writes the targets and keeps the dialog
// open so the user can try several; Close ends it.
//
// The edited module is the connected `Quen` controller wherever it is, not a
// network slot.
class TFormO2 : public TFormBaseConfig {
  Q_OBJECT

 public:
  static constexpr int kClientWidth = 371;
  static constexpr int kClientHeight = 227;
  static constexpr std::int32_t kQuenProductId = 0x506;
  static constexpr int kSensorBoxLeft1 = 8;
  static constexpr int kSensorBoxLeft2 = 192;
  static constexpr int kSingleSensorLeft = 120;
  static constexpr int kDualSensorLeft = 16;
  // Record bytes of the targets of sensors 0 and 1.
  static constexpr std::array<int, 2> kBaseTarget = {27, 53};
  static constexpr std::array<int, 2> kFactoryTarget = {35, 61};
  static constexpr int kMinBaseTarget = 67;
  static constexpr int kMaxBaseTarget = 69;

  TFormO2(QWidget* owner, map::TKorNetwork* network, device::TChanManager* channels);
  ~TFormO2() override;

  // The connected controller's driver; nullptr without one.
  device::TKor5* QuenDriver() const;

  void TrackBar1Change();
  void TrackBar2Change();
  void ButtonApplyClick();

  QSlider* TrackBar(int sensor) const { return bars_[static_cast<std::size_t>(sensor)]; }
  QGroupBox* GroupBoxSensor(int sensor) const { return boxes_[static_cast<std::size_t>(sensor)]; }
  QPushButton* ButtonApply() const { return ButtonOK(); }

  device::TO2Config Record;

 private:
  void ShowDifference(int sensor);

  std::array<QGroupBox*, 2> boxes_{};
  std::array<QSlider*, 2> bars_{};
  std::array<controls::TLMDLabel*, 2> values_{};
};

}  // namespace dialogs
