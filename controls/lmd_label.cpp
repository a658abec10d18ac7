/*
 * Draws a caption on a transparent widget and keeps two fonts in step: the caption's TFont and the
 * widget's QFont. A change to the TFont reaches the widget through its OnChange callback. A widget
 * font change, whether set directly or inherited, is copied back into the TFont by TakeWidgetFont,
 * whose equality check ends that round trip. The label filters its current parent's events so that
 * with alClient it keeps the parent's size, and FollowParent moves that filter whenever the parent
 * changes. Text is measured and drawn in a non-antialiased copy of the font and placed by the
 * nine-way Alignment, with an offset shadow drawn first when asked.
 */
#include "controls/lmd_label.h"

#include <QEvent>
#include <QFontMetrics>
#include <QPainter>

#include <cmath>

#include "controls/form_stream.h"
#include "platform/qt/qt_color.h"

namespace controls {
namespace {

// The value exists only so the registration runs during static initialisation; it registers the
// stored defaults for these properties on the class's meta-object.
[[maybe_unused]] const bool kDefaults =
    DeclareStoredDefaults(&TLMDLabel::staticMetaObject,
                          {{"Align", QVariant::fromValue(TLMDLabel::alNone)},
                           {"Alignment", QVariant::fromValue(TLMDLabel::agTopLeft)},
                           {"Font3DStyle", QVariant::fromValue(TLMDLabel::tdNone)},
                           {"ShadowColor", QVariant::fromValue(platform::clGray)}});

// The control's font in the caption's font, when they differ; the colour
// stays.
void TakeWidgetFont(TLMDLabel& label) {
  const QFont widget = label.font();
  // When the widget already shows the caption's font, as right after OnChange set it, nothing
  // changes, which stops the font-change round trip.
  if (widget == label.Font().ToQFont()) return;
  TFont font = label.Font();
  font.SetName(widget.family());
  // A point size is turned into pixels. For example, 9 points at 96 pixels per inch gives lround(9
  // * 96 / 72) = 12, stored as height -12.
  const int pixels = widget.pixelSize() > 0
                         ? widget.pixelSize()
                         : static_cast<int>(std::lround(widget.pointSizeF() * TFont::kPixelsPerInch / 72.0));
  font.SetHeight(-pixels);
  font.SetStyle((widget.bold() ? fsBold : 0u) | (widget.italic() ? fsItalic : 0u) |
                (widget.underline() ? fsUnderline : 0u) | (widget.strikeOut() ? fsStrikeOut : 0u));
  label.Font() = font;
}

}  // namespace

// The caption is drawn in the control's font, as set on the control or
// taken from its parent, and in its window-text colour unless the font
// names another.
TLMDLabel::TLMDLabel(QWidget* parent) : QWidget(parent) {
  // The widget font is set only when it differs, so no needless FontChange event comes back
  // through changeEvent.
  font_.OnChange = [this] {
    const QFont wanted = font_.ToQFont();
    if (font() != wanted) setFont(wanted);
    update();
  };
  // Adopts the font the widget has inherited from its parent before the label is first shown.
  TakeWidgetFont(*this);
  FollowParent();
}

TLMDLabel::~TLMDLabel() {
  // The parent may already be gone, in which case the QPointer is null and there is no filter left
  // to remove.
  if (watched_) watched_->removeEventFilter(this);
}

void TLMDLabel::SetCaption(const QString& caption) {
  if (caption == caption_) return;
  caption_ = caption;
  update();
}

void TLMDLabel::SetAlign(TAlign align) {
  if (align == align_) return;
  align_ = align;
  // Running FollowParent makes a switch to alClient fill the parent at once rather than at the
  // parent's next resize.
  FollowParent();
}

void TLMDLabel::SetAlignment(TLMDAlignment alignment) {
  if (alignment == alignment_) return;
  alignment_ = alignment;
  update();
}

void TLMDLabel::SetFont3DStyle(TLMD3DStyle style) {
  if (style == style_3d_) return;
  style_3d_ = style;
  update();
}

void TLMDLabel::SetShadowColor(platform::TColor c) {
  if (c == shadow_color_) return;
  shadow_color_ = c;
  update();
}

void TLMDLabel::FollowParent() {
  // The filter is moved only when the parent actually changed, so a label never stays hooked to a
  // former parent.
  if (watched_ != parentWidget()) {
    if (watched_) watched_->removeEventFilter(this);
    watched_ = parentWidget();
    if (watched_) watched_->installEventFilter(this);
  }
  if (align_ == alClient && watched_) setGeometry(0, 0, watched_->width(), watched_->height());
  update();
}

bool TLMDLabel::eventFilter(QObject* watched, QEvent* event) {
  if (watched == watched_ && event->type() == QEvent::Resize && align_ == alClient) {
    setGeometry(0, 0, watched_->width(), watched_->height());
  }
  // Passing the event on lets the parent handle its own resize as usual.
  return QWidget::eventFilter(watched, event);
}

void TLMDLabel::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  if (event->type() == QEvent::ParentChange) FollowParent();
  // An inherited or directly set widget font is copied into the caption's font.
  if (event->type() == QEvent::FontChange) TakeWidgetFont(*this);
  // The default text colour comes from the palette, so a palette change needs a repaint.
  if (event->type() == QEvent::PaletteChange) update();
}

QFont TLMDLabel::PaintFont() const {
  // Crisp text: the shadow then never mixes with the text's edge colours.
  QFont font = font_.ToQFont();
  font.setStyleStrategy(QFont::NoAntialias);
  return font;
}

QRect TLMDLabel::TextRect(const QString& text) const {
  // Measured in the font it is drawn in: crisp glyphs are wider, and a
  // caption placed by the smooth widths would run past a right or centred
  // alignment's edge.
  const QFontMetrics metrics(PaintFont());
  const int tw = metrics.horizontalAdvance(text), th = metrics.height();
  // The alignment values run row by row, three per row. For example, agBottomCenter (7) gives
  // column 1 and row 2; text 40 x 14 in a 100 x 20 label lands at x 30, y 6.
  const int column = static_cast<int>(alignment_) % 3, row = static_cast<int>(alignment_) / 3;
  // Text wider than the label gives a negative x for centred or right alignment.
  const int x = column == 0 ? 0 : column == 1 ? (width() - tw) / 2 : width() - tw;
  const int y = row == 0 ? 0 : row == 1 ? (height() - th) / 2 : height() - th;
  return {x, y, tw, th};
}

TPoint TLMDLabel::TextOrigin() const {
  const QRect cell = TextRect(caption_);
  return {cell.x(), cell.y()};
}

void TLMDLabel::paintEvent(QPaintEvent* /*event*/) {
  if (caption_.isEmpty()) return;
  QPainter painter(this);
  painter.setFont(PaintFont());
  const QFontMetrics metrics(painter.font());
  const TPoint origin = TextOrigin();
  // drawText with a point takes the baseline, so the ascent is added to the cell's top.
  const int baseline = origin.y + metrics.ascent();
  // The shadow is drawn first so the text, one pixel up and left, covers most of it.
  if (style_3d_ == tdShadow) {
    painter.setPen(platform::ToQColor(shadow_color_));
    painter.drawText(origin.x + 1, baseline + 1, caption_);
  }
  // The window-text colour stands for the palette's foreground, so the label follows theme
  // changes; any other colour is drawn as given.
  painter.setPen(font_.Color() == platform::clWindowText ? palette().color(foregroundRole())
                                                         : platform::ToQColor(font_.Color()));
  painter.drawText(origin.x, baseline, caption_);
}

}  // namespace controls
