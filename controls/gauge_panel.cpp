/*
 * Builds a gauge panel from a digit display, a title strip and a title label inside that strip,
 * and places all three in DoResize from the panel size, Division and Orientation. The constructor
 * fixes the children's looks, then sets constructed_, so resize events lay out only once every
 * child exists. Each property either forwards to the display or the strip, or stores a value and
 * re-runs the layout. The title font's OnChange hook reapplies the font to the label whenever the
 * font changes. Stored defaults for NumDigits, Precision and Orientation are declared at load
 * time, so form streaming skips values equal to them.
 */
#include "controls/gauge_panel.h"

#include <QContextMenuEvent>
#include <QFontMetrics>
#include <QResizeEvent>

#include <string>

#include "controls/form_stream.h"
#include "platform/number_text.h"
#include "platform/qt/qt_color.h"
#include "platform/rounding.h"

namespace controls {
namespace {

using platform::TColor;
using platform::Trunc;

// Only the registration matters; the value is never read. The NumDigits and Orientation defaults
// match what the constructor sets.
[[maybe_unused]] const bool kDefaults =
    DeclareStoredDefaults(&TGaugePanel::staticMetaObject, {{"NumDigits", 5}, {"Precision", 1}, {"Orientation", QVariant::fromValue(TGaugePanel::gpHorizontal)}});

}  // namespace

TGaugePanel::TGaugePanel(QWidget* parent) : TPanel(parent) {
  num_digits_ = 5;
  division_ = 0.8;
  orientation_ = gpHorizontal;
  SetCaption(QString());

  display_ = new TOvLiquidIndicator(this);
  display_->setObjectName("Display");
  display_->SETOuterBevel(bkNone);
  display_->SETInnerBevel(bkNone);
  display_->SETOuterBevelWidth(1);
  display_->SETInnerBevelWidth(1);
  display_->SETBevelColor(platform::clBlack);
  display_->SETNumberBackColor(TColor::FromValue(1842976));

  strip_ = new TXiPanel(this);
  strip_->setObjectName("TitleStrip");
  strip_->SetDoubleBuffered(true);
  strip_->SetColorDark(platform::clBlack);
  strip_->SetColorGrad(platform::clBlack);
  strip_->SetColorFace(TColor::FromValue(8421504));
  strip_->SetColorLight(platform::clBlack);
  strip_->SetFillDirection(TXiPanel::fdHorizontal);

  label_ = new QLabel(strip_);
  label_->setObjectName("TitleLabel");
  label_->setAlignment(Qt::AlignCenter);
  label_->setText("Title");
  label_->setAutoFillBackground(false);
  title_font_.SetColor(platform::clWhite);
  ApplyTitleFont();
  // From here on, changes made to title_font_, including those through GetTitleFont(), reach the
  // label.
  title_font_.OnChange = [this] { ApplyTitleFont(); };

  // Before this point resizeEvent does no layout, because the children were still being created.
  constructed_ = true;
  DoResize(this);
}

TGaugePanel::~TGaugePanel() {
  // Cleared first, so a font change during teardown cannot call ApplyTitleFont on a deleted label.
  title_font_.OnChange = nullptr;
  delete display_;
  delete label_;
  delete strip_;
}

void TGaugePanel::ApplyTitleFont() {
  // A title wider than its place is drawn smaller rather than cut: the
  // title font is the largest it gets.
  QFont font = title_font_.ToQFont();
  const QString title = label_->text();
  // A label of zero width, as before the first layout, keeps the full font, since no smaller size
  // could fit. When the font is given in points, pixelSize() is -1 and the loop does not run.
  if (label_->width() > 0) {
    // Shrinks one pixel per pass. A title 120 pixels wide at 20 px in a 100-pixel label gets
    // smaller until it fits or reaches 1 px.
    while (font.pixelSize() > 1 && QFontMetrics(font).horizontalAdvance(title) > label_->width()) {
      font.setPixelSize(font.pixelSize() - 1);
    }
  }
  label_->setFont(font);
  QPalette palette = label_->palette();
  palette.setColor(QPalette::WindowText, platform::ToQColor(title_font_.Color()));
  label_->setPalette(palette);
}

void TGaugePanel::resizeEvent(QResizeEvent* event) {
  TPanel::resizeEvent(event);
  if (constructed_) DoResize(this);
}

void TGaugePanel::contextMenuEvent(QContextMenuEvent* event) {
  // The QPointer becomes null when the menu is destroyed; the panel's base handling then applies.
  if (popup_menu_) {
    popup_menu_->popup(event->globalPos());
    event->accept();
    return;
  }
  TPanel::contextMenuEvent(event);
}

void TGaugePanel::DoResize(QObject* /*sender*/) {
  ++layout_count_;
  const int w = width(), h = height();
  // A font cannot be of no height: the title keeps its font then.
  auto title_height = [this](int f) {
    // The label's height is the line height of the title font.
    if (f > 0) title_font_.SetHeight(f);
    return QFontMetrics(title_font_.ToQFont()).height();
  };
  if (orientation_ == gpVertical) {
    // Vertical example: with h=100 and Division 0.8, dh=80, so the display sits at y=20 with
    // height 80. The title font height and the strip height are then both 20.
    const int dh = Trunc(h * division_);
    display_->setGeometry(0, h - dh, w, dh);
    const int f = h - display_->height();
    label_->setGeometry(0, 0, w, title_height(f));
    strip_->setGeometry(0, 0, w, h - display_->height());
    // Runs after the geometry is set, so shrink-to-fit measures against the new label width.
    ApplyTitleFont();
  } else {
    const int dw = Trunc(w * division_);
    display_->setGeometry(w - dw, 0, dw, h);
    // Horizontal example: with w=200 and h=70, 2h=140 is not above 200, so f=Trunc(140/7)=20. The
    // display takes dw=160 at x=40, the label is centred at y=25 and is 40 wide, and the strip is
    // 40 wide at full height.
    const int f = 2 * h > w ? Trunc(w * 0.125) : Trunc(h * 2.0 / 7);
    label_->setGeometry(0, Trunc(h * 0.5 - f * 0.5), display_->x(), title_height(f));
    strip_->setGeometry(0, 0, label_->width(), h);
    ApplyTitleFont();
  }
}

void TGaugePanel::SetTitle(const QString& title) {
  // An unchanged title skips the re-layout.
  if (title == label_->text()) return;
  label_->setText(title);
  DoResize(this);
}

QString TGaugePanel::GetTitle() const { return label_->text(); }

void TGaugePanel::SetNumDigits(int n) {
  if (n == num_digits_) return;
  num_digits_ = n;
  display_->SETSignNumber(n);
}

void TGaugePanel::SetTitleFont(const TFont& font) {
  title_font_ = font;
  DoResize(this);
}

void TGaugePanel::SetDivision(double d) {
  if (d == division_) return;
  division_ = d;
  DoResize(this);
}

void TGaugePanel::SetColorFade(TColor c) {
  if (c == strip_->ColorFace()) return;
  strip_->SetColorFace(c);
  DoResize(this);
}

TColor TGaugePanel::GetColorFade() const { return strip_->ColorFace(); }

void TGaugePanel::SetPrecision(int p) {
  if (p == display_->Precision()) return;
  display_->SetPrecision(p);
  // Re-formats the last value with the new number of decimals.
  SetDisplayValue(display_value_);
}

int TGaugePanel::GetPrecision() const { return display_->Precision(); }

void TGaugePanel::SetDisplayValue(double x) {
  // Precision 2 gives "0.00"; a negative precision counts as 0 and gives "0.". display_value_ is
  // stored afterwards so that SetPrecision can re-format it, while SetDisplayString leaves it
  // unchanged.
  std::string pattern = "0.";
  pattern.append(static_cast<size_t>(std::max(display_->Precision(), 0)), '0');
  display_->SETIndicatorString(QByteArray::fromStdString(platform::FormatFloat(pattern, x)));
  display_value_ = x;
}

void TGaugePanel::SetDisplayString(const QByteArray& text) { display_->SETIndicatorString(text); }

QByteArray TGaugePanel::GetDisplayString() const { return display_->Indicatorstring(); }

void TGaugePanel::SetColor1(TColor c) { display_->SetClr1(c); }
void TGaugePanel::SetColor2(TColor c) { display_->SetClr2(c); }
void TGaugePanel::SetColor3(TColor c) { display_->SetClr3(c); }
void TGaugePanel::SetColor4(TColor c) { display_->SetClr4(c); }
TColor TGaugePanel::GetColor1() const { return display_->Color1(); }
TColor TGaugePanel::GetColor2() const { return display_->Color2(); }
TColor TGaugePanel::GetColor3() const { return display_->Color3(); }
TColor TGaugePanel::GetColor4() const { return display_->Color4(); }
void TGaugePanel::SetBackColor(TColor c) { display_->SETBackColor(c); }
TColor TGaugePanel::GetBackColor() const { return display_->BackColor(); }
void TGaugePanel::SetNumberBackColor(TColor c) { display_->SETNumberBackColor(c); }
TColor TGaugePanel::GetNumberBackColor() const { return display_->NumberBackColor(); }
void TGaugePanel::SetNumberForeColor(TColor /*c*/) {}
TColor TGaugePanel::GetNumberForeColor() const { return display_->NumberForeColor(); }

void TGaugePanel::SetOrientation(TGaugePanelOrientation o) {
  if (o == orientation_) return;
  orientation_ = o;
  DoResize(this);
}

}  // namespace controls
