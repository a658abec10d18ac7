#pragma once

#include <array>

#include "device/records/kor5_config_records.h"
#include "dialogs/base_config_form.h"

class QLineEdit;
class QSlider;

namespace controls {
class TDigitalGauge;
class TXYGraph;
}  // namespace controls

namespace dialogs {

// The in-field fuel adjustment of the primary module: three trims (low,
// middle and high engine speed, -20 % to +20 %) joined by linear ramps of
// the slope's width around a low and a high RPM point. The trims are set on
// three vertical track bars, the RPM points typed; the graph draws the
// resulting trim curve in whole percents. The record is read once the
// dialog is first shown; Apply checks the typed points, writes the record
// and leaves the dialog open.
class TFormFuelAdjustment : public TFormBaseConfig {
  Q_OBJECT

 public:
  static constexpr int kClientWidth = 458;
  static constexpr int kClientHeight = 515;
  // Track bar positions are hundredths of a percent.
  static constexpr int kTrimLimit = 20;
  static constexpr TFieldFormat kRPMFormat{TFieldWidth::kU16, 0};
  static constexpr const char* kCurveName = "Test";
  static constexpr const char* kRule1 = "The setting 'Low RPM' must be smaller than setting 'High RPM'.";
  static constexpr const char* kRule2 = "The setting 'Low RPM' must be a positive number.";
  static constexpr const char* kRule3 = "The setting 'High RPM' must be a positive number.";
  static constexpr const char* kRule4 = "The setting 'Slope RPM' must be a positive number.";
  static constexpr const char* kRule5 =
      "The setting 'Slope RPM' must be smaller than the difference\r\n"
      "between setting 'High RPM' and setting 'Low RPM'.";

  TFormFuelAdjustment(QWidget* owner, map::TKorNetwork* network, device::TChanManager* channels);
  ~TFormFuelAdjustment() override;

  // The read and first drawing; runs once, after the dialog is first shown.
  void FormShow();
  bool ShowDone() const { return show_done_; }

  void SetLowRPM(double value);
  void SetHighRPM(double value);
  void SetSlopeRPM(double value);
  // Track bar i (0 to 2) moved.
  void TrackBarChange(int i);
  void LMDTrackBar1Change() { TrackBarChange(0); }
  void LMDTrackBar2Change() { TrackBarChange(1); }
  void LMDTrackBar3Change() { TrackBarChange(2); }

  double GetRPMMin() const;
  double GetRPMMax() const;
  static double GetTrimMin() { return -kTrimLimit; }
  static double GetTrimMax() { return kTrimLimit; }
  void DrawCurve();

  // Every failing rule shows its message; false when any failed.
  bool ValidateSettings(double low, double high, double slope);
  void ApplySettings();

  controls::TXYGraph* XYGraph() const { return graph_; }
  controls::TDigitalGauge* DigitalGauge() const { return gauge_; }
  QSlider* TrackBar(int i) const { return track_bars_.at(static_cast<std::size_t>(i)); }
  QPushButton* ButtonApply() const { return button_apply_; }
  // The curve in whole percents as kept (low, middle, high) and the RPM
  // points as kept.
  double Trim(int i) const { return trims_.at(static_cast<std::size_t>(i)); }
  double LowRPM() const { return low_rpm_; }
  double HighRPM() const { return high_rpm_; }
  double SlopeRPM() const { return slope_rpm_; }
  int CurveIndex() const { return curve_; }

  device::TGlobalTrimConfig Record;

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void SetAxes();
  // The edit's text as a whole number for the rules (negative allowed).
  bool EditNumber(QLineEdit* edit, const QString& label, std::int64_t& value);

  controls::TXYGraph* graph_ = nullptr;
  controls::TDigitalGauge* gauge_ = nullptr;
  std::array<QSlider*, 3> track_bars_{};
  QLineEdit* edit_min_ = nullptr;
  QLineEdit* edit_width_ = nullptr;
  QLineEdit* edit_max_ = nullptr;
  QPushButton* button_apply_ = nullptr;
  std::array<double, 3> trims_{};
  double low_rpm_ = 0;
  double high_rpm_ = 0;
  double slope_rpm_ = 0;
  int curve_ = -1;
  bool show_curve_ = false;
  bool show_started_ = false;
  bool show_done_ = false;
};

}  // namespace dialogs
