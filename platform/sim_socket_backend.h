#pragma once

#include <cstddef>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/hid_backend.h"

namespace platform {

namespace sim_socket {
class ClientConnection;
}

// The HID backend of a program that shares the simulated modules of a
// sim_server with other programs: every operation goes over the server's
// local socket. It behaves as the in-process simulated transport does:
// every input report reaches every handle open on its device, in any
// process; an unplug fails every such handle at once; a handle holds at
// most kInputQueueLimit unread reports. When the server goes away every
// handle fails at once and Enumerate lists nothing until a server answers
// on the path again.
class SimSocketBackend : public HidBackend {
 public:
  static constexpr std::size_t kInputQueueLimit = 1024;
  // The longest wait for the server's answer to a request: a server that
  // takes longer is taken as gone, so nothing waits without end.
  static constexpr int kReplyTimeoutMs = 5000;

  explicit SimSocketBackend(std::string socket_path);
  ~SimSocketBackend() override;
  SimSocketBackend(const SimSocketBackend&) = delete;
  SimSocketBackend& operator=(const SimSocketBackend&) = delete;

  // Connects now unless connected; false when no server answers on the path.
  // Enumerate and Open connect by themselves when needed.
  bool Connect();
  bool Connected() const;
  const std::string& SocketPath() const { return path_; }

  std::vector<HidDeviceInfo> Enumerate() override;
  std::unique_ptr<HidHandle> Open(const std::string& path) override;
  std::string Name() const override { return "sim-socket"; }

  // One control request to the server (JSON text); its answer (JSON text),
  // or nothing when no server answered.
  std::optional<std::string> Control(const std::string& request);

 private:
  std::shared_ptr<sim_socket::ClientConnection> Current();

  const std::string path_;
  mutable std::mutex mutex_;
  std::shared_ptr<sim_socket::ClientConnection> connection_;
};

// Where sim_server listens unless told otherwise: merrow-sim.sock in the
// user's runtime folder (in the shared /tmp, a name carrying the user id).
std::string DefaultSimSocketPath();

}  // namespace platform
