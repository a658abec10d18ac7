#pragma once

#include <cstdint>

#include "device/records/kor5_config_records.h"
#include "dialogs/base_config_form.h"

class QCheckBox;
class QComboBox;
class QLineEdit;

namespace dialogs {

// The module whose launch control and speed limiter are edited: the primary
// when it drives ignition coils itself, otherwise the ignition module.
std::uint8_t IgnitionFeatureKind(map::TKorNetwork* network);

// Fills a switch style box from the stored byte: 0 and 1 pick their item,
// anything else none.
void ShowSwitchStyle(QComboBox* combo, std::uint8_t style);
// The byte for the box: the item index, or the byte read when no item is
// chosen.
std::uint8_t StoredSwitchStyle(const QComboBox* combo, std::uint8_t read);

// Launch control: the engine speed held while the launch switch is active,
// and an optional timer that arms it. Whether the feature is on and which
// input operates it are chosen in the feature selection.
class TFormLaunchControl : public TFormBaseConfig {
  Q_OBJECT

 public:
  static constexpr int kClientWidth = 273;
  static constexpr int kClientHeight = 205;
  static constexpr TFieldFormat kRPMFormat{TFieldWidth::kU16, 0};
  // Milliseconds, shown in seconds.
  static constexpr TFieldFormat kTimerFormat{TFieldWidth::kU32, 3};

  TFormLaunchControl(QWidget* owner, map::TKorNetwork* network, device::TChanManager* channels);
  ~TFormLaunchControl() override;

  void ShowRecord();
  // False (and a refusal shown) when an edit does not fit its field.
  bool StoreRecord();
  void ButtonOKClick();

  device::TLaunchControlConfig Record;

 private:
  QLineEdit* edit_rpm_ = nullptr;
  QCheckBox* check_timer_ = nullptr;
  QLineEdit* edit_timer_ = nullptr;
  QComboBox* combo_switch_ = nullptr;
};

}  // namespace dialogs
