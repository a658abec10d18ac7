#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "device/discovery/device_id.h"
#include "update/zvs_file_loader.h"
#include "update/zvu_file.h"

namespace device {
class TDevManager;
class TKor5;
}  // namespace device

namespace update {

// How long the update waits for the module to change between its
// application and its boot loader, and how long a boot loader that has just
// appeared is left alone before the first erase.
struct TZVUTimings {
  std::int32_t device_wait_ms = 20000;
  std::int32_t settle_ms = 3500;
};

// Runs one update of one module from one package, on the main thread:
// applies the package's configuration patches in memory, checks the
// firmware image against the minimum version and the package filter,
// restarts the module into its boot loader, erases and programs the
// firmware region, writes the changed flash tables in the same stay,
// returns the module to its application and writes the changed Fram tables.
// RecoverFile programs a module already stuck in its boot loader.
//
// While it waits the sequence processes main-thread messages, so discovery
// passes end, device-list subscribers are called and the window stays
// responsive. The module must be reached on USB: the boot-loader requests
// exist only there.
//
// What the run did and why it stopped goes out as notices, for the log. A
// run reports success (result 0) only when it did everything it set out to
// do; a firmware image that was refused by version or filter is said so and
// leaves ImageWritten() false.
class TZVUFileLoader {
 public:
  static constexpr std::int32_t kFirstSector = 12;
  static constexpr std::int32_t kLastSector = 25;
  static constexpr std::int32_t kSectorCount = kLastSector - kFirstSector + 1;
  static constexpr std::uint32_t kImageBase = 0x28000;
  static constexpr std::uint32_t kRegionSize = 0x54000;
  static constexpr std::int32_t kBlockSize = 4096;
  // Configuration writes and refused main requests: attempts before the
  // user is asked (writes) or the run fails (main request).
  static constexpr int kAttempts = 3;

  using Event = std::function<void(TZVUFileLoader&)>;
  using Query = std::function<bool(TZVUFileLoader&)>;

  TZVUFileLoader(device::TDevManager& manager, const device::TDeviceID& identity, TZVUTimings timings = {});
  ~TZVUFileLoader();
  TZVUFileLoader(const TZVUFileLoader&) = delete;
  TZVUFileLoader& operator=(const TZVUFileLoader&) = delete;

  // The normal update. -1 when the module has no driver or the package does
  // not load (GetLoadError says why; no event fires), else 0 whatever the
  // run's outcome, which is GetResult(), reported by OnComplete.
  std::int32_t LoadFile(const std::string& file_name);
  // Recovery of a module listed as a boot loader (the identity given to the
  // constructor): programs the image and returns the module to its
  // application. Returns as LoadFile.
  std::int32_t RecoverFile(const std::string& file_name);

  std::int32_t GetSectionCount() const;
  bool IsVersionAllowed(std::uint32_t version) const;
  bool CheckPackageFilter();
  // Waits until the identity is connected; false after the device wait.
  bool WaitForDevice(const device::TDeviceID& identity);
  bool EnterBootApplication();
  bool EnterMainApplication();
  std::int32_t EraseFirmware();
  std::int32_t WriteFirmware();
  std::int32_t ProgramFirmware();

  std::uint32_t GetMinimumVersion() const { return minimum_version_; }
  void SetMinimumVersion(std::uint32_t version) { minimum_version_ = version; }
  std::int32_t GetResult() const { return result_; }
  std::int32_t GetSectionsDone() const { return sections_done_; }
  double GetProgress() const { return progress_; }
  const TZVUTimings& Timings() const { return timings_; }

  // The last notice: its text, and whether it says why the run failed or
  // what it did not do.
  const std::string& GetNotice() const { return notice_; }
  bool NoticeIsFailure() const { return notice_failure_; }
  // The firmware image was programmed in this run.
  bool ImageWritten() const { return image_written_; }
  bool InBootLoader() const { return in_boot_loader_; }
  const std::string& GetLoadError() const { return load_error_; }

  TZVUFile& Package() { return *package_; }
  TZVSFileLoader& Engine() { return *engine_; }

  // Events, each fired only when bound.
  Event OnSectionStart;
  Event OnInvalidVersion;
  Event OnRequestBoot;
  Event OnBootFound;
  Event OnEraseProgress;
  Event OnWriteProgress;
  Event OnConfigProgress;
  Event OnRequestMain;
  Event OnMainFound;
  Event OnComplete;
  Event OnNotice;
  // A configuration write failed on every attempt, or the device did not
  // come back for the next one: true tries again, false (or no handler)
  // ends the run with the error.
  Query OnRetryQuery;

 private:
  enum class Target { kFlash, kFram };

  // Looks up the driver, the USB entry and the boot-loader identity.
  void LookUp(bool recovery);
  bool LoadPackage(const std::string& file_name);
  std::int32_t ApplyPatches();
  // The update after the patches; sets the result.
  void RunFirmwareAndTables();
  // Main request (resent while refused) and the return wait.
  bool ReturnToApplication();
  std::int32_t WriteTables(Target target);
  // After a failed configuration write: true when the device is connected
  // at the end of a discovery pass that began after the failure.
  bool WaitForRetry(Target target);
  bool WaitUntil(const std::function<bool()>& condition, std::int32_t ms);

  // The module's USB entry is in the per-link list.
  bool ModuleOnUSB() const;
  bool BootLoaderConnected() const;
  // Recovery: a module of kind 1, 2, 3 or 6 on USB not listed before the
  // main request.
  bool NewModuleOnUSB() const;
  std::vector<std::unique_ptr<device::TDeviceID>> ApplicationsOnUSB() const;
  device::TKor5* BootDriver() const;

  void Fire(const Event& event) {
    if (event) event(*this);
  }
  void Notice(std::string text, bool failure = false);
  // Sets the result to the first error, with a failure notice.
  void Fail(std::int32_t code, const std::string& text);
  void PatchSectionStarted();
  void PatchProgressed();
  void TableWritten(bool ok, const std::string& name);

  device::TDevManager& manager_;
  std::unique_ptr<device::TDeviceID> identity_;
  std::unique_ptr<device::TDeviceID> usb_identity_;   // the module's USB entry
  std::unique_ptr<device::TDeviceID> boot_identity_;  // null without one
  device::TKor5* driver_ = nullptr;
  std::unique_ptr<TZVUFile> package_;
  std::unique_ptr<TZVSFileLoader> engine_;
  const TZVUTimings timings_;

  bool recovery_ = false;
  std::vector<std::unique_ptr<device::TDeviceID>> before_return_;  // recovery: USB modules before the request

  std::uint32_t minimum_version_ = 0;
  std::int32_t result_ = 0;
  std::int32_t sections_done_ = 0;
  std::int32_t patch_records_started_ = 0;
  double progress_ = 0;
  bool in_boot_loader_ = false;
  bool image_written_ = false;
  bool flash_written_ = false;
  std::string notice_;
  bool notice_failure_ = false;
  std::string load_error_;
  std::vector<std::string> fram_written_;  // tables written in the current Fram attempt
};

}  // namespace update
