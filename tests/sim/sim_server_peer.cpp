// The second program of the shared simulator's tests. It reaches the
// simulator as a program does (MERROW_SIM_SOCKET), takes one command per line
// on its input and answers each with one line:
//
//   list                          -> "devices N PATH..."
//   open-hid PATH                 -> "ok" | "fail"          (one raw handle)
//   read-hid TIMEOUT_MS           -> "report CODE MS" | "timeout MS" | "error MS"
//   write-memory PID ADDR HEX...  -> "result R"             (through TUSB and the driver)
//   read-memory PID ADDR LENGTH   -> "result R HEX..."
//   pass-until KINDS TIMEOUT_MS   -> "seen LIST;LIST;..."   (discovery passes until the
//                                    module kinds are KINDS, e.g. "1" or "1,4"; each
//                                    list of kinds that differs from the one before)
//   quit

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <iostream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "device/discovery/device_manager.h"
#include "device/drivers/kor5_usb.h"
#include "device/link/usb.h"
#include "platform/hid_backend.h"
#include "platform/le_bytes.h"
#include "platform/main_thread.h"
#include "sim/sim_world.h"

namespace {

using Clock = std::chrono::steady_clock;

long MsSince(Clock::time_point start) {
  return static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count());
}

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

}  // namespace

int main() {
  platform::ScopedQueueExecutor executor;
  const auto world = sim::StartProgramSimulator();
  if (world) {
    std::cout << "no shared simulator" << std::endl;
    return 1;
  }
  const auto backend = platform::GetHidBackend();
  std::unique_ptr<platform::HidHandle> raw;
  std::map<std::uint16_t, std::unique_ptr<device::TUSB>> links;
  std::map<std::uint16_t, std::unique_ptr<device::TKor5USB>> drivers;
  std::unique_ptr<device::TDevManager> manager;
  const auto driver = [&](std::uint16_t pid) -> device::TKor5USB& {
    auto& d = drivers[pid];
    if (!d) {
      links[pid] = std::make_unique<device::TUSB>(pid);
      links[pid]->Open();
      d = std::make_unique<device::TKor5USB>(links[pid].get());
    }
    return *d;
  };

  std::string line;
  while (std::getline(std::cin, line)) {
    std::istringstream in(line);
    std::string command;
    in >> command;
    std::ostringstream out;
    if (command == "quit") {
      break;
    } else if (command == "list") {
      const auto devices = backend->Enumerate();
      out << "devices " << devices.size();
      for (const auto& d : devices) out << ' ' << d.path;
    } else if (command == "open-hid") {
      std::string path;
      in >> path;
      raw = backend->Open(path);
      out << (raw ? "ok" : "fail");
    } else if (command == "read-hid") {
      int timeout = 0;
      in >> timeout;
      platform::HidReport report{};
      const auto start = Clock::now();
      const auto result = raw ? raw->Read(report, timeout) : platform::HidReadResult::kError;
      const long ms = MsSince(start);
      if (result == platform::HidReadResult::kReport) {
        out << "report " << platform::Get16(&report[5]) << ' ' << ms;
      } else {
        out << (result == platform::HidReadResult::kTimeout ? "timeout " : "error ") << ms;
      }
    } else if (command == "write-memory" || command == "read-memory") {
      std::uint16_t pid = 0;
      std::uint32_t address = 0;
      in >> std::hex >> pid >> address;
      if (command == "write-memory") {
        std::vector<std::uint8_t> bytes;
        unsigned b = 0;
        while (in >> b) bytes.push_back(static_cast<std::uint8_t>(b));
        out << "result "
            << driver(pid).WriteMemory(address, bytes.data(), static_cast<std::int32_t>(bytes.size()));
      } else {
        int length = 0;
        in >> std::dec >> length;
        std::vector<std::uint8_t> bytes(static_cast<std::size_t>(std::max(length, 0)));
        out << "result " << driver(pid).ReadMemory(address, bytes.data(), length) << std::hex;
        for (std::uint8_t b : bytes) out << ' ' << static_cast<unsigned>(b);
      }
    } else if (command == "pass-until") {
      std::string want;
      int timeout = 0;
      in >> want >> timeout;
      if (!manager) manager = std::make_unique<device::TDevManager>();
      std::string seen;
      std::string last = "-";
      const auto start = Clock::now();
      do {
        manager->Enumerate();
        executor->ProcessUntil([&] { return !manager->Running(); }, 30000);
        const std::string kinds = Kinds(manager->ModuleIDs());
        if (kinds != last) seen += (seen.empty() ? "" : ";") + std::string("[") + kinds + "]";
        last = kinds;
      } while (last != want && MsSince(start) < timeout);
      out << "seen " << seen;
    } else {
      out << "unknown " << command;
    }
    std::cout << out.str() << std::endl;
  }
  manager.reset();
  executor->ProcessPending();
  drivers.clear();
  links.clear();
  raw.reset();
  platform::SetHidBackend(nullptr);
  return 0;
}
