#pragma once

#include <array>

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

// The base targets of the closed-loop fuel controller (kind 6, on USB): one
// vertical track bar per O2 sensor between "Rich" and "Lean", with the
// difference from the factory target beside it. Apply writes the targets
// and leaves the dialog open, so that several can be tried in turn.
class TFormO2 : public TFormBaseConfig {
  Q_OBJECT

 public:
  static constexpr int kClientWidth = 371;
  static constexpr int kClientHeight = 227;
  static constexpr std::int32_t kProductId = 0x506;
  // The resource's range, kept when nothing is read.
  static constexpr int kDefaultMin = 740;
  static constexpr int kDefaultMax = 960;

  TFormO2(QWidget* owner, map::TKorNetwork* network, device::TChanManager* channels);
  ~TFormO2() override;

  // The controller's driver, looked up afresh; nullptr when none is
  // connected.
  device::TKor5* LookUpController() const;
  void TrackBarChange(int sensor);
  void TrackBar1Change() { TrackBarChange(0); }
  void TrackBar2Change() { TrackBarChange(1); }
  void ButtonApplyClick();

  QSlider* TrackBar(int sensor) const { return track_bars_.at(static_cast<std::size_t>(sensor)); }
  controls::TLMDLabel* LabelValue(int sensor) const { return labels_.at(static_cast<std::size_t>(sensor)); }
  QGroupBox* GroupBoxSensor(int sensor) const { return boxes_.at(static_cast<std::size_t>(sensor)); }
  QPushButton* ButtonApply() const { return button_apply_; }

  device::TO2Config Record;

 private:
  std::array<QGroupBox*, 2> boxes_{};
  std::array<QSlider*, 2> track_bars_{};
  std::array<controls::TLMDLabel*, 2> labels_{};
  QPushButton* button_apply_ = nullptr;
  // The controller the record was read from; Apply writes to no other.
  device::TKor5* read_from_ = nullptr;
};

}  // namespace dialogs
