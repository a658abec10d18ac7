#pragma once

// Simulated modules installed as the HID backend, a device manager whose
// discovery passes end on this (the main) thread, and the scripted boxes:
// the bench of the device information and device error windows.

#include <QTest>

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "device/discovery/device_manager.h"
#include "platform/hid_backend.h"
#include "platform/qt/qt_main_thread.h"
#include "platform/qt/testing/scripted_dialog_service.h"
#include "sim/sim_can_node.h"
#include "sim/sim_world.h"
#include "tests/map/network_fixture.h"
#include "tests/platform_qt/event_wait.h"

namespace app_test {

inline sim::SimModuleConfig UsbModule(std::string name, std::uint16_t product_id) {
  sim::SimModuleConfig config;
  config.name = std::move(name);
  config.product_id = product_id;
  return config;
}

using network_test::CanNode;

class InfoFormTest : public ::testing::Test {
 protected:
  void SetUp() override {
    previous_backend_ = platform::GetHidBackend();
    world_.InstallAsHidBackend();
    manager_ = std::make_unique<device::TDevManager>();
  }
  void TearDown() override {
    manager_.reset();
    platform::SetHidBackend(previous_backend_);
  }

  // The primary's CAN bus with these nodes.
  sim::SimCANBus& Bus(std::vector<sim::SimCANNodeConfig> nodes) {
    sim::SimCANBusConfig config;
    config.gateways = {"primary"};
    config.nodes = std::move(nodes);
    return world_.AddCANBus(config);
  }

  // One discovery pass to its end.
  void Pass() {
    ASSERT_EQ(manager_->Enumerate(), 0);
    ASSERT_TRUE(QTest::qWaitFor([this] { return !manager_->Running(); }, test_wait::kEventWaitMs))
        << "pass did not end";
  }

  platform::QtPlatformSession session_;
  platform::ScriptedDialogService dialogs_;
  std::shared_ptr<platform::HidBackend> previous_backend_;
  sim::SimWorld world_;
  std::unique_ptr<device::TDevManager> manager_;
};

}  // namespace app_test
