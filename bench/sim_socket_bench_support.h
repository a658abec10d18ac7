#pragma once

// Serves a world over the shared simulator's socket, in a folder of its own,
// with the client backend installed as the HID backend.

#include <stdlib.h>

#include <filesystem>
#include <memory>
#include <string>

#include "platform/hid_backend.h"
#include "platform/sim_socket_backend.h"
#include "sim/sim_server.h"
#include "sim/sim_world.h"

namespace bench_support {

class SocketServing {
 public:
  explicit SocketServing(sim::SimWorld& world) {
    char pattern[] = "/tmp/merrow-bench-XXXXXX";
    if (mkdtemp(pattern) == nullptr) return;
    folder_ = pattern;
    server_ = std::make_unique<sim::SimServer>(world, sim::SimServerOptions{folder_ + "/sim.sock", false});
    if (!server_->Start()) {
      server_.reset();
      return;
    }
    platform::SetHidBackend(std::make_shared<platform::SimSocketBackend>(server_->SocketPath()));
  }
  ~SocketServing() {
    platform::SetHidBackend(nullptr);
    server_.reset();
    std::error_code ignored;
    if (!folder_.empty()) std::filesystem::remove_all(folder_, ignored);
  }
  SocketServing(const SocketServing&) = delete;
  SocketServing& operator=(const SocketServing&) = delete;

  bool Serving() const { return server_ != nullptr; }

 private:
  std::string folder_;
  std::unique_ptr<sim::SimServer> server_;
};

}  // namespace bench_support
