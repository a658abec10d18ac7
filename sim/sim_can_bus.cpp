/*
 * Simulates a CAN bus that joins simulated nodes and gateway modules. A host's bundle reaches the
 * bus through the gateway module's extension handler, which queues its frames in sync_->from_hosts
 * and runs a round at once. The bus's own thread runs rounds whenever scheduled replies or node
 * live frames fall due. A round transmits the host frames, takes the live frames, sends the due
 * scheduled frames, then flushes each gateway's outbox to its module as unsolicited bundles. All
 * bus state is guarded by sync_->mutex, which the nodes and the handlers share through the shared
 * sync_ object.
 */
#include "sim/sim_can_bus.h"

#include <algorithm>
#include <optional>
#include <stdexcept>

#include "platform/clock.h"
#include "sim/sim_framing.h"

namespace sim {

namespace {

// The frames of a bundle a host sent; unpacking stops at a length nibble
// above 8 or where a frame is cut short.
std::vector<SimCANFrame> UnpackHostBundle(const std::vector<std::uint8_t>& payload) {
  // Each frame is a byte whose low nibble is its length, a little-endian u32 identifier, then that
  // many data bytes. For example, 0x02, four identifier bytes and two data bytes make one 7-byte
  // frame with dlc 2.
  std::vector<SimCANFrame> frames;
  std::size_t p = 0;
  // At least the 5-byte frame head must remain; the frames unpacked before a bad one are kept.
  while (payload.size() - p >= 5) {
    const int n = payload[p] & 0x0F;
    if (n > 8 || payload.size() - p - 5 < static_cast<std::size_t>(n)) break;
    SimCANFrame f;
    f.identifier = GetU32(&payload[p + 1]);
    f.dlc = static_cast<std::uint8_t>(n);
    std::copy_n(payload.begin() + static_cast<std::ptrdiff_t>(p + 5), n, f.data.begin());
    frames.push_back(f);
    p += 5 + static_cast<std::size_t>(n);
  }
  return frames;
}

struct Bundle {
  std::vector<std::uint8_t> payload;
  std::vector<int> commands;
};

// Writes the frame in the host layout (dlc byte, identifier least significant byte first, data)
// and records its command so that faults can be matched per bundle.
void AppendFrame(Bundle& b, const SimCANFrame& f) {
  b.payload.push_back(f.dlc);
  const std::uint32_t id = f.identifier;
  for (int i = 0; i < 4; ++i) b.payload.push_back(static_cast<std::uint8_t>(id >> (8 * i)));
  b.payload.insert(b.payload.end(), f.data.begin(), f.data.begin() + f.DataBytes());
  b.commands.push_back(CANCommandOf(id));
}

}  // namespace

SimCANBus::SimCANBus(std::string name, std::uint32_t seed)
    : name_(std::move(name)), sync_(std::make_shared<SimCANBusSync>()), rng_(seed) {
  // The thread runs from construction until the destructor closes the bus.
  thread_ = std::thread([this] { Run(); });
}

SimCANBus::~SimCANBus() {
  {
    // closed is set under the lock, so Run sees it on waking and exits. The join comes before
    // gateways_ is cleared because Run reads gateways_.
    std::lock_guard<std::mutex> lock(sync_->mutex);
    sync_->closed = true;
    sync_->wake.notify_all();
  }
  thread_.join();
  std::vector<SimModule*> gateways;
  {
    std::lock_guard<std::mutex> lock(sync_->mutex);
    for (const auto& g : gateways_) gateways.push_back(g.module);
    gateways_.clear();
  }
  // A handler still running on a module's thread finds the bus closed.
  for (SimModule* m : gateways) m->SetExtensionHandler({});
}

void SimCANBus::AddGateway(SimModule& module) {
  const std::uint16_t pid = module.ProductId();
  // Only these product ids may be a gateway; any other throws before the bus state changes.
  if (pid != 0x502 && pid != 0x504 && pid != 0x505) {
    throw std::invalid_argument("module " + module.Name() + " cannot be the gateway of a CAN bus");
  }
  std::lock_guard<std::mutex> lock(sync_->mutex);
  // Adding the same module twice returns without installing a second handler.
  if (FindGatewayLocked(&module)) return;
  gateways_.push_back({&module, module.Name(), {}});
  std::shared_ptr<SimCANBusSync> sync = sync_;
  const SimModule* gateway = &module;
  // Runs on the module's thread, without the module's lock. The frames go on
  // the bus within the request, and the answers nodes give at once are on
  // their way to the hosts before it returns, as a real bus answers within
  // a fraction of a millisecond: how soon an answer comes does not hang on
  // when the bus's thread next gets a processor. The bus is alive while it
  // is open, and it closes only under the lock held here.
  module.SetExtensionHandler([this, sync, gateway](const SimMessage& message) {
    // Any other code returns false. A bundle returns true even when it is dropped, in the boot
    // loader or after the bus has closed.
    if (message.code != kCodeCANBundle) return false;
    if (gateway->State() != SimModuleState::kApplication) return true;  // no bus in the boot loader
    std::vector<SimCANFrame> frames = UnpackHostBundle(message.payload);
    std::lock_guard<std::mutex> bus_lock(sync->mutex);
    // A bundle that unpacks to no frames causes no round.
    if (!sync->closed && !frames.empty()) {
      sync->from_hosts.push_back({gateway, std::move(frames)});
      RoundLocked(Clock::now());
      sync->wake.notify_all();  // the thread's next wake-up may have moved
    }
    return true;
  });
}

void SimCANBus::RemoveGateway(const SimModule& module) {
  SimModule* removed = nullptr;
  {
    std::lock_guard<std::mutex> lock(sync_->mutex);
    auto it = std::find_if(gateways_.begin(), gateways_.end(), [&](const Gateway& g) { return g.module == &module; });
    if (it == gateways_.end()) return;
    removed = it->module;
    gateways_.erase(it);
  }
  removed->SetExtensionHandler({});
}

std::vector<std::string> SimCANBus::Gateways() const {
  std::lock_guard<std::mutex> lock(sync_->mutex);
  std::vector<std::string> names;
  for (const auto& g : gateways_) names.push_back(g.name);
  return names;
}

SimCANNode& SimCANBus::AddNode(SimCANNodeConfig config, SimModule* module) {
  // Addresses run from 0 to 15; fuel nodes also need a module.
  if (config.address < 0 || config.address > 15) throw std::invalid_argument("CAN address out of range");
  if (CANNodeKindOf(config.module_class) == SimCANNodeKind::kFuel && module == nullptr) {
    throw std::invalid_argument("the CAN node " + config.name + " needs a module");
  }
  std::lock_guard<std::mutex> lock(sync_->mutex);
  for (const auto& n : nodes_) {
    if (n->Name() == config.name) throw std::invalid_argument("a CAN node named " + config.name + " exists");
  }
  nodes_.push_back(std::make_unique<SimCANNode>(sync_, std::move(config), module));
  // Wakes the thread so that its next wait takes the new node's live frames into account.
  sync_->wake.notify_all();
  return *nodes_.back();
}

SimCANNode* SimCANBus::FindNode(std::string_view name) const {
  std::lock_guard<std::mutex> lock(sync_->mutex);
  for (const auto& n : nodes_) {
    if (n->Name() == name) return n.get();
  }
  return nullptr;
}

SimCANNode& SimCANBus::Node(std::size_t index) const {
  std::lock_guard<std::mutex> lock(sync_->mutex);
  return *nodes_.at(index);
}

std::size_t SimCANBus::NodeCount() const {
  std::lock_guard<std::mutex> lock(sync_->mutex);
  return nodes_.size();
}

void SimCANBus::DetachModule(const SimModule& module) {
  // RemoveGateway takes and releases the lock itself, so it runs before the lock for the nodes is
  // taken.
  RemoveGateway(module);
  std::lock_guard<std::mutex> lock(sync_->mutex);
  for (auto& n : nodes_) n->DetachLocked(&module);
}

void SimCANBus::SetStamped(bool stamped, std::uint32_t origin) {
  std::lock_guard<std::mutex> lock(sync_->mutex);
  stamped_ = stamped;
  stamp_origin_ = origin;
}

void SimCANBus::SetBundlePayload(int bytes) {
  std::lock_guard<std::mutex> lock(sync_->mutex);
  // For example, 10 becomes 18, and anything above kMaxReplyPayload becomes kMaxReplyPayload.
  bundle_payload_ = std::clamp(bytes, 18, kMaxReplyPayload);
}

void SimCANBus::AddFault(const SimCANFault& fault) {
  std::lock_guard<std::mutex> lock(sync_->mutex);
  faults_.Add(fault);
}

void SimCANBus::ClearFaults() {
  std::lock_guard<std::mutex> lock(sync_->mutex);
  faults_.Clear();
}

void SimCANBus::Inject(const SimCANFrame& frame, const std::string& sender) {
  std::lock_guard<std::mutex> lock(sync_->mutex);
  // The injected sender has no module and no node, so every node and every gateway receives the
  // frame, which is logged as not from a host.
  Transmit({sender, nullptr, nullptr, false}, frame, Clock::now());
  sync_->wake.notify_all();  // the thread flushes what the hosts are to get
}

void SimCANBus::SetTrafficLog(bool on) {
  std::lock_guard<std::mutex> lock(sync_->mutex);
  traffic_log_ = on;
  // Turning the log off also drops what it holds.
  if (!on) traffic_.clear();
}

std::vector<SimCANTrafficEntry> SimCANBus::Traffic() const {
  std::lock_guard<std::mutex> lock(sync_->mutex);
  return {traffic_.begin(), traffic_.end()};
}

void SimCANBus::ClearTraffic() {
  std::lock_guard<std::mutex> lock(sync_->mutex);
  traffic_.clear();
}

bool SimCANBus::WaitForTraffic(const std::function<bool(const std::vector<SimCANTrafficEntry>&)>& pred,
                               int timeout_ms) const {
  std::unique_lock<std::mutex> lock(sync_->mutex);
  // The predicate is checked again on each changed notification from a logged Transmit, on a fresh
  // copy of the traffic; when the time runs out with it still false, the result is false.
  return sync_->changed.wait_for(lock, std::chrono::milliseconds(timeout_ms), [&] {
    return pred(std::vector<SimCANTrafficEntry>(traffic_.begin(), traffic_.end()));
  });
}

int SimCANBus::BundlesSent() const {
  std::lock_guard<std::mutex> lock(sync_->mutex);
  return bundles_sent_;
}

SimCANBus::Gateway* SimCANBus::FindGatewayLocked(const SimModule* module) {
  for (auto& g : gateways_) {
    if (g.module == module) return &g;
  }
  return nullptr;
}

// --- the bus's thread --------------------------------------------------------

void SimCANBus::Run() {
  std::unique_lock<std::mutex> lock(sync_->mutex);
  while (!sync_->closed) {
    RoundLocked(Clock::now());

    std::optional<Clock::time_point> next;
    if (!scheduled_.empty()) next = scheduled_.begin()->first;
    for (const auto& node : nodes_) {
      if (const auto t = node->NextLiveLocked(); t && (!next || *t < *next)) next = t;
    }
    // A closed bus loops back to the while check instead of sleeping.
    if (!sync_->from_hosts.empty() || sync_->closed) continue;
    if (next) {
      // Sleeps until the earliest scheduled frame or node live time. Handlers, AddNode and Inject
      // notify wake, so the next due time is worked out again.
      sync_->wake.wait_until(lock, *next);
    } else {
      sync_->wake.wait(lock);
    }
  }
}

void SimCANBus::RoundLocked(Clock::time_point now) {
  // What the hosts sent, in order; a module that is no longer a gateway
  // sent nothing.
  while (!sync_->from_hosts.empty()) {
    SimCANBusSync::HostFrames item = std::move(sync_->from_hosts.front());
    sync_->from_hosts.pop_front();
    const Gateway* g = FindGatewayLocked(item.gateway);
    // Frames from a module removed as a gateway since they were queued are dropped.
    if (g == nullptr) continue;
    // Naming the gateway's module as the sender keeps its frames from going back to that gateway
    // or to nodes on that module.
    const Sender sender{g->name, g->module, nullptr, true};
    for (const auto& frame : item.frames) Transmit(sender, frame, now);
  }

  for (auto& node : nodes_) {
    std::vector<SimCANNode::Outgoing> live;
    node->TakeLiveLocked(now, live);
    Schedule(node.get(), live);
  }

  // Frames due; answers without delay go out in this same round.
  while (!scheduled_.empty() && scheduled_.begin()->first <= now) {
    const Scheduled s = scheduled_.begin()->second;
    scheduled_.erase(scheduled_.begin());
    // A frame whose node is no longer present is dropped.
    if (!s.node->PresentLocked()) continue;
    Transmit({s.node->Name(), s.node->ModuleLocked(), s.node, false}, s.frame, now);
  }

  Flush(now);
}

void SimCANBus::Schedule(SimCANNode* node, const std::vector<SimCANNode::Outgoing>& frames) {
  for (const auto& o : frames) scheduled_.emplace(o.due, Scheduled{node, o.frame});
}

void SimCANBus::Transmit(const Sender& sender, const SimCANFrame& frame, Clock::time_point now) {
  if (traffic_log_) {
    // The traffic log keeps at most kTrafficLimit entries and drops the oldest first.
    traffic_.push_back({platform::MonotonicMs(), sender.name, sender.from_host, frame});
    if (traffic_.size() > kTrafficLimit) traffic_.pop_front();
    sync_->changed.notify_all();
  }

  for (auto& node : nodes_) {
    // A frame reaches neither the node that sent it nor any node or gateway on the sender's
    // module.
    if (node.get() == sender.node) continue;
    if (sender.module != nullptr && node->ModuleLocked() == sender.module) continue;
    std::vector<SimCANNode::Outgoing> replies;
    node->ReceiveLocked(frame, sender.name, now, replies);
    Schedule(node.get(), replies);
  }
  for (auto& g : gateways_) {
    if (g.module == sender.module) continue;
    g.outbox.push_back(frame);
  }
}

void SimCANBus::Flush(Clock::time_point now) {
  // For example, origin 1000 and 250 ms since start_ give 1250; the sum wraps modulo 2^32.
  const auto stamp = static_cast<std::uint32_t>(
      stamp_origin_ + static_cast<std::uint32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(now - start_).count()));
  for (auto& g : gateways_) {
    if (g.outbox.empty()) continue;
    std::vector<SimCANFrame> frames;
    frames.swap(g.outbox);
    // The outbox is emptied even when its frames are not forwarded, so they do not pile up while
    // the module is in its boot loader.
    if (g.module->State() != SimModuleState::kApplication) continue;  // nobody to forward to

    // Pack: the base (stamped), then per frame the stamp byte (stamped), the
    // length byte, the identifier and the data bytes.
    std::vector<Bundle> bundles;
    const std::size_t head = stamped_ ? 4 : 0;
    for (const auto& f : frames) {
      // A stamped frame with 8 data bytes takes 1 + 5 + 8 = 14 bytes. A new bundle starts when the
      // frame would push the payload past bundle_payload_. With 18 and stamping, the 4-byte base
      // plus 14 fits, and the next such frame opens a second bundle.
      const std::size_t size = (stamped_ ? 1u : 0u) + 5u + static_cast<std::size_t>(f.DataBytes());
      if (bundles.empty() || bundles.back().payload.size() + size > static_cast<std::size_t>(bundle_payload_)) {
        bundles.emplace_back();
        if (stamped_) {
          bundles.back().payload.resize(head);
          PutU32(bundles.back().payload, 0, stamp);
        }
      }
      // Each frame's stamp byte is the low byte of the bundle's stamp.
      if (stamped_) bundles.back().payload.push_back(static_cast<std::uint8_t>(stamp));
      AppendFrame(bundles.back(), f);
    }

    const std::uint16_t code = stamped_ ? kCodeCANBundleStamped : kCodeCANBundle;
    for (auto& b : bundles) {
      // One fault at most is taken per bundle: a gateway fault for this gateway or for any
      // gateway, for a command in the bundle or for any command.
      const auto fault = faults_.Take(
          [&](const SimCANFault& f) {
            if (!IsGatewayFault(f.kind)) return false;
            if (!f.gateway.empty() && f.gateway != g.name) return false;
            return f.command < 0 || std::find(b.commands.begin(), b.commands.end(), f.command) != b.commands.end();
          },
          rng_);
      int copies = 0;
      if (fault && fault->kind == SimCANFaultKind::kTruncatedBundle) {
        // A truncation cuts value bytes from the end, 1 when value is negative, and never below
        // empty.
        const std::size_t cut = static_cast<std::size_t>(fault->value >= 0 ? fault->value : 1);
        b.payload.resize(b.payload.size() > cut ? b.payload.size() - cut : 0);
      } else if (fault && fault->kind == SimCANFaultKind::kBundleFlood) {
        // A flood sends value extra copies, or 200 when value is negative.
        copies = fault->value >= 0 ? fault->value : 200;
      }
      // The bundle goes out copies + 1 times, and bundles_sent_ counts every copy.
      g.module->SendUnsolicited(code, b.payload, copies + 1);
      bundles_sent_ += copies + 1;
    }
  }
}

}  // namespace sim
