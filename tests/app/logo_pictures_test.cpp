#include <QDir>
#include <QImage>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <memory>

#include <gtest/gtest.h>

#include "app/about_form.h"
#include "app/main_form.h"
#include "app/splash_form.h"
#include "app/splitter.h"
#include "app_test_environment.h"
#include "platform/hid_backend.h"
#include "platform/qt/qt_main_thread.h"
#include "platform/qt/testing/scripted_dialog_service.h"
#include "platform/qt/testing/scripted_shell_service.h"
#include "platform/sim_hid_transport.h"
#include "tests/platform_qt/event_wait.h"

namespace app {
namespace {

// What a picture adds to its window: the pixels that differ from the window
// drawn without it, how many of them are near white (the chrome) and how
// many red, and where they lie; `visible` is the part of the picture its
// parents leave on screen.
struct Drawn {
  int pixels = 0;
  int light = 0;
  int red = 0;
  QRect bounds;
  QRect visible;
};

Drawn DrawnBy(QWidget* window, QWidget* picture) {
  EXPECT_NE(picture, nullptr);
  if (picture == nullptr) return {};
  picture->hide();
  const QImage without = window->grab().toImage().convertToFormat(QImage::Format_RGB32);
  picture->show();
  const QImage with = window->grab().toImage().convertToFormat(QImage::Format_RGB32);
  Drawn drawn;
  drawn.visible = QRect(picture->mapTo(window, QPoint(0, 0)), picture->size());
  for (QWidget* parent = picture->parentWidget(); parent != window; parent = parent->parentWidget()) {
    drawn.visible &= QRect(parent->mapTo(window, QPoint(0, 0)), parent->size());
  }
  for (int y = 0; y < with.height(); ++y) {
    for (int x = 0; x < with.width(); ++x) {
      const QRgb pixel = with.pixel(x, y);
      if (pixel == without.pixel(x, y)) continue;
      ++drawn.pixels;
      drawn.bounds |= QRect(x, y, 1, 1);
      const int r = qRed(pixel), g = qGreen(pixel), b = qBlue(pixel);
      if (std::min({r, g, b}) >= 200) ++drawn.light;
      if (r >= 150 && r - std::max(g, b) >= 100) ++drawn.red;
    }
  }
  return drawn;
}

// A logo drawn whole where it is shown: filling most of the picture's width
// or height, in chrome and red, with nothing cut by the picture's edges or
// its parents.
void ExpectWholeLogo(const Drawn& drawn, const char* where) {
  SCOPED_TRACE(where);
  EXPECT_TRUE(drawn.bounds.width() >= drawn.visible.width() * 3 / 4 ||
              drawn.bounds.height() >= drawn.visible.height() * 3 / 4);
  const QRect& b = drawn.bounds;
  EXPECT_TRUE(drawn.visible.adjusted(1, 1, -1, -1).contains(b))
      << "drawn at " << b.x() << "," << b.y() << " " << b.width() << "x" << b.height();
  EXPECT_GE(drawn.light, 100);
  EXPECT_GE(drawn.red, 30);
}

class MainWindowLogoTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(settings_dir_.isValid());
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, settings_dir_.path());
    previous_backend_ = platform::GetHidBackend();
    platform::SetHidBackend(std::make_shared<platform::SimHidTransport>());
  }
  void TearDown() override {
    form_.reset();
    platform::SetHidBackend(previous_backend_);
  }

  QTemporaryDir settings_dir_;
  platform::QtPlatformSession session_;
  platform::ScriptedDialogService dialogs_;
  platform::ScriptedShellService shell_{QDir::tempPath(), QDir::tempPath()};
  std::shared_ptr<platform::HidBackend> previous_backend_;
  std::unique_ptr<TFormMain> form_;
};

TEST_F(MainWindowLogoTest, BothLogosAreDrawnWholeAtAnyGaugeColumnWidth) {
  form_ = std::make_unique<TFormMain>();
  form_->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(form_.get(), test_wait::kEventWaitMs));
  QWidget* client = form_->centralWidget();
  form_->resize(997 + form_->width() - client->width(), 618 + form_->height() - client->height());
  QCoreApplication::processEvents();

  ExpectWholeLogo(DrawnBy(client, form_->findChild<QWidget*>(QStringLiteral("ImageLogo1"))), "product");
  // The maker's logo at the top of the gauge column, at the design width and
  // at the narrowest column.
  for (int width : {319, 150}) {
    form_->findChild<TSplitter*>(QStringLiteral("SplitterRight"))->MoveTo(width);
    QCoreApplication::processEvents();
    ASSERT_EQ(form_->findChild<QWidget*>(QStringLiteral("PanelGauges"))->width(), width);
    ExpectWholeLogo(DrawnBy(client, form_->findChild<QWidget*>(QStringLiteral("ImageOrvell1"))),
                    width == 150 ? "maker, narrowest" : "maker");
  }
}

TEST(LogoPictureTest, TheSplashWindowAndTheAboutBoxShowTheLogos) {
  TFormSplash splash(nullptr);
  ExpectWholeLogo(DrawnBy(&splash, splash.findChild<QWidget*>(QStringLiteral("ImageLogo"))), "splash product");
  ExpectWholeLogo(DrawnBy(&splash, splash.findChild<QWidget*>(QStringLiteral("ImageBottom"))), "splash maker");

  platform::ScriptedShellService shell(QDir::tempPath(), QDir::tempPath());
  TFormAbout about(nullptr, QString(), [] { return QStringLiteral("1.0.0.0"); });
  ExpectWholeLogo(DrawnBy(&about, about.findChild<QWidget*>(QStringLiteral("Image1"))), "about");
}

}  // namespace
}  // namespace app
