#include "device/drivers/kor5_usb.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "device/link/msg_notify.h"
#include "device/link/usb.h"
#include "device/records/kor5_error_code.h"
#include "device/records/kor5_records.h"
#include "device/drivers/quen_usb.h"
#include "tests/device/support/driver_test_support.h"
#include "sim/sim_channels.h"
#include "sim/sim_fault.h"
#include "tests/tools/test_wait.h"

namespace {

using device::TKor5USB;
using device::TKor5USBBase;
using driver_test::Bytes;
using driver_test::Clock;
using driver_test::kBootLoader;
using driver_test::kPrimary;
using driver_test::ModuleConfig;
using driver_test::MsSince;
using driver_test::Pattern;
using sim::SimFault;
using sim::SimFaultKind;

class Kor5USBTest : public driver_test::DriverTest {};

// (code, address, chunk length, length field) of each request the module took.
struct Chunk {
  std::uint16_t code;
  std::int64_t address;
  int length;
  int length_field;
  bool operator==(const Chunk&) const = default;
};

std::vector<Chunk> Chunks(const sim::SimModule& module) {
  std::vector<Chunk> chunks;
  for (const auto& r : module.Log()) chunks.push_back({r.code, r.address, r.length, r.length_field});
  return chunks;
}

void PrintTo(const Chunk& c, std::ostream* os) {
  *os << std::hex << "{0x" << c.code << ", 0x" << c.address << std::dec << ", " << c.length << ", " << c.length_field
      << "}";
}

// --- the wire ---------------------------------------------------------------

TEST_F(Kor5USBTest, FirstRequestOfAFreshThreadHasItsExactReport) {
  sim::SimModule& module = AddModule(ModuleConfig("primary"));
  TKor5USB& driver = Driver();
  Transport().ClearWireLog();

  // A thread's generator starts at its initial state, so the tag of its
  // first message is known.
  Bytes buffer(8, 0xEE);
  std::int32_t result = 1;
  std::thread([&] { result = driver.ReadMemory(0x6000, buffer.data(), 8); }).join();
  ASSERT_EQ(result, 0);
  EXPECT_EQ(buffer, module.ReadMemory(0x6000, 8));

  const auto log = Transport().WireLog();
  const auto first = std::find_if(log.begin(), log.end(), [](const platform::SimWireEntry& e) {
    return e.direction == platform::SimWireEntry::Direction::kToDevice;
  });
  ASSERT_NE(first, log.end());
  platform::HidReport expected{};
  const std::uint8_t head[] = {0x00, 0x82, 0x00, 0x5A, 0x01, 0x03, 0x00, 0x0A,
                               0x00, 0x00, 0x60, 0x00, 0x00, 0x08, 0x00};
  std::copy(std::begin(head), std::end(head), expected.begin());
  EXPECT_EQ(first->report, expected);
}

// --- chunks -------------------------------------------------------------------

TEST_F(Kor5USBTest, MemoryAccessGoesInChunksOf256AtConsecutiveAddresses) {
  sim::SimModule& module = AddModule(ModuleConfig("primary"));
  TKor5USB& driver = Driver();

  Bytes read(257, 0xEE);
  ASSERT_EQ(driver.ReadMemory(0x6000, read.data(), 257), 0);
  EXPECT_EQ(read, module.ReadMemory(0x6000, 257));
  EXPECT_EQ(Chunks(module), (std::vector<Chunk>{{0x0003, 0x6000, 256, 10}, {0x0003, 0x6100, 1, 10}}));

  module.ClearLog();
  Bytes flash(300, 0xEE);
  ASSERT_EQ(driver.ReadFlash(0x6100, flash.data(), 300), 0);
  EXPECT_EQ(flash, module.ReadFlash(0x6100, 300));
  EXPECT_EQ(Chunks(module), (std::vector<Chunk>{{0x0006, 0x6100, 256, 10}, {0x0006, 0x6200, 44, 10}}));

  module.ClearLog();
  const Bytes data = Pattern(300, 9);
  ASSERT_EQ(driver.WriteMemory(0x6900, data.data(), 300), 0);
  EXPECT_EQ(module.ReadMemory(0x6900, 300), data);
  EXPECT_EQ(Chunks(module), (std::vector<Chunk>{{0x0004, 0x6900, 256, 266}, {0x0004, 0x6A00, 44, 54}}));

  // Nothing to move: nothing sent.
  module.ClearLog();
  EXPECT_EQ(driver.ReadMemory(0x6000, read.data(), 0), 0);
  EXPECT_EQ(driver.ReadFlash(0x6000, read.data(), -5), 0);
  EXPECT_EQ(driver.WriteMemory(0x6000, data.data(), 0), 0);
  EXPECT_EQ(driver.WriteMemory(0x6000, nullptr, -1), 0);
  EXPECT_TRUE(module.Log().empty());
}

TEST_F(Kor5USBTest, FlashWritesGoInChunksOf4096WithTheFlagChoosingTheMessage) {
  sim::SimModule& module = AddModule(ModuleConfig("primary", kPrimary, /*in_boot_loader=*/true));
  TKor5USB& loader = Driver(kBootLoader);
  const Bytes image = Pattern(4097, 3);

  struct Case {
    std::uint8_t flag;
    std::uint16_t code;
    std::uint32_t address;
  };
  for (const Case& c : {Case{1, 0x0101, 0x28000}, Case{0, 0x0022, 0x30000}, Case{0x80, 0x0101, 0x38000}}) {
    SCOPED_TRACE(static_cast<int>(c.flag));
    module.ClearLog();
    ASSERT_EQ(loader.WriteFlash(c.address, image.data(), c.flag, 4097), 0);
    EXPECT_EQ(Chunks(module), (std::vector<Chunk>{{c.code, c.address, 4096, 4106}, {c.code, c.address + 4096, 1, 11}}));
    EXPECT_EQ(module.ReadFlash(c.address, 4097), image);
  }
  module.ClearLog();
  EXPECT_EQ(loader.WriteFlash(0x28000, image.data(), 1, 0), 0);
  EXPECT_TRUE(module.Log().empty());
}

// --- what the replies must be -------------------------------------------------

TEST_F(Kor5USBTest, HardwareInformationHasTheIdentifierFirst) {
  sim::SimModuleConfig fuel = ModuleConfig("fuel");
  fuel.hardware_identifier = 27;
  fuel.hardware_version = 0x11;
  fuel.boot_loader_version = 0x00020304;
  fuel.base_config_address = 0x5800;
  AddModule(fuel);
  AddModule(ModuleConfig("quen", driver_test::kQuen));

  device::THardwareInfo info;
  ASSERT_EQ(Driver().ReadHardwareInfo(info.Data()), 0);
  EXPECT_EQ(info.HardwareIdentifier(), 27u);
  EXPECT_EQ(info.HardwareVersion(), 0x11u);
  EXPECT_EQ(info.BootLoaderVersion(), 0x00020304u);
  EXPECT_EQ(info.BaseConfigAddress(), 0x5800u);

  device::THardwareInfo quen;
  ASSERT_EQ(Driver<device::TQuenUSB>(driver_test::kQuen).ReadHardwareInfo(quen.Data()), 0);
  EXPECT_EQ(quen.HardwareIdentifier(), 9u);
  EXPECT_EQ(quen.BaseConfigAddress(), 0x5000u);
}

TEST_F(Kor5USBTest, FixedSizeRepliesAreCopiedWhole) {
  sim::SimModuleConfig config = ModuleConfig("primary");
  config.firmware_version = 0x0A0B0C0D;
  config.error_log = {{0x4000007D, 1500}, {3, 20}};
  AddModule(config);
  TKor5USB& driver = Driver();

  device::TFirmwareVersion version;
  ASSERT_EQ(driver.ReadFirmwareVersion(version.Data()), 0);
  EXPECT_EQ(version.Version(), 0x0A0B0C0Du);

  device::TErrorLog log;
  log.bytes.fill(0xEE);
  ASSERT_EQ(driver.ReadErrorLog(log.bytes.data()), 0);
  EXPECT_EQ(log.Count(), 2u);
  EXPECT_EQ(log.CodeWord(0), 0x4000007Du);
  EXPECT_EQ(log.Time(0), 1500u);
  EXPECT_EQ(log.CodeWord(1), 3u);
  EXPECT_EQ(log.Time(1), 20u);
  EXPECT_EQ(log.CodeWord(4), 0u);
}

// Each reply of the wrong length, or with a refusing status byte, gives -2 and
// leaves the caller's buffer as it was.
TEST_F(Kor5USBTest, MalformedRepliesAreRefused) {
  struct Case {
    std::string name;
    SimFaultKind kind;
    int value;
    int size;  // buffer bytes
    std::function<std::int32_t(TKor5USB&, std::uint8_t*)> call;
    std::int32_t expected;
  };
  const auto hardware = [](TKor5USB& d, std::uint8_t* b) { return d.ReadHardwareInfo(b); };
  const auto firmware = [](TKor5USB& d, std::uint8_t* b) { return d.ReadFirmwareVersion(b); };
  const auto error_log = [](TKor5USB& d, std::uint8_t* b) { return d.ReadErrorLog(b); };
  const auto memory = [](TKor5USB& d, std::uint8_t* b) { return d.ReadMemory(0x6000, b, 16); };
  const auto flash = [](TKor5USB& d, std::uint8_t* b) { return d.ReadFlash(0x6110, b, 16); };
  const std::vector<Case> cases = {
      {"hardware info of 32 bytes", SimFaultKind::kShortReply, 1, 32, hardware, -2},
      {"hardware info refused with 33 bytes", SimFaultKind::kStatus, 1, 32, hardware, -2},
      {"hardware info of 34 bytes", SimFaultKind::kLongReply, 1, 32, hardware, -2},
      {"firmware version of 9 bytes", SimFaultKind::kLongReply, 1, 8, firmware, -2},
      {"firmware version of 7 bytes", SimFaultKind::kShortReply, 1, 8, firmware, -2},
      {"error log of 43 bytes", SimFaultKind::kShortReply, 1, 44, error_log, -2},
      {"error log of 45 bytes", SimFaultKind::kLongReply, 1, 44, error_log, -2},
      // A read needs the status byte and all the bytes it asked for.
      {"memory read one byte short", SimFaultKind::kShortReply, 1, 16, memory, -2},
      {"memory read of the status byte only", SimFaultKind::kShortReply, 16, 16, memory, -2},
      {"memory read refused", SimFaultKind::kStatus, 3, 16, memory, -2},
      {"flash read one byte short", SimFaultKind::kShortReply, 1, 16, flash, -2},
      {"flash read refused", SimFaultKind::kStatus, 1, 16, flash, -2},
  };
  sim::SimModule& module = AddModule(ModuleConfig("primary"));
  TKor5USB& driver = Driver();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    module.ClearFaults();
    module.AddFault(SimFault::Make(c.kind, -1, 1, c.value));
    Bytes buffer(static_cast<std::size_t>(c.size), 0xEE);
    EXPECT_EQ(c.call(driver, buffer.data()), c.expected);
    EXPECT_EQ(buffer, Bytes(buffer.size(), 0xEE));
  }

  // Longer read replies than asked are taken: their first n data bytes.
  module.ClearFaults();
  module.AddFault(SimFault::Make(SimFaultKind::kLongReply, 0x0003, 1, 5));
  Bytes buffer(16, 0xEE);
  EXPECT_EQ(driver.ReadMemory(0x6000, buffer.data(), 16), 0);
  EXPECT_EQ(buffer, module.ReadMemory(0x6000, 16));
}

TEST_F(Kor5USBTest, ChannelDataMustHaveExactlyTheReplyLength) {
  sim::SimModuleConfig config = ModuleConfig("primary");
  config.channel_types = {{200, 2}, {201, 2}, {202, 2}};  // three 16-bit channels
  config.channels = {{200, 0x1234}, {201, 0x5678}, {202, 0x9ABC}};
  sim::SimModule& module = AddModule(config);
  TKor5USB& driver = Driver();
  const std::uint8_t ids[] = {202, 200, 201};

  for (const auto& [kind, name] : {std::pair{SimFaultKind::kShortReply, "5 bytes"},
                                   std::pair{SimFaultKind::kLongReply, "7 bytes"}}) {
    SCOPED_TRACE(name);
    module.AddFault(SimFault::Make(kind, 0x0005));
    Bytes reply(6, 0xEE);
    EXPECT_EQ(driver.ReadChannelData(3, ids, 6, reply.data()), -2);
    EXPECT_EQ(reply, Bytes(6, 0xEE));
  }
  Bytes reply(6, 0xEE);
  ASSERT_EQ(driver.ReadChannelData(3, ids, 6, reply.data()), 0);
  EXPECT_EQ(reply, (Bytes{0xBC, 0x9A, 0x34, 0x12, 0x78, 0x56}));
  EXPECT_EQ(module.Log().back().payload_size, 3);
}

// --- every operation and its result codes ---------------------------------

struct Operation {
  std::string name;
  bool boot_loader;                   // sent to the boot loader
  std::vector<std::uint16_t> codes;   // what a success sends, in order
  bool has_status;                    // the reply starts with a status byte
  int timeout_ms;
  std::function<std::int32_t(TKor5USBBase&)> call;
};

std::vector<Operation> Operations() {
  return {
      {"PrepareCommit", false, {0x5001}, true, 1000, [](TKor5USBBase& d) { return d.PrepareCommit(); }},
      {"CommitConfig", false, {0x5001, 0x5000}, true, 1000, [](TKor5USBBase& d) { return d.CommitConfig(); }},
      {"BeginMapWrite", false, {0x5002}, true, 1000, [](TKor5USBBase& d) { return d.BeginMapWrite(); }},
      {"EndMapWrite", false, {0x5003}, true, 1000, [](TKor5USBBase& d) { return d.EndMapWrite(); }},
      {"RequestBootApplication", false, {0x0027}, true, 1000,
       [](TKor5USBBase& d) { return d.RequestBootApplication(); }},
      {"ReadMemory", false, {0x0003, 0x0003}, true, 1000,
       [](TKor5USBBase& d) {
         Bytes b(300);
         return d.ReadMemory(0x6000, b.data(), 300);
       }},
      {"WriteMemory", false, {0x0004, 0x0004}, true, 1000,
       [](TKor5USBBase& d) {
         const Bytes b = Pattern(300);
         return d.WriteMemory(0x6900, b.data(), 300);
       }},
      {"ReadFlash", false, {0x0006}, true, 1000,
       [](TKor5USBBase& d) {
         Bytes b(16);
         return d.ReadFlash(0x6110, b.data(), 16);
       }},
      {"ReadChannelData", false, {0x0005}, false, 200,
       [](TKor5USBBase& d) {
         const std::uint8_t id = 28;  // engine RPM, 16 bits
         Bytes b(2);
         return d.ReadChannelData(1, &id, 2, b.data());
       }},
      {"ReadFirmwareVersion", false, {0x00EB}, false, 1000,
       [](TKor5USBBase& d) {
         device::TFirmwareVersion v;
         return d.ReadFirmwareVersion(v.Data());
       }},
      {"ReadHardwareInfo", false, {0x00EA}, true, 1000,
       [](TKor5USBBase& d) {
         device::THardwareInfo i;
         return d.ReadHardwareInfo(i.Data());
       }},
      {"ReadErrorLog", false, {0x00E8}, false, 500,
       [](TKor5USBBase& d) {
         device::TErrorLog l;
         return d.ReadErrorLog(l.bytes.data());
       }},
      {"EraseFlashSector", true, {0x0023}, true, 1000, [](TKor5USBBase& d) { return d.EraseFlashSector(12); }},
      {"SetProgramID", true, {0x0100}, true, 500, [](TKor5USBBase& d) { return d.SetProgramID(7); }},
      {"WriteFlash", true, {0x0022, 0x0022}, true, 1000,
       [](TKor5USBBase& d) {
         const Bytes b = Pattern(5000);
         return d.WriteFlash(0x28000, b.data(), 0, 5000);
       }},
      {"WriteFlash with the flag", true, {0x0101}, true, 1000,
       [](TKor5USBBase& d) {
         const Bytes b = Pattern(16);
         return d.WriteFlash(0x28000, b.data(), 1, 16);
       }},
      {"RequestMainApplication", true, {0x0021}, true, 1000,
       [](TKor5USBBase& d) { return d.RequestMainApplication(); }},
  };
}

// On a fresh module each operation sends its requests and returns 0; a
// refused or cut reply gives -2 and stops it at that request; a message that
// cannot be written gives -1 with nothing sent.
TEST_F(Kor5USBTest, EveryOperationReturnsItsCodeOnEachFault) {
  enum class Fault { kNone, kStatus, kCut, kNotSent };
  for (const Operation& op : Operations()) {
    for (Fault fault : {Fault::kNone, Fault::kStatus, Fault::kCut, Fault::kNotSent}) {
      if (fault == Fault::kStatus && !op.has_status) continue;  // nothing to refuse with
      SCOPED_TRACE(op.name + " fault " + std::to_string(static_cast<int>(fault)));
      Reset();
      sim::SimModule& module = AddModule(ModuleConfig("primary", kPrimary, op.boot_loader));
      TKor5USB& driver = Driver(op.boot_loader ? kBootLoader : kPrimary);
      std::int32_t expected = 0;
      std::vector<std::uint16_t> sent = op.codes;
      switch (fault) {
        case Fault::kNone:
          break;
        case Fault::kStatus:
          module.AddFault(SimFault::Make(SimFaultKind::kStatus, -1, 1, 1));
          expected = -2;
          sent.resize(1);
          break;
        case Fault::kCut:
          // One byte short; a status-only reply is left without its status.
          module.AddFault(SimFault::Make(SimFaultKind::kShortReply, -1, 1, 1));
          expected = -2;
          sent.resize(1);
          break;
        case Fault::kNotSent:
          module.Device()->SetWriteFailure(true);
          expected = -1;
          sent.clear();
          break;
      }
      EXPECT_EQ(op.call(driver), expected);
      EXPECT_EQ(Codes(module), sent);
    }
  }
}

// Requests that cannot be made, or whose reply has nowhere to go, return -1
// and send nothing.
TEST_F(Kor5USBTest, RequestsThatCannotBeMadeSendNothing) {
  sim::SimModule& module = AddModule(ModuleConfig("primary"));
  device::TUSB closed(kPrimary);  // never opened
  TKor5USB on_closed(&closed);
  TKor5USB without(nullptr);
  for (TKor5USB* driver : {&on_closed, &without}) {
    Bytes b(16);
    EXPECT_EQ(driver->ReadMemory(0x6000, b.data(), 16), -1);
    EXPECT_EQ(driver->CommitConfig(), -1);
    EXPECT_EQ(driver->ReadChannelData(1, b.data(), 2, b.data()), -1);
  }

  TKor5USB& driver = Driver();
  Bytes big(static_cast<std::size_t>(device::kUSBMaxPayload) + 1, 28);
  Bytes reply(4);
  EXPECT_EQ(driver.ReadMemory(0x6000, nullptr, 16), -1);
  EXPECT_EQ(driver.ReadFlash(0x6100, nullptr, 16), -1);
  EXPECT_EQ(driver.WriteMemory(0x6900, nullptr, 16), -1);
  EXPECT_EQ(driver.WriteFlash(0x28000, nullptr, 1, 16), -1);
  EXPECT_EQ(driver.ReadHardwareInfo(nullptr), -1);
  EXPECT_EQ(driver.ReadFirmwareVersion(nullptr), -1);
  EXPECT_EQ(driver.ReadErrorLog(nullptr), -1);
  EXPECT_EQ(driver.ReadChannelData(2, nullptr, 4, reply.data()), -1);
  EXPECT_EQ(driver.ReadChannelData(2, big.data(), 4, nullptr), -1);
  EXPECT_EQ(driver.ReadChannelData(-1, big.data(), 4, reply.data()), -1);
  EXPECT_EQ(driver.ReadChannelData(static_cast<std::int32_t>(big.size()), big.data(), 4, reply.data()), -1);
  EXPECT_EQ(driver.ReadChannelData(2, big.data(), -4, reply.data()), -1);
  EXPECT_TRUE(module.Log().empty());
}

// Every request waits its own time-out when no reply comes: 1000 ms, 200 ms
// for channel data, 500 ms for the program id and the error log. The
// operations run at once, from one thread each, on one link per module.
TEST_F(Kor5USBTest, NoReplyEndsEveryOperationAtItsTimeOut) {
  sim::SimModuleConfig application = ModuleConfig("application");
  application.boot.leave_delay_ms = 600000;  // the boot request is carried out; stay put for the test
  application.faults = {SimFault::Make(SimFaultKind::kNoReply, -1, -1)};
  sim::SimModuleConfig loader = ModuleConfig("loader", 0x504, /*in_boot_loader=*/true);
  loader.faults = application.faults;
  // Likewise the request to start the application: the boot loader must not
  // leave while the other requests to it are still being written.
  loader.boot.main_leave_delay_ms = 600000;
  AddModule(application);
  AddModule(loader);

  const std::vector<Operation> ops = Operations();
  std::vector<std::int32_t> results(ops.size(), 1);
  std::vector<double> elapsed(ops.size(), 0);
  std::vector<TKor5USB*> drivers;
  for (const Operation& op : ops) drivers.push_back(&Driver(op.boot_loader ? kBootLoader : kPrimary));
  std::vector<std::thread> threads;
  for (std::size_t i = 0; i < ops.size(); ++i) {
    threads.emplace_back([&, i] {
      const auto start = Clock::now();
      results[i] = ops[i].call(*drivers[i]);
      elapsed[i] = MsSince(start);
    });
  }
  for (auto& t : threads) t.join();
  for (std::size_t i = 0; i < ops.size(); ++i) {
    SCOPED_TRACE(ops[i].name);
    EXPECT_EQ(results[i], -1);
    EXPECT_GE(elapsed[i], ops[i].timeout_ms);
  }
}

// A second reply of the code that lands before the first is taken empties
// the mailbox, and the wait ends at its time-out with -1. The wait begins
// only once both copies are in, so the outcome does not hang on the
// scheduler. The next request of the code then gets its own reply.
TEST_F(Kor5USBTest, DuplicateReplyEndsTheWaitAtItsTimeOut) {
  sim::SimModule& module = AddModule(ModuleConfig("primary"));
  module.AddFault(SimFault::Make(SimFaultKind::kReplyTwice, 0x00EA, 1));
  TKor5USB& driver = Driver();
  device::TUSB& link = Link(driver_test::kPrimary);
  const auto truth = module.HardwareInfo();

  device::TUSBNotify* mailbox = link.Subscribe(0x00EA);
  auto signal = std::make_shared<device::TNotifySignal>();
  mailbox->AddSignal(signal);
  mailbox->ExpectReplies(1);
  auto request = std::make_unique<device::TUSBMessage>();
  request->code = 0x00EA;
  ASSERT_EQ(link.SendMessage(request.get()), 0);
  const auto sent = Clock::now();
  std::uint64_t seen = signal->Generation();
  while (seen < 2 && MsSince(sent) < 5000) {
    signal->WaitChange(seen, 100);
    seen = signal->Generation();
  }
  ASSERT_EQ(seen, 2u) << "both copies reach the mailbox";
  const auto start = Clock::now();
  EXPECT_EQ(mailbox->WaitMessage(*request, 1000), -1);
  EXPECT_GE(MsSince(start), 1000);
  link.Unsubscribe(mailbox);

  device::THardwareInfo info;
  ASSERT_EQ(driver.ReadHardwareInfo(info.Data()), 0);
  EXPECT_EQ(info.bytes, truth);
}

TEST_F(Kor5USBTest, LateReplyIsDroppedAndTheNextRequestGetsItsOwn) {
  sim::SimModule& module = AddModule(ModuleConfig("primary"));
  module.AddFault(SimFault::Make(SimFaultKind::kLateReply, 0x00EB));  // 250 ms after the time-out
  TKor5USB& driver = Driver();
  Transport().ClearWireLog();

  device::TFirmwareVersion version;
  const auto start = Clock::now();
  EXPECT_EQ(driver.ReadFirmwareVersion(version.Data()), -1);
  EXPECT_GE(MsSince(start), 1000);
  // The late reply reaches the link while nothing waits for its code.
  ASSERT_TRUE(Transport().WaitForWire(
      [](const std::vector<platform::SimWireEntry>& log) {
        return std::any_of(log.begin(), log.end(), [](const platform::SimWireEntry& e) {
          return e.direction == platform::SimWireEntry::Direction::kFromDevice;
        });
      },
      5000));
  // Replies leave the module in order and the link dispatches them in order:
  // once a reply of another code is in, the late one has found no mailbox.
  device::THardwareInfo sentinel;
  ASSERT_EQ(driver.ReadHardwareInfo(sentinel.Data()), 0);
  module.SetFirmwareVersion(0x00000777);
  ASSERT_EQ(driver.ReadFirmwareVersion(version.Data()), 0);
  EXPECT_EQ(version.Version(), 0x777u);
}

// --- chunked operations stop at the first failing chunk ---------------------

TEST_F(Kor5USBTest, ChunkedOperationsStopAtTheFirstFailingChunk) {
  sim::SimModule& module = AddModule(ModuleConfig("primary"));
  TKor5USB& driver = Driver();

  // The second chunk gets no reply: the first stays in the buffer.
  SimFault lost = SimFault::Make(SimFaultKind::kNoReply, 0x0003);
  lost.skip = 1;
  module.AddFault(lost);
  Bytes buffer(300, 0xEE);
  const auto start = Clock::now();
  EXPECT_EQ(driver.ReadMemory(0x6000, buffer.data(), 300), -1);
  EXPECT_GE(MsSince(start), 1000);
  const Bytes first = module.ReadMemory(0x6000, 256);
  EXPECT_TRUE(std::equal(first.begin(), first.end(), buffer.begin()));
  EXPECT_EQ(Bytes(buffer.begin() + 256, buffer.end()), Bytes(44, 0xEE));
  EXPECT_EQ(module.Log().size(), 2u);

  // The second of three write chunks is refused: the third is not sent.
  module.ClearLog();
  const Bytes before = module.ReadMemory(0x6900, 600);
  const Bytes data = Pattern(600, 5);
  module.AddFault(SimFault::RefuseAt(0x0004, 1));
  EXPECT_EQ(driver.WriteMemory(0x6900, data.data(), 600), -2);
  EXPECT_EQ(Chunks(module), (std::vector<Chunk>{{0x0004, 0x6900, 256, 266}, {0x0004, 0x6A00, 256, 266}}));
  const Bytes after = module.ReadMemory(0x6900, 600);
  EXPECT_TRUE(std::equal(data.begin(), data.begin() + 256, after.begin()));
  EXPECT_TRUE(std::equal(before.begin() + 256, before.end(), after.begin() + 256));
}

// --- the command sequences callers build on ----------------------------------

TEST_F(Kor5USBTest, CommitIsPreparedFirstAndNotSentWhenThePrepareFails) {
  sim::SimModuleConfig config = ModuleConfig("primary");
  config.strict.commit_requires_prepare = true;
  sim::SimModule& module = AddModule(config);
  TKor5USB& driver = Driver();

  ASSERT_EQ(driver.CommitConfig(), 0);
  EXPECT_EQ(module.CommitCount(), 1);
  EXPECT_EQ(Codes(module), (std::vector<std::uint16_t>{0x5001, 0x5000}));

  module.ClearLog();
  module.AddFault(SimFault::RefuseAt(0x5001, 0));
  EXPECT_EQ(driver.CommitConfig(), -2);
  EXPECT_EQ(Codes(module), (std::vector<std::uint16_t>{0x5001}));
  EXPECT_EQ(module.CommitCount(), 1);
}

TEST_F(Kor5USBTest, MapWritesAreAcceptedInsideTheBracket) {
  sim::SimModuleConfig config = ModuleConfig("primary");
  config.strict.map_write_bracketed = true;
  sim::SimModule& module = AddModule(config);
  TKor5USB& driver = Driver();
  const Bytes table = Pattern(64, 2);

  EXPECT_EQ(driver.WriteMemory(0x0100, table.data(), 64), -2);
  ASSERT_EQ(driver.BeginMapWrite(), 0);
  EXPECT_TRUE(module.MapWriteOpen());
  EXPECT_EQ(driver.WriteMemory(0x0100, table.data(), 64), 0);
  ASSERT_EQ(driver.EndMapWrite(), 0);
  EXPECT_FALSE(module.MapWriteOpen());
  EXPECT_EQ(module.ReadMemory(0x0100, 64), table);
}

// The firmware update's road: into the boot loader, erase, program id, image,
// back to the application.
TEST_F(Kor5USBTest, BootLoaderRoundTrip) {
  sim::SimModuleConfig config = ModuleConfig("primary");
  config.strict.flash_requires_erase = true;
  sim::SimModule& module = AddModule(config);

  ASSERT_EQ(Driver().RequestBootApplication(), 0);
  ASSERT_TRUE(module.WaitForState(sim::SimModuleState::kBootLoader, test_tools::kExpectedWithinMs));
  TKor5USB& loader = Driver(kBootLoader);

  // Only the low byte of the sector and of the program id is sent.
  ASSERT_EQ(loader.EraseFlashSector(0x10C), 0);  // sector 12: 0x28000 to 0x2FFFF
  ASSERT_EQ(loader.SetProgramID(0x1FF), 0);
  EXPECT_EQ(module.ProgramId(), 0xFF);
  const Bytes image = Pattern(4096 + 100, 7);
  ASSERT_EQ(loader.WriteFlash(0x28000, image.data(), 1, static_cast<std::int32_t>(image.size())), 0);
  EXPECT_EQ(module.ReadFlash(0x28000, image.size()), image);
  // Programming again without an erase is refused at the first chunk.
  EXPECT_EQ(loader.WriteFlash(0x28000, Pattern(16, 99).data(), 1, 16), -2);

  const auto log = module.Log();
  const auto erase = std::find_if(log.begin(), log.end(), [](const auto& r) { return r.code == 0x0023; });
  ASSERT_NE(erase, log.end());
  EXPECT_EQ(erase->argument, 12);
  EXPECT_TRUE(erase->boot_loader);

  ASSERT_EQ(loader.RequestMainApplication(), 0);
  ASSERT_TRUE(module.WaitForState(sim::SimModuleState::kApplication, test_tools::kExpectedWithinMs));
}

// A live-data thread and the main thread share one link, as they do in the
// program: different codes never take each other's replies.
TEST_F(Kor5USBTest, LivePollAndMemoryAccessShareALink) {
  sim::SimModuleConfig config = ModuleConfig("primary");
  config.channels = {{28, 1250}};
  sim::SimModule& module = AddModule(config);
  TKor5USB& driver = Driver();
  const int rpm_size = sim::RawTypeSize(sim::ModuleChannelTypes(kPrimary).at(28));
  ASSERT_EQ(rpm_size, 2);

  std::atomic<bool> stop{false};
  std::atomic<int> polls{0};
  std::atomic<int> poll_failures{0};
  std::thread live([&] {
    const std::uint8_t id = 28;
    while (!stop.load()) {
      std::uint8_t value[2] = {};
      if (driver.ReadChannelData(1, &id, 2, value) != 0 || (value[0] | value[1] << 8) != 1250) ++poll_failures;
      ++polls;
    }
  });
  // The memory accesses begin once the poll thread's first request has come
  // back: on a busy machine it might otherwise first run after they ended.
  const auto started = Clock::now();
  while (polls.load() == 0 && MsSince(started) < test_tools::kExpectedWithinMs) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  EXPECT_GT(polls.load(), 0);
  for (int i = 0; i < 20; ++i) {
    const Bytes data = Pattern(300, static_cast<std::uint8_t>(i));
    ASSERT_EQ(driver.WriteMemory(0x6900, data.data(), 300), 0);
    Bytes back(300);
    ASSERT_EQ(driver.ReadMemory(0x6900, back.data(), 300), 0);
    EXPECT_EQ(back, data);
  }
  stop = true;
  live.join();
  EXPECT_EQ(poll_failures.load(), 0);
  EXPECT_EQ(module.FramingDrops(), 0);
}

}  // namespace
