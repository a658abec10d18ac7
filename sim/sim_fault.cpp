/*
 * Maps each fault kind to its snake_case name and back through one table, and gives the reply
 * deadline for a request code.
 */
#include "sim/sim_fault.h"

#include <array>
#include <utility>

namespace sim {

namespace {

constexpr std::array<std::pair<SimFaultKind, std::string_view>, 13> kNames{{
    {SimFaultKind::kNone, "none"},
    {SimFaultKind::kNoReply, "no_reply"},
    {SimFaultKind::kLateReply, "late_reply"},
    {SimFaultKind::kReplyTwice, "reply_twice"},
    {SimFaultKind::kStatus, "status"},
    {SimFaultKind::kShortReply, "short_reply"},
    {SimFaultKind::kLongReply, "long_reply"},
    {SimFaultKind::kOtherCode, "other_code"},
    {SimFaultKind::kBadLength, "bad_length"},
    {SimFaultKind::kInterleave, "interleave"},
    {SimFaultKind::kBurst, "burst"},
    {SimFaultKind::kUnplug, "unplug"},
    {SimFaultKind::kPowerLoss, "power_loss"},
}};

}  // namespace

// A kind absent from the table yields "none".
std::string_view FaultKindName(SimFaultKind kind) {
  for (const auto& [k, name] : kNames) {
    if (k == kind) return name;
  }
  return "none";
}

// Names must match exactly, case included; an unknown name gives nullopt, while "none" gives
// kNone.
std::optional<SimFaultKind> FaultKindFromName(std::string_view name) {
  for (const auto& [k, n] : kNames) {
    if (n == name) return k;
  }
  return std::nullopt;
}

// 0x0005 gives 200 ms, 0x0100 and 0x00E8 give 500 ms, and every other code 1000 ms.
int ProgramDeadlineMs(int code) {
  switch (code) {
    case 0x0005:
      return 200;
    case 0x0100:
    case 0x00E8:
      return 500;
    default:
      return 1000;
  }
}

}  // namespace sim
