#include "app/merrow_entry.h"

#include <QApplication>
#include <QEventLoop>

#include <unistd.h>

#include <chrono>
#include <clocale>
#include <thread>

#include "app/main_form.h"
#include "app/services/handler_guard.h"
#include "app/splash_form.h"
#include "device/core/app_instance.h"
#include "platform/hid_backend.h"
#include "platform/number_text.h"
#include "platform/qt/dialog_service.h"
#include "platform/qt/qt_main_thread.h"
#include "platform/qt/signal_closer.h"
#include "platform/qt/ui_fonts.h"
#include "sim/sim_world.h"

namespace app {
namespace {

bool g_simulated = false;
QStringList g_arguments;
constexpr std::uint16_t kModuleVendorId = 0x10B6;

// Real modules when the choice says so, or when it is "auto" and one is
// attached; otherwise the simulator with its scenario.
std::unique_ptr<sim::SimWorld> InstallHidBackend(const TStartServices& services) {
  if (services.hid_backend) {
    platform::SetHidBackend(services.hid_backend);
    SetSimulatedModules(services.hid_backend_simulated);
    return nullptr;
  }
  // An unknown choice throws, naming the accepted values: real modules and
  // the simulator are never to be mistaken for one another.
  const std::string choice = platform::HidBackendChoice();
  if (choice != "sim") {
    auto hidraw = platform::CreateHidrawBackend();
    bool use = choice == "hidraw";
    if (!use && hidraw->Available()) {
      for (const platform::HidDeviceInfo& info : hidraw->Enumerate()) {
        if (info.vendor_id == kModuleVendorId) use = true;
      }
    }
    if (use) {
      platform::SetHidBackend(hidraw);
      SetSimulatedModules(false);
      return nullptr;
    }
  }
  auto world = sim::StartProgramSimulator();
  SetSimulatedModules(true);
  return world;
}

}  // namespace

QStringList ProgramArguments() { return g_arguments; }
void SetProgramArguments(const QStringList& arguments) { g_arguments = arguments; }

bool SimulatedModules() { return g_simulated; }
void SetSimulatedModules(bool simulated) { g_simulated = simulated; }

int WinMain(int argc, char** argv, const TStartServices& services) {
  std::unique_ptr<QApplication> own_app;
  if (QApplication::instance() == nullptr) {
    static int app_argc;
    app_argc = argc;
    own_app = std::make_unique<QApplication>(app_argc, argv);
    // Numbers shown and typed use the user's decimal separator; the C
    // library's conversions, which files and the simulator rely on, stay
    // with the point.
    std::setlocale(LC_NUMERIC, "C");
    platform::LoadNumberSeparatorsFromSystemLocale();
  }
  QStringList arguments;
  if (own_app) {
    arguments = QCoreApplication::arguments();
  } else {
    // An application made before (a test's) holds its own arguments.
    for (int i = 0; i < argc; ++i) arguments << QString::fromLocal8Bit(argv[i]);
  }
  if (!arguments.isEmpty()) arguments.removeFirst();
  SetProgramArguments(arguments);
  const auto previous_backend = platform::GetHidBackend();
  try {
    platform::QtPlatformSession session;
    platform::InstallUiFonts();
    // Caught from here on: a signal while the program starts closes the main
    // window as soon as it runs, instead of killing the program half-way.
    // The instance lock file, made next, shows that the signals are caught.
    platform::SignalCloser closer;

    auto own_probe = std::make_unique<device::TAppInstance>(kOwnInstanceName);
    if (!own_probe->IsFirst()) {
      platform::Dialogs().SystemBox(
          QStringLiteral("This application is currently running.\r\nThis instance will be terminated."),
          QStringLiteral("Error"));
      return 0;
    }
    auto other_probe = std::make_unique<device::TAppInstance>(kOtherProgramInstanceName);
    if (!other_probe->IsFirst()) {
      platform::Dialogs().SystemBox(
          QStringLiteral("Brennic 5 has been detected. Brennic 5 must be\r\nclosed to run Merrow."),
          QStringLiteral("Error"));
      other_probe.reset();
      return 0;
    }

    auto world = InstallHidBackend(services);

    QGuiApplication::setApplicationDisplayName(QStringLiteral("Korvane V"));

    FormSplash = new TFormSplash();
    FormSplash->show();
    // Map the splash window before the main thread blocks; no other window
    // exists yet, so only its own events are handled.
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    FormSplash->repaint();
    if (services.wait) {
      services.wait(kSplashMilliseconds);
    } else {
      std::this_thread::sleep_for(std::chrono::milliseconds(kSplashMilliseconds));
    }

    {
      std::unique_ptr<QWidget> main_window =
          services.create_main_window ? services.create_main_window() : std::make_unique<TFormMain>();
      closer.Attach(main_window.get());
      main_window->show();
      QApplication::exec();
    }
    // A splash window the main window never freed goes with it.
    FreeFormSplash();
    world.reset();
    other_probe.reset();
    own_probe.reset();
  } catch (const std::exception& e) {
    FreeFormSplash();
    ShowHandlerException(QString::fromUtf8(e.what()));
  } catch (...) {
    FreeFormSplash();
    ShowHandlerException(QString());
  }
  platform::SetHidBackend(previous_backend);
  SetProgramArguments({});
  return 0;
}

}  // namespace app
