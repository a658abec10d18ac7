/*
 * Runs an update of one connected module from a package file. The package is loaded, and its
 * configuration patches are applied through the TZVSFileLoader engine before anything is written.
 * Then the firmware is erased and written through the boot loader, and the configuration flash
 * tables are written while the module is still in the boot loader. The Fram tables are written
 * last, back in the application. The device identities are copied from the device manager's lists,
 * and each change of mode is confirmed by pumping messages until the manager's link list shows the
 * expected devices. result_ keeps the first failure code, and every step reports through Notice
 * and the On... events.
 */
#include "update/zvu_file_loader.h"

#include <algorithm>
#include <cstdio>

#include "device/discovery/device_manager.h"
#include "device/drivers/base_driver.h"
#include "device/drivers/kor5.h"
#include "platform/main_thread.h"
#include "update/kor_file_filter_compare.h"

namespace update {
namespace {

using device::TDeviceID;
using device::TDeviceInterface;
using device::TDeviceKind;

std::string Hex(std::uint32_t value) {
  char text[16];
  // "0x%X" of a 32-bit value needs at most 11 bytes with the terminator, so 16 is enough.
  std::snprintf(text, sizeof text, "0x%X", value);
  return text;
}

std::string Code(std::int32_t code) { return " (error " + std::to_string(code) + ")"; }

// Only these four kinds count as a module running its application when the USB devices are
// scanned.
bool IsApplicationKind(TDeviceKind kind) {
  return kind == TDeviceKind::kPrimaryFuel || kind == TDeviceKind::kSecondaryFuel || kind == TDeviceKind::kIgnition ||
         kind == TDeviceKind::kQuen;
}

}  // namespace

TZVUFileLoader::TZVUFileLoader(device::TDevManager& manager, const TDeviceID& identity, TZVUTimings timings)
    : manager_(manager),
      identity_(TDeviceID::CreateCopy(identity)),
      package_(std::make_unique<TZVUFile>()),
      engine_(std::make_unique<TZVSFileLoader>(manager, identity)),
      timings_(timings) {
  // An identity that is already a boot loader means the module is being recovered, so the identity
  // itself serves as the boot identity.
  LookUp(identity.Kind() == TDeviceKind::kBootLoader);
  // The engine's callbacks are routed into this loader's counters, progress and Fram summary.
  engine_->OnSectionStart = [this](TZVSFileLoader&, const TZVSFileSection&) { PatchSectionStarted(); };
  engine_->OnProgress = [this](TZVSFileLoader&) { PatchProgressed(); };
  engine_->OnTableWritten = [this](TZVSFileLoader&, bool ok, const std::string& name) { TableWritten(ok, name); };
}

TZVUFileLoader::~TZVUFileLoader() = default;

// ------------------------------------------------------------ looking up

void TZVUFileLoader::LookUp(bool recovery) {
  recovery_ = recovery;
  // The driver is null when none is found or when it is not a TKor5. LoadPackage refuses to run
  // without it.
  driver_ = dynamic_cast<device::TKor5*>(manager_.GetDriver(*identity_));
  const TDeviceID* entry = manager_.GetDeviceID(*identity_);
  // An identity is kept only when the manager's entry lies on USB. Without it the boot steps
  // refuse to start.
  usb_identity_ = entry != nullptr && entry->Interface() == TDeviceInterface::kUSB ? TDeviceID::CreateCopy(*entry)
                                                                                   : nullptr;
  if (recovery) {
    boot_identity_ = TDeviceID::CreateCopy(*identity_);
  } else {
    const TDeviceID* boot = manager_.GetBootDeviceID(*identity_);
    boot_identity_ = boot != nullptr ? TDeviceID::CreateCopy(*boot) : nullptr;
  }
}

// Matches by interface, kind and number rather than Equals, so a module that reconnects with the
// same number still counts as present.
bool TZVUFileLoader::ModuleOnUSB() const {
  if (!usb_identity_) return false;
  device::TDeviceIDList& list = manager_.LinkIDs();
  platform::RecursiveLock lock(list.Mutex());
  for (std::int32_t i = 0; i < list.Count(); ++i) {
    const TDeviceID* id = list.Get(i);
    if (id->Interface() == TDeviceInterface::kUSB && id->Kind() == usb_identity_->Kind() &&
        id->Number() == usb_identity_->Number()) {
      return true;
    }
  }
  return false;
}

// Matches any boot loader on any interface, including one belonging to another device.
bool TZVUFileLoader::BootLoaderConnected() const {
  device::TDeviceIDList& list = manager_.LinkIDs();
  platform::RecursiveLock lock(list.Mutex());
  for (std::int32_t i = 0; i < list.Count(); ++i) {
    if (list.Get(i)->Kind() == TDeviceKind::kBootLoader) return true;
  }
  return false;
}

// Copies are returned so the result stays valid after the list's lock is released.
std::vector<std::unique_ptr<TDeviceID>> TZVUFileLoader::ApplicationsOnUSB() const {
  std::vector<std::unique_ptr<TDeviceID>> out;
  device::TDeviceIDList& list = manager_.LinkIDs();
  platform::RecursiveLock lock(list.Mutex());
  for (std::int32_t i = 0; i < list.Count(); ++i) {
    const TDeviceID* id = list.Get(i);
    if (id->Interface() == TDeviceInterface::kUSB && IsApplicationKind(id->Kind())) {
      out.push_back(TDeviceID::CreateCopy(*id));
    }
  }
  return out;
}

// True when a USB application appears that is not Equals to any entry in the snapshot taken before
// the return request. Recovery uses this because the recovered module's application identity is
// not known beforehand.
bool TZVUFileLoader::NewModuleOnUSB() const {
  for (const auto& id : ApplicationsOnUSB()) {
    const bool known = std::any_of(before_return_.begin(), before_return_.end(),
                                   [&id](const std::unique_ptr<TDeviceID>& old) { return old->Equals(id.get()); });
    if (!known) return true;
  }
  return false;
}

device::TKor5* TZVUFileLoader::BootDriver() const {
  return boot_identity_ ? dynamic_cast<device::TKor5*>(manager_.GetDriver(*boot_identity_)) : nullptr;
}

// ----------------------------------------------------------------- events

void TZVUFileLoader::Notice(std::string text, bool failure) {
  // Handlers of OnNotice read notice_ and notice_failure_ during the Fire, so both are set first.
  notice_ = std::move(text);
  notice_failure_ = failure;
  Fire(OnNotice);
}

void TZVUFileLoader::Fail(std::int32_t code, const std::string& text) {
  // Only the first failure is kept, and a code of 0 becomes -1 so result_ still shows a failure.
  // For example, Fail(0, ...) followed by Fail(5, ...) leaves -1.
  if (result_ == 0) result_ = code != 0 ? code : -1;
  Notice(text, true);
}

void TZVUFileLoader::PatchSectionStarted() {
  ++sections_done_;
  // sections_done_ counts across all patches. patch_records_started_ is reset for each patch in
  // ApplyPatches and names the record that failed.
  ++patch_records_started_;
  Fire(OnSectionStart);
}

void TZVUFileLoader::PatchProgressed() {
  progress_ = engine_->Progress();
  Fire(OnConfigProgress);
}

void TZVUFileLoader::TableWritten(bool ok, const std::string& name) {
  // The names collected here split the Fram summary in WriteTables into written and not written.
  if (ok) fram_written_.push_back(name);
  Notice((ok ? "Table written: " : "Table not written: ") + name);
}

// ------------------------------------------------------------------ checks

std::int32_t TZVUFileLoader::GetSectionCount() const {
  std::int32_t n = 0;
  const TZVSFileList& patches = package_->Patches();
  // Sums the records of every patch. 0 lets LoadFile skip ApplyPatches.
  for (std::int32_t i = 0; i < patches.Count(); ++i) n += patches.Get(i)->Records().Count();
  return n;
}

bool TZVUFileLoader::IsVersionAllowed(std::uint32_t version) const {
  // A minimum that is 0 or at or above 0x80000000 turns negative or zero as a signed value, which
  // disables the check. With a minimum of 0x0105, version 0x0104 is refused.
  return static_cast<std::int32_t>(minimum_version_) <= 0 || version >= minimum_version_;
}

bool TZVUFileLoader::CheckPackageFilter() {
  TKorFileFilterCompare compare;
  return compare.Compare(manager_, package_->Filter(), *identity_);
}

// ------------------------------------------------------------------ waits

bool TZVUFileLoader::WaitUntil(const std::function<bool()>& condition, std::int32_t ms) {
  return platform::ProcessMessagesUntil(condition, ms);
}

bool TZVUFileLoader::WaitForDevice(const TDeviceID& identity) {
  return WaitUntil([this, &identity] { return manager_.IsConnected(identity); }, timings_.device_wait_ms);
}

bool TZVUFileLoader::WaitForRetry(Target target) {
  // A pass running now may have looked at the devices before the failure.
  const std::uint64_t wanted = manager_.PassCount() + (manager_.Running() ? 2 : 1);
  return WaitUntil(
      [this, target, wanted] {
        if (manager_.PassCount() < wanted) return false;
        // A flash retry needs the boot loader with its driver. A Fram retry needs the module back
        // on USB and no boot loader anywhere.
        return target == Target::kFlash ? BootLoaderConnected() && BootDriver() != nullptr
                                        : ModuleOnUSB() && !BootLoaderConnected();
      },
      timings_.device_wait_ms);
}

// ------------------------------------------------------- boot and return

bool TZVUFileLoader::EnterBootApplication() {
  Fire(OnRequestBoot);
  if (!boot_identity_ || !usb_identity_ || driver_ == nullptr) {
    Notice("The device has no boot loader on USB: the firmware cannot be written", true);
    return false;
  }
  // With another boot loader present, the wait below could not tell which device had entered its
  // boot loader.
  if (BootLoaderConnected()) {
    Notice("Another device is in its boot loader: recover that device first", true);
    return false;
  }
  const std::int32_t request = driver_->RequestBootApplication();
  // kDriverFailed is accepted because a request whose reply was lost may still have been carried
  // out. The wait below decides.
  if (request != device::kDriverOk && request != device::kDriverFailed) {
    Notice("The device refused to start its boot loader" + Code(request), true);
    return false;
  }
  // A request whose reply is lost may still have been carried out.
  bool left = false;
  const bool found = WaitUntil(
      [this, &left] {
        // left latches, so the module must have left USB at least once before a boot loader
        // counts. A boot loader that was already there cannot be taken for this module's.
        left = left || !ModuleOnUSB();
        return left && BootLoaderConnected();
      },
      timings_.device_wait_ms);
  if (!found) {
    Notice(request == device::kDriverOk ? "The boot loader did not appear"
                                        : "The device did not answer the boot request and no boot loader appeared",
           true);
    return false;
  }
  in_boot_loader_ = true;
  // Nothing is erased on a request that was never confirmed. in_boot_loader_ was set first, so the
  // return below starts from a consistent state.
  if (request != device::kDriverOk) {
    Notice("The boot loader appeared although the boot request was not answered: nothing erased, "
           "returning the device to its application",
           true);
    ReturnToApplication();
    return false;
  }
  Fire(OnBootFound);
  WaitUntil(nullptr, timings_.settle_ms);
  // After the settle time, the module must be gone, the boot loader still present and its driver
  // found, or nothing is erased.
  if (ModuleOnUSB() || !BootLoaderConnected() || BootDriver() == nullptr) {
    Notice("The boot loader is no longer the only one connected: nothing erased, returning the device to its "
           "application",
           true);
    if (BootLoaderConnected()) ReturnToApplication();
    return false;
  }
  return true;
}

bool TZVUFileLoader::EnterMainApplication() {
  Fire(OnRequestMain);
  device::TKor5* boot = BootDriver();
  if (!boot_identity_ || boot == nullptr) {
    Notice("No boot loader to return the device to its application", true);
    return false;
  }
  // In recovery, the USB applications present now are recorded so that NewModuleOnUSB can spot the
  // module when it returns.
  if (recovery_) before_return_ = ApplicationsOnUSB();
  std::int32_t request = device::kDriverRefused;
  // request starts as kDriverRefused so at least one attempt is made. Only a refusal is retried,
  // up to kAttempts times; kDriverFailed ends the loop as a possibly lost reply.
  for (int attempt = 0; attempt < kAttempts && request != device::kDriverOk && request != device::kDriverFailed;
       ++attempt) {
    request = boot->RequestMainApplication();
  }
  if (request != device::kDriverOk && request != device::kDriverFailed) {
    Notice("The boot loader refused to start the application" + Code(request), true);
    return false;
  }
  // The return counts only once the boot loader is gone and the module is seen on USB, or in
  // recovery, once a new application is seen on USB.
  const bool back = WaitUntil(
      [this] { return !BootLoaderConnected() && (recovery_ ? NewModuleOnUSB() : ModuleOnUSB()); },
      timings_.device_wait_ms);
  if (!back) {
    Notice("The device did not return to its application", true);
    return false;
  }
  in_boot_loader_ = false;
  if (request != device::kDriverOk) Notice("The device returned to its application; its reply had been lost");
  Fire(OnMainFound);
  return true;
}

bool TZVUFileLoader::ReturnToApplication() { return EnterMainApplication(); }

// -------------------------------------------------------------- firmware

std::int32_t TZVUFileLoader::EraseFirmware() {
  device::TKor5* boot = BootDriver();
  if (boot == nullptr) return device::kDriverFailed;
  progress_ = 0;
  Fire(OnEraseProgress);
  // Stops at the first sector that fails and returns its code. Progress is the share of sectors
  // done, times 100.
  for (std::int32_t sector = kFirstSector; sector <= kLastSector; ++sector) {
    const std::int32_t r = boot->EraseFlashSector(sector);
    if (r != 0) {
      Notice("Erasing firmware sector " + std::to_string(sector) + " failed" + Code(r), true);
      return r;
    }
    progress_ = static_cast<double>(sector - kFirstSector + 1) / kSectorCount * 100;
    Fire(OnEraseProgress);
  }
  return 0;
}

std::int32_t TZVUFileLoader::WriteFirmware() {
  device::TKor5* boot = BootDriver();
  if (boot == nullptr) return device::kDriverFailed;
  // The program id goes to the boot loader before any image block. A failure here writes nothing.
  std::int32_t r = boot->SetProgramID(static_cast<std::int32_t>(package_->ProgramId()));
  if (r != 0) {
    Notice("Setting the program id failed" + Code(r), true);
    return r;
  }
  progress_ = 0;
  Fire(OnWriteProgress);
  const std::vector<std::uint8_t>& image = package_->Image();
  std::vector<std::uint8_t> block(kBlockSize);
  // Every write is a full kBlockSize block, and the tail of the last one is filled with 0xFF. With
  // 256-byte blocks, a 600-byte image goes as 256, 256, then 88 bytes followed by 168 bytes of
  // 0xFF, at kImageBase, kImageBase + 0x100 and kImageBase + 0x200.
  for (std::size_t offset = 0; offset < image.size();) {
    const std::size_t n = std::min<std::size_t>(kBlockSize, image.size() - offset);
    std::copy_n(image.begin() + static_cast<std::ptrdiff_t>(offset), n, block.begin());
    std::fill(block.begin() + static_cast<std::ptrdiff_t>(n), block.end(), 0xFF);
    const std::uint32_t address = kImageBase + static_cast<std::uint32_t>(offset);
    r = boot->WriteFlash(address, block.data(), 1, kBlockSize);
    if (r != 0) {
      Notice("Writing the firmware block at " + Hex(address) + " failed" + Code(r), true);
      return r;
    }
    offset += n;
    progress_ = static_cast<double>(offset) / static_cast<double>(image.size()) * 100;
    Fire(OnWriteProgress);
  }
  return 0;
}

std::int32_t TZVUFileLoader::ProgramFirmware() {
  // The size is checked again here because RecoverFile and LoadFile both reach this point. Writing
  // runs only after a full erase.
  if (package_->ImageSize() > kRegionSize) return device::kDriverFailed;
  std::int32_t r = EraseFirmware();
  if (r == 0) r = WriteFirmware();
  return r;
}

// ------------------------------------------------------ configuration

std::int32_t TZVUFileLoader::WriteTables(Target target) {
  const bool flash = target == Target::kFlash;
  int attempts = kAttempts;
  for (;;) {
    // Cleared on each attempt, so the Fram summary reflects only the last attempt.
    fram_written_.clear();
    const std::int32_t r = flash ? engine_->WriteFlashTables() : engine_->WriteFramTables();
    if (r == 0) return 0;
    --attempts;
    Notice(std::string(flash ? "Writing the configuration flash failed" : "Writing the Fram tables failed") +
           Code(r));
    // While attempts remain, a retry happens only if the device reappears in the expected mode.
    // Otherwise, or once attempts run out, the user is asked through OnRetryQuery.
    if (attempts > 0 && WaitForRetry(target)) continue;
    if (!OnRetryQuery || !OnRetryQuery(*this)) {
      // With no handler, or a refusal, the failure is final. The flash message names sector 7 for
      // read-only and sector 8 for read-write flash tables with changes.
      if (flash) {
        std::string sectors;
        if (engine_->List(TZVSMemoryKind::kROFlash).HasChanges()) sectors = "7";
        if (engine_->List(TZVSMemoryKind::kRWFlash).HasChanges()) {
          sectors += sectors.empty() ? "8" : " and 8";
        }
        Fail(r, "The configuration in flash sector " + sectors +
                    " may be erased and not written: the device stays in its boot loader");
      } else {
        std::string written;
        std::string missing;
        TZVSDeviceBufferList& list = engine_->List(TZVSMemoryKind::kFram);
        for (std::int32_t i = 0; i < list.Count(); ++i) {
          const TZVSDeviceBuffer& b = *list.Get(i);
          // Only loaded, changed buffers are listed, split by whether their name was reported
          // written during the last attempt.
          if (!b.loaded || !b.IsChanged()) continue;
          const std::string name = engine_->GetTableName(b.TableId());
          const bool done = std::find(fram_written_.begin(), fram_written_.end(), name) != fram_written_.end();
          std::string& into = done ? written : missing;
          into += (into.empty() ? "" : ", ") + name;
        }
        Fail(r, "Writing the Fram tables failed. Written: " + (written.empty() ? std::string("none") : written) +
                    ". Not written: " + (missing.empty() ? std::string("none") : missing));
      }
      return r;
    }
    WaitForRetry(target);
    // The user chose to retry, so a full set of attempts starts again after the wait.
    attempts = kAttempts;
  }
}

// ------------------------------------------------------------------ runs

bool TZVUFileLoader::LoadPackage(const std::string& file_name) {
  if (driver_ == nullptr) {
    load_error_ = "The device has no driver: it is not connected";
    return false;
  }
  // On failure, the package's own reason becomes load_error_.
  if (!package_->LoadFromFile(file_name)) {
    load_error_ = package_->GetError();
    return false;
  }
  return true;
}

std::int32_t TZVUFileLoader::ApplyPatches() {
  std::int32_t first_error = 0;
  sections_done_ = 0;
  TZVSFileList& patches = package_->Patches();
  // Every patch is applied even after one fails, so all failures are reported, but only the first
  // code is returned.
  for (std::int32_t i = 0; i < patches.Count(); ++i) {
    const TZVSFile& patch = *patches.Get(i);
    patch_records_started_ = 0;
    const std::int32_t r = engine_->ApplyPatch(patch);
    if (r != 0) {
      Notice("Patch \"" + patch.Name() + "\" failed at record " + std::to_string(patch_records_started_) + Code(r),
             true);
      if (first_error == 0) first_error = r;
    }
  }
  // Records the engine skipped are reported after all patches, numbered from 1, without being
  // counted as a failure.
  for (const TZVSSkippedRecord& s : engine_->SkippedRecords()) {
    Notice("Patch \"" + s.patch + "\": record " + std::to_string(s.index + 1) + " skipped (table " +
           std::to_string(s.table_id) + ", key " + std::to_string(s.key) + ")");
  }
  return first_error;
}

void TZVUFileLoader::RunFirmwareAndTables() {
  if (package_->ImageSize() > 0) {
    const std::uint32_t version = package_->FirmwareVersion();
    // A version or filter mismatch only gives a notice, not Fail. result_ stays 0, so the
    // configuration steps below still run without the image.
    if (!IsVersionAllowed(version)) {
      Fire(OnInvalidVersion);
      Notice("Firmware version " + Hex(version) + " is below the minimum " + Hex(minimum_version_) +
                 " - not written",
             true);
    } else if (!CheckPackageFilter()) {
      Notice("Firmware image not intended for this device - not written", true);
    } else if (!EnterBootApplication()) {
      Fail(-1, "The firmware was not written: the device did not enter its boot loader");
    } else {
      const std::int32_t r = ProgramFirmware();
      if (r != 0) {
        Fail(r, "Programming the firmware failed: the device stays in its boot loader for recovery");
        return;
      }
      image_written_ = true;
      Notice("Firmware written");
      // Flash tables are written in the same boot loader session as the image, avoiding a second
      // entry. A failure returns with the device left in the boot loader.
      if (engine_->FlashTablesChanged()) {
        if (WriteTables(Target::kFlash) != 0) return;  // stays in the boot loader
        flash_written_ = true;
      }
      if (!ReturnToApplication()) {
        Fail(-1, "The device did not return to its application after programming");
        return;
      }
    }
  }
  // Any failure recorded above ends the run before a configuration step starts.
  if (result_ != 0) return;
  if (!flash_written_ && engine_->FlashTablesChanged()) {
    // in_boot_loader_ is normally false here. It is tested so that a boot loader session already
    // open is not requested again.
    if (!in_boot_loader_ && !EnterBootApplication()) {
      Fail(-1, "The configuration flash was not written: the device did not enter its boot loader");
      return;
    }
    if (WriteTables(Target::kFlash) != 0) return;
    flash_written_ = true;
    if (!ReturnToApplication()) {
      Fail(-1, "The device did not return to its application after the configuration flash was written");
      return;
    }
  }
  // Fram tables are written only from the application. WriteTables records its own failure in
  // result_.
  if (!in_boot_loader_) WriteTables(Target::kFram);
}

std::int32_t TZVUFileLoader::LoadFile(const std::string& file_name) {
  // The flags and identities are refreshed on each run, since the module may have reconnected
  // since the constructor.
  in_boot_loader_ = false;
  image_written_ = false;
  flash_written_ = false;
  load_error_.clear();
  LookUp(false);
  // -1 is returned only when the package could not be loaded, with the reason in load_error_.
  // Otherwise the outcome is in result_ and the notices, and 0 is returned after OnComplete.
  if (!LoadPackage(file_name)) return -1;
  result_ = 0;
  if (package_->ImageSize() > kRegionSize) {
    Fail(-1, "The firmware image is larger than the firmware region: nothing written");
  } else {
    // Patches are applied to the engine's buffers before anything is sent, so a failed patch
    // leaves the device untouched.
    const std::int32_t patches = GetSectionCount() > 0 ? ApplyPatches() : 0;
    if (patches != 0) {
      Fail(patches, "A patch failed: nothing was written to the device");
    } else {
      RunFirmwareAndTables();
    }
  }
  Fire(OnComplete);
  return 0;
}

std::int32_t TZVUFileLoader::RecoverFile(const std::string& file_name) {
  image_written_ = false;
  load_error_.clear();
  LookUp(true);
  if (!LoadPackage(file_name)) return -1;
  result_ = 0;
  // In recovery the identity is the boot loader itself, so the module is already in it. Patches,
  // the version and the filter are not used on this path.
  in_boot_loader_ = true;
  if (package_->ImageSize() == 0) {
    Fail(-1, "The package holds no firmware image: nothing to recover");
  } else if (package_->ImageSize() > kRegionSize) {
    Fail(-1, "The firmware image is larger than the firmware region: nothing written");
  } else {
    const std::int32_t r = ProgramFirmware();
    if (r != 0) {
      Fail(r, "Programming the firmware failed: the device stays in its boot loader");
    } else {
      image_written_ = true;
      Notice("Firmware written");
      if (!ReturnToApplication()) Fail(-1, "The device did not return to its application after programming");
    }
  }
  Fire(OnComplete);
  return 0;
}

}  // namespace update
