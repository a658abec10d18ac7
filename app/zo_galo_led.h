#pragma once

#include <QWidget>

#include "platform/color.h"

namespace controls {

// The shaded lamp, reduced to what the main window sets and reads: its
// class, sizes, gap, halo, plastic colour and whether it is lit. Drawn as a
// plain disc until the controls library brings the shaded one.
class TZOgaloLED : public QWidget {
  Q_OBJECT

 public:
  enum TZOLedClass { zolcRect, zolcRound, zolcRomb, zolcHalfCircle, zolcTriangle, zolcTrapezium };

  explicit TZOgaloLED(QWidget* parent = nullptr);

  void SetLedClass(TZOLedClass v) { led_class_ = v; update(); }
  void SetLedWidth(int v) { led_width_ = v; update(); }
  void SetLedHeight(int v) { led_height_ = v; update(); }
  void SetGapColor(platform::TColor v) { gap_color_ = v; update(); }
  void SetGaloSize(int v) { galo_size_ = v; }
  void SetGaloIntensity(int v) { galo_intensity_ = v; }
  void SetLedPlasticColor(platform::TColor v);
  void SetLedOn(bool v);

  TZOLedClass LedClass() const { return led_class_; }
  int LedWidth() const { return led_width_; }
  int LedHeight() const { return led_height_; }
  platform::TColor GapColor() const { return gap_color_; }
  int GaloSize() const { return galo_size_; }
  int GaloIntensity() const { return galo_intensity_; }
  platform::TColor LedPlasticColor() const { return plastic_color_; }
  bool LedOn() const { return led_on_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  TZOLedClass led_class_ = zolcRect;
  int led_width_ = 10;
  int led_height_ = 10;
  platform::TColor gap_color_ = platform::clBlack;
  int galo_size_ = 0;
  int galo_intensity_ = 0;
  platform::TColor plastic_color_ = platform::clRed;
  bool led_on_ = false;
};

}  // namespace controls
