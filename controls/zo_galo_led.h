#pragma once

#include <QImage>
#include <QPointer>
#include <QWidget>

#include <vector>

#include "platform/color.h"
#include "platform/geometry.h"
#include "platform/qt/qt_color.h"
#include "platform/random.h"

namespace controls {

struct TZOxyRealPoint {
  double x = 0;
  double y = 0;
};
using TZOxyPoly = std::vector<TZOxyRealPoint>;
using TZOglPoly = std::vector<platform::TPoint>;

class TZOgaloGlow;

// A small indicator lamp: a plastic lens of one of six shapes, lit or unlit,
// shaded from a bright centre to darker edges with a little random grain,
// inside an optional gap band and up to two bevelled border bands, turned
// by Angle (tenths of a degree). The widget is masked to the outline of its
// outermost band. The picture is rebuilt when a property that affects it
// changes; painting copies it. While lit with GaloON, a glow of GaloSize
// pixels around the lamp is added to whatever lies below it.
class TZOgaloLED : public QWidget {
  Q_OBJECT
  Q_PROPERTY(QImage BorderSubstance READ BorderSubstance WRITE SetBorderSubstance)
  Q_PROPERTY(QImage LedPlasticSubstance READ LedPlasticSubstance WRITE SetLedPlasticSubstance)
  Q_PROPERTY(int Width READ GetWidth WRITE SetWidth)
  Q_PROPERTY(int Height READ GetHeight WRITE SetHeight)
  Q_PROPERTY(TZOLedClass LedClass READ LedClass WRITE SetLedClass)
  Q_PROPERTY(int LedPlasticDepth READ LedPlasticDepth WRITE SetLedPlasticDepth)
  Q_PROPERTY(int Gap READ Gap WRITE SetGap)
  Q_PROPERTY(platform::TColor GapColor READ GapColor WRITE SetGapColor)
  Q_PROPERTY(int Angle READ Angle WRITE SetAngle)
  Q_PROPERTY(TZOBorderLedStyle InnerBorderStyle READ InnerBorderStyle WRITE SetInnerBorderStyle)
  Q_PROPERTY(TZOBorderLedStyle OuterBorderStyle READ OuterBorderStyle WRITE SetOuterBorderStyle)
  Q_PROPERTY(int InnerBorderDepth READ InnerBorderDepth WRITE SetInnerBorderDepth)
  Q_PROPERTY(int OuterBorderDepth READ OuterBorderDepth WRITE SetOuterBorderDepth)
  Q_PROPERTY(platform::TColor BorderColor READ BorderColor WRITE SetBorderColor)
  Q_PROPERTY(platform::TColor LedPlasticColor READ LedPlasticColor WRITE SetLedPlasticColor)
  Q_PROPERTY(bool LedOn READ LedOn WRITE SetLedOn)
  Q_PROPERTY(int LedWidth READ LedWidth WRITE SetLedWidth)
  Q_PROPERTY(int LedHeight READ LedHeight WRITE SetLedHeight)
  Q_PROPERTY(TZOglSubstanceMode LedPlasticSubsMode READ LedPlasticSubsMode WRITE SetLedPlasticSubsMode)
  Q_PROPERTY(TZOglSubstanceMode BorderSubsMode READ BorderSubsMode WRITE SetBorderSubsMode)
  Q_PROPERTY(bool GaloON READ GaloON WRITE SetGaloON)
  Q_PROPERTY(int GaloSize READ GaloSize WRITE SetGaloSize)
  Q_PROPERTY(int GaloIntensity READ GaloIntensity WRITE SetGaloIntensity)

 public:
  enum TZOLedClass { zolcRect, zolcRound, zolcRomb, zolcHalfCircle, zolcTriangle, zolcTrapezium };
  Q_ENUM(TZOLedClass)
  enum TZOBorderLedStyle { zoblsUp, zoblsDown, zoblsNone };
  Q_ENUM(TZOBorderLedStyle)
  enum TZOglSubstanceMode { zosmTile, zosmStretch };
  Q_ENUM(TZOglSubstanceMode)

  explicit TZOgaloLED(QWidget* parent = nullptr);
  ~TZOgaloLED() override;

  QImage BorderSubstance() const { return border_substance_; }
  void SetBorderSubstance(const QImage& b);
  QImage LedPlasticSubstance() const { return plastic_substance_; }
  void SetLedPlasticSubstance(const QImage& b);

  virtual void SetHeight(int v);
  virtual void SetWidth(int v);
  virtual int GetHeight();
  virtual int GetWidth();
  virtual void SetLedClass(TZOLedClass v);
  virtual void SetAngle(int v);
  virtual void SetBorderColor(platform::TColor v);
  virtual void SetGap(int v);
  virtual void SetInnerBorderDepth(int v);
  virtual void SetInnerBorderStyle(TZOBorderLedStyle v);
  virtual void SetGapColor(platform::TColor v);
  virtual void SetLedPlasticColor(platform::TColor v);
  virtual void SetLedPlasticDepth(int v);
  virtual void SetOuterBorderDepth(int v);
  virtual void SetOuterBorderStyle(TZOBorderLedStyle v);
  virtual void SetLedOn(bool v);
  virtual void SetLedHeight(int v);
  virtual void SetLedWidth(int v);
  virtual void SetLedPlasticSubsMode(TZOglSubstanceMode v);
  virtual void SetBorderSubsMode(TZOglSubstanceMode v);
  virtual void SetGaloON(bool v);
  virtual void SetGaloSize(int v);
  virtual void SetGaloIntensity(int v);

  TZOLedClass LedClass() const { return led_class_; }
  int LedPlasticDepth() const { return plastic_depth_; }
  int InnerBorderDepth() const { return inner_depth_; }
  int Angle() const { return angle_; }
  int Gap() const { return gap_; }
  int OuterBorderDepth() const { return outer_depth_; }
  platform::TColor BorderColor() const { return border_color_; }
  platform::TColor LedPlasticColor() const { return plastic_color_; }
  TZOBorderLedStyle OuterBorderStyle() const { return outer_style_; }
  TZOBorderLedStyle InnerBorderStyle() const { return inner_style_; }
  bool LedOn() const { return led_on_; }
  int LedHeight() const { return led_height_; }
  int LedWidth() const { return led_width_; }
  platform::TColor GapColor() const { return gap_color_; }
  TZOglSubstanceMode LedPlasticSubsMode() const { return plastic_mode_; }
  TZOglSubstanceMode BorderSubsMode() const { return border_mode_; }
  bool GaloON() const { return galo_on_; }
  int GaloSize() const { return galo_size_; }
  int GaloIntensity() const { return galo_intensity_; }

  // Called once when a form has set the streamed properties.
  virtual void Loaded();

  // The band thickness around the lamp.
  int BandThickness() const;
  // Brightness of the plastic at a pixel before the grain; 0 where the
  // shading cannot be computed (no room inside the bands).
  static int PlasticBrightness(int x, int y, int wb, int hb, int t, int depth);
  // Glow value of a pixel of a w x h glow area; 0 where it cannot be computed.
  static int GlowValue(int column, int row, int w, int h, int intensity);
  static bool AngleIsDark(int a);

  // State for tests and the controls built on the lamp.
  const QImage& PaintBitmap() const { return paint_bitmap_; }
  const TZOglPoly& LedPoints() const { return led_points_; }
  const TZOglPoly& GapPoints() const { return gap_points_; }
  const TZOglPoly& InnerBorderPoints() const { return inner_points_; }
  const TZOglPoly& OuterBorderPoints() const { return outer_points_; }
  int WindowWidth() const { return window_width_; }
  int WindowHeight() const { return window_height_; }
  int PictureCount() const { return picture_count_; }
  bool GaloErasePending() const { return galo_erase_pending_; }
  // The grain generator; tests seed it.
  platform::RandomGenerator& Grain() { return grain_; }
  // The glow overlay above the lamp (null until the glow was first shown).
  QWidget* GlowOverlay() const;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void moveEvent(QMoveEvent* event) override;
  void changeEvent(QEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;

  void DefinePointArrays();
  void DefineWidthHeight();
  void GetPaintBitmap();
  void Invalidate();

 private:
  friend class TZOgaloGlow;
  TZOxyPoly LedOutline() const;
  TZOxyPoly Displace(const TZOxyPoly& poly, int d) const;
  void RotatePolyPoints(TZOxyPoly& poly) const;
  static void reinsertpoints(const TZOxyPoly& from, TZOglPoly& to);
  void RebuildBorderCopies();
  void AfterSizeOrMove();
  void UpdateGlow();
  bool RightAngle() const;

  TZOLedClass led_class_ = zolcRect;
  int plastic_depth_ = 5;
  int inner_depth_ = 0;
  int angle_ = 0;
  int gap_ = 0;
  int outer_depth_ = 2;
  QImage border_substance_;
  QImage border_light_;
  QImage border_dark_;
  QImage plastic_substance_;
  platform::TColor border_color_ = platform::clGray;
  platform::TColor plastic_color_ = platform::clRed;
  TZOBorderLedStyle outer_style_ = zoblsDown;
  TZOBorderLedStyle inner_style_ = zoblsNone;
  bool led_on_ = false;
  int led_height_ = 12;
  int led_width_ = 22;
  int window_height_ = 14;
  int window_width_ = 24;
  TZOglPoly led_points_, gap_points_, inner_points_, outer_points_;
  TZOxyPoly led_poly_, gap_poly_, inner_poly_, outer_poly_;
  QImage paint_bitmap_;
  platform::TColor gap_color_ = platform::clGray;
  TZOglSubstanceMode plastic_mode_ = zosmTile;
  TZOglSubstanceMode border_mode_ = zosmTile;
  bool galo_on_ = false;
  bool galo_erase_pending_ = false;
  int galo_size_ = 10;
  int galo_intensity_ = 5;

  platform::RandomGenerator grain_;
  int picture_count_ = 0;
  bool in_size_handling_ = false;
  QPointer<TZOgaloGlow> glow_;
};

// Colour helpers of the lamp.
platform::TColor DarkerColor(platform::TColor c);
platform::TColor LighterColor(platform::TColor c);
void DarkenBitmap(QImage& b, int n);
void LightenBitmap(QImage& b, int n);

}  // namespace controls
