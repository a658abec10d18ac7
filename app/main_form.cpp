#include "app/main_form.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QScreen>

#include "app/file_info.h"
#include "app/merrow_entry.h"
#include "app/services/handler_guard.h"
#include "app/services/sw_settings.h"
#include "app/services/translate.h"
#include "app/splash_form.h"
#include "app/status_bar.h"

namespace app {
namespace {

constexpr int kDesignWidth = 997;
constexpr int kDesignHeight = 618;

}  // namespace

QString TFormMain::Caption() {
  QString caption = QStringLiteral("Orvell - Korvane V") + QStringLiteral(" - ") + TFileInfo::ProgramVersion();
  if (SimulatedModules()) caption += QStringLiteral(" (simulated modules)");
  return caption;
}

TFormMain::TFormMain(QWidget* parent) : QMainWindow(parent) {
  setObjectName(QStringLiteral("FormMain"));
  setMinimumSize(600, 500);
  setWindowTitle(Caption());

  central_ = new QWidget(this);
  central_->setObjectName(QStringLiteral("ClientArea"));
  setCentralWidget(central_);
  status_bar_ = new TStatusBar(central_);

  translate_ = std::make_unique<TTranslate>();
  translate_->OnLanguageChanged = [this](TTranslate&) { OnLanguageChanged(); };
  SetProgramTranslator(translate_.get());

  settings_ = std::make_unique<TSWSettings>();
  SetProgramSettings(settings_.get());

  FormResize();
  status_bar_->SetPanelText(0, translate_->TranslateText(QStringLiteral("No Devices Connected")));
  RestoreSettings();
}

TFormMain::~TFormMain() {
  StorePlacement();
  SetProgramSettings(nullptr);
  settings_.reset();
  SetProgramTranslator(nullptr);
  translate_.reset();
}

void TFormMain::RestoreSettings() {
  resize(kDesignWidth, kDesignHeight + (menuWidget() != nullptr ? menuWidget()->sizeHint().height() : 0));
  bool placed = false;
  if (settings_->HasWindowPlacement()) placed = restoreGeometry(settings_->GetWindowPlacement());
  if (!placed) {
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
      const QRect area = screen->availableGeometry();
      move(area.center() - QPoint(width() / 2, height() / 2));
    }
  }
  ApplySettings();
}

void TFormMain::ApplySettings() {
  translate_->SetLanguageId(static_cast<std::uint16_t>(settings_->GetLanguageId()));
}

void TFormMain::OnLanguageChanged() { TranslateCaptions(); }

void TFormMain::TranslateCaptions() {}

void TFormMain::showEvent(QShowEvent* event) {
  QMainWindow::showEvent(event);
  if (shown_) return;
  shown_ = true;
  RunGuarded([this] { FormShow(); });
}

void TFormMain::FormShow() {
  FreeFormSplash();
  repaint();
}

void TFormMain::closeEvent(QCloseEvent* event) {
  StorePlacement();
  QMainWindow::closeEvent(event);
}

void TFormMain::StorePlacement() {
  if (placement_stored_ || !settings_) return;
  placement_stored_ = true;
  settings_->SetWindowPlacement(saveGeometry());
}

void TFormMain::resizeEvent(QResizeEvent* event) {
  QMainWindow::resizeEvent(event);
  RunGuarded([this] { FormResize(); });
}

void TFormMain::FormResize() {
  const int w = central_->width();
  const int h = central_->height();
  status_bar_->setGeometry(0, h - TStatusBar::kHeight, w, TStatusBar::kHeight);
  int others = 0;
  for (int i = 0; i < TStatusBar::kPanelCount; ++i) {
    if (i != 1) others += status_bar_->PanelWidth(i);
  }
  status_bar_->SetPanelWidth(1, w - 10 - others);
}

}  // namespace app
