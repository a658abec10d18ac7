/*
 * Tests the TOxa2 and TDualOxa2 drivers against simulated CAN nodes on the fixture's tunnel. The
 * cases cover how identifiers are built, how block reads are split into per-command requests, how
 * live frames are routed, and what happens on silence or bad input. Each test adds a node with
 * AddWideband, builds a driver with the same address over can_, and checks both the returned code
 * and the node's Log of received commands. In these tests 0 means success, -2 means a refused
 * reply or a send error, and -1 means no reply, a null buffer or no tunnel.
 */
#include "device/drivers/oxa2.h"

#include <array>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "tests/device/support/can_driver_test_support.h"
#include "device/drivers/dual_oxa2.h"
#include "device/link/usb.h"

namespace {

using can_driver_test::Bytes;
using device::TCANFrame;
using device::TDualOxa2;
using device::TOxa2;
using driver_test::Clock;
using driver_test::MsSince;
using sim::SimCANFault;
using sim::SimCANFaultKind;

// The single and dual IDs differ only by 0x00200000, the address lands in bits 16–19 and the
// command in the low byte. InitFrame writes the reply ID with 0x40000000 added and zero length.
TEST(Oxa2IdentifierTest, ClassAddressAndCommandMakeTheIdentifiers) {
  TOxa2 oxa2(nullptr, 3);
  TDualOxa2 dual(nullptr, 3);
  EXPECT_EQ(oxa2.GetReplyID(0x2B), 0x0D03002Bu);
  EXPECT_EQ(dual.GetReplyID(0x2B), 0x0D23002Bu);
  EXPECT_EQ(TOxa2::GetReplyMask(), 0x1FFF07FFu);

  TCANFrame frame;
  frame.identifier = 0xFFFFFFFFu;
  frame.length = 5;
  frame.data[7] = 0x5A;
  oxa2.InitFrame(&frame, 0x2F, 0);
  EXPECT_EQ(+frame.identifier, 0x4D03002Fu);
  EXPECT_EQ(+frame.length, 0);
  EXPECT_EQ(+frame.data[7], 0x5A);  // the data stay
  dual.InitFrame(&frame, 0x2F, 0);
  EXPECT_EQ(+frame.identifier, 0x4D23002Fu);
  oxa2.InitFrame(nullptr, 0x2F, 0);  // ignored

  // Only the low 4 bits of the address count.
  EXPECT_EQ(TOxa2(nullptr, 19).GetReplyID(0x2B), 0x0D03002Bu);
  EXPECT_EQ(TDualOxa2(nullptr, 0xF3).GetReplyID(0x0A), 0x0D23000Au);
}

// The fixture adds a helper that only fills a node config, so each test can pick class and
// address.
class Oxa2Test : public can_driver_test::CANDriverTest {
 protected:
  // The returned reference stays with the fixture, and tests use it to set faults, replies and
  // presence.
  sim::SimCANNode& AddWideband(const std::string& name, std::uint32_t module_class, int address) {
    sim::SimCANNodeConfig config;
    config.name = name;
    config.module_class = module_class;
    config.address = address;
    return AddNode(config);
  }
};

TEST_F(Oxa2Test, ReadsFillTheirBlocks) {
  sim::SimCANNode& node = AddWideband("oxa2", sim::kCANClassOxa2, 3);
  std::array<std::uint8_t, 64> version = sim::DefaultVersionInfo();
  // Adding 3*i makes the block differ from the defaults, so a match proves the bytes came from
  // this node.
  for (std::size_t i = 0; i < version.size(); ++i) version[i] = static_cast<std::uint8_t>(version[i] + 3 * i);
  node.SetVersionInfo(version);
  std::array<std::uint8_t, 8> setup = {1, 2, 3, 4, 5, 6, 4, 8};
  node.SetSetup(setup);
  // The block is expected as four little-endian 16-bit values: 880 is 0x0370, giving 0x70, 0x03,
  // and 1000 is 0x03E8, giving 0xE8, 0x03.
  node.SetTPSCalibration(sim::TPSCalibration(120, 0, 880, 1000));
  TOxa2 driver(can_.get(), 3);

  // Each buffer is prefilled with 0xEE so that any byte the read skips would show.
  Bytes block(64, 0xEE);
  ASSERT_EQ(driver.ReadVersionInfo(block.data()), 0);
  EXPECT_EQ(block, Bytes(version.begin(), version.end()));
  Bytes setup_block(8, 0xEE);
  ASSERT_EQ(driver.ReadSetup(setup_block.data()), 0);
  EXPECT_EQ(setup_block, Bytes(setup.begin(), setup.end()));
  Bytes tps(8, 0xEE);
  ASSERT_EQ(driver.ReadTPSCalibration(tps.data()), 0);
  EXPECT_EQ(tps, (Bytes{120, 0, 0, 0, 0x70, 0x03, 0xE8, 0x03}));

  std::vector<std::string> names;
  for (const auto& r : node.Log()) names.push_back(r.name);
  // The 64-byte version block arrives in eight parts of 8 bytes, and the calibration in two points
  // of 4 bytes.
  EXPECT_EQ(names, (std::vector<std::string>{"VersionPart 0", "VersionPart 1", "VersionPart 2", "VersionPart 3",
                                             "VersionPart 4", "VersionPart 5", "VersionPart 6", "VersionPart 7",
                                             "ReadSetup", "TPSPoint 1", "TPSPoint 2"}));
}

// A reply of another length than its command's is not copied and ends the
// read with -2; the parts before it stay in the block.
TEST_F(Oxa2Test, RepliesOfTheWrongLengthAreRefused) {
  // Each case injects one fault and then checks the code, the copied prefix, the untouched tail
  // and the commands sent.
  struct Case {
    std::string name;
    SimCANFault fault;
    int (*call)(TOxa2&, std::uint8_t*);
    int size;
    int filled;  // block bytes read before the failure
    std::vector<std::string> sent;
  };
  // The unary plus turns each captureless lambda into a function pointer, so Case can hold it and
  // the comparison with tps below works.
  const auto version = +[](TOxa2& d, std::uint8_t* b) { return static_cast<int>(d.ReadVersionInfo(b)); };
  const auto setup = +[](TOxa2& d, std::uint8_t* b) { return static_cast<int>(d.ReadSetup(b)); };
  const auto tps = +[](TOxa2& d, std::uint8_t* b) { return static_cast<int>(d.ReadTPSCalibration(b)); };
  // In the first case parts 0 and 1 (16 bytes) are copied before part 2 fails. In the calibration
  // case the first point's 4 bytes are kept before the second fails.
  const std::vector<Case> cases = {
      {"version part 2 of 4 bytes", SimCANFault::Make(SimCANFaultKind::kWrongLength, 0x0A, 1, 4), version, 64, 16,
       {"VersionPart 0", "VersionPart 1", "VersionPart 2"}},
      {"setup of 7 bytes", SimCANFault::Make(SimCANFaultKind::kWrongLength, 0x2F, 1, 7), setup, 8, 0, {"ReadSetup"}},
      {"setup of no bytes", SimCANFault::Make(SimCANFaultKind::kWrongLength, 0x2F, 1, 0), setup, 8, 0, {"ReadSetup"}},
      {"second calibration point of 8 bytes", SimCANFault::Make(SimCANFaultKind::kWrongLength, 0x3E, 1, 8), tps, 8, 4,
       {"TPSPoint 1", "TPSPoint 2"}},
      {"first calibration point of 3 bytes", SimCANFault::Make(SimCANFaultKind::kWrongLength, 0x3D, 1, 3), tps, 8, 0,
       {"TPSPoint 1"}},
  };
  sim::SimCANNode& node = AddWideband("oxa2", sim::kCANClassOxa2, 3);
  TOxa2 driver(can_.get(), 3);
  // These fault-free reads give the reference prefixes. Setup cases fill nothing, so they need
  // none.
  Bytes truth(64);
  ASSERT_EQ(driver.ReadVersionInfo(truth.data()), 0);
  Bytes tps_truth(8);
  ASSERT_EQ(driver.ReadTPSCalibration(tps_truth.data()), 0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Faults and the log are cleared for each case so that no earlier case leaks into the next.
    node.ClearFaults();
    node.AddFault(c.fault);
    node.ClearLog();
    Bytes block(static_cast<std::size_t>(c.size), 0xEE);
    EXPECT_EQ(c.call(driver, block.data()), -2);
    const Bytes& source = c.call == tps ? tps_truth : truth;
    const auto filled = static_cast<std::ptrdiff_t>(c.filled);
    EXPECT_EQ(Bytes(block.begin(), block.begin() + filled), Bytes(source.begin(), source.begin() + filled));
    // Everything past the copied prefix must still be the 0xEE fill.
    EXPECT_EQ(Bytes(block.begin() + filled, block.end()), Bytes(block.size() - c.filled, 0xEE));
    std::vector<std::string> names;
    for (const auto& r : node.Log()) names.push_back(r.name);
    EXPECT_EQ(names, c.sent);
  }
}

// The node at address 4 and the dual node at address 3 send frames of their own. A match in each
// mailbox shows routing by both class and address.
TEST_F(Oxa2Test, LiveFramesReachTheDriverOfTheirClassAndAddress) {
  sim::SimCANNode& single = AddWideband("oxa2", sim::kCANClassOxa2, 3);
  sim::SimCANNode& dual = AddWideband("dual", sim::kCANClassDualOxa2, 3);
  sim::SimCANNode& other = AddWideband("other", sim::kCANClassOxa2, 4);
  single.SetLiveFrame(sim::Oxa2LiveFrame(1000, 512, 7500, 0x01));
  dual.SetLiveFrame(sim::DualOxa2LiveFrame(1100, 1200, 0x01, 0x00));
  other.SetLiveFrame(sim::Oxa2LiveFrame(9, 9, 9, 9));
  for (sim::SimCANNode* n : {&single, &dual, &other}) n->SetLivePeriod(20);
  TOxa2 oxa2(can_.get(), 3);
  TDualOxa2 dual_driver(can_.get(), 3);

  // Several threads wait at once, each in its own mailbox.
  std::array<Bytes, 3> frames;
  std::array<std::int32_t, 3> results{};
  // Both waits run while the main thread does a ReadSetup. This checks that the live mailboxes and
  // a reply mailbox work at the same time.
  std::thread live_single([&] {
    frames[0].assign(8, 0xEE);
    results[0] = oxa2.WaitLiveFrame(frames[0].data(), 500);
  });
  std::thread live_dual([&] {
    frames[1].assign(8, 0xEE);
    results[1] = dual_driver.WaitLiveFrame(frames[1].data(), 500);
  });
  Bytes setup(8);
  const std::int32_t setup_result = oxa2.ReadSetup(setup.data());
  live_single.join();
  live_dual.join();
  EXPECT_EQ(results[0], 0);
  EXPECT_EQ(frames[0], sim::Oxa2LiveFrame(1000, 512, 7500, 0x01));
  EXPECT_EQ(results[1], 0);
  EXPECT_EQ(frames[1], sim::DualOxa2LiveFrame(1100, 1200, 0x01, 0x00));
  EXPECT_EQ(setup_result, 0);
  EXPECT_EQ(setup[6], 2);

  // A live frame of 6 bytes is refused and not copied.
  sim::SimCANNode& short_frames = AddWideband("short", sim::kCANClassOxa2, 5);
  short_frames.SetLiveFrame({1, 2, 3, 4, 5, 6});
  short_frames.SetLivePeriod(20);
  Bytes frame(8, 0xEE);
  EXPECT_EQ(TOxa2(can_.get(), 5).WaitLiveFrame(frame.data(), 500), -2);
  EXPECT_EQ(frame, Bytes(8, 0xEE));
}

// Nothing is sent for a live frame; when none comes the wait ends at its
// time-out. Reads of a module that does not answer end at 500 ms.
TEST_F(Oxa2Test, SilenceEndsEachWaitAtItsTimeOut) {
  sim::SimCANNode& node = AddWideband("oxa2", sim::kCANClassOxa2, 3);
  // With a period of 0 the node sends no live frames, so the wait can only end at its time-out.
  node.SetLivePeriod(0);
  TOxa2 driver(can_.get(), 3);
  // The wire log is cleared so NothingWritten covers only the wait below.
  Transport().ClearWireLog();

  Bytes frame(8, 0xEE);
  auto start = Clock::now();
  EXPECT_EQ(driver.WaitLiveFrame(frame.data(), 120), -1);
  EXPECT_GE(MsSince(start), 120);
  EXPECT_EQ(frame, Bytes(8, 0xEE));
  EXPECT_TRUE(NothingWritten());

  // The absent node never replies, so the first part times out and the read stops there, as the
  // single sent bundle shows.
  node.SetPresent(false);
  Bytes block(64, 0xEE);
  start = Clock::now();
  EXPECT_EQ(driver.ReadVersionInfo(block.data()), -1);
  EXPECT_GE(MsSince(start), 500);
  EXPECT_EQ(block, Bytes(64, 0xEE));
  EXPECT_EQ(SentBundles().size(), 1u);  // the first part only
}

TEST_F(Oxa2Test, RequestsThatCannotBeMade) {
  sim::SimCANNode& node = AddWideband("oxa2", sim::kCANClassOxa2, 3);
  // The TUSB is never opened, so sends through closed_can fail at once with -2 rather than waiting
  // for a time-out.
  device::TUSB closed(0x505);  // never opened
  device::TCAN closed_can(&closed);
  TOxa2 on_closed(&closed_can, 3);
  // A driver with a null TCAN has no mailbox to subscribe, so every call returns -1 or nullptr
  // without sending.
  TOxa2 without(nullptr, 3);
  Transport().ClearWireLog();
  node.ClearLog();

  Bytes b(64, 0xEE);
  // The tunnel's send error, at once.
  EXPECT_EQ(on_closed.ReadVersionInfo(b.data()), -2);
  EXPECT_EQ(on_closed.ReadSetup(b.data()), -2);
  EXPECT_EQ(on_closed.ReadTPSCalibration(b.data()), -2);
  // No tunnel: no mailbox.
  EXPECT_EQ(without.ReadVersionInfo(b.data()), -1);
  EXPECT_EQ(without.ReadSetup(b.data()), -1);
  EXPECT_EQ(without.ReadTPSCalibration(b.data()), -1);
  EXPECT_EQ(without.WaitLiveFrame(b.data(), 100), -1);
  EXPECT_EQ(without.Subscribe(0x2B), nullptr);
  TOxa2 driver(can_.get(), 3);
  // Null buffers are refused with -1 before anything is sent.
  EXPECT_EQ(driver.ReadVersionInfo(nullptr), -1);
  EXPECT_EQ(driver.ReadSetup(nullptr), -1);
  EXPECT_EQ(driver.ReadTPSCalibration(nullptr), -1);
  EXPECT_EQ(driver.WaitLiveFrame(nullptr, 100), -1);
  EXPECT_EQ(b, Bytes(64, 0xEE));
  EXPECT_EQ(driver.Open(), -1);
  EXPECT_EQ(driver.Close(), -1);
  EXPECT_TRUE(NothingWritten());
  EXPECT_TRUE(node.Log().empty());
  // An empty notify list shows the failed reads left no subscription behind on closed_can.
  EXPECT_EQ(closed_can.GetNotifyList()->Count(), 0);
}

}  // namespace
