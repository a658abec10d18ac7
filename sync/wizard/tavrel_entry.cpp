#include "sync/wizard/tavrel_entry.h"

#include <QApplication>

#include <clocale>
#include <exception>
#include <string>

#include "device/discovery/device_id.h"
#include "platform/hid_backend.h"
#include "platform/qt/dialog_service.h"
#include "platform/qt/qt_main_thread.h"
#include "platform/qt/signal_closer.h"
#include "platform/qt/ui_fonts.h"
#include "sim/sim_world.h"

namespace tavrel {
namespace {

bool g_simulated = false;

// Real modules when the choice says so, or when it is "auto" and one is
// attached; otherwise the simulator: the shared one when its socket is
// named, else modules of the program's own.
std::unique_ptr<sim::SimWorld> InstallHidBackend(const TStartServices& services) {
  if (services.hid_backend) {
    platform::SetHidBackend(services.hid_backend);
    SetSimulatedModules(services.hid_backend_simulated);
    return nullptr;
  }
  const std::string choice = platform::HidBackendChoice();
  if (choice != "sim") {
    auto hidraw = platform::CreateHidrawBackend();
    bool use = choice == "hidraw";
    if (!use && hidraw->Available()) {
      for (const platform::HidDeviceInfo& info : hidraw->Enumerate()) {
        if (info.vendor_id == device::kVendorId) use = true;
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

void ShowStartupException(const QString& message) {
  try {
    platform::Dialogs().MessageDlg(message, platform::TMsgDlgType::mtError, platform::mbOK,
                                   QStringLiteral("Tavrel"));
  } catch (...) {
  }
}

}  // namespace

bool SimulatedModules() { return g_simulated; }
void SetSimulatedModules(bool simulated) { g_simulated = simulated; }

int WinMain(int argc, char** argv, const TStartServices& services) {
  std::unique_ptr<QApplication> own_app;
  if (QApplication::instance() == nullptr) {
    static int app_argc;
    app_argc = argc;
    own_app = std::make_unique<QApplication>(app_argc, argv);
    std::setlocale(LC_NUMERIC, "C");
  }
  const auto previous_backend = platform::GetHidBackend();
  try {
    platform::QtPlatformSession session;
    platform::InstallUiFonts();
    auto world = InstallHidBackend(services);
    QGuiApplication::setApplicationDisplayName(QStringLiteral("Tavrel"));
    {
      auto window = std::make_unique<TFormMain>(services.timing);
      // SIGINT and SIGTERM close the window as its Close button does: a
      // write in progress ends where it leaves the module sound.
      platform::SignalCloser closer(window.get());
      window->show();
      if (services.on_shown) services.on_shown(*window);
      QApplication::exec();
      // Closed during a write: the engine was cancelled and stops at a
      // point that leaves the module sound; the program ends after it.
      window->WaitForWrite();
    }
    world.reset();
  } catch (const std::exception& e) {
    ShowStartupException(QString::fromUtf8(e.what()));
  } catch (...) {
    ShowStartupException(QString());
  }
  platform::SetHidBackend(previous_backend);
  return 0;
}

}  // namespace tavrel
