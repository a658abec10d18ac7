#pragma once

// Test bench of the shared simulator: a private folder for the socket, and a
// raw client that speaks the socket's frames byte by byte.

#include <poll.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/le_bytes.h"
#include "platform/sim_socket_protocol.h"
#include "tests/tools/test_wait.h"

namespace sim_server_test {

using Bytes = std::vector<std::uint8_t>;
namespace proto = platform::sim_socket;

// A folder of the test's own, removed with everything in it.
class TempFolder {
 public:
  TempFolder() {
    char pattern[] = "/tmp/merrow-sim-test-XXXXXX";
    const char* made = mkdtemp(pattern);
    if (made != nullptr) path_ = made;
  }
  ~TempFolder() {
    std::error_code ignored;
    if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
  }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;
  const std::string& Path() const { return path_; }
  std::string File(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

inline Bytes Frame(std::uint8_t type, const Bytes& body) {
  Bytes frame(4);
  platform::Put32(frame.data(), static_cast<std::uint32_t>(body.size() + 1));
  frame.push_back(type);
  frame.insert(frame.end(), body.begin(), body.end());
  return frame;
}

inline Bytes Hello() { return Frame(proto::kHello, {'M', 'R', 'W', 'S', proto::kVersion & 0xFF, proto::kVersion >> 8}); }

inline void Add32(Bytes& b, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

// A client without the backend: sends whatever bytes a test makes.
class RawClient {
 public:
  explicit RawClient(const std::string& path) : fd_(proto::ConnectLocal(path)) {}
  ~RawClient() {
    if (fd_ >= 0) close(fd_);
  }
  RawClient(const RawClient&) = delete;
  RawClient& operator=(const RawClient&) = delete;

  bool Connected() const { return fd_ >= 0; }
  bool Send(const Bytes& bytes) { return proto::SendAll(fd_, bytes); }
  void EndWriting() { shutdown(fd_, SHUT_WR); }

  // Waits up to timeout_ms for the next frame.
  proto::ReceiveResult Receive(std::uint8_t& type, Bytes& body, int timeout_ms = test_tools::kExpectedWithinMs) {
    pollfd p{fd_, POLLIN, 0};
    if (poll(&p, 1, timeout_ms) != 1) return proto::ReceiveResult::kError;
    return proto::ReceiveFrame(fd_, proto::kMaxServerBody, type, body);
  }

  bool Greet() {
    if (!Send(Hello())) return false;
    std::uint8_t type = 0;
    Bytes body;
    return Receive(type, body) == proto::ReceiveResult::kFrame && type == proto::kHelloReply;
  }

  // The handle the server gives for a path, 0 when none.
  std::uint32_t Open(const std::string& path, std::uint32_t request = 7) {
    Bytes body;
    Add32(body, request);
    body.insert(body.end(), path.begin(), path.end());
    if (!Send(Frame(proto::kOpen, body))) return 0;
    std::uint8_t type = 0;
    Bytes reply;
    if (Receive(type, reply) != proto::ReceiveResult::kFrame || type != proto::kOpenReply || reply.size() < 8) return 0;
    return platform::Get32(&reply[4]);
  }

  Bytes WriteFrame(std::uint32_t handle, std::uint32_t request = 9) {
    Bytes body;
    Add32(body, request);
    Add32(body, handle);
    body.resize(body.size() + 65, 0);
    return Frame(proto::kWrite, body);
  }

  // True when the server closed the connection within timeout_ms (frames
  // that were on their way before are skipped).
  bool ClosedByServer(int timeout_ms = test_tools::kExpectedWithinMs) {
    for (;;) {
      pollfd p{fd_, POLLIN, 0};
      if (poll(&p, 1, timeout_ms) != 1) return false;  // still open
      std::uint8_t type = 0;
      Bytes body;
      if (proto::ReceiveFrame(fd_, proto::kMaxServerBody, type, body) != proto::ReceiveResult::kFrame) return true;
    }
  }

 private:
  int fd_;
};

}  // namespace sim_server_test
