/*
 * Exercises the CAN drivers of the three module kinds against simulated CAN nodes. Each test adds
 * a node with AddFuelNode, builds the matching driver with Make on the fixture's tunnel and clears
 * the traffic. It then calls the driver and compares the result with the simulated module, the
 * requests the node logged, the bundles sent and the frames the node answered with. Faults
 * injected into a node drive the failure codes: mostly -1 when a reply never comes, -2 when it is
 * refused and -3 when its length or echo is wrong, with -254 for the multi-part hardware and
 * error-log reads.
 */
#include "device/drivers/kor5_can.h"

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "tests/device/support/can_driver_test_support.h"
#include "device/drivers/kor5_can_2nd_fuel.h"
#include "device/drivers/kor5_can_ignition.h"
#include "device/records/kor5_error_code.h"
#include "device/records/kor5_records.h"
#include "device/link/usb.h"

namespace {

using can_driver_test::Bytes;
using device::TCANFrame;
using device::TKor5CAN;
using device::TKor5CAN2ndFuel;
using device::TKor5CANIgnition;
using driver_test::Clock;
using driver_test::MsSince;
using driver_test::Pattern;
using sim::SimCANFault;
using sim::SimCANFaultKind;

// Simulator module classes, each given to AddFuelNode together with the driver type that talks to
// that kind of node.
constexpr std::uint32_t kPrimaryClass = sim::kCANClassPrimary;
constexpr std::uint32_t kSecondaryClass = sim::kCANClassSecondary;
constexpr std::uint32_t kIgnitionClass = sim::kCANClassIgnition;

// Reads the first four data bytes of a simulated frame as one 32-bit word; the write tests use it
// to pull out the address each echo carries.
std::uint32_t Get32(const sim::SimCANFrame& f) { return link_test::Get32(f.data.data()); }

// --- identifiers ----------------------------------------------------------------

TEST(Kor5CANIdentifierTest, ClassAddressAndCommandMakeTheIdentifiers) {
  // Pairs a factory for one driver type with the module class that should appear in that driver's
  // identifiers.
  struct Case {
    std::function<std::unique_ptr<TKor5CAN>(std::int32_t)> make;
    std::uint32_t module_class;
  };
  // The factories pass a null tunnel, since identifiers are computed without any link.
  const Case cases[] = {
      {[](std::int32_t a) { return std::make_unique<TKor5CAN>(nullptr, a); }, 0xC0},
      {[](std::int32_t a) { return std::make_unique<TKor5CAN2ndFuel>(nullptr, a); }, 0xC2},
      {[](std::int32_t a) { return std::make_unique<TKor5CANIgnition>(nullptr, a); }, 0xC3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.module_class);
    // Only the low 4 bits of the address and 11 bits of the command count.
    for (std::int32_t address : {1, 0x21, -15}) {
      // The three addresses share their low four bits, 1: 0x21 loses its upper bits and -15 is
      // 0xFFFFFFF1 in two's complement, so every driver here expects the same base.
      auto driver = c.make(address);
      // Class from bit 20 up, address nibble in bits 16 to 19; for class 0xC0 that is 0x0C000000 |
      // 0x00010000 = 0x0C010000, so command 0x102 gives the reply id 0x0C010102.
      const std::uint32_t base = (c.module_class << 20) | (1u << 16);
      EXPECT_EQ(driver->GetReplyID(0x102), base | 0x102);
      // 0x902 cut to its low 11 bits (0x7FF) is 0x102, so it yields the same identifier.
      EXPECT_EQ(driver->GetReplyID(0x902), base | 0x102);

      TCANFrame frame;
      frame.time_stamp = 77;
      frame.data[0] = 0x5A;
      driver->InitFrame(&frame, 0x102, 6);
      // The frame identifier adds bit 30, 0x40000000, to the reply id; the unary plus makes gtest
      // print the fields as numbers, not characters.
      EXPECT_EQ(+frame.identifier, 0x40000000u | base | 0x102);
      EXPECT_EQ(+frame.length, 6);
      EXPECT_EQ(+frame.time_stamp, 77u);  // the other fields stay
      EXPECT_EQ(+frame.data[0], 0x5A);
      // A null frame must be accepted with no effect.
      driver->InitFrame(nullptr, 0x102, 6);  // ignored
    }
  }
  // The mask keeps bits 16 to 28 (class and address) and the 11 command bits, leaving bits 11 to
  // 15 out of the match.
  EXPECT_EQ(TKor5CAN::GetReplyMask(), 0x1FFF07FFu);
  // The secondary at address 1 asks for memory with this word.
  EXPECT_EQ(TKor5CAN2ndFuel(nullptr, 1).GetReplyID(0x102) | 0x40000000u, 0x4C210102u);
}

// --- the fixture ----------------------------------------------------------------

class Kor5CANTest : public can_driver_test::CANDriverTest {
 protected:
  // Builds a driver of type D on the fixture's tunnel can_, hands ownership to can_drivers_ and
  // returns a reference that stays valid until TearDown; D must derive from TKor5CAN to be stored
  // there.
  template <class D>
  D& Make(std::int32_t address) {
    auto driver = std::make_unique<D>(can_.get(), address);
    D& ref = *driver;
    can_drivers_.push_back(std::move(driver));
    return ref;
  }

  // The drivers are destroyed first, before the base fixture's teardown, since each was built on
  // that fixture's tunnel.
  void TearDown() override {
    can_drivers_.clear();
    CANDriverTest::TearDown();
  }

  // Owns every driver Make builds, held as TKor5CAN whatever the concrete type.
  std::vector<std::unique_ptr<TKor5CAN>> can_drivers_;
};

// --- memory and flash reads -------------------------------------------------

TEST_F(Kor5CANTest, ReadMemoryOnASecondaryGoesInChunksOfAcknowledgedFrames) {
  sim::SimCANNode& node = AddFuelNode("secondary", kSecondaryClass, 1);
  sim::SimModule& module = ModuleOf(node);
  auto& driver = Make<TKor5CAN2ndFuel>(1);
  // Drops what setup left, so the bundles and frames checked below belong to this read alone.
  ClearTraffic(node);

  // Filled with 0xEE so any byte the driver leaves unwritten stands out.
  Bytes buffer(20, 0xEE);
  ASSERT_EQ(driver.ReadMemory(0x6000, buffer.data(), 20), 0);
  EXPECT_EQ(buffer, module.ReadMemory(0x6000, 20));
  // One bundle with one frame: dlc 6, the word 0x4C210102, address and length.
  EXPECT_EQ(SentBundles(), (std::vector<Bytes>{{0x06, 0x02, 0x01, 0x21, 0x4C, 0x00, 0x60, 0x00, 0x00, 0x14, 0x00}}));
  // Twenty bytes come back in reply frames of 8, 8 and 4 data bytes.
  std::vector<int> lengths;
  for (const auto& f : FramesFrom("secondary")) lengths.push_back(f.dlc);
  EXPECT_EQ(lengths, (std::vector<int>{8, 8, 4}));

  // A second reply frame one byte short.
  node.AddFault(SimCANFault::Make(SimCANFaultKind::kWrongLength, 0x102, 1, 7, 1));
  // A short reply frame fails the whole read with -3.
  EXPECT_EQ(driver.ReadMemory(0x6000, buffer.data(), 20), -3);

  // 300 bytes: 256 at the address, then 44 after them.
  ClearTraffic(node);
  Bytes big(300, 0xEE);
  // 300 bytes exceed one 256-byte chunk, so the driver asks at 0x6000 for 256 and then at 0x6100
  // (0x6000 + 256) for the remaining 44.
  ASSERT_EQ(driver.ReadMemory(0x6000, big.data(), 300), 0);
  EXPECT_EQ(big, module.ReadMemory(0x6000, 300));
  const auto chunks = Requests(node, "ReadMemory");
  ASSERT_EQ(chunks.size(), 2u);
  EXPECT_EQ(chunks[0].address, 0x6000);
  EXPECT_EQ(chunks[0].length, 256);
  // 256 bytes at 8 per frame make 32 reply frames.
  EXPECT_EQ(chunks[0].replies, 32);
  EXPECT_EQ(chunks[1].address, 0x6100);
  EXPECT_EQ(chunks[1].length, 44);

  // Flash the same way, with its own command; nothing to read sends nothing.
  ClearTraffic(node);
  Bytes flash(17, 0xEE);
  ASSERT_EQ(driver.ReadFlash(0x6110, flash.data(), 17), 0);
  EXPECT_EQ(flash, module.ReadFlash(0x6110, 17));
  // A single ReadFlash request, since 17 bytes fit in one chunk.
  EXPECT_EQ(RequestNames(node), (std::vector<std::string>{"ReadFlash"}));
  ClearTraffic(node);
  EXPECT_EQ(driver.ReadMemory(0x6000, buffer.data(), 0), 0);
  // A length of zero or below returns 0 even with a null buffer, while a null buffer with a
  // positive length gives -1 (see RequestsThatCannotBeMadeSendNothing).
  EXPECT_EQ(driver.ReadFlash(0x6000, nullptr, -4), 0);
  EXPECT_TRUE(NothingWritten());
}

// A chunk whose reply fails stops the read there: the chunks before it stay
// in the buffer, of the failing one only the frames checked before the bad
// one, and nothing after it is asked for.
TEST_F(Kor5CANTest, ChunkedReadStopsAtTheFirstFailingChunk) {
  // One fault case: what the read should return and how many bytes of the second, failing chunk
  // reach the buffer.
  struct Case {
    std::string name;
    SimCANFault fault;
    std::int32_t expected;
    int copied;  // bytes of the failing chunk in the buffer
  };
  // Sets skip to 1, so the first chunk's request is answered normally and the fault lands on the
  // second chunk.
  const auto second_chunk = [](SimCANFaultKind kind, int value = -1, int frame = -1) {
    SimCANFault f = SimCANFault::Make(kind, -1, 1, value, frame);
    f.skip = 1;
    return f;
  };
  // copied counts whole 8-byte frames checked before the bad one: a bad third frame leaves two
  // frames, 16 bytes; a bad sixth frame leaves five, 40; the missing-frame and empty-first-frame
  // cases leave none.
  const std::vector<Case> cases = {
      {"a frame missing", second_chunk(SimCANFaultKind::kMissingFrame), -1, 0},
      {"no acknowledge bit on the third frame", second_chunk(SimCANFaultKind::kNoAck, -1, 2), -2, 16},
      {"the sixth frame one byte short", second_chunk(SimCANFaultKind::kWrongLength, 7, 5), -3, 40},
      {"a first frame with no data", second_chunk(SimCANFaultKind::kWrongLength, 0, 0), -3, 0},
  };
  // The ignition kind at address 2 runs both memory and flash reads through the same cases.
  sim::SimCANNode& node = AddFuelNode("ignition", kIgnitionClass, 2);
  sim::SimModule& module = ModuleOf(node);
  auto& driver = Make<TKor5CANIgnition>(2);
  for (const Case& c : cases) {
    for (const bool flash : {false, true}) {
      SCOPED_TRACE(c.name + (flash ? " (flash)" : " (memory)"));
      node.ClearFaults();
      node.AddFault(c.fault);
      ClearTraffic(node);
      Bytes buffer(600, 0xEE);
      const auto start = Clock::now();
      const std::int32_t result =
          flash ? driver.ReadFlash(0x6000, buffer.data(), 600) : driver.ReadMemory(0x6000, buffer.data(), 600);
      EXPECT_EQ(result, c.expected);
      // Only a missing frame is expected to last the whole 500 ms time-out.
      if (c.expected == -1) {
        EXPECT_GE(MsSince(start), 500);
      }
      // The first chunk's 256 bytes plus what the failing chunk copied, e.g. 256 + 40 = 296 for
      // the short sixth frame.
      const std::size_t good = 256 + static_cast<std::size_t>(c.copied);
      const Bytes truth = flash ? module.ReadFlash(0x6000, good) : module.ReadMemory(0x6000, good);
      EXPECT_EQ(Bytes(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(good)), truth);
      EXPECT_EQ(Bytes(buffer.begin() + static_cast<std::ptrdiff_t>(good), buffer.end()), Bytes(600 - good, 0xEE));
      // 600 bytes would take three chunks (256, 256, 88); two logged requests show the third was
      // never asked for.
      EXPECT_EQ(node.Log().size(), 2u);
    }
  }
}

// --- memory writes ---------------------------------------------------------------

TEST_F(Kor5CANTest, WriteMemorySetsTheAddressThenSendsDataFramesWithEchoes) {
  sim::SimCANNode& node = AddFuelNode("primary", kPrimaryClass, 0);
  sim::SimModule& module = ModuleOf(node);
  auto& driver = Make<TKor5CAN>(0);
  ClearTraffic(node);

  // Ten bytes: one address frame, then data frames of 8 and 2 bytes.
  const Bytes data = Pattern(10, 4);
  ASSERT_EQ(driver.WriteMemory(0x6900, data.data(), 10), 0);
  EXPECT_EQ(module.ReadMemory(0x6900, 10), data);
  const auto log = node.Log();
  ASSERT_EQ(log.size(), 3u);
  EXPECT_EQ(log[0].name, "WriteAddress");
  EXPECT_EQ(log[0].address, 0x6900);
  EXPECT_EQ(log[1].name, "WriteData");
  EXPECT_EQ(log[1].length, 8);
  EXPECT_EQ(log[2].name, "WriteData");
  EXPECT_EQ(log[2].length, 2);
  std::vector<std::uint32_t> echoes;
  for (const auto& f : FramesFrom("primary")) echoes.push_back(Get32(f));
  // The address frame's echo carries 0x6900, and each data echo the address just past the bytes
  // written so far: 0x6900 + 8 = 0x6908, then + 2 = 0x690A.
  EXPECT_EQ(echoes, (std::vector<std::uint32_t>{0x6900, 0x6908, 0x690A}));
  // The address frame goes alone, both data frames in one bundle.
  EXPECT_EQ(SentBundles().size(), 2u);

  // 300 bytes: 32 data frames, then 6; the address is sent once.
  ClearTraffic(node);
  const Bytes big = Pattern(300, 9);
  ASSERT_EQ(driver.WriteMemory(0x6A00, big.data(), 300), 0);
  EXPECT_EQ(module.ReadMemory(0x6A00, 300), big);
  EXPECT_EQ(Requests(node, "WriteAddress").size(), 1u);
  // 300 bytes go as 256 and 44; 256 / 8 makes 32 frames and 44 makes five of 8 plus one of 4, so
  // 38 in all.
  EXPECT_EQ(Requests(node, "WriteData").size(), 38u);

  // Nothing to write still sets the address and returns its answer.
  ClearTraffic(node);
  // With zero bytes the address frame is still sent, and its answer becomes the result.
  EXPECT_EQ(driver.WriteMemory(0x6B00, data.data(), 0), 0);
  EXPECT_EQ(RequestNames(node), (std::vector<std::string>{"WriteAddress"}));
  // 0x104 is the address command; refusing it turns the empty write into -2.
  node.AddFault(SimCANFault::Make(SimCANFaultKind::kNoAck, 0x104));
  EXPECT_EQ(driver.WriteMemory(0x6B00, data.data(), 0), -2);
}

// The echoes are checked for the address they carry and for the bytes it
// takes; the first bad echo ends the write.
TEST_F(Kor5CANTest, WriteMemoryFailsOnABadEcho) {
  struct Case {
    std::string name;
    SimCANFault fault;
    std::int32_t expected;
    std::vector<std::string> sent;
  };
  // Both data frames go out in one bundle, so a data fault still finds both WriteData requests
  // logged.
  const std::vector<std::string> all = {"WriteAddress", "WriteData", "WriteData"};
  // Faults on 0x104 hit the address frame and stop the write before any data; faults on 0x106 hit
  // the data frames.
  const std::vector<Case> cases = {
      {"address echo wrong", SimCANFault::Make(SimCANFaultKind::kWrongAddress, 0x104), -3, {"WriteAddress"}},
      {"address echo too short", SimCANFault::Make(SimCANFaultKind::kWrongLength, 0x104, 1, 3), -3,
       {"WriteAddress"}},
      {"address refused", SimCANFault::Make(SimCANFaultKind::kNoAck, 0x104), -2, {"WriteAddress"}},
      {"address not answered", SimCANFault::Make(SimCANFaultKind::kMissingFrame, 0x104), -1, {"WriteAddress"}},
      {"data echo wrong", SimCANFault::Make(SimCANFaultKind::kWrongAddress, 0x106), -3, all},
      {"data echo too short", SimCANFault::Make(SimCANFaultKind::kWrongLength, 0x106, 1, 2), -3, all},
      {"data refused", SimCANFault::Make(SimCANFaultKind::kNoAck, 0x106), -2, all},
      {"data echo missing", SimCANFault::Make(SimCANFaultKind::kMissingFrame, 0x106), -1, all},
  };
  sim::SimCANNode& node = AddFuelNode("primary", kPrimaryClass, 0);
  auto& driver = Make<TKor5CAN>(0);
  const Bytes data = Pattern(10, 4);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    node.ClearFaults();
    node.AddFault(c.fault);
    ClearTraffic(node);
    EXPECT_EQ(driver.WriteMemory(0x6900, data.data(), 10), c.expected);
    EXPECT_EQ(RequestNames(node), c.sent);
  }
}

// --- requests of several commands ------------------------------------------

TEST_F(Kor5CANTest, HardwareInformationComesInFourParts) {
  sim::SimModuleConfig config;
  config.hardware_identifier = 26;
  config.base_config_address = 0x5800;
  // These config values are read back through the THardwareInfo accessors below.
  sim::SimCANNode& node = AddFuelNode("secondary", kSecondaryClass, 5, config);
  auto& driver = Make<TKor5CAN2ndFuel>(5);
  ClearTraffic(node);

  device::THardwareInfo info;
  // Four 8-byte parts fill the 32-byte record.
  ASSERT_EQ(driver.ReadHardwareInfo(info.Data()), 0);
  EXPECT_EQ(info.bytes, ModuleOf(node).HardwareInfo());
  EXPECT_EQ(info.HardwareIdentifier(), 26u);
  EXPECT_EQ(info.BaseConfigAddress(), 0x5800u);
  // All four requests in one bundle, commands in increasing order.
  EXPECT_EQ(RequestNames(node),
            (std::vector<std::string>{"HardwareInfo 0", "HardwareInfo 1", "HardwareInfo 2", "HardwareInfo 3"}));
  EXPECT_EQ(SentBundles().size(), 1u);

  // The acknowledge bit is not asked for here.
  node.AddFault(SimCANFault::Make(SimCANFaultKind::kNoAck, 0x111));
  // A part without the acknowledge bit does not fail this read.
  EXPECT_EQ(driver.ReadHardwareInfo(info.Data()), 0);

  // A part one byte short: the parts before it are in the buffer.
  node.ClearFaults();
  // The short part is the second one: exactly the first 8 bytes are copied and the other 24 keep
  // 0xEE.
  node.AddFault(SimCANFault::Make(SimCANFaultKind::kWrongLength, 0x111, 1, 7));
  device::THardwareInfo cut;
  cut.bytes.fill(0xEE);
  EXPECT_EQ(driver.ReadHardwareInfo(cut.Data()), -3);
  EXPECT_TRUE(std::equal(cut.bytes.begin(), cut.bytes.begin() + 8, info.bytes.begin()));
  EXPECT_EQ(Bytes(cut.bytes.begin() + 8, cut.bytes.end()), Bytes(24, 0xEE));

  // A part that never comes: -254 at the time-out, nothing copied.
  node.ClearFaults();
  // A part that never arrives gives -254 after at least 500 ms, and the buffer stays wholly
  // untouched.
  node.AddFault(SimCANFault::Make(SimCANFaultKind::kMissingFrame, 0x112));
  cut.bytes.fill(0xEE);
  const auto start = Clock::now();
  EXPECT_EQ(driver.ReadHardwareInfo(cut.Data()), -254);
  EXPECT_GE(MsSince(start), 500);
  EXPECT_EQ(Bytes(cut.bytes.begin(), cut.bytes.end()), Bytes(32, 0xEE));
}

// The error log is 44 bytes: a 4-byte count and five 8-byte entries, each asked for with its own
// command.
TEST_F(Kor5CANTest, ErrorLogComesInSixPartsEachCheckedForItsBytes) {
  sim::SimModuleConfig config;
  config.error_log = {{0x4000007D, 1500}, {3, 20}, {0x8000000A, 7}, {5, 6}, {6, 9}};
  sim::SimCANNode& node = AddFuelNode("ignition", kIgnitionClass, 4, config);
  auto& driver = Make<TKor5CANIgnition>(4);

  device::TErrorLog log;
  log.bytes.fill(0xEE);
  ASSERT_EQ(driver.ReadErrorLog(log.bytes.data()), 0);
  EXPECT_EQ(log.Count(), 5u);
  EXPECT_EQ(log.CodeWord(0), 0x4000007Du);
  EXPECT_EQ(log.Time(0), 1500u);
  EXPECT_EQ(log.CodeWord(2), 0x8000000Au);
  EXPECT_EQ(log.Time(4), 9u);

  struct Case {
    std::string name;
    SimCANFault fault;
    std::int32_t expected;
    int filled;  // bytes of the log read before the failure
  };
  // The count is command 0x115 and entry n is 0x116 + n. A failing entry 1 leaves the count and
  // entry 0, 4 + 8 = 12 bytes; entry 4 leaves 4 + 4 × 8 = 36; a time-out fills nothing.
  const std::vector<Case> cases = {
      {"count refused", SimCANFault::Make(SimCANFaultKind::kNoAck, 0x115), -2, 0},
      {"entry 1 refused", SimCANFault::Make(SimCANFaultKind::kNoAck, 0x117), -2, 12},
      {"count of 3 bytes", SimCANFault::Make(SimCANFaultKind::kWrongLength, 0x115, 1, 3), -3, 0},
      {"entry 1 of 7 bytes", SimCANFault::Make(SimCANFaultKind::kWrongLength, 0x117, 1, 7), -3, 12},
      {"entry 4 of no bytes", SimCANFault::Make(SimCANFaultKind::kWrongLength, 0x11A, 1, 0), -3, 36},
      {"entry 4 missing", SimCANFault::Make(SimCANFaultKind::kMissingFrame, 0x11A), -254, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    node.ClearFaults();
    node.AddFault(c.fault);
    device::TErrorLog got;
    got.bytes.fill(0xEE);
    const auto start = Clock::now();
    EXPECT_EQ(driver.ReadErrorLog(got.bytes.data()), c.expected);
    // The error log waits 250 ms, half the time-out of the other requests.
    if (c.expected == -254) {
      EXPECT_GE(MsSince(start), 250);
    }
    const auto filled = static_cast<std::ptrdiff_t>(c.filled);
    EXPECT_TRUE(std::equal(got.bytes.begin(), got.bytes.begin() + filled, log.bytes.begin()));
    EXPECT_EQ(Bytes(got.bytes.begin() + filled, got.bytes.end()), Bytes(got.bytes.size() - c.filled, 0xEE));
  }
}

// --- single-command requests ---------------------------------------------------

TEST_F(Kor5CANTest, SingleCommandsAreAcknowledged) {
  sim::SimModuleConfig config;
  config.firmware_version = 0x0A0B0C0D;
  // These strict settings make the module refuse a commit without a prepare, and memory writes
  // outside BeginMapWrite and EndMapWrite.
  config.strict.commit_requires_prepare = true;
  config.strict.map_write_bracketed = true;
  sim::SimCANNode& node = AddFuelNode("primary", kPrimaryClass, 0, config);
  sim::SimModule& module = ModuleOf(node);
  auto& driver = Make<TKor5CAN>(0);

  device::TFirmwareVersion version;
  ASSERT_EQ(driver.ReadFirmwareVersion(version.Data()), 0);
  EXPECT_EQ(version.Version(), 0x0A0B0C0Du);

  ClearTraffic(node);
  ASSERT_EQ(driver.CommitConfig(), 0);
  // CommitConfig sends PrepareCommit first, then the commit itself.
  EXPECT_EQ(RequestNames(node), (std::vector<std::string>{"PrepareCommit", "CommitConfig"}));
  EXPECT_EQ(module.CommitCount(), 1);

  const Bytes table = Pattern(16, 3);
  EXPECT_EQ(driver.WriteMemory(0x0100, table.data(), 16), -2);  // refused outside the bracket
  ASSERT_EQ(driver.BeginMapWrite(), 0);
  EXPECT_TRUE(module.MapWriteOpen());
  ASSERT_EQ(driver.WriteMemory(0x0100, table.data(), 16), 0);
  ASSERT_EQ(driver.EndMapWrite(), 0);
  EXPECT_FALSE(module.MapWriteOpen());
  EXPECT_EQ(module.ReadMemory(0x0100, 16), table);

  struct Case {
    std::string name;
    SimCANFault fault;
    std::function<std::int32_t()> call;
    std::int32_t expected;
    std::vector<std::string> sent;
  };
  // The firmware lambda reads into this shared buffer, reset before each case so every failure can
  // be checked for leaving it untouched.
  Bytes buffer(8, 0xEE);
  const auto firmware = [&] { return driver.ReadFirmwareVersion(buffer.data()); };
  const auto commit = [&] { return driver.CommitConfig(); };
  // Commands faulted: 0x30 firmware version, 0x31 begin, 0x32 end, 0x33 prepare, 0x34 commit; a
  // refused prepare stops CommitConfig before the commit is sent.
  const std::vector<Case> cases = {
      {"firmware version refused", SimCANFault::Make(SimCANFaultKind::kNoAck, 0x30), firmware, -2,
       {"ReadFirmwareVersion"}},
      {"firmware version of 7 bytes", SimCANFault::Make(SimCANFaultKind::kWrongLength, 0x30, 1, 7), firmware, -3,
       {"ReadFirmwareVersion"}},
      {"firmware version not answered", SimCANFault::Make(SimCANFaultKind::kMissingFrame, 0x30), firmware, -1,
       {"ReadFirmwareVersion"}},
      {"prepare refused", SimCANFault::Make(SimCANFaultKind::kNoAck, 0x33), commit, -2, {"PrepareCommit"}},
      {"commit refused", SimCANFault::Make(SimCANFaultKind::kNoAck, 0x34), commit, -2,
       {"PrepareCommit", "CommitConfig"}},
      {"begin not answered", SimCANFault::Make(SimCANFaultKind::kMissingFrame, 0x31),
       [&] { return driver.BeginMapWrite(); }, -1, {"BeginMapWrite"}},
      {"end refused", SimCANFault::Make(SimCANFaultKind::kNoAck, 0x32), [&] { return driver.EndMapWrite(); }, -2,
       {"EndMapWrite"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    node.ClearFaults();
    node.AddFault(c.fault);
    ClearTraffic(node);
    buffer.assign(8, 0xEE);
    const auto start = Clock::now();
    EXPECT_EQ(c.call(), c.expected);
    if (c.expected == -1) {
      EXPECT_GE(MsSince(start), 500);
    }
    EXPECT_EQ(RequestNames(node), c.sent);
    EXPECT_EQ(buffer, Bytes(8, 0xEE));
  }
}

// --- live values -----------------------------------------------------------------

class Kor5CANChannelTest : public Kor5CANTest {
 protected:
  // Ten channels on a secondary node at address 1: ids 200 to 207 reply with two bytes, 208 with
  // one and 209 with four, as ValuesAreAssembledInRequestOrder shows.
  void SetUp() override {
    Kor5CANTest::SetUp();
    sim::SimModuleConfig config;
    config.channel_types = {{200, 2}, {201, 2}, {202, 2}, {203, 2}, {204, 2}, {205, 2}, {206, 2}, {207, 2},
                            {208, 0}, {209, 4}};
    // Value 0x1100 + id, e.g. 0x11C8 for id 200.
    for (int id = 200; id <= 207; ++id) config.channels[id] = 0x1100 + id;
    config.channels[208] = 0x7F;
    config.channels[209] = 0x01020304;
    node_ = &AddFuelNode("secondary", kSecondaryClass, 1, config);
    driver_ = &Make<TKor5CAN2ndFuel>(1);
  }

  // Set in SetUp; both objects are owned by the fixture.
  sim::SimCANNode* node_ = nullptr;
  TKor5CAN* driver_ = nullptr;
};

TEST_F(Kor5CANChannelTest, ValuesAreAssembledInRequestOrder) {
  // Ten ids: two request frames of 8 and 2 ids, one reply frame per channel.
  const std::uint8_t ids[] = {209, 208, 200, 201, 202, 203, 204, 205, 206, 207};
  Bytes reply(21, 0xEE);
  ClearTraffic(*node_);
  // 21 bytes = 4 for 209 + 1 for 208 + 8 × 2 for 200 to 207.
  ASSERT_EQ(driver_->ReadChannelData(10, ids, 21, reply.data()), 0);
  // Values are laid out low byte first in request order: 209's 0x01020304 as 04 03 02 01, then
  // 208's 0x7F.
  Bytes expected = {0x04, 0x03, 0x02, 0x01, 0x7F};
  for (int id = 200; id <= 207; ++id) {
    expected.push_back(static_cast<std::uint8_t>(0x1100 + id));
    expected.push_back(0x11);
  }
  EXPECT_EQ(reply, expected);
  const auto requests = Requests(*node_, "ReadChannelData");
  // At most 8 ids fit one request frame: the first carries 8, the second the last two.
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].channels.size(), 8u);
  EXPECT_EQ(requests[1].channels, (std::vector<int>{206, 207}));
  EXPECT_EQ(SentBundles().size(), 1u);
}

// The caller's buffer gets exactly the reply length or nothing; frames that
// carry no channel id do not count as replies.
TEST_F(Kor5CANChannelTest, RepliesThatDoNotMakeTheReplyLengthAreRefused) {
  struct Case {
    std::string name;
    std::vector<std::uint8_t> ids;
    int reply_length;
    std::vector<SimCANFault> faults;
    std::int32_t expected;
    bool waits;  // ends at the 500 ms deadline
  };
  // Three two-byte values make 6; ids 200 and 201 make 4, not 6; 200, 201 and 209 make 2 + 2 + 4 =
  // 8, not 5. Such mismatches end with -2 without the wait.
  const std::vector<Case> cases = {
      {"a value one byte short", {200, 201, 202}, 6, {SimCANFault::Make(SimCANFaultKind::kWrongLength, 0x21, 1, 2, 1)},
       -2, false},
      {"a value one byte long", {200, 201, 202}, 6, {SimCANFault::Make(SimCANFaultKind::kWrongLength, 0x21, 1, 4, 0)},
       -2, false},
      {"a reply length larger than the values", {200, 201}, 6, {}, -2, false},
      {"a reply length smaller than the values", {200, 201, 209}, 5, {}, -2, false},
      {"a frame with no data", {200, 201}, 4, {SimCANFault::Make(SimCANFaultKind::kWrongLength, 0x21, 1, 0, 1)}, -2,
       true},
      {"a channel the module lacks", {200, 250}, 4, {}, -2, true},
      {"an id asked twice", {205, 209, 205}, 8, {}, -2, true},
      // The foreign frame is retained and counted; the last id's reply comes
      // too late to be.
      {"a foreign channel first", {200, 201}, 4, {SimCANFault::Make(SimCANFaultKind::kForeignChannel, 0x21, 1, 203)},
       -1, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    node_->ClearFaults();
    for (const auto& f : c.faults) node_->AddFault(f);
    // Four spare bytes past the reply length catch any write beyond it.
    Bytes reply(static_cast<std::size_t>(c.reply_length) + 4, 0xEE);
    const auto start = Clock::now();
    EXPECT_EQ(driver_->ReadChannelData(static_cast<std::int32_t>(c.ids.size()), c.ids.data(), c.reply_length,
                                       reply.data()),
              c.expected);
    if (c.waits) {
      EXPECT_GE(MsSince(start), 500);
    }
    // The whole buffer, spare bytes included, stays 0xEE on every failure.
    EXPECT_EQ(reply, Bytes(reply.size(), 0xEE));
  }
}

// The live-data thread polls channels while the main thread moves memory on
// the same module: different commands never take each other's replies.
TEST_F(Kor5CANChannelTest, ChannelPollingAndMemoryAccessRunSideBySide) {
  sim::SimModule& module = ModuleOf(*node_);
  constexpr int kRounds = 20;
  int polled = 0;
  // Reads 201 and 209 twenty times on the same driver; the good reply is 201's 0x11C9 as C9 11,
  // then 209's 04 03 02 01.
  std::thread poller([&] {
    const std::uint8_t ids[] = {201, 209};
    for (int i = 0; i < kRounds; ++i) {
      Bytes reply(6);
      if (driver_->ReadChannelData(2, ids, 6, reply.data()) == 0 && reply == Bytes{0xC9, 0x11, 4, 3, 2, 1}) ++polled;
    }
  });
  int moved = 0;
  for (int i = 0; i < kRounds; ++i) {
    const Bytes data = Pattern(40, static_cast<std::uint8_t>(i));
    Bytes back(40);
    if (driver_->WriteMemory(0x6900, data.data(), 40) == 0 && driver_->ReadMemory(0x6900, back.data(), 40) == 0 &&
        back == data) {
      ++moved;
    }
  }
  poller.join();
  EXPECT_EQ(polled, kRounds);
  EXPECT_EQ(moved, kRounds);
  // The last round, i = 19, wrote Pattern(40, 19).
  EXPECT_EQ(module.ReadMemory(0x6900, 40), Pattern(40, kRounds - 1));
}

// --- what cannot be sent ------------------------------------------------------

// The boot loader and flash programming have no CAN form: -1, nothing sent.
TEST_F(Kor5CANTest, OperationsOfTheUSBLinkOnlyAnswerMinusOneAndSendNothing) {
  sim::SimCANNode& node = AddFuelNode("secondary", kSecondaryClass, 1);
  auto& driver = Make<TKor5CAN2ndFuel>(1);
  ClearTraffic(node);
  const Bytes data = Pattern(16);
  EXPECT_EQ(driver.RequestBootApplication(), -1);
  EXPECT_EQ(driver.RequestMainApplication(), -1);
  EXPECT_EQ(driver.WriteFlash(0x28000, data.data(), 1, 16), -1);
  EXPECT_EQ(driver.EraseFlashSector(12), -1);
  EXPECT_EQ(driver.SetProgramID(7), -1);
  // Open and Close succeed without sending anything.
  EXPECT_EQ(driver.Open(), 0);
  EXPECT_EQ(driver.Close(), 0);
  EXPECT_TRUE(NothingWritten());
  EXPECT_TRUE(node.Log().empty());
}

// Without a tunnel every request is -1; with a tunnel whose link is not open
// it is the tunnel's -2; a missing buffer is -1. Nothing reaches the bus.
TEST_F(Kor5CANTest, RequestsThatCannotBeMadeSendNothing) {
  sim::SimCANNode& node = AddFuelNode("secondary", kSecondaryClass, 1);
  ClearTraffic(node);
  // A link never opened, wrapped in a tunnel, gives the on_closed driver a tunnel that cannot
  // send.
  device::TUSB closed(0x505);  // never opened
  device::TCAN closed_can(&closed);
  TKor5CAN2ndFuel without(nullptr, 1);
  TKor5CAN2ndFuel on_closed(&closed_can, 1);

  struct Target {
    TKor5CAN* driver;
    std::int32_t expected;
  };
  // Null tunnel gives -1 and the unopened link -2, with the buffer untouched either way.
  for (const Target& t : {Target{&without, -1}, Target{&on_closed, -2}}) {
    SCOPED_TRACE(t.expected);
    TKor5CAN& d = *t.driver;
    Bytes b(64, 0xEE);
    const std::uint8_t ids[] = {200};
    EXPECT_EQ(d.ReadMemory(0x6000, b.data(), 16), t.expected);
    EXPECT_EQ(d.ReadFlash(0x6000, b.data(), 16), t.expected);
    EXPECT_EQ(d.WriteMemory(0x6900, b.data(), 16), t.expected);
    EXPECT_EQ(d.CommitConfig(), t.expected);
    EXPECT_EQ(d.BeginMapWrite(), t.expected);
    EXPECT_EQ(d.ReadFirmwareVersion(b.data()), t.expected);
    EXPECT_EQ(d.ReadHardwareInfo(b.data()), t.expected);
    EXPECT_EQ(d.ReadErrorLog(b.data()), t.expected);
    EXPECT_EQ(d.ReadChannelData(1, ids, 2, b.data()), t.expected);
    EXPECT_EQ(b, Bytes(64, 0xEE));
  }
  // The failed requests leave nothing in the tunnel's notify list.
  EXPECT_EQ(closed_can.GetNotifyList()->Count(), 0);

  auto& driver = Make<TKor5CAN2ndFuel>(1);
  const std::uint8_t ids[] = {200, 201};
  Bytes reply(4);
  // Null buffers with a positive length, and negative id counts or reply lengths, all give -1.
  EXPECT_EQ(driver.ReadMemory(0x6000, nullptr, 16), -1);
  EXPECT_EQ(driver.ReadFlash(0x6000, nullptr, 16), -1);
  EXPECT_EQ(driver.WriteMemory(0x6900, nullptr, 16), -1);
  EXPECT_EQ(driver.ReadFirmwareVersion(nullptr), -1);
  EXPECT_EQ(driver.ReadHardwareInfo(nullptr), -1);
  EXPECT_EQ(driver.ReadErrorLog(nullptr), -1);
  EXPECT_EQ(driver.ReadChannelData(2, nullptr, 4, reply.data()), -1);
  EXPECT_EQ(driver.ReadChannelData(2, ids, 4, nullptr), -1);
  EXPECT_EQ(driver.ReadChannelData(-1, ids, 4, reply.data()), -1);
  EXPECT_EQ(driver.ReadChannelData(2, ids, -4, reply.data()), -1);
  EXPECT_TRUE(NothingWritten());
  EXPECT_TRUE(node.Log().empty());
}

// A module that does not answer: every request ends at its time-out, 250 ms
// for the error log and 500 ms for the rest, each from its own thread.
TEST_F(Kor5CANTest, NoReplyEndsEveryRequestAtItsTimeOut) {
  sim::SimCANNode& node = AddFuelNode("secondary", kSecondaryClass, 1);
  // The node is absent, so no request is ever answered.
  node.SetPresent(false);
  struct Case {
    std::string name;
    std::function<std::int32_t(TKor5CAN&)> call;
    std::int32_t expected;
    int timeout_ms;
  };
  // The multi-part reads end with -254, channel data with -2, everything else with -1.
  const std::vector<Case> cases = {
      {"ReadMemory", [](TKor5CAN& d) { Bytes b(20); return d.ReadMemory(0x6000, b.data(), 20); }, -1, 500},
      {"ReadFlash", [](TKor5CAN& d) { Bytes b(20); return d.ReadFlash(0x6000, b.data(), 20); }, -1, 500},
      {"WriteMemory", [](TKor5CAN& d) { const Bytes b = Pattern(20); return d.WriteMemory(0x6900, b.data(), 20); },
       -1, 500},
      {"CommitConfig", [](TKor5CAN& d) { return d.CommitConfig(); }, -1, 500},
      {"EndMapWrite", [](TKor5CAN& d) { return d.EndMapWrite(); }, -1, 500},
      {"ReadFirmwareVersion", [](TKor5CAN& d) { Bytes b(8); return d.ReadFirmwareVersion(b.data()); }, -1, 500},
      {"ReadHardwareInfo", [](TKor5CAN& d) { Bytes b(32); return d.ReadHardwareInfo(b.data()); }, -254, 500},
      {"ReadErrorLog", [](TKor5CAN& d) { Bytes b(44); return d.ReadErrorLog(b.data()); }, -254, 250},
      {"ReadChannelData",
       [](TKor5CAN& d) {
         const std::uint8_t id = 28;
         Bytes b(2);
         return d.ReadChannelData(1, &id, 2, b.data());
       },
       -2, 500},
  };
  // Starts at 1, a result no case expects, so a slot never written fails its check.
  std::vector<std::int32_t> results(cases.size(), 1);
  std::vector<double> elapsed(cases.size(), 0);
  std::vector<TKor5CAN*> drivers;
  // One driver per case, all for address 1, so each thread has its own.
  for (std::size_t i = 0; i < cases.size(); ++i) drivers.push_back(&Make<TKor5CAN2ndFuel>(1));
  std::vector<std::thread> threads;
  // All cases run at once, each thread timing its own call.
  for (std::size_t i = 0; i < cases.size(); ++i) {
    threads.emplace_back([&, i] {
      const auto start = Clock::now();
      results[i] = cases[i].call(*drivers[i]);
      elapsed[i] = MsSince(start);
    });
  }
  for (auto& t : threads) t.join();
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].name);
    EXPECT_EQ(results[i], cases[i].expected);
    EXPECT_GE(elapsed[i], cases[i].timeout_ms);
  }
}

}  // namespace
