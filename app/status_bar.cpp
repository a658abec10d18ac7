/*
 * Keeps six panels' widths, alignments and texts in a fixed array and paints them as sunken boxes
 * laid left to right. Setters change one entry and invalidate what moved: a new text dirties only
 * its own panel, a new width the whole bar. Stored text is painted in every panel but the
 * owner-drawn one, whose contents come from the handler, run under its own clip with its
 * exceptions reported after the paint.
 */
#include "app/status_bar.h"

#include <QPainter>
#include <QPaintEvent>
#include <QTimer>

#include <exception>

#include "app/services/handler_guard.h"

namespace app {
namespace {

// Horizontal inset of text from a panel's edges; the vertical inset is one pixel.
constexpr int kTextMargin = 3;

}  // namespace

TStatusBar::TStatusBar(QWidget* parent, const QString& name)
    : QWidget(parent),
      panels_{{{120, Qt::AlignCenter, {}},
               {325, Qt::AlignLeft | Qt::AlignVCenter, {}},
               {120, Qt::AlignCenter, {}},
               {130, Qt::AlignCenter, {}},
               {125, Qt::AlignLeft | Qt::AlignVCenter, {}},
               {50, Qt::AlignLeft | Qt::AlignVCenter, {}}}} {
  setObjectName(name);
  setFixedHeight(kHeight);
  QFont small(QStringLiteral("Microsoft Sans Serif"));
  small.setPixelSize(11);
  setFont(small);
  // Allowed because paintEvent fills every dirty rectangle with the window colour before drawing
  // anything.
  setAttribute(Qt::WA_OpaquePaintEvent);
}

QString TStatusBar::PanelText(int index) const {
  return index >= 0 && index < kPanelCount ? panels_[static_cast<std::size_t>(index)].text : QString();
}

void TStatusBar::SetPanelText(int index, const QString& text) {
  if (index < 0 || index >= kPanelCount) return;
  auto& panel = panels_[static_cast<std::size_t>(index)];
  // Equal text returns early, so repeated progress updates cost no repaint; otherwise only this
  // panel's area is invalidated.
  if (panel.text == text) return;
  panel.text = text;
  update(PanelRect(index));
}

int TStatusBar::PanelWidth(int index) const {
  return index >= 0 && index < kPanelCount ? panels_[static_cast<std::size_t>(index)].width : 0;
}

void TStatusBar::SetPanelWidth(int index, int width) {
  if (index < 0 || index >= kPanelCount) return;
  // Negative widths become 0; the whole bar is invalidated because every panel to the right
  // shifts.
  panels_[static_cast<std::size_t>(index)].width = std::max(0, width);
  update();
}

Qt::Alignment TStatusBar::PanelAlignment(int index) const {
  return index >= 0 && index < kPanelCount ? panels_[static_cast<std::size_t>(index)].alignment : Qt::Alignment{};
}

QRect TStatusBar::PanelRect(int index) const {
  if (index < 0 || index >= kPanelCount) return {};
  int left = 0;
  // The left edge is the sum of earlier widths: with the defaults panel 2 starts at 120 + 325 =
  // 445 and the last panel at 820.
  for (int i = 0; i < index; ++i) left += PanelWidth(i);
  // The last panel takes what the bar has left, e.g. 50 on an 870-wide bar, and 0 when the bar is
  // narrower than 820.
  const int width = index == kPanelCount - 1 ? std::max(0, this->width() - left) : PanelWidth(index);
  return {left, 0, width, height()};
}

QRect TStatusBar::PanelTextRect(int index) const {
  return PanelRect(index).adjusted(kTextMargin, 1, -kTextMargin, -1);
}

QSize TStatusBar::sizeHint() const {
  int width = 0;
  // Sums stored widths, 870 with the defaults, so the last panel counts its stored width here
  // rather than the leftover.
  for (const Panel& panel : panels_) width += panel.width;
  return {width, kHeight};
}

void TStatusBar::RepaintPanel(int index) {
  // repaint paints synchronously, unlike the update calls used by the setters.
  if (index >= 0 && index < kPanelCount) repaint(PanelRect(index));
}

void TStatusBar::paintEvent(QPaintEvent* event) {
  QPainter painter(this);
  painter.fillRect(event->rect(), palette().window());
  for (int i = 0; i < kPanelCount; ++i) {
    const QRect rect = PanelRect(i);
    // Panels outside the dirty area are skipped, so a single-panel update redraws just that panel.
    if (!rect.intersects(event->rect())) continue;
    // A sunken bevel a pixel inside the panel's area.
    const QRect bevel = rect.adjusted(0, 1, -2, -1);
    painter.setPen(palette().color(QPalette::Dark));
    painter.drawLine(bevel.topLeft(), bevel.topRight());
    painter.drawLine(bevel.topLeft(), bevel.bottomLeft());
    painter.setPen(palette().color(QPalette::Light));
    painter.drawLine(bevel.bottomLeft(), bevel.bottomRight());
    painter.drawLine(bevel.topRight(), bevel.bottomRight());
    if (i == kOwnerDrawnPanel) {
      if (on_draw_panel_) {
        // save/restore keeps the handler's pen, brush and the clip to the inner box from reaching
        // later panels.
        painter.save();
        const QRect inner = bevel.adjusted(1, 1, -1, -1);
        painter.setClipRect(inner);
        // A failure is shown once painting is over: a box cannot open
        // inside a paint.
        try {
          on_draw_panel_(painter, i, inner);
        } catch (const std::exception& e) {
          const QString message = QString::fromUtf8(e.what());
          QTimer::singleShot(0, this, [message] { ShowHandlerException(message); });
        } catch (...) {
          QTimer::singleShot(0, this, [] { ShowHandlerException(QString()); });
        }
        painter.restore();
      }
      // The owner-drawn panel's stored text is never drawn, even when set.
      continue;
    }
    const Panel& panel = panels_[static_cast<std::size_t>(i)];
    if (panel.text.isEmpty()) continue;
    painter.setPen(palette().color(QPalette::WindowText));
    const QRect text_rect = PanelTextRect(i);
    // Text wider than the inset rectangle is cut with a trailing ellipsis instead of running into
    // the next panel.
    painter.drawText(text_rect, static_cast<int>(panel.alignment),
                     painter.fontMetrics().elidedText(panel.text, Qt::ElideRight, text_rect.width()));
  }
}

}  // namespace app
