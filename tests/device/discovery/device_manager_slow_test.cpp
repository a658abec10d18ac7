/*
 * Covers the two slow paths of discovery, both driven through DiscoveryTest's simulated world and
 * Pass(). The first is DisconnectAll(), which tells subscribers about every connected entry and
 * then blocks for at least four seconds while still running main-thread messages. The second is a
 * module switching into its boot loader and back, which the passes must pick up.
 */
#include <chrono>

#include <gtest/gtest.h>

#include "device/drivers/driver.h"
#include "tests/device/support/device_manager_test_support.h"
#include "tests/tools/test_wait.h"

namespace {

using device::TDeviceKind;
using discovery_test::DiscoveryTest;
using discovery_test::Module;

TEST_F(DiscoveryTest, DisconnectAllTellsEveryEntryThenWaitsFourSeconds) {
  world_->AddModule(Module("primary", 0x502));
  world_->AddModule(Module("secondary", 0x504));
  world_->AddModule(Module("ignition", 0x505));
  Pass();
  ASSERT_EQ(Kinds(manager_->ModuleIDs()).size(), 3u);
  ASSERT_EQ(subscriber_.calls, 1);

  // A message posted to the main thread is handled during the wait.
  bool handled = false;
  // Queued before DisconnectAll(), so it can only run if the wait inside it keeps handling
  // main-thread messages.
  platform::PostToMainThread([&] {
    handled = true;
    EXPECT_TRUE(manager_->Disconnecting());
    EXPECT_EQ(manager_->Enumerate(), 0);  // no pass starts now
    EXPECT_FALSE(manager_->Running());
  });
  const auto start = std::chrono::steady_clock::now();
  manager_->DisconnectAll();
  const auto waited = std::chrono::steady_clock::now() - start;
  EXPECT_GE(waited, std::chrono::milliseconds(4000));
  EXPECT_TRUE(handled);
  EXPECT_EQ(subscriber_.calls, 4);  // once per connected entry
  EXPECT_TRUE(Kinds(manager_->ModuleIDs()).empty());
  EXPECT_FALSE(manager_->IsConnected(Query(TDeviceKind::kPrimaryFuel)));

  Pass();  // the links stayed open: everything comes back
  EXPECT_EQ(Kinds(manager_->ModuleIDs()).size(), 3u);
  EXPECT_EQ(subscriber_.calls, 5);
}

TEST_F(DiscoveryTest, BootRoundTripIsSeenThroughThePasses) {
  sim::SimModule& module = world_->AddModule(Module("primary", 0x502));
  Pass();
  auto* driver = dynamic_cast<device::TKor5*>(manager_->GetDriver(Query(TDeviceKind::kPrimaryFuel)));
  ASSERT_NE(driver, nullptr);
  ASSERT_EQ(driver->RequestBootApplication(), 0);

  // Within two passes after the switch the boot loader stands where the
  // module was.
  ASSERT_TRUE(module.WaitForState(sim::SimModuleState::kBootLoader, test_tools::kExpectedWithinMs));
  ASSERT_TRUE(module.WaitForPlugged(true, test_tools::kExpectedWithinMs));
  bool seen = false;
  // At most two passes are allowed for the swap to show: ModuleIDs must then hold only kind 4, the
  // boot loader, with the primary gone.
  for (int pass = 0; pass < 2 && !seen; ++pass) {
    Pass();
    seen = Kinds(manager_->ModuleIDs()) == std::vector<int>{4};
  }
  ASSERT_TRUE(seen);
  EXPECT_FALSE(manager_->IsConnected(Query(TDeviceKind::kPrimaryFuel)));

  // The boot loader also gets a TKor5 driver, and that driver carries the switch back to the
  // application.
  auto* boot = dynamic_cast<device::TKor5*>(manager_->GetDriver(Query(TDeviceKind::kBootLoader)));
  ASSERT_NE(boot, nullptr);
  ASSERT_EQ(boot->RequestMainApplication(), 0);
  ASSERT_TRUE(module.WaitForState(sim::SimModuleState::kApplication, test_tools::kExpectedWithinMs));
  ASSERT_TRUE(module.WaitForPlugged(true, test_tools::kExpectedWithinMs));
  seen = false;
  // The same bound of two passes applies to the return to kind 1.
  for (int pass = 0; pass < 2 && !seen; ++pass) {
    Pass();
    seen = Kinds(manager_->ModuleIDs()) == std::vector<int>{1};
  }
  EXPECT_TRUE(seen);
}

}  // namespace
