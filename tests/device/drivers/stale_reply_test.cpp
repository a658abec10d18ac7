// Replies carry no trace of the request they answer. Late replies, repeated
// replies and replies that never come must still never be taken as the
// answer to another request: every request returns its own bytes or fails.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "device/drivers/kor5_can.h"
#include "device/drivers/kor5_can_2nd_fuel.h"
#include "device/drivers/kor5_usb.h"
#include "sim/sim_can_fault.h"
#include "sim/sim_fault.h"
#include "tests/device/support/can_driver_test_support.h"
#include "tests/device/support/driver_test_support.h"

namespace {

using driver_test::Bytes;
using sim::SimCANFault;
using sim::SimCANFaultKind;
using sim::SimFault;
using sim::SimFaultKind;

constexpr std::uint16_t kCodeReadMemory = 0x0003;
constexpr std::uint32_t kCANCmdReadMemory = 0x102;
constexpr std::uint32_t kMapArea = 0x6000;
constexpr int kMapAreaSize = 0x800;  // 8 chunks of 256 bytes

// Bytes that differ from chunk to chunk, so that a chunk stored in the place
// of another shows.
Bytes Distinct(std::size_t n) {
  Bytes b(n);
  for (std::size_t i = 0; i < n; ++i) b[i] = static_cast<std::uint8_t>(i * 13 + (i >> 8) * 101 + 7);
  return b;
}

// --- over USB ----------------------------------------------------------------

class StaleReplyUSBTest : public driver_test::DriverTest {
 protected:
  sim::SimModule& Module() {
    if (module_ == nullptr) {
      module_ = &AddModule(driver_test::ModuleConfig("primary"));
      module_->WriteMemory(kMapArea, Distinct(kMapAreaSize));
    }
    return *module_;
  }
  sim::SimModule* module_ = nullptr;
};

struct LateCase {
  const char* name;
  int count;  // requests answered late; -1 for every one
};

TEST_F(StaleReplyUSBTest, LateReplyIsNeverTakenByTheNextRequestOfItsCode) {
  for (const LateCase& c : {LateCase{"late once", 1}, LateCase{"always late", -1}}) {
    SCOPED_TRACE(c.name);
    Reset();
    module_ = nullptr;
    sim::SimModule& module = Module();
    SimFault late = SimFault::Make(SimFaultKind::kLateReply, kCodeReadMemory, c.count);
    late.delay_ms = 1100;
    module.AddFault(late);
    device::TKor5USB& driver = Driver();

    Bytes first(8, 0xEE);
    EXPECT_EQ(driver.ReadMemory(0x6000, first.data(), 8), -1);
    Bytes second(8, 0xEE);
    const std::int32_t result = driver.ReadMemory(0x6100, second.data(), 8);
    if (c.count < 0) {
      EXPECT_EQ(result, -1);
    } else {
      ASSERT_EQ(result, 0);
    }
    if (result == 0) {
      EXPECT_EQ(second, module.ReadMemory(0x6100, 8));
    }
  }
}

TEST_F(StaleReplyUSBTest, RepeatedReplyNeverFillsTheNextChunk) {
  sim::SimModule& module = Module();
  device::TKor5USB& driver = Driver();
  const Bytes truth = module.ReadMemory(kMapArea, 512);
  for (int round = 0; round < 4; ++round) {
    SCOPED_TRACE(round);
    module.ClearFaults();
    module.AddFault(SimFault::Make(SimFaultKind::kReplyTwice, kCodeReadMemory, 1));
    Bytes buffer(512, 0xEE);
    const std::int32_t result = driver.ReadMemory(kMapArea, buffer.data(), 512);
    if (result == 0) {
      EXPECT_EQ(buffer, truth);
    } else {
      EXPECT_EQ(result, -1);
    }
  }
}

struct FaultCase {
  const char* name;
  SimFault fault;
};

SimFault OnChunk(SimFaultKind kind, int chunk, int delay_ms = 0) {
  SimFault f = SimFault::Make(kind, kCodeReadMemory, 1);
  f.skip = chunk;
  f.delay_ms = delay_ms;
  return f;
}

// The map area read in chunks, as a map receive reads it, under each fault:
// the right bytes or an error; and the next read, without the fault, gets
// the right bytes.
TEST_F(StaleReplyUSBTest, MapAreaReadGivesTheRightBytesOrFails) {
  const FaultCase cases[] = {
      {"late reply", OnChunk(SimFaultKind::kLateReply, 3, 1100)},
      {"reply twice", OnChunk(SimFaultKind::kReplyTwice, 3)},
      {"no reply", OnChunk(SimFaultKind::kNoReply, 3)},
      {"burst", [] {
         SimFault f = OnChunk(SimFaultKind::kBurst, 3);
         f.value = 3;
         return f;
       }()},
  };
  for (const FaultCase& c : cases) {
    SCOPED_TRACE(c.name);
    Reset();
    module_ = nullptr;
    sim::SimModule& module = Module();
    const Bytes truth = module.ReadMemory(kMapArea, kMapAreaSize);
    module.AddFault(c.fault);
    device::TKor5USB& driver = Driver();

    Bytes buffer(kMapAreaSize, 0xEE);
    const std::int32_t result = driver.ReadMemory(kMapArea, buffer.data(), kMapAreaSize);
    if (result == 0) {
      EXPECT_EQ(buffer, truth);
    } else {
      EXPECT_EQ(result, -1);
    }
    Bytes again(kMapAreaSize, 0xEE);
    ASSERT_EQ(driver.ReadMemory(kMapArea, again.data(), kMapAreaSize), 0);
    EXPECT_EQ(again, truth);
  }
}

// --- over CAN ----------------------------------------------------------------

class StaleReplyCANTest : public can_driver_test::CANDriverTest {
 protected:
  void SetUp() override {
    CANDriverTest::SetUp();
    node_ = &AddFuelNode("secondary", device::kCANClassSecondary, 1);
    ModuleOf(*node_).WriteMemory(kMapArea, Distinct(kMapAreaSize));
    driver_ = std::make_unique<device::TKor5CAN2ndFuel>(can_.get(), 1);
  }
  void TearDown() override {
    driver_.reset();
    CANDriverTest::TearDown();
  }
  Bytes Truth(std::uint32_t address, int n) { return ModuleOf(*node_).ReadMemory(address, n); }

  sim::SimCANNode* node_ = nullptr;
  std::unique_ptr<device::TKor5CAN> driver_;
};

TEST_F(StaleReplyCANTest, LateReplyIsNeverTakenByTheNextRequestOfItsCommand) {
  node_->SetReplyDelay(700);  // past the 500 ms time-out
  Bytes first(8, 0xEE);
  EXPECT_EQ(driver_->ReadMemory(0x6000, first.data(), 8), -1);
  // Still late: the next read fails too, and takes no bytes of the first.
  Bytes second(8, 0xEE);
  const std::int32_t late = driver_->ReadMemory(0x6100, second.data(), 8);
  if (late == 0) {
    EXPECT_EQ(second, Truth(0x6100, 8));
  } else {
    EXPECT_EQ(late, -1);
  }
  // On time again: the late frames still on their way are not this one's.
  node_->SetReplyDelay(0);
  Bytes third(8, 0xEE);
  ASSERT_EQ(driver_->ReadMemory(0x6200, third.data(), 8), 0);
  EXPECT_EQ(third, Truth(0x6200, 8));
}

// The gateway forwards a whole reply twice: the copy reaches no later read.
TEST_F(StaleReplyCANTest, RepeatedReplyIsNeverTakenByTheNextRead) {
  for (int round = 0; round < 4; ++round) {
    SCOPED_TRACE(round);
    bus_->ClearFaults();
    bus_->AddFault(SimCANFault::Make(SimCANFaultKind::kBundleFlood, static_cast<int>(kCANCmdReadMemory), 1, 1));
    const std::uint32_t address = kMapArea + 16u * static_cast<std::uint32_t>(round);
    Bytes first(8, 0xEE);
    const std::int32_t r1 = driver_->ReadMemory(address, first.data(), 8);
    if (r1 == 0) {
      EXPECT_EQ(first, Truth(address, 8));
    }
    Bytes second(8, 0xEE);
    const std::int32_t r2 = driver_->ReadMemory(address + 0x100, second.data(), 8);
    if (r2 == 0) {
      EXPECT_EQ(second, Truth(address + 0x100, 8));
    } else {
      EXPECT_EQ(r2, -1);
    }
  }
}

TEST_F(StaleReplyCANTest, MapAreaReadGivesTheRightBytesOrFails) {
  const Bytes truth = Truth(kMapArea, kMapAreaSize);
  struct CANCase {
    const char* name;
    int late_ms;  // every reply this late
    int missing_on_chunk;  // -1: none
  };
  for (const CANCase& c : {CANCase{"late replies", 700, -1}, CANCase{"missing frame", 0, 3}}) {
    SCOPED_TRACE(c.name);
    node_->SetReplyDelay(c.late_ms);
    if (c.missing_on_chunk >= 0) {
      SimCANFault missing = SimCANFault::Make(SimCANFaultKind::kMissingFrame, static_cast<int>(kCANCmdReadMemory), 1);
      missing.skip = c.missing_on_chunk;
      node_->AddFault(missing);
    }
    Bytes buffer(kMapAreaSize, 0xEE);
    const std::int32_t result = driver_->ReadMemory(kMapArea, buffer.data(), kMapAreaSize);
    if (result == 0) {
      EXPECT_EQ(buffer, truth);
    } else {
      EXPECT_EQ(result, -1);
    }
    node_->SetReplyDelay(0);
    node_->ClearFaults();
    Bytes again(kMapAreaSize, 0xEE);
    ASSERT_EQ(driver_->ReadMemory(kMapArea, again.data(), kMapAreaSize), 0);
    EXPECT_EQ(again, truth);
  }
}

}  // namespace
