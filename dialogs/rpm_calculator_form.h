#pragma once

#include <QDialog>

#include <array>
#include <cstdint>
#include <functional>

class QComboBox;
class QLineEdit;
class QPushButton;

namespace controls {
class TXiPanel;
}

namespace dialogs {

// The engine speed reached at a given road speed in each of six gears, from
// the gear, primary and final drive ratios and the tire circumference, for
// the speed limiter's per-gear limits. The inputs are kept in the settings
// group "RPM Calc" whenever the window closes; the results are not. Talks
// to no module.
class TFormRPMCalculator : public QDialog {
  Q_OBJECT

 public:
  static constexpr const char* kSettingsGroup = "RPM Calc";
  static constexpr int kGears = 6;
  static constexpr double kInchesPerCM = 0.39370078740157477;
  static constexpr double kMPHPerKPH = 0.6213712;
  // Miles per hour into inches per minute.
  static constexpr double kInchesPerMinutePerMPH = 1056;

  explicit TFormRPMCalculator(QWidget* owner);
  ~TFormRPMCalculator() override;

  // The result of gear 0 to 5 as an integer; 0 for any other gear.
  std::int64_t GetGearRPM(int gear) const;
  // Called by "Apply To Speed Limiter"; may be empty.
  std::function<void(TFormRPMCalculator&)> OnApply;

  void ButtonCalcFinalRatioClick();
  void ButtonCalcRPMClick();
  void LMDButton1Click();
  void ButtonCloseClick();

  // Every close, by a button, Esc or the frame, keeps the inputs.
  void done(int result) override;

 private:
  QLineEdit* AddEdit(const char* name, const QRect& geometry, bool integer);
  void LoadSettings();
  void SaveSettings();
  // An edit's number; an empty edit reads 0.
  static double Value(const QLineEdit* edit);
  // A whole-number edit's value, capped to the int range.
  static int IntegerValue(const QLineEdit* edit);

  controls::TXiPanel* background_ = nullptr;
  std::array<QLineEdit*, kGears> edit_ratios_{};
  QLineEdit* edit_ratio_primary_ = nullptr;
  QLineEdit* edit_ratio_final_ = nullptr;
  QLineEdit* edit_sprocket_front_ = nullptr;
  QLineEdit* edit_sprocket_rear_ = nullptr;
  QLineEdit* edit_circumference_ = nullptr;
  QComboBox* combo_circumference_unit_ = nullptr;
  QLineEdit* edit_speed_ = nullptr;
  QComboBox* combo_speed_unit_ = nullptr;
  std::array<QLineEdit*, kGears> edit_rpms_{};
};

}  // namespace dialogs
