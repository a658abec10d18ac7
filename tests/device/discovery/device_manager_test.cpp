/*
 * Tests the device manager's USB discovery against simulated modules: what a pass finds, when
 * subscribers are told, how twin interfaces and boot loaders are handled, how passes start, and
 * which devices a pass opens. Pass() runs a discovery to its end. Enumerate() only starts one, and
 * its completion is handled on the main-thread executor_, which the last test shows is required.
 * subscriber_ counts change notifications, and a pass that changes nothing sends none.
 */
#include "device/discovery/device_manager.h"

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "device/drivers/driver.h"
#include "device/link/hid.h"
#include "platform/notifier.h"
#include "tests/device/support/device_manager_test_support.h"
#include "tests/device/support/link_test_support.h"

namespace {

using device::TDeviceInterface;
using device::TDeviceKind;
using discovery_test::DiscoveryTest;
using discovery_test::Module;

TEST_F(DiscoveryTest, FirstPassFindsTheModulesAndTellsSubscribersOnce) {
  world_->AddModule(Module("primary", 0x502));
  world_->AddModule(Module("ignition", 0x505));
  EXPECT_TRUE(Kinds(manager_->ModuleIDs()).empty());  // nothing until the first pass

  Pass();
  EXPECT_EQ(Kinds(manager_->LinkIDs()), (std::vector<int>{1, 3}));
  EXPECT_EQ(Kinds(manager_->ModuleIDs()), (std::vector<int>{1, 3}));
  EXPECT_EQ(subscriber_.calls, 1);
  // Subscribers receive the manager itself as the sender.
  EXPECT_EQ(subscriber_.last_sender, manager_.get());

  auto* driver = dynamic_cast<device::TKor5USB*>(manager_->GetDriver(Query(TDeviceKind::kPrimaryFuel)));
  ASSERT_NE(driver, nullptr);
  // A 32-byte buffer for the hardware info read; a result of 0 means the USB driver read it from
  // the simulated primary.
  std::uint8_t info[32] = {};
  EXPECT_EQ(driver->ReadHardwareInfo(info), 0);
  EXPECT_TRUE(manager_->IsConnected(Query(TDeviceKind::kIgnition)));
  // The secondary was never added, so it is neither connected nor given a driver.
  EXPECT_FALSE(manager_->IsConnected(Query(TDeviceKind::kSecondaryFuel)));
  EXPECT_EQ(manager_->GetDriver(Query(TDeviceKind::kSecondaryFuel)), nullptr);

  // The ignition (0x505) reports a USB boot loader identity numbered 0x503, the product id that
  // modules in their boot loaders list.
  const device::TDeviceID* boot = manager_->GetBootDeviceID(Query(TDeviceKind::kIgnition));
  ASSERT_NE(boot, nullptr);
  EXPECT_EQ(boot->Kind(), TDeviceKind::kBootLoader);
  EXPECT_EQ(boot->Interface(), TDeviceInterface::kUSB);
  EXPECT_EQ(boot->Number(), 0x503);
  const device::TDeviceID* own = manager_->GetDeviceID(Query(TDeviceKind::kPrimaryFuel));
  ASSERT_NE(own, nullptr);
  EXPECT_EQ(own->Interface(), TDeviceInterface::kUSB);
  // USB entries are numbered by their product id.
  EXPECT_EQ(own->Number(), 0x502);

  Pass();  // nothing changed: nobody is told
  EXPECT_EQ(subscriber_.calls, 1);
}

TEST_F(DiscoveryTest, TwinInterfaceAndUnplugDisconnect) {
  sim::SimModule& primary = world_->AddModule(Module("primary", 0x502));
  // With a twin interface listing the same ids, the module is not used at all: there is no module
  // entry and no notification.
  primary.AddTwin();
  Pass();
  EXPECT_TRUE(Kinds(manager_->ModuleIDs()).empty());
  EXPECT_EQ(subscriber_.calls, 0);

  primary.RemoveTwin();
  Pass();
  EXPECT_EQ(Kinds(manager_->ModuleIDs()), (std::vector<int>{1}));
  EXPECT_EQ(subscriber_.calls, 1);

  primary.Unplug();
  Pass();
  EXPECT_TRUE(Kinds(manager_->ModuleIDs()).empty());
  EXPECT_EQ(manager_->GetDriver(Query(TDeviceKind::kPrimaryFuel)), nullptr);
  EXPECT_EQ(subscriber_.calls, 2);
  // The registry keeps the entry: its driver is still there by exact identity.
  const device::TDeviceID exact(nullptr, 0x502, TDeviceInterface::kUSB, TDeviceKind::kPrimaryFuel);
  EXPECT_NE(manager_->GetDriverExact(exact), nullptr);

  // Replugging brings the same entry back, with one more notification (calls reach 3).
  primary.Replug();
  Pass();
  EXPECT_EQ(Kinds(manager_->ModuleIDs()), (std::vector<int>{1}));
  EXPECT_EQ(subscriber_.calls, 3);
}

TEST_F(DiscoveryTest, EnumerateWhileAPassRunsStartsNothing) {
  world_->AddModule(Module("primary", 0x502));
  // Enumerate() returns 0 once the pass has started, before it ends, and Running() stays true
  // until its completion is handled.
  ASSERT_EQ(manager_->Enumerate(), 0);
  EXPECT_TRUE(manager_->Running());
  EXPECT_EQ(manager_->Enumerate(), 0);  // ignored
  // The pass's completion comes through the executor, so the executor is pumped until Running()
  // turns false, with a bound of 30000.
  ASSERT_TRUE(executor_->ProcessUntil([this] { return !manager_->Running(); }, 30000));
  EXPECT_EQ(subscriber_.calls, 1);
  executor_->WaitAndProcess(50);  // no second completion comes
  EXPECT_EQ(subscriber_.calls, 1);
}

TEST_F(DiscoveryTest, SubscribersInOrderAndRemoval) {
  discovery_test::Subscriber second;
  // The same binding added twice is kept twice.
  manager_->AddNotifyEvent(device::TNotifyEvent::Bind<&discovery_test::Subscriber::OnChange>(&second));
  manager_->AddNotifyEvent(device::TNotifyEvent::Bind<&discovery_test::Subscriber::OnChange>(&second));
  world_->AddModule(Module("primary", 0x502));
  Pass();
  EXPECT_EQ(second.calls, 2);  // added twice, called twice
  // Removing the binding drops one of the two copies: the next change raises second.calls from 2
  // to 3, not to 4, while subscriber_ reaches 2.
  manager_->RemoveNotifyEvent(device::TNotifyEvent::Bind<&discovery_test::Subscriber::OnChange>(&second));
  world_->AddModule(Module("ignition", 0x505));
  Pass();
  EXPECT_EQ(second.calls, 3);
  EXPECT_EQ(subscriber_.calls, 2);
}

TEST_F(DiscoveryTest, TwoModulesInTheirBootLoadersConnectNeither) {
  auto config = Module("one", 0x502);
  config.start_in_boot_loader = true;
  world_->AddModule(config);
  auto other = Module("two", 0x504);
  other.start_in_boot_loader = true;
  world_->AddModule(other);
  Pass();
  // Both list product id 0x503: a module is used only while exactly one
  // interface has its ids.
  EXPECT_TRUE(Kinds(manager_->ModuleIDs()).empty());
  // With one boot loader left, its ids are unique again, and the kind-4 boot loader connects.
  world_->RemoveModule("two");
  Pass();
  EXPECT_EQ(Kinds(manager_->ModuleIDs()), (std::vector<int>{4}));
}

// A pass lists the HID bus once and trusts the listing's ids: the other
// devices of the computer (keyboards, headsets) are never opened.
TEST_F(DiscoveryTest, APassOpensNoForeignDevice) {
  // Wraps the simulated transport so opens can be counted per path; installing it as the HID
  // backend routes the link opens through it.
  auto counting = std::make_shared<link_test::CountingBackend>(world_->Transport());
  platform::SetHidBackend(counting);
  world_->AddModule(Module("primary", 0x502));
  std::vector<std::string> foreign;
  for (int i = 0; i < 5; ++i) {
    foreign.push_back("foreign-" + std::to_string(i));
    // Five devices under other vendor ids, each on its own path.
    world_->Transport()->AddDevice(static_cast<std::uint16_t>(0x046D + i), 0xC077, foreign.back());
  }
  Pass();
  Pass();
  // After two passes only the primary is linked.
  EXPECT_EQ(Kinds(manager_->LinkIDs()), (std::vector<int>{1}));
  for (const std::string& path : foreign) EXPECT_EQ(counting->Opens(path), 0) << path;
  // Records the figure in the test report.
  RecordProperty("foreign_opens_per_pass", 0);
}

// A module's interface that this user may not open is told once, naming the
// rule that allows it, however many passes find it.
TEST_F(DiscoveryTest, ModuleWithoutPermissionIsToldOnceNamingTheRule) {
  auto counting = std::make_shared<link_test::CountingBackend>(world_->Transport());
  platform::SetHidBackend(counting);
  world_->AddModule(Module("primary", 0x502));
  std::string path;
  // Finds the primary's path in the transport's own listing, by product id 0x502.
  for (const auto& info : world_->Transport()->Enumerate()) {
    if (info.product_id == 0x502) path = info.path;
  }
  ASSERT_FALSE(path.empty());
  // From here on, opening this path fails as denied.
  counting->Deny(path);
  // Clears the once-only notice state, so a notice shown by an earlier test cannot hide this one.
  device::THID::ResetPermissionNotice();
  std::vector<std::string> shown;
  platform::InstallMessageBoxHandler(
      [&](const std::string& text, const std::string& caption) { shown.push_back(caption + "|" + text); });
  Pass();
  Pass();
  Pass();
  // Removes the handler before the checks, because it holds a reference to the local vector shown.
  platform::InstallMessageBoxHandler({});
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_NE(shown[0].find("udev/70-merrow-modules.rules"), std::string::npos) << shown[0];
  // The denied module gets no link entry.
  EXPECT_TRUE(Kinds(manager_->LinkIDs()).empty());
}

// A pass ends on the main thread; without one installed it is not started.
TEST(DiscoveryWithoutMainThreadTest, EnumerateRefusesToStart) {
  // A plain TEST, without DiscoveryTest's setup, so no main-thread executor is installed; the
  // assertion checks that no earlier test left one in place.
  ASSERT_FALSE(platform::HasMainThreadExecutor());
  device::TDevManager manager;
  EXPECT_EQ(manager.Enumerate(), -1);
  EXPECT_FALSE(manager.Running());
}

}  // namespace
