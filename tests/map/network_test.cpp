#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "device/drivers/driver.h"
#include "map/device_map.h"
#include "map/network.h"
#include "tests/map/network_fixture.h"

namespace {

using network_test::CanRxRecord;
using network_test::MemoryWrites;
using network_test::NetworkRecord;
using network_test::NetworkTest;
using network_test::ReadRecord;
using network_test::WriteRecord;

// Handlers that write down what they see, in order.
struct Events {
  void Install(map::TKorNetwork& network) {
    network.SetOnDeviceConnect([this](std::uint8_t kind) { seen.push_back("connect " + std::to_string(kind)); });
    network.SetOnDeviceDisconnect([this](std::uint8_t kind, map::TKorNetworkDevice* slot) {
      seen.push_back("disconnect " + std::to_string(kind));
      EXPECT_EQ(slot->GetKind(), kind);
    });
    network.OnChange = [this](map::TKorNetwork* n) {
      seen.push_back(std::string("change ") + (n->Complete ? "complete" : "incomplete"));
    };
  }
  std::vector<std::string> seen;
};

TEST_F(NetworkTest, OnlyTheFirstTwoMemberEntriesCount) {
  sim::SimModule& primary = AddPrimary({2, 2, 3});
  AddBus(true, true);
  Start();
  Events events;
  events.Install(*network_);
  Pass();

  EXPECT_TRUE(network_->Primary->Connected);
  EXPECT_TRUE(network_->Secondary->Connected);
  EXPECT_TRUE(network_->Ignition->Connected);
  EXPECT_EQ(network_->GetModuleCount(), 2);  // the primary and its one member
  EXPECT_TRUE(network_->IsMember(1));
  EXPECT_TRUE(network_->HasSecondary());
  EXPECT_FALSE(network_->HasIgnition());  // third entry
  // Not a member: a received map gives it no ignition table.
  EXPECT_FALSE(network_->Primary->HasIgnitionOutputs());
  EXPECT_EQ(network_->IgnitionTableModule(), 0);
  EXPECT_TRUE(network_->Complete);
  EXPECT_EQ(events.seen, (std::vector<std::string>{"connect 1", "connect 2", "connect 3", "change complete"}));
  // The slots read their module's records: the secondary over CAN.
  EXPECT_EQ(network_->Primary->SerialNumber, "SIM0000000000001");
  EXPECT_EQ(network_->Secondary->SerialNumber, "SIM0000000000001");
  EXPECT_TRUE(network_->Secondary->HasFuelOutputs());
  EXPECT_TRUE(network_->Ignition->HasIgnitionOutputs());
  EXPECT_FALSE(network_->Ignition->HasFuelOutputs());
  EXPECT_NE(network_->Ignition->CanRxConfig, nullptr);
  EXPECT_NE(dynamic_cast<device::TKor5CAN*>(network_->Secondary->Driver), nullptr);

  // A third 3 would sit where it does not count: refused, nothing written.
  primary.ClearLog();
  EXPECT_EQ(network_->AddMember(3), -1);
  // The primary counts without being listed, so there is nothing to remove;
  // the ignition module is no member.
  EXPECT_EQ(network_->RemoveMember(1), -1);
  EXPECT_EQ(network_->RemoveMember(3), -1);
  EXPECT_TRUE(MemoryWrites(primary).empty());

  // Removing the first 2 moves the rest down: 2, 3, and the ignition
  // module becomes a member.
  EXPECT_EQ(network_->RemoveMember(2), 0);
  const auto record = ReadRecord(primary, "Network", 23);
  EXPECT_EQ(record[12], 2);
  EXPECT_EQ(record[13], 2);
  EXPECT_EQ(record[14], 3);
  EXPECT_TRUE(network_->HasSecondary());
  EXPECT_TRUE(network_->HasIgnition());
  EXPECT_EQ(network_->IgnitionTableModule(), map::kModuleIgnition);
  EXPECT_EQ(network_->GetModuleCount(), 3);
  // Adding a kind among the first two writes the record again unchanged.
  primary.ClearLog();
  EXPECT_EQ(network_->AddMember(3), 0);
  EXPECT_FALSE(MemoryWrites(primary).empty());
  EXPECT_EQ(ReadRecord(primary, "Network", 23), record);
}

TEST_F(NetworkTest, NetworkWithoutMembersIsCompleteWhileThePrimaryIsConnected) {
  sim::SimModule& primary = AddPrimary({});
  Start();
  Events events;
  events.Install(*network_);
  Pass();
  EXPECT_EQ(network_->GetModuleCount(), 1);
  EXPECT_FALSE(network_->HasSecondary());
  EXPECT_FALSE(network_->HasIgnition());
  EXPECT_TRUE(network_->Complete);

  // A member that is not connected keeps the network incomplete.
  EXPECT_EQ(network_->AddMember(2), 0);
  EXPECT_EQ(ReadRecord(primary, "Network", 23), NetworkRecord({2}));
  EXPECT_TRUE(network_->HasSecondary());
  EXPECT_FALSE(network_->Complete);
  EXPECT_EQ(network_->RemoveMember(2), 0);
  EXPECT_TRUE(network_->Complete);

  primary.Unplug();
  Pass();
  EXPECT_FALSE(network_->Primary->Connected);
  EXPECT_FALSE(network_->Complete);
  // What the slot read stays.
  EXPECT_EQ(network_->Primary->SerialNumber, "SIM0000000000001");
  EXPECT_EQ(events.seen, (std::vector<std::string>{"connect 1", "change complete", "change incomplete",
                                                   "change complete", "disconnect 1", "change incomplete"}));
}

TEST_F(NetworkTest, MemberConnectedLaterCompletesTheNetwork) {
  AddPrimary({2});
  sim::SimCANBus& bus = AddBus(true, false);
  bus.FindNode("secondary")->SetPresent(false);
  Start();
  Events events;
  events.Install(*network_);
  Pass();
  EXPECT_TRUE(network_->HasSecondary());
  EXPECT_FALSE(network_->Complete);
  EXPECT_EQ(events.seen, (std::vector<std::string>{"connect 1"}));

  bus.FindNode("secondary")->SetPresent(true);
  Pass();
  EXPECT_TRUE(network_->Secondary->Connected);
  EXPECT_TRUE(network_->Complete);
  EXPECT_EQ(events.seen, (std::vector<std::string>{"connect 1", "connect 2", "change complete"}));
}

TEST_F(NetworkTest, TableDirectoryFlagIsWrittenOnlyWhenItChanges) {
  AddPrimary({2});
  AddBus(true, false);
  sim::SimModule& secondary = *world_->Find("secondary");
  // Entry 0: code 122 clear; entry 1: code 126 set; entry 2: code 122 clear.
  WriteRecord(secondary, "Can Rx", CanRxRecord({{122, 0x05}, {126, 0x83}, {122, 0x00}}));
  Start();
  Pass();
  ASSERT_NE(network_->Secondary->CanRxConfig, nullptr);

  sim::SimCANNode& node = *world_->FindCANBus("can")->FindNode("secondary");
  auto writes = [&] {
    int n = 0;
    for (const auto& r : node.Log()) n += r.command == sim::kCANCommandWriteAddress ? 1 : 0;
    return n;
  };
  node.ClearLog();
  EXPECT_EQ(network_->Secondary->SetTableDirectoryFlag(true, 126), 0);
  EXPECT_EQ(writes(), 0);
  EXPECT_EQ(network_->Secondary->SetTableDirectoryFlag(true, 123), -1);  // no such entry
  EXPECT_EQ(network_->Secondary->SetTableDirectoryFlag(true, 122), 0);
  EXPECT_GT(writes(), 0);
  const auto record = ReadRecord(secondary, "Can Rx", 745);
  EXPECT_EQ(record[9 + 24], 0x85);
  EXPECT_EQ(record[9 + 46 + 24], 0x83);
  EXPECT_EQ(record[9 + 92 + 24], 0x80);
  EXPECT_EQ(network_->Secondary->SetTableDirectoryFlag(false, 126), 0);
  EXPECT_EQ(ReadRecord(secondary, "Can Rx", 745)[9 + 46 + 24], 0x03);
}

}  // namespace
