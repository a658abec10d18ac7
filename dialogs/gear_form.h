#pragma once

#include <array>
#include <cstdint>
#include <memory>

#include "device/records/kor5_config_records.h"
#include "dialogs/base_config_form.h"

class QComboBox;
class QLineEdit;
class QPushButton;

namespace controls {
class TLMDLabel;
class TOvLiquidIndicator;
class TRangeIndicator;
}  // namespace controls

namespace dialogs {

// Gear detection of the primary module for six gears: for each gear a band
// of the gear ratio or of the gear position sensor's voltage (the source).
// Calibrate sets a gear's band around the live value, Align makes adjacent
// bands meet, and OK checks the bands, closes the gaps between them and
// writes the record with the source as the gear mode.
//
// The thresholds live only in the record: each source keeps its own twelve
// values there, ratios and volts both stored in thousandths.
class TFormGear : public TFormBaseConfig {
  Q_OBJECT

 public:
  static constexpr int kGears = device::TSpeedGearConfig::kGears;
  static constexpr int kClientHeight = 239;
  static constexpr int kBasicWidth = 553;
  static constexpr int kAdvancedWidth = 709;
  static constexpr std::int32_t kChannelGear = 31;
  static constexpr std::int32_t kChannelRatio = 30;
  // Analog inputs 0 to 4 are live on channels 18 to 22.
  static constexpr std::int32_t kFirstVoltageChannel = 18;
  static constexpr int kLastAnalogInput = 4;
  static constexpr const char* kPlaceholder = "--------";
  static constexpr TFieldFormat kRatioFormat{TFieldWidth::kU32, 3};
  static constexpr TFieldFormat kVoltageFormat{TFieldWidth::kU16, 3};
  static constexpr double kDefaultWidth = 5.0;

  enum class TSource { kRatio, kVoltage };

  TFormGear(QWidget* owner, map::TKorNetwork* network, device::TChanManager* channels);
  ~TFormGear() override;

  // The live channel of the gear position sensor's voltage for a record's
  // Gear Analog Channel.
  static std::int32_t VoltageChannelFor(std::uint8_t analog_channel);

  // Thresholds of gear g (0 to 5) in the current source.
  double LowerThreshold(int g) const;
  double UpperThreshold(int g) const;
  // Stores x in the current source's field, shows it and moves the gear's
  // indicator; a value that does not fit the field is refused with a
  // warning (false, nothing changed).
  bool SetLowerThreshold(int g, double x);
  bool SetUpperThreshold(int g, double x);

  void LoadSource();
  void Rescale();
  // The twelve edits into the current source's fields, each gear lower then
  // upper; false at the first refused text.
  bool StoreEdits();
  // Every gear's upper threshold above its lower one (else the warning
  // naming the first gear that is not), then each gap between a gear and
  // the next closed at its middle. False when the check fails.
  bool CheckAndCloseGaps();

  void TimerPoll(bool online);
  void ComboBoxModeChange();
  void ButtonCalibrateClick(int g);
  void ButtonAlignClick();
  void ButtonAdvancedClick();
  void ButtonOKClick();

  TSource Source() const { return source_; }
  bool Advanced() const { return advanced_; }
  std::int32_t VoltageChannel() const { return voltage_channel_; }
  double LiveRatio() const { return live_ratio_; }
  double LiveVoltage() const { return live_voltage_; }
  double Width(int g) const { return widths_.at(static_cast<std::size_t>(g)); }
  controls::TRangeIndicator* Indicator(int g) const { return indicators_.at(static_cast<std::size_t>(g)).get(); }

  device::TSpeedGearConfig Record;

 private:
  const TFieldFormat& Format() const { return source_ == TSource::kVoltage ? kVoltageFormat : kRatioFormat; }
  std::int64_t Stored(int g, bool upper) const;
  void PutStored(int g, bool upper, std::int64_t stored);
  bool SetThreshold(int g, bool upper, double x);
  QString ThresholdLabel(int g, bool upper) const;
  // The gear's band from a live value: refused, or failing the check, it
  // changes nothing.
  bool SetBand(int g, double lower, double upper);
  void ShowThreshold(int g, bool upper);
  // The record to the module: only once it was read.
  void WriteStep();
  void SetLayout(bool advanced);
  void ShowCheckFailure(int g);

  QWidget* panel_main_ = nullptr;
  QWidget* panel_advanced_ = nullptr;
  controls::TLMDLabel* label_gear_ = nullptr;
  controls::TLMDLabel* label_ratio_ = nullptr;
  controls::TLMDLabel* label_source_ = nullptr;
  controls::TOvLiquidIndicator* led_gear_ = nullptr;
  controls::TOvLiquidIndicator* led_gear_ratio_ = nullptr;
  QComboBox* combo_mode_ = nullptr;
  QPushButton* button_advanced_ = nullptr;
  QPushButton* button_align_ = nullptr;
  std::array<QLineEdit*, kGears> edit_upper_{};
  std::array<QLineEdit*, kGears> edit_lower_{};
  std::array<QLineEdit*, kGears> edit_width_{};
  std::array<QPushButton*, kGears> button_calibrate_{};
  std::array<std::unique_ptr<controls::TRangeIndicator>, kGears> indicators_;
  std::array<double, kGears> widths_{};

  TSource source_ = TSource::kRatio;
  bool advanced_ = false;
  std::int32_t voltage_channel_ = 0;
  double live_ratio_ = 0;
  double live_voltage_ = 0;
};

}  // namespace dialogs
