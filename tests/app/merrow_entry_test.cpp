/*
 * Drives the program's start routine, WinMain, with injected start services: a wait hook, a
 * simulated HID transport and a main-window factory that each test replaces. Settings go to a
 * temporary directory for each test. Each window the factory makes closes itself on the first
 * event-loop pass, so each Run returns once the start has gone its whole way. The tests cover
 * refused starts (another copy or the other program holding its instance name), the splash and
 * caption, backend choice from the environment, a failing factory and a termination signal, and
 * TearDown checks that the splash and every instance probe are gone.
 */
#include "app/merrow_entry.h"

#include <QDir>
#include <QGuiApplication>
#include <QLabel>
#include <QSettings>
#include <QTemporaryDir>
#include <QTimer>

#include <csignal>
#include <stdexcept>
#include <vector>

#include <gtest/gtest.h>

#include "app/main_form.h"
#include "app/services/sw_settings.h"
#include "app/splash_form.h"
#include "app_test_environment.h"
#include "device/core/app_instance.h"
#include "platform/hid_backend.h"
#include "platform/qt/testing/scripted_dialog_service.h"
#include "platform/sim_hid_transport.h"

namespace app {
namespace {

using platform::RecordedBox;

// The exact box text for a refused second copy, CRLF break included; it is compared whole, so any
// change in wording fails the case test.
const QString kRunning = QStringLiteral("This application is currently running.\r\nThis instance will be terminated.");
const QString kOtherProgram =
    QStringLiteral("Brennic 5 has been detected. Brennic 5 must be\r\nclosed to run Merrow.");

class EntryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(settings_dir_.isValid());
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, settings_dir_.path());
    // The start calls this instead of sleeping through the splash. Each call records the requested
    // milliseconds, asserts the splash is up and visible at that moment, and captures its version
    // label.
    services_.wait = [this](int ms) {
      waits_.push_back(ms);
      ASSERT_NE(FormSplash, nullptr);
      EXPECT_TRUE(FormSplash->isVisible());
      splash_text_ = FormSplash->LabelVersion()->text();
    };
    // A transport passed in directly and flagged as simulated, which the caption test expects as
    // the simulated-modules suffix; tests that clear hid_backend make the start choose a backend
    // from MERROW_HID_BACKEND instead.
    services_.hid_backend = std::make_shared<platform::SimHidTransport>();
    services_.hid_backend_simulated = true;
  }
  void TearDown() override {
    // Every start, refused or not, must have destroyed the splash by the time Run returns.
    EXPECT_EQ(FormSplash, nullptr);
    // Every probe is gone: a new one is first.
    EXPECT_TRUE(device::TAppInstance(kOwnInstanceName).IsFirst());
    EXPECT_TRUE(device::TAppInstance(kOtherProgramInstanceName).IsFirst());
  }

  // The main window, closed by the test once it is shown.
  std::unique_ptr<QWidget> MainWindowClosingAtOnce() {
    ++windows_;
    auto window = std::make_unique<TFormMain>();
    QWidget* raw = window.get();
    // Queued with the window as context, so it runs on the first event-loop pass after the start
    // has shown the window, and is dropped if the window is destroyed first. It records whether
    // the splash still exists and the caption at that moment, then closes the window, which ends
    // the loop.
    QTimer::singleShot(0, raw, [this, raw] {
      splash_at_show_ = FormSplash;
      caption_ = raw->windowTitle();
      raw->close();
    });
    return window;
  }

  int Run() {
    // A writable one-element argv with the terminating null pointer, as a C main receives it.
    char name[] = "Merrow";
    char* argv[] = {name, nullptr};
    return WinMain(1, argv, services_);
  }

  QTemporaryDir settings_dir_;
  platform::ScriptedDialogService dialogs_;
  TStartServices services_;
  std::vector<int> waits_;
  QString splash_text_;
  int windows_ = 0;
  // Starts non-null, so the check for nullptr in the splash test passes only if the timer callback
  // ran and saw FormSplash already cleared.
  TFormSplash* splash_at_show_ = reinterpret_cast<TFormSplash*>(1);
  QString caption_;
};

TEST_F(EntryTest, ASecondCopyOrTheOtherProgramEndsTheStartWithOneSystemBox) {
  services_.create_main_window = [this] { return MainWindowClosingAtOnce(); };
  const struct {
    bool own_held;
    bool other_held;
    QString text;
  } cases[] = {
      {true, false, kRunning},
      {false, true, kOtherProgram},
      {true, true, kRunning},
  };
  // With both names held (third case) the own-copy text is expected, so the own-copy check comes
  // first and ends the start before the other program is looked at.
  for (const auto& c : cases) {
    dialogs_.Clear();
    // The test holds the instance names itself for one case; the unique_ptrs release them at the
    // end of the iteration, before the next case.
    auto own = c.own_held ? std::make_unique<device::TAppInstance>(kOwnInstanceName) : nullptr;
    auto other = c.other_held ? std::make_unique<device::TAppInstance>(kOtherProgramInstanceName) : nullptr;
    dialogs_.ExpectSystemBox();
    EXPECT_EQ(Run(), 0);
    ASSERT_EQ(dialogs_.Boxes().size(), 1u);
    EXPECT_EQ(dialogs_.Boxes()[0].kind, RecordedBox::Kind::System);
    EXPECT_EQ(dialogs_.Boxes()[0].caption, QStringLiteral("Error"));
    EXPECT_EQ(dialogs_.Boxes()[0].text, c.text);
    // A refused start never reaches the splash wait or the window factory.
    EXPECT_TRUE(waits_.empty());
    EXPECT_EQ(windows_, 0);
    EXPECT_EQ(FormSplash, nullptr);
    // The probes of the refused start are gone: the held ones stay first.
    EXPECT_EQ(device::TAppInstance(kOwnInstanceName).IsFirst(), own == nullptr);
  }
}

TEST_F(EntryTest, SplashShowsTheVersionUntilTheMainWindowShows) {
  services_.create_main_window = [this] { return MainWindowClosingAtOnce(); };
  EXPECT_EQ(Run(), 0);
  // A normal start asks for exactly one wait, of 1500 ms.
  EXPECT_EQ(waits_, std::vector<int>{1500});
  // The version label carries one trailing blank after the version.
  EXPECT_EQ(splash_text_, QStringLiteral("Version ") + QStringLiteral(MERROW_TEST_FILE_VERSION) + " ");
  EXPECT_EQ(windows_, 1);
  // By the time the window runs its first event, the splash is already gone.
  EXPECT_EQ(splash_at_show_, nullptr);
  EXPECT_EQ(QGuiApplication::applicationDisplayName(), QStringLiteral("Korvane V"));
  EXPECT_EQ(caption_, "Orvell - Korvane V - " MERROW_TEST_FILE_VERSION " (simulated modules)");
  EXPECT_TRUE(dialogs_.Boxes().empty());
  // The placement was stored on close.
  EXPECT_TRUE(TSWSettings().HasWindowPlacement());
}

TEST_F(EntryTest, RealModulesGiveNoSimulatorSuffix) {
  // With the flag off the caption has no suffix, though the transport passed in is still the
  // simulated one.
  services_.hid_backend_simulated = false;
  services_.create_main_window = [this] { return MainWindowClosingAtOnce(); };
  EXPECT_EQ(Run(), 0);
  EXPECT_EQ(caption_, "Orvell - Korvane V - " MERROW_TEST_FILE_VERSION);
}

TEST_F(EntryTest, TheSimulatorRunsWhenChosenAndTheBackendIsRestoredAfterwards) {
  // Without an injected transport the start picks one from the environment variable; the backend
  // saved here must be back in place after Run.
  services_.hid_backend.reset();
  setenv("MERROW_HID_BACKEND", "sim", 1);
  const auto before = platform::GetHidBackend();
  std::string during;
  std::size_t devices = 0;
  services_.create_main_window = [&]() -> std::unique_ptr<QWidget> {
    during = platform::GetHidBackend()->Name();
    devices = platform::GetHidBackend()->Enumerate().size();
    return MainWindowClosingAtOnce();
  };
  EXPECT_EQ(Run(), 0);
  unsetenv("MERROW_HID_BACKEND");
  EXPECT_EQ(during, "sim");
  EXPECT_GE(devices, 1u);  // the default scenario's primary module
  EXPECT_EQ(platform::GetHidBackend(), before);
  EXPECT_TRUE(caption_.endsWith(" (simulated modules)"));
}

TEST_F(EntryTest, AnUnknownBackendStopsTheStartNamingTheAcceptedValues) {
  services_.hid_backend.reset();
  services_.create_main_window = [this] { return MainWindowClosingAtOnce(); };
  // An unrecognised name stops the start before the splash and the window, with a message quoting
  // the given value and listing each accepted one.
  setenv("MERROW_HID_BACKEND", "usb", 1);
  dialogs_.ExpectMessage(platform::mrOk);
  EXPECT_EQ(Run(), 0);
  unsetenv("MERROW_HID_BACKEND");
  EXPECT_EQ(windows_, 0);
  EXPECT_TRUE(waits_.empty());
  ASSERT_EQ(dialogs_.Boxes().size(), 1u);
  const QString text = dialogs_.Boxes()[0].text;
  for (const char* value : {"\"usb\"", "hidraw", "sim", "auto"}) EXPECT_TRUE(text.contains(value)) << value;
}

TEST_F(EntryTest, AFailureIsShownAndEverythingIsFreed) {
  // The exception escapes the factory; Run still returns 0 after showing it as an error box
  // captioned with the application's display name.
  services_.create_main_window = []() -> std::unique_ptr<QWidget> { throw std::runtime_error("no window"); };
  dialogs_.ExpectMessage(platform::mrOk);
  EXPECT_EQ(Run(), 0);
  ASSERT_EQ(dialogs_.Boxes().size(), 1u);
  EXPECT_EQ(dialogs_.Boxes()[0].type, platform::TMsgDlgType::mtError);
  EXPECT_EQ(dialogs_.Boxes()[0].caption, QStringLiteral("Korvane V"));
  EXPECT_EQ(dialogs_.Boxes()[0].text, QStringLiteral("no window"));
}

TEST_F(EntryTest, TerminationSignalClosesTheWindow) {
  services_.create_main_window = [this]() -> std::unique_ptr<QWidget> {
    ++windows_;
    auto window = std::make_unique<TFormMain>();
    // SIGTERM is raised from inside the event loop once the window runs; Run still returns 0 and
    // the placement is stored, as on a normal close.
    QTimer::singleShot(0, window.get(), [] { std::raise(SIGTERM); });
    return window;
  };
  EXPECT_EQ(Run(), 0);
  EXPECT_EQ(windows_, 1);
  EXPECT_TRUE(TSWSettings().HasWindowPlacement());
}

}  // namespace
}  // namespace app
