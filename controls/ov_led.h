#pragma once

#include <array>
#include <functional>

#include "controls/zo_galo_led.h"

namespace controls {

// The shaded lamp driven by a number: the value (optionally averaged over
// the last 1 to 20) is compared with Range1 to Range3 above MinimumValue,
// and the band it lies in gives the lamp's plastic colour (Color1 to
// Color4) and whether it is lit (Halo1On to Halo4On). The lamp changes only
// when the band's colour or lit flag differs from what it shows. The lamp is
// never narrower or lower than 10 pixels.
class TOvLED : public TZOgaloLED {
  Q_OBJECT
  Q_PROPERTY(double DisplayValue READ DisplayValue WRITE SetCurValue)
  Q_PROPERTY(double MinimumValue READ MinimumValue WRITE SetMinValue)
  Q_PROPERTY(double Range1 READ Range1 WRITE SetRng1)
  Q_PROPERTY(double Range2 READ Range2 WRITE SetRng2)
  Q_PROPERTY(double Range3 READ Range3 WRITE SetRng3)
  Q_PROPERTY(platform::TColor Color1 READ Color1 WRITE SetClr1)
  Q_PROPERTY(platform::TColor Color2 READ Color2 WRITE SetClr2)
  Q_PROPERTY(platform::TColor Color3 READ Color3 WRITE SetClr3)
  Q_PROPERTY(platform::TColor Color4 READ Color4 WRITE SetClr4)
  Q_PROPERTY(bool Halo1On READ Halo1On WRITE SetHalo1On)
  Q_PROPERTY(bool Halo2On READ Halo2On WRITE SetHalo2On)
  Q_PROPERTY(bool Halo3On READ Halo3On WRITE SetHalo3On)
  Q_PROPERTY(bool Halo4On READ Halo4On WRITE SetHalo4On)
  Q_PROPERTY(int Averaging READ Averaging WRITE SetAveraging)
  Q_PROPERTY(bool UseAveraging READ UseAveraging WRITE SetUseAveraging)

 public:
  static constexpr int kAveragingSlots = 20;

  explicit TOvLED(QWidget* parent = nullptr);
  ~TOvLED() override;

  double DisplayValue() const { return display_value_; }
  double MinimumValue() const { return minimum_value_; }
  double Range1() const { return range_[0]; }
  double Range2() const { return range_[1]; }
  double Range3() const { return range_[2]; }
  platform::TColor Color1() const { return color_[0]; }
  platform::TColor Color2() const { return color_[1]; }
  platform::TColor Color3() const { return color_[2]; }
  platform::TColor Color4() const { return color_[3]; }
  bool Halo1On() const { return halo_[0]; }
  bool Halo2On() const { return halo_[1]; }
  bool Halo3On() const { return halo_[2]; }
  bool Halo4On() const { return halo_[3]; }
  int Averaging() const { return averaging_; }
  bool UseAveraging() const { return use_averaging_; }

  void SetCurValue(double v);
  void SetMinValue(double v);
  void SetRng1(double v);
  void SetRng2(double v);
  void SetRng3(double v);
  void SetClr1(platform::TColor c) { SetColor(0, c); }
  void SetClr2(platform::TColor c) { SetColor(1, c); }
  void SetClr3(platform::TColor c) { SetColor(2, c); }
  void SetClr4(platform::TColor c) { SetColor(3, c); }
  void SetHalo1On(bool b) { SetHalo(0, b); }
  void SetHalo2On(bool b) { SetHalo(1, b); }
  void SetHalo3On(bool b) { SetHalo(2, b); }
  void SetHalo4On(bool b) { SetHalo(3, b); }
  void SetAveraging(int n);
  void SetUseAveraging(bool b) { use_averaging_ = b; }

  void SetHeight(int v) override;
  void SetWidth(int v) override;
  int GetHeight() override;
  int GetWidth() override;

  // The band (1 to 4) that the displayed value lies in.
  int Band() const;
  // Shows the band of the displayed value.
  void DrawLED();
  // Redraws the parent's area, grown by the glow, on the grandparent.
  void InvalidateParent();

  std::function<void(QObject* sender)> OnClick;
  std::function<void(QObject* sender)> OnDblClick;

 protected:
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;

 private:
  void SetColor(int i, platform::TColor c);
  void SetHalo(int i, bool b);

  double display_value_ = 0;
  std::array<double, 3> range_{};
  double minimum_value_ = 0;
  std::array<platform::TColor, 4> color_{};
  std::array<bool, 4> halo_{};
  int averaging_ = 1;
  bool use_averaging_ = false;
  std::array<double, kAveragingSlots> buffer_{};
};

}  // namespace controls
