/*
 * Builds a frameless, slightly transparent about box out of two gradient panels, logo pictures and
 * centred labels, then fills in the live version each time it is shown. The constructor lays out
 * every child widget and stores the address and the version source. showEvent calls FormShow
 * through RunGuarded, which writes the version text. The dialog filters the link label's events,
 * so a left-button release on it reaches LabelURLClick. The OK button closes the dialog through
 * ButtonOKClick.
 */
#include "app/about_form.h"

#include <QEvent>
#include <QLabel>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QUrl>

#include "app/file_info.h"
#include "app/logo_pictures.h"
#include "app/services/handler_guard.h"
#include "app/services/translate.h"
#include "platform/qt/shell_service.h"

#ifndef MERROW_ABOUT_URL
#define MERROW_ABOUT_URL ""
#endif

namespace app {
namespace {

// A widget that fills itself with a horizontal gradient, from its face colour at the left edge to
// black at the right edge.
class FadePanel : public QWidget {
 public:
  FadePanel(QWidget* parent, const QString& name, QColor face) : QWidget(parent), face_(face) {
    setObjectName(name);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    // The gradient spans the widget's current width, so a resize stretches it instead of tiling
    // it.
    QLinearGradient gradient(QPointF(0, 0), QPointF(width(), 0));
    gradient.setColorAt(0, face_);
    gradient.setColorAt(1, Qt::black);
    painter.fillRect(rect(), gradient);
  }

 private:
  QColor face_;
};

// Makes a centred label with the given object name and fixed geometry, owned by the parent.
QLabel* Label(QWidget* parent, const char* name, const QString& text, QRect geometry) {
  auto* label = new QLabel(text, parent);
  label->setObjectName(QString::fromLatin1(name));
  label->setGeometry(geometry);
  label->setAlignment(Qt::AlignCenter);
  return label;
}

}  // namespace

QString TFormAbout::DefaultAddress() { return QStringLiteral(MERROW_ABOUT_URL); }

TFormAbout::TFormAbout(QWidget* owner, const QString& address, std::function<QString()> version)
    : QDialog(owner, Qt::Dialog | Qt::FramelessWindowHint),
      address_(address),
      version_(version ? std::move(version) : std::function<QString()>(&TFileInfo::ProgramVersion)) {
  setObjectName(QStringLiteral("FormAbout"));
  // 225 of 255 gives an opacity of about 0.88.
  setWindowOpacity(225 / 255.0);
  setFixedSize(kClientWidth, kClientHeight);

  auto* outer = new FadePanel(this, QStringLiteral("PanelOuter"), Qt::black);
  outer->setGeometry(0, 0, kClientWidth, kClientHeight);
  auto* inner = new FadePanel(outer, QStringLiteral("PanelInner"), Qt::red);
  inner->setGeometry(10, 8, 291, 201);
  QFont bold(QStringLiteral("Microsoft Sans Serif"));
  bold.setBold(true);
  inner->setFont(bold);
  QPalette text = inner->palette();
  text.setColor(QPalette::WindowText, QColor(0xA7, 0xA7, 0xA7));  // 10987431
  inner->setPalette(text);

  // Three logo pictures share one spot; only the first stays visible.
  new TLogoPicture(inner, QStringLiteral("Image1"), TLogo::Product, QRect(8, 4, 275, 36));
  (new TLogoPicture(inner, QStringLiteral("Image2"), TLogo::Product, QRect(8, 4, 275, 36)))->hide();
  (new TLogoPicture(inner, QStringLiteral("Image3"), TLogo::Product, QRect(8, 4, 275, 36)))->hide();
  Label(inner, "LabelProduct", QStringLiteral("Merrow Software"), QRect(8, 42, 275, 16));
  Label(inner, "LabelNotice", QStringLiteral("Orvell Research Inc. All rights reserved."), QRect(8, 60, 275, 14));
  Label(inner, "LabelTextAppVersion", Translated(QStringLiteral("Application Version")), QRect(8, 82, 275, 16));
  Label(inner, "LabelLine", QStringLiteral("______________________________"), QRect(8, 92, 275, 14));
  // The placeholder text stays until FormShow replaces it on the first show.
  label_app_version_ = Label(inner, "LabelAppVersion", QStringLiteral("0.0.0.0"), QRect(8, 110, 275, 22));
  QFont version_font(QStringLiteral("MS Reference Sans Serif"));
  version_font.setPixelSize(16);
  version_font.setBold(true);
  version_font.setItalic(true);
  label_app_version_->setFont(version_font);
  label_url_ = Label(inner, "LabelURL", address_, QRect(8, 136, 275, 16));
  QFont link = label_url_->font();
  link.setUnderline(true);
  label_url_->setFont(link);
  label_url_->setCursor(Qt::PointingHandCursor);
  // Clicks on the link label are caught in eventFilter, since a QLabel has no click signal.
  label_url_->installEventFilter(this);

  auto* ok = new QPushButton(Translated(QStringLiteral("OK")), this);
  ok->setObjectName(QStringLiteral("ButtonOK"));
  ok->setGeometry(104, 168, 83, 25);
  connect(ok, &QPushButton::clicked, this, [this] { RunGuarded([this] { ButtonOKClick(); }); });

  if (owner != nullptr) {
    // Puts the dialog's centre on the centre of the owner's frame; without an owner the window
    // system chooses the place.
    move(owner->frameGeometry().center() - QPoint(kClientWidth / 2, kClientHeight / 2));
  }
}

void TFormAbout::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  RunGuarded([this] { FormShow(); });
}

// The version is read anew on every show and is given a trailing space.
void TFormAbout::FormShow() { label_app_version_->setText(version_() + QLatin1Char(' ')); }

void TFormAbout::ButtonOKClick() { accept(); }

void TFormAbout::LabelURLClick() {
  if (address_.isEmpty()) return;
  // In StrictMode a malformed address becomes invalid instead of being repaired. The scheme is
  // compared in lower case, so "HTTPS" counts as "https".
  const QUrl url(address_, QUrl::StrictMode);
  const QString scheme = url.scheme().toLower();
  // An invalid address, one without a host, or any scheme other than http and https returns
  // without opening anything.
  if (!url.isValid() || url.host().isEmpty() || (scheme != QLatin1String("http") && scheme != QLatin1String("https"))) {
    return;
  }
  platform::Shell().OpenUrl(url);
}

bool TFormAbout::eventFilter(QObject* watched, QEvent* event) {
  if (watched == label_url_ && event->type() == QEvent::MouseButtonRelease &&
      static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
    RunGuarded([this] { LabelURLClick(); });
    // Returning true consumes the release, so the label does not process it further; every other
    // event goes to the base filter.
    return true;
  }
  return QDialog::eventFilter(watched, event);
}

}  // namespace app
