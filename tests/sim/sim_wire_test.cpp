// The module's side of the framing, with a host-side report packer of the
// test's own: what the link would never send (malformed and interleaved
// requests, reports of two handles mixed) and the exact reports a module
// answers with.

#include <algorithm>

#include <gtest/gtest.h>

#include "sim/sim_module.h"
#include "sim_test_support.h"
#include "tests/tools/test_wait.h"

namespace {

using namespace sim_test;
using platform::HidReadResult;
using platform::HidReport;
using sim::SimScenario;

// Packs one message into reports: tag in bytes 1-4, then code, length
// (payload + 4 unless given) and payload, 56 bytes in the first report and
// 60 in each further one.
std::vector<HidReport> Pack(std::uint32_t tag, std::uint16_t code, const Bytes& payload, int length = -1) {
  Bytes bytes;
  Add16(bytes, code);
  Add16(bytes, static_cast<std::uint16_t>(length >= 0 ? length : payload.size() + 4));
  bytes.insert(bytes.end(), payload.begin(), payload.end());
  std::vector<HidReport> reports;
  for (std::size_t at = 0; at < bytes.size(); at += 60) {
    HidReport r{};
    for (int i = 0; i < 4; ++i) r[1 + i] = static_cast<std::uint8_t>(tag >> (8 * i));
    std::copy(bytes.begin() + at, bytes.begin() + std::min(bytes.size(), at + 60), r.begin() + 5);
    reports.push_back(r);
  }
  return reports;
}

class SimWireTest : public SimLinkTest {
 protected:
  void SetUp() override {
    Start(SimScenario::Default());
    first_ = Transport().Open(Module().Device()->Path());
    second_ = Transport().Open(Module().Device()->Path());
    ASSERT_TRUE(first_ && second_);
  }
  void TearDown() override {
    first_.reset();
    second_.reset();
    SimLinkTest::TearDown();
  }

  void Write(platform::HidHandle& handle, const std::vector<HidReport>& reports) {
    for (const auto& r : reports) ASSERT_TRUE(handle.Write(r));
  }
  // The next n reports that reach a handle, then whatever follows them
  // within 100 ms.
  std::vector<HidReport> Receive(platform::HidHandle& handle, std::size_t n) {
    std::vector<HidReport> out;
    HidReport r{};
    while (out.size() < n && handle.Read(r, 5000) == HidReadResult::kReport) out.push_back(r);
    while (handle.Read(r, 100) == HidReadResult::kReport) out.push_back(r);
    return out;
  }
  // Sends a request that is always answered and waits until the module has
  // taken it: everything written before it has been taken by then.
  void Sentinel(platform::HidHandle& handle) {
    const auto sentinels = [](const std::vector<sim::SimRequestRecord>& log) {
      return std::count_if(log.begin(), log.end(),
                           [](const auto& e) { return e.code == sim::kCodeReadFirmwareVersion; });
    };
    const auto before = sentinels(Module().Log());
    Write(handle, Pack(0x5E5E5E5E, sim::kCodeReadFirmwareVersion, {}));
    ASSERT_TRUE(Module().WaitForLog([&](const auto& log) { return sentinels(log) > before; }, test_tools::kExpectedWithinMs));
  }

  std::unique_ptr<platform::HidHandle> first_;
  std::unique_ptr<platform::HidHandle> second_;
};

TEST_F(SimWireTest, AnswerReportsCarryTheRequestTagAndZerosAfterTheEnd) {
  Write(*first_, Pack(0x12345678, sim::kCodeReadMemory, Head(0x100, 256)));
  ASSERT_TRUE(Module().WaitForLog([](const auto& log) { return !log.empty(); }, test_tools::kExpectedWithinMs));
  const auto reports = Receive(*first_, 5);
  // 261 message bytes: 60 in each of four reports and 21 in the fifth.
  ASSERT_EQ(reports.size(), 5u);
  for (const auto& r : reports) {
    EXPECT_EQ(r[0], 0);
    EXPECT_EQ(U32(&r[1]), 0x12345678u);
  }
  EXPECT_EQ(U16(&reports[0][5]), sim::kCodeReadMemory);
  EXPECT_EQ(U16(&reports[0][7]), 261);
  EXPECT_EQ(reports[0][9], 0);  // status
  const Bytes memory = Module().ReadMemory(0x100, 256);
  Bytes data(reports[0].begin() + 10, reports[0].end());
  for (std::size_t i = 1; i < reports.size(); ++i) data.insert(data.end(), reports[i].begin() + 5, reports[i].end());
  EXPECT_EQ(Bytes(data.begin(), data.begin() + 256), memory);
  EXPECT_EQ(Bytes(data.begin() + 256, data.end()), Bytes(data.size() - 256, 0));
  // Every open handle receives the answer.
  EXPECT_EQ(Receive(*second_, 5).size(), 5u);
}

TEST_F(SimWireTest, ReassemblyByTagPerHandle) {
  const Bytes a = Pattern(100, 1);
  const Bytes b = Pattern(100, 2);
  const auto write_a = Pack(0xA, sim::kCodeWriteMemory, WithData(Head(0x6F00, 100), a));
  const auto write_b = Pack(0xB, sim::kCodeWriteMemory, WithData(Head(0x6F80, 100), b));
  ASSERT_EQ(write_a.size(), 2u);

  struct Case {
    const char* what;
    std::vector<HidReport> reports;
    int taken;  // write requests the module takes
    bool dropped;
  };
  const Case cases[] = {
      {"length 3", Pack(0xC, sim::kCodeWriteMemory, {}, 3), 0, true},
      {"length 4107", Pack(0xC, sim::kCodeWriteMemory, WithData(Head(0x6F00, 100), a), 4107), 0, true},
      {"A1 B1 A2 B2", {write_a[0], write_b[0], write_a[1], write_b[1]}, 0, true},
      {"a first report drops the unfinished message", {write_a[0], write_b[0], write_b[1]}, 1, true},
      {"the tag of a finished message starts a new one", {write_a[0], write_a[1], write_a[0], write_a[1]}, 2, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Module().ClearLog();
    const int drops = Module().FramingDrops();
    Write(*first_, c.reports);
    Sentinel(*first_);
    const auto log = Module().Log();
    EXPECT_EQ(std::count_if(log.begin(), log.end(), [](const auto& e) { return e.code == sim::kCodeWriteMemory; }),
              c.taken);
    EXPECT_EQ(Module().FramingDrops() > drops, c.dropped);
    Receive(*first_, 0);
  }

  // The same interleaving through two handles: each is put together on its
  // own, and both are carried out.
  Module().ClearLog();
  Write(*first_, {write_a[0]});
  Write(*second_, {write_b[0]});
  Write(*first_, {write_a[1]});
  Write(*second_, {write_b[1]});
  Sentinel(*first_);
  EXPECT_EQ(Module().Log().size(), 3u);
  EXPECT_EQ(Module().ReadMemory(0x6F00, 100), a);
  EXPECT_EQ(Module().ReadMemory(0x6F80, 100), b);
}

TEST_F(SimWireTest, ExtensionTakesRequestsAndSendsMessagesOfItsOwn) {
  // A gateway (such as a CAN bus behind the module) sees requests first.
  Module().SetExtensionHandler([this](const sim::SimMessage& request) {
    if (request.code != 0x2102) return false;
    Module().SendUnsolicited(0x2102, request.payload);
    return true;
  });
  Write(*first_, Pack(0x77, 0x2102, {1, 2, 3}));
  Sentinel(*first_);
  const auto log = Module().Log();
  ASSERT_EQ(log.size(), 2u);
  EXPECT_EQ(log[0].code, 0x2102);
  EXPECT_FALSE(log[0].answered);
  const auto reports = Receive(*first_, 2);
  ASSERT_EQ(reports.size(), 2u);  // the echo and the sentinel's answer
  EXPECT_EQ(U16(&reports[0][5]), 0x2102);
  EXPECT_EQ(Bytes(reports[0].begin() + 9, reports[0].begin() + 12), (Bytes{1, 2, 3}));
}

}  // namespace
