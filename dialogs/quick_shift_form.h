#pragma once

#include <array>
#include <string>

#include "device/records/kor5_config_records.h"
#include "dialogs/base_config_form.h"

class QComboBox;
class QLineEdit;

namespace controls {
class TLMDLabel;
}

namespace dialogs {

// The quick shifter: the shift switch, the minimum engine speed, the shift
// interval and the kill times (one for every shift, or one per shift) of the
// primary module, and the kill mode, spread as one flag per output over the
// quick shift records of the primary, the secondary and the ignition module.
// A secondary or ignition module is written only with the record read from
// it when the dialog opened, and only while the same module holds its slot.
class TFormQuickShift : public TFormBaseConfig {
  Q_OBJECT

 public:
  static constexpr int kClientWidth = 353;
  static constexpr int kClientHeight = 262;
  static constexpr int kShifts = device::TQuickShiftConfig::kKillTimes;
  static constexpr int kOutputs = device::TQuickShiftConfig::kOutputs;
  // Kill mode entries, in the order of ComboBoxKillMode.
  enum TKillMode : int { kKillFuel = 0, kKillIgnition = 1, kKillBoth = 2 };
  // Where the ignition outputs are.
  enum class TIgnitionSource { kNone, kPrimary, kIgnitionModule };

  static constexpr TFieldFormat kRPMFormat{TFieldWidth::kU16, 0};
  static constexpr TFieldFormat kIntervalFormat{TFieldWidth::kU16, 0};
  // Microseconds, shown in milliseconds.
  static constexpr TFieldFormat kKillTimeFormat{TFieldWidth::kU32, 3};

  TFormQuickShift(QWidget* owner, map::TKorNetwork* network, device::TChanManager* channels);
  ~TFormQuickShift() override;

  void ModeChange();
  void ButtonOKClick();

  TIgnitionSource IgnitionSource() const;
  // The kill mode the copies as read show.
  TKillMode KillModeOfCopies() const;
  int Gears() const { return gears_; }

  device::TQuickShiftConfig Primary;
  device::TQuickShiftConfig Ignition;
  device::TQuickShiftConfig Secondary;

 private:
  // A copy read from a secondary or ignition module at creation.
  struct TModuleCopy {
    bool read = false;
    std::string serial;
  };
  void Fill();
  void ShowKillMode();
  void ReadCopy(std::uint8_t kind, device::TQuickShiftConfig& copy, TModuleCopy& state);
  // 0 written, 1 not written (no copy or another module), -1 failed.
  int WriteCopy(std::uint8_t kind, const device::TQuickShiftConfig& copy, const TModuleCopy& state);
  void SpreadKillMode(TKillMode mode);
  bool SecondaryConnected() const;
  std::uint8_t OutputKind(std::uint8_t slot_kind, int output) const;

  QComboBox* combo_mode_ = nullptr;
  QComboBox* combo_switch_ = nullptr;
  QComboBox* combo_kill_mode_ = nullptr;
  QLineEdit* edit_min_rpm_ = nullptr;
  QLineEdit* edit_interval_ = nullptr;
  std::array<QLineEdit*, kShifts> edit_shift_{};
  std::array<controls::TLMDLabel*, kShifts> label_shift_{};
  int gears_ = 0;
  TModuleCopy ignition_copy_;
  TModuleCopy secondary_copy_;
};

}  // namespace dialogs
