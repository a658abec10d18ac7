#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

namespace sim {

// What goes wrong on a simulated CAN bus. Node faults touch the reply
// frames a node sends for one request (or one of its live frames); gateway
// faults touch the bundles a gateway forwards to its host.
enum class SimCANFaultKind {
  kNone,
  // Node faults.
  kMissingFrame,    // reply frame `frame` is not sent (default: the last)
  kWrongLength,     // reply frame `frame` (default: the last) carries the data
                    // length `value`, 0 to 15 (default: one less than right,
                    // 1 for an empty frame)
  kNoAck,           // reply frame `frame` lacks the acknowledge bit (default:
                    // every frame of the reply)
  kWrongAddress,    // a write reply (0x104, 0x106) echoes the address plus
                    // `value` (default 1)
  kForeignChannel,  // a channel data reply (0x21) begins with a frame of the
                    // channel id `value`, which was not asked for (default:
                    // the first id of the module's channel table not asked)
  kMissProbe,       // the node does not answer the discovery probe
  // Gateway faults.
  kTruncatedBundle,  // the bundle lacks its last `value` bytes (default 1)
  kBundleFlood,      // the bundle is followed by `value` copies (default 200)
};

std::string_view CANFaultKindName(SimCANFaultKind kind);
std::optional<SimCANFaultKind> CANFaultKindFromName(std::string_view name);
bool IsGatewayFault(SimCANFaultKind kind);

// One fault injected into a node or a gateway. It applies to the
// occurrences it matches: for a node fault the requests of `command` (every
// request when -1; the probe for kMissProbe; live frames only when 0x2B is
// named), for a gateway fault the bundles that carry a frame of `command`
// (every bundle when -1) sent through `gateway` (every gateway when empty).
// It passes over the first `skip` of them, then applies to each further one
// with `probability` until it has applied `count` times (without end when
// count is negative). A value or frame of -1 means the kind's default.
struct SimCANFault {
  SimCANFaultKind kind = SimCANFaultKind::kNone;
  int command = -1;
  std::string gateway;
  int skip = 0;
  int count = 1;
  double probability = 1.0;
  int frame = -1;
  int value = -1;

  static SimCANFault Make(SimCANFaultKind kind, int command = -1, int count = 1, int value = -1, int frame = -1) {
    SimCANFault f;
    f.kind = kind;
    f.command = command;
    f.count = count;
    f.value = value;
    f.frame = frame;
    return f;
  }
  // The node misses the next n probes.
  static SimCANFault MissProbes(int n) { return Make(SimCANFaultKind::kMissProbe, -1, n); }
  // The node misses each probe with the probability p, without end.
  static SimCANFault MissProbesAtRandom(double p) {
    SimCANFault f = Make(SimCANFaultKind::kMissProbe, -1, -1);
    f.probability = p;
    return f;
  }
};

// The faults of one node or of one bus's gateways, with what each has seen
// and applied. Not locked: its owner's lock guards it.
class SimCANFaultSet {
 public:
  void Add(const SimCANFault& fault) { faults_.push_back({fault, 0, 0}); }
  void Clear() { faults_.clear(); }
  bool Empty() const { return faults_.empty(); }
  std::vector<SimCANFault> Faults() const;

  // The fault that applies to this occurrence, if any: every fault that
  // `matches` it counts the occurrence; the first one past its skip and its
  // roll applies.
  std::optional<SimCANFault> Take(const std::function<bool(const SimCANFault&)>& matches, std::mt19937& rng);

 private:
  struct Active {
    SimCANFault fault;
    int seen = 0;
    int applied = 0;
  };
  std::vector<Active> faults_;
};

}  // namespace sim
