#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/arrival_stamp.h"
#include "platform/hid_backend.h"

namespace platform {

class SimHidTransport;

// One line of the transport's wire log.
struct SimWireEntry {
  enum class Direction { kToDevice, kFromDevice };
  double time_ms = 0;  // platform::MonotonicMs() when the report passed
  int handle = 0;      // the open handle it was written by or queued for
  Direction direction = Direction::kToDevice;
  std::string path;
  HidReport report{};
};

// A virtual HID interface. The module simulator sits behind it: it receives
// every output report the program writes and sends input reports, which
// reach every handle open on the interface at that moment.
class SimHidDevice {
 public:
  using OutputHandler = std::function<void(int handle, const HidReport& report)>;

  std::uint16_t VendorId() const { return vendor_id_; }
  std::uint16_t ProductId() const { return product_id_; }
  const std::string& Path() const { return path_; }
  bool Plugged() const;

  // Called on the writing thread for every report the program writes, after
  // it is logged and outside the transport's lock.
  void SetOutputHandler(OutputHandler handler);
  // Queues one input report for every handle open on this device. Nothing
  // while unplugged.
  void SendInput(const HidReport& report);
  // Queues the reports in order for every handle open on this device, all at
  // once: no handle reads one of them before all are queued.
  void SendInputs(const std::vector<HidReport>& reports);
  // Queues one input report for one handle only (nothing if it is not open
  // on this device).
  void SendInputTo(int handle, const HidReport& report);
  // Handles open on this device now.
  std::vector<int> OpenHandles() const;
  // While set, every write to this device fails and is not delivered.
  void SetWriteFailure(bool fail);

 private:
  friend class SimHidTransport;
  SimHidDevice(SimHidTransport* transport, std::uint16_t vendor, std::uint16_t product, std::string path)
      : transport_(transport), vendor_id_(vendor), product_id_(product), path_(std::move(path)) {}

  SimHidTransport* transport_;
  std::uint16_t vendor_id_;
  std::uint16_t product_id_;
  std::string path_;
  bool plugged_ = true;
  bool write_failure_ = false;
  OutputHandler output_handler_;
};

// The simulated HID backend: virtual devices with stable paths, per-handle
// input queues, plug and unplug, and a wire log of every report. The
// transport outlives every device and handle it gave out.
class SimHidTransport : public HidBackend {
 public:
  // Input reports a handle may hold before further ones are dropped, as a
  // real driver's ring buffer would.
  static constexpr std::size_t kInputQueueLimit = 1024;

  SimHidTransport();
  ~SimHidTransport() override;

  // Adds a plugged device. An empty path gets a unique one. Devices with the
  // same ids and different paths are twin interfaces.
  std::shared_ptr<SimHidDevice> AddDevice(std::uint16_t vendor, std::uint16_t product, std::string path = {});
  // Unplugging fails every handle open on the device: writes fail, and reads
  // return the reports the device sent before it went, then kError (a
  // waiting read at once). The device leaves the listing until plugged
  // again; old handles stay dead.
  void Unplug(const std::shared_ptr<SimHidDevice>& device);
  void Plug(const std::shared_ptr<SimHidDevice>& device);
  // Unplugs and removes the device for good.
  void RemoveDevice(const std::shared_ptr<SimHidDevice>& device);

  std::vector<HidDeviceInfo> Enumerate() override;
  std::unique_ptr<HidHandle> Open(const std::string& path) override;
  std::string Name() const override { return "sim"; }

  std::vector<SimWireEntry> WireLog() const;
  void ClearWireLog();
  // The log is on by default; a long-running program against the simulator
  // turns it off so that it does not grow without end.
  void SetWireLogEnabled(bool enabled);
  // Waits until pred(log) holds or timeout_ms has passed; returns pred(log).
  bool WaitForWire(const std::function<bool(const std::vector<SimWireEntry>&)>& pred, int timeout_ms) const;

  // Number of handles open on any device.
  int OpenHandleCount() const;

 private:
  friend class SimHidDevice;
  friend class SimHidHandle;

  struct HandleState {
    std::shared_ptr<SimHidDevice> device;
    std::deque<HidReport> input;
    std::deque<std::uint64_t> arrivals;  // the stamp of each queued report
    std::uint64_t last_read_arrival = 0;
    bool failed = false;
    bool closed = false;
  };

  void QueueInputLocked(int handle, HandleState& state, const HidReport& report);
  bool WriteReport(int handle, const HidReport& report);
  HidReadResult ReadReport(int handle, HidReport& report, int timeout_ms);
  std::uint64_t LastReadArrival(int handle) const;
  void CloseHandle(int handle);
  // Forgets a handle whose object is gone, so that a long run does not
  // keep a record of every handle it ever opened.
  void ReleaseHandle(int handle);
  void FailHandlesLocked(const SimHidDevice* device);

  mutable std::mutex mutex_;
  mutable std::condition_variable cv_;  // input queued, handle failed, log grew
  std::vector<std::shared_ptr<SimHidDevice>> devices_;
  std::map<int, HandleState> handles_;
  std::vector<SimWireEntry> wire_log_;
  bool wire_log_enabled_ = true;
  int next_handle_ = 1;
  int next_path_ = 1;
};

}  // namespace platform
