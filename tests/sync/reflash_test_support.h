#pragma once

// Test bench of the flash reprogramming engine: the default primary module
// of the simulator with its strict flash check on, found by the device
// manager's discovery, and a main thread (the test's) that runs discovery
// passes back to back while the engine works on a worker, as the utility's
// discovery timer does.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "device/discovery/device_manager.h"
#include "device/drivers/kor5.h"
#include "platform/hid_backend.h"
#include "platform/main_thread.h"
#include "sim/sim_world.h"
#include "sync/kor_reflash.h"
#include "tests/tools/test_wait.h"

namespace reflash_test {

using Bytes = std::vector<std::uint8_t>;
using device::TDeviceID;
using device::TDeviceInterface;
using device::TDeviceKind;
using tavrel::TKorReflash;
using tavrel::TKorReflashTiming;

constexpr std::uint32_t kSector8 = 0x8000;
constexpr std::size_t kSector8Size = 0x8000;

// A short pause for the tests that need not show the real one; the module's
// return is awaited as long as any expected event.
inline TKorReflashTiming QuickTiming() { return {test_tools::kExpectedWithinMs, 20}; }

inline std::uint32_t U32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
         (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

inline bool Blank(const Bytes& b, std::size_t at, std::size_t n) {
  for (std::size_t i = at; i < at + n; ++i) {
    if (b[i] != 0xFF) return false;
  }
  return true;
}

// The engine's events as text, in the order they came, from any thread.
class EventLog {
 public:
  // An engine, or a thread with the engine's event names.
  template <typename T>
  void Bind(T& engine) {
    engine.OnEnterBoot = [this](void*) { Add("enter"); };
    engine.OnBootEntered = [this](void*) { Add("entered"); };
    engine.OnLeaveBoot = [this](void*) { Add("leave"); };
    engine.OnApplicationBack = [this](void*) { Add("back"); };
    engine.OnEraseProgress = [this](void*, std::int32_t p, std::int32_t d, std::int32_t t) {
      Add(Progress("erase", p, d, t));
    };
    engine.OnReadProgress = [this](void*, std::int32_t p, std::int32_t d, std::int32_t t) {
      Add(Progress("read", p, d, t));
    };
    engine.OnWriteProgress = [this](void*, std::int32_t p, std::int32_t d, std::int32_t t) {
      Add(Progress("write", p, d, t));
    };
  }
  static std::string Progress(const char* what, std::int32_t p, std::int32_t d, std::int32_t t) {
    return std::string(what) + " " + std::to_string(p) + " " + std::to_string(d) + "/" + std::to_string(t);
  }
  void Add(std::string e) {
    std::lock_guard<std::mutex> lock(mutex_);
    events_.push_back(std::move(e));
  }
  std::vector<std::string> Events() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return events_;
  }
  std::size_t Count(const std::string& prefix) const {
    std::lock_guard<std::mutex> lock(mutex_);
    std::size_t n = 0;
    for (const auto& e : events_) n += e.rfind(prefix, 0) == 0 ? 1 : 0;
    return n;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> events_;
};

// The events of a whole rewrite of one sector with read-first in mode 2:
// 128 reads, the boot round trip, one erase pair, eight writes.
inline std::vector<std::string> OneSectorEvents(std::int32_t start, std::int32_t sector) {
  std::vector<std::string> e;
  for (int i = 1; i <= 128; ++i) e.push_back(EventLog::Progress("read", start + 256 * i, 256 * i, 32768));
  e.push_back("enter");
  e.push_back("entered");
  e.push_back(EventLog::Progress("erase", sector, 0, 1));
  e.push_back(EventLog::Progress("erase", sector, 1, 1));
  for (int i = 1; i <= 8; ++i) e.push_back(EventLog::Progress("write", start + 4096 * i, 4096 * i, 32768));
  e.push_back("leave");
  e.push_back("back");
  return e;
}

// The requests of the reprogramming command set in a module's log.
inline bool Reprogramming(std::uint16_t code) {
  switch (code) {
    case sim::kCodeReadFlash:
    case sim::kCodeRequestBootApplication:
    case sim::kCodeEraseFlashSector:
    case sim::kCodeSetProgramID:
    case sim::kCodeWriteFlash:
    case sim::kCodeWriteFlashProgram:
    case sim::kCodeRequestMainApplication:
      return true;
    default:
      return false;
  }
}

class ReflashTest : public ::testing::Test {
 protected:
  void SetUp() override {
    sim::SimScenario scenario = sim::SimScenario::Default();
    scenario.modules[0].strict.flash_requires_erase = true;
    world_ = std::make_unique<sim::SimWorld>(scenario);
    world_->InstallAsHidBackend();
    manager_ = std::make_unique<device::TDevManager>();
    ASSERT_TRUE(Pump([this] { return PrimaryConnected(); }, 10000)) << "the primary module was not found";
  }

  void TearDown() override {
    manager_.reset();
    executor_->ProcessPending();
    world_.reset();
    platform::SetHidBackend(nullptr);
  }

  sim::SimModule& Module() { return *world_->Find("primary"); }

  // Runs discovery passes one after another, handling their ends on this
  // thread, until pred() holds or timeout_ms has passed. Returns pred().
  bool Pump(const std::function<bool()>& pred, int timeout_ms) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    while (!pred()) {
      if (std::chrono::steady_clock::now() > deadline) return pred();
      manager_->Enumerate();
      executor_->WaitAndProcess(5);
    }
    return true;
  }

  // Runs fn on a worker while this thread keeps discovery going.
  void RunOnWorker(const std::function<void()>& fn, int timeout_ms = 60000) {
    std::atomic<bool> done{false};
    std::thread worker([&] {
      fn();
      done.store(true);
    });
    EXPECT_TRUE(Pump([&] { return done.load(); }, timeout_ms)) << "the run did not end";
    worker.join();
    executor_->ProcessPending();
  }

  bool Listed(TDeviceKind kind, TDeviceInterface link = TDeviceInterface::kUSB) {
    device::TDeviceIDList& list = manager_->LinkIDs();
    list.Lock();
    bool found = false;
    for (int i = 0; i < list.Count() && !found; ++i) {
      found = list.Get(i)->Kind() == kind && list.Get(i)->Interface() == link;
    }
    list.Unlock();
    return found;
  }
  bool PrimaryConnected() { return Listed(TDeviceKind::kPrimaryFuel); }
  bool BootLoaderConnected() { return Listed(TDeviceKind::kBootLoader); }

  // The registry's own identity of the primary module.
  const TDeviceID& Primary() {
    const TDeviceID* id = manager_->GetDeviceID(TDeviceID(nullptr, 0, TDeviceInterface::kAny, TDeviceKind::kPrimaryFuel));
    EXPECT_NE(id, nullptr);
    return *id;
  }
  device::TKor5* PrimaryDriver() { return dynamic_cast<device::TKor5*>(manager_->GetDriver(Primary())); }

  // The wizard's job: the VR record, found through the RW flash directory,
  // with its byte 8 changed.
  struct Job {
    std::uint32_t address = 0;
    Bytes record;
  };
  Job VRJob() {
    Job job;
    std::uint8_t table[20] = {};
    EXPECT_EQ(PrimaryDriver()->ReadRWFlashTable(table), 0);
    job.address = U32(table + 12);
    job.record.assign(93, 0);
    EXPECT_EQ(PrimaryDriver()->ReadVRConfig(job.record.data()), 0);
    EXPECT_EQ(U32(job.record.data()), 93u);
    job.record[8] = static_cast<std::uint8_t>(job.record[8] ^ 0x01);
    return job;
  }

  // What a sector holds after the job: the old bytes with the job's replaced.
  Bytes Expected(const Job& job, std::uint32_t start = kSector8, std::size_t size = kSector8Size) {
    Bytes bytes = Module().ReadFlash(start, size);
    std::copy(job.record.begin(), job.record.end(), bytes.begin() + (job.address - start));
    return bytes;
  }

  void Run(TKorReflash& engine, const Job& job, bool read_first, std::uint8_t mode) {
    RunOnWorker([&] {
      engine.Reflash(static_cast<std::int32_t>(job.address), job.record.data(),
                     static_cast<std::int32_t>(job.record.size()), read_first, mode);
    });
  }

  // The requests of the reprogramming command set since the log was cleared.
  std::vector<sim::SimRequestRecord> Requests() {
    std::vector<sim::SimRequestRecord> out;
    for (const auto& r : Module().Log()) {
      if (Reprogramming(r.code)) out.push_back(r);
    }
    return out;
  }
  std::size_t CountOf(std::uint16_t code) {
    std::size_t n = 0;
    for (const auto& r : Requests()) n += r.code == code ? 1 : 0;
    return n;
  }

  // Waits until the module runs its application and the manager lists it.
  void ExpectApplicationBack() {
    EXPECT_TRUE(Module().WaitForState(sim::SimModuleState::kApplication, test_tools::kExpectedWithinMs));
    EXPECT_TRUE(Pump([this] { return PrimaryConnected() && !BootLoaderConnected(); }, 10000));
  }

  // After a failed run that touched the flash: an engine made for the boot
  // loader writes the kept span back, and the module returns.
  void Restore(const TKorReflash& failed, const Bytes& expected) {
    ASSERT_TRUE(failed.FlashTouched());
    ASSERT_TRUE(Pump([this] { return BootLoaderConnected(); }, 10000)) << "no boot loader";
    const Bytes span = failed.GetSpanImage();
    ASSERT_EQ(span.size(), expected.size());
    TKorReflash restore(manager_.get(), TDeviceID::BootLoader(), QuickTiming());
    RunOnWorker([&] {
      restore.Reflash(failed.GetSpanStart(), span.data(), static_cast<std::int32_t>(span.size()), false, 2);
    });
    EXPECT_EQ(restore.GetResult(), 0);
    ExpectApplicationBack();
    EXPECT_EQ(Module().ReadFlash(kSector8, kSector8Size), expected);
  }

  platform::ScopedQueueExecutor executor_;
  std::unique_ptr<sim::SimWorld> world_;
  std::unique_ptr<device::TDevManager> manager_;
};

}  // namespace reflash_test
