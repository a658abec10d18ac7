#pragma once

#include <array>

#include "device/records/kor5_config_records.h"
#include "dialogs/base_config_form.h"

class QCheckBox;

namespace dialogs {

// How the primary module uses the data of the motorcycle's engine control
// unit on its J1850 diagnostic bus: whether the module's diagnostic port is
// on, and which of 17 values it takes from the bus (each then offered as a
// live channel, 160 + its bit). Every other bit of the record goes back as
// read.
class TFormJ1850 : public TFormBaseConfig {
  Q_OBJECT

 public:
  static constexpr int kClientWidth = 380;
  static constexpr int kClientHeight = 316;
  static constexpr int kChannels = 17;
  // The check box and caption of each channel bit, bit 0 first.
  struct TChannelBox {
    const char* name;
    const char* caption;
  };
  static const std::array<TChannelBox, kChannels> kChannelBoxes;

  TFormJ1850(QWidget* owner, map::TKorNetwork* network, device::TChanManager* channels);
  ~TFormJ1850() override;

  void ButtonOKClick();

  QCheckBox* CheckBoxEnabled() const { return check_enabled_; }
  QCheckBox* ChannelBox(int bit) const { return channel_boxes_.at(static_cast<std::size_t>(bit)); }

  // True once OK wrote the record and the module took it; the opener then
  // hands the record to the gauges.
  bool Done = false;
  device::TJ1850Config Record;

 private:
  QCheckBox* check_enabled_ = nullptr;
  std::array<QCheckBox*, kChannels> channel_boxes_{};
};

}  // namespace dialogs
