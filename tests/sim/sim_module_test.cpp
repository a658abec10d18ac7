// The simulated modules seen through the real USB link: every request of the
// command set, memory and flash written and read back, the boot round trip
// in the HID listing, the strict checks and every injected fault.

#include "sim/sim_module.h"

#include <algorithm>
#include <string>

#include <gtest/gtest.h>

#include "sim/sim_channels.h"
#include "sim_test_support.h"
#include "tests/tools/test_wait.h"

namespace {

using namespace sim_test;
using sim::SimFault;
using sim::SimFaultKind;
using sim::SimModuleState;
using sim::SimRequestRecord;
using sim::SimScenario;

class SimModuleTest : public SimLinkTest {
 protected:
  void SetUp() override { Start(SimScenario::Default()); }

  // The last log entry of this code.
  SimRequestRecord Last(std::uint16_t code) {
    const auto log = Module().Log();
    for (auto it = log.rbegin(); it != log.rend(); ++it) {
      if (it->code == code) return *it;
    }
    ADD_FAILURE() << "no request of code " << code << " in the log";
    return {};
  }
  // How many requests of this code the module has taken.
  std::size_t Taken(std::uint16_t code) {
    const auto log = Module().Log();
    return static_cast<std::size_t>(
        std::count_if(log.begin(), log.end(), [&](const auto& r) { return r.code == code; }));
  }
  // The log entry of the request of this code that follows the first
  // `before`, once the module has taken it: a request that gets no answer
  // may be taken by a busy module after the sender's wait has ended.
  SimRequestRecord Logged(std::uint16_t code, std::size_t before) {
    SimRequestRecord found;
    EXPECT_TRUE(Module().WaitForLog(
        [&](const std::vector<SimRequestRecord>& log) {
          std::size_t seen = 0;
          for (const auto& r : log) {
            if (r.code != code) continue;
            if (seen++ == before) {
              found = r;
              return true;
            }
          }
          return false;
        },
        test_tools::kExpectedWithinMs))
        << "no request of code " << code << " after " << before;
    return found;
  }

  // Puts the default module into its boot loader and returns a link to it.
  device::TUSB& EnterBootLoader() {
    EXPECT_EQ(Request(Link(), sim::kCodeRequestBootApplication).payload, Bytes{0});
    EXPECT_TRUE(Module().WaitForState(SimModuleState::kBootLoader, test_tools::kExpectedWithinMs));
    return Link(sim::kBootLoaderProductId);
  }
};

TEST_F(SimModuleTest, ApplicationAnswersEveryRequestAsTheProgramReadsIt) {
  auto& m = Module();
  m.SetErrorLog({{(1u << 30) | 125, 1500}, {3, 20}});
  auto& link = Link();

  // Hardware information: status, then identifier, hardware version, boot
  // loader version and the base configuration address.
  auto r = Request(link, sim::kCodeReadHardwareInfo);
  ASSERT_EQ(r.result, 0);
  ASSERT_EQ(r.payload.size(), 33u);
  EXPECT_EQ(r.payload[0], 0);
  EXPECT_EQ(U32(&r.payload[1]), 23u);
  EXPECT_EQ(U32(&r.payload[5]), 3u);
  EXPECT_EQ(U32(&r.payload[9]), 0x10200u);
  EXPECT_EQ(U32(&r.payload[21]), 0x5000u);

  // Firmware version and error log: the data alone.
  r = Request(link, sim::kCodeReadFirmwareVersion);
  ASSERT_EQ(r.payload.size(), 8u);
  EXPECT_EQ(U32(&r.payload[0]), 0x01020304u);
  r = Request(link, sim::kCodeReadErrorLog);
  ASSERT_EQ(r.payload.size(), 44u);
  EXPECT_EQ(U32(&r.payload[0]), 2u);
  EXPECT_EQ(U32(&r.payload[4]), (1u << 30) | 125);
  EXPECT_EQ(U32(&r.payload[8]), 1500u);
  EXPECT_EQ(U32(&r.payload[12]), 3u);
  EXPECT_EQ(U32(&r.payload[16]), 20u);

  // Channel values at their raw widths, in request order, no status byte:
  // RPM (u16), throttle volts (u16), integrator (s8), system flags (u32),
  // distance (u32); a channel the module lacks adds nothing.
  m.SetChannelValue(122, -1);
  r = Request(link, sim::kCodeReadChannelData, {28, 117, 122, 250, 143, 5});
  ASSERT_EQ(r.payload.size(), 2u + 2 + 1 + 4 + 4);
  EXPECT_EQ(U16(&r.payload[0]), 1250);
  EXPECT_EQ(U16(&r.payload[2]), 620);
  EXPECT_EQ(r.payload[4], 0xFF);
  EXPECT_EQ(U32(&r.payload[5]), 0x1Du);
  EXPECT_EQ(U32(&r.payload[9]), 0u);

  // Status-only requests.
  for (std::uint16_t code : {sim::kCodePrepareCommit, sim::kCodeCommitConfig, sim::kCodeBeginMapWrite,
                             sim::kCodeEndMapWrite}) {
    SCOPED_TRACE(code);
    EXPECT_EQ(Request(link, code).payload, Bytes{0});
    EXPECT_EQ(Last(code).status, 0);
  }

  // Reads: status, then the bytes.
  r = Request(link, sim::kCodeReadMemory, Head(0x6000, 8));
  Bytes expected{0};
  const Bytes directory = m.ReadMemory(0x6000, 8);
  expected.insert(expected.end(), directory.begin(), directory.end());
  EXPECT_EQ(r.payload, expected);
  r = Request(link, sim::kCodeReadFlash, Head(0x6110, 16));
  ASSERT_EQ(r.payload.size(), 17u);
  EXPECT_EQ(std::string(r.payload.begin() + 1, r.payload.end()), "SIM0000000000001");
  EXPECT_EQ(Request(link, sim::kCodeReadMemory, Head(0x100, 256)).payload.size(), 257u);

  // Out of range or beyond a chunk: refused with status 1.
  for (const auto& [code, head] : std::vector<std::pair<std::uint16_t, Bytes>>{
           {sim::kCodeReadMemory, Head(0x0, 0)},
           {sim::kCodeReadMemory, Head(0x0, 257)},
           {sim::kCodeReadMemory, Head(0xFFFF, 2)},
           {sim::kCodeReadFlash, Head(0x7CFFF, 2)},
           {sim::kCodeWriteMemory, WithData(Head(0xFFFF, 2), {1, 2})},
           {sim::kCodeWriteMemory, WithData(Head(0x6900, 4), {1, 2})},  // fewer data bytes than n
       }) {
    SCOPED_TRACE(code);
    EXPECT_EQ(Request(link, code, head).payload, Bytes{1});
  }

  // Codes the application does not know get no answer at all.
  const std::size_t unknown = Taken(0x0077);
  const std::size_t erases = Taken(sim::kCodeEraseFlashSector);
  EXPECT_EQ(Request(link, 0x0077, {}, 150).result, -1);
  EXPECT_EQ(Request(link, sim::kCodeEraseFlashSector, {12}, 150).result, -1);

  // The log decodes each request.
  const SimRequestRecord read = Last(sim::kCodeReadFlash);
  EXPECT_EQ(read.address, 0x7CFFF);
  EXPECT_EQ(read.length, 2);
  EXPECT_EQ(read.status, 1);
  EXPECT_TRUE(read.answered);
  const SimRequestRecord channels = Last(sim::kCodeReadChannelData);
  EXPECT_EQ(channels.payload_size, 6);
  EXPECT_EQ(channels.status, -1);
  EXPECT_FALSE(Logged(0x0077, unknown).answered);
  const SimRequestRecord erase = Logged(sim::kCodeEraseFlashSector, erases);
  EXPECT_EQ(erase.argument, 12);
  EXPECT_FALSE(erase.answered);
  EXPECT_FALSE(erase.boot_loader);
}

TEST_F(SimModuleTest, ChannelValuesFollowTheirScriptOrRamp) {
  auto& m = Module();
  auto& link = Link();
  m.SetChannelScript(28, {100, 200});
  m.SetChannelRamp(117, {1000, 2000, 60000});
  std::vector<int> rpm;
  for (int i = 0; i < 3; ++i) {
    const auto r = Request(link, sim::kCodeReadChannelData, {28, 117});
    ASSERT_EQ(r.payload.size(), 4u);
    rpm.push_back(U16(&r.payload[0]));
    EXPECT_GE(U16(&r.payload[2]), 1000);
    EXPECT_LT(U16(&r.payload[2]), 2000);
  }
  EXPECT_EQ(rpm, (std::vector<int>{100, 200, 200}));  // one value per request, the last held
  EXPECT_EQ(Last(sim::kCodeReadChannelData).channels, (std::vector<int>{28, 117}));
  m.ClearChannelMotion(28);
  EXPECT_EQ(U16(&Request(link, sim::kCodeReadChannelData, {28}).payload[0]), 1250);
}

TEST_F(SimModuleTest, MemoryWrittenReadsBackUnchangedAndCommitTakesIt) {
  auto& m = Module();
  auto& link = Link();
  const std::uint32_t at = m.RecordAddress("Can Rx");
  ASSERT_NE(at, 0u);
  Bytes record = Pattern(745, 9);
  record[0] = 0xE9;  // stored size 745
  record[1] = 0x02;
  record[2] = record[3] = 0;
  // 745 bytes as the program writes them: chunks of 256, 256 and 233.
  for (std::uint32_t done = 0; done < record.size(); done += 256) {
    const auto n = static_cast<std::uint16_t>(std::min<std::size_t>(256, record.size() - done));
    const Bytes chunk(record.begin() + done, record.begin() + done + n);
    EXPECT_EQ(Request(link, sim::kCodeWriteMemory, WithData(Head(at + done, n), chunk)).payload, Bytes{0});
  }
  Bytes back;
  for (std::uint32_t done = 0; done < record.size(); done += 256) {
    const auto n = static_cast<std::uint16_t>(std::min<std::size_t>(256, record.size() - done));
    const auto r = Request(link, sim::kCodeReadMemory, Head(at + done, n));
    ASSERT_EQ(r.payload.size(), n + 1u);
    back.insert(back.end(), r.payload.begin() + 1, r.payload.end());
  }
  EXPECT_EQ(back, record);
  const auto log = m.Log();
  ASSERT_GE(log.size(), 3u);
  EXPECT_EQ(log[2].code, sim::kCodeWriteMemory);
  EXPECT_EQ(log[2].address, at + 512);
  EXPECT_EQ(log[2].length, 233);

  // Written but not committed: the module runs on what it had.
  EXPECT_NE(m.CommittedMemory(at, record.size()), record);
  EXPECT_EQ(Request(link, sim::kCodePrepareCommit).payload, Bytes{0});
  EXPECT_EQ(Request(link, sim::kCodeCommitConfig).payload, Bytes{0});
  EXPECT_EQ(m.CommittedMemory(at, record.size()), record);
  EXPECT_EQ(m.CommitCount(), 1);
}

TEST_F(SimModuleTest, BootRoundTripIsSeenInTheListingAndKeepsTheFlash) {
  auto& m = Module();
  auto& app = Link();
  EXPECT_EQ(Listed(), std::vector<std::uint16_t>{0x502});

  EXPECT_EQ(Request(app, sim::kCodeRequestBootApplication).payload, Bytes{0});
  ASSERT_TRUE(m.WaitForState(SimModuleState::kBootLoader, test_tools::kExpectedWithinMs));
  EXPECT_EQ(Listed(), std::vector<std::uint16_t>{0x503});
  EXPECT_FALSE(app.Open());  // the application's interface has gone
  auto& boot = Link(sim::kBootLoaderProductId);

  // The boot loader answers its own requests only.
  EXPECT_EQ(Request(boot, sim::kCodeReadMemory, Head(0x6000, 8), 150).result, -1);
  EXPECT_EQ(Request(boot, sim::kCodeEraseFlashSector, {8}).payload, Bytes{0});
  EXPECT_EQ(m.ReadFlash(0x8000, 0x8000), Bytes(0x8000, 0xFF));
  EXPECT_EQ(Request(boot, sim::kCodeEraseFlashSector, {27}).payload, Bytes{1});
  EXPECT_EQ(Request(boot, sim::kCodeSetProgramID, {5}).payload, Bytes{0});
  EXPECT_EQ(m.ProgramId(), 5);

  // A 4096-byte chunk with the program flag (length field 4106), and one
  // byte without it.
  const Bytes image = Pattern(4096, 3);
  EXPECT_EQ(Request(boot, sim::kCodeWriteFlashProgram, WithData(Head(0x8000, 4096), image)).payload, Bytes{0});
  EXPECT_EQ(Last(sim::kCodeWriteFlashProgram).length_field, 4106);
  EXPECT_TRUE(Last(sim::kCodeWriteFlashProgram).boot_loader);
  EXPECT_EQ(Request(boot, sim::kCodeWriteFlash, WithData(Head(0x9000, 1), {0x42})).payload, Bytes{0});
  // Beyond 4096 data bytes the message is longer than the module takes.
  const int drops = m.FramingDrops();
  EXPECT_EQ(Request(boot, sim::kCodeWriteFlash, WithData(Head(0x9000, 4097), Pattern(4097)), 150).result, -1);

  // The module takes reports in order: once the next request is answered,
  // the long message has been dropped, however late.
  EXPECT_EQ(Request(boot, sim::kCodeRequestMainApplication).payload, Bytes{0});
  EXPECT_GT(m.FramingDrops(), drops);
  ASSERT_TRUE(m.WaitForState(SimModuleState::kApplication, test_tools::kExpectedWithinMs));
  EXPECT_EQ(Listed(), std::vector<std::uint16_t>{0x502});
  EXPECT_FALSE(boot.Open());

  // The application reads the flash as the boot loader left it.
  auto& again = Link();
  auto r = Request(again, sim::kCodeReadFlash, Head(0x8000, 256));
  ASSERT_EQ(r.payload.size(), 257u);
  EXPECT_EQ(Bytes(r.payload.begin() + 1, r.payload.end()), Bytes(image.begin(), image.begin() + 256));
  r = Request(again, sim::kCodeReadFlash, Head(0x9000, 2));
  EXPECT_EQ(r.payload, (Bytes{0, 0x42, 0xFF}));
}

TEST_F(SimModuleTest, RecoveryScenarioStartsInTheBootLoader) {
  SimScenario scenario = SimScenario::Default();
  scenario.modules[0].start_in_boot_loader = true;
  links_.clear();
  Start(scenario);
  EXPECT_EQ(Listed(), std::vector<std::uint16_t>{0x503});
  EXPECT_EQ(Module().State(), SimModuleState::kBootLoader);
  EXPECT_EQ(Request(Link(0x503), sim::kCodeRequestMainApplication).payload, Bytes{0});
  ASSERT_TRUE(Module().WaitForState(SimModuleState::kApplication, test_tools::kExpectedWithinMs));
  EXPECT_EQ(Listed(), std::vector<std::uint16_t>{0x502});
}

TEST_F(SimModuleTest, BootLoaderThatNeverAppearsOrAppearsLateAndApplicationThatStaysAway) {
  auto& m = Module();
  sim::SimBootBehaviour boot;
  boot.boot_loader_appears = false;
  m.SetBootBehaviour(boot);
  EXPECT_EQ(Request(Link(), sim::kCodeRequestBootApplication).payload, Bytes{0});
  ASSERT_TRUE(m.WaitForState(SimModuleState::kAbsent, test_tools::kExpectedWithinMs));
  EXPECT_FALSE(m.WaitForState(SimModuleState::kBootLoader, 300));
  EXPECT_TRUE(Listed().empty());

  // Late: the boot loader is listed no sooner than its delay.
  SimScenario scenario = SimScenario::Default();
  scenario.modules[0].boot.boot_appear_delay_ms = 300;
  scenario.modules[0].boot.main_returns = false;
  links_.clear();
  Start(scenario);
  const auto start = Clock::now();
  EXPECT_EQ(Request(Link(), sim::kCodeRequestBootApplication).payload, Bytes{0});
  ASSERT_TRUE(Module().WaitForState(SimModuleState::kBootLoader, test_tools::kExpectedWithinMs));
  EXPECT_GE(MsSince(start), 300.0);

  // The application does not come back.
  EXPECT_EQ(Request(Link(0x503), sim::kCodeRequestMainApplication).payload, Bytes{0});
  ASSERT_TRUE(Module().WaitForState(SimModuleState::kAbsent, test_tools::kExpectedWithinMs));
  EXPECT_FALSE(Module().WaitForState(SimModuleState::kApplication, 300));
  EXPECT_TRUE(Listed().empty());
}

TEST_F(SimModuleTest, StrictChecksRefuseWhatARealModuleWouldNot) {
  auto& m = Module();
  const std::uint32_t fram = m.RecordAddress("TPS");
  struct Step {
    const char* what;
    bool in_boot_loader;
    std::uint16_t code;
    Bytes payload;
    int lenient;  // status without the checks
    int strict;   // status with them
  };
  const Bytes bytes{0xAA, 0x55};
  const std::vector<Step> steps = {
      {"commit without prepare", false, sim::kCodeCommitConfig, {}, 0, 1},
      {"prepare", false, sim::kCodePrepareCommit, {}, 0, 0},
      {"commit after prepare", false, sim::kCodeCommitConfig, {}, 0, 0},
      {"second commit", false, sim::kCodeCommitConfig, {}, 0, 1},
      {"table write outside the bracket", false, sim::kCodeWriteMemory, WithData(Head(0x10, 2), bytes), 0, 1},
      {"header write outside the bracket", false, sim::kCodeWriteMemory, WithData(Head(0x67FF, 1), {1}), 0, 1},
      {"name write outside the bracket", false, sim::kCodeWriteMemory, WithData(Head(0x7CFF, 1), {1}), 0, 1},
      {"Fram write outside the bracket", false, sim::kCodeWriteMemory, WithData(Head(fram, 2), bytes), 0, 0},
      {"begin map write", false, sim::kCodeBeginMapWrite, {}, 0, 0},
      {"table write inside the bracket", false, sim::kCodeWriteMemory, WithData(Head(0x10, 2), bytes), 0, 0},
      {"end map write", false, sim::kCodeEndMapWrite, {}, 0, 0},
      {"bit 0 to 1 without erase", true, sim::kCodeWriteFlash, WithData(Head(0x28000, 1), {0xFF}), 0, 1},
      {"bit 1 to 0 without erase", true, sim::kCodeWriteFlash, WithData(Head(0x28001, 1), {0x00}), 0, 0},
      {"erase", true, sim::kCodeEraseFlashSector, {12}, 0, 0},
      {"after erase", true, sim::kCodeWriteFlash, WithData(Head(0x28000, 1), {0x12}), 0, 0},
  };
  for (bool strict : {false, true}) {
    SCOPED_TRACE(strict ? "strict" : "lenient");
    links_.clear();
    Start(SimScenario::Default());
    if (strict) Module().SetStrict(sim::SimStrictChecks::All());
    const Bytes header_byte = Module().ReadMemory(0x67FF, 1);
    for (const auto& step : steps) {
      SCOPED_TRACE(step.what);
      if (step.in_boot_loader && Module().State() != SimModuleState::kBootLoader) EnterBootLoader();
      auto& link = Link(step.in_boot_loader ? sim::kBootLoaderProductId : 0x502);
      EXPECT_EQ(Request(link, step.code, step.payload).payload, Bytes{std::uint8_t(strict ? step.strict : step.lenient)});
    }
    // A refused write leaves the memory as it was.
    EXPECT_EQ(Module().ReadMemory(0x67FF, 1), strict ? header_byte : Bytes{1});
  }
}

TEST_F(SimModuleTest, ReplyFaultsHaveTheirEffectThroughTheLink) {
  struct Case {
    const char* what;
    SimFault fault;
    std::uint16_t code;
    Bytes request;
    int result;
    std::size_t size;  // answer size when result is 0
  };
  const auto fault = [](SimFaultKind kind, int code, int value = 0) { return SimFault::Make(kind, code, 1, value); };
  const std::vector<Case> cases = {
      {"no reply", fault(SimFaultKind::kNoReply, 0xEA), 0xEA, {}, -1, 0},
      {"status", fault(SimFaultKind::kStatus, 0xEA, 7), 0xEA, {}, 0, 33},
      {"one byte short", fault(SimFaultKind::kShortReply, 0xEA), 0xEA, {}, 0, 32},
      {"one byte long", fault(SimFaultKind::kLongReply, 0xEB), 0xEB, {}, 0, 9},
      {"other code", fault(SimFaultKind::kOtherCode, 0xEA, 0x1234), 0xEA, {}, -1, 0},
      {"first report length 3", fault(SimFaultKind::kBadLength, 0xEA, 3), 0xEA, {}, -1, 0},
      {"first report length 513", fault(SimFaultKind::kBadLength, 3, 513), 3, Head(0, 256), -1, 0},
      {"interleaved tags", fault(SimFaultKind::kInterleave, 3), 3, Head(0, 256), -1, 0},
  };
  auto& m = Module();
  auto& link = Link();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    m.ClearFaults();
    m.AddFault(c.fault);
    const std::size_t before = Taken(c.code);
    // Waits that are to end without an answer are short; the others long.
    const auto r = Request(link, c.code, c.request, c.result == 0 ? 2000 : 300);
    EXPECT_EQ(r.result, c.result);
    if (r.result == 0) {
      EXPECT_EQ(r.payload.size(), c.size);
    }
    EXPECT_EQ(Logged(c.code, before).fault, c.fault.kind);
    // The fault is spent: the same request is answered again.
    EXPECT_EQ(Request(link, c.code, c.request).result, 0);
  }
  // A refusal carries its status and leaves the module unchanged.
  m.AddFault(SimFault::RefuseAt(sim::kCodeWriteMemory, 0));
  const Bytes before = m.ReadMemory(0x6900, 2);
  EXPECT_EQ(Request(link, sim::kCodeWriteMemory, WithData(Head(0x6900, 2), {9, 9})).payload, Bytes{1});
  EXPECT_EQ(m.ReadMemory(0x6900, 2), before);
}

TEST_F(SimModuleTest, FramingFaultsAsTheyGoOnTheWire) {
  auto& m = Module();
  auto& link = Link();
  const auto from_device = [&] {
    std::vector<platform::HidReport> reports;
    for (const auto& e : Transport().WireLog()) {
      if (e.direction == platform::SimWireEntry::Direction::kFromDevice) reports.push_back(e.report);
    }
    return reports;
  };

  // Length field 3 in a one-report reply.
  m.AddFault(SimFault::Make(SimFaultKind::kBadLength, 0xEA, 1, 3));
  Transport().ClearWireLog();
  EXPECT_EQ(Request(link, 0xEA, {}, 200).result, -1);
  // The request's short wait may end before a busy machine has put the
  // whole answer on the wire: wait for it before looking.
  const auto device_reports = [](std::size_t n) {
    return [n](const std::vector<platform::SimWireEntry>& log) {
      return static_cast<std::size_t>(std::count_if(log.begin(), log.end(), [](const platform::SimWireEntry& e) {
               return e.direction == platform::SimWireEntry::Direction::kFromDevice;
             })) >= n;
    };
  };
  ASSERT_TRUE(Transport().WaitForWire(device_reports(1), test_tools::kExpectedWithinMs));
  auto reports = from_device();
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(U16(&reports[0][5]), 0xEA);
  EXPECT_EQ(U16(&reports[0][7]), 3);

  // Interleaved: A1 B1 A2 B2 ... of two tags.
  m.AddFault(SimFault::Make(SimFaultKind::kInterleave, 3));
  Transport().ClearWireLog();
  EXPECT_EQ(Request(link, 3, Head(0, 256), 200).result, -1);
  ASSERT_TRUE(Transport().WaitForWire(device_reports(10), test_tools::kExpectedWithinMs));
  reports = from_device();
  ASSERT_EQ(reports.size(), 10u);
  for (std::size_t i = 2; i < reports.size(); ++i) EXPECT_EQ(U32(&reports[i][1]), U32(&reports[i - 2][1]));
  EXPECT_NE(U32(&reports[0][1]), U32(&reports[1][1]));

  // Twice, and a burst of 40: whole messages of the code, each with its tag.
  m.AddFault(SimFault::Make(SimFaultKind::kReplyTwice, 0xEB));
  Transport().ClearWireLog();
  Request(link, 0xEB, {}, 200);
  ASSERT_TRUE(Transport().WaitForWire([](const auto& log) { return log.size() >= 3; }, test_tools::kExpectedWithinMs));
  auto messages = MessagesFromDevice();
  ASSERT_EQ(messages.size(), 2u);
  EXPECT_EQ(messages[0].payload, messages[1].payload);
  EXPECT_NE(messages[0].tag, messages[1].tag);

  m.AddFault(SimFault::Make(SimFaultKind::kBurst, 0xEB));
  Transport().ClearWireLog();
  Request(link, 0xEB, {}, 200);
  ASSERT_TRUE(Transport().WaitForWire([](const auto& log) { return log.size() >= 41; }, test_tools::kExpectedWithinMs));
  messages = MessagesFromDevice();
  EXPECT_EQ(messages.size(), 40u);
  for (const auto& msg : messages) EXPECT_EQ(msg.code, 0xEB);

  // Another code: a mailbox of that code gets the reply.
  m.AddFault(SimFault::Make(SimFaultKind::kOtherCode, 0xEA, 1, 0x1234));
  device::TUSBNotify* other = link.Subscribe(0x1234);
  EXPECT_EQ(Request(link, 0xEA, {}, 200).result, -1);
  auto record = std::make_unique<device::TUSBMessage>();
  EXPECT_EQ(other->WaitMessage(*record, 1000), 0);
  EXPECT_EQ(record->payload_count, 33);
  link.Unsubscribe(other);

  // Late: after the program's deadline, then on the wire all the same.
  m.AddFault(SimFault::Make(SimFaultKind::kLateReply, 0xEA));
  Transport().ClearWireLog();
  const auto start = Clock::now();
  EXPECT_EQ(Request(link, 0xEA, {}, 1000).result, -1);
  EXPECT_GE(MsSince(start), 1000.0);
  EXPECT_TRUE(Transport().WaitForWire(
      [](const auto& log) {
        return std::any_of(log.begin(), log.end(), [](const platform::SimWireEntry& e) {
          return e.direction == platform::SimWireEntry::Direction::kFromDevice && U16(&e.report[5]) == 0xEA;
        });
      },
      3000));
}

TEST_F(SimModuleTest, FaultsChooseTheirRequestsBySkipCountAndProbability) {
  auto& m = Module();
  auto& link = Link();
  // Each request with the wait its expected outcome needs: a short one when
  // no answer is to come.
  const auto results = [&](const std::vector<int>& expected) {
    std::vector<int> out;
    for (int e : expected) out.push_back(Request(link, 3, Head(0, 4), e == 0 ? 2000 : 150).result);
    return out;
  };
  SimFault third = SimFault::Make(SimFaultKind::kNoReply, 3);
  third.skip = 2;
  m.AddFault(third);
  m.AddFault(SimFault::Make(SimFaultKind::kNoReply, 6));  // another code: not these
  EXPECT_EQ(results({0, 0, -1, 0, 0}), (std::vector<int>{0, 0, -1, 0, 0}));

  m.ClearFaults();
  SimFault never = SimFault::Make(SimFaultKind::kNoReply, -1, -1);
  never.probability = 0.0;
  m.AddFault(never);
  EXPECT_EQ(results({0, 0, 0}), (std::vector<int>{0, 0, 0}));

  m.ClearFaults();
  m.AddFault(SimFault::Make(SimFaultKind::kNoReply, -1, -1));
  EXPECT_EQ(results({-1, -1}), (std::vector<int>{-1, -1}));
}

TEST_F(SimModuleTest, EraseAndWriteRefusedAtBlockK) {
  auto& m = Module();
  m.WriteFlash(0x40000, Bytes(16, 0x11));  // in sector 15
  auto& boot = EnterBootLoader();
  m.AddFault(SimFault::RefuseAt(sim::kCodeEraseFlashSector, 3));
  int refused = -1;
  for (int sector = 12; sector <= 25; ++sector) {
    if (Request(boot, sim::kCodeEraseFlashSector, {std::uint8_t(sector)}).payload != Bytes{0}) {
      refused = sector;
      break;
    }
  }
  EXPECT_EQ(refused, 15);
  EXPECT_EQ(m.ReadFlash(0x28000, 4), Bytes(4, 0xFF));      // sector 12 erased
  EXPECT_EQ(m.ReadFlash(0x40000, 16), Bytes(16, 0x11));    // sector 15 left as it was

  m.AddFault(SimFault::RefuseAt(sim::kCodeWriteFlashProgram, 2));
  int failed_block = -1;
  for (int block = 0; block < 4; ++block) {
    const auto at = static_cast<std::uint32_t>(0x28000 + 4096 * block);
    if (Request(boot, sim::kCodeWriteFlashProgram, WithData(Head(at, 4096), Bytes(4096, 0x5A))).payload !=
        Bytes{0}) {
      failed_block = block;
      break;
    }
  }
  EXPECT_EQ(failed_block, 2);
  EXPECT_EQ(m.ReadFlash(0x28000 + 4096 * 2, 4), Bytes(4, 0xFF));
}

TEST_F(SimModuleTest, PowerLossCutsAnEraseOrAWriteShortAndRestartsInTheBootLoader) {
  auto& m = Module();
  m.WriteFlash(0x10000, Bytes(0x400, 0x11));  // in sector 9
  auto* boot = &EnterBootLoader();
  const auto cut = [&](std::uint16_t code, const Bytes& payload, int bytes) {
    SimFault loss = SimFault::Make(SimFaultKind::kPowerLoss, code, 1, bytes);
    loss.delay_ms = 200;
    m.AddFault(loss);
    const int absent = m.TimesEntered(SimModuleState::kAbsent);
    const int booted = m.TimesEntered(SimModuleState::kBootLoader);
    const std::size_t before = Taken(code);
    const auto start = Clock::now();
    EXPECT_EQ(Request(*boot, code, payload, 150).result, -1);  // no answer
    EXPECT_TRUE(m.WaitForEntered(SimModuleState::kAbsent, absent + 1, test_tools::kExpectedWithinMs));
    const SimRequestRecord taken = Logged(code, before);
    EXPECT_FALSE(taken.answered);
    EXPECT_EQ(taken.fault, SimFaultKind::kPowerLoss);
    ASSERT_TRUE(m.WaitForEntered(SimModuleState::kBootLoader, booted + 1, test_tools::kExpectedWithinMs));
    EXPECT_GE(MsSince(start), 190.0);
    EXPECT_EQ(Listed(), std::vector<std::uint16_t>{0x503});
    boot->GetHID().Close();  // as a discovery pass that saw it missing
    ASSERT_TRUE(boot->Open());
  };

  // An erase cut after 0x100 bytes: the rest of the sector keeps its bytes.
  cut(sim::kCodeEraseFlashSector, {9}, 0x100);
  EXPECT_EQ(m.ReadFlash(0x10000, 0x100), Bytes(0x100, 0xFF));
  EXPECT_EQ(m.ReadFlash(0x10100, 0x300), Bytes(0x300, 0x11));

  // A write cut after 10 of its 64 bytes.
  EXPECT_EQ(Request(*boot, sim::kCodeEraseFlashSector, {10}).payload, Bytes{0});
  const Bytes data = Pattern(64, 7);
  cut(sim::kCodeWriteFlash, WithData(Head(0x18000, 64), data), 10);
  EXPECT_EQ(m.ReadFlash(0x18000, 10), Bytes(data.begin(), data.begin() + 10));
  EXPECT_EQ(m.ReadFlash(0x1800A, 54), Bytes(54, 0xFF));

  // The boot loader that came back takes requests as before.
  EXPECT_EQ(Request(*boot, sim::kCodeWriteFlash, WithData(Head(0x18000, 64), data)).payload, Bytes{0});
  EXPECT_EQ(m.ReadFlash(0x18000, 64), data);
}

TEST_F(SimModuleTest, PowerCycleComesBackWhereTheFirmwareMarkSays) {
  auto& m = Module();
  EXPECT_FALSE(m.FirmwareIncomplete());
  // Intact firmware: back in the application.
  m.PowerCycle(100);
  EXPECT_EQ(m.State(), SimModuleState::kAbsent);
  ASSERT_TRUE(m.WaitForState(SimModuleState::kApplication, test_tools::kExpectedWithinMs));

  // An erase outside the firmware region leaves the mark alone, one inside
  // sets it: the module then comes back in its boot loader, until the boot
  // loader takes a request for the main application.
  auto* boot = &EnterBootLoader();
  EXPECT_EQ(Request(*boot, sim::kCodeEraseFlashSector, {8}).payload, Bytes{0});
  EXPECT_FALSE(m.FirmwareIncomplete());
  EXPECT_EQ(Request(*boot, sim::kCodeEraseFlashSector, {25}).payload, Bytes{0});
  EXPECT_TRUE(m.FirmwareIncomplete());
  m.PowerCycle(0);
  ASSERT_TRUE(m.WaitForState(SimModuleState::kBootLoader, test_tools::kExpectedWithinMs));
  boot->GetHID().Close();
  ASSERT_TRUE(boot->Open());
  EXPECT_EQ(Request(*boot, sim::kCodeRequestMainApplication).payload, Bytes{0});
  EXPECT_FALSE(m.FirmwareIncomplete());
  ASSERT_TRUE(m.WaitForState(SimModuleState::kApplication, test_tools::kExpectedWithinMs));

  // A power cut of a write into the region marks it too.
  boot = &EnterBootLoader();
  SimFault loss = SimFault::Make(SimFaultKind::kPowerLoss, sim::kCodeWriteFlashProgram, 1, 10);
  m.AddFault(loss);
  const int booted = m.TimesEntered(SimModuleState::kBootLoader);
  EXPECT_EQ(Request(*boot, sim::kCodeWriteFlashProgram, WithData(Head(0x7B000, 64), Pattern(64)), 150).result, -1);
  // The module may take the write only after the short wait has ended: the
  // restart it causes is what shows it has.
  ASSERT_TRUE(m.WaitForEntered(SimModuleState::kBootLoader, booted + 1, test_tools::kExpectedWithinMs));
  EXPECT_TRUE(m.FirmwareIncomplete());
  m.PowerCycle(0);
  ASSERT_TRUE(m.WaitForState(SimModuleState::kBootLoader, test_tools::kExpectedWithinMs));
}

TEST_F(SimModuleTest, UnplugReplugAndTwinInterface) {
  auto& m = Module();
  auto& link = Link();

  // Unplugged by hand: the link's writes fail; plugged back, the link opens
  // afresh and is answered.
  m.Unplug();
  EXPECT_TRUE(Listed().empty());
  EXPECT_EQ(Request(link, 0xEB).result, -1);
  EXPECT_FALSE(link.Open());  // as a discovery pass finds it missing
  m.Replug();
  ASSERT_TRUE(link.Open());
  EXPECT_EQ(Request(link, 0xEB).result, 0);

  // Unplugged by a request, and plugged again after its delay.
  SimFault unplug = SimFault::Make(SimFaultKind::kUnplug, 0xEA);
  unplug.delay_ms = 200;
  m.AddFault(unplug);
  const std::size_t before = Taken(0xEA);
  EXPECT_EQ(Request(link, 0xEA, {}, 100).result, -1);
  // Taken, and so unplugged, perhaps only after the short wait: only then
  // is the wait for the plug meaningful.
  EXPECT_FALSE(Logged(0xEA, before).answered);
  ASSERT_TRUE(m.WaitForPlugged(true, test_tools::kExpectedWithinMs));
  link.GetHID().Close();  // as a discovery pass that saw it missing
  ASSERT_TRUE(link.Open());
  EXPECT_EQ(Request(link, 0xEA).result, 0);

  // A twin interface with the same ids: the link will not open either.
  m.AddTwin();
  EXPECT_EQ(Listed().size(), 2u);
  EXPECT_FALSE(link.Open());
  m.RemoveTwin();
  EXPECT_TRUE(link.Open());
  EXPECT_EQ(Request(link, 0xEB).result, 0);
}

TEST_F(SimModuleTest, LinkTimingModelGivesTheLeastTimeOfATransfer) {
  world_->SetLinkTiming(true);
  auto& link = Link();
  constexpr int kChunks = 8;
  const auto start = Clock::now();
  for (int i = 0; i < kChunks; ++i) {
    ASSERT_EQ(Request(link, 3, Head(static_cast<std::uint32_t>(256 * i), 256)).payload.size(), 257u);
  }
  // One report out and five back per chunk, a millisecond each.
  EXPECT_EQ(sim::MinExchangeMs(6, 257), 6.0);
  EXPECT_GE(MsSince(start), kChunks * sim::MinExchangeMs(6, 257));
}

TEST_F(SimModuleTest, ModulesOfEveryProductIdAnswerWithTheirOwnIdentity) {
  struct Kind {
    std::uint16_t product_id;
    std::uint32_t identifier;
    int channel;  // a channel of its table
    std::size_t width;
  };
  for (const Kind& k : {Kind{0x502, 23, 31, 1}, Kind{0x504, 23, 29, 2}, Kind{0x505, 23, 130, 2},
                        Kind{0x50F, 23, 101, 4}, Kind{0x506, 9, 247, 2}}) {
    SCOPED_TRACE(k.product_id);
    SimScenario scenario;
    sim::SimModuleConfig config;
    config.product_id = k.product_id;
    scenario.modules.push_back(config);
    links_.clear();
    Start(scenario);
    auto& link = Link(k.product_id);
    const auto info = Request(link, 0xEA);
    ASSERT_EQ(info.payload.size(), 33u);
    EXPECT_EQ(U32(&info.payload[1]), k.identifier);
    EXPECT_EQ(Request(link, 5, {std::uint8_t(k.channel)}).payload.size(), k.width);
  }
}

}  // namespace
