/*
 * Holds the process-wide HID backend behind a mutex and turns an explicit name or an environment
 * variable into a backend or simulator-socket choice.
 */
#include "platform/hid_backend.h"

#include <cstdlib>
#include <mutex>
#include <stdexcept>

namespace platform {
namespace {

std::mutex g_backend_mutex;
std::shared_ptr<HidBackend> g_backend;

}  // namespace

void SetHidBackend(std::shared_ptr<HidBackend> backend) {
  std::lock_guard<std::mutex> lock(g_backend_mutex);
  g_backend = std::move(backend);
}

std::shared_ptr<HidBackend> GetHidBackend() {
  std::lock_guard<std::mutex> lock(g_backend_mutex);
  // Returns a shared_ptr copy, so the caller keeps its backend alive even if another is installed
  // meanwhile.
  return g_backend;
}

std::string HidBackendChoice(const std::string& name) {
  std::string choice = name;
  // An explicit name wins; the environment is read only when the name is empty, and an unset or
  // empty variable yields auto.
  if (choice.empty()) {
    const char* env = std::getenv("MERROW_HID_BACKEND");
    if (env != nullptr) choice = env;
  }
  if (choice == "sim" || choice == "hidraw") return choice;
  if (choice.empty() || choice == "auto") return "auto";
  // A misspelt choice must not quietly put the simulator in place of real
  // modules.
  throw std::invalid_argument("MERROW_HID_BACKEND: unknown value \"" + choice +
                              "\"; the accepted values are auto, hidraw and sim");
}

std::string SimSocketChoice(const std::string& path) {
  if (!path.empty()) return path;
  const char* env = std::getenv("MERROW_SIM_SOCKET");
  return env != nullptr ? std::string(env) : std::string();
}

}  // namespace platform
