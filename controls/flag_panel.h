#pragma once

#include <QLabel>
#include <QString>

#include <vector>

#include "controls/canvas.h"
#include "controls/ov_led.h"
#include "controls/panel.h"
#include "controls/xi_panel.h"

namespace controls {

// The bits of a flags word as a row of lamps (lamp i shows bit i), with a
// title on a grey gradient strip at the left. Division is the share of the
// width the lamps take.
class TFlagPanel : public TPanel {
  Q_OBJECT
  Q_PROPERTY(int Flags READ GetFlags WRITE SetFlags)
  Q_PROPERTY(int NumFlags READ GetNumFlags WRITE SetNumFlags)
  Q_PROPERTY(QString Title READ GetTitle WRITE SetTitle)
  Q_PROPERTY(double Division READ GetDivision WRITE SetDivision)
  Q_PROPERTY(platform::TColor ColorFade READ GetColorFade WRITE SetColorFade)
  Q_PROPERTY(platform::TColor LedPlasticColor READ GetLedPlasticColor WRITE SetLedPlasticColor)

 public:
  static constexpr int kMaxFlags = 32;

  explicit TFlagPanel(QWidget* parent = nullptr);
  ~TFlagPanel() override;

  void DoResize(QObject* sender);

  void SetFlags(int flags);
  int GetFlags() const { return flags_; }
  void SetNumFlags(int count);
  int GetNumFlags() const { return static_cast<int>(lamps_.size()); }
  void SetTitle(const QString& title);
  QString GetTitle() const;
  void SetTitleFont(const TFont& font);
  TFont& GetTitleFont() { return title_font_; }
  void SetDivision(double d);
  double GetDivision() const { return division_; }
  void SetColorFade(platform::TColor c);
  platform::TColor GetColorFade() const;
  void SetLedPlasticColor(platform::TColor c);
  platform::TColor GetLedPlasticColor() const;
  // The tool tip of lamp `index`; other indexes are ignored.
  void SetHint(const QString& text, int index);

  TOvLED* Lamp(int i) const { return lamps_.at(static_cast<size_t>(i)); }
  QLabel* TitleLabel() const { return label_; }
  TXiPanel* TitleStrip() const { return strip_; }

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void MakeLamps(int count, platform::TColor plastic);
  void FreeLamps();
  void ApplyTitleFont();

  int flags_ = 0;
  double division_ = 0.8;
  TXiPanel* strip_ = nullptr;
  QLabel* label_ = nullptr;
  TFont title_font_;
  std::vector<TOvLED*> lamps_;
  bool constructed_ = false;
};

}  // namespace controls
