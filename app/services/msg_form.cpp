/*
 * Builds the notice window: a frameless, stay-on-top tool window that does not take focus when
 * shown, at 225/255 opacity. A black outer fade panel holds a red inner one inset 5 px, which
 * holds a centred, bold, white label. SetMessage shows the window on the first new text and
 * repaints at once. An event filter counts the label's paints.
 */
#include "app/services/msg_form.h"

#include <QCoreApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QScreen>

namespace app {
namespace {

// A panel whose face fades to black across it.
class FadePanel : public QWidget {
 public:
  FadePanel(QWidget* parent, const QString& name, QColor face) : QWidget(parent), face_(face) {
    setObjectName(name);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    // The gradient runs horizontally, from the face colour at the left edge to black at the right
    // edge.
    QLinearGradient gradient(QPointF(0, 0), QPointF(width(), 0));
    gradient.setColorAt(0, face_);
    gradient.setColorAt(1, Qt::black);
    painter.fillRect(rect(), gradient);
  }

 private:
  QColor face_;
};

}  // namespace

TFormMsg::TFormMsg(QWidget* owner)
    : QWidget(owner, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint), owner_(owner) {
  setObjectName(QStringLiteral("FormMsg"));
  setWindowTitle(QStringLiteral("Notice"));
  setAttribute(Qt::WA_ShowWithoutActivating);
  setWindowOpacity(kAlpha / 255.0);
  setFixedSize(kClientWidth, kClientHeight);

  auto* outer = new FadePanel(this, QStringLiteral("PanelOuter"), Qt::black);
  outer->setGeometry(0, 0, kClientWidth, kClientHeight);
  auto* inner = new FadePanel(outer, QStringLiteral("PanelInner"), Qt::red);
  // 5 + 256 + 5 = 266 and 5 + 57 + 5 = 67, so the outer panel shows a 5 px fade frame on every
  // side.
  inner->setGeometry(5, 5, 256, 57);

  label_msg_ = new QLabel(QStringLiteral("Status Message"), inner);
  label_msg_->setObjectName(QStringLiteral("LabelMsg"));
  label_msg_->setGeometry(0, 20, 241, 13);
  label_msg_->setAlignment(Qt::AlignCenter);
  // A translucent background lets the inner panel's gradient show behind the text.
  label_msg_->setAttribute(Qt::WA_TranslucentBackground);
  QFont font(QStringLiteral("Microsoft Sans Serif"));
  font.setBold(true);
  label_msg_->setFont(font);
  QPalette white = label_msg_->palette();
  white.setColor(QPalette::WindowText, Qt::white);
  label_msg_->setPalette(white);
  label_msg_->installEventFilter(this);
  Centre();
}

void TFormMsg::Centre() {
  QRect area;
  // The owner's frame is used only while it is visible; otherwise the primary screen's free area
  // is used. With neither, area stays invalid and the window does not move.
  if (owner_ != nullptr && owner_->isVisible()) {
    area = owner_->frameGeometry();
  } else if (QScreen* screen = QGuiApplication::primaryScreen()) {
    area = screen->availableGeometry();
  }
  // Example: an owner frame at (100,100), 800x600, has centre (499,399); subtracting (133,33) puts
  // the window at (366,366).
  if (area.isValid()) move(area.center() - QPoint(kClientWidth / 2, kClientHeight / 2));
}

void TFormMsg::SetMessage(const QString& text) {
  if (text == label_msg_->text()) return;
  label_msg_->setText(text);
  if (!isVisible()) {
    Centre();
    show();
    // A freshly shown window is mapped by the platform's events; input
    // waits for the event loop.
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
  }
  // repaint paints right away, before returning, because the caller goes on holding the main
  // thread and a queued update would not be painted until the event loop runs.
  repaint();
}

bool TFormMsg::eventFilter(QObject* watched, QEvent* event) {
  if (watched == label_msg_ && event->type() == QEvent::Paint) ++paint_count_;
  // Events are only counted, never consumed.
  return QWidget::eventFilter(watched, event);
}

}  // namespace app
