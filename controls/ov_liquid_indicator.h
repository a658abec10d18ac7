#pragma once

#include <QByteArray>

#include <array>
#include <functional>

#include "controls/zo_ever_liquid_indicator.h"

namespace controls {

// The character display fed with a number (dkValue: DisplayValue rounded to
// Precision decimals) or a text (dkString: DisplayString as it stands). The
// lit colour tells the band the value lies in: Color1 to Color4, separated
// by Range1 to Range3 above MinimumValue. Values can be averaged over the
// last 1 to 20, and in value mode the cell count can follow the length of
// the value's text.
class TOvLiquidIndicator : public TZOeverLiquidIndicator {
  Q_OBJECT
  Q_PROPERTY(int Precision READ Precision WRITE SetPrecision)
  Q_PROPERTY(double DisplayValue READ DisplayValue WRITE SetCurValue)
  Q_PROPERTY(double MinimumValue READ MinimumValue WRITE SetMinValue)
  Q_PROPERTY(double Range1 READ Range1 WRITE SetRng1)
  Q_PROPERTY(double Range2 READ Range2 WRITE SetRng2)
  Q_PROPERTY(double Range3 READ Range3 WRITE SetRng3)
  Q_PROPERTY(platform::TColor Color1 READ Color1 WRITE SetClr1)
  Q_PROPERTY(platform::TColor Color2 READ Color2 WRITE SetClr2)
  Q_PROPERTY(platform::TColor Color3 READ Color3 WRITE SetClr3)
  Q_PROPERTY(platform::TColor Color4 READ Color4 WRITE SetClr4)
  Q_PROPERTY(bool SignNumberAuto READ SignNumberAuto WRITE SetSignNumberAuto)
  Q_PROPERTY(int SignNumberAutoMin READ SignNumberAutoMin WRITE SetSignNumberAutoMin)
  Q_PROPERTY(TDisplayKind DisplayKind READ DisplayKind WRITE SetDisplayKind)
  Q_PROPERTY(QByteArray DisplayString READ DisplayString WRITE SetDisplayString)
  Q_PROPERTY(int Averaging READ Averaging WRITE SetAveraging)
  Q_PROPERTY(bool UseAveraging READ UseAveraging WRITE SetUseAveraging)

 public:
  enum TDisplayKind { dkValue, dkString };
  Q_ENUM(TDisplayKind)

  static constexpr int kAveragingSlots = 20;

  explicit TOvLiquidIndicator(QWidget* parent = nullptr);
  ~TOvLiquidIndicator() override;

  int Precision() const { return precision_; }
  double DisplayValue() const { return display_value_; }
  double MinimumValue() const { return minimum_value_; }
  double Range1() const { return range1_; }
  double Range2() const { return range2_; }
  double Range3() const { return range3_; }
  platform::TColor Color1() const { return color1_; }
  platform::TColor Color2() const { return color2_; }
  platform::TColor Color3() const { return color3_; }
  platform::TColor Color4() const { return color4_; }
  bool SignNumberAuto() const { return sign_number_auto_; }
  int SignNumberAutoMin() const { return sign_number_auto_min_; }
  TDisplayKind DisplayKind() const { return display_kind_; }
  QByteArray DisplayString() const { return display_string_; }
  int Averaging() const { return averaging_; }
  bool UseAveraging() const { return use_averaging_; }

  void SetPrecision(int p);
  void SetCurValue(double v);
  void SetMinValue(double v);
  void SetRng1(double v);
  void SetRng2(double v);
  void SetRng3(double v);
  void SetClr1(platform::TColor c);
  void SetClr2(platform::TColor c);
  void SetClr3(platform::TColor c);
  void SetClr4(platform::TColor c);
  void SetSignNumberAuto(bool b);
  void SetSignNumberAutoMin(int n);
  void SetDisplayKind(TDisplayKind k);
  void SetDisplayString(const QByteArray& s);
  void SetAveraging(int n);
  void SetUseAveraging(bool b) { use_averaging_ = b; }

  // Sets the lit colour by the band the value lies in.
  void Draw7seg();
  // The text of a value with Precision decimals; sets the cell count when
  // SignNumberAuto is on.
  QByteArray CreateDisplayString(double x);
  // x rounded to a multiple of step; halves go to the lower multiple.
  static double RoundNumber(double step, double x);

  std::function<void(QObject* sender)> OnClick;
  std::function<void(QObject* sender)> OnDblClick;

 protected:
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;

 private:
  double display_value_ = 0;
  double range1_ = 0, range2_ = 0, range3_ = 0;
  double minimum_value_ = 0;
  platform::TColor color1_, color2_, color3_, color4_;
  int averaging_ = 0;
  bool use_averaging_ = false;
  std::array<double, kAveragingSlots> buffer_{};
  int precision_ = 0;
  bool sign_number_auto_ = false;
  int sign_number_auto_min_ = 0;
  TDisplayKind display_kind_ = dkValue;
  QByteArray display_string_;
};

}  // namespace controls
