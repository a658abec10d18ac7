// The channel manager and the live-data threads end to end: the simulated
// modules behind the real USB link and CAN tunnel, the device manager's
// discovery and notification, and the channel sets it makes.

#include "device/live/channel_manager.h"

#include <chrono>
#include <functional>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "device/live/update_thread.h"
#include "sim/sim_can_node.h"
#include "tests/device/support/device_manager_test_support.h"
#include "tests/tools/test_wait.h"

namespace {

using device::TChanManager;
using device::TChannelIdentityMode;
using device::TDeviceID;
using device::TDeviceInterface;
using device::TDeviceKind;
using discovery_test::DiscoveryTest;
using discovery_test::Module;
using sim::SimFault;
using sim::SimFaultKind;
using sim::SimRequestRecord;

constexpr int kChannelData = 0x0005;

// Samples pred every millisecond, running what is posted to the main
// thread, until it holds or timeout_ms has passed.
bool Eventually(platform::QueueExecutor& executor, const std::function<bool()>& pred, int timeout_ms = 30000) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  while (!pred()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    executor.ProcessPending();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

std::vector<SimRequestRecord> ChannelRequests(const sim::SimModule& module) {
  std::vector<SimRequestRecord> out;
  for (const auto& r : module.Log()) {
    if (r.code == kChannelData) out.push_back(r);
  }
  return out;
}

sim::SimCANNodeConfig Node(std::string name, std::uint32_t module_class, int address, std::string module = {}) {
  sim::SimCANNodeConfig config;
  config.name = std::move(name);
  config.module_class = module_class;
  config.address = address;
  config.module = std::move(module);
  return config;
}

class ChannelManagerTest : public DiscoveryTest {
 protected:
  void SetUp() override {
    DiscoveryTest::SetUp();
    auto config = Module("primary", 0x502);
    config.channels = {{27, 2}, {28, 1500}, {143, 0x1D}};
    primary_ = &world_->AddModule(config);
    channels_ = std::make_unique<TChanManager>(manager_.get(), TChannelIdentityMode::kModule);
  }
  void TearDown() override {
    channels_.reset();
    DiscoveryTest::TearDown();
  }

  static TDeviceID Primary() { return Query(TDeviceKind::kPrimaryFuel); }
  double Value(std::int32_t id, const TDeviceID& who = Primary()) const {
    return channels_->GetChannelValue(who, id);
  }
  bool Online(const TDeviceID& who = Primary()) const { return channels_->IsDeviceOnline(who); }
  bool Eventually(const std::function<bool()>& pred, int timeout_ms = 30000) {
    return ::Eventually(*executor_, pred, timeout_ms);
  }
  // Waits until the module has taken `n` more channel requests than now.
  std::vector<SimRequestRecord> NextRequests(std::size_t n) {
    const std::size_t before = ChannelRequests(*primary_).size();
    EXPECT_TRUE(primary_->WaitForLog(
        [&](const std::vector<SimRequestRecord>& log) {
          std::size_t count = 0;
          for (const auto& r : log) count += r.code == kChannelData ? 1 : 0;
          return count >= before + n;
        },
        10000));
    auto all = ChannelRequests(*primary_);
    return {all.begin() + static_cast<std::ptrdiff_t>(before), all.end()};
  }

  sim::SimModule* primary_ = nullptr;
  std::unique_ptr<TChanManager> channels_;
};

TEST_F(ChannelManagerTest, NothingIsKnownBeforeTheModuleIsListed) {
  EXPECT_EQ(Value(28), 0);
  EXPECT_FALSE(Online());
  channels_->ActivateChannel(Primary(), 28);  // lost: no set yet
  Pass();
  ASSERT_EQ(channels_->Sets().Count(), 1);
  EXPECT_TRUE(channels_->FindSet(Primary())->Thread()->Started());
  // A set without active channels sends nothing and stays offline.
  EXPECT_FALSE(primary_->WaitForLog(
      [](const auto& log) {
        for (const auto& r : log) {
          if (r.code == kChannelData) return true;
        }
        return false;
      },
      300));
  EXPECT_FALSE(Online());
  EXPECT_EQ(Value(28), 0);
}

TEST_F(ChannelManagerTest, ActiveChannelsArePolledEveryCycleInOneRequest) {
  Pass();
  const std::vector<int> all{27, 28, 143};
  for (int id : all) channels_->ActivateChannel(Primary(), id);
  // A cycle may have gone out between two of the calls: count only from the
  // first request that carries all three.
  ASSERT_TRUE(primary_->WaitForLog(
      [&](const std::vector<SimRequestRecord>& log) {
        for (const auto& r : log) {
          if (r.code == kChannelData && r.channels == all) return true;
        }
        return false;
      },
      test_tools::kExpectedWithinMs));
  const auto requests = NextRequests(21);
  for (const auto& request : requests) EXPECT_EQ(request.channels, all);
  // Paced by the 50 ms cycle: never faster. The module sees each request some
  // time after its cycle began, and a late one on a busy machine is followed
  // by one that seems early, so the pace is taken over twenty cycles: at
  // least 45 ms each on average, which leaves room for the first request of
  // the run to have arrived up to 100 ms late.
  const double span = requests.back().time_ms - requests.front().time_ms;
  EXPECT_GE(span / static_cast<double>(requests.size() - 1), 45.0);
  ASSERT_TRUE(Eventually([&] { return Online() && Value(28) == 1500; }));
  EXPECT_EQ(Value(27), 2);
  EXPECT_EQ(Value(143), 0x1D);
  EXPECT_EQ(Value(280), 1);  // system flag bits of 0x1D
  EXPECT_EQ(Value(281), 0);
  EXPECT_EQ(Value(283), 1);
  EXPECT_EQ(Value(241), 0);  // a channel the fuel module does not have
  EXPECT_EQ(Value(-1), 0);   // a negative id names no channel
}

TEST_F(ChannelManagerTest, ValuesFollowTheModule) {
  primary_->SetChannelScript(28, {1000, 2000, 3000});
  Pass();
  channels_->ActivateChannel(Primary(), 28);
  ASSERT_TRUE(Eventually([&] { return Value(28) == 3000; }));
  primary_->SetChannelRamp(28, {4000, 5000, 60000});
  ASSERT_TRUE(Eventually([&] { return Value(28) >= 4000 && Value(28) < 5000; }));
}

TEST_F(ChannelManagerTest, FiftyThreeActiveChannelsGoInGroupsOf52And1InListOrder) {
  Pass();
  device::TChannelDevice* set = channels_->FindSet(Primary());
  ASSERT_NE(set, nullptr);
  std::vector<int> ids;
  for (int i = 0; i < set->Channels().Count() && ids.size() < 53; ++i) {
    const auto* c = set->Channels().Get(i);
    if (c->FromDevice()) ids.push_back(static_cast<int>(c->Id()));
  }
  ASSERT_EQ(ids.size(), 53u);
  for (int id : ids) channels_->ActivateChannel(Primary(), id);
  // Cycles go out while the channels are being activated, with part of them.
  // A request of the last id alone ends the first cycle that has all 53: the
  // requests after it come in whole cycles.
  const std::vector<int> last{ids.back()};
  std::vector<SimRequestRecord> requests;
  ASSERT_TRUE(primary_->WaitForLog(
      [&](const std::vector<SimRequestRecord>& log) {
        requests.clear();
        bool whole = false;
        for (const auto& r : log) {
          if (r.code != kChannelData) continue;
          if (whole) {
            requests.push_back(r);
          } else {
            whole = r.channels == last;
          }
        }
        return requests.size() >= 6;
      },
      test_tools::kExpectedWithinMs));
  const std::vector<int> first(ids.begin(), ids.begin() + 52);
  for (std::size_t i = 0; i + 1 < requests.size(); i += 2) {
    EXPECT_EQ(requests[i].channels, first);
    EXPECT_EQ(requests[i + 1].channels, last);
    EXPECT_TRUE(requests[i].answered && requests[i + 1].answered);
  }
}

TEST_F(ChannelManagerTest, ActivationCountsAndDerivedChannelsDecideWhatIsRequested) {
  Pass();
  channels_->ActivateChannel(Primary(), 260);  // derived: its sources 33 and 40 are asked for
  EXPECT_EQ(NextRequests(2).back().channels, (std::vector<int>{33, 40}));
  // Two callers show channel 28; one of them stops.
  channels_->ActivateChannel(Primary(), 28);
  channels_->ActivateChannel(Primary(), 28);
  channels_->ReleaseChannel(Primary(), 28);
  channels_->ReleaseChannel(Primary(), 260);
  channels_->ActivateChannel(Primary(), -1);  // names nothing
  NextRequests(1);
  EXPECT_EQ(NextRequests(2).back().channels, (std::vector<int>{28}));
}

TEST_F(ChannelManagerTest, ThreeFailedCyclesKeepTheValuesTheFourthClearsThem) {
  Pass();
  channels_->ActivateChannel(Primary(), 28);
  ASSERT_TRUE(Eventually([&] { return Online() && Value(28) == 1500; }));

  // Three requests lost, then a fourth answered late (within its time-out):
  // while it is under way three failures lie behind, and the values stay.
  primary_->AddFault(SimFault::Make(SimFaultKind::kNoReply, kChannelData, 3));
  SimFault late = SimFault::Make(SimFaultKind::kLateReply, kChannelData, 1);
  late.skip = 3;
  late.delay_ms = 120;
  primary_->AddFault(late);
  const std::size_t before = ChannelRequests(*primary_).size();
  bool kept = true;
  ASSERT_TRUE(Eventually(
      [&] {
        kept = kept && Online() && Value(28) == 1500;
        return ChannelRequests(*primary_).size() >= before + 5;
      },
      10000));
  EXPECT_TRUE(kept) << "values or online flag lost before the fourth failed cycle";

  // Four lost, then one late: the fourth failure clears the values and the
  // online flag, and the late good reply brings them back.
  primary_->ClearFaults();
  primary_->AddFault(SimFault::Make(SimFaultKind::kNoReply, kChannelData, 4));
  late.skip = 4;
  primary_->AddFault(late);
  primary_->SetChannelValue(28, 1700);
  ASSERT_TRUE(Eventually([&] { return !Online(); }, test_tools::kExpectedWithinMs));
  EXPECT_EQ(Value(28), 0);
  std::size_t lost = 0;
  for (const auto& r : ChannelRequests(*primary_)) lost += r.fault == SimFaultKind::kNoReply ? 1 : 0;
  EXPECT_EQ(lost, 3u + 4u);
  ASSERT_TRUE(Eventually([&] { return Online() && Value(28) == 1700; }, test_tools::kExpectedWithinMs));
}

TEST_F(ChannelManagerTest, ChAllChannelsFollowTheOutputsOfTheSystemRecord) {
  world_->RemoveModule("primary");
  auto config = Module("primary", 0x502);
  config.image.num_channels = 2;
  config.image.channel_types = {2, 1, 0, 0};  // output 0 ignition, output 1 fuel
  config.channels = {{58, 4250}, {46, 250}, {62, 1500}};
  primary_ = &world_->AddModule(config);
  Pass();
  for (int id : {274, 275, 276}) channels_->ActivateChannel(Primary(), id);
  // A cycle may go out between the calls with only part of them.
  ASSERT_TRUE(Eventually([&] { return Online() && Value(274) != 0 && Value(275) != 0 && Value(276) != 0; }));
  EXPECT_DOUBLE_EQ(Value(274), 42.5);  // "Ch 1 - Duty Cycle Out (%)"
  EXPECT_DOUBLE_EQ(Value(275), 15.0);  // "Ch 1 - Adjustment"
  EXPECT_DOUBLE_EQ(Value(276), 2.5);   // "Ch 0 - Adjustment"
  EXPECT_EQ(NextRequests(1).back().channels, (std::vector<int>{46, 58, 62}));
}

TEST_F(ChannelManagerTest, ReconnectedModuleKeepsItsSetActivationsAndLastValues) {
  Pass();
  channels_->ActivateChannel(Primary(), 28);
  ASSERT_TRUE(Eventually([&] { return Online() && Value(28) == 1500; }));
  device::TChannelDevice* set = channels_->FindSet(Primary());

  primary_->Unplug();
  Pass();
  ASSERT_TRUE(Eventually([&] { return !Online(); }));
  EXPECT_EQ(Value(28), 1500);  // the last value stays valid
  EXPECT_EQ(channels_->Sets().Count(), 1);

  primary_->SetChannelValue(28, 2100);
  primary_->Replug();
  ASSERT_TRUE(primary_->WaitForPlugged(true, test_tools::kExpectedWithinMs));
  Pass();
  EXPECT_EQ(channels_->Sets().Count(), 1);
  EXPECT_EQ(channels_->FindSet(Primary()), set);
  EXPECT_EQ(set->Channels().FindByID(28)->References(), 1);
  ASSERT_TRUE(Eventually([&] { return Online() && Value(28) == 2100; }));
}

TEST_F(ChannelManagerTest, KindsWithoutLiveChannelsHaveNoSet) {
  world_->AddModule(Module("tester", 0x50F));
  Pass();
  const TDeviceID boot = TDeviceID::BootLoader();
  const TDeviceID tester = Query(TDeviceKind::kTester);
  const TDeviceID display(nullptr, 0, TDeviceInterface::kAny, TDeviceKind::kPallo);
  for (const TDeviceID* who : {&boot, &tester, &display}) {
    channels_->ActivateChannel(*who, 28);
    EXPECT_EQ(Value(28, *who), 0);
    EXPECT_FALSE(Online(*who));
  }
  EXPECT_EQ(channels_->Sets().Count(), 1);  // the primary's
}

TEST_F(ChannelManagerTest, ModuleOnUSBAndOnTheCANBusHasOneSetFoundByBothIdentities) {
  world_->AddModule(Module("secondary", 0x504));
  sim::SimCANBusConfig bus;
  bus.gateways = {"primary"};
  bus.nodes = {Node("secondary-node", sim::kCANClassSecondary, 1, "secondary")};
  world_->AddCANBus(bus);
  ASSERT_TRUE(PassUntil([&] { return Kinds(manager_->LinkIDs()).size() == 3; }));
  EXPECT_EQ(channels_->Sets().Count(), 2);
  auto& links = manager_->LinkIDs();
  links.Lock();
  std::vector<TDeviceID> secondaries;
  for (int i = 0; i < links.Count(); ++i) {
    if (links.Get(i)->Kind() == TDeviceKind::kSecondaryFuel) secondaries.push_back(*links.Get(i));
  }
  links.Unlock();
  ASSERT_EQ(secondaries.size(), 2u);
  EXPECT_NE(channels_->FindSet(secondaries[0]), nullptr);
  EXPECT_EQ(channels_->FindSet(secondaries[0]), channels_->FindSet(secondaries[1]));
}

TEST_F(ChannelManagerTest, ModuleOnlyOnTheCANBusIsPolledThroughTheTunnel) {
  auto config = Module("secondary", 0x504);
  config.usb = false;
  config.channels = {{28, 900}, {27, 1}};
  world_->AddModule(config);
  sim::SimCANBusConfig bus;
  bus.gateways = {"primary"};
  bus.nodes = {Node("secondary-node", sim::kCANClassSecondary, 1, "secondary")};
  world_->AddCANBus(bus);
  ASSERT_TRUE(PassUntil([&] { return manager_->IsConnected(Query(TDeviceKind::kSecondaryFuel)); }));
  const TDeviceID secondary = Query(TDeviceKind::kSecondaryFuel);
  ASSERT_NE(channels_->FindSet(secondary), nullptr);
  channels_->ActivateChannel(secondary, 28);
  channels_->ActivateChannel(secondary, 27);
  // A cycle may go out between the two calls with 28 alone.
  ASSERT_TRUE(
      Eventually([&] { return Online(secondary) && Value(28, secondary) == 900 && Value(27, secondary) != 0; }));
  EXPECT_EQ(Value(27, secondary), 1);
  EXPECT_FALSE(Online());  // the primary has nothing active
}

// A wideband module at CAN address 2 behind the primary.
class WidebandChannelTest : public ChannelManagerTest {
 protected:
  void SetUp() override {
    ChannelManagerTest::SetUp();
    sim::SimCANBusConfig bus;
    bus.gateways = {"primary"};
    auto node = Node("o2", sim::kCANClassOxa2, 2);
    node.live_period_ms = 40;
    node.live = sim::Oxa2LiveFrame(1000, 512, 7500, 0x21);
    bus.nodes = {node};
    bus_ = &world_->AddCANBus(bus);
    Pass();
  }
  static TDeviceID Oxa2() { return TDeviceID(nullptr, 2, TDeviceInterface::kCAN, TDeviceKind::kOxa2); }
  sim::SimCANNode& O2() { return *bus_->FindNode("o2"); }

  sim::SimCANBus* bus_ = nullptr;
};

TEST_F(WidebandChannelTest, ChannelsFollowTheLiveFrames) {
  ASSERT_NE(channels_->FindSet(Oxa2()), nullptr);
  EXPECT_EQ(channels_->FindSet(Oxa2())->Identity().Number(), 2);
  ASSERT_TRUE(Eventually([&] { return Online(Oxa2()); }));
  EXPECT_DOUBLE_EQ(Value(7, Oxa2()), 1.0);     // lambda
  EXPECT_DOUBLE_EQ(Value(8, Oxa2()), 14.71);   // air-fuel ratio
  EXPECT_DOUBLE_EQ(Value(5, Oxa2()), 1500);    // 7500 ticks, 2 cylinders from the module's setup
  EXPECT_DOUBLE_EQ(Value(6, Oxa2()), 515);     // 512 ticks on the calibration (100, 0)-(900, 1000)
  EXPECT_NEAR(Value(9, Oxa2()), 512.0 * 5 / 1023, 1e-9);
  EXPECT_EQ(Value(10, Oxa2()), 1);
  EXPECT_EQ(Value(15, Oxa2()), 1);
  EXPECT_EQ(Value(11, Oxa2()), 0);

  O2().SetLiveFrame(sim::Oxa2LiveFrame(32769, 0, 0, 0));
  ASSERT_TRUE(Eventually([&] { return Value(7, Oxa2()) > 30; }));
  EXPECT_NEAR(Value(7, Oxa2()), 32.77, 1e-9);
  EXPECT_EQ(Value(5, Oxa2()), 0);
}

TEST_F(WidebandChannelTest, StoppedFramesTurnTheSetInvalidAndOfflineUntilTheNextFrame) {
  ASSERT_TRUE(Eventually([&] { return Online(Oxa2()) && Value(7, Oxa2()) == 1.0; }));
  O2().SetLivePeriod(0);
  ASSERT_TRUE(Eventually([&] { return !Online(Oxa2()); }));
  EXPECT_EQ(Value(7, Oxa2()), 0);
  EXPECT_EQ(Value(8, Oxa2()), 0);
  EXPECT_EQ(Value(5, Oxa2()), 0);
  EXPECT_EQ(Value(6, Oxa2()), 0);   // the calibration at 0 ticks
  EXPECT_EQ(Value(10, Oxa2()), 1);  // flags keep the last frame's bits
  O2().SetLivePeriod(40);
  ASSERT_TRUE(Eventually([&] { return Online(Oxa2()) && Value(7, Oxa2()) == 1.0; }));
}

}  // namespace
