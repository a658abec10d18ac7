#pragma once

#include <string>

#include "device/records/kor5_config_records.h"
#include "dialogs/base_config_form.h"

class QCheckBox;

namespace controls {
class TLMDLabel;
}

namespace dialogs {

// Turns the primary module's map switch feature on or off. The map switch
// cannot run with auto tune: turning it on while auto tune is on asks
// whether auto tune may be turned off.
class TFormMapSwitch : public TFormBaseConfig {
  Q_OBJECT

 public:
  static constexpr int kClientWidth = 297;
  static constexpr int kClientHeight = 105;
  static constexpr const char* kAutoTuneQuestion =
      "The auto tune feature is enabled and must be disabled to use the map switch.\r\n"
      "Do you wish to continue and disable auto tune?";

  TFormMapSwitch(QWidget* owner, map::TKorNetwork* network, device::TChanManager* channels);
  ~TFormMapSwitch() override;

  void ButtonOKClick();

  // Set only after a write the module took.
  bool Done = false;
  bool MapSwitchEnabled = false;

  device::TFeatureConfig Record;

 private:
  // The feature record's write fills in the stored size the module holds,
  // so it takes the buffer to change; the rest is the base's write.
  TWriteResult WriteFeatures();

  QCheckBox* check_enabled_ = nullptr;
  controls::TLMDLabel* label_warning_ = nullptr;
  std::string read_serial_;
};

}  // namespace dialogs
