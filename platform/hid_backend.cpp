#include "platform/hid_backend.h"

#include <cstdlib>
#include <mutex>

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
  return g_backend;
}

std::string HidBackendChoice(const std::string& name) {
  std::string choice = name;
  if (choice.empty()) {
    const char* env = std::getenv("MERROW_HID_BACKEND");
    if (env != nullptr) choice = env;
  }
  if (choice == "sim" || choice == "hidraw") return choice;
  return "auto";
}

std::string SimSocketChoice(const std::string& path) {
  if (!path.empty()) return path;
  const char* env = std::getenv("MERROW_SIM_SOCKET");
  return env != nullptr ? std::string(env) : std::string();
}

}  // namespace platform
