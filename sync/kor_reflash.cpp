#include "sync/kor_reflash.h"

#include <algorithm>
#include <chrono>
#include <limits>

#include "device/discovery/device_manager.h"
#include "device/drivers/kor5.h"
#include "device/core/notify_event_list.h"
#include "device/core/timeout.h"
#include "platform/recursive_mutex.h"

namespace tavrel {

using device::TDeviceID;
using device::TDeviceInterface;
using device::TDeviceKind;

namespace {

constexpr std::int32_t kFailed = -1;
constexpr std::int32_t kNoDriver = -2;

// The engine's copy of an identity, reached through any interface. Identity
// blocks are zero in every identity the system creates, so the copy names
// the same module as the original.
std::unique_ptr<TDeviceID> AnyInterfaceCopy(const TDeviceID& identity) {
  return std::make_unique<TDeviceID>(identity.Parent(), identity.Number(), TDeviceInterface::kAny, identity.Kind());
}

}  // namespace

TKorReflash::TKorReflash(device::TDevManager* manager, const TDeviceID& identity, TKorReflashTiming timing)
    : manager_(manager), timing_(timing) {
  if (identity.Kind() == TDeviceKind::kBootLoader) {
    boot_id_ = AnyInterfaceCopy(identity);
    started_in_boot_ = true;
  } else {
    app_id_ = AnyInterfaceCopy(identity);
    const TDeviceID* boot = manager_ != nullptr ? manager_->GetBootDeviceID(identity) : nullptr;
    if (boot != nullptr) boot_id_ = AnyInterfaceCopy(*boot);
  }
}

TKorReflash::~TKorReflash() = default;

// --- the sector table --------------------------------------------------------

std::int32_t TKorReflash::GetSectorStart(std::int32_t index) {
  if (index < 0 || index >= kSectorCount) return -1;
  if (index < 8) return index * 0x1000;
  if (index < 22) return 0x8000 + (index - 8) * 0x8000;
  return 0x78000 + (index - 22) * 0x1000;
}

std::int32_t TKorReflash::GetSectorEnd(std::int32_t index) {
  if (index < 0 || index >= kSectorCount) return -1;
  const std::int32_t size = index >= 8 && index < 22 ? 0x8000 : 0x1000;
  return GetSectorStart(index) + size - 1;
}

std::int32_t TKorReflash::FindSector(std::int32_t address) {
  for (std::int32_t i = 0; i < kSectorCount; ++i) {
    if (address >= GetSectorStart(i) && address <= GetSectorEnd(i)) return i;
  }
  return -1;
}

bool TKorReflash::IsBlank(const std::uint8_t* data, std::int32_t length) {
  if (data == nullptr) return length <= 0;
  return std::all_of(data, data + std::max(length, 0), [](std::uint8_t b) { return b == 0xFF; });
}

// --- a run -----------------------------------------------------------------

void TKorReflash::Reflash(std::int32_t address, const std::uint8_t* image, std::int32_t length, bool read_first,
                          std::uint8_t mode) {
  span_.clear();
  image_.clear();
  mode_ = mode;
  image_address_ = address;
  image_length_ = length;
  read_first_ = read_first;
  read_offset_ = 0;
  write_offset_ = 0;
  step_counter_ = 0;
  span_start_ = 0;
  span_end_ = -1;
  sector_count_ = 0;
  sectors_.clear();
  in_boot_loader_ = false;
  flash_touched_ = false;

  const std::int32_t first = FindSector(address);
  if (first >= 0 && length > 0) {
    const std::int64_t last_byte = static_cast<std::int64_t>(address) + length - 1;
    const std::int32_t last =
        last_byte <= std::numeric_limits<std::int32_t>::max() ? FindSector(static_cast<std::int32_t>(last_byte)) : -1;
    if (last >= 0) {
      span_start_ = GetSectorStart(first);
      span_end_ = GetSectorEnd(last);
      sector_count_ = last - first + 1;
      for (std::int32_t i = first; i <= last; ++i) sectors_.push_back(i);
      span_.assign(static_cast<std::size_t>(GetSpanLength()), 0xFF);
    }
  }

  result_ = image == nullptr ? kFailed : CheckJob();
  if (result_ != 0) return;
  // Only a job that fits the span is copied.
  image_.assign(image, image + length);
  if (cancelled_.load()) {
    result_ = kCancelled;
    return;
  }

  std::int32_t r = 0;
  if (read_first_) r = ReadBack();
  if (r == 0) r = EnterBootLoader();
  if (r == 0) r = EraseSectors();
  if (r == 0) r = MergeImage();
  if (r == 0) r = SetWriteMode();
  if (r == 0) r = WriteSpan();
  if (r == 0) {
    r = LeaveBootLoader();
  } else if (in_boot_loader_ && !flash_touched_) {
    // The flash still holds what it held: the module goes back to its
    // application rather than waiting in its boot loader. The run keeps the
    // code of the step that stopped it.
    LeaveBootLoader();
  }
  if (r == 0 && cancelled_.load()) r = kCancelled;
  result_ = r;
}

std::int32_t TKorReflash::CheckJob() const {
  if (manager_ == nullptr) return kFailed;
  if (image_length_ <= 0) return kFailed;
  if (span_.empty()) return kFailed;
  const std::int64_t image_end = static_cast<std::int64_t>(image_address_) + image_length_ - 1;
  if (image_address_ < span_start_ || image_end > span_end_) return kFailed;
  if (mode_ > 2) return kFailed;
  if (!started_in_boot_) {
    // The boot loader that will appear must be this module's: none may be
    // connected already, or the erase and the writes could reach another
    // module.
    if (!boot_id_ || BootLoaderListed()) return kFailed;
  }
  return 0;
}

device::TKor5* TKorReflash::Driver(const TDeviceID* identity) const {
  if (manager_ == nullptr || identity == nullptr) return nullptr;
  return dynamic_cast<device::TKor5*>(manager_->GetDriver(*identity));
}

std::vector<std::uint8_t> TKorReflash::GetSpanImage() const {
  std::vector<std::uint8_t> span = span_;
  const std::int64_t offset = static_cast<std::int64_t>(image_address_) - span_start_;
  if (!span.empty() && offset >= 0 && offset + static_cast<std::int64_t>(image_.size()) <= GetSpanLength()) {
    std::copy(image_.begin(), image_.end(), span.begin() + offset);
  }
  return span;
}

// --- the steps -------------------------------------------------------------

std::int32_t TKorReflash::ReadBack() {
  step_counter_ = 0;
  if (manager_ == nullptr || span_.empty()) return kFailed;
  device::TKor5* driver = Driver(app_id_.get());
  if (driver == nullptr) return kNoDriver;
  const std::int32_t length = GetSpanLength();
  while (length > step_counter_) {
    if (cancelled_.load()) return kCancelled;
    const std::int32_t chunk = std::min(kReadChunk, length - step_counter_);
    const std::int32_t r = driver->ReadFlash(static_cast<std::uint32_t>(span_start_ + read_offset_),
                                             span_.data() + read_offset_, chunk);
    if (r != 0) return r;
    read_offset_ += chunk;
    step_counter_ += chunk;
    FireProgress(OnReadProgress, span_start_ + read_offset_, step_counter_, length);
  }
  return 0;
}

std::int32_t TKorReflash::EnterBootLoader() {
  FirePhase(OnEnterBoot);
  if (manager_ == nullptr) return kFailed;
  if (started_in_boot_) return 0;
  if (cancelled_.load()) return kCancelled;
  device::TKor5* driver = Driver(app_id_.get());
  if (driver == nullptr) return kFailed;
  if (!boot_id_ || BootLoaderListed()) return kFailed;
  const std::int32_t r = driver->RequestBootApplication();
  if (r != 0) return r;
  // Not cut short by a cancel: the module is on its way to the boot loader,
  // and only from there can it be sent back.
  if (!WaitForDevices(Wait::kBootLoaderUp, false)) return kFailed;
  in_boot_loader_ = true;
  if (!Pause(timing_.boot_pause_ms)) return kCancelled;
  FirePhase(OnBootEntered);
  return 0;
}

std::int32_t TKorReflash::EraseSectors() {
  device::TKor5* driver = Driver(boot_id_.get());
  if (driver == nullptr) return kFailed;
  std::int32_t r = 0;
  for (std::int32_t i = 0; i < sector_count_ && r == 0; ++i) {
    const std::int32_t sector = sectors_[static_cast<std::size_t>(i)];
    FireProgress(OnEraseProgress, sector, i, sector_count_);
    // The last point at which a cancel leaves the flash as it was.
    if (!flash_touched_ && cancelled_.load()) return kCancelled;
    flash_touched_ = true;
    r = driver->EraseFlashSector(sector);
    if (r == 0) FireProgress(OnEraseProgress, sector, i + 1, sector_count_);
  }
  return r;
}

std::int32_t TKorReflash::MergeImage() {
  if (span_.empty()) return kFailed;
  const std::int64_t offset = static_cast<std::int64_t>(image_address_) - span_start_;
  if (offset < 0) return kFailed;
  if (offset + static_cast<std::int64_t>(image_.size()) > static_cast<std::int64_t>(span_.size())) return kFailed;
  std::copy(image_.begin(), image_.end(), span_.begin() + offset);
  return 0;
}

std::int32_t TKorReflash::SetWriteMode() {
  if (manager_ == nullptr || span_.empty()) return kFailed;
  device::TKor5* driver = Driver(boot_id_.get());
  if (driver == nullptr) return kFailed;
  switch (mode_) {
    case 0:
    case 1:
      return driver->SetProgramID(mode_);
    case 2:
      return 0;
    default:
      return kFailed;
  }
}

std::int32_t TKorReflash::WriteSpan() {
  step_counter_ = 0;
  if (manager_ == nullptr || span_.empty()) return kFailed;
  device::TKor5* driver = Driver(boot_id_.get());
  if (driver == nullptr) return kNoDriver;
  const bool program = mode_ == 0 || mode_ == 1;
  const std::int32_t length = GetSpanLength();
  while (length > step_counter_) {
    const std::int32_t chunk = std::min(kWriteChunk, length - step_counter_);
    const std::uint8_t* data = span_.data() + write_offset_;
    std::int32_t r = 0;
    if (program || !IsBlank(data, chunk)) {
      r = driver->WriteFlash(static_cast<std::uint32_t>(span_start_ + write_offset_), data, program ? 1 : 0, chunk);
    }
    write_offset_ += chunk;
    if (r != 0) return r;
    step_counter_ += chunk;
    FireProgress(OnWriteProgress, span_start_ + write_offset_, step_counter_, length);
  }
  return 0;
}

std::int32_t TKorReflash::LeaveBootLoader() {
  FirePhase(OnLeaveBoot);
  if (manager_ == nullptr) return kFailed;
  device::TKor5* driver = Driver(boot_id_.get());
  if (driver == nullptr) return kFailed;
  const std::int32_t r = driver->RequestMainApplication();
  if (r != 0) return r;
  in_boot_loader_ = false;
  // After a cancel the module is left to come back by itself.
  if (!started_in_boot_ && !WaitForDevices(Wait::kApplicationBack, true)) {
    return cancelled_.load() ? kCancelled : kFailed;
  }
  FirePhase(OnApplicationBack);
  return 0;
}

// --- cancel and the waits ----------------------------------------------------

void TKorReflash::Cancel() {
  {
    std::lock_guard<std::mutex> lock(wait_mutex_);
    cancelled_.store(true);
  }
  wait_cv_.notify_all();
}

void TKorReflash::DeviceListChanged(void* /*sender*/) {
  {
    std::lock_guard<std::mutex> lock(wait_mutex_);
    ++list_changes_;
  }
  wait_cv_.notify_all();
}

bool TKorReflash::BootLoaderListed() const {
  if (manager_ == nullptr || !boot_id_) return false;
  const device::TDeviceIDList& list = manager_->ModuleIDs();
  platform::RecursiveLock lock(list.Mutex());
  for (std::int32_t i = 0; i < list.Count(); ++i) {
    if (list.Get(i)->SameDevice(boot_id_.get())) return true;
  }
  return false;
}

bool TKorReflash::ApplicationOnUSB() const {
  if (manager_ == nullptr || !app_id_) return false;
  // The per-link list: a CAN entry of the module, which discovery keeps for
  // a few passes after the module has gone, does not count.
  const device::TDeviceIDList& list = manager_->LinkIDs();
  platform::RecursiveLock lock(list.Mutex());
  for (std::int32_t i = 0; i < list.Count(); ++i) {
    const TDeviceID* id = list.Get(i);
    if (id->Interface() == TDeviceInterface::kUSB && id->SameDevice(app_id_.get())) return true;
  }
  return false;
}

bool TKorReflash::WaitForDevices(Wait what, bool cancellable) {
  const auto handler = device::TNotifyEvent::Bind<&TKorReflash::DeviceListChanged>(this);
  manager_->AddNotifyEvent(handler);
  const device::TTimeout deadline(timing_.restart_limit_ms);
  bool application_left = false;
  bool met = false;
  std::unique_lock<std::mutex> lock(wait_mutex_);
  for (;;) {
    const std::uint64_t seen = list_changes_;
    lock.unlock();
    if (what == Wait::kBootLoaderUp) {
      // The module's own USB entry leaves first; a boot loader listed while
      // it is still there is not this module's.
      application_left = application_left || !ApplicationOnUSB();
      met = application_left && BootLoaderListed();
    } else {
      met = !BootLoaderListed() && ApplicationOnUSB();
    }
    lock.lock();
    if (met || (cancellable && cancelled_.load()) || deadline.Expired()) break;
    const auto wait_ms = std::max<std::int64_t>(deadline.RemainingMs(), 1);
    wait_cv_.wait_for(lock, std::chrono::milliseconds(wait_ms),
                      [&] { return list_changes_ != seen || (cancellable && cancelled_.load()); });
  }
  lock.unlock();
  // The list's lock is taken here only after the wait's own is released, so
  // a notification in progress on the main thread always completes.
  manager_->RemoveNotifyEvent(handler);
  return met;
}

bool TKorReflash::Pause(std::int32_t ms) {
  std::unique_lock<std::mutex> lock(wait_mutex_);
  if (ms > 0) wait_cv_.wait_for(lock, std::chrono::milliseconds(ms), [this] { return cancelled_.load(); });
  return !cancelled_.load();
}

}  // namespace tavrel
