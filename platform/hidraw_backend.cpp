// HID access on Linux through hidapi's hidraw flavour: one entry per HID
// interface. hidapi hands input reports over without the report-id byte and
// wants it in front of output reports; this backend turns both into the
// 65-byte form of the layers above.
#include <hidapi/hidapi.h>

#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <mutex>

#include "platform/hid_backend.h"

namespace platform {
namespace {

// Reads and writes go through two handles on the same path, as the read
// thread and the writers each have their own: hidapi keeps per-handle error
// state that a read and a write on one handle would touch at the same time.
class HidrawHandle : public HidHandle {
 public:
  HidrawHandle(hid_device* reader, hid_device* writer, std::uint16_t vendor, std::uint16_t product)
      : reader_(reader), writer_(writer), vendor_(vendor), product_(product) {}
  ~HidrawHandle() override { Close(); }

  bool Write(const HidReport& report) override {
    hid_device* writer = Acquire(writer_);
    if (writer == nullptr) return false;
    bool written;
    {
      std::lock_guard<std::mutex> lock(write_mutex_);
      written = hid_write(writer, report.data(), report.size()) == static_cast<int>(report.size());
    }
    Release();
    return written;
  }

  HidReadResult Read(HidReport& report, int timeout_ms) override {
    hid_device* reader = Acquire(reader_);
    if (reader == nullptr) return HidReadResult::kError;
    report.fill(0);
    const int n = hid_read_timeout(reader, report.data() + 1, report.size() - 1, timeout_ms);
    Release();
    if (n < 0) {
      failed_.store(true);
      return HidReadResult::kError;
    }
    if (n == 0) return HidReadResult::kTimeout;
    report[0] = 0;
    return HidReadResult::kReport;
  }

  // Waits for the reads and writes in progress (readers use short
  // time-outs) before the handles go.
  void Close() override {
    std::unique_lock<std::mutex> lock(mutex_);
    closing_ = true;
    idle_.wait(lock, [this] { return in_use_ == 0; });
    if (reader_ != nullptr) hid_close(reader_);
    if (writer_ != nullptr) hid_close(writer_);
    reader_ = nullptr;
    writer_ = nullptr;
  }

  std::uint16_t VendorId() const override { return vendor_; }
  std::uint16_t ProductId() const override { return product_; }

 private:
  // The handle to use, counted as in use; null once closed or failed.
  hid_device* Acquire(hid_device* const& handle) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (closing_ || handle == nullptr || failed_.load()) return nullptr;
    ++in_use_;
    return handle;
  }
  void Release() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      --in_use_;
    }
    idle_.notify_all();
  }

  std::mutex mutex_;        // guards the handles, the use count and closing_
  std::mutex write_mutex_;  // one write at a time on the write handle
  std::condition_variable idle_;
  int in_use_ = 0;
  bool closing_ = false;
  hid_device* reader_;
  hid_device* writer_;
  std::atomic<bool> failed_{false};
  std::uint16_t vendor_;
  std::uint16_t product_;
};

class HidrawBackend : public HidBackend {
 public:
  HidrawBackend() { initialised_ = hid_init() == 0; }
  ~HidrawBackend() override {
    if (initialised_) hid_exit();
  }

  std::vector<HidDeviceInfo> Enumerate() override {
    std::vector<HidDeviceInfo> result;
    if (!initialised_) return result;
    std::lock_guard<std::mutex> lock(enumerate_mutex_);
    hid_device_info* list = hid_enumerate(0, 0);
    for (hid_device_info* it = list; it != nullptr; it = it->next) {
      if (it->path == nullptr) continue;
      result.push_back({it->vendor_id, it->product_id, it->path});
    }
    hid_free_enumeration(list);
    return result;
  }

  std::unique_ptr<HidHandle> Open(const std::string& path) override {
    if (!initialised_) return nullptr;
    hid_device* reader = hid_open_path(path.c_str());
    if (reader == nullptr) return nullptr;
    // The ids of the device opened, from the handle itself.
    std::uint16_t vendor = 0;
    std::uint16_t product = 0;
    if (const hid_device_info* info = hid_get_device_info(reader)) {
      vendor = info->vendor_id;
      product = info->product_id;
    }
    hid_device* writer = hid_open_path(path.c_str());
    if (writer == nullptr) {
      hid_close(reader);
      return nullptr;
    }
    return std::make_unique<HidrawHandle>(reader, writer, vendor, product);
  }

  std::string Name() const override { return "hidraw"; }
  bool PermissionDenied(const std::string& path) const override {
    // hidraw paths are device nodes: the node exists, but may not be opened
    // for reading and writing by this user.
    return access(path.c_str(), F_OK) == 0 && access(path.c_str(), R_OK | W_OK) != 0 && errno == EACCES;
  }
  bool Available() const override { return initialised_; }

 private:
  bool initialised_ = false;
  std::mutex enumerate_mutex_;
};

}  // namespace

std::shared_ptr<HidBackend> CreateHidrawBackend() { return std::make_shared<HidrawBackend>(); }

}  // namespace platform
