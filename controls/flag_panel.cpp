/*
 * Builds a panel with a title strip at the left and a row of LED lamps across the rest of the
 * width. MakeLamps and FreeLamps create and delete the lamps, and DoResize places the strip, the
 * label and the lamps. title_font_ holds the label's font, and its OnChange handler applies it to
 * the label again; the destructor removes that handler before it frees the lamps. Setters that
 * change the layout end with DoResize.
 */
#include "controls/flag_panel.h"

#include <QFontMetrics>
#include <QResizeEvent>

#include "platform/qt/qt_color.h"
#include "platform/rounding.h"

namespace controls {

using platform::TColor;
using platform::Trunc;

TFlagPanel::TFlagPanel(QWidget* parent) : TPanel(parent) {
  flags_ = 0;
  division_ = 0.8;
  strip_ = new TXiPanel(this);
  strip_->setObjectName("TitleStrip");
  strip_->SetColorDark(platform::clBlack);
  strip_->SetColorGrad(platform::clBlack);
  strip_->SetColorFace(TColor::FromValue(8421504));
  strip_->SetColorLight(platform::clBlack);
  strip_->SetDoubleBuffered(true);
  strip_->SetFillDirection(TXiPanel::fdHorizontal);

  label_ = new QLabel(strip_);
  label_->setObjectName("TitleLabel");
  label_->setAlignment(Qt::AlignCenter);
  label_->setText("Title");
  title_font_.SetColor(platform::clWhite);
  ApplyTitleFont();
  // The handler is installed only after the first explicit apply, and the destructor clears it.
  title_font_.OnChange = [this] { ApplyTitleFont(); };

  MakeLamps(8, platform::clLime);
  // constructed_ is set before DoResize, so this first layout runs and later resize events are
  // handled too.
  constructed_ = true;
  DoResize(this);
}

TFlagPanel::~TFlagPanel() {
  title_font_.OnChange = nullptr;
  FreeLamps();
}

void TFlagPanel::ApplyTitleFont() {
  label_->setFont(title_font_.ToQFont());
  QPalette palette = label_->palette();
  palette.setColor(QPalette::WindowText, platform::ToQColor(title_font_.Color()));
  label_->setPalette(palette);
}

void TFlagPanel::MakeLamps(int count, TColor plastic) {
  for (int i = 0; i < count; ++i) {
    auto* lamp = new TOvLED(this);
    lamp->setObjectName(QString("Lamp%1").arg(i));
    lamp->SetLedPlasticColor(plastic);
    lamp->SetLedOn(false);
    lamp->SetBorderColor(platform::clBlack);
    lamp->show();
    lamps_.push_back(lamp);
  }
}

void TFlagPanel::FreeLamps() {
  for (TOvLED* lamp : lamps_) delete lamp;
  lamps_.clear();
}

void TFlagPanel::resizeEvent(QResizeEvent* event) {
  TPanel::resizeEvent(event);
  if (constructed_) DoResize(this);
}

// The lamps take division_ of the width and the strip takes the rest. Each lamp gets the remaining
// lamp width divided by the lamps still to place, and x advances by the width the lamp reports.
// For w = 200 and division 0.8, a = 160 and the strip is 40 wide; three lamps get 53, 53 and 54.
void TFlagPanel::DoResize(QObject* /*sender*/) {
  const int w = width(), h = height();
  const int a = Trunc(w * division_);
  strip_->setGeometry(0, 0, std::max(w - a, 0), h);
  // The title font is a third of the panel's height, and the label's top edge sits half a font
  // height above the middle.
  const int t = Trunc(h / 3.0);
  if (t > 0) title_font_.SetHeight(t);
  label_->setGeometry(0, Trunc(h * 0.5 - t * 0.5), strip_->width(), QFontMetrics(label_->font()).height());
  int x = strip_->width(), used = 0;
  const int n = GetNumFlags();
  for (int i = 0; i < n; ++i) {
    TOvLED* lamp = lamps_[static_cast<size_t>(i)];
    lamp->move(x, 0);
    lamp->SetHeight(h);
    lamp->SetWidth(Trunc(static_cast<double>(a - used) / (n - i)));
    const int got = lamp->GetWidth();
    x += got;
    used += got;
  }
}

void TFlagPanel::SetFlags(int flags) {
  flags_ = flags;
  // Lamp i shows bit i. The value is cast to unsigned so that a negative word shifts without sign
  // extension, and bits beyond the lamp count are not shown.
  for (size_t i = 0; i < lamps_.size(); ++i) lamps_[i]->SetLedOn(((static_cast<unsigned>(flags) >> i) & 1u) != 0);
}

// Counts outside 1 to kMaxFlags, or equal to the current count, are ignored. The plastic colour is
// read from the old lamps before they are freed and given to the new ones.
void TFlagPanel::SetNumFlags(int count) {
  if (count < 1 || count > kMaxFlags || count == GetNumFlags()) return;
  const TColor plastic = GetLedPlasticColor();
  FreeLamps();
  MakeLamps(count, plastic);
  DoResize(this);
}

void TFlagPanel::SetTitle(const QString& title) {
  if (title == label_->text()) return;
  label_->setText(title);
  DoResize(this);
}

QString TFlagPanel::GetTitle() const { return label_->text(); }

void TFlagPanel::SetTitleFont(const TFont& font) {
  title_font_ = font;
  DoResize(this);
}

void TFlagPanel::SetDivision(double d) {
  if (d == division_) return;
  division_ = d;
  DoResize(this);
}

void TFlagPanel::SetColorFade(TColor c) {
  if (c == strip_->ColorFace()) return;
  strip_->SetColorFace(c);
  DoResize(this);
}

TColor TFlagPanel::GetColorFade() const { return strip_->ColorFace(); }

void TFlagPanel::SetLedPlasticColor(TColor c) {
  for (TOvLED* lamp : lamps_) lamp->SetLedPlasticColor(c);
  update();
}

TColor TFlagPanel::GetLedPlasticColor() const {
  // With no lamps the colour is lime, the one the constructor uses.
  return lamps_.empty() ? platform::clLime : lamps_.front()->LedPlasticColor();
}

// Indexes outside the lamp row are ignored.
void TFlagPanel::SetHint(const QString& text, int index) {
  if (index < 0 || index >= GetNumFlags()) return;
  lamps_[static_cast<size_t>(index)]->setToolTip(text);
}

}  // namespace controls
