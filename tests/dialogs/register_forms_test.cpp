/*
 * Checks that a main window action runs whatever opener is registered under its action name and
 * passes in the window itself, and that the action does nothing when no opener is registered or
 * the entry is set to an empty function. Settings go to a temporary directory, and the HID backend
 * is swapped for a simulated transport while the window exists.
 */
#include "app/form_openers.h"
#include "app/main_form.h"

#include <QSettings>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "platform/hid_backend.h"
#include "platform/sim_hid_transport.h"

namespace {

TEST(FormOpenersTest, AnActionOpensTheWindowRegisteredUnderItsName) {
  QTemporaryDir settings;
  ASSERT_TRUE(settings.isValid());
  QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, settings.path());
  auto previous = platform::GetHidBackend();
  platform::SetHidBackend(std::make_shared<platform::SimHidTransport>());
  auto main_window = std::make_unique<app::TFormMain>();
  app::TFormMain& main = *main_window;
  int opened = 0;
  app::RegisterFormOpener("ActionCalibrateTPS", [&](app::TFormMain& m) {
    EXPECT_EQ(&m, &main);
    ++opened;
  });
  main.ActionCalibrateTPSExecute();
  EXPECT_EQ(opened, 1);
  // Nothing registered: the command does nothing.
  main.ActionCalibrateSpeedExecute();
  // Registering an empty function removes the entry, as HasFormOpener confirms below.
  app::RegisterFormOpener("ActionCalibrateTPS", {});
  main.ActionCalibrateTPSExecute();
  EXPECT_EQ(opened, 1);
  EXPECT_FALSE(app::HasFormOpener("ActionCalibrateTPS"));
  // The window is destroyed before the previous backend is put back.
  main_window.reset();
  platform::SetHidBackend(previous);
}

}  // namespace
