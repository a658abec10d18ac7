#pragma once

// Test bench of the module network: simulated modules installed as the HID
// backend, a device manager, a network on it, and the main thread's queue
// drained by the test.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "device/discovery/device_manager.h"
#include "map/network.h"
#include "platform/main_thread.h"
#include "sim/sim_world.h"

namespace network_test {

// Records of the simulated modules: the network record's member list, and
// Can Rx entries (channel id, channel offset).
inline std::vector<std::uint8_t> NetworkRecord(const std::vector<std::uint8_t>& members,
                                               std::uint64_t modes = 0) {
  std::vector<std::uint8_t> bytes(23, 0);
  bytes[0] = 23;
  for (int i = 0; i < 8; ++i) bytes[4 + i] = static_cast<std::uint8_t>(modes >> (8 * i));
  bytes[12] = static_cast<std::uint8_t>(members.size());
  for (std::size_t i = 0; i < members.size() && i < 10; ++i) bytes[13 + i] = members[i];
  return bytes;
}

struct CanRxEntry {
  std::uint8_t channel_id;
  std::uint8_t offset;
};

inline std::vector<std::uint8_t> CanRxRecord(const std::vector<CanRxEntry>& entries) {
  std::vector<std::uint8_t> bytes(745, 0);
  bytes[0] = static_cast<std::uint8_t>(745 & 0xFF);
  bytes[1] = static_cast<std::uint8_t>(745 >> 8);
  bytes[8] = static_cast<std::uint8_t>(entries.size());
  for (std::size_t i = 0; i < entries.size(); ++i) {
    bytes[9 + 46 * i + 24] = entries[i].offset;
    bytes[9 + 46 * i + 27] = entries[i].channel_id;
  }
  return bytes;
}

inline sim::SimCANNodeConfig CanNode(std::string name, std::uint32_t module_class, int address) {
  sim::SimCANNodeConfig config;
  config.name = std::move(name);
  config.module_class = module_class;
  config.address = address;
  return config;
}

// The primary's CAN bus with the secondary at address 1 and the ignition
// module at 3, as asked.
inline sim::SimCANBusConfig BusBehindPrimary(bool secondary, bool ignition) {
  sim::SimCANBusConfig config;
  config.gateways = {"primary"};
  if (secondary) config.nodes.push_back(CanNode("secondary", sim::kCANClassSecondary, 1));
  if (ignition) config.nodes.push_back(CanNode("ignition", sim::kCANClassIgnition, 3));
  return config;
}

inline void WriteRecord(sim::SimModule& module, const std::string& name, const std::vector<std::uint8_t>& bytes) {
  const std::uint32_t at = module.RecordAddress(name);
  ASSERT_NE(at, 0u) << name;
  module.WriteMemory(at, bytes);
}

inline std::vector<std::uint8_t> ReadRecord(const sim::SimModule& module, const std::string& name, int size) {
  return module.ReadMemory(module.RecordAddress(name), static_cast<std::size_t>(size));
}

// Memory writes a module took over USB, as (address, length).
inline std::vector<std::pair<std::int64_t, int>> MemoryWrites(const sim::SimModule& module) {
  std::vector<std::pair<std::int64_t, int>> writes;
  for (const auto& r : module.Log()) {
    if (r.code == sim::kCodeWriteMemory) writes.emplace_back(r.address, r.length);
  }
  return writes;
}

class NetworkTest : public ::testing::Test {
 protected:
  void SetUp() override {
    world_ = std::make_unique<sim::SimWorld>();
    world_->InstallAsHidBackend();
  }
  void TearDown() override {
    network_.reset();
    manager_.reset();
    executor_->ProcessPending();
    world_.reset();
    platform::SetHidBackend(nullptr);
  }

  sim::SimModule& AddPrimary(const std::vector<std::uint8_t>& members) {
    sim::SimModuleConfig config;
    config.name = "primary";
    config.product_id = 0x502;
    sim::SimModule& module = world_->AddModule(config);
    WriteRecord(module, "Network", NetworkRecord(members));
    return module;
  }
  // Secondary at CAN address 1 and ignition module at 3 behind the primary.
  sim::SimCANBus& AddBus(bool secondary, bool ignition) { return world_->AddCANBus(BusBehindPrimary(secondary, ignition)); }
  static sim::SimCANNodeConfig Node(std::string name, std::uint32_t module_class, int address) {
    return CanNode(std::move(name), module_class, address);
  }

  // The device manager and the network, created once the modules stand.
  void Start() {
    manager_ = std::make_unique<device::TDevManager>();
    network_ = std::make_unique<map::TKorNetwork>(manager_.get());
  }

  // Runs one discovery pass to its end, its completion on this (the main) thread.
  void Pass() {
    ASSERT_EQ(manager_->Enumerate(), 0);
    ASSERT_TRUE(executor_->ProcessUntil([this] { return !manager_->Running(); }, 30000)) << "pass did not end";
  }

  platform::ScopedQueueExecutor executor_;
  std::unique_ptr<sim::SimWorld> world_;
  std::unique_ptr<device::TDevManager> manager_;
  std::unique_ptr<map::TKorNetwork> network_;
};

}  // namespace network_test
