#pragma once

#include <QByteArray>
#include <QLabel>
#include <QMenu>
#include <QPointer>
#include <QString>

#include "controls/canvas.h"
#include "controls/ov_liquid_indicator.h"
#include "controls/panel.h"
#include "controls/xi_panel.h"

namespace controls {

// One live value: a title on a grey gradient strip and the value in a digit
// display. The title sits left of the digits (gpHorizontal) or above them
// (gpVertical); Division is the share of the panel the digits take. The
// layout runs on every resize and after each change of title, title font,
// Division, ColorFade or Orientation.
class TGaugePanel : public TPanel {
  Q_OBJECT
  Q_PROPERTY(QString Title READ GetTitle WRITE SetTitle)
  Q_PROPERTY(int NumDigits READ GetNumDigits WRITE SetNumDigits)
  Q_PROPERTY(double Division READ GetDivision WRITE SetDivision)
  Q_PROPERTY(platform::TColor ColorFade READ GetColorFade WRITE SetColorFade)
  Q_PROPERTY(int Precision READ GetPrecision WRITE SetPrecision)
  Q_PROPERTY(double DisplayValue READ GetDisplayValue WRITE SetDisplayValue)
  Q_PROPERTY(QByteArray DisplayString READ GetDisplayString WRITE SetDisplayString)
  Q_PROPERTY(platform::TColor Color1 READ GetColor1 WRITE SetColor1)
  Q_PROPERTY(platform::TColor Color2 READ GetColor2 WRITE SetColor2)
  Q_PROPERTY(platform::TColor Color3 READ GetColor3 WRITE SetColor3)
  Q_PROPERTY(platform::TColor Color4 READ GetColor4 WRITE SetColor4)
  Q_PROPERTY(platform::TColor NumberBackColor READ GetNumberBackColor WRITE SetNumberBackColor)
  Q_PROPERTY(platform::TColor NumberForeColor READ GetNumberForeColor WRITE SetNumberForeColor)
  Q_PROPERTY(platform::TColor BackColor READ GetBackColor WRITE SetBackColor)
  Q_PROPERTY(TGaugePanelOrientation Orientation READ GetOrientation WRITE SetOrientation)

 public:
  enum TGaugePanelOrientation { gpHorizontal, gpVertical };
  Q_ENUM(TGaugePanelOrientation)

  explicit TGaugePanel(QWidget* parent = nullptr);
  ~TGaugePanel() override;

  void DoResize(QObject* sender);

  void SetTitle(const QString& title);
  QString GetTitle() const;
  void SetNumDigits(int n);
  int GetNumDigits() const { return num_digits_; }
  // Assigned to the title's font, then a re-layout.
  void SetTitleFont(const TFont& font);
  // The title's font; changes to it apply to the title at once.
  TFont& GetTitleFont() { return title_font_; }
  void SetDivision(double d);
  double GetDivision() const { return division_; }
  void SetColorFade(platform::TColor c);
  platform::TColor GetColorFade() const;
  void SetPrecision(int p);
  int GetPrecision() const;
  void SetDisplayValue(double x);
  double GetDisplayValue() const { return display_value_; }
  void SetDisplayString(const QByteArray& text);
  QByteArray GetDisplayString() const;
  void SetColor1(platform::TColor c);
  void SetColor2(platform::TColor c);
  void SetColor3(platform::TColor c);
  void SetColor4(platform::TColor c);
  platform::TColor GetColor1() const;
  platform::TColor GetColor2() const;
  platform::TColor GetColor3() const;
  platform::TColor GetColor4() const;
  void SetBackColor(platform::TColor c);
  platform::TColor GetBackColor() const;
  void SetNumberBackColor(platform::TColor c);
  platform::TColor GetNumberBackColor() const;
  // Writing the digit colour changes nothing: the bands of the display
  // colour the digits.
  void SetNumberForeColor(platform::TColor c);
  platform::TColor GetNumberForeColor() const;
  void SetOrientation(TGaugePanelOrientation o);
  TGaugePanelOrientation GetOrientation() const { return orientation_; }

  // Shown on a context-menu request over the panel; not owned.
  void SetPopupMenu(QMenu* menu) { popup_menu_ = menu; }
  QMenu* PopupMenu() const { return popup_menu_; }

  TOvLiquidIndicator* Display() const { return display_; }
  QLabel* TitleLabel() const { return label_; }
  TXiPanel* TitleStrip() const { return strip_; }
  // How often the layout ran.
  int LayoutCount() const { return layout_count_; }

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;

 private:
  void ApplyTitleFont();

  int num_digits_ = 5;
  double division_ = 0.8;
  double display_value_ = 0;
  TGaugePanelOrientation orientation_ = gpHorizontal;
  TOvLiquidIndicator* display_ = nullptr;
  TXiPanel* strip_ = nullptr;
  QLabel* label_ = nullptr;
  TFont title_font_;
  QPointer<QMenu> popup_menu_;
  int layout_count_ = 0;
  bool constructed_ = false;
};

using TGaugePanelOrientation = TGaugePanel::TGaugePanelOrientation;
inline constexpr TGaugePanelOrientation gpHorizontal = TGaugePanel::gpHorizontal;
inline constexpr TGaugePanelOrientation gpVertical = TGaugePanel::gpVertical;

}  // namespace controls
