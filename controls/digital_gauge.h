#pragma once

#include <QList>

#include "controls/lmd_label.h"
#include "controls/lmd_panel_fill.h"
#include "controls/ov_liquid_indicator.h"
#include "controls/panel.h"
#include "platform/recursive_mutex.h"

namespace controls {

// The digit displays of a digital gauge, owned: Clear frees them. Every
// operation takes the list's lock, which is re-entrant for its thread.
class TLiquidIndicatorList {
 public:
  TLiquidIndicatorList() = default;
  ~TLiquidIndicatorList();
  TLiquidIndicatorList(const TLiquidIndicatorList&) = delete;
  TLiquidIndicatorList& operator=(const TLiquidIndicatorList&) = delete;

  void Lock() { mutex_.lock(); }
  void Unlock() { mutex_.unlock(); }
  // Adds the display when absent; returns its index.
  int Add(TOvLiquidIndicator* display);
  // -1 when absent.
  int IndexOf(TOvLiquidIndicator* display);
  // Null for an index outside the list.
  TOvLiquidIndicator* GetItem(int index);
  int Count();
  // Frees every display and empties the list.
  void Clear();

 private:
  platform::RecursiveMutex mutex_;
  QList<TOvLiquidIndicator*> items_;
};

// One to nine numbers side by side below a title: a row of digit displays
// under a title area filled with a square gradient, with a shadowed label.
class TDigitalGauge : public TPanel {
  Q_OBJECT
  Q_PROPERTY(double TitleSize READ TitleSize WRITE SetTitleSize)
  Q_PROPERTY(platform::TColor DigitForeColor READ DigitForeColor WRITE SetDigitForeColor)
  Q_PROPERTY(platform::TColor DigitBackColor READ DigitBackColor WRITE SetDigitBackColor)
  Q_PROPERTY(platform::TColor GaugeBackColor READ GaugeBackColor WRITE SetGaugeBackColor)
  Q_PROPERTY(int NumDigits READ NumDigits WRITE SetNumDigits)
  Q_PROPERTY(int Precision READ Precision WRITE SetPrecision)
  Q_PROPERTY(controls::zo::TZOIndicatorStyle IndicatorStyle READ IndicatorStyle WRITE SetIndicatorStyle)
  Q_PROPERTY(controls::TLMDFillObject* FillObject READ GetLMDFillObject)
  Q_PROPERTY(controls::TLMDLabel* EditLabel READ EditLabel)
  Q_PROPERTY(int NumIndicators READ NumIndicators WRITE SetNumIndicators)
  Q_PROPERTY(int IndicatorSpacing READ IndicatorSpacing WRITE SetIndicatorSpacing)

 public:
  // Stands for the absence of a value.
  static constexpr double kNoValue = 1.7976931348623157e308;

  explicit TDigitalGauge(QWidget* parent = nullptr);
  ~TDigitalGauge() override;

  double TitleSize() const { return title_size_; }
  void SetTitleSize(double share);
  platform::TColor DigitForeColor() const { return digit_fore_color_; }
  void SetDigitForeColor(platform::TColor c);
  platform::TColor DigitBackColor() const { return digit_back_color_; }
  void SetDigitBackColor(platform::TColor c);
  platform::TColor GaugeBackColor() const { return gauge_back_color_; }
  void SetGaugeBackColor(platform::TColor c);
  int NumDigits() const { return num_digits_; }
  void SetNumDigits(int n);
  int Precision() const { return precision_; }
  void SetPrecision(int decimals);
  TZOIndicatorStyle IndicatorStyle() const { return indicator_style_; }
  void SetIndicatorStyle(TZOIndicatorStyle style);
  int NumIndicators() const { return num_indicators_; }
  void SetNumIndicators(int count);
  int IndicatorSpacing() const { return indicator_spacing_; }
  void SetIndicatorSpacing(int pixels);

  void SetValue(int index, double value);
  double GetValue(int index);

  TLMDFillObject* GetLMDFillObject() { return title_area_->FillObject(); }
  void SetLMDFillObject(const TLMDFillObject& fill) { title_area_->SetFillObject(fill); }
  TLMDLabel* EditLabel() const { return label_; }
  // The title takes the given label's caption.
  void SetTitleLabel(const TLMDLabel& label);

  virtual void Refresh();
  void DoResize(QObject* sender);

  TLiquidIndicatorList& Indicators() { return list_; }
  TLMDPanelFill* TitleArea() const { return title_area_; }

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  TOvLiquidIndicator* MakeDisplay();

  double title_size_ = 0.25;
  int precision_ = 1;
  int indicator_spacing_ = 5;
  int num_indicators_ = 1;
  int num_digits_ = 0;
  platform::TColor digit_fore_color_;
  platform::TColor digit_back_color_;
  platform::TColor gauge_back_color_;
  TZOIndicatorStyle indicator_style_ = isThin;
  TLiquidIndicatorList list_;
  TLMDPanelFill* title_area_ = nullptr;
  TLMDLabel* label_ = nullptr;
  bool constructed_ = false;
};

}  // namespace controls
