#pragma once

// Test bench of the drivers of modules on the CAN bus: a primary fuel module
// on USB is the gateway of a simulated bus, the program's USB link and CAN
// tunnel are opened to it, and the bus carries the nodes a test adds.

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "device/can/can.h"
#include "device/link/usb.h"
#include "tests/device/support/driver_test_support.h"
#include "tests/device/support/link_test_support.h"
#include "sim/sim_can_bus.h"
#include "sim/sim_can_node.h"

namespace can_driver_test {

using driver_test::Bytes;

class CANDriverTest : public driver_test::DriverTest {
 protected:
  void SetUp() override {
    DriverTest::SetUp();
    gateway_ = &AddModule(driver_test::ModuleConfig("gateway"));
    sim::SimCANBusConfig bus;
    bus.gateways = {"gateway"};
    bus_ = &world_->AddCANBus(bus);
    can_ = std::make_unique<device::TCAN>(&Link(driver_test::kPrimary));
  }

  void TearDown() override {
    // Every request left its mailboxes behind it.
    if (can_) {
      EXPECT_EQ(can_->GetNotifyList()->Count(), 0);
    }
    can_.reset();
    bus_ = nullptr;  // the world's, gone with it
    DriverTest::TearDown();
  }

  // A fuel or ignition module reached only over the bus, as the node of its
  // class at that address; the module holds the node's state.
  sim::SimCANNode& AddFuelNode(const std::string& name, std::uint32_t module_class, int address,
                               sim::SimModuleConfig config = {}) {
    config.name = name;
    config.product_id = sim::ProductIdOfCANClass(module_class);
    config.usb = false;
    sim::SimModule& module = AddModule(config);
    sim::SimCANNodeConfig node;
    node.name = name;
    node.module_class = module_class;
    node.address = address;
    node.module = name;
    return bus_->AddNode(node, &module);
  }

  sim::SimCANNode& AddNode(sim::SimCANNodeConfig config) { return bus_->AddNode(std::move(config)); }

  sim::SimModule& ModuleOf(const sim::SimCANNode& node) { return *node.Module(); }

  // The payloads of the bundles the program wrote to the gateway.
  std::vector<Bytes> SentBundles() {
    std::vector<Bytes> bundles;
    for (const auto& m : link_test::WrittenMessages(Transport())) {
      if (m.code == device::kUSBCodeCANBundle) bundles.push_back(m.payload);
    }
    return bundles;
  }
  bool NothingWritten() { return link_test::WrittenReports(Transport()).empty(); }

  // The frames the node put on the bus, in order.
  std::vector<sim::SimCANFrame> FramesFrom(const std::string& node) {
    std::vector<sim::SimCANFrame> frames;
    for (const auto& e : bus_->Traffic()) {
      if (!e.from_host && e.sender == node) frames.push_back(e.frame);
    }
    return frames;
  }

  // The node's requests of one command name.
  static std::vector<sim::SimCANRequestRecord> Requests(const sim::SimCANNode& node, const std::string& name) {
    std::vector<sim::SimCANRequestRecord> out;
    for (const auto& r : node.Log()) {
      if (r.name == name) out.push_back(r);
    }
    return out;
  }
  static std::vector<std::string> RequestNames(const sim::SimCANNode& node) {
    std::vector<std::string> names;
    for (const auto& r : node.Log()) names.push_back(r.name);
    return names;
  }

  void ClearTraffic(sim::SimCANNode& node) {
    node.ClearLog();
    bus_->ClearTraffic();
    Transport().ClearWireLog();
  }

  sim::SimModule* gateway_ = nullptr;
  sim::SimCANBus* bus_ = nullptr;
  std::unique_ptr<device::TCAN> can_;
};

}  // namespace can_driver_test
