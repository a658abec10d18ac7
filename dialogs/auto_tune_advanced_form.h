#pragma once

#include <QDialog>

#include <array>
#include <cstdint>

#include "controls/qr_track_bar.h"
#include "platform/color.h"

class QGroupBox;
class QPushButton;

namespace controls {
class TLMDLabel;
class TXiPanel;
}  // namespace controls
namespace device {
struct TAutoTuneConfig;
}

namespace dialogs {

// The eight correction aggressiveness settings of the auto tune record
// (bytes 28 to 35), four for enrichment and four for enleanment, each on a
// track bar with its percentage of the range. OK writes the positions into
// the auto tune dialog's buffer only; nothing reaches the module until that
// dialog's OK.
class TFormAutoTuneAdvanced : public QDialog {
  Q_OBJECT

 public:
  static constexpr int kBars = 8;
  static constexpr int kFirstByte = 28;
  static constexpr int kClientWidth = 460;
  static constexpr int kClientHeight = 300;
  static constexpr platform::TColor kBarColor = platform::TColor::FromRGB(0x5D5D5D);

  struct TBarInfo {
    const char* caption;
    int minimum;
    int maximum;
  };
  static const std::array<TBarInfo, kBars> kBarInfo;

  // owner: the auto tune dialog; record: its buffer, kept (not owned).
  TFormAutoTuneAdvanced(QWidget* owner, device::TAutoTuneConfig* record);
  ~TFormAutoTuneAdvanced() override;

  // Range, then position (a value outside the range shows at the nearer end).
  static void SetTrackBar(controls::TqrTrackBar* bar, int minimum, int maximum, int position);
  // 0 to 100: where the position lies in the bar's range.
  static double GetPercent(const controls::TqrTrackBar* bar);
  // Each of red, green and blue as a × f + b × (1 − f), f above 1 taken as
  // 1, truncated.
  static platform::TColor BlendColors(double f, platform::TColor a, platform::TColor b);

  void TrackBarChange(int index);
  void TrackBar1CustomDraw(controls::TqrTrackBar* sender, controls::TqrTrackBarItem item, const platform::TRect& rect,
                           controls::TCustomDrawState state, bool& default_draw);
  void ButtonOKClick();
  void ButtonCancelClick();

  // Bar i, 0 to 7 (TrackBar1 to TrackBar8).
  controls::TqrTrackBar* TrackBar(int i) const { return bars_[static_cast<std::size_t>(i)]; }
  controls::TLMDLabel* PercentLabel(int i) const { return percents_[static_cast<std::size_t>(i)]; }

 private:
  void UpdatePercent(int index);

  device::TAutoTuneConfig* record_;
  controls::TXiPanel* background_ = nullptr;
  std::array<controls::TqrTrackBar*, kBars> bars_{};
  std::array<controls::TLMDLabel*, kBars> percents_{};
  QPushButton* button_ok_ = nullptr;
  QPushButton* button_cancel_ = nullptr;
};

}  // namespace dialogs
