#pragma once

// Test bench of the module drivers: simulated modules installed as the HID
// backend, real USB links opened to them, and drivers on those links.

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "device/drivers/driver.h"
#include "device/link/usb.h"
#include "platform/hid_backend.h"
#include "sim/sim_world.h"

#ifdef MERROW_DRIVER_TESTS_THROUGH_SOCKET
#include <stdlib.h>

#include <filesystem>

#include "platform/sim_socket_backend.h"
#include "sim/sim_server.h"
#endif

namespace driver_test {

using Bytes = std::vector<std::uint8_t>;

constexpr std::uint16_t kPrimary = 0x502;
constexpr std::uint16_t kQuen = 0x506;
constexpr std::uint16_t kBootLoader = 0x503;

Bytes Pattern(std::size_t n, std::uint8_t seed = 1);

using Clock = std::chrono::steady_clock;
double MsSince(Clock::time_point start);

// A module configuration by name and product id; the boot loader's driver
// talks to a module that starts in its boot loader.
sim::SimModuleConfig ModuleConfig(std::string name, std::uint16_t product_id = kPrimary,
                                  bool in_boot_loader = false);

// Built with MERROW_DRIVER_TESTS_THROUGH_SOCKET, the drivers reach the
// world through the shared simulator's socket: a server in this process
// serves it, and the client backend is the HID backend.
class DriverTest : public ::testing::Test {
 protected:
  void SetUp() override {
#ifdef MERROW_DRIVER_TESTS_THROUGH_SOCKET
    char pattern[] = "/tmp/merrow-driver-test-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    folder_ = pattern;
#endif
    Reset();
  }
  void TearDown() override {
    drivers_.clear();
    links_.clear();
    StopServing();
    world_.reset();
    platform::SetHidBackend(nullptr);
#ifdef MERROW_DRIVER_TESTS_THROUGH_SOCKET
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
#endif
  }

  // A new, empty world: drivers, links and modules of the last one go.
  void Reset() {
    drivers_.clear();
    links_.clear();
    StopServing();
    world_.reset();
    world_ = std::make_unique<sim::SimWorld>();
#ifdef MERROW_DRIVER_TESTS_THROUGH_SOCKET
    server_ = std::make_unique<sim::SimServer>(*world_, sim::SimServerOptions{folder_ + "/sim.sock", false});
    std::string error;
    ASSERT_TRUE(server_->Start(&error)) << error;
    platform::SetHidBackend(std::make_shared<platform::SimSocketBackend>(server_->SocketPath()));
#else
    world_->InstallAsHidBackend();
#endif
  }

  void StopServing() {
#ifdef MERROW_DRIVER_TESTS_THROUGH_SOCKET
    platform::SetHidBackend(nullptr);
    server_.reset();
#endif
  }

  sim::SimModule& AddModule(const sim::SimModuleConfig& config) { return world_->AddModule(config); }

  // The link to the interface of this product id, opened once.
  device::TUSB& Link(std::uint16_t product_id) {
    auto& link = links_[product_id];
    if (!link) {
      link = std::make_unique<device::TUSB>(product_id);
      EXPECT_TRUE(link->Open()) << "no interface 0x" << std::hex << product_id;
    }
    return *link;
  }

  // A driver of class D on the link to this product id.
  template <class D = device::TKor5USB>
  D& Driver(std::uint16_t product_id = kPrimary, device::TKor5Options options = {}) {
    auto driver = std::make_unique<D>(&Link(product_id), options);
    D& ref = *driver;
    drivers_.push_back(std::move(driver));
    return ref;
  }

  // The codes the module took, in order.
  static std::vector<std::uint16_t> Codes(const sim::SimModule& module) {
    std::vector<std::uint16_t> codes;
    for (const auto& r : module.Log()) codes.push_back(r.code);
    return codes;
  }

  platform::SimHidTransport& Transport() { return *world_->Transport(); }

  std::unique_ptr<sim::SimWorld> world_;
#ifdef MERROW_DRIVER_TESTS_THROUGH_SOCKET
  std::string folder_;
  std::unique_ptr<sim::SimServer> server_;
#endif
  std::map<std::uint16_t, std::unique_ptr<device::TUSB>> links_;
  std::vector<std::unique_ptr<device::TKor5USBBase>> drivers_;
};

}  // namespace driver_test
