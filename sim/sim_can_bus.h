#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "sim/sim_can_fault.h"
#include "sim/sim_can_node.h"
#include "sim/sim_module.h"

namespace sim {

struct SimCANBusConfig {
  std::string name = "can";  // unique within a world
  // World modules whose USB host reaches the bus through them (USB modules
  // of product ids 0x502, 0x504 and 0x505; each is the gateway of one bus).
  std::vector<std::string> gateways;
  std::vector<SimCANNodeConfig> nodes;
  bool stamped = false;            // forward in 0x2103 bundles with time stamps
  std::uint32_t stamp_origin = 0;  // the time stamp (ms) at the bus's start
  int bundle_payload = 56;         // most payload bytes of a forwarded bundle, 18 to 508
  std::vector<SimCANFault> faults; // gateway faults
  std::uint32_t seed = 1;          // for gateway faults with a probability
};

// One frame that went on a bus.
struct SimCANTrafficEntry {
  double time_ms = 0;   // platform::MonotonicMs()
  std::string sender;   // the gateway module whose host sent it, or the node
  bool from_host = false;
  SimCANFrame frame;
};

// A simulated CAN bus with its gateways and nodes, run by a thread of its
// own. Every frame a gateway's host sends in a 0x2102 bundle goes on the
// bus; every frame on the bus reaches every node and the host of every
// gateway, except the one that sent it (a module that is both a gateway and
// a node never hears itself). Frames for a host are gathered and forwarded
// in bundles of code 0x2102 (0x2103 with time stamps when stamped), at most
// the configured payload each, while the gateway runs its application.
//
// A bus must go before the modules it uses (SimWorld sees to it). Every
// member function is thread-safe.
class SimCANBus {
 public:
  explicit SimCANBus(std::string name = "can", std::uint32_t seed = 1);
  ~SimCANBus();
  SimCANBus(const SimCANBus&) = delete;
  SimCANBus& operator=(const SimCANBus&) = delete;

  const std::string& Name() const { return name_; }

  // Takes the module's 0x2102 requests through its extension handler.
  // std::invalid_argument for a product id other than 0x502, 0x504, 0x505.
  void AddGateway(SimModule& module);
  void RemoveGateway(const SimModule& module);
  std::vector<std::string> Gateways() const;

  // Fuel and ignition nodes need the module whose state they share
  // (std::invalid_argument without one); other nodes ignore it. Node names
  // are unique on a bus (std::invalid_argument otherwise).
  SimCANNode& AddNode(SimCANNodeConfig config, SimModule* module = nullptr);
  SimCANNode* FindNode(std::string_view name) const;
  SimCANNode& Node(std::size_t index) const;
  std::size_t NodeCount() const;

  // The module leaves the bus: no longer a gateway, and the nodes that share
  // its state fall silent. Once this returns the bus does not touch it.
  void DetachModule(const SimModule& module);

  void SetStamped(bool stamped, std::uint32_t origin = 0);
  void SetBundlePayload(int bytes);  // clamped to 18 ... 508
  void AddFault(const SimCANFault& fault);
  void ClearFaults();

  // Puts a frame on the bus as a node named `sender` would.
  void Inject(const SimCANFrame& frame, const std::string& sender = "test");

  // Every frame that went on the bus (the last 100000), while the log is on
  // (it is by default; a world turns it off with its wire log).
  void SetTrafficLog(bool on);
  std::vector<SimCANTrafficEntry> Traffic() const;
  void ClearTraffic();
  bool WaitForTraffic(const std::function<bool(const std::vector<SimCANTrafficEntry>&)>& pred, int timeout_ms) const;
  // Bundles forwarded to hosts so far, flood copies included.
  int BundlesSent() const;

 private:
  using Clock = std::chrono::steady_clock;
  struct Gateway {
    SimModule* module = nullptr;
    std::string name;
    std::vector<SimCANFrame> outbox;
  };
  struct Sender {
    std::string name;
    const SimModule* module = nullptr;  // the module of the sending gateway or node
    const SimCANNode* node = nullptr;
    bool from_host = false;
  };
  struct Scheduled {
    SimCANNode* node;
    SimCANFrame frame;
  };

  void Run();
  // One round of the bus at `now`: what the hosts sent goes on the bus, then
  // the live frames and answers that are due, and what the hosts are to get
  // is forwarded.
  void RoundLocked(Clock::time_point now);
  void Transmit(const Sender& sender, const SimCANFrame& frame, Clock::time_point now);
  void Schedule(SimCANNode* node, const std::vector<SimCANNode::Outgoing>& frames);
  void Flush(Clock::time_point now);
  Gateway* FindGatewayLocked(const SimModule* module);

  const std::string name_;
  const Clock::time_point start_ = Clock::now();
  std::shared_ptr<SimCANBusSync> sync_;  // its mutex guards every member below

  std::vector<Gateway> gateways_;
  std::vector<std::unique_ptr<SimCANNode>> nodes_;
  std::multimap<Clock::time_point, Scheduled> scheduled_;
  bool stamped_ = false;
  std::uint32_t stamp_origin_ = 0;
  int bundle_payload_ = 56;
  SimCANFaultSet faults_;
  std::mt19937 rng_;
  bool traffic_log_ = true;
  std::deque<SimCANTrafficEntry> traffic_;
  static constexpr std::size_t kTrafficLimit = 100000;
  int bundles_sent_ = 0;

  std::thread thread_;
};

}  // namespace sim
