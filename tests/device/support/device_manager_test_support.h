#pragma once

// Test bench of discovery: simulated modules installed as the HID backend,
// a device manager, and the main thread's queue drained by the test.

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "device/discovery/device_manager.h"
#include "platform/main_thread.h"
#include "sim/sim_world.h"
#include "tests/tools/test_wait.h"

namespace discovery_test {

sim::SimModuleConfig Module(std::string name, std::uint16_t product_id);

// Counts the device-list notifications it receives.
struct Subscriber {
  void OnChange(void* sender) {
    ++calls;
    last_sender = sender;
  }
  int calls = 0;
  void* last_sender = nullptr;
};

class DiscoveryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    world_ = std::make_unique<sim::SimWorld>();
    world_->InstallAsHidBackend();
    manager_ = std::make_unique<device::TDevManager>();
    manager_->AddNotifyEvent(device::TNotifyEvent::Bind<&Subscriber::OnChange>(&subscriber_));
  }
  void TearDown() override {
    manager_.reset();
    executor_->ProcessPending();
    world_.reset();
    platform::SetHidBackend(nullptr);
  }

  // Runs one discovery pass to its end, its completion on this (the main) thread.
  void Pass() {
    ASSERT_EQ(manager_->Enumerate(), 0);
    ASSERT_TRUE(executor_->ProcessUntil([this] { return !manager_->Running(); }, test_tools::kExpectedWithinMs))
        << "pass did not end";
  }

  // Runs passes until `found` holds, for tests of what follows discovery:
  // one pass finds every module, unless a probe's answers came after its
  // window on a loaded machine; the next pass then finds them.
  template <typename Pred>
  bool PassUntil(Pred found) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(test_tools::kExpectedWithinMs);
    for (;;) {
      Pass();
      if (::testing::Test::HasFatalFailure()) return false;
      if (found()) return true;
      if (std::chrono::steady_clock::now() > deadline) return false;
    }
  }

  // The kinds in a list, in its order.
  static std::vector<int> Kinds(device::TDeviceIDList& list) {
    std::vector<int> kinds;
    list.Lock();
    for (int i = 0; i < list.Count(); ++i) kinds.push_back(static_cast<int>(list.Get(i)->Kind()));
    list.Unlock();
    return kinds;
  }

  static device::TDeviceID Query(device::TDeviceKind kind) {
    return device::TDeviceID(nullptr, 0, device::TDeviceInterface::kAny, kind);
  }

  platform::ScopedQueueExecutor executor_;
  std::unique_ptr<sim::SimWorld> world_;
  std::unique_ptr<device::TDevManager> manager_;
  Subscriber subscriber_;
};

}  // namespace discovery_test
