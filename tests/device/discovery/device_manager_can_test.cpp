/*
 * Runs discovery against a simulated primary fuel module on USB that carries a CAN bus, and checks
 * what the device manager makes of the nodes behind it. Each test builds its bus with Bus() from
 * node configs made by Node(), runs one or more Pass() calls, then inspects LinkIDs(),
 * ModuleIDs(), the query lookups and subscriber_.calls. LinkIDs() holds every link entry, while
 * ModuleIDs() holds each module once, so a module reached both ways shows twice in the first and
 * once in the second. The kinds seen here are 1 for the primary, 2 for the secondary, 3 for the
 * ignition, 8 for the wideband and 10 for the display.
 */
#include <thread>

#include <gtest/gtest.h>

#include "device/discovery/device_manager.h"
#include "device/drivers/driver.h"
#include "tests/device/support/device_manager_test_support.h"

namespace {

using device::TDeviceID;
using device::TDeviceInterface;
using device::TDeviceKind;
using discovery_test::DiscoveryTest;
using discovery_test::Module;

// Builds one simulated CAN node. An empty module leaves the node on its own; naming a USB module,
// as the both-links test does with "secondary", makes the node the CAN side of that same module.
sim::SimCANNodeConfig Node(std::string name, std::uint32_t module_class, int address, std::string module = {}) {
  sim::SimCANNodeConfig config;
  config.name = std::move(name);
  config.module_class = module_class;
  config.address = address;
  config.module = std::move(module);
  return config;
}

// A primary fuel module on USB carrying a CAN bus.
class CanDiscoveryTest : public DiscoveryTest {
 protected:
  // Every test here starts with the primary (product 0x502) plugged in, because it is the only
  // gateway that Bus() names.
  void SetUp() override {
    DiscoveryTest::SetUp();
    world_->AddModule(Module("primary", 0x502));
  }
  // Adds the bus behind the primary and returns it, so tests can find nodes or inject frames after
  // discovery has started.
  sim::SimCANBus& Bus(std::vector<sim::SimCANNodeConfig> nodes) {
    sim::SimCANBusConfig config;
    config.gateways = {"primary"};
    config.nodes = std::move(nodes);
    return world_->AddCANBus(config);
  }
};

TEST_F(CanDiscoveryTest, ModuleBehindTheUSBModuleIsFoundByTheProbe) {
  Bus({Node("secondary", sim::kCANClassSecondary, 1), Node("display", sim::kCANClassPallo, 2)});
  Pass();
  // Primary 1, secondary 2 and display 10: the CAN nodes join the link list next to the USB
  // primary.
  EXPECT_EQ(Kinds(manager_->LinkIDs()), (std::vector<int>{1, 2, 10}));
  EXPECT_EQ(Kinds(manager_->ModuleIDs()), (std::vector<int>{1, 2, 10}));
  // One pass that changes the set gives one notification, not one per new entry.
  EXPECT_EQ(subscriber_.calls, 1);

  const TDeviceID* secondary = manager_->GetDeviceID(Query(TDeviceKind::kSecondaryFuel));
  ASSERT_NE(secondary, nullptr);
  EXPECT_EQ(secondary->Interface(), TDeviceInterface::kCAN);
  // A CAN entry is numbered by its node address (1 here), while USB entries carry the product id.
  EXPECT_EQ(secondary->Number(), 1);
  ASSERT_NE(secondary->Parent(), nullptr);
  EXPECT_EQ(secondary->Parent()->Kind(), TDeviceKind::kPrimaryFuel);
  EXPECT_NE(dynamic_cast<device::TKor5CAN2ndFuel*>(manager_->GetDriver(Query(TDeviceKind::kSecondaryFuel))),
            nullptr);
  EXPECT_EQ(manager_->GetDriver(Query(TDeviceKind::kPallo)), nullptr);  // no driver for the display
  // Connected without a driver: being present on the bus is enough for IsConnected.
  EXPECT_TRUE(manager_->IsConnected(Query(TDeviceKind::kPallo)));

  // A second pass over the same nodes changes nothing, so the count stays at 1.
  Pass();
  EXPECT_EQ(subscriber_.calls, 1);
}

TEST_F(CanDiscoveryTest, ModuleOnBothLinksIsOneModuleWithTwoEntries) {
  world_->AddModule(Module("secondary", 0x504));
  Bus({Node("secondary-node", sim::kCANClassSecondary, 1, "secondary")});
  Pass();
  // The USB entry of the secondary and its CAN entry behind the primary.
  EXPECT_EQ(Kinds(manager_->LinkIDs()), (std::vector<int>{1, 2, 2}));
  // Both entries fold into one secondary module, so kind 2 appears only once here.
  EXPECT_EQ(Kinds(manager_->ModuleIDs()), (std::vector<int>{1, 2}));
  EXPECT_EQ(subscriber_.calls, 1);
  // A connected USB entry wins the lookup.
  EXPECT_NE(dynamic_cast<device::TKor5USB*>(manager_->GetDriver(Query(TDeviceKind::kSecondaryFuel))), nullptr);

  // Only the USB link goes away. The CAN node tied to the same module still answers, so the module
  // stays and the lookup falls back to the CAN driver.
  world_->Find("secondary")->Unplug();
  Pass();
  EXPECT_EQ(Kinds(manager_->LinkIDs()), (std::vector<int>{1, 2}));
  // Losing the USB entry counts as a change, so there is one more notification.
  EXPECT_EQ(subscriber_.calls, 2);
  // Only the CAN entry is left.
  EXPECT_NE(dynamic_cast<device::TKor5CAN2ndFuel*>(manager_->GetDriver(Query(TDeviceKind::kSecondaryFuel))),
            nullptr);
}

TEST_F(CanDiscoveryTest, ModuleIsDroppedAtTheFifthMissedProbeInARow) {
  sim::SimCANBus& bus = Bus({Node("secondary", sim::kCANClassSecondary, 1)});
  sim::SimCANNode* node = bus.FindNode("secondary");
  Pass();
  ASSERT_TRUE(manager_->IsConnected(Query(TDeviceKind::kSecondaryFuel)));

  // The node stops answering probes, but the manager keeps it through the first four missed
  // passes.
  node->SetPresent(false);
  for (int miss = 1; miss <= 4; ++miss) {
    Pass();
    EXPECT_TRUE(manager_->IsConnected(Query(TDeviceKind::kSecondaryFuel))) << "miss " << miss;
  }
  EXPECT_EQ(subscriber_.calls, 1);
  // The fifth miss in a row drops the entry, and subscribers are told once (calls go from 1 to 2).
  Pass();
  EXPECT_FALSE(manager_->IsConnected(Query(TDeviceKind::kSecondaryFuel)));
  EXPECT_EQ(Kinds(manager_->ModuleIDs()), (std::vector<int>{1}));
  EXPECT_EQ(subscriber_.calls, 2);

  // Back: connected at once.
  node->SetPresent(true);
  // A single answer reconnects with no grace count (calls go from 2 to 3).
  Pass();
  EXPECT_TRUE(manager_->IsConnected(Query(TDeviceKind::kSecondaryFuel)));
  EXPECT_EQ(subscriber_.calls, 3);

  // An answer resets the count: three misses, one answer, two misses keep
  // the module connected and nobody is told.
  for (bool answers : {false, false, false, true, false, false}) {
    node->SetPresent(answers);
    Pass();
  }
  // The longest run of misses in the sequence was three, which is below the five that drop a
  // module.
  EXPECT_TRUE(manager_->IsConnected(Query(TDeviceKind::kSecondaryFuel)));
  EXPECT_EQ(subscriber_.calls, 3);
}

TEST_F(CanDiscoveryTest, UnpluggingTheGatewayDropsEverythingBehindIt) {
  Bus({Node("secondary", sim::kCANClassSecondary, 1), Node("ignition", sim::kCANClassIgnition, 3),
       Node("wideband", sim::kCANClassOxa2, 4)});
  Pass();
  // The primary plus the three CAN kinds. The order is the manager's own and does not follow the
  // node addresses: ignition at address 3 comes before the secondary at address 1.
  ASSERT_EQ(Kinds(manager_->ModuleIDs()), (std::vector<int>{1, 3, 2, 8}));

  world_->Find("primary")->Unplug();
  // Unplugging the gateway takes its CAN entries with it, and the whole drop is reported as one
  // change (calls go from 1 to 2).
  Pass();
  EXPECT_TRUE(Kinds(manager_->ModuleIDs()).empty());
  EXPECT_EQ(subscriber_.calls, 2);
}

TEST_F(CanDiscoveryTest, WidebandLookupsAndBootIdentities) {
  Bus({Node("wideband-1", sim::kCANClassOxa2, 1), Node("wideband-2", sim::kCANClassOxa2, 2),
       Node("ignition", sim::kCANClassIgnition, 3)});
  Pass();
  // Two wideband nodes give two kind-8 link entries.
  ASSERT_EQ(Kinds(manager_->LinkIDs()), (std::vector<int>{1, 3, 8, 8}));

  // A loose query takes the kind-8 entry added last; an address picks its own.
  const TDeviceID* last = nullptr;
  // Walks the registry to find the kind-8 identity added last, which is the one a loose query has
  // to return.
  device::TDeviceList& registry = manager_->Registry();
  for (int i = 0; i < registry.Count(); ++i) {
    if (registry.Get(i)->Identity().Kind() == TDeviceKind::kOxa2) last = &registry.Get(i)->Identity();
  }
  ASSERT_NE(last, nullptr);
  EXPECT_EQ(manager_->GetDeviceID(Query(TDeviceKind::kOxa2)), last);
  // A full identity: no parent, number 1 (the node address), CAN and wideband. The number narrows
  // the lookup to the node at address 1.
  const TDeviceID at_one(nullptr, 1, TDeviceInterface::kCAN, TDeviceKind::kOxa2);
  ASSERT_NE(manager_->GetDeviceID(at_one), nullptr);
  EXPECT_EQ(manager_->GetDeviceID(at_one)->Number(), 1);
  EXPECT_NE(dynamic_cast<device::TOxa2*>(manager_->GetDriver(at_one)), nullptr);

  // The wideband has no boot identity. The ignition's is a boot loader numbered 0x503, the same
  // boot number the USB ignition reports.
  EXPECT_EQ(manager_->GetBootDeviceID(Query(TDeviceKind::kOxa2)), nullptr);
  const TDeviceID* boot = manager_->GetBootDeviceID(Query(TDeviceKind::kIgnition));
  ASSERT_NE(boot, nullptr);
  EXPECT_EQ(boot->Kind(), TDeviceKind::kBootLoader);
  EXPECT_EQ(boot->Number(), 0x503);
}

}  // namespace

namespace {

TEST_F(CanDiscoveryTest, AnyFrameWithLowBitsClearCountsAsAnAnswer) {
  // An empty bus: no node answers, so the only frames are the injected ones.
  sim::SimCANBus& bus = Bus({});
  // While the probe's answers are collected, two frames of class 0xC2 pass
  // on the bus: one with bit 4 set (not an answer), one with bit 9 set (an
  // answer, though it answers nothing).
  std::thread injector([&bus] {
    ASSERT_TRUE(bus.WaitForTraffic(
        [](const std::vector<sim::SimCANTrafficEntry>& traffic) {
          for (const auto& entry : traffic) {
            if (entry.from_host && entry.frame.identifier == sim::kCANProbeWord) return true;
          }
          return false;
        },
        10000));
    // Address 5 with command 0x010 (bit 4 set) is not counted; address 6 with command 0x200 (bit 9
    // set) is taken as an answer.
    bus.Inject(sim::SimCANFrame::Make(sim::CANIdentifier(sim::kCANClassSecondary, 5, 0x010)), "stranger");
    bus.Inject(sim::SimCANFrame::Make(sim::CANIdentifier(sim::kCANClassSecondary, 6, 0x200)), "stranger");
  });
  Pass();
  // The join comes only after Pass(), because the thread waits for the probe that Pass() sends;
  // joining first would just sit out the timeout.
  injector.join();
  const TDeviceID* secondary = manager_->GetDeviceID(Query(TDeviceKind::kSecondaryFuel));
  ASSERT_NE(secondary, nullptr);
  // The secondary takes the address of the frame that counted as an answer, 6, and no entry
  // appears for address 5.
  EXPECT_EQ(secondary->Number(), 6);
  EXPECT_EQ(Kinds(manager_->LinkIDs()), (std::vector<int>{1, 2}));
}

}  // namespace
