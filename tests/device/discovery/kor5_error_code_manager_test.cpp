/*
 * Tests TKor5ErrorCodeManager, which reads a module's error log through its driver and keeps the
 * entries as a list. Each test adds a simulated primary with a chosen log and runs a discovery
 * pass so the device manager holds its driver. It then builds the error code manager from the
 * device manager and a query identity, and calls Refresh(). Entries() copies the resulting list
 * into plain structs so whole lists can be compared at once.
 */
#include "device/discovery/kor5_error_code_manager.h"

#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "device/discovery/device_manager.h"
#include "tests/device/support/device_manager_test_support.h"
#include "sim/sim_fault.h"

namespace {

using device::TDeviceKind;
using device::TKor5ErrorCodeManager;
using discovery_test::DiscoveryTest;
using discovery_test::Module;

// A plain copy of one list entry; the defaulted equality lets EXPECT_EQ compare whole vectors.
struct Entry {
  std::uint32_t code;
  std::string message;
  std::string severity;
  std::uint32_t time;
  bool operator==(const Entry&) const = default;
};

// Found by gtest and used to print entries readably when a comparison fails.
void PrintTo(const Entry& e, std::ostream* os) {
  *os << "{" << e.code << ", \"" << e.message << "\", " << e.severity << ", " << e.time << "}";
}

std::vector<Entry> Entries(const TKor5ErrorCodeManager& manager) {
  std::vector<Entry> out;
  const device::TKor5ErrorCodeList& list = manager.ErrorList();
  // The list is read under its own lock, which is released only after the copy is done.
  list.Lock();
  for (int i = 0; i < list.Count(); ++i) {
    const device::TKor5ErrorCode* code = list.Get(i);
    out.push_back({code->GetCode(), code->GetMessage(), code->GetSeverity(), code->GetTime()});
  }
  list.Unlock();
  return out;
}

// The manager finds the module's driver through the device manager, after
// a discovery pass against the simulated modules.
class Kor5ErrorCodeManagerTest : public DiscoveryTest {
 protected:
  // Adds the primary with the given log and count word, then runs a pass so its driver exists
  // before any manager is built; the count is -1 unless a test passes one.
  sim::SimModule& Primary(std::vector<sim::SimErrorEntry> log, int count = -1) {
    auto config = Module("primary", 0x502);
    config.error_log = std::move(log);
    config.error_count = count;
    sim::SimModule& module = world_->AddModule(config);
    Pass();
    return module;
  }

  // A loose query for the primary fuel kind, kept as a member so the pointer handed to each
  // manager stays valid for the whole test.
  const device::TDeviceID primary_ = Query(TDeviceKind::kPrimaryFuel);
};

TEST_F(Kor5ErrorCodeManagerTest, ListsTheLogFromItsLastEntryToItsFirst) {
  // The listed code keeps only the low part of the logged word: 0x4000007D shows as 125 (0x7D)
  // with severity Medium, while a plain 3 shows as Low.
  Primary({{0x4000007D, 1500}, {3, 20}});
  TKor5ErrorCodeManager manager(manager_.get(), &primary_);
  ASSERT_EQ(manager.Refresh(), 0);
  EXPECT_EQ(Entries(manager), (std::vector<Entry>{
                                  {3, "System Configuration - Invalid Address", "Low", 20},
                                  {125, "Wideband Configuration - Invalid Number Of Modules", "Medium", 1500},
                              }));
}

// The count word decides how many entries are taken, at most the five the
// record holds; each refresh replaces the list.
TEST_F(Kor5ErrorCodeManagerTest, CountWordDecidesTheEntries) {
  const std::vector<sim::SimErrorEntry> five = {{10, 1}, {11, 2}, {12, 3}, {13, 4}, {0xC00008FF, 5}};
  // A count of 7 against a five-entry log takes five. 0xC00008FF shows as 2303 (0x8FF) with
  // severity Fatal.
  sim::SimModule& module = Primary(five, 7);
  TKor5ErrorCodeManager manager(manager_.get(), &primary_);
  ASSERT_EQ(manager.Refresh(), 0);
  const std::vector<Entry> expected = {
      {2303, "VR Module - Signal Unsync'd", "Fatal", 5},
      {13, "ADC Configuration - Invalid Max Ticks", "Low", 4},
      {12, "ADC Configuration - Invalid Min Ticks", "Low", 3},
      {11, "ADC Configuration - Invalid HW Channel", "Low", 2},
      {10, "ADC Configuration - Invalid Mode", "Low", 1},
  };
  EXPECT_EQ(Entries(manager), expected);

  // A count of 1 takes only the first entry logged, code 10.
  module.SetErrorLog(five, 1);
  ASSERT_EQ(manager.Refresh(), 0);
  EXPECT_EQ(Entries(manager), (std::vector<Entry>{{10, "ADC Configuration - Invalid Mode", "Low", 1}}));

  // A count of 0 gives an empty list even though the log holds an entry.
  module.SetErrorLog({{175, 9}}, 0);
  ASSERT_EQ(manager.Refresh(), 0);
  EXPECT_TRUE(Entries(manager).empty());
}

// No driver for the identity, a driver outside the module family, or a
// failed read: the driver's result and an empty list, whatever the last
// refresh left.
TEST_F(Kor5ErrorCodeManagerTest, FailuresLeaveTheListEmpty) {
  sim::SimModule& module = Primary({{3, 20}});
  TKor5ErrorCodeManager manager(manager_.get(), &primary_);
  ASSERT_EQ(manager.Refresh(), 0);
  ASSERT_EQ(manager.ErrorList().Count(), 1);

  // A short reply makes the read fail: Refresh() returns -2 and the list, which held one entry, is
  // emptied.
  module.AddFault(sim::SimFault::Make(sim::SimFaultKind::kShortReply, 0x00E8));
  EXPECT_EQ(manager.Refresh(), -2);
  EXPECT_EQ(manager.ErrorList().Count(), 0);

  const device::TDeviceID ignition = Query(TDeviceKind::kIgnition);
  // No ignition was added, so there is no driver and the result is -1.
  TKor5ErrorCodeManager absent(manager_.get(), &ignition);
  EXPECT_EQ(absent.Refresh(), -1);
  TKor5ErrorCodeManager no_identity(manager_.get(), nullptr);
  EXPECT_EQ(no_identity.Refresh(), -1);
  const device::TDevManager* no_manager = nullptr;
  TKor5ErrorCodeManager without(no_manager, &primary_);
  EXPECT_EQ(without.Refresh(), -1);

  device::TBaseDriver other_family;
  // A lookup callable takes the place of the device manager. It hands back a driver outside the
  // TKor5 family, which Refresh() turns down with -1.
  TKor5ErrorCodeManager wideband([&](const device::TDeviceID*) { return &other_family; }, &primary_);
  EXPECT_EQ(wideband.Refresh(), -1);
  EXPECT_EQ(wideband.ErrorList().Count(), 0);
}

}  // namespace
