/*
 * Test bench for the update sequence. Each UpdateBench test starts a simulated world, a device
 * manager and a DiscoveryTicker that keeps posting Enumerate. It then packs a PackDescription into
 * a file in its own folder and drives a TZVUFileLoader whose callbacks append text to events_,
 * notices_ or failures_. Tests read these back with Events and FailureMentions, and they count
 * module requests with Count, using Changes to pick the requests that alter a module. Start must
 * run before MakeLoader, which is built on manager_, and Shutdown frees things in the reverse
 * order of their use.
 */
#pragma once

// Bench of the update sequence: simulated modules found by the device
// manager's discovery, a discovery pass posted to the main thread (the
// test's) every 50 ms as the main window's timer would start one, packages
// written by the package writer into a temporary folder, and the
// sequence's events written down as text.

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

#include <gtest/gtest.h>

#include "device/discovery/device_manager.h"
#include "platform/hid_backend.h"
#include "platform/main_thread.h"
#include "sim/sim_world.h"
#include "update/tools/zvu_pack.h"
#include "update/zvs_file_section.h"
#include "update/zvu_file_loader.h"
#include "tests/tools/test_wait.h"

namespace update_test {

using Bytes = std::vector<std::uint8_t>;
using device::TDeviceID;
using device::TDeviceInterface;
using device::TDeviceKind;
using update::TZVUFileLoader;
using update::pack::PackDescription;
using update::pack::PackPatch;
using update::pack::PackRecord;

// These are the action byte and the operator byte that SetField writes into each record.
constexpr std::uint8_t kModify = 2;
constexpr std::uint8_t kEqual = 1;
constexpr std::uint32_t kRegionEnd = 0x7C000;

inline TDeviceID Query(TDeviceKind kind) { return TDeviceID(nullptr, 0, TDeviceInterface::kAny, kind); }
// Fixes the product id and the USB interface, so a wait on this identity succeeds only for the
// module found on USB.
inline TDeviceID OnUSB(TDeviceKind kind, std::int32_t product_id) {
  return TDeviceID(nullptr, product_id, TDeviceInterface::kUSB, kind);
}

// The dictionary's key of a field of a table.
inline std::int32_t Key(std::int32_t table, const std::string& name) {
  // The name is looked up in the field list of the dictionary that TZVSFileSection builds. An
  // unknown table or name fails the test and yields key -1.
  const update::TZVSItemList* fields = update::TZVSFileSection::BuildDictionary().FieldList(table);
  for (std::int32_t i = 0; fields != nullptr && i < fields->Count(); ++i) {
    if (fields->Get(i)->Name() == name) return fields->Get(i)->Key();
  }
  ADD_FAILURE() << "no field " << name << " in table " << table;
  return -1;
}

// A record that sets one field: action kModify, operator kEqual, the field's dictionary key and
// the value.
inline PackRecord SetField(std::uint8_t table, const std::string& field, std::uint32_t value) {
  return PackRecord{kModify, table, Key(table, field), kEqual, value};
}

inline Bytes TestImage(std::size_t size) {
  Bytes image(size);
  // Byte i is (7i + i/251) mod 256. For example, i = 251 gives 1758 mod 256 = 222. Because 7·256 ≡
  // 0 and i/251 rises by 1 or 2 over 256 bytes, byte i and byte i+256 never match.
  for (std::size_t i = 0; i < size; ++i) image[i] = static_cast<std::uint8_t>((i * 7 + i / 251) & 0xFF);
  return image;
}

// Values the full update sets: the VR table's trigger edge (flash sector
// 8), the TPS sample rate and the rev limit (Fram).
constexpr std::uint32_t kTriggerEdge = 0;  // the simulated module holds 1
constexpr std::uint32_t kSampleRate = 0x64;
constexpr std::uint32_t kRevLimit = 7250;

// The full update: scrambled, a 10000-byte image, a flash patch and a Fram
// patch, every field set with Equal.
inline PackDescription FullPackage() {
  PackDescription d;
  d.format = 3;
  d.program_id = 0x42;
  d.firmware_version = 0x10803;
  d.seed1 = 0x0123456789ABCDEFull;
  d.seed2 = 0x0F1E2D3C4B5A6978ull;
  d.image = TestImage(10000);
  PackPatch vr;
  vr.name = "Trigger edge";
  vr.records = {SetField(8, "Trigger Edge", kTriggerEdge)};
  PackPatch fram;
  fram.name = "Throttle and rev limit";
  fram.records = {SetField(10, "Sample Rate", kSampleRate), SetField(20, "RPM", kRevLimit)};
  d.patches = {vr, fram};
  return d;
}

// Posts a discovery pass to the main thread every period, as the main
// window's timer starts one.
class DiscoveryTicker {
 public:
  DiscoveryTicker(device::TDevManager& manager, int period_ms)
      : alive_(std::make_shared<std::atomic<bool>>(true)), thread_([this, &manager, period_ms] {
          // Each posted task holds its own copy of the shared flag. A task still queued after Stop
          // reads false and never uses the manager pointer.
          auto alive = alive_;
          device::TDevManager* m = &manager;
          std::unique_lock<std::mutex> lock(mutex_);
          while (!stop_) {
            // The predicate ends the wait early once Stop sets stop_. The lock is released while
            // waiting, so stop_ is always read under mutex_.
            cv_.wait_for(lock, std::chrono::milliseconds(period_ms), [this] { return stop_; });
            // This tells a wake by Stop apart from a timeout, so that no post follows a stop.
            if (stop_) break;
            platform::PostToMainThread([alive, m] {
              if (alive->load()) m->Enumerate();
            });
          }
        }) {}
  ~DiscoveryTicker() { Stop(); }
  // The flag is cleared first so that already queued posts do nothing, then stop_ is set under the
  // lock and the thread is woken. A second call finds the thread no longer joinable, so the
  // destructor's call after Shutdown is harmless.
  void Stop() {
    alive_->store(false);
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stop_ = true;
    }
    cv_.notify_all();
    if (thread_.joinable()) thread_.join();
  }

 private:
  std::shared_ptr<std::atomic<bool>> alive_;
  std::mutex mutex_;
  std::condition_variable cv_;
  bool stop_ = false;
  // Declared last, so alive_, mutex_, cv_ and stop_ are all built before the thread starts using
  // them.
  std::thread thread_;
};

// Requests of the firmware and configuration paths in a module's log.
inline bool Changes(std::uint16_t code) {
  switch (code) {
    case sim::kCodeWriteMemory:
    case sim::kCodeWriteFlash:
    case sim::kCodeWriteFlashProgram:
    case sim::kCodeEraseFlashSector:
    case sim::kCodeSetProgramID:
    case sim::kCodeCommitConfig:
    case sim::kCodePrepareCommit:
    case sim::kCodeRequestBootApplication:
    case sim::kCodeRequestMainApplication:
      return true;
    default:
      return false;
  }
}

// Kind and Product are virtual, so a derived fixture can aim StartPrimary and its USB wait at
// another module.
class UpdateBench : public ::testing::Test {
 protected:
  // Short waits for every test that need not show the real ones.
  static update::TZVUTimings Quick() { return {2500, 50}; }

  void SetUp() override {
    // The process id plus a counter shared by every test of the process keep folders apart, both
    // within one run and across runs at the same time.
    folder_ = std::filesystem::temp_directory_path() /
              ("zvu_test_" + std::to_string(::getpid()) + "_" + std::to_string(counter_++));
    std::filesystem::create_directories(folder_);
  }
  void TearDown() override {
    // The loader is freed before Shutdown destroys manager_, which it was built on.
    loader_.reset();
    Shutdown();
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
  }
  void Shutdown() {
    // The ticker stops before the manager goes, so no new Enumerate is posted. Queued ticker tasks
    // drained below find their flag false, and the world outlives the drain.
    if (ticker_) ticker_->Stop();
    ticker_.reset();
    manager_.reset();
    executor_->ProcessPending();
    world_.reset();
    platform::SetHidBackend(nullptr);
  }

  // A world of the given modules (strict checks on), discovery running,
  // and the named module found on USB.
  void Start(std::vector<sim::SimModuleConfig> modules, const std::function<void(sim::SimWorld&)>& more = {}) {
    world_ = std::make_unique<sim::SimWorld>();
    world_->InstallAsHidBackend();
    for (auto& m : modules) {
      // Strict checks are forced on for every module, overriding whatever the caller set.
      m.strict = sim::SimStrictChecks::All();
      world_->AddModule(m);
    }
    // The extra setup runs after the modules are added and before the manager and ticker exist, so
    // what it adds is in place before any discovery.
    if (more) more(*world_);
    manager_ = std::make_unique<device::TDevManager>();
    ticker_ = std::make_unique<DiscoveryTicker>(*manager_, 50);
  }
  void StartPrimary(const std::function<void(sim::SimModuleConfig&)>& adjust = {}) {
    sim::SimModuleConfig primary;
    primary.name = "primary";
    if (adjust) adjust(primary);
    Start({primary});
    // An ASSERT in this void helper only returns from it, so the calling test goes on unless it
    // checks for a fatal failure.
    ASSERT_TRUE(WaitFor([this] { return manager_->IsConnected(OnUSB(Kind(), Product())); }, test_tools::kExpectedWithinMs));
  }
  virtual TDeviceKind Kind() const { return TDeviceKind::kPrimaryFuel; }
  virtual std::int32_t Product() const { return 0x502; }

  // Pumps main-thread messages while waiting, so the ticker's Enumerate posts and the loader's
  // work run during the wait.
  bool WaitFor(const std::function<bool()>& pred, int ms) { return platform::ProcessMessagesUntil(pred, ms); }

  sim::SimModule& Module(const std::string& name = "primary") { return *world_->Find(name); }

  std::string Write(const PackDescription& d, const std::string& name = "package.zvu") {
    const std::string path = (folder_ / name).string();
    // The file lands in this test's folder and is removed with it in TearDown.
    update::pack::WriteFile(path, update::pack::Pack(d));
    return path;
  }

  TZVUFileLoader& MakeLoader(const TDeviceID& identity, update::TZVUTimings timings = Quick()) {
    // Replaces any earlier loader. Every callback below writes to this fixture's lists, so these
    // lists hold the events of the most recent loader only when a test makes just one loader.
    loader_ = std::make_unique<TZVUFileLoader>(*manager_, identity, timings);
    TZVUFileLoader& l = *loader_;
    const auto progress = [this](const char* what) {
      return [this, what](TZVUFileLoader& s) {
        std::ostringstream text;
        text << what << " " << s.GetProgress();
        events_.push_back(text.str());
      };
    };
    const auto plain = [this](const char* what) { return [this, what](TZVUFileLoader&) { events_.push_back(what); }; };
    // Each event is the phase name followed by a number, such as "section " with GetSectionsDone()
    // or "complete " with GetResult().
    l.OnSectionStart = [this](TZVUFileLoader& s) { events_.push_back("section " + std::to_string(s.GetSectionsDone())); };
    l.OnInvalidVersion = plain("invalid version");
    l.OnRequestBoot = plain("request boot");
    l.OnBootFound = plain("boot found");
    l.OnEraseProgress = progress("erase");
    l.OnWriteProgress = progress("write");
    l.OnConfigProgress = progress("config");
    l.OnRequestMain = plain("request main");
    l.OnMainFound = plain("main found");
    l.OnComplete = [this](TZVUFileLoader& s) { events_.push_back("complete " + std::to_string(s.GetResult())); };
    // A notice goes to failures_ or notices_ according to NoticeIsFailure.
    l.OnNotice = [this](TZVUFileLoader& s) {
      (s.NoticeIsFailure() ? failures_ : notices_).push_back(s.GetNotice());
    };
    return l;
  }

  std::vector<std::string> Events(const std::string& prefix) const {
    std::vector<std::string> out;
    for (const auto& e : events_) {
      // rfind at position 0 is a starts-with test; matching events keep their order.
      if (e.rfind(prefix, 0) == 0) out.push_back(e);
    }
    return out;
  }
  bool FailureMentions(const std::string& text) const {
    // A failure matches when it contains the text anywhere.
    return std::any_of(failures_.begin(), failures_.end(),
                       [&](const std::string& f) { return f.find(text) != std::string::npos; });
  }

  static int Count(const std::vector<sim::SimRequestRecord>& log, std::uint16_t code) {
    return static_cast<int>(
        std::count_if(log.begin(), log.end(), [code](const sim::SimRequestRecord& r) { return r.code == code; }));
  }

  // Shared by all tests in the process and raised by each SetUp, it keeps folder names unique.
  static inline int counter_ = 0;
  platform::ScopedQueueExecutor executor_;
  std::unique_ptr<sim::SimWorld> world_;
  std::unique_ptr<device::TDevManager> manager_;
  std::unique_ptr<DiscoveryTicker> ticker_;
  std::unique_ptr<TZVUFileLoader> loader_;
  std::filesystem::path folder_;
  std::vector<std::string> events_;
  std::vector<std::string> notices_;
  std::vector<std::string> failures_;
};

}  // namespace update_test
