#pragma once

#include <functional>
#include <memory>

#include "sync/wizard/main_form.h"

namespace platform {
class HidBackend;
}

namespace tavrel {

// What the start-up takes from outside. The program passes nothing; tests
// put in their own pieces.
struct TStartServices {
  // Installed as the HID backend in place of the backend choice; no
  // simulator is started then.
  std::shared_ptr<platform::HidBackend> hid_backend;
  bool hid_backend_simulated = false;
  TWizardTiming timing;
  // Called once the window is shown, before the message loop runs.
  std::function<void(TFormMain&)> on_shown;
};

// The start of Tavrel, in order: the application object (unless one
// exists), the main-thread executor, the HID backend (real modules, the
// program's own simulated modules or the shared simulator), the title, the
// window and the message loop. A write still running when the window has
// closed is waited for before the window, and with it the device manager,
// is freed. An exception that reaches here is shown in a box. Returns 0.
int WinMain(int argc, char** argv, const TStartServices& services = {});

// True while the program runs against the module simulator.
bool SimulatedModules();
void SetSimulatedModules(bool simulated);

}  // namespace tavrel
