#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace sim {

// What goes wrong with the reply to a request.
enum class SimFaultKind {
  kNone,
  kNoReply,     // the request is carried out, its reply is lost
  kLateReply,   // the reply leaves delay_ms late (default: after the program's deadline)
  kReplyTwice,  // the reply is sent twice, with two tags
  kStatus,      // refused: status byte `value` (default 1), nothing carried out;
                // answers without a status byte are not changed
  kShortReply,  // the reply lacks its last `value` bytes (default 1)
  kLongReply,   // the reply carries `value` (default 1) zero bytes more
  kOtherCode,   // the reply carries the code `value`
  kBadLength,   // the reply's first report carries the length field `value` (3 or 513)
  kInterleave,  // the reply and a copy under another tag, their reports alternating
  kBurst,       // the reply sent `value` times (default 40), each under its own tag
  kUnplug,      // no reply; the device is unplugged, and plugged again after
                // delay_ms when that is above 0
  kPowerLoss,   // power fails during the request: a flash write or sector erase
                // is carried out only over its first `value` bytes, other
                // requests not at all; no reply, the device disappears and
                // after delay_ms the module comes back in its boot loader with
                // its flash as the cut left it
};

std::string_view FaultKindName(SimFaultKind kind);
std::optional<SimFaultKind> FaultKindFromName(std::string_view name);

// A fault injected into the replies of one module. It applies to requests of
// `code` (every code when -1): it passes over the first `skip` of them, then
// applies to each further one with `probability` until it has applied
// `count` times (without end when count is negative).
struct SimFault {
  SimFaultKind kind = SimFaultKind::kNone;
  int code = -1;
  int skip = 0;
  int count = 1;
  double probability = 1.0;
  int value = 0;
  int delay_ms = 0;

  // The k-th request of `code` (counted from 0) is refused with status 1:
  // an erase or a flash write refused at block k.
  static SimFault RefuseAt(int code, int k) {
    SimFault f;
    f.kind = SimFaultKind::kStatus;
    f.code = code;
    f.skip = k;
    f.value = 1;
    return f;
  }
  static SimFault Make(SimFaultKind kind, int code, int count = 1, int value = 0) {
    SimFault f;
    f.kind = kind;
    f.code = code;
    f.count = count;
    f.value = value;
    return f;
  }
};

// Checks a test can turn on; each refuses the request with status 1.
struct SimStrictChecks {
  bool commit_requires_prepare = false;  // 0x5000 without a 0x5001 accepted before it
  bool map_write_bracketed = false;      // a memory write into the map outside 0x5002 ... 0x5003
  bool flash_requires_erase = false;     // programming a flash bit from 0 to 1
  static SimStrictChecks All() { return {true, true, true}; }
  bool operator==(const SimStrictChecks&) const = default;
};

// How a module moves between its application and its boot loader.
struct SimBootBehaviour {
  int leave_delay_ms = 20;          // from the reply to the boot request to the device leaving
  bool boot_loader_appears = true;  // false: the boot loader never appears
  int boot_appear_delay_ms = 0;     // from the application leaving to the boot loader appearing
  int main_leave_delay_ms = 20;     // from the reply to the main request to the boot loader leaving
  bool main_returns = true;         // false: the application does not come back
  int main_appear_delay_ms = 0;     // from the boot loader leaving to the application appearing
  bool operator==(const SimBootBehaviour&) const = default;
};

// Reply deadlines the program keeps, by request code: 200 ms for channel
// data, 500 ms for the program id and the error log, 1000 ms for the rest.
int ProgramDeadlineMs(int code);

}  // namespace sim
