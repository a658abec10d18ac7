#include <gtest/gtest.h>

#include "device/records/kor5_config_records.h"
#include "map/network.h"
#include "tests/map/network_fixture.h"

// Connections whose record reads fail: several seconds of retry pauses.

namespace {

using network_test::NetworkTest;

TEST_F(NetworkTest, RecordsThatCannotBeReadAreZeroedAfterTheRetries) {
  sim::SimModule& primary = AddPrimary({2});
  // Every flash read (system record, serial number) and memory read
  // (network, wideband and Can Rx records) is refused.
  sim::SimFault flash = sim::SimFault::Make(sim::SimFaultKind::kStatus, sim::kCodeReadFlash, -1, 1);
  sim::SimFault memory = sim::SimFault::Make(sim::SimFaultKind::kStatus, sim::kCodeReadMemory, -1, 1);
  primary.AddFault(flash);
  primary.AddFault(memory);
  Start();
  network_->NetworkConfig = device::TNetworkConfig{};
  network_->NetworkConfig.SetNumModules(1);
  network_->NetworkConfig.SetModuleID(0, 2);
  network_->Primary->WidebandConfig.SetNumModules(7);
  Pass();

  EXPECT_TRUE(network_->Primary->Connected);
  EXPECT_NE(network_->Primary->Driver, nullptr);
  // No members: complete with the primary alone.
  EXPECT_EQ(network_->GetModuleCount(), 1);
  EXPECT_TRUE(network_->Complete);
  EXPECT_EQ(network_->Primary->SerialNumber, "----------------");
  EXPECT_EQ(network_->Primary->SystemConfig.bytes, device::TSystemConfig{}.bytes);
  EXPECT_EQ(network_->Primary->CanRxConfig, nullptr);
  EXPECT_EQ(network_->Primary->SetTableDirectoryFlag(true, 122), -1);
  // Each record was tried again: the serial number five times.
  int serial_reads = 0;
  for (const auto& r : primary.Log()) {
    if (r.code == sim::kCodeReadFlash && r.address == sim::kSerialNumberAddress) ++serial_reads;
  }
  EXPECT_EQ(serial_reads, 5);
}

}  // namespace
