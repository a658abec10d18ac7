#pragma once

#include <QStringList>
#include <QWidget>

#include <functional>
#include <memory>

namespace platform {
class HidBackend;
}

namespace app {

// What the start-up takes from outside. The program passes nothing; tests
// put in their own pieces.
struct TStartServices {
  // Blocks the main thread while the splash window shows; empty: sleeps.
  std::function<void(int milliseconds)> wait;
  // Creates the main window; empty: TFormMain.
  std::function<std::unique_ptr<QWidget>()> create_main_window;
  // Installed as the HID backend in place of the backend choice; no
  // simulator is started then.
  std::shared_ptr<platform::HidBackend> hid_backend;
  bool hid_backend_simulated = false;
};

// The names of the two single-instance probes.
inline constexpr const char* kOwnInstanceName = "Orvell Research, Inc - Merrow";
inline constexpr const char* kOtherProgramInstanceName = "Orvell Research, Inc - Brennic 5";
inline constexpr int kSplashMilliseconds = 1500;

// The start of Merrow, in order: the application object (unless one exists),
// the two single-instance probes, the HID backend, the title, the splash
// window and its wait, the main window and the message loop; then the
// window, the simulator, the other-program probe and the own probe are freed
// in that order. SIGINT and SIGTERM close the main window, also when they
// come while the program is still starting. Returns 0.
int WinMain(int argc, char** argv, const TStartServices& services = {});

// The program's arguments without its name, after Qt took its own options.
// WinMain sets them for the run; empty outside it.
QStringList ProgramArguments();
void SetProgramArguments(const QStringList& arguments);

// True while the program runs against the module simulator.
bool SimulatedModules();
void SetSimulatedModules(bool simulated);

}  // namespace app
