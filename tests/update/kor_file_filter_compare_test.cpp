/*
 * Tests of matching a package filter against a connected device. Each fixture test builds a
 * simulated world with a primary fuel module on USB and a wideband node on its CAN bus, lets the
 * device manager discover both, and then runs TKorFileFilterCompare with a filter. The module's
 * request log, cleared after discovery, shows which flash reads a comparison made, so the tests
 * check both the result and the number of serial and model reads it cost. The last two tests cover
 * the filter's mask, its lists, Clear and CompareText without a device.
 */
#include "update/kor_file_filter_compare.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "device/discovery/device_manager.h"
#include "platform/main_thread.h"
#include "sim/sim_world.h"

namespace {

using device::TDeviceID;
using device::TDeviceInterface;
using device::TDeviceKind;
using update::TKorFileFilter;
using update::TKorFileFilterCompare;
using update::TKorFilterResult;

// A query that fixes only the kind, leaving the product as 0 and the interface as kAny.
TDeviceID Query(TDeviceKind kind) { return TDeviceID(nullptr, 0, TDeviceInterface::kAny, kind); }

// A primary fuel module on USB (serial "SIM0000000000001", model
// "SIM-FUEL-MODULE ", map type 1) carrying a CAN bus with a wideband module.
class FilterCompareTest : public ::testing::Test {
 protected:
  // The world is installed as the HID backend before the manager is made, so that discovery
  // reaches the simulated modules through it.
  void SetUp() override {
    world_ = std::make_unique<sim::SimWorld>();
    world_->InstallAsHidBackend();
    sim::SimModuleConfig primary;
    primary.name = "primary";
    primary.product_id = 0x502;
    // The module is owned by the world, so module_ stays valid only until TearDown resets world_.
    module_ = &world_->AddModule(primary);
    sim::SimCANNodeConfig wideband;
    wideband.name = "wideband";
    wideband.module_class = sim::kCANClassOxa2;
    wideband.address = 1;
    sim::SimCANBusConfig bus;
    bus.gateways = {"primary"};
    bus.nodes = {wideband};
    // The primary module is the bus gateway, so the wideband node is reached through it.
    world_->AddCANBus(bus);

    manager_ = std::make_unique<device::TDevManager>();
    ASSERT_EQ(manager_->Enumerate(), 0);
    // Enumerate only starts discovery; the queued main-thread work is run here until the manager
    // stops running, for up to 30000 ms.
    ASSERT_TRUE(executor_->ProcessUntil([this] { return !manager_->Running(); }, 30000));
    ASSERT_TRUE(manager_->IsConnected(Query(TDeviceKind::kPrimaryFuel)));
    ASSERT_TRUE(manager_->IsConnected(Query(TDeviceKind::kOxa2)));
    // Each test's read counts then cover only the comparisons it makes, and not discovery.
    module_->ClearLog();
  }
  // The manager goes before the world it talks to, queued tasks are drained, and only then are the
  // world freed and the backend cleared.
  void TearDown() override {
    manager_.reset();
    executor_->ProcessPending();
    world_.reset();
    platform::SetHidBackend(nullptr);
  }

  // Runs one comparison and checks that its boolean agrees with Result(): it is true exactly when
  // the result is kMatch.
  TKorFilterResult Compare(const TKorFileFilter& filter, TDeviceKind kind = TDeviceKind::kPrimaryFuel) {
    TKorFileFilterCompare compare;
    const bool matched = compare.Compare(*manager_, filter, Query(kind));
    EXPECT_EQ(matched, compare.Result() == TKorFilterResult::kMatch);
    return compare.Result();
  }

  // Flash reads of the module at an address since the last ClearLog.
  int Reads(std::uint32_t address) const {
    int count = 0;
    for (const sim::SimRequestRecord& r : module_->Log()) {
      if (r.code == sim::kCodeReadFlash && r.address == address) ++count;
    }
    return count;
  }
  // A read at the serial or model number address marks the comparison asking the module for that
  // value.
  int SerialReads() const { return Reads(sim::kSerialNumberAddress); }
  int ModelReads() const { return Reads(sim::kModelNumberAddress); }

  // Declared first, so it is constructed before the world and manager and destroyed after them.
  platform::ScopedQueueExecutor executor_;
  std::unique_ptr<sim::SimWorld> world_;
  std::unique_ptr<device::TDevManager> manager_;
  sim::SimModule* module_ = nullptr;
};

// A default filter matches, and the empty log shows that no flash read was made.
TEST_F(FilterCompareTest, EmptyInactiveFilterMatchesWithoutAsking) {
  TKorFileFilter filter;
  EXPECT_EQ(Compare(filter), TKorFilterResult::kMatch);
  EXPECT_TRUE(module_->Log().empty());
}

// No driver is looked up for a wideband module, so bit 5 never lets one in.
TEST_F(FilterCompareTest, WidebandModuleIsNoDevice) {
  TKorFileFilter filter;
  filter.active = 1;
  // Bit 5 is the wideband kind: HasDeviceType admits it, yet the comparison still answers
  // kNoDevice.
  filter.SetDeviceTypes(1u << 5);
  EXPECT_TRUE(filter.HasDeviceType(TDeviceKind::kOxa2));
  EXPECT_EQ(Compare(filter, TDeviceKind::kOxa2), TKorFilterResult::kNoDevice);
  // A kind with a driver that is not connected is no device either.
  EXPECT_EQ(Compare(filter, TDeviceKind::kQuen), TKorFilterResult::kNoDevice);
}

// With the filter active, the mask decides. Mask 0 and mask 0b110 both lack bit 0, the primary
// fuel bit, so they give kDeviceType, while 0b001 matches, all without a flash read.
TEST_F(FilterCompareTest, ActiveFilterTestsTheKind) {
  TKorFileFilter filter;
  filter.active = 1;
  filter.SetDeviceTypes(0);
  EXPECT_EQ(Compare(filter), TKorFilterResult::kDeviceType);
  filter.SetDeviceTypes(0b110);
  EXPECT_EQ(Compare(filter), TKorFilterResult::kDeviceType);
  filter.SetDeviceTypes(0b001);
  EXPECT_EQ(Compare(filter), TKorFilterResult::kMatch);
  EXPECT_TRUE(module_->Log().empty());
}

// Each serial entry is compared without case. One serial read serves the whole list, and the model
// is never read when the filter has no model list.
TEST_F(FilterCompareTest, SerialNumbersIgnoreCase) {
  TKorFileFilter filter;
  filter.SerialNumbers() = {"OTHER", "sim0000000000001"};
  EXPECT_EQ(Compare(filter), TKorFilterResult::kMatch);
  EXPECT_EQ(SerialReads(), 1);
  EXPECT_EQ(ModelReads(), 0);

  // An entry one character short of the serial does not match.
  filter.SerialNumbers() = {"SIM000000000000"};
  EXPECT_EQ(Compare(filter), TKorFilterResult::kSerialNumber);
}

// The serial is read and matches, then the model is read once. The trailing blank makes the model
// differ, so the comparison stops at kModelNumber.
TEST_F(FilterCompareTest, ModelMismatchAfterOneSerialRead) {
  TKorFileFilter filter;
  filter.SerialNumbers() = {"SIM0000000000001"};
  filter.ModelNumbers() = {"SIM-FUEL-MODULE"};  // the module's has a trailing blank
  filter.MapTypes().AddUnique(1);
  EXPECT_EQ(Compare(filter), TKorFilterResult::kModelNumber);
  EXPECT_EQ(SerialReads(), 1);
  EXPECT_EQ(ModelReads(), 1);

  module_->ClearLog();
  filter.ModelNumbers() = {"sim-fuel-module "};
  EXPECT_EQ(Compare(filter), TKorFilterResult::kMatch);
  EXPECT_EQ(SerialReads(), 1);
  // The second pass reads the model address twice: once for the model list and once for the map
  // type, which is read at the same address, as the next test shows.
  EXPECT_EQ(ModelReads(), 2);
}

// Map types are 16 bits in the module: a larger entry never matches.
TEST_F(FilterCompareTest, MapTypeAbove65535NeverMatches) {
  TKorFileFilter filter;
  // The low 16 bits of 0x10001 equal the module's map type 1, yet the entry is refused. It costs
  // one model-address read and no serial read.
  filter.MapTypes().AddUnique(0x10001);
  EXPECT_EQ(Compare(filter), TKorFilterResult::kMapType);
  EXPECT_EQ(ModelReads(), 1);
  EXPECT_EQ(SerialReads(), 0);
}

// With every flash read unanswered, a filter on the kind alone still matches because it asks
// nothing; once a serial list is added, the comparison asks and fails with kSerialNumber.
TEST_F(FilterCompareTest, SilentModuleFailsOnlyAFilterThatAsks) {
  module_->AddFault(sim::SimFault::Make(sim::SimFaultKind::kNoReply, sim::kCodeReadFlash, -1));
  TKorFileFilter filter;
  filter.active = 1;
  filter.SetDeviceTypes(1);
  EXPECT_EQ(Compare(filter), TKorFilterResult::kMatch);
  filter.SerialNumbers() = {"SIM0000000000001"};
  EXPECT_EQ(Compare(filter), TKorFilterResult::kSerialNumber);
}

// SetDeviceTypes keeps only the six kind bits (0xFFFFFFFF becomes 0x3F). AddUnique returns the
// index of the value, whether new or old, while the serial list keeps duplicates. Clear empties
// the mask and the lists but leaves active as it was.
TEST(KorFileFilterTest, MaskListsAndClear) {
  TKorFileFilter filter;
  filter.active = 3;
  filter.SetDeviceTypes(0xFFFFFFFF);
  EXPECT_EQ(filter.DeviceTypeMask(), 0x3Fu);
  for (TDeviceKind kind : {TDeviceKind::kPrimaryFuel, TDeviceKind::kSecondaryFuel, TDeviceKind::kIgnition,
                           TDeviceKind::kQuen, TDeviceKind::kSarp, TDeviceKind::kOxa2}) {
    EXPECT_TRUE(filter.HasDeviceType(kind)) << static_cast<int>(kind);
  }
  for (TDeviceKind kind : {TDeviceKind::kNone, TDeviceKind::kBootLoader, TDeviceKind::kTester,
                           TDeviceKind::kDualOxa2, TDeviceKind::kPallo}) {
    EXPECT_FALSE(filter.HasDeviceType(kind)) << static_cast<int>(kind);
  }
  filter.SetDeviceTypes(1u << 3);
  EXPECT_TRUE(filter.HasDeviceType(TDeviceKind::kQuen));
  EXPECT_FALSE(filter.HasDeviceType(TDeviceKind::kPrimaryFuel));

  EXPECT_EQ(filter.MapTypes().AddUnique(7), 0);
  EXPECT_EQ(filter.MapTypes().AddUnique(9), 1);
  EXPECT_EQ(filter.MapTypes().AddUnique(7), 0);
  EXPECT_EQ(filter.MapTypes().Values(), (std::vector<std::uint32_t>{7, 9}));
  filter.SerialNumbers().push_back("A");
  filter.SerialNumbers().push_back("A");
  EXPECT_EQ(filter.SerialNumbers().size(), 2u);

  filter.Clear();
  EXPECT_EQ(filter.active, 3);
  EXPECT_EQ(filter.DeviceTypeMask(), 0u);
  EXPECT_TRUE(filter.SerialNumbers().empty());
  EXPECT_EQ(filter.MapTypes().Count(), 0);
  EXPECT_EQ(filter.MapTypes().AddUnique(9), 0);
}

// Case is folded for A to Z only, never by locale.
TEST(CompareTextTest, FoldsAsciiLettersOnly) {
  struct Case {
    const char* a;
    const char* b;
    bool equal;
  };
  // 0xE4 and 0xC4 differ by 0x20 just as a and A do, and so do [ and {, yet none of these pairs is
  // folded.
  for (const Case& c : {Case{"abc-12", "ABC-12", true}, Case{"", "", true}, Case{"abc", "abcd", false},
                        Case{"\xE4", "\xC4", false}, Case{"[", "{", false}, Case{"a b", "A B", true}}) {
    EXPECT_EQ(update::CompareText(c.a, c.b) == 0, c.equal) << c.a << " / " << c.b;
  }
  // Ordering is on the folded text: D after C gives a negative result, and b after A a positive
  // one.
  EXPECT_LT(update::CompareText("abc", "ABD"), 0);
  EXPECT_GT(update::CompareText("b", "A"), 0);
}

}  // namespace
