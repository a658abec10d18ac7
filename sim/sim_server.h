#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "sim/sim_world.h"

namespace sim {

struct SimServerOptions {
  std::string socket_path;  // empty: platform::DefaultSimSocketPath()
  // End once no connection has been open for idle_grace_ms, after a
  // program (a client that listed or opened a device) has been served, or
  // after first_program_ms without one. The grace lets a program that
  // reconnects at once, or a second program that takes over, find the
  // server still there; every new connection starts it again.
  bool exit_when_idle = false;
  int idle_grace_ms = 1000;
  int first_program_ms = 60000;
};

// Serves the simulated HID transport of one world to other processes on a
// local stream socket (see platform/sim_socket_protocol.h), with control
// requests for tests and scripts. The socket is readable and writable by
// the user only, and only connections of the same user are served.
//
// The server trusts nothing a client sends: a frame of unknown type, a
// length field that is 0, too long or wrong for its type, a frame cut off,
// or a handle that is not the client's own closes that client's connection
// and nothing else.
//
// Each connection has a thread that takes its requests in order, and each
// handle it opened a thread that passes the device's input reports on.
class SimServer {
 public:
  static constexpr int kMaxClients = 64;
  // A client that does not take what is sent to it within this time is
  // dropped, so that it cannot hold the server's threads.
  static constexpr int kSendTimeoutMs = 2000;

  // The world must outlive the server.
  explicit SimServer(SimWorld& world, SimServerOptions options = {});
  ~SimServer();
  SimServer(const SimServer&) = delete;
  SimServer& operator=(const SimServer&) = delete;

  // Takes the socket path and starts serving. False, with the reason in
  // `error`, when a live server holds the path, when something other than a
  // socket lies there, or when the socket cannot be made. A socket file left
  // by a server that has gone is replaced.
  bool Start(std::string* error = nullptr);
  // Ends every connection and removes the socket. Idempotent.
  void Stop();
  // Waits until Stop, or (with exit_when_idle) until the server has ended
  // for want of clients; false when timeout_ms (unless negative) passed
  // first.
  bool WaitUntilEnded(int timeout_ms = -1);

  const std::string& SocketPath() const { return path_; }
  // Connections open now.
  int ClientCount() const;
  // Input reports passed on to clients so far, and a wait for that count.
  std::uint64_t InputReportsSent() const;
  bool WaitForInputSent(std::uint64_t count, int timeout_ms) const;

  // Carries out one control request (JSON text) on the world and answers it
  // (JSON text: {"ok": true, ...} or {"ok": false, "error": "..."}).
  //   {"request": "modules"}
  //   {"request": "fault", "module": NAME, "fault": {fault object of a scenario}}
  //   {"request": "clear_faults", "module": NAME}
  //   {"request": "unplug" | "replug", "module": NAME}
  //   {"request": "power_cycle", "module": NAME, "off_ms": N}  (N defaults to 0)
  //   {"request": "log", "module": NAME}  -> "log": [records]
  //   {"request": "memory" | "flash", "module": NAME, "address": A, "length": N}
  //                                       -> "address": A, "bytes": "hex bytes"
  std::string Control(const std::string& request);

 private:
  struct Connection;
  struct ServedHandle;

  void AcceptLoop();
  void Serve(Connection& connection);
  bool Dispatch(Connection& connection, std::uint8_t type, const std::vector<std::uint8_t>& body);
  void Pump(Connection& connection, ServedHandle& served);
  void CloseHandle(Connection& connection, std::uint32_t id);
  void Wake();
  // With exit_when_idle: after the connections have changed, true when
  // the server is to end now, else the time until it might (-1: no end in
  // sight) in `wait_ms`.
  bool IdleEndLocked(int& wait_ms);

  SimWorld& world_;
  const SimServerOptions options_;
  std::string path_;

  int listen_fd_ = -1;
  int lock_fd_ = -1;
  int wake_[2] = {-1, -1};
  std::uint64_t socket_inode_ = 0;
  std::thread acceptor_;
  std::atomic<std::uint32_t> next_handle_{1};

  std::mutex stop_mutex_;  // one Start or Stop at a time
  mutable std::mutex mutex_;
  std::condition_variable ended_cv_;
  std::list<std::unique_ptr<Connection>> connections_;
  bool started_ = false;
  bool stopping_ = false;
  bool ended_ = false;
  bool had_device_client_ = false;
  std::chrono::steady_clock::time_point started_at_;
  std::optional<std::chrono::steady_clock::time_point> idle_since_;  // no connection open since
  std::uint64_t input_sent_ = 0;
  mutable std::condition_variable input_cv_;
};

}  // namespace sim
