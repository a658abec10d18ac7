/*
 * Runs simulated HID devices in process. The transport keeps one record per opened handle in a map
 * keyed by an increasing id, all under one mutex, and each handle object only forwards its calls
 * by that id. Devices push input through QueueInputLocked into the records of the handles open on
 * them, and reads block on one condition variable. A handle is first closed, which marks and
 * empties its record, then destroyed, which erases it; unplugging marks records failed but leaves
 * their queued input readable.
 */
#include "platform/sim_hid_transport.h"

#include <algorithm>
#include <chrono>

#include "platform/clock.h"

namespace platform {

// Keeps only ids: its queue, flags and arrival stamps live in the transport's record for id_, so
// the transport must outlive it.
class SimHidHandle : public HidHandle {
 public:
  SimHidHandle(SimHidTransport* transport, int id, std::uint16_t vendor, std::uint16_t product)
      : transport_(transport), id_(id), vendor_(vendor), product_(product) {}
  // The handle's owner has ended every read on it by now: its record goes.
  ~SimHidHandle() override { transport_->ReleaseHandle(id_); }

  bool Write(const HidReport& report) override { return transport_->WriteReport(id_, report); }
  HidReadResult Read(HidReport& report, int timeout_ms) override {
    return transport_->ReadReport(id_, report, timeout_ms);
  }
  void Close() override { transport_->CloseHandle(id_); }
  std::uint64_t LastReadArrival() const override { return transport_->LastReadArrival(id_); }
  std::uint16_t VendorId() const override { return vendor_; }
  std::uint16_t ProductId() const override { return product_; }

 private:
  SimHidTransport* transport_;
  int id_;
  std::uint16_t vendor_;
  std::uint16_t product_;
};

// Plug and Unplug write plugged_ under the transport's mutex, so it is read under the same one.
bool SimHidDevice::Plugged() const {
  std::lock_guard<std::mutex> lock(transport_->mutex_);
  return plugged_;
}

void SimHidDevice::SetOutputHandler(OutputHandler handler) {
  std::lock_guard<std::mutex> lock(transport_->mutex_);
  output_handler_ = std::move(handler);
}

// Queues under the lock and notifies after releasing it; a failed or closed handle is skipped
// inside QueueInputLocked.
void SimHidDevice::SendInput(const HidReport& report) {
  {
    std::lock_guard<std::mutex> lock(transport_->mutex_);
    if (!plugged_) return;
    for (auto& [id, state] : transport_->handles_) {
      if (state.device.get() == this) transport_->QueueInputLocked(id, state, report);
    }
  }
  transport_->cv_.notify_all();
}

// The lock is held across the whole batch, and ReadReport needs the same lock, so a reader sees
// none of the reports or all of them, in order.
void SimHidDevice::SendInputs(const std::vector<HidReport>& reports) {
  {
    std::lock_guard<std::mutex> lock(transport_->mutex_);
    if (!plugged_) return;
    for (auto& [id, state] : transport_->handles_) {
      if (state.device.get() != this) continue;
      for (const HidReport& report : reports) transport_->QueueInputLocked(id, state, report);
    }
  }
  transport_->cv_.notify_all();
}

// A handle id that is unknown, released, or open on another device is ignored.
void SimHidDevice::SendInputTo(int handle, const HidReport& report) {
  {
    std::lock_guard<std::mutex> lock(transport_->mutex_);
    if (!plugged_) return;
    auto it = transport_->handles_.find(handle);
    if (it == transport_->handles_.end() || it->second.device.get() != this) return;
    transport_->QueueInputLocked(handle, it->second, report);
  }
  transport_->cv_.notify_all();
}

std::vector<int> SimHidDevice::OpenHandles() const {
  std::lock_guard<std::mutex> lock(transport_->mutex_);
  std::vector<int> result;
  for (const auto& [id, state] : transport_->handles_) {
    if (state.device.get() == this && !state.closed && !state.failed) result.push_back(id);
  }
  return result;
}

void SimHidDevice::SetWriteFailure(bool fail) {
  std::lock_guard<std::mutex> lock(transport_->mutex_);
  write_failure_ = fail;
}

SimHidTransport::SimHidTransport() = default;

SimHidTransport::~SimHidTransport() = default;

// Generated paths count up as sim:hid:1, sim:hid:2 and so on; a given path is stored as is, and
// Open takes the first plugged device in adding order that carries it.
std::shared_ptr<SimHidDevice> SimHidTransport::AddDevice(std::uint16_t vendor, std::uint16_t product,
                                                         std::string path) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (path.empty()) path = "sim:hid:" + std::to_string(next_path_++);
  // Plain new because the constructor is private, out of reach of std::make_shared.
  std::shared_ptr<SimHidDevice> device(new SimHidDevice(this, vendor, product, std::move(path)));
  devices_.push_back(device);
  return device;
}

void SimHidTransport::FailHandlesLocked(const SimHidDevice* device) {
  for (auto& [id, state] : handles_) {
    // Reports the device sent before it went stay readable, as the
    // kernel's buffer keeps them: a reply sent just before a module
    // restarts reaches the program however late it reads.
    if (state.device.get() == device) state.failed = true;
  }
}

// The notify wakes reads blocked on an empty queue so they return kError; reads with queued input
// get it first.
void SimHidTransport::Unplug(const std::shared_ptr<SimHidDevice>& device) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    device->plugged_ = false;
    FailHandlesLocked(device.get());
  }
  cv_.notify_all();
}

// Only lists the device again: records already failed stay failed, so a new handle must be opened.
void SimHidTransport::Plug(const std::shared_ptr<SimHidDevice>& device) {
  std::lock_guard<std::mutex> lock(mutex_);
  device->plugged_ = true;
}

void SimHidTransport::RemoveDevice(const std::shared_ptr<SimHidDevice>& device) {
  Unplug(device);
  std::lock_guard<std::mutex> lock(mutex_);
  devices_.erase(std::remove(devices_.begin(), devices_.end(), device), devices_.end());
}

std::vector<HidDeviceInfo> SimHidTransport::Enumerate() {
  std::lock_guard<std::mutex> lock(mutex_);
  std::vector<HidDeviceInfo> result;
  for (const auto& device : devices_) {
    if (device->plugged_) result.push_back({device->vendor_id_, device->product_id_, device->path_});
  }
  return result;
}

// Ids start at 1 and only grow, so a released id is never handed out again; null when no plugged
// device has the path.
std::unique_ptr<HidHandle> SimHidTransport::Open(const std::string& path) {
  std::lock_guard<std::mutex> lock(mutex_);
  for (const auto& device : devices_) {
    if (device->plugged_ && device->path_ == path) {
      const int id = next_handle_++;
      handles_[id].device = device;
      return std::make_unique<SimHidHandle>(this, id, device->vendor_id_, device->product_id_);
    }
  }
  return nullptr;
}

// Caller holds mutex_ and notifies afterwards. The log entry is written before the limit check, so
// a report dropped from a full queue still shows in the log, while one for a failed or closed
// handle shows nowhere.
void SimHidTransport::QueueInputLocked(int handle, HandleState& state, const HidReport& report) {
  if (state.failed || state.closed) return;
  if (wire_log_enabled_) {
    wire_log_.push_back({MonotonicMs(), handle, SimWireEntry::Direction::kFromDevice, state.device->path_, report});
  }
  if (state.input.size() < kInputQueueLimit) {
    state.input.push_back(report);
    state.arrivals.push_back(NextArrivalStamp());
  }
}

// The handler is copied under the lock and called after it is released, so a handler may itself
// call SendInput, which takes the same mutex; a refused write is not logged.
bool SimHidTransport::WriteReport(int handle, const HidReport& report) {
  SimHidDevice::OutputHandler handler;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = handles_.find(handle);
    if (it == handles_.end() || it->second.failed || it->second.closed) return false;
    SimHidDevice& device = *it->second.device;
    if (device.write_failure_) return false;
    if (wire_log_enabled_) {
      wire_log_.push_back({MonotonicMs(), handle, SimWireEntry::Direction::kToDevice, device.path_, report});
    }
    handler = device.output_handler_;
  }
  cv_.notify_all();
  if (handler) handler(handle, report);
  return true;
}

// A negative timeout waits without limit. A failed handle still yields its queue: with two reports
// queued before an unplug, two reads give kReport and the third kError.
HidReadResult SimHidTransport::ReadReport(int handle, HidReport& report, int timeout_ms) {
  std::unique_lock<std::mutex> lock(mutex_);
  auto it = handles_.find(handle);
  if (it == handles_.end()) return HidReadResult::kError;
  HandleState& state = it->second;  // std::map nodes stay put
  auto ready = [&state] { return state.failed || state.closed || !state.input.empty(); };
  if (timeout_ms < 0) {
    cv_.wait(lock, ready);
  } else {
    cv_.wait_for(lock, std::chrono::milliseconds(timeout_ms), ready);
  }
  if (state.closed) return HidReadResult::kError;
  if (state.input.empty()) return state.failed ? HidReadResult::kError : HidReadResult::kTimeout;
  report = state.input.front();
  state.input.pop_front();
  state.last_read_arrival = state.arrivals.front();
  state.arrivals.pop_front();
  return HidReadResult::kReport;
}

std::uint64_t SimHidTransport::LastReadArrival(int handle) const {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = handles_.find(handle);
  return it == handles_.end() ? 0 : it->second.last_read_arrival;
}

// Keeps the record, so later calls by this handle see closed instead of a missing id; the notify
// ends a blocked read with kError.
void SimHidTransport::CloseHandle(int handle) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = handles_.find(handle);
    if (it == handles_.end()) return;
    it->second.closed = true;
    it->second.input.clear();
    it->second.arrivals.clear();
  }
  cv_.notify_all();
}

// After this every call with the id fails: reads kError, writes false, LastReadArrival 0.
void SimHidTransport::ReleaseHandle(int handle) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    handles_.erase(handle);
  }
  cv_.notify_all();
}

std::vector<SimWireEntry> SimHidTransport::WireLog() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return wire_log_;
}

void SimHidTransport::SetWireLogEnabled(bool enabled) {
  std::lock_guard<std::mutex> lock(mutex_);
  wire_log_enabled_ = enabled;
}

void SimHidTransport::ClearWireLog() {
  std::lock_guard<std::mutex> lock(mutex_);
  wire_log_.clear();
}

// Re-evaluates pred under the lock on each notify of cv_; ClearWireLog and SetWireLogEnabled send
// none.
bool SimHidTransport::WaitForWire(const std::function<bool(const std::vector<SimWireEntry>&)>& pred,
                                  int timeout_ms) const {
  std::unique_lock<std::mutex> lock(mutex_);
  return cv_.wait_for(lock, std::chrono::milliseconds(timeout_ms), [&] { return pred(wire_log_); });
}

int SimHidTransport::OpenHandleCount() const {
  std::lock_guard<std::mutex> lock(mutex_);
  int count = 0;
  for (const auto& [id, state] : handles_) {
    if (!state.closed && !state.failed) ++count;
  }
  return count;
}

}  // namespace platform
