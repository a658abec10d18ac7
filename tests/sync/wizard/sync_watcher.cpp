// The second program of the two-program test: it reaches the shared
// simulator (MERROW_SIM_SOCKET) with a device manager of its own, runs
// discovery passes back to back and reads live channel data from the
// primary fuel module every 50 ms through its driver, as a running Merrow
// would while Tavrel rewrites that module.
//
// Prints "ready" once a read has succeeded, and "read again" at the first
// read that succeeds after the primary came back from its boot loader.
// On "quit" (its input) prints
// "seen LIST;LIST;... after N": each list of connected module kinds that
// differed from the one before, and the reads that succeeded after the
// primary came back from its boot loader; then ends.

#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <iostream>
#include <memory>
#include <string>

#include "device/discovery/device_manager.h"
#include "device/drivers/kor5.h"
#include "platform/main_thread.h"
#include "sim/sim_world.h"

namespace {

using Clock = std::chrono::steady_clock;

std::string Kinds(device::TDeviceIDList& list) {
  std::string out;
  list.Lock();
  for (int i = 0; i < list.Count(); ++i) {
    if (i > 0) out += ',';
    out += std::to_string(static_cast<int>(list.Get(i)->Kind()));
  }
  list.Unlock();
  return out;
}

bool QuitAsked() {
  pollfd p{0, POLLIN, 0};
  if (poll(&p, 1, 0) != 1) return false;
  char buffer[64];
  return read(0, buffer, sizeof buffer) >= 0;  // any line, or the end of input
}

}  // namespace

int main() {
  platform::ScopedQueueExecutor executor;
  const auto world = sim::StartProgramSimulator();
  if (world) {
    std::cout << "no shared simulator" << std::endl;
    return 1;
  }
  auto manager = std::make_unique<device::TDevManager>();
  const device::TDeviceID primary(nullptr, 0, device::TDeviceInterface::kAny, device::TDeviceKind::kPrimaryFuel);
  std::string seen;
  std::string last = "-";
  bool ready = false;
  bool boot_seen = false;
  bool back = false;
  int after = 0;
  auto next_read = Clock::now();
  const auto deadline = Clock::now() + std::chrono::seconds(120);
  while (!QuitAsked() && Clock::now() < deadline) {
    manager->Enumerate();
    executor->ProcessUntil([&] { return !manager->Running(); }, 30000);
    const std::string kinds = Kinds(manager->ModuleIDs());
    if (kinds != last) seen += (seen.empty() ? "" : ";") + std::string("[") + kinds + "]";
    last = kinds;
    if (kinds.find('4') != std::string::npos) boot_seen = true;
    if (boot_seen && kinds.find('1') != std::string::npos) back = true;
    if (Clock::now() < next_read) continue;
    next_read = Clock::now() + std::chrono::milliseconds(50);
    auto* driver = dynamic_cast<device::TKor5*>(manager->GetDriver(primary));
    if (driver == nullptr) continue;
    const std::uint8_t ids[1] = {28};
    std::uint8_t reply[8] = {};
    if (driver->ReadChannelData(1, ids, 2, reply) != 0) continue;
    if (!ready) {
      ready = true;
      std::cout << "ready" << std::endl;
    }
    if (back && ++after == 1) std::cout << "read again" << std::endl;
  }
  std::cout << "seen " << seen << " after " << after << std::endl;
  manager.reset();
  executor->ProcessPending();
  return 0;
}
