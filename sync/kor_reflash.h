#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "device/discovery/device_id.h"

namespace device {
class TDevManager;
class TKor5;
}  // namespace device

namespace tavrel {

// How long the engine waits for the module to restart, and how long it lets
// a freshly started boot loader settle before the first erase.
struct TKorReflashTiming {
  std::int32_t restart_limit_ms = 20000;
  std::int32_t boot_pause_ms = 3000;
};

// Rewrites a byte range of a fuel module's flash through its boot loader,
// whole sectors at a time: reads the sectors that hold the range back from
// the running module, restarts it into the boot loader, erases the sectors,
// merges the new bytes into the read-back image, writes the image and
// restarts the module into its application.
//
// Everything runs on the calling (worker) thread, with synchronous driver
// operations. Cancel() may come from any thread; the run stops at the next
// point where stopping leaves the module sound:
//   - before the boot request: at once;
//   - between the boot request and the first erase: the module is first
//     returned to its application;
//   - from the first erase to the end of the span write: never; the span is
//     written whole and the module then leaves the boot loader without a
//     wait for its return.
class TKorReflash {
 public:
  using TPhaseEvent = std::function<void(void* sender)>;
  using TProgressEvent = std::function<void(void* sender, std::int32_t position, std::int32_t done,
                                            std::int32_t total)>;

  static constexpr std::int32_t kSectorCount = 27;
  static constexpr std::int32_t kReadChunk = 256;
  static constexpr std::int32_t kWriteChunk = 4096;
  // The result of a run stopped by Cancel().
  static constexpr std::int32_t kCancelled = -100;

  // identity: the module in its application, or a boot loader (kind 4), in
  // which case the run skips the boot request, the pause and the wait for
  // the application. The engine keeps its own copies of the identities,
  // reached through any interface.
  TKorReflash(device::TDevManager* manager, const device::TDeviceID& identity, TKorReflashTiming timing = {});
  ~TKorReflash();
  TKorReflash(const TKorReflash&) = delete;
  TKorReflash& operator=(const TKorReflash&) = delete;

  // The flash sector table: first and last address of a sector (-1 outside
  // 0 to 26), and the sector that holds an address (-1 for none).
  static std::int32_t GetSectorStart(std::int32_t index);
  static std::int32_t GetSectorEnd(std::int32_t index);
  static std::int32_t FindSector(std::int32_t address);

  // One rewrite of `length` bytes of `image` at `address`. Mode 0 and 1 set
  // that program id and write every chunk with the program flag; mode 2
  // writes plain and skips chunks that are all 0xFF. The outcome is kept in
  // GetResult(): 0, or a negative code. A job the engine cannot carry out
  // (a range outside the sector table, a length of 0 or less, a mode other
  // than 0, 1 or 2, a module without a known boot loader) gives -1, and a
  // boot loader already connected when the run starts in the application
  // gives -1 too; in each case nothing is sent.
  void Reflash(std::int32_t address, const std::uint8_t* image, std::int32_t length, bool read_first,
               std::uint8_t mode);

  // The steps of a run, each 0 or a negative code.
  std::int32_t ReadBack();
  std::int32_t EnterBootLoader();
  std::int32_t EraseSectors();
  std::int32_t MergeImage();
  std::int32_t SetWriteMode();
  std::int32_t WriteSpan();
  std::int32_t LeaveBootLoader();
  static bool IsBlank(const std::uint8_t* data, std::int32_t length);

  std::int32_t GetResult() const { return result_; }
  std::int32_t GetSpanLength() const { return span_end_ - span_start_ + 1; }
  std::int32_t GetSpanStart() const { return span_start_; }
  std::int32_t GetReadAddress() const { return span_start_ + read_offset_; }
  std::int32_t GetWriteAddress() const { return span_start_ + write_offset_; }
  std::int32_t GetSectorCountOfSpan() const { return sector_count_; }
  const std::vector<std::int32_t>& GetSectors() const { return sectors_; }

  // True once the last run sent its first erase request: the span's flash
  // may no longer hold what it held. The span as it was meant to be written
  // (the read-back image with the new bytes merged) can then be written
  // again through an engine made for the boot-loader identity, with
  // read-first off and mode 2.
  bool FlashTouched() const { return flash_touched_; }
  std::vector<std::uint8_t> GetSpanImage() const;

  // Asks the running job to stop at its next safe point; callable from any
  // thread, at any time.
  void Cancel();
  bool Cancelled() const { return cancelled_.load(); }

  const device::TDeviceID* ApplicationID() const { return app_id_.get(); }
  const device::TDeviceID* BootID() const { return boot_id_.get(); }
  bool StartedInBootLoader() const { return started_in_boot_; }

  TPhaseEvent OnEnterBoot;
  TPhaseEvent OnBootEntered;
  TPhaseEvent OnLeaveBoot;
  TPhaseEvent OnApplicationBack;
  TProgressEvent OnEraseProgress;
  TProgressEvent OnReadProgress;
  TProgressEvent OnWriteProgress;

 private:
  enum class Wait { kBootLoaderUp, kApplicationBack };

  std::int32_t CheckJob() const;
  device::TKor5* Driver(const device::TDeviceID* identity) const;
  // Waits until the condition holds, woken by the device manager's
  // device-list change. False when the time limit passes first, or when
  // `cancellable` and Cancel() comes.
  bool WaitForDevices(Wait what, bool cancellable);
  bool BootLoaderListed() const;
  bool ApplicationOnUSB() const;
  void DeviceListChanged(void* sender);
  // Sleeps up to ms; false when Cancel() cut it short.
  bool Pause(std::int32_t ms);

  void FirePhase(const TPhaseEvent& event) {
    if (event) event(this);
  }
  void FireProgress(const TProgressEvent& event, std::int32_t position, std::int32_t done, std::int32_t total) {
    if (event) event(this, position, done, total);
  }

  device::TDevManager* manager_;
  std::unique_ptr<device::TDeviceID> app_id_;
  std::unique_ptr<device::TDeviceID> boot_id_;
  bool started_in_boot_ = false;
  const TKorReflashTiming timing_;

  std::int32_t span_start_ = 0;
  std::int32_t span_end_ = -1;
  std::int32_t image_address_ = 0;
  std::vector<std::uint8_t> image_;
  std::int32_t image_length_ = 0;
  std::vector<std::uint8_t> span_;  // empty: no span
  std::int32_t read_offset_ = 0;
  std::int32_t write_offset_ = 0;
  bool read_first_ = false;
  std::int32_t step_counter_ = 0;
  std::int32_t result_ = 0;
  std::uint8_t mode_ = 0;
  std::int32_t sector_count_ = 0;
  std::vector<std::int32_t> sectors_;

  bool in_boot_loader_ = false;  // this run restarted the module into its boot loader
  bool flash_touched_ = false;

  std::atomic<bool> cancelled_{false};
  std::mutex wait_mutex_;
  std::condition_variable wait_cv_;
  std::uint64_t list_changes_ = 0;  // guarded by wait_mutex_
};

}  // namespace tavrel
