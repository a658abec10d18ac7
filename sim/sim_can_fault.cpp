/*
 * Converts fault kinds to and from their text names, and decides for each occurrence which
 * injected fault in a set applies, updating each fault's seen and applied counters as it goes.
 */
#include "sim/sim_can_fault.h"

#include <array>
#include <utility>

namespace sim {

namespace {

constexpr std::array<std::pair<SimCANFaultKind, std::string_view>, 9> kNames{{
    {SimCANFaultKind::kNone, "none"},
    {SimCANFaultKind::kMissingFrame, "missing_frame"},
    {SimCANFaultKind::kWrongLength, "wrong_length"},
    {SimCANFaultKind::kNoAck, "no_ack"},
    {SimCANFaultKind::kWrongAddress, "wrong_address"},
    {SimCANFaultKind::kForeignChannel, "foreign_channel"},
    {SimCANFaultKind::kMissProbe, "miss_probe"},
    {SimCANFaultKind::kTruncatedBundle, "truncated_bundle"},
    {SimCANFaultKind::kBundleFlood, "bundle_flood"},
}};

}  // namespace

// A kind missing from kNames reads as "none".
std::string_view CANFaultKindName(SimCANFaultKind kind) {
  for (const auto& [k, name] : kNames) {
    if (k == kind) return name;
  }
  return "none";
}

// Exact, case-sensitive match against kNames; an unknown name gives nullopt.
std::optional<SimCANFaultKind> CANFaultKindFromName(std::string_view name) {
  for (const auto& [k, n] : kNames) {
    if (n == name) return k;
  }
  return std::nullopt;
}

bool IsGatewayFault(SimCANFaultKind kind) {
  return kind == SimCANFaultKind::kTruncatedBundle || kind == SimCANFaultKind::kBundleFlood;
}

std::vector<SimCANFault> SimCANFaultSet::Faults() const {
  std::vector<SimCANFault> out;
  for (const auto& a : faults_) out.push_back(a.fault);
  return out;
}

std::optional<SimCANFault> SimCANFaultSet::Take(const std::function<bool(const SimCANFault&)>& matches,
                                                std::mt19937& rng) {
  std::optional<SimCANFault> chosen;
  for (auto& active : faults_) {
    const SimCANFault& f = active.fault;
    if (!matches(f)) continue;
    // A fault that has used up a non-negative count stops counting occurrences altogether.
    if (f.count >= 0 && active.applied >= f.count) continue;
    // Every matching fault still in play counts the occurrence, even after another one was chosen.
    // With skip 2 and count 1, occurrences one and two pass, the third applies, and later ones are
    // ignored.
    if (active.seen++ < f.skip) continue;
    if (chosen) continue;
    if (f.probability < 1.0) {
      std::uniform_real_distribution<double> roll(0.0, 1.0);
      // A failed roll has already spent the occurrence on `seen` but leaves `applied` alone.
      if (roll(rng) >= f.probability) continue;
    }
    ++active.applied;
    chosen = f;
  }
  return chosen;
}

}  // namespace sim
