// HID access on Linux through hidapi's hidraw flavour: one entry per HID
// interface. hidapi hands input reports over without the report-id byte and
// wants it in front of output reports; this backend turns both into the
// 65-byte form of the layers above.
#include <hidapi/hidapi.h>

#include <atomic>
#include <cstring>
#include <mutex>
#include <shared_mutex>

#include "platform/hid_backend.h"

namespace platform {
namespace {

class HidrawHandle : public HidHandle {
 public:
  HidrawHandle(hid_device* device, std::uint16_t vendor, std::uint16_t product)
      : device_(device), vendor_(vendor), product_(product) {}
  ~HidrawHandle() override { Close(); }

  bool Write(const HidReport& report) override {
    std::shared_lock<std::shared_mutex> lock(mutex_);
    if (device_ == nullptr || failed_.load()) return false;
    return hid_write(device_, report.data(), report.size()) == static_cast<int>(report.size());
  }

  HidReadResult Read(HidReport& report, int timeout_ms) override {
    std::shared_lock<std::shared_mutex> lock(mutex_);
    if (device_ == nullptr || failed_.load()) return HidReadResult::kError;
    report.fill(0);
    const int n = hid_read_timeout(device_, report.data() + 1, report.size() - 1, timeout_ms);
    if (n < 0) {
      failed_.store(true);
      return HidReadResult::kError;
    }
    if (n == 0) return HidReadResult::kTimeout;
    report[0] = 0;
    return HidReadResult::kReport;
  }

  void Close() override {
    std::unique_lock<std::shared_mutex> lock(mutex_);
    if (device_ != nullptr) {
      hid_close(device_);
      device_ = nullptr;
    }
  }

  std::uint16_t VendorId() const override { return vendor_; }
  std::uint16_t ProductId() const override { return product_; }

 private:
  // Reads and writes share the device; Close() waits for them to finish.
  // Readers use short time-outs, so the wait is short.
  std::shared_mutex mutex_;
  hid_device* device_;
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
    std::uint16_t vendor = 0;
    std::uint16_t product = 0;
    {
      std::lock_guard<std::mutex> lock(enumerate_mutex_);
      hid_device_info* list = hid_enumerate(0, 0);
      for (hid_device_info* it = list; it != nullptr; it = it->next) {
        if (it->path != nullptr && path == it->path) {
          vendor = it->vendor_id;
          product = it->product_id;
          break;
        }
      }
      hid_free_enumeration(list);
    }
    hid_device* device = hid_open_path(path.c_str());
    if (device == nullptr) return nullptr;
    return std::make_unique<HidrawHandle>(device, vendor, product);
  }

  std::string Name() const override { return "hidraw"; }
  bool Available() const override { return initialised_; }

 private:
  bool initialised_ = false;
  std::mutex enumerate_mutex_;
};

}  // namespace

std::shared_ptr<HidBackend> CreateHidrawBackend() { return std::make_shared<HidrawBackend>(); }

}  // namespace platform
