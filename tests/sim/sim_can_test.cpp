// The simulated CAN bus end to end: the program's own USB link and CAN
// tunnel against a world whose USB module is the gateway of a bus with fuel,
// ignition, wideband and display nodes. Raw frames go out through TCAN::Send
// and the replies are taken from CAN mailboxes, as the command sets and the
// discovery probe take them.

#include <algorithm>
#include <array>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "device/can/can.h"
#include "device/link/usb.h"
#include "sim/sim_can_bus.h"
#include "sim/sim_channels.h"
#include "sim/sim_world.h"
#include "sim_test_support.h"
#include "tests/tools/test_wait.h"

namespace {

using namespace sim_test;
using device::TCAN;
using device::TCANFrame;
using device::TCANNotify;
using sim::SimCANFault;
using sim::SimCANFaultKind;
using sim::SimCANRequestRecord;

constexpr int kAnswerWait = test_tools::kExpectedWithinMs;  // where an answer is expected
constexpr int kCANTimeout = 500;   // the command set's own time-out, where one is not

// Module classes; together with an address and a command they make up the CAN identifiers used
// below.
constexpr std::uint32_t kPrimary = 0xC0;
constexpr std::uint32_t kSecondary = 0xC2;
constexpr std::uint32_t kIgnition = 0xC3;
constexpr std::uint32_t kOxa2 = 0xD0;
constexpr std::uint32_t kDualOxa2 = 0xD2;
constexpr std::uint32_t kPallo = 0xF6;
constexpr std::uint32_t kAck = device::kCANAckBit;
// A probe answer: class and address, bits 0 to 8 clear.
constexpr std::uint32_t kProbeAnswerMask = 0x1FFF01FFu;

// Packed record fields are read by value.
std::uint32_t Id(const TCANFrame& f) { return f.identifier; }
int Dlc(const TCANFrame& f) { return f.length; }
std::uint32_t Stamp(const TCANFrame& f) { return f.time_stamp; }
// Data copies at most 8 bytes, however large the length field is.
Bytes Data(const TCANFrame& f) { return Bytes(f.data, f.data + std::min<int>(f.length, 8)); }

// Builds a frame whose length is taken from the data; its other fields keep TCANFrame's defaults.
TCANFrame Frame(std::uint32_t identifier, const Bytes& data = {}) {
  TCANFrame f;
  f.identifier = identifier;
  f.length = static_cast<std::uint8_t>(data.size());
  std::copy(data.begin(), data.end(), f.data);
  return f;
}

// The four bytes of v in the order that Add32 writes them; echoed addresses are compared against
// this.
Bytes Le32(std::uint32_t v) {
  Bytes b;
  Add32(b, v);
  return b;
}

// The classes expected on the bus; Probe ignores frames of any other class.
bool KnownClass(std::uint32_t c) {
  return c == kPrimary || c == kSecondary || c == kIgnition || c == kOxa2 || c == kDualOxa2 || c == kPallo;
}

using NodeId = std::pair<std::uint32_t, int>;  // class, address

// Fixture built on SimLinkTest, which starts a scenario and gives a USB link for each product id.
// It adds a CAN tunnel for each link, plus helpers that send requests and wait for replies the way
// the program does.
class SimCANTest : public SimLinkTest {
 protected:
  // Each TCAN is built on a pointer to its link, so the tunnels must be destroyed before
  // SimLinkTest tears the links down.
  void TearDown() override {
    cans_.clear();  // the tunnels go before their links
    SimLinkTest::TearDown();
  }

  void StartJson(std::string_view json) { Start(sim::SimScenario::FromJsonText(json)); }

  // The tunnel of the host of the USB module with this product id.
  TCAN& Can(std::uint16_t product_id = 0x502) {
    // One tunnel for each product id, made on first use and kept until TearDown, so repeated calls
    // share the same tunnel and its mailboxes.
    auto& can = cans_[product_id];
    if (!can) can = std::make_unique<TCAN>(&Link(product_id));
    return *can;
  }

  // Every scenario in these tests has one bus, which is bus 0.
  sim::SimCANBus& Bus() { return world_->CANBus(0); }
  sim::SimCANNode& Node(std::string_view name) {
    sim::SimCANNode* node = Bus().FindNode(name);
    EXPECT_NE(node, nullptr) << name;
    return *node;
  }
  sim::SimModule& ModuleNamed(std::string_view name) {
    sim::SimModule* m = world_->Find(name);
    EXPECT_NE(m, nullptr) << name;
    return *m;
  }

  // A request of one command as the command set sends it: a mailbox for its
  // reply identifier, the frames in one Send, then a wait for `replies`
  // frames. Empty when they did not all come.
  std::vector<TCANFrame> Ask(TCAN& can, std::uint32_t cls, int address, int command, const std::vector<Bytes>& frames,
                             int replies, int timeout_ms = kAnswerWait) {
    // The mailbox exists before Send, so a fast reply cannot be lost.
    TCANNotify* box = can.Subscribe(device::kCANReplyMask, device::CANReplyID(cls, address, command));
    std::vector<TCANFrame> request;
    // Every frame gets the same request word; several frames together form one multi-frame
    // request, such as the two-frame memory write.
    for (const Bytes& d : frames) request.push_back(Frame(device::CANRequestWord(cls, address, command), d));
    std::vector<TCANFrame> out(static_cast<std::size_t>(replies));
    EXPECT_EQ(can.Send(request.data(), static_cast<std::int32_t>(request.size())), 0);
    // WaitFrames returns 0 only when all replies came within the time-out; any other result
    // empties out, which callers check with size().
    if (box->WaitFrames(out.data(), replies, timeout_ms) != 0) out.clear();
    can.Unsubscribe(box);
    return out;
  }
  std::vector<TCANFrame> Ask1(TCAN& can, std::uint32_t cls, int address, int command, const Bytes& data = {}) {
    return Ask(can, cls, address, command, {data}, 1);
  }

  // Commands sent together, one mailbox each, as the requests of several
  // commands are made: 0 and one reply per command in command order, or -254.
  int AskAll(TCAN& can, std::uint32_t cls, int address, const std::vector<int>& commands, std::vector<TCANFrame>& out,
             int timeout_ms = kAnswerWait) {
    // All mailboxes share one notify list, so a single WaitAllFrames covers every command and
    // fills out with one frame per command, in the order subscribed.
    auto list = can.CreateNotifyList();
    std::vector<TCANFrame> request;
    for (int c : commands) {
      can.SubscribeInList(list.get(), device::kCANReplyMask, device::CANReplyID(cls, address, c));
      request.push_back(Frame(device::CANRequestWord(cls, address, c)));
    }
    EXPECT_EQ(can.Send(request.data(), static_cast<std::int32_t>(request.size())), 0);
    out.assign(commands.size(), TCANFrame{});
    const int result = list->WaitAllFrames(out.data(), timeout_ms);
    // The list is freed after the wait whatever the result, so no mailbox outlives the request.
    can.FreeNotifyList(std::move(list));
    return result;
  }

  // The probe: sends the probe word, waits until each node of `expected`
  // has answered, and gives what a discovery pass makes of every frame
  // caught meanwhile: the nodes whose frames carry a known class and bits 0
  // to 8 clear.
  std::set<NodeId> Probe(TCAN& can, const std::set<NodeId>& expected) {
    // Mask 0 matches every frame, so this mailbox catches the probe answers and anything else on
    // the bus during the wait.
    TCANNotify* everything = can.Subscribe(0, 0);
    auto list = can.CreateNotifyList();
    for (const auto& [cls, address] : expected) {
      // One mailbox for each expected node, matching its class and address with command 0, so the
      // wait ends as soon as each of them has answered.
      can.SubscribeInList(list.get(), kProbeAnswerMask, device::CANReplyID(cls, static_cast<std::uint32_t>(address), 0));
    }
    TCANFrame probe = Frame(device::kCANProbeWord);
    EXPECT_EQ(can.Send(&probe, 1), 0);
    std::vector<TCANFrame> answers(expected.size() + 1);
    EXPECT_EQ(list->WaitAllFrames(answers.data(), kAnswerWait), 0);
    can.FreeNotifyList(std::move(list));
    std::set<NodeId> seen;
    TCANFrame f;
    // A zero time-out drains only what has already arrived; frames still in flight after the wait
    // are not counted.
    while (everything->WaitFrames(&f, 1, 0) == 0) {
      const std::uint32_t id = Id(f);
      if (KnownClass(device::CANClassOf(id)) && (id & 0x1FFu) == 0) {
        // A node that answers twice is counted once, since seen is a set.
        seen.insert({device::CANClassOf(id), static_cast<int>(device::CANAddressOf(id))});
      }
    }
    can.Unsubscribe(everything);
    return seen;
  }

  // Counts only probe records with the given outcome; kNone counts the probes answered normally.
  static int CountProbes(const std::vector<SimCANRequestRecord>& log, SimCANFaultKind fault) {
    return static_cast<int>(
        std::count_if(log.begin(), log.end(), [&](const auto& r) { return r.probe && r.fault == fault; }));
  }
  // The last request of a command in a node's log, once it is there.
  SimCANRequestRecord Logged(sim::SimCANNode& node, int command) {
    // Returned default-constructed when the wait fails, after the EXPECT has reported the failure.
    SimCANRequestRecord found;
    EXPECT_TRUE(node.WaitForLog(
        [&](const auto& log) {
          // Searching from the end gives the latest record when the command was asked more than
          // once.
          for (auto it = log.rbegin(); it != log.rend(); ++it) {
            if (!it->probe && it->command == command) {
              found = *it;
              return true;
            }
          }
          return false;
        },
        kAnswerWait))
        << node.Name() << " command 0x" << std::hex << command;
    return found;
  }

  // Bundles the modules sent to their hosts, from the wire log.
  std::vector<WireMessage> BundlesFromDevice() {
    std::vector<WireMessage> out;
    for (auto& m : MessagesFromDevice()) {
      // Both the plain and the stamped bundle codes count as bundles.
      if (m.code == sim::kCodeCANBundle || m.code == sim::kCodeCANBundleStamped) out.push_back(m);
    }
    return out;
  }

  std::map<std::uint16_t, std::unique_ptr<TCAN>> cans_;
};

// --- discovery probe ---------------------------------------------------------

constexpr std::string_view kNetwork = R"({
  "modules": [{"name": "primary", "product_id": "0x502"}],
  "can_buses": [{
    "name": "can", "gateways": ["primary"],
    "nodes": [
      {"name": "secondary", "class": "0xC2", "address": 1},
      {"name": "ignition", "class": "0xC3", "address": 3},
      {"name": "o2", "class": "0xD0", "address": 0},
      {"name": "display", "class": "0xF6", "address": 0}
    ]
  }]
})";

// Probe waits for all four answers, and equality also shows that no unexpected node was caught.
TEST_F(SimCANTest, ProbeSeesEveryNodeAndNotOneToldToMissIt) {
  StartJson(kNetwork);
  TCAN& can = Can();
  const std::set<NodeId> all = {{kSecondary, 1}, {kIgnition, 3}, {kOxa2, 0}, {kPallo, 0}};
  EXPECT_EQ(Probe(can, all), all);

  // On the bus each answer is the class and address alone, from its node.
  const std::map<std::string, std::uint32_t> answers = {{"secondary", sim::CANIdentifier(kSecondary, 1, 0)},
                                                        {"ignition", sim::CANIdentifier(kIgnition, 3, 0)},
                                                        {"o2", sim::CANIdentifier(kOxa2, 0, 0)},
                                                        {"display", sim::CANIdentifier(kPallo, 0, 0)}};
  // The bus traffic records each frame with its sender, so the answers are checked at their source
  // as well as at the host.
  const auto traffic = Bus().Traffic();
  for (const auto& [name, identifier] : answers) {
    SCOPED_TRACE(name);
    EXPECT_TRUE(std::any_of(traffic.begin(), traffic.end(), [&](const auto& e) {
      return e.sender == name && e.frame.identifier == identifier && e.frame.dlc == 0;
    }));
    const auto log = Node(name).Log();
    ASSERT_FALSE(log.empty());
    EXPECT_TRUE(log.front().probe);
    EXPECT_EQ(log.front().name, "Probe");
    EXPECT_EQ(log.front().via, "primary");
    EXPECT_TRUE(log.front().answered);
  }

  // The ignition module misses the next two probes, then answers again.
  Node("ignition").AddFault(SimCANFault::MissProbes(2));
  std::set<NodeId> without = all;
  without.erase({kIgnition, 3});
  for (int i = 1; i <= 2; ++i) {
    SCOPED_TRACE(i);
    const std::set<NodeId> seen = Probe(can, without);
    // Probe waits only for the nodes that answer, so here the test waits until the ignition node
    // has logged its i-th missed probe; otherwise the next round could start before the node
    // handled this one.
    ASSERT_TRUE(Node("ignition").WaitForLog(
        [&](const auto& log) { return CountProbes(log, SimCANFaultKind::kMissProbe) == i; }, kAnswerWait));
    EXPECT_EQ(seen, without);
  }
  EXPECT_EQ(Probe(can, all), all);
}

TEST_F(SimCANTest, NodeMissingProbesAtRandomAnswersTheOthers) {
  StartJson(kNetwork);
  TCAN& can = Can();
  sim::SimCANNode& secondary = Node("secondary");
  // With a 0.5 chance per probe, all 16 probes end up answered, or all missed, with a chance of
  // only 2 in 65536, so the bounds below hold on nearly every run.
  secondary.AddFault(SimCANFault::MissProbesAtRandom(0.5));
  // Subscribed before the first probe, so every answer the secondary gives during the whole loop
  // is kept.
  TCANNotify* answers = can.Subscribe(kProbeAnswerMask, device::CANReplyID(kSecondary, 1, 0));

  constexpr int kProbes = 16;
  const std::set<NodeId> others = {{kIgnition, 3}, {kOxa2, 0}, {kPallo, 0}};
  for (int i = 1; i <= kProbes; ++i) {
    Probe(can, others);
    // The secondary is not among the nodes Probe waits for, so each round waits here until its log
    // holds i probes, answered or missed.
    ASSERT_TRUE(secondary.WaitForLog(
        [&](const auto& log) {
          return CountProbes(log, SimCANFaultKind::kNone) + CountProbes(log, SimCANFaultKind::kMissProbe) == i;
        },
        kAnswerWait));
  }
  const int answered = CountProbes(secondary.Log(), SimCANFaultKind::kNone);
  EXPECT_GT(answered, 0);
  EXPECT_LT(answered, kProbes);
  std::vector<TCANFrame> got(kProbes);
  // Takes exactly as many frames as the log counts answered probes.
  EXPECT_EQ(answers->WaitFrames(got.data(), answered, kAnswerWait), 0);
  EXPECT_EQ(answers->HasFrames(1), -1);  // one answer for each probe it took, no more
  can.Unsubscribe(answers);
}

// --- wideband live frames --------------------------------------------------------

TEST_F(SimCANTest, LiveFramesArriveUnaskedAtTheirPeriod) {
  StartJson(R"({
    "modules": [{"name": "primary"}],
    "can_buses": [{
      "gateways": ["primary"], "stamped": true, "stamp_origin": 1000,
      "nodes": [
        {"name": "o2", "class": "0xD0", "address": 2,
         "live": {"lambda": 1000, "analog": 1023, "rpm_ticks": 7500, "flags": 5}},
        {"name": "dual", "class": "0xD2", "address": 1, "live_period_ms": 40,
         "live": {"lambda1": 1000, "lambda2": 32769, "flags1": 1, "flags2": 0}}
      ]
    }]
  })");
  TCAN& can = Can();
  struct Case {
    std::string node;
    std::uint32_t cls;
    int address;
    std::uint32_t period;
    Bytes data;
  };
  // The expected data are the live fields as 16-bit values, low byte first, in file order: o2's
  // 1000, 1023, 7500 and 5 become E8 03, FF 03, 4C 1D and 05 00, and dual's 32769 becomes 01 80.
  // o2 gets the default period of 100 ms.
  const Case cases[] = {
      {"o2", kOxa2, 2, 100, {0xE8, 0x03, 0xFF, 0x03, 0x4C, 0x1D, 0x05, 0x00}},  // default period
      {"dual", kDualOxa2, 1, 40, {0xE8, 0x03, 0x01, 0x80, 0x00, 0x00, 0x01, 0x00}},
  };
  std::vector<TCANNotify*> boxes;
  for (const Case& c : cases) {
    // Both mailboxes are opened before any wait, so no early live frame of either node is lost
    // while the other node is awaited.
    boxes.push_back(can.Subscribe(device::kCANReplyMask, device::CANReplyID(c.cls, c.address, 0x2B)));
  }
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.node);
    TCANFrame frames[4];
    ASSERT_EQ(boxes[i]->WaitFrames(frames, 4, kAnswerWait), 0);
    for (int k = 0; k < 4; ++k) {
      EXPECT_EQ(Id(frames[k]), device::CANReplyID(c.cls, c.address, 0x2B));
      EXPECT_EQ(Data(frames[k]), c.data);
      // Stamped by the gateway in milliseconds from its origin: a period
      // at least between two frames.
      EXPECT_GE(Stamp(frames[k]), 1000u + c.period);
      if (k > 0) {
        EXPECT_GE(Stamp(frames[k]) - Stamp(frames[k - 1]), c.period) << k;
      }
    }
    // At least four, since frames may keep coming after the wait.
    EXPECT_GE(Node(c.node).LiveFramesSent(), 4);
    EXPECT_TRUE(Node(c.node).Log().empty());  // nobody asked
    can.Unsubscribe(boxes[i]);
  }
  const auto traffic = Bus().Traffic();
  // The live frames reached the host without any request appearing on the bus.
  EXPECT_TRUE(std::none_of(traffic.begin(), traffic.end(), [](const auto& e) { return e.from_host; }));
  const auto bundles = BundlesFromDevice();
  ASSERT_FALSE(bundles.empty());
  // Every bundle carries the same code on this stamped bus.
  EXPECT_TRUE(std::all_of(bundles.begin(), bundles.end(), [](const auto& m) { return m.code == 0x2103; }));
}

// --- the command set of the fuel and ignition nodes --------------------------------

constexpr std::string_view kFuelNodes = R"({
  "modules": [
    {"name": "primary", "product_id": "0x502"},
    {"name": "secondary", "product_id": "0x504", "usb": false, "firmware_version": "0x02030405",
     "channels": {"28": 1250, "113": -125, "143": 29},
     "error_log": {"count": 2, "entries": [{"code": 125, "severity": 1, "time_ms": 1500},
                                           {"code": 7, "severity": 2, "time_ms": 99}]},
     "strict": {"commit_requires_prepare": true, "map_write_bracketed": true}}
  ],
  "can_buses": [{
    "name": "can", "gateways": ["primary"],
    "nodes": [
      {"name": "secondary", "class": "0xC2", "address": 1, "module": "secondary"},
      {"name": "ignition", "class": "0xC3", "address": 3}
    ]
  }]
})";

// Each test of this fixture starts the fuel scenario: the secondary is off USB, reached only
// through the primary's bus, and has strict commit and map-write rules.
class SimCANFuelTest : public SimCANTest {
 protected:
  void SetUp() override { StartJson(kFuelNodes); }
  sim::SimModule& Secondary() { return ModuleNamed("secondary"); }
};

TEST_F(SimCANFuelTest, CommitPairAndMapWriteBracketAreAcknowledged) {
  TCAN& can = Can();
  // Gives the reply identifier, or 0 when no reply came, so one comparison also checks the
  // acknowledge bit.
  const auto reply = [&](int command) {
    const auto r = Ask1(can, kSecondary, 1, command);
    return r.empty() ? 0u : Id(r[0]);
  };
  // Refused: the commit was not prepared; nothing is committed.
  EXPECT_EQ(reply(0x34), device::CANReplyID(kSecondary, 1, 0x34));
  EXPECT_EQ(Secondary().CommitCount(), 0);
  EXPECT_TRUE(Logged(Node("secondary"), 0x34).refused);

  // 0x33 prepares the commit; after it, 0x34 is acknowledged and counted once.
  EXPECT_EQ(reply(0x33), device::CANReplyID(kSecondary, 1, 0x33) | kAck);
  EXPECT_EQ(reply(0x34), device::CANReplyID(kSecondary, 1, 0x34) | kAck);
  EXPECT_EQ(Secondary().CommitCount(), 1);
  // 0x31 opens the map write and 0x32 closes it, as MapWriteOpen shows.
  EXPECT_EQ(reply(0x31), device::CANReplyID(kSecondary, 1, 0x31) | kAck);
  EXPECT_TRUE(Secondary().MapWriteOpen());
  EXPECT_EQ(reply(0x32), device::CANReplyID(kSecondary, 1, 0x32) | kAck);
  EXPECT_FALSE(Secondary().MapWriteOpen());
  EXPECT_EQ(Logged(Node("secondary"), 0x32).name, "EndMapWrite");
}

TEST_F(SimCANFuelTest, FirmwareVersionAndHardwareInformation) {
  TCAN& can = Can();
  struct Case {
    std::uint32_t cls;
    int address;
    std::string module;
    Bytes version;
  };
  // The version bytes are firmware_version 0x02030405 taken lowest byte first and padded to eight
  // bytes.
  const Case cases[] = {
      {kSecondary, 1, "secondary", {0x05, 0x04, 0x03, 0x02, 0, 0, 0, 0}},
      {kIgnition, 3, "ignition", {0x04, 0x03, 0x02, 0x01, 0, 0, 0, 0}},  // the default version
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.module);
    const auto version = Ask1(can, c.cls, c.address, 0x30);
    ASSERT_EQ(version.size(), 1u);
    EXPECT_EQ(Id(version[0]), device::CANReplyID(c.cls, c.address, 0x30) | kAck);
    EXPECT_EQ(Data(version[0]), c.version);

    std::vector<TCANFrame> info;
    // Four commands, one 8-byte frame each, joined in command order, give the module's 32 bytes of
    // hardware information.
    ASSERT_EQ(AskAll(can, c.cls, c.address, {0x110, 0x111, 0x112, 0x113}, info), 0);
    Bytes joined;
    for (const auto& f : info) {
      EXPECT_EQ(Dlc(f), 8);
      const Bytes d = Data(f);
      joined.insert(joined.end(), d.begin(), d.end());
    }
    const auto expected = ModuleNamed(c.module).HardwareInfo();
    EXPECT_EQ(joined, Bytes(expected.begin(), expected.end()));
  }
}

TEST_F(SimCANFuelTest, MemoryAndFlashReadsComeInFramesOfEight) {
  TCAN& can = Can();
  // 20 bytes of memory: frames of 8, 8 and 4, each acknowledged.
  const auto memory = Ask(can, kSecondary, 1, 0x102, {Head(0x6800, 20)}, 3);
  ASSERT_EQ(memory.size(), 3u);
  Bytes joined;
  const int lengths[] = {8, 8, 4};
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(Id(memory[i]), device::CANReplyID(kSecondary, 1, 0x102) | kAck);
    EXPECT_EQ(Dlc(memory[i]), lengths[i]);
    const Bytes d = Data(memory[i]);
    joined.insert(joined.end(), d.begin(), d.end());
  }
  EXPECT_EQ(joined, Secondary().ReadMemory(0x6800, 20));
  // The log keeps the decoded request, with its address and length, and counts how many frames
  // answered it.
  const SimCANRequestRecord read = Logged(Node("secondary"), 0x102);
  EXPECT_EQ(read.name, "ReadMemory");
  EXPECT_EQ(read.address, 0x6800);
  EXPECT_EQ(read.length, 20);
  EXPECT_EQ(read.replies, 3);

  // A whole chunk of flash: 32 frames, forwarded in bundles of four.
  Transport().ClearWireLog();
  const auto flash = Ask(can, kSecondary, 1, 0x103, {Head(0x5000, 256)}, 32);
  ASSERT_EQ(flash.size(), 32u);
  joined.clear();
  for (const auto& f : flash) {
    const Bytes d = Data(f);
    joined.insert(joined.end(), d.begin(), d.end());
  }
  EXPECT_EQ(joined, Secondary().ReadFlash(0x5000, 256));
  const auto bundles = BundlesFromDevice();
  // 32 frames in bundles of four make 8 bundles; 52 payload bytes for four frames works out to 13
  // bytes per frame.
  ASSERT_EQ(bundles.size(), 8u);
  for (const auto& b : bundles) EXPECT_EQ(b.payload.size(), 52u);

  // Outside memory: refused with one frame without the acknowledge bit.
  const auto refused = Ask1(can, kSecondary, 1, 0x102, Head(0xFFF0, 32));
  ASSERT_EQ(refused.size(), 1u);
  // The reply identifier lacks kAck, which marks the refusal.
  EXPECT_EQ(Id(refused[0]), device::CANReplyID(kSecondary, 1, 0x102));
  EXPECT_TRUE(Logged(Node("secondary"), 0x102).refused);
}

TEST_F(SimCANFuelTest, MemoryWriteContinuesWhereTheLastFrameEnded) {
  TCAN& can = Can();
  // 0x104 sets the write position, and its reply echoes the address.
  const auto start = Ask1(can, kSecondary, 1, 0x104, Le32(0x6900));
  ASSERT_EQ(start.size(), 1u);
  EXPECT_EQ(Id(start[0]), device::CANReplyID(kSecondary, 1, 0x104) | kAck);
  EXPECT_EQ(Data(start[0]), Le32(0x6900));

  // Ten bytes in two frames sent together; each reply echoes the address
  // just past what is written so far.
  const Bytes data = Pattern(10, 0x31);
  const auto written = Ask(can, kSecondary, 1, 0x106, {Bytes(data.begin(), data.begin() + 8), Bytes(data.begin() + 8, data.end())}, 2);
  ASSERT_EQ(written.size(), 2u);
  EXPECT_EQ(Id(written[0]), device::CANReplyID(kSecondary, 1, 0x106) | kAck);
  // The first frame writes 8 bytes from 0x6900, so its echo is 0x6908; the second frame writes 2
  // more, giving 0x690A.
  EXPECT_EQ(Data(written[0]), Le32(0x6908));
  EXPECT_EQ(Data(written[1]), Le32(0x690A));
  EXPECT_EQ(Secondary().ReadMemory(0x6900, 10), data);
  const auto log = Node("secondary").Log();
  std::vector<std::pair<std::int64_t, int>> writes;
  for (const auto& r : log) {
    if (r.command == 0x106) writes.push_back({r.address, r.length});
  }
  // The log keeps one record for each request frame, each starting at the position the one before
  // it left.
  EXPECT_EQ(writes, (std::vector<std::pair<std::int64_t, int>>{{0x6900, 8}, {0x6908, 2}}));

  // Into the map outside a map write: refused, nothing written, the
  // position kept; inside the bracket it goes through.
  const Bytes before = Secondary().ReadMemory(0x6000, 1);
  ASSERT_EQ(Ask1(can, kSecondary, 1, 0x104, Le32(0x6000)).size(), 1u);
  // A one-byte write at 0x6000; the refused reply still echoes the unchanged position.
  auto refused = Ask1(can, kSecondary, 1, 0x106, {0x5A});
  ASSERT_EQ(refused.size(), 1u);
  EXPECT_EQ(Id(refused[0]), device::CANReplyID(kSecondary, 1, 0x106));
  EXPECT_EQ(Data(refused[0]), Le32(0x6000));
  EXPECT_EQ(Secondary().ReadMemory(0x6000, 1), before);
  // 0x31 opens the map-write bracket, after which the same byte is accepted.
  ASSERT_EQ(Ask1(can, kSecondary, 1, 0x31).size(), 1u);
  const auto accepted = Ask1(can, kSecondary, 1, 0x106, {0x5A});
  ASSERT_EQ(accepted.size(), 1u);
  EXPECT_EQ(Id(accepted[0]), device::CANReplyID(kSecondary, 1, 0x106) | kAck);
  EXPECT_EQ(Secondary().ReadMemory(0x6000, 1), Bytes{0x5A});
}

TEST_F(SimCANFuelTest, ChannelDataComesOneFramePerChannel) {
  TCAN& can = Can();
  // Ten ids in two request frames; 255 is no channel of the module and gets
  // no frame.
  const Bytes ids = {28, 113, 143, 1, 2, 3, 4, 27, 117, 255};
  // Eight ids fill the first frame and two the second; nine replies are awaited because 255 gets
  // none.
  const auto replies = Ask(can, kSecondary, 1, 0x21, {Bytes(ids.begin(), ids.begin() + 8), Bytes(ids.begin() + 8, ids.end())}, 9);
  ASSERT_EQ(replies.size(), 9u);
  const auto& types = sim::ModuleChannelTypes(0x504);
  // The scenario's channel values at each channel's raw size, low byte first: 1250 is E2 04, -125
  // is 83 FF, and 29 is 1D 00 00 00.
  const std::map<int, Bytes> values = {{28, {0xE2, 0x04}}, {113, {0x83, 0xFF}}, {143, {0x1D, 0, 0, 0}}};
  for (std::size_t i = 0; i < replies.size(); ++i) {
    const int id = ids[i];
    SCOPED_TRACE(id);
    const Bytes d = Data(replies[i]);
    ASSERT_FALSE(d.empty());
    EXPECT_EQ(d[0], id);
    // Each reply is the channel id followed by its value, at the raw size given by the module's
    // type table.
    EXPECT_EQ(static_cast<int>(d.size()), 1 + sim::RawTypeSize(types.at(id)));
    if (values.count(id)) {
      EXPECT_EQ(Bytes(d.begin() + 1, d.end()), values.at(id));
    }
  }
  const auto log = Node("secondary").Log();
  // There are two records, one for each request frame; the second frame got a reply for 117 only.
  ASSERT_EQ(log.size(), 2u);
  EXPECT_EQ(log[0].channels, std::vector<int>(ids.begin(), ids.begin() + 8));
  EXPECT_EQ(log[0].replies, 8);
  EXPECT_EQ(log[1].channels, (std::vector<int>{117, 255}));
  EXPECT_EQ(log[1].replies, 1);
}

TEST_F(SimCANFuelTest, ErrorLogComesInSixFrames) {
  TCAN& can = Can();
  std::vector<TCANFrame> frames;
  // Six commands read the error log: the count comes first, then one frame for each entry, then
  // zero frames for the unused slots.
  ASSERT_EQ(AskAll(can, kSecondary, 1, {0x115, 0x116, 0x117, 0x118, 0x119, 0x11A}, frames), 0);
  for (const auto& f : frames) EXPECT_TRUE(Id(f) & kAck);
  EXPECT_EQ(Data(frames[0]), Le32(2));
  // Each entry packs the code with the severity shifted to bit 30, followed by the time in
  // milliseconds: code 125 with severity 1 becomes 125 | 1<<30, then 1500.
  Bytes first = Le32(125u | (1u << 30));
  Add32(first, 1500);
  EXPECT_EQ(Data(frames[1]), first);
  Bytes second = Le32(7u | (2u << 30));
  Add32(second, 99);
  EXPECT_EQ(Data(frames[2]), second);
  for (int i = 3; i < 6; ++i) EXPECT_EQ(Data(frames[i]), Bytes(8, 0)) << i;
}

// --- wideband and display nodes -----------------------------------------------------

TEST_F(SimCANTest, WidebandNodesAnswerTheirReadsAndTheDisplayOnlyTheProbe) {
  // o2 gets setup bytes and a two-point calibration, dual gets ten version bytes, and the display
  // gets nothing of its own.
  StartJson(R"({
    "modules": [{"name": "primary"}],
    "can_buses": [{
      "gateways": ["primary"],
      "nodes": [
        {"name": "o2", "class": "0xD0", "address": 3, "setup": "01 02 03 04 05 06 04 08",
         "tps_calibration": [[120, 0], [880, 1000]]},
        {"name": "dual", "class": "0xD2", "address": 0, "version": "02 07 00 00 00 00 00 00 01 05"},
        {"name": "display", "class": "0xF6", "address": 0}
      ]
    }]
  })");
  TCAN& can = Can();
  struct Case {
    std::string node;
    std::uint32_t cls;
    int address;
    std::array<std::uint8_t, 64> version;
  };
  std::array<std::uint8_t, 64> dual_version{};
  dual_version[0] = 2;
  dual_version[1] = 7;
  dual_version[8] = 1;
  dual_version[9] = 5;
  // o2 gives no version, so it answers with the default; dual's ten bytes fill the start of the
  // 64, and the rest stay zero.
  const Case cases[] = {{"o2", kOxa2, 3, sim::DefaultVersionInfo()}, {"dual", kDualOxa2, 0, dual_version}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.node);
    Bytes version;
    // The 64-byte version comes in eight parts, one for each command from 0x08 to 0x0F.
    for (int part = 0; part < 8; ++part) {
      const auto r = Ask1(can, c.cls, c.address, 0x08 + part);
      ASSERT_EQ(r.size(), 1u) << part;
      EXPECT_EQ(Dlc(r[0]), 8);
      const Bytes d = Data(r[0]);
      version.insert(version.end(), d.begin(), d.end());
    }
    EXPECT_EQ(version, Bytes(c.version.begin(), c.version.end()));
    // Command 0x0A is part 2, as its logged name shows.
    EXPECT_EQ(Logged(Node(c.node), 0x0A).name, "VersionPart 2");
  }
  const auto setup = Ask1(can, kOxa2, 3, 0x2F);
  ASSERT_EQ(setup.size(), 1u);
  EXPECT_EQ(Data(setup[0]), (Bytes{1, 2, 3, 4, 5, 6, 4, 8}));
  const auto point1 = Ask1(can, kOxa2, 3, 0x3D);
  const auto point2 = Ask1(can, kOxa2, 3, 0x3E);
  ASSERT_EQ(point1.size(), 1u);
  ASSERT_EQ(point2.size(), 1u);
  // Each calibration point comes back as two 16-bit values, low byte first: 880 is 70 03 and 1000
  // is E8 03.
  EXPECT_EQ(Data(point1[0]), (Bytes{120, 0, 0, 0}));
  EXPECT_EQ(Data(point2[0]), (Bytes{0x70, 0x03, 0xE8, 0x03}));

  // The display takes the request and says nothing.
  TCANNotify* box = can.Subscribe(device::kCANReplyMask, device::CANReplyID(kPallo, 0, 0x30));
  TCANFrame request = Frame(device::CANRequestWord(kPallo, 0, 0x30));
  ASSERT_EQ(can.Send(&request, 1), 0);
  // Logged waits until the display has taken the request, so the mailbox wait below only has to
  // show that no answer follows.
  const SimCANRequestRecord taken = Logged(Node("display"), 0x30);
  EXPECT_FALSE(taken.answered);
  TCANFrame none;
  EXPECT_EQ(box->WaitFrames(&none, 1, kCANTimeout), -1);
  can.Unsubscribe(box);
  // The display still answers the probe.
  EXPECT_EQ(Probe(can, {{kPallo, 0}}).count({kPallo, 0}), 1u);
}

// --- one module on USB and on the bus ----------------------------------------------

TEST_F(SimCANTest, ModuleOnUSBAndOnTheBusSharesOneState) {
  StartJson(R"({
    "modules": [{"name": "primary", "product_id": "0x502"},
                {"name": "secondary", "product_id": "0x504"}],
    "can_buses": [{"gateways": ["primary"],
                   "nodes": [{"class": "0xC2", "address": 1, "module": "secondary"}]}]
  })");
  TCAN& can = Can(0x502);
  device::TUSB& usb = Link(0x504);

  // Written over CAN, read over USB.
  ASSERT_EQ(Ask1(can, kSecondary, 1, 0x104, Le32(0x6A00)).size(), 1u);
  ASSERT_EQ(Ask1(can, kSecondary, 1, 0x106, {1, 2, 3, 4}).size(), 1u);
  // The USB read payload is a leading 0 byte followed by the four bytes written over CAN.
  const Exchange read = Request(usb, sim::kCodeReadMemory, Head(0x6A00, 4));
  ASSERT_EQ(read.result, 0);
  EXPECT_EQ(read.payload, (Bytes{0, 1, 2, 3, 4}));

  // Written over USB, read over CAN.
  ASSERT_EQ(Request(usb, sim::kCodeWriteMemory, WithData(Head(0x6A10, 3), {9, 8, 7})).payload, Bytes{0});
  const auto back = Ask1(can, kSecondary, 1, 0x102, Head(0x6A10, 3));
  ASSERT_EQ(back.size(), 1u);
  EXPECT_EQ(Data(back[0]), (Bytes{9, 8, 7}));

  // In its boot loader the module is off the bus.
  ASSERT_EQ(Request(usb, sim::kCodeRequestBootApplication).payload, Bytes{0});
  // The switch to the boot loader takes time, so the test waits for the module state before
  // probing.
  ASSERT_TRUE(ModuleNamed("secondary").WaitForState(sim::SimModuleState::kBootLoader, kAnswerWait));
  sim::SimCANNode& node = Bus().Node(0);
  node.ClearLog();
  TCANNotify* answers = can.Subscribe(kProbeAnswerMask, device::CANReplyID(kSecondary, 1, 0));
  TCANFrame probe = Frame(device::kCANProbeWord);
  ASSERT_EQ(can.Send(&probe, 1), 0);
  // The node logs the probe but does not answer it.
  ASSERT_TRUE(node.WaitForLog([](const auto& log) { return !log.empty(); }, kAnswerWait));
  EXPECT_FALSE(node.Log().front().answered);
  TCANFrame none;
  EXPECT_EQ(answers->WaitFrames(&none, 1, kCANTimeout), -1);
  can.Unsubscribe(answers);
}

TEST_F(SimCANTest, EveryGatewayHostHearsTheBusButNotItself) {
  StartJson(R"({
    "modules": [{"name": "primary", "product_id": "0x502"},
                {"name": "secondary", "product_id": "0x504"}],
    "can_buses": [{"gateways": ["primary", "secondary"],
                   "nodes": [{"class": "0xC0", "address": 0, "module": "primary"},
                             {"class": "0xC2", "address": 1, "module": "secondary"},
                             {"name": "o2", "class": "0xD0", "address": 0}]}]
  })");
  TCAN& first = Can(0x502);
  TCAN& second = Can(0x504);
  // Mask 0x1FFFFFFF with identifier 0 matches only identifier 0, which the check below shows to be
  // the probe word.
  TCANNotify* overheard = second.Subscribe(0x1FFFFFFFu, 0);  // a probe word sent by another host

  // The first host's probe is answered by the secondary and o2; the primary node, which sits on
  // this host's own module, does not reach it.
  EXPECT_EQ(Probe(first, {{kSecondary, 1}, {kOxa2, 0}}), (std::set<NodeId>{{kSecondary, 1}, {kOxa2, 0}}));
  TCANFrame f;
  EXPECT_EQ(overheard->WaitFrames(&f, 1, kAnswerWait), 0);
  EXPECT_EQ(Id(f), device::kCANProbeWord);
  second.Unsubscribe(overheard);

  // Seen from the second host, the primary node answers and the secondary does not.
  EXPECT_EQ(Probe(second, {{kPrimary, 0}, {kOxa2, 0}}), (std::set<NodeId>{{kPrimary, 0}, {kOxa2, 0}}));

  // A frame put on the bus from elsewhere reaches both hosts, and a request
  // among them is answered to both.
  TCANNotify* at_first = first.Subscribe(device::kCANReplyMask, device::CANReplyID(kSecondary, 1, 0x30));
  TCANNotify* at_second = second.Subscribe(device::kCANReplyMask, device::CANReplyID(kSecondary, 1, 0x30));
  // Inject puts a request on the bus under a sender name that is not one of the gateways.
  Bus().Inject(sim::SimCANFrame::Make(sim::kCANRequestBit | sim::CANIdentifier(kSecondary, 1, 0x30)), "tester");
  TCANFrame seen[2];
  ASSERT_EQ(at_first->WaitFrames(seen, 2, kAnswerWait), 0);  // the request, then the reply
  EXPECT_EQ(Id(seen[0]), device::CANRequestWord(kSecondary, 1, 0x30));
  EXPECT_EQ(Id(seen[1]), device::CANReplyID(kSecondary, 1, 0x30) | kAck);
  ASSERT_EQ(at_second->WaitFrames(seen, 1, kAnswerWait), 0);  // the secondary never hears itself
  EXPECT_EQ(Id(seen[0]), device::CANRequestWord(kSecondary, 1, 0x30));
  first.Unsubscribe(at_first);
  second.Unsubscribe(at_second);
  // The node logs the injected sender as the source of the request.
  EXPECT_EQ(Bus().FindNode("secondary")->Log().back().via, "tester");
}

// --- CAN faults on the wire ----------------------------------------------------------

TEST_F(SimCANFuelTest, MissingFrameOfAReply) {
  TCAN& can = Can();
  sim::SimCANNode& node = Node("secondary");
  // A missing frame on 0x112 drops its only reply, so the joint wait for four replies returns -254
  // after kCANTimeout.
  node.AddFault(SimCANFault::Make(SimCANFaultKind::kMissingFrame, 0x112));
  std::vector<TCANFrame> info;
  EXPECT_EQ(AskAll(can, kSecondary, 1, {0x110, 0x111, 0x112, 0x113}, info, kCANTimeout), -254);
  const SimCANRequestRecord missing = Logged(node, 0x112);
  EXPECT_EQ(missing.fault, SimCANFaultKind::kMissingFrame);
  EXPECT_EQ(missing.replies, 0);
  // The other commands are still answered.
  EXPECT_EQ(Logged(node, 0x113).replies, 1);

  // The middle frame of a memory chunk.
  // The middle frame of a memory chunk: a wait for three frames fails; the
  // other two arrive.
  node.AddFault(SimCANFault::Make(SimCANFaultKind::kMissingFrame, 0x102, 1, -1, 1));
  TCANNotify* box = can.Subscribe(device::kCANReplyMask, device::CANReplyID(kSecondary, 1, 0x102));
  // Two mailboxes on the same reply: one waits for all three frames and must fail, while the other
  // collects the two frames that did come.
  TCANNotify* seen = can.Subscribe(device::kCANReplyMask, device::CANReplyID(kSecondary, 1, 0x102));
  TCANFrame request = Frame(device::CANRequestWord(kSecondary, 1, 0x102), Head(0x6800, 20));
  ASSERT_EQ(can.Send(&request, 1), 0);
  TCANFrame frames[3];
  EXPECT_EQ(box->WaitFrames(frames, 3, kCANTimeout), -1);
  ASSERT_EQ(seen->WaitFrames(frames, 2, kAnswerWait), 0);
  EXPECT_EQ(Dlc(frames[0]), 8);
  EXPECT_EQ(Dlc(frames[1]), 4);  // the last
  // The surviving last frame holds bytes 16 to 19 of the read, which start at 0x6800 + 16 =
  // 0x6810.
  EXPECT_EQ(Data(frames[1]), Secondary().ReadMemory(0x6810, 4));
  can.Unsubscribe(box);
  can.Unsubscribe(seen);
}

TEST_F(SimCANFuelTest, WrongDataLengthNoAcknowledgeAndWrongEchoedAddress) {
  TCAN& can = Can();
  sim::SimCANNode& node = Node("secondary");
  struct Case {
    SimCANFault fault;
    int command;
    std::vector<Bytes> request;
    // Per reply frame: the dlc, and whether it is acknowledged.
    std::vector<std::pair<int, bool>> replies;
    Bytes first_data;  // the first reply's data when not empty
  };
  // Each case clears the previous fault first, and the reply pattern shows which frame the fault
  // hit: in the third case, only the middle of 8, 8 and 4 becomes 7. In the last case, two bytes
  // written at 0x6900 would echo 0x6902; the fault adds its value 8, giving 0x690A.
  const Case cases[] = {
      {SimCANFault::Make(SimCANFaultKind::kWrongLength, 0x30, 1, 7), 0x30, {{}}, {{7, true}}, {}},
      {SimCANFault::Make(SimCANFaultKind::kWrongLength, 0x111), 0x111, {{}}, {{7, true}}, {}},
      {SimCANFault::Make(SimCANFaultKind::kWrongLength, 0x102, 1, 7, 1), 0x102, {Head(0x6800, 20)},
       {{8, true}, {7, true}, {4, true}}, {}},
      {SimCANFault::Make(SimCANFaultKind::kNoAck, 0x33), 0x33, {{}}, {{0, false}}, {}},
      {SimCANFault::Make(SimCANFaultKind::kNoAck, 0x102, 1, -1, 2), 0x102, {Head(0x6800, 20)},
       {{8, true}, {8, true}, {4, false}}, {}},
      {SimCANFault::Make(SimCANFaultKind::kWrongAddress, 0x104), 0x104, {Le32(0x6900)}, {{4, true}}, Le32(0x6901)},
      {SimCANFault::Make(SimCANFaultKind::kWrongAddress, 0x106, 1, 8), 0x106, {{1, 2}}, {{4, true}}, Le32(0x6900 + 2 + 8)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(sim::CANFaultKindName(c.fault.kind)) + " on 0x" + std::to_string(c.command));
    node.ClearFaults();
    node.AddFault(c.fault);
    const auto replies = Ask(can, kSecondary, 1, c.command, c.request, static_cast<int>(c.replies.size()));
    ASSERT_EQ(replies.size(), c.replies.size());
    for (std::size_t i = 0; i < replies.size(); ++i) {
      EXPECT_EQ(Dlc(replies[i]), c.replies[i].first) << i;
      EXPECT_EQ((Id(replies[i]) & kAck) != 0, c.replies[i].second) << i;
      // Apart from the acknowledge bit, each reply keeps the identifier of the command asked.
      EXPECT_EQ(Id(replies[i]) & ~kAck, device::CANReplyID(kSecondary, 1, c.command)) << i;
    }
    if (!c.first_data.empty()) {
      EXPECT_EQ(Data(replies[0]), c.first_data);
    }
    EXPECT_EQ(Logged(node, c.command).fault, c.fault.kind);
  }
}

TEST_F(SimCANFuelTest, FramesOfChannelsNotAskedForComeFirst) {
  TCAN& can = Can();
  sim::SimCANNode& node = Node("secondary");
  struct Case {
    int value;
    int foreign;
    Bytes foreign_data;
  };
  const Case cases[] = {{143, 143, {0x1D, 0, 0, 0}}, {-1, 1, {0}}};  // default: the table's first id not asked
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    node.AddFault(SimCANFault::Make(SimCANFaultKind::kForeignChannel, 0x21, 1, c.value));
    // Two channels are asked, so three frames come: the foreign one first, then 28 and 113 in
    // order.
    const auto replies = Ask(can, kSecondary, 1, 0x21, {{28, 113}}, 3);
    ASSERT_EQ(replies.size(), 3u);
    Bytes expected{static_cast<std::uint8_t>(c.foreign)};
    expected.insert(expected.end(), c.foreign_data.begin(), c.foreign_data.end());
    EXPECT_EQ(Data(replies[0]), expected);
    EXPECT_EQ(Data(replies[1])[0], 28);
    EXPECT_EQ(Data(replies[2])[0], 113);
    EXPECT_EQ(Logged(node, 0x21).fault, SimCANFaultKind::kForeignChannel);
  }
}

TEST_F(SimCANFuelTest, TruncatedBundleLosesItsLastFrameOnly) {
  TCAN& can = Can();
  // Added to the bus rather than the node, so it acts on the bundle that carries the reply to
  // 0x113.
  SimCANFault cut = SimCANFault::Make(SimCANFaultKind::kTruncatedBundle, 0x113);
  Bus().AddFault(cut);
  TCANNotify* everything = can.Subscribe(0, 0);
  Transport().ClearWireLog();

  // The four replies travel in one bundle of 52 bytes, which arrives one
  // byte short: the first three frames are delivered, nothing of the fourth.
  std::vector<TCANFrame> info;
  EXPECT_EQ(AskAll(can, kSecondary, 1, {0x110, 0x111, 0x112, 0x113}, info, kCANTimeout), -254);
  TCANFrame got[3];
  ASSERT_EQ(everything->WaitFrames(got, 3, kAnswerWait), 0);
  // Nothing of the fourth frame arrives late either.
  EXPECT_EQ(everything->HasFrames(1), -1);
  // The request's short wait may end before a busy machine has sent the
  // bundle; its frames have come, so it is on the wire now.
  const auto bundles = BundlesFromDevice();
  ASSERT_EQ(bundles.size(), 1u);
  // 52 bytes less the one cut off.
  EXPECT_EQ(bundles[0].payload.size(), 51u);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(Id(got[i]), device::CANReplyID(kSecondary, 1, 0x110 + static_cast<std::uint32_t>(i)) | kAck);
    EXPECT_EQ(Dlc(got[i]), 8);
  }
  can.Unsubscribe(everything);
}

TEST_F(SimCANFuelTest, BundleFloodReachesTheHostAndTheLinkSurvives) {
  TCAN& can = Can();
  constexpr int kCopies = 60;
  // The flood fault on 0x30 makes the gateway send the bundle of that reply kCopies more times.
  Bus().AddFault(SimCANFault::Make(SimCANFaultKind::kBundleFlood, 0x30, 1, kCopies));
  Transport().ClearWireLog();
  TCANNotify* copies = can.Subscribe(device::kCANReplyMask, device::CANReplyID(kSecondary, 1, 0x30));

  ASSERT_EQ(Ask1(can, kSecondary, 1, 0x30).size(), 1u);
  // Waits for at least 61 messages from the device on the wire: the reply's bundle and its 60
  // copies.
  ASSERT_TRUE(Transport().WaitForWire(
      [](const auto& log) {
        return std::count_if(log.begin(), log.end(), [](const auto& e) {
                 return e.direction == platform::SimWireEntry::Direction::kFromDevice;
               }) >= kCopies + 1;
      },
      kAnswerWait));
  const auto bundles = BundlesFromDevice();
  ASSERT_EQ(bundles.size(), static_cast<std::size_t>(kCopies + 1));
  for (const auto& b : bundles) EXPECT_EQ(b.payload, bundles[0].payload);
  EXPECT_EQ(Bus().BundlesSent(), kCopies + 1);
  TCANFrame f;
  // This mailbox was open before the request, so it holds at least one frame of the reply.
  ASSERT_EQ(copies->WaitFrames(&f, 1, kAnswerWait), 0);
  EXPECT_EQ(Id(f), device::CANReplyID(kSecondary, 1, 0x30) | kAck);
  can.Unsubscribe(copies);

  // Once it has passed, requests are answered as before.
  const auto after = Ask1(can, kSecondary, 1, 0x30);
  ASSERT_EQ(after.size(), 1u);
  // The same version bytes as before the flood, taken from firmware_version 0x02030405.
  EXPECT_EQ(Data(after[0]), (Bytes{0x05, 0x04, 0x03, 0x02, 0, 0, 0, 0}));
}

}  // namespace
