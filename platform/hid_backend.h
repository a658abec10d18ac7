#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace platform {

// The modules' HID reports: report id 0 followed by 64 data bytes. Every
// backend speaks this 65-byte form in both directions, whatever its native
// library does with the report id.
constexpr int kHidReportSize = 65;
using HidReport = std::array<std::uint8_t, kHidReportSize>;

struct HidDeviceInfo {
  std::uint16_t vendor_id = 0;
  std::uint16_t product_id = 0;
  std::string path;  // stable for the device's presence; opens it
};

enum class HidReadResult { kReport, kTimeout, kError };

// One open handle on one HID interface. Writes and reads may come from
// different threads at once; Close() may come from any thread and ends a
// read that is waiting.
class HidHandle {
 public:
  virtual ~HidHandle() = default;
  // Writes one 65-byte report (byte 0 is the report id). True when the whole
  // report was written. A write cannot be cancelled: false means not written.
  virtual bool Write(const HidReport& report) = 0;
  // Waits up to timeout_ms for one input report (65 bytes, report id in byte 0).
  // kError once the device is gone or the handle is closed: further reads
  // fail at once, so the caller must not loop on them.
  virtual HidReadResult Read(HidReport& report, int timeout_ms) = 0;
  virtual void Close() = 0;
  // The arrival stamp (NextArrivalStamp) of the report the last successful
  // Read returned, taken when it reached the computer; 0 when the backend
  // cannot tell, and the reader stamps it on receipt. Called by the reading
  // thread only.
  virtual std::uint64_t LastReadArrival() const { return 0; }
  virtual int InputReportLength() const { return kHidReportSize; }
  virtual int OutputReportLength() const { return kHidReportSize; }
  // The ids as the device reports them through this handle.
  virtual std::uint16_t VendorId() const = 0;
  virtual std::uint16_t ProductId() const = 0;
};

class HidBackend {
 public:
  virtual ~HidBackend() = default;
  // Every HID interface that can be opened for reading and writing, in a
  // stable order.
  virtual std::vector<HidDeviceInfo> Enumerate() = 0;
  // Opens one interface; nullptr when it cannot be opened.
  virtual std::unique_ptr<HidHandle> Open(const std::string& path) = 0;
  virtual std::string Name() const = 0;
  // False when the backend's HID library could not be initialised: it then
  // lists nothing and opens nothing.
  virtual bool Available() const { return true; }
  // After Open failed: true when the interface exists but this user lacks
  // the permission to open it.
  virtual bool PermissionDenied(const std::string& /*path*/) const { return false; }
};

// The backend in use, chosen once at start-up (SelectHidBackend) and read by
// the HID access layer. Tests install the simulated transport.
void SetHidBackend(std::shared_ptr<HidBackend> backend);
std::shared_ptr<HidBackend> GetHidBackend();

// The hidraw backend (hidapi). Always available on Linux.
std::shared_ptr<HidBackend> CreateHidrawBackend();

// The backend a program should install at start-up: `name` when not empty,
// else the environment variable MERROW_HID_BACKEND. "hidraw" (real modules)
// and "sim" (the module simulator) stand as they are; "auto", or nothing,
// is "auto": real modules when one is attached, else the simulator. Any
// other value throws std::invalid_argument naming the accepted values.
std::string HidBackendChoice(const std::string& name = {});

// Where a program that uses the simulator finds it: the socket of a shared
// simulator (sim_server) -- `path` when not empty, else the environment
// variable MERROW_SIM_SOCKET -- or empty when the program should build its
// simulated modules itself. A program started by another inherits the
// variable, and so reaches the same simulated modules.
std::string SimSocketChoice(const std::string& path = {});

}  // namespace platform
