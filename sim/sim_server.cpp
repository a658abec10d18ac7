/*
 * Serves one simulated world's HID transport to other processes over a Unix stream socket. Start
 * claims a lock file, replaces a socket file left by a server that has gone, binds with user-only
 * permissions and starts AcceptLoop. AcceptLoop polls the listening socket and a wake pipe, reaps
 * finished connections, decides whether an idle server should end, and gives each accepted
 * same-user client a thread running Serve. Serve passes each received frame to Dispatch, which
 * demands a hello first and then enumerates, opens, writes, closes or runs Control, while each
 * open handle has a Pump thread forwarding input reports. Shared lists, flags and counters sit
 * under mutex_; Stop wakes and joins the acceptor, then shuts down and joins every connection
 * before removing the socket.
 */
#include "sim/sim_server.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <limits>
#include <map>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/sim_socket_backend.h"
#include "platform/sim_socket_protocol.h"
#include "sim/sim_fault.h"
#include "sim/sim_scenario.h"

namespace sim {

using nlohmann::json;
using platform::sim_socket::BodyReader;
using platform::sim_socket::FrameBuilder;
namespace proto = platform::sim_socket;

// One opened device handle: id is the number the client uses, closing tells the pump that its read
// ended because a close was asked, and pump is the thread forwarding the handle's input reports.
struct SimServer::ServedHandle {
  std::uint32_t id = 0;
  std::unique_ptr<platform::HidHandle> handle;
  std::atomic<bool> closing{false};
  std::thread pump;
};

// The client's socket is closed only in the destructor, after its thread has been joined;
// send_mutex serializes Send because the connection thread and every pump thread write frames to
// the same fd.
struct SimServer::Connection {
  explicit Connection(int socket) : fd(socket) {}
  ~Connection() { close(fd); }

  // Sends one frame; a client that cannot take it is dropped.
  bool Send(FrameBuilder& frame) {
    std::lock_guard<std::mutex> lock(send_mutex);
    if (platform::sim_socket::SendAll(fd, frame.Frame())) return true;
    // Shutting down both directions makes the connection thread's ReceiveFrame return, so the
    // whole connection winds down; the fd itself stays open until the destructor.
    shutdown(fd, SHUT_RDWR);
    return false;
  }

  const int fd;
  std::mutex send_mutex;
  std::thread thread;
  std::atomic<bool> device_client{false};  // has listed or opened a device
  // Set by Serve as its last step, so that AcceptLoop can reap the connection and join its thread.
  std::atomic<bool> finished{false};
  // Touched by the connection's thread only.
  bool greeted = false;
  // Keyed by handle id; touched only by the connection thread, so no lock guards it.
  std::map<std::uint32_t, std::unique_ptr<ServedHandle>> handles;
};

SimServer::SimServer(SimWorld& world, SimServerOptions options) : world_(world), options_(std::move(options)) {}

SimServer::~SimServer() { Stop(); }

bool SimServer::Start(std::string* error) {
  std::lock_guard<std::mutex> stop_lock(stop_mutex_);
  if (started_) {
    if (error != nullptr) *error = "the server is running";
    return false;
  }
  // Closes whatever descriptors were opened so far and resets them to -1; it does not unlink the
  // socket, so each failure after bind unlinks it first.
  const auto fail = [&](const std::string& why) {
    if (error != nullptr) *error = why;
    if (listen_fd_ >= 0) close(listen_fd_);
    if (lock_fd_ >= 0) close(lock_fd_);
    listen_fd_ = lock_fd_ = -1;
    return false;
  };
  path_ = options_.socket_path.empty() ? platform::DefaultSimSocketPath() : options_.socket_path;
  // The memcpy into sun_path below relies on this bound.
  if (path_.empty() || path_.size() > proto::kMaxSocketPath) return fail("socket path too long: " + path_);

  // The lock beside the socket tells a live server from a file left behind.
  lock_fd_ = open((path_ + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (lock_fd_ < 0) return fail("cannot open " + path_ + ".lock: " + std::strerror(errno));
  // A non-blocking exclusive lock makes a second server on the same path fail at once; the lock
  // lasts while lock_fd_ stays open, until Stop or a failure.
  if (flock(lock_fd_, LOCK_EX | LOCK_NB) != 0) return fail("a simulator already serves " + path_);
  struct stat info {};
  // lstat does not follow links, so a symbolic link at the path counts as something other than a
  // socket.
  if (lstat(path_.c_str(), &info) == 0) {
    if (!S_ISSOCK(info.st_mode)) return fail(path_ + " exists and is not a socket");
    // A socket file that still accepts a connection has a live server behind it; only one that
    // refuses is removed.
    const int probe = proto::ConnectLocal(path_);
    if (probe >= 0) {
      close(probe);
      return fail("a simulator already serves " + path_);
    }
    unlink(path_.c_str());  // left by a server that has gone
  }

  listen_fd_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listen_fd_ < 0) return fail(std::string("socket: ") + std::strerror(errno));
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::memcpy(address.sun_path, path_.data(), path_.size());
  // With umask 0177, bind creates the socket file as mode 0600, so no other user can connect
  // before the chmod below.
  const mode_t old_mask = umask(0177);  // the file is born readable and writable by the user only
  const int bound = bind(listen_fd_, reinterpret_cast<const sockaddr*>(&address), sizeof(address));
  // errno is saved right after bind so the message reports bind's failure.
  const int bind_errno = errno;
  umask(old_mask);
  if (bound != 0) return fail("cannot bind " + path_ + ": " + std::strerror(bind_errno));
  // The stat records the socket's inode, which Stop compares before unlinking.
  if (chmod(path_.c_str(), 0600) != 0 || listen(listen_fd_, 16) != 0 || stat(path_.c_str(), &info) != 0) {
    const std::string why = std::strerror(errno);
    unlink(path_.c_str());
    return fail("cannot listen on " + path_ + ": " + why);
  }
  socket_inode_ = info.st_ino;
  // Non-blocking, so Wake never blocks on a full pipe and the acceptor's drain loop ends once the
  // pipe is empty.
  if (pipe2(wake_, O_CLOEXEC | O_NONBLOCK) != 0) {
    unlink(path_.c_str());
    return fail(std::string("pipe: ") + std::strerror(errno));
  }
  {
    std::lock_guard<std::mutex> lock(mutex_);
    started_ = true;
    stopping_ = false;
    ended_ = false;
    had_device_client_ = false;
    started_at_ = std::chrono::steady_clock::now();
    // Idle time counts from the start, so a server no client ever reaches can still end.
    idle_since_ = started_at_;
  }
  acceptor_ = std::thread([this] { AcceptLoop(); });
  return true;
}

// Returns at once when not started, which makes repeated calls and the destructor harmless. After
// AcceptLoop has ended on its own, started_ is still true, so this still cleans up. The acceptor
// is joined before the list is taken, so no connection can be added afterwards.
void SimServer::Stop() {
  std::lock_guard<std::mutex> stop_lock(stop_mutex_);
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!started_) return;
    stopping_ = true;
  }
  Wake();
  if (acceptor_.joinable()) acceptor_.join();
  std::list<std::unique_ptr<Connection>> connections;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    connections.swap(connections_);
  }
  // Shutting down every socket ends each Serve's ReceiveFrame; each thread then closes its handles
  // and joins their pumps before it can be joined here.
  for (auto& c : connections) shutdown(c->fd, SHUT_RDWR);
  for (auto& c : connections) {
    if (c->thread.joinable()) c->thread.join();
  }
  connections.clear();

  close(listen_fd_);
  listen_fd_ = -1;
  struct stat info {};
  // Removes the file only if it is still this server's socket, not one another server has since
  // bound at the same path.
  if (stat(path_.c_str(), &info) == 0 && info.st_ino == socket_inode_) unlink(path_.c_str());
  close(lock_fd_);
  lock_fd_ = -1;
  close(wake_[0]);
  close(wake_[1]);
  wake_[0] = wake_[1] = -1;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    started_ = false;
    ended_ = true;
  }
  ended_cv_.notify_all();
}

// A negative timeout waits without limit.
bool SimServer::WaitUntilEnded(int timeout_ms) {
  std::unique_lock<std::mutex> lock(mutex_);
  if (timeout_ms < 0) {
    ended_cv_.wait(lock, [this] { return ended_; });
    return true;
  }
  return ended_cv_.wait_for(lock, std::chrono::milliseconds(timeout_ms), [this] { return ended_; });
}

// Connections already finished but not yet reaped are left out, so they do not count against
// kMaxClients.
int SimServer::ClientCount() const {
  std::lock_guard<std::mutex> lock(mutex_);
  int count = 0;
  for (const auto& c : connections_) {
    if (!c->finished.load()) ++count;
  }
  return count;
}

std::uint64_t SimServer::InputReportsSent() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return input_sent_;
}

bool SimServer::WaitForInputSent(std::uint64_t count, int timeout_ms) const {
  std::unique_lock<std::mutex> lock(mutex_);
  return input_cv_.wait_for(lock, std::chrono::milliseconds(timeout_ms), [&] { return input_sent_ >= count; });
}

// A failed write is ignored: a pipe too full to take another byte already wakes poll.
void SimServer::Wake() {
  const std::uint8_t byte = 1;
  if (wake_[1] >= 0) {
    [[maybe_unused]] const ssize_t written = write(wake_[1], &byte, 1);
  }
}

// Caller holds mutex_. Example with idle_grace_ms 1000 and first_program_ms 60000: the last
// connection leaves 5 s after start, no device client yet, so end_at = max(6 s, 60 s) = 60 s and
// wait_ms is 55000. Had a device client been served, end_at would be 6 s.
bool SimServer::IdleEndLocked(int& wait_ms) {
  wait_ms = -1;
  if (!connections_.empty()) {
    idle_since_.reset();
    return false;
  }
  const auto now = std::chrono::steady_clock::now();
  if (!idle_since_) idle_since_ = now;
  auto end_at = *idle_since_ + std::chrono::milliseconds(options_.idle_grace_ms);
  if (!had_device_client_) {
    end_at = std::max(end_at, started_at_ + std::chrono::milliseconds(options_.first_program_ms));
  }
  if (now >= end_at) return true;
  // Rounding up keeps poll from waking just before the deadline and going round again with nothing
  // to do.
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(end_at - now).count();
  wait_ms = static_cast<int>(std::min<std::int64_t>(left, std::numeric_limits<int>::max()));
  return false;
}

void SimServer::AcceptLoop() {
  // How long poll waits: for ever, unless an idle server's end is due.
  int wait_ms = options_.exit_when_idle ? 0 : -1;
  for (;;) {
    pollfd fds[2] = {{listen_fd_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
    // Any poll failure other than EINTR ends the acceptor; the socket stays until Stop.
    if (poll(fds, 2, wait_ms) < 0) {
      if (errno == EINTR) continue;
      {
        std::lock_guard<std::mutex> lock(mutex_);
        ended_ = true;  // nothing more can be served; Stop cleans up
      }
      ended_cv_.notify_all();
      return;
    }
    // Every queued byte is read so the pipe does not keep poll waking.
    if (fds[1].revents != 0) {
      std::uint8_t drain[64];
      while (read(wake_[0], drain, sizeof(drain)) > 0) {
      }
    }
    // A client knocking is served, whatever time it is.
    const bool arriving = (fds[0].revents & POLLIN) != 0;
    std::list<std::unique_ptr<Connection>> finished;
    bool end = false;
    wait_ms = -1;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      for (auto it = connections_.begin(); it != connections_.end();) {
        if ((*it)->finished.load()) {
          finished.push_back(std::move(*it));
          it = connections_.erase(it);
        } else {
          ++it;
        }
      }
      // Only reaped connections matter here: while any connection is open, IdleEndLocked never
      // ends the server.
      for (const auto& c : finished) had_device_client_ = had_device_client_ || c->device_client.load();
      if (stopping_) {
        end = true;
      } else if (options_.exit_when_idle && !arriving && IdleEndLocked(wait_ms)) {
        ended_ = true;
        end = true;
      }
    }
    // Joined after mutex_ is released; the Connection destructor then closes the socket.
    for (auto& c : finished) c->thread.join();
    finished.clear();
    if (end) {
      ended_cv_.notify_all();
      return;
    }
    if (!arriving) continue;

    // A refused client leaves the server as it was: the next round looks
    // at once whether it is time to end.
    if (options_.exit_when_idle) wait_ms = 0;
    const int fd = accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    ucred peer{};
    socklen_t size = sizeof(peer);
    // A client of another user, or one beyond kMaxClients live connections, is closed without a
    // reply.
    if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0 || peer.uid != geteuid() ||
        ClientCount() >= kMaxClients) {
      close(fd);
      continue;
    }
    // A client that stops reading makes Send fail after kSendTimeoutMs, which drops it instead of
    // blocking a thread.
    platform::sim_socket::SetSendTimeout(fd, kSendTimeoutMs);
    auto connection = std::make_unique<Connection>(fd);
    Connection* raw = connection.get();
    // The raw pointer stays valid because the Connection is destroyed only after this thread has
    // been joined.
    connection->thread = std::thread([this, raw] { Serve(*raw); });
    std::lock_guard<std::mutex> lock(mutex_);
    connections_.push_back(std::move(connection));
    // Busy again: the grace starts anew once this connection has gone too.
    idle_since_.reset();
    wait_ms = -1;
  }
}

// The loop ends on anything but a whole frame, or when Dispatch refuses one; handles are closed,
// joining their pumps, before finished is set, so no pump outlives the Connection.
void SimServer::Serve(Connection& connection) {
  std::uint8_t type = 0;
  std::vector<std::uint8_t> body;
  while (proto::ReceiveFrame(connection.fd, proto::kMaxClientBody, type, body) == proto::ReceiveResult::kFrame) {
    if (!Dispatch(connection, type, body)) break;
  }
  while (!connection.handles.empty()) CloseHandle(connection, connection.handles.begin()->first);
  shutdown(connection.fd, SHUT_RDWR);
  connection.finished = true;
  // Lets AcceptLoop reap this connection and recompute the idle deadline without waiting.
  Wake();
}

// closing is set before Close so the pump, whose read then fails, sends no kHandleFailed; the pump
// is joined before the erase because it uses served.
void SimServer::CloseHandle(Connection& connection, std::uint32_t id) {
  auto it = connection.handles.find(id);
  if (it == connection.handles.end()) return;
  ServedHandle& served = *it->second;
  served.closing = true;
  served.handle->Close();  // ends the pump's read
  if (served.pump.joinable()) served.pump.join();
  connection.handles.erase(it);
}

void SimServer::Pump(Connection& connection, ServedHandle& served) {
  platform::HidReport report{};
  for (;;) {
    // A timeout of -1 blocks until a report arrives or the handle fails or closes.
    const platform::HidReadResult result = served.handle->Read(report, -1);
    if (result == platform::HidReadResult::kTimeout) continue;
    if (result == platform::HidReadResult::kError) break;
    FrameBuilder frame(proto::kInput);
    frame.U32(served.id).Report(report);
    // A failed send means the connection is going down, so the pump stops silently.
    if (!connection.Send(frame)) return;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      ++input_sent_;
    }
    input_cv_.notify_all();
  }
  // The read failed without a close being asked, so the client is told the handle is gone.
  if (!served.closing.load()) {
    FrameBuilder frame(proto::kHandleFailed);
    frame.U32(served.id);
    connection.Send(frame);
  }
}

// Returning false ends the connection. The hello body must be exactly 6 bytes: the 4-byte magic
// and a 2-byte version, both matching.
bool SimServer::Dispatch(Connection& connection, std::uint8_t type, const std::vector<std::uint8_t>& body) {
  BodyReader reader(body);
  if (!connection.greeted) {
    std::uint8_t magic[4];
    std::uint16_t version = 0;
    if (type != proto::kHello || body.size() != 6 || !reader.Bytes(magic, 4) || !reader.U16(version) ||
        std::memcmp(magic, proto::kMagic, 4) != 0 || version != proto::kVersion) {
      return false;
    }
    connection.greeted = true;
    FrameBuilder reply(proto::kHelloReply);
    reply.Bytes(proto::kMagic, 4).U16(proto::kVersion);
    return connection.Send(reply);
  }

  std::uint32_t request = 0;
  switch (type) {
    case proto::kEnumerate: {
      if (body.size() != 4 || !reader.U32(request)) return false;
      connection.device_client = true;
      const auto devices = world_.Transport()->Enumerate();
      FrameBuilder reply(proto::kEnumerateReply);
      // Reply layout: request id, device count, then for each device its vendor, product, path
      // length and path.
      reply.U32(request).U32(static_cast<std::uint32_t>(devices.size()));
      for (const auto& d : devices) {
        reply.U16(d.vendor_id).U16(d.product_id).U16(static_cast<std::uint16_t>(d.path.size())).Text(d.path);
      }
      return connection.Send(reply);
    }
    case proto::kOpen: {
      // The body is a 4-byte request id followed by a path of 1 to kMaxPath bytes.
      if (body.size() < 5 || body.size() > 4 + proto::kMaxPath || !reader.U32(request)) return false;
      connection.device_client = true;
      const std::string path = reader.Rest();
      auto handle = world_.Transport()->Open(path);
      FrameBuilder reply(proto::kOpenReply);
      if (!handle) {
        // A failed open answers with handle id 0 and zero vendor and product; 0 is never given as
        // a handle id.
        reply.U32(request).U32(0).U16(0).U16(0);
        return connection.Send(reply);
      }
      std::uint32_t id = next_handle_.fetch_add(1);
      // Skips 0 when the counter wraps round.
      if (id == 0) id = next_handle_.fetch_add(1);
      auto served = std::make_unique<ServedHandle>();
      served->id = id;
      reply.U32(request).U32(id).U16(handle->VendorId()).U16(handle->ProductId());
      served->handle = std::move(handle);
      // The reply leaves before the first input report can.
      const bool sent = connection.Send(reply);
      ServedHandle* raw = served.get();
      served->pump = std::thread([this, &connection, raw] { Pump(connection, *raw); });
      // The handle is stored even when the reply failed, so Serve's cleanup still closes it and
      // joins its pump.
      connection.handles[id] = std::move(served);
      return sent;
    }
    case proto::kWrite: {
      std::uint32_t id = 0;
      platform::HidReport report{};
      // The body is exactly a 4-byte request id, a 4-byte handle id and one report.
      if (body.size() != 8 + platform::kHidReportSize || !reader.U32(request) || !reader.U32(id) ||
          !reader.Report(report)) {
        return false;
      }
      auto it = connection.handles.find(id);
      if (it == connection.handles.end()) return false;  // not this client's handle
      const bool written = it->second->handle->Write(report);
      FrameBuilder reply(proto::kWriteReply);
      reply.U32(request).U8(written ? 1 : 0);
      return connection.Send(reply);
    }
    case proto::kClose: {
      std::uint32_t id = 0;
      if (body.size() != 4 || !reader.U32(id)) return false;
      // Closing a handle the client does not hold ends the connection; a close gets no reply.
      if (!connection.handles.count(id)) return false;
      CloseHandle(connection, id);
      return true;
    }
    case proto::kControl: {
      // The body is a 4-byte request id followed by 1 to kMaxControlText bytes of JSON.
      if (body.size() < 5 || body.size() > 4 + proto::kMaxControlText || !reader.U32(request)) return false;
      const std::string answer = Control(reader.Rest());
      FrameBuilder reply(proto::kControlReply);
      reply.U32(request).Text(answer);
      return connection.Send(reply);
    }
    default:
      return false;
  }
}

namespace {

// Takes a JSON integer or a string in any base stoll accepts with base 0: "0x10" is 16 and "16" is
// 16, but "12ms" stops after 2 of 4 characters and is refused. Floats and out-of-range strings are
// refused too.
std::int64_t Number(const json& request, const char* key) {
  if (!request.contains(key)) throw std::invalid_argument(std::string("missing \"") + key + "\"");
  const json& j = request.at(key);
  if (j.is_number_integer()) return j.get<std::int64_t>();
  if (j.is_string()) {
    const std::string s = j.get<std::string>();
    try {
      std::size_t used = 0;
      const long long v = std::stoll(s, &used, 0);
      if (used == s.size()) return v;
    } catch (const std::exception&) {
    }
  }
  throw std::invalid_argument(std::string("\"") + key + "\" is not an integer");
}

// Upper-case pairs separated by spaces: {0x44, 0x00, 0x0A} gives "44 00 0A".
std::string HexBytes(const std::vector<std::uint8_t>& bytes) {
  std::string out;
  out.reserve(bytes.size() * 3);
  char digits[4];
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    std::snprintf(digits, sizeof(digits), "%02X", bytes[i]);
    if (i > 0) out += ' ';
    out += digits;
  }
  return out;
}

const char* StateName(SimModuleState state) {
  switch (state) {
    case SimModuleState::kApplication:
      return "application";
    case SimModuleState::kBootLoader:
      return "boot_loader";
    case SimModuleState::kAbsent:
      return "absent";
  }
  // Reached only for a value outside the enumerators.
  return "absent";
}

json LogJson(const std::vector<SimRequestRecord>& log) {
  json out = json::array();
  for (const auto& r : log) {
    out.push_back({{"time_ms", r.time_ms},
                   {"handle", r.handle},
                   {"boot_loader", r.boot_loader},
                   {"code", r.code},
                   {"length_field", r.length_field},
                   {"payload_size", r.payload_size},
                   {"address", r.address},
                   {"length", r.length},
                   {"argument", r.argument},
                   {"status", r.status},
                   {"answered", r.answered},
                   {"fault", std::string(FaultKindName(r.fault))}});
  }
  return out;
}

}  // namespace

// Every failure, including a parse error or an unusable fault object, becomes {"ok": false,
// "error": ...}; dumping with replace keeps invalid UTF-8 from throwing.
std::string SimServer::Control(const std::string& text) {
  json answer;
  try {
    const json request = json::parse(text);
    if (!request.is_object() || !request.contains("request") || !request.at("request").is_string()) {
      throw std::invalid_argument("expected an object with a \"request\" name");
    }
    const std::string what = request.at("request").get<std::string>();
    // The only request that needs no "module" key.
    if (what == "modules") {
      json modules = json::array();
      for (std::size_t i = 0; i < world_.ModuleCount(); ++i) {
        const SimModule& m = world_.Module(i);
        modules.push_back({{"name", m.Name()}, {"product_id", m.ProductId()}, {"state", StateName(m.State())}});
      }
      return json{{"ok", true}, {"modules", modules}}.dump(-1, ' ', false, json::error_handler_t::replace);
    }
    if (!request.contains("module") || !request.at("module").is_string()) {
      throw std::invalid_argument("missing \"module\"");
    }
    const std::string name = request.at("module").get<std::string>();
    SimModule* module = world_.Find(name);
    if (module == nullptr) throw std::invalid_argument("no module named " + name);
    if (what == "fault") {
      if (!request.contains("fault")) throw std::invalid_argument("missing \"fault\"");
      module->AddFault(FaultFromJson(request.at("fault")));
      answer = {{"ok", true}};
    } else if (what == "clear_faults") {
      module->ClearFaults();
      answer = {{"ok", true}};
    } else if (what == "unplug") {
      module->Unplug();
      answer = {{"ok", true}};
    } else if (what == "replug") {
      module->Replug();
      answer = {{"ok", true}};
    } else if (what == "power_cycle") {
      const std::int64_t off = request.contains("off_ms") ? Number(request, "off_ms") : 0;
      // off_ms is limited to 0 through 600000.
      if (off < 0 || off > 600000) throw std::invalid_argument("off_ms outside 0 to 600000");
      module->PowerCycle(static_cast<int>(off));
      answer = {{"ok", true}};
    } else if (what == "log") {
      answer = {{"ok", true}, {"log", LogJson(module->Log())}};
    } else if (what == "memory" || what == "flash") {
      const std::int64_t address = Number(request, "address");
      const std::int64_t length = Number(request, "length");
      const std::int64_t size = what == "memory" ? kMemorySize : kFlashSize;
      // Writing the check as length > size - address avoids overflowing address + length; address
      // size - 1 with length 1 passes, while length 2 fails.
      if (address < 0 || length < 1 || address >= size || length > size - address) {
        throw std::invalid_argument(what + " range outside 0 to " + std::to_string(size));
      }
      const auto bytes = what == "memory"
                             ? module->ReadMemory(static_cast<std::uint32_t>(address), static_cast<std::size_t>(length))
                             : module->ReadFlash(static_cast<std::uint32_t>(address), static_cast<std::size_t>(length));
      answer = {{"ok", true}, {"address", address}, {"bytes", HexBytes(bytes)}};
    } else {
      throw std::invalid_argument("unknown request \"" + what + "\"");
    }
  } catch (const std::exception& e) {
    answer = {{"ok", false}, {"error", e.what()}};
  }
  return answer.dump(-1, ' ', false, json::error_handler_t::replace);
}

}  // namespace sim
