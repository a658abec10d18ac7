/*
 * Speaks the simulator's framed socket protocol from the program's side. SimSocketBackend keeps at
 * most one ClientConnection and through Current replaces it once it has died; each request takes
 * an id registered as pending before its frame is sent, and the receiving thread Dispatches each
 * frame to that entry or to a handle's input queue. Handles share a HandleState guarded by the
 * connection's mutex_, and a dead connection fails its handles for good: they must be reopened
 * through the backend.
 */
#include "platform/sim_socket_backend.h"

#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <map>
#include <thread>

#include "platform/runtime_folder.h"
#include "platform/sim_socket_protocol.h"

namespace platform {
namespace sim_socket {

// What one handle has received, guarded by its connection's lock.
struct HandleState {
  std::mutex order;  // a handle's write and close frames leave in the order they are made
  std::condition_variable changed;
  std::deque<HidReport> input;
  bool failed = false;
  bool closed = false;
};

// One connection to the server with its receiving thread. The thread hands
// replies to the waiting requests and input reports to the handles' queues;
// when the connection ends for any reason, every handle and every waiting
// request fails at once.
class ClientConnection {
 public:
  // Connects, checks the peer's user id, exchanges greetings, and only then starts the receiving
  // thread; any failure closes the descriptor and yields null.
  static std::shared_ptr<ClientConnection> Open(const std::string& path) {
    const int fd = ConnectLocal(path);
    if (fd < 0) return nullptr;
    SetSendTimeout(fd, SimSocketBackend::kReplyTimeoutMs);
    // Only a server of this user is ours: in a shared folder another user's
    // socket could stand on the path.
    ucred peer{};
    socklen_t size = sizeof(peer);
    if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0 || peer.uid != geteuid() || !Greet(fd)) {
      close(fd);
      return nullptr;
    }
    auto connection = std::shared_ptr<ClientConnection>(new ClientConnection(fd));
    // The thread holds a raw pointer; the destructor joins it through Shutdown before any member
    // is destroyed, and only then closes the descriptor.
    connection->receiver_ = std::thread([raw = connection.get()] { raw->Receive(); });
    return connection;
  }

  ~ClientConnection() {
    Shutdown();
    close(fd_);
  }

  // Ends the connection and waits for its thread.
  void Shutdown() {
    // Die shuts the socket down so the thread's blocking read returns; join_mutex_ keeps two
    // callers from joining at once.
    Die();
    std::lock_guard<std::mutex> lock(join_mutex_);
    if (receiver_.joinable()) receiver_.join();
  }

  bool Dead() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return dead_;
  }

  // Ids skip 0 on wraparound. The entry exists before the frame leaves, since Dispatch treats a
  // reply with no entry as a protocol error.
  std::uint32_t NextRequest() {
    std::lock_guard<std::mutex> lock(mutex_);
    const std::uint32_t id = next_request_++;
    if (next_request_ == 0) next_request_ = 1;
    pending_[id];
    return id;
  }

  // send_mutex_ keeps frames from different threads from interleaving on the socket; a failed send
  // kills the whole connection.
  bool Send(FrameBuilder& frame) {
    bool sent;
    {
      std::lock_guard<std::mutex> lock(send_mutex_);
      sent = SendAll(fd_, frame.Frame());
    }
    if (!sent) Die();
    return sent;
  }

  // The reply body to a request (after its id), or nothing when the
  // connection ended first or the server did not answer in time.
  std::optional<std::vector<std::uint8_t>> Wait(std::uint32_t id) {
    std::unique_lock<std::mutex> lock(mutex_);
    const bool answered = replies_.wait_for(lock, std::chrono::milliseconds(SimSocketBackend::kReplyTimeoutMs),
                                            [&] { return dead_ || pending_[id].done; });
    Pending pending = std::move(pending_[id]);
    pending_.erase(id);
    lock.unlock();
    if (!answered) Die();  // a server that does not answer is no server
    if (!pending.done) return std::nullopt;
    return std::move(pending.body);
  }

  std::optional<std::vector<std::uint8_t>> Request(FrameBuilder& frame, std::uint32_t id) {
    if (!Send(frame)) {
      Forget(id);
      return std::nullopt;
    }
    return Wait(id);
  }

  void Forget(std::uint32_t id) {
    std::lock_guard<std::mutex> lock(mutex_);
    pending_.erase(id);
  }

  // Null for an id with no record; records are made by Dispatch on an open reply and erased only
  // by ReleaseHandle.
  std::shared_ptr<HandleState> Handle(std::uint32_t id) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = handles_.find(id);
    return it == handles_.end() ? nullptr : it->second;
  }

  void ReleaseHandle(std::uint32_t id) {
    std::lock_guard<std::mutex> lock(mutex_);
    handles_.erase(id);
  }

  std::mutex& Mutex() const { return mutex_; }
  bool DeadLocked() const { return dead_; }

 private:
  struct Pending {
    bool done = false;
    std::vector<std::uint8_t> body;
  };

  explicit ClientConnection(int fd) : fd_(fd) {}

  // The reply must be a hello reply with the same magic and version and nothing after. The receive
  // timeout covers only this exchange; zeroing it afterwards removes it, so the receiving thread
  // blocks until a frame or a shutdown.
  static bool Greet(int fd) {
    FrameBuilder hello(kHello);
    hello.Bytes(kMagic, 4).U16(kVersion);
    if (!SendAll(fd, hello.Frame())) return false;
    timeval tv{};
    tv.tv_sec = SimSocketBackend::kReplyTimeoutMs / 1000;
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof(tv));
    std::uint8_t type = 0;
    std::vector<std::uint8_t> body;
    const bool got = ReceiveFrame(fd, kMaxServerBody, type, body) == ReceiveResult::kFrame;
    tv = timeval{};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof(tv));
    std::uint8_t magic[4];
    std::uint16_t version = 0;
    BodyReader reader(body);
    return got && type == kHelloReply && reader.Bytes(magic, 4) && reader.U16(version) && reader.Left() == 0 &&
           std::memcmp(magic, kMagic, 4) == 0 && version == kVersion;
  }

  // Its marking runs once however often it is called, from any thread, since it never joins.
  // Queued input is thrown away, so a failed handle has nothing left to read.
  void Die() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (!dead_) {
        dead_ = true;
        for (auto& [id, state] : handles_) {
          state->failed = true;
          state->input.clear();
          state->changed.notify_all();
        }
      }
    }
    replies_.notify_all();
    shutdown(fd_, SHUT_RDWR);  // ends the receiving thread's wait
  }

  // Ends on the first result other than a whole frame, or on a frame Dispatch rejects, and then
  // fails everything.
  void Receive() {
    std::uint8_t type = 0;
    std::vector<std::uint8_t> body;
    while (ReceiveFrame(fd_, kMaxServerBody, type, body) == ReceiveResult::kFrame) {
      if (!Dispatch(type, body)) break;
    }
    Die();
  }

  // False for a frame the server should never send.
  bool Dispatch(std::uint8_t type, const std::vector<std::uint8_t>& body) {
    BodyReader reader(body);
    switch (type) {
      // Input for an id no longer recorded is dropped quietly, since a local close may cross input
      // already on its way; past the queue limit reports are dropped too.
      case kInput: {
        std::uint32_t handle = 0;
        HidReport report{};
        if (!reader.U32(handle) || !reader.Report(report) || reader.Left() != 0) return false;
        std::lock_guard<std::mutex> lock(mutex_);
        auto it = handles_.find(handle);
        if (it == handles_.end()) return true;  // closed here already
        HandleState& state = *it->second;
        if (state.failed || state.closed) return true;
        if (state.input.size() < SimSocketBackend::kInputQueueLimit) state.input.push_back(report);
        state.changed.notify_all();
        return true;
      }
      case kHandleFailed: {
        std::uint32_t handle = 0;
        if (!reader.U32(handle) || reader.Left() != 0) return false;
        std::lock_guard<std::mutex> lock(mutex_);
        auto it = handles_.find(handle);
        if (it != handles_.end()) {
          it->second->failed = true;
          it->second->input.clear();
          it->second->changed.notify_all();
        }
        return true;
      }
      // Every reply starts with its request id; the rest is the body Wait returns. A reply whose
      // Wait already timed out finds no entry, and the connection ends either way.
      case kEnumerateReply:
      case kOpenReply:
      case kWriteReply:
      case kControlReply: {
        std::uint32_t id = 0;
        if (!reader.U32(id)) return false;
        std::vector<std::uint8_t> rest(body.begin() + 4, body.end());
        {
          std::lock_guard<std::mutex> lock(mutex_);
          auto it = pending_.find(id);
          if (it == pending_.end()) return false;  // nobody asked
          if (type == kOpenReply) {
            // The handle's record exists before its first report can arrive.
            std::uint32_t handle = 0;
            BodyReader open(rest);
            if (!open.U32(handle)) return false;
            // Handle 0 means the server refused; a handle id already recorded is a protocol error.
            if (handle != 0) {
              if (handles_.count(handle)) return false;
              handles_[handle] = std::make_shared<HandleState>();
            }
          }
          it->second.done = true;
          it->second.body = std::move(rest);
        }
        replies_.notify_all();
        return true;
      }
      default:
        return false;
    }
  }

  const int fd_;
  std::mutex send_mutex_;
  std::mutex join_mutex_;
  mutable std::mutex mutex_;  // guards everything below and every HandleState
  std::condition_variable replies_;
  std::map<std::uint32_t, Pending> pending_;
  std::map<std::uint32_t, std::shared_ptr<HandleState>> handles_;
  bool dead_ = false;
  std::uint32_t next_request_ = 1;
  std::thread receiver_;
};

namespace {

// Holds a share of its connection, so that object outlives the backend replacing it; on a dead one
// every call fails.
class SocketHidHandle : public HidHandle {
 public:
  SocketHidHandle(std::shared_ptr<ClientConnection> connection, std::shared_ptr<HandleState> state,
                  std::uint32_t id, std::uint16_t vendor, std::uint16_t product)
      : connection_(std::move(connection)), state_(std::move(state)), id_(id), vendor_(vendor), product_(product) {}

  // Close sends the close frame while the record still exists; then the record goes, and later
  // input for the id is dropped.
  ~SocketHidHandle() override {
    Close();
    connection_->ReleaseHandle(id_);
  }

  // Returns once the server has handed the report to the device (true) or
  // found it gone (false).
  bool Write(const HidReport& report) override {
    std::uint32_t request = 0;
    {
      // Held across the checks and the send so a Close on another thread cannot put its close
      // frame before this write; the reply is awaited after releasing it.
      std::lock_guard<std::mutex> order(state_->order);
      {
        std::lock_guard<std::mutex> lock(connection_->Mutex());
        if (state_->failed || state_->closed || connection_->DeadLocked()) return false;
      }
      request = connection_->NextRequest();
      FrameBuilder frame(sim_socket::kWrite);
      frame.U32(request).U32(id_).Report(report);
      if (!connection_->Send(frame)) {
        connection_->Forget(request);
        return false;
      }
    }
    const auto reply = connection_->Wait(request);
    // Only a one-byte body of 1 means delivered; 0, another size or no reply is failure.
    return reply && reply->size() == 1 && (*reply)[0] == 1;
  }

  // A negative timeout waits without limit. Failure or close returns kError at once, whatever is
  // queued.
  HidReadResult Read(HidReport& report, int timeout_ms) override {
    std::unique_lock<std::mutex> lock(connection_->Mutex());
    HandleState& state = *state_;
    auto ready = [&state] { return state.failed || state.closed || !state.input.empty(); };
    if (timeout_ms < 0) {
      state.changed.wait(lock, ready);
    } else {
      state.changed.wait_for(lock, std::chrono::milliseconds(timeout_ms), ready);
    }
    if (state.failed || state.closed) return HidReadResult::kError;
    if (state.input.empty()) return HidReadResult::kTimeout;
    report = state.input.front();
    state.input.pop_front();
    return HidReadResult::kReport;
  }

  // Closing twice does nothing. The local state closes first so blocked reads end at once; the
  // frame goes only to a live connection.
  void Close() override {
    std::lock_guard<std::mutex> order(state_->order);
    bool tell_server;
    {
      std::lock_guard<std::mutex> lock(connection_->Mutex());
      if (state_->closed) return;
      state_->closed = true;
      state_->input.clear();
      state_->changed.notify_all();
      tell_server = !connection_->DeadLocked();
    }
    if (tell_server) {
      FrameBuilder frame(sim_socket::kClose);
      frame.U32(id_);
      connection_->Send(frame);
    }
  }

  std::uint16_t VendorId() const override { return vendor_; }
  std::uint16_t ProductId() const override { return product_; }

 private:
  std::shared_ptr<ClientConnection> connection_;
  std::shared_ptr<HandleState> state_;
  const std::uint32_t id_;
  const std::uint16_t vendor_;
  const std::uint16_t product_;
};

}  // namespace
}  // namespace sim_socket

using sim_socket::BodyReader;
using sim_socket::ClientConnection;
using sim_socket::FrameBuilder;

SimSocketBackend::SimSocketBackend(std::string socket_path) : path_(std::move(socket_path)) {}

// The connection is shut down outside mutex_ so joining its thread does not hold the backend's
// lock.
SimSocketBackend::~SimSocketBackend() {
  std::shared_ptr<ClientConnection> connection;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    connection = std::move(connection_);
  }
  if (connection) connection->Shutdown();
}

// A missing or dead connection is replaced under the lock, so concurrent callers share one
// attempt; null when the server is unreachable, and the next call tries again.
std::shared_ptr<ClientConnection> SimSocketBackend::Current() {
  std::shared_ptr<ClientConnection> old;
  std::shared_ptr<ClientConnection> current;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (connection_ && !connection_->Dead()) return connection_;
    old = std::move(connection_);
    connection_ = ClientConnection::Open(path_);
    current = connection_;
  }
  if (old) old->Shutdown();
  return current;
}

bool SimSocketBackend::Connect() { return Current() != nullptr; }

bool SimSocketBackend::Connected() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return connection_ && !connection_->Dead();
}

// The reply holds a u32 count, then per device vendor, product, a u16 path length and the path;
// any short entry discards the whole list.
std::vector<HidDeviceInfo> SimSocketBackend::Enumerate() {
  const auto connection = Current();
  if (!connection) return {};
  const std::uint32_t request = connection->NextRequest();
  FrameBuilder frame(sim_socket::kEnumerate);
  frame.U32(request);
  const auto reply = connection->Request(frame, request);
  if (!reply) return {};
  BodyReader reader(*reply);
  std::uint32_t count = 0;
  std::vector<HidDeviceInfo> devices;
  if (!reader.U32(count)) return {};
  for (std::uint32_t i = 0; i < count; ++i) {
    HidDeviceInfo info;
    std::uint16_t n = 0;
    if (!reader.U16(info.vendor_id) || !reader.U16(info.product_id) || !reader.U16(n) || !reader.Text(info.path, n)) {
      return {};
    }
    devices.push_back(std::move(info));
  }
  return devices;
}

// Refuses empty or overlong paths before any round trip; the receiving thread recorded the
// handle's state before marking the reply done.
std::unique_ptr<HidHandle> SimSocketBackend::Open(const std::string& path) {
  if (path.empty() || path.size() > sim_socket::kMaxPath) return nullptr;
  const auto connection = Current();
  if (!connection) return nullptr;
  const std::uint32_t request = connection->NextRequest();
  FrameBuilder frame(sim_socket::kOpen);
  frame.U32(request).Text(path);
  const auto reply = connection->Request(frame, request);
  if (!reply) return nullptr;
  BodyReader reader(*reply);
  std::uint32_t handle = 0;
  std::uint16_t vendor = 0;
  std::uint16_t product = 0;
  if (!reader.U32(handle) || !reader.U16(vendor) || !reader.U16(product) || handle == 0) return nullptr;
  auto state = connection->Handle(handle);
  if (!state) return nullptr;
  return std::make_unique<sim_socket::SocketHidHandle>(connection, std::move(state), handle, vendor, product);
}

std::optional<std::string> SimSocketBackend::Control(const std::string& request_text) {
  if (request_text.empty() || request_text.size() > sim_socket::kMaxControlText) return std::nullopt;
  const auto connection = Current();
  if (!connection) return std::nullopt;
  const std::uint32_t request = connection->NextRequest();
  FrameBuilder frame(sim_socket::kControl);
  frame.U32(request).Text(request_text);
  const auto reply = connection->Request(frame, request);
  if (!reply) return std::nullopt;
  return std::string(reply->begin(), reply->end());
}

// In a private folder a fixed name suffices; in the shared /tmp the user id in the name keeps
// users' sockets apart.
std::string DefaultSimSocketPath() {
  if (RuntimeFolderIsPrivate()) return RuntimeFolder() + "/merrow-sim.sock";
  return RuntimeFolder() + "/merrow-" + std::to_string(getuid()) + "-sim.sock";
}

}  // namespace platform
