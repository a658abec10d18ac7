#include "device/link/hid.h"

#include <algorithm>
#include <cstring>

#include "platform/notifier.h"

namespace device {
namespace {

// Set while the listing fails, so that a failure lasting many discovery
// passes shows one notice; a listing that works again re-arms it.
std::atomic<bool> g_list_failure_noticed{false};
// Set once the missing permission has been told.
std::atomic<bool> g_permission_noticed{false};

std::vector<platform::HidDeviceInfo> EnumerateInterfaces() {
  const std::shared_ptr<platform::HidBackend> backend = platform::GetHidBackend();
  if (backend == nullptr || !backend->Available()) {
    // Posted to the main thread when called from a worker: never blocks.
    if (!g_list_failure_noticed.exchange(true)) {
      platform::ShowSystemMessage(THID::kListFailureText, THID::kListFailureCaption);
    }
    return {};
  }
  g_list_failure_noticed.store(false);
  return backend->Enumerate();
}

bool FilterPasses(std::uint16_t filter, std::uint16_t id) { return filter == 0 || filter == id; }

}  // namespace

THID::THID() = default;

THID::~THID() { Close(); }

bool THID::Open(std::uint16_t vendor, std::uint16_t product) {
  return Open(vendor, product, EnumerateInterfaces());
}

bool THID::Open(std::uint16_t vendor, std::uint16_t product, const std::vector<platform::HidDeviceInfo>& listing) {
  platform::RecursiveLock close_lock(close_mutex_);
  std::vector<std::string> paths;
  {
    platform::RecursiveLock lock(mutex_);
    paths = PathsIn(listing, vendor, product);
    if (paths.size() == 1 && open_ && !broken_.load() && path_ == paths.front()) return true;
  }
  // None or several interfaces, or an open device that is dead or has been
  // replaced by another interface: close it. The read thread is stopped
  // without the lock held (see Close()).
  Close();
  if (paths.size() != 1) return false;
  platform::RecursiveLock lock(mutex_);
  if (!open_) {
    vendor_id_ = vendor;
    product_id_ = product;
  }
  return OpenPath(paths.front());
}

bool THID::OpenPath(const std::string& path) {
  platform::RecursiveLock close_lock(close_mutex_);
  platform::RecursiveLock lock(mutex_);
  if (open_) return true;
  const std::shared_ptr<platform::HidBackend> backend = platform::GetHidBackend();
  if (backend == nullptr) return false;
  std::unique_ptr<platform::HidHandle> handle = backend->Open(path);
  if (handle == nullptr) {
    // A module's interface that this user may not open: say once how to
    // allow it, instead of quietly listing nothing.
    if (backend->PermissionDenied(path) && !g_permission_noticed.exchange(true)) {
      platform::ShowSystemMessage(kPermissionText, kPermissionCaption);
    }
    return false;
  }
  if (handle->VendorId() != vendor_id_) return false;  // the handle closes as it goes

  handle_ = std::move(handle);
  output_length_ = std::clamp(handle_->OutputReportLength(), 0, platform::kHidReportSize);
  read_thread_ = std::make_unique<THIDReadThread>(
      handle_.get(),
      [this](THIDReadThread* thread, const std::uint8_t* report, std::int32_t length) {
        OnReport(thread, report, length);
      },
      [this](THIDReadThread* /*thread*/) { broken_.store(true); });
  read_thread_->SetInputLength(handle_->InputReportLength());
  path_ = path;
  broken_.store(false);
  open_ = true;
  read_thread_->Start();
  return true;
}

void THID::Close() {
  {
    platform::RecursiveLock lock(mutex_);
    THIDReadThread* current = read_thread_ != nullptr ? read_thread_.get() : closing_thread_;
    if (current != nullptr && current->IsCurrent()) {
      // Called from within the report handler: this thread cannot wait for
      // itself. Stop it and leave the rest to the next Open() or Close().
      current->Stop();
      broken_.store(true);
      return;
    }
  }
  platform::RecursiveLock close_lock(close_mutex_);
  std::unique_ptr<THIDReadThread> thread;
  {
    platform::RecursiveLock lock(mutex_);
    thread = std::move(read_thread_);
    closing_thread_ = thread.get();
  }
  // Without the lock: the read thread may be inside the report handler,
  // waiting for the link's lock, while a sender holds the link's lock and
  // waits for ours in Write().
  if (thread != nullptr) {
    thread->Stop();
    thread->WaitFor();
    {
      platform::RecursiveLock lock(mutex_);
      closing_thread_ = nullptr;
    }
    thread.reset();
  }
  platform::RecursiveLock lock(mutex_);
  if (handle_ != nullptr) {
    handle_->Close();
    handle_.reset();
  }
  path_.clear();
  open_ = false;
  broken_.store(false);
  output_length_ = 0;
}

std::int32_t THID::Write(const void* data, std::int32_t n) {
  platform::RecursiveLock lock(mutex_);
  const std::int32_t length = output_length_;
  if (handle_ == nullptr || length <= 1 || data == nullptr) return 0;
  const auto* bytes = static_cast<const std::uint8_t*>(data);
  std::int32_t sent = 0;
  while (sent < n) {
    const std::int32_t chunk = std::min(n - sent, length - 1);
    platform::HidReport report{};
    report[0] = 0;  // report id
    std::memcpy(report.data() + 1, bytes + sent, static_cast<std::size_t>(chunk));
    // A write cannot be cancelled: one that fails was not written.
    if (!handle_->Write(report)) break;
    sent += chunk;
  }
  return sent;
}

std::int32_t THID::GetReportDataSize() const {
  platform::RecursiveLock lock(mutex_);
  return output_length_ - 1;
}

std::vector<THIDDeviceIDs> THID::GetDeviceIDs() {
  std::vector<THIDDeviceIDs> ids;
  for (const platform::HidDeviceInfo& info : EnumerateInterfaces()) ids.push_back({info.vendor_id, info.product_id});
  return ids;
}

std::vector<platform::HidDeviceInfo> THID::ListInterfaces() { return EnumerateInterfaces(); }

std::vector<std::string> THID::ListPaths(std::uint16_t vendor, std::uint16_t product) {
  return PathsIn(EnumerateInterfaces(), vendor, product);
}

std::vector<std::string> THID::PathsIn(const std::vector<platform::HidDeviceInfo>& listing, std::uint16_t vendor,
                                       std::uint16_t product) {
  // The listing's ids are trusted: no interface is opened to learn them, so
  // a pass opens nothing but the modules' own interfaces.
  std::vector<std::string> paths;
  for (const platform::HidDeviceInfo& info : listing) {
    if (FilterPasses(vendor, info.vendor_id) && FilterPasses(product, info.product_id)) paths.push_back(info.path);
  }
  return paths;
}

void THID::ResetPermissionNotice() { g_permission_noticed.store(false); }

bool THID::GetIDs(const std::string& path, std::uint16_t& vendor, std::uint16_t& product) {
  const std::shared_ptr<platform::HidBackend> backend = platform::GetHidBackend();
  if (backend == nullptr) return false;
  std::unique_ptr<platform::HidHandle> handle = backend->Open(path);
  if (handle == nullptr) return false;
  vendor = handle->VendorId();
  product = handle->ProductId();
  handle->Close();
  return true;
}

bool THID::Matches(const std::string& path, std::uint16_t vendor, std::uint16_t product) {
  std::uint16_t device_vendor = 0;
  std::uint16_t device_product = 0;
  return GetIDs(path, device_vendor, device_product) && FilterPasses(vendor, device_vendor) &&
         FilterPasses(product, device_product);
}

void THID::OnReport(THIDReadThread* thread, const std::uint8_t* report, std::int32_t length) {
  report_arrival_ = thread->LastArrival();
  if (report_handler_) report_handler_(this, report, length);
}

bool THID::IsOpen() const {
  platform::RecursiveLock lock(mutex_);
  return open_;
}

std::string THID::OpenPathName() const {
  platform::RecursiveLock lock(mutex_);
  return path_;
}

std::uint16_t THID::VendorId() const {
  platform::RecursiveLock lock(mutex_);
  return vendor_id_;
}

std::uint16_t THID::ProductId() const {
  platform::RecursiveLock lock(mutex_);
  return product_id_;
}

}  // namespace device
