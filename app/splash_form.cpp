/*
 * Builds the splash window, a black, borderless, always-on-top window of fixed size. A full-size
 * back panel holds an inner panel with the product logo, a version label drawn with a shadow and a
 * small notice, plus the maker logo below it, all at fixed pixel positions. The window is centred
 * on the primary screen's free area. The FormSplash global holds the window while it exists, and
 * FreeFormSplash deletes it.
 */
#include "app/splash_form.h"

#include <QFont>
#include <QGuiApplication>
#include <QLabel>
#include <QPainter>
#include <QScreen>

#include "app/file_info.h"
#include "app/logo_pictures.h"
#include "controls/xi_panel.h"

namespace app {

TFormSplash* FormSplash = nullptr;

void FreeFormSplash() {
  // The global is cleared before the delete, so nothing reached during destruction sees the dying
  // window; a second call deletes nullptr and does nothing.
  TFormSplash* splash = FormSplash;
  FormSplash = nullptr;
  delete splash;
}

namespace {

// Text with a black shadow one pixel below and to the right.
class ShadowLabel : public QLabel {
 public:
  using QLabel::QLabel;

 protected:
  // The black copy is drawn first, one pixel down and to the right, so the coloured text lands on
  // top of it. Only the label's text, font and alignment are painted.
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setFont(font());
    painter.setPen(Qt::black);
    painter.drawText(rect().translated(1, 1), static_cast<int>(alignment()), text());
    painter.setPen(palette().color(QPalette::WindowText));
    painter.drawText(rect(), static_cast<int>(alignment()), text());
  }
};

}  // namespace

QString TFormSplash::VersionText() {
  return QStringLiteral("Version ") + TFileInfo::ProgramVersion() + QLatin1Char(' ');
}

TFormSplash::TFormSplash(QWidget* owner)
    : QWidget(owner, Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint) {
  setObjectName(QStringLiteral("FormSplash"));
  setWindowTitle(QStringLiteral("Korvane V"));
  setFixedSize(304, 149);
  QPalette black = palette();
  black.setColor(QPalette::Window, Qt::black);
  setPalette(black);
  // Without auto fill, the black Window colour of the palette would not be painted.
  setAutoFillBackground(true);

  auto* back = controls::NewXiPanel(this, QStringLiteral("PanelBack"), platform::clBlack, platform::clBlack);
  back->setGeometry(rect());
  auto* inner = controls::NewXiPanel(back, QStringLiteral("PanelInner"), platform::clRed, platform::clBlack);
  // The inner panel is 289 wide from x 8, leaving 7 pixels on the right of the 304-wide window.
  inner->setGeometry(8, 8, 289, 97);

  // The logo is parented to the inner panel, so it is freed along with the window.
  new TLogoPicture(inner, QStringLiteral("ImageLogo"), TLogo::Product, QRect(8, 2, 273, 62));

  label_version_ = new ShadowLabel(VersionText(), inner);
  label_version_->setObjectName(QStringLiteral("LabelVersion"));
  label_version_->setAlignment(Qt::AlignCenter);
  // (289 - 257) / 2 = 16 centres the 257-wide label in the inner panel; it ends at y 84, where the
  // notice begins.
  label_version_->setGeometry((289 - 257) / 2, 64, 257, 20);
  QFont version_font(QStringLiteral("MS Reference Sans Serif"));
  version_font.setPixelSize(15);
  version_font.setBold(true);
  version_font.setItalic(true);
  label_version_->setFont(version_font);
  QPalette silver = label_version_->palette();
  silver.setColor(QPalette::WindowText, QColor(0xC0, 0xC0, 0xC0));
  // The silver text sits over the black shadow drawn by ShadowLabel.
  label_version_->setPalette(silver);

  auto* notice = new QLabel(QStringLiteral("Orvell Research, Inc."), inner);
  notice->setObjectName(QStringLiteral("LabelNotice"));
  notice->setAlignment(Qt::AlignCenter);
  notice->setGeometry(0, 84, 289, 12);
  QFont small_font(QStringLiteral("Microsoft Sans Serif"));
  small_font.setPixelSize(9);
  notice->setFont(small_font);
  QPalette grey = notice->palette();
  grey.setColor(QPalette::WindowText, QColor(0x40, 0x40, 0x40));
  notice->setPalette(grey);

  // The bottom logo starts 5 pixels below the inner panel, which ends at y 105, and ends at 142 of
  // 149.
  new TLogoPicture(back, QStringLiteral("ImageBottom"), TLogo::Maker, QRect(8, 110, 289, 32));

  // With no primary screen the window stays wherever Qt places it.
  if (QScreen* screen = QGuiApplication::primaryScreen()) {
    const QRect area = screen->availableGeometry();
    // availableGeometry leaves out the areas the system reserves, so the window is centred in the
    // usable area.
    move(area.center() - QPoint(width() / 2, height() / 2));
  }
}

}  // namespace app
