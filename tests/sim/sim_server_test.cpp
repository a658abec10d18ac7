/*
 * Tests an in-process sim::SimServer that serves a two-module SimWorld on a Unix socket in a
 * temporary folder, reached by SimSocketBackend clients, RawClient byte frames and the device
 * drivers. The fixture adds modules to the world before starting the server, and clears the global
 * HID backend before destroying the server. The tests cover the socket file's permissions and
 * ownership, input fanned out to every handle, unplug, replug and power cycle, the per-handle
 * report limit, server loss and restart, malformed frames, control requests, idle exit and
 * discovery of a network scenario.
 */
#include "sim/sim_server.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <fstream>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "device/discovery/device_manager.h"
#include "device/records/kor5_records.h"
#include "device/drivers/kor5_usb.h"
#include "device/link/usb.h"
#include "platform/main_thread.h"
#include "platform/sim_socket_backend.h"
#include "sim/sim_scenario.h"
#include "sim/sim_world.h"
#include "sim_server_test_support.h"
#include "tests/tools/test_wait.h"

namespace {

using nlohmann::json;
using platform::HidReadResult;
using platform::HidReport;
using platform::SimSocketBackend;
using sim_server_test::Bytes;
using sim_server_test::RawClient;
using sim_server_test::TempFolder;
namespace proto = platform::sim_socket;

using Clock = std::chrono::steady_clock;
// Milliseconds as a double, so reads that end quickly still show fractions.
double MsSince(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

sim::SimModuleConfig Module(std::string name, std::uint16_t product_id) {
  sim::SimModuleConfig config;
  config.name = std::move(name);
  config.product_id = product_id;
  return config;
}

// A report with a marker in its first data byte.
HidReport Marked(std::uint8_t marker) {
  HidReport report{};
  report[1] = marker;
  return report;
}

class SimServerTest : public ::testing::Test {
 protected:
  // Modules have to be in the world before StartServer, since clients enumerate them from the
  // server.
  void SetUp() override {
    ASSERT_FALSE(folder_.Path().empty());
    world_.AddModule(Module("primary", 0x502));
    world_.AddModule(Module("ignition", 0x505));
    StartServer();
  }
  // The global backend is cleared first, in case a test left it set, and then the server stops as
  // it is destroyed.
  void TearDown() override {
    platform::SetHidBackend(nullptr);
    server_.reset();
  }

  // socket_path is always overwritten, so callers only set the other options.
  void StartServer(sim::SimServerOptions options = {}) {
    options.socket_path = Socket();
    server_ = std::make_unique<sim::SimServer>(world_, options);
    std::string error;
    ASSERT_TRUE(server_->Start(&error)) << error;
  }

  std::string Socket() const { return folder_.File("sim.sock"); }
  // Asks the world's in-process transport, not a client. It therefore still answers while the
  // server is stopped, which the server-loss test relies on.
  std::string PathOf(std::uint16_t product_id) const {
    for (const auto& d : world_.Transport()->Enumerate()) {
      if (d.product_id == product_id) return d.path;
    }
    return {};
  }
  // Sends the JSON text. A missing answer is flagged and becomes a null json, on which ["ok"]
  // compares unequal to true.
  json Control(SimSocketBackend& client, const json& request) {
    const auto answer = client.Control(request.dump());
    EXPECT_TRUE(answer.has_value());
    return answer ? json::parse(*answer) : json();
  }

  TempFolder folder_;
  sim::SimWorld world_;
  std::unique_ptr<sim::SimServer> server_;
};

// --- the socket -------------------------------------------------------------

TEST_F(SimServerTest, SocketIsTheUsersAloneAndHasOneServer) {
  struct stat info {};
  ASSERT_EQ(stat(Socket().c_str(), &info), 0);
  EXPECT_TRUE(S_ISSOCK(info.st_mode));
  // Only the owner may read and write the socket.
  EXPECT_EQ(info.st_mode & 0777, 0600u);

  // A live server keeps its path.
  sim::SimWorld other;
  // A second server with another world on the same path is refused while the first still answers
  // there.
  sim::SimServer second(other, {Socket(), false});
  std::string error;
  EXPECT_FALSE(second.Start(&error));
  EXPECT_NE(error.find("already serves"), std::string::npos) << error;
  SimSocketBackend client(Socket());
  EXPECT_EQ(client.Enumerate().size(), 2u);
  // A second Start on a running server is refused without disturbing it; the next line checks that
  // it still serves.
  EXPECT_FALSE(server_->Start());  // started twice: refused, and it goes on serving
  EXPECT_EQ(SimSocketBackend(Socket()).Enumerate().size(), 2u);

  server_->Stop();
  EXPECT_NE(stat(Socket().c_str(), &info), 0) << "the socket stays after the server ended";
}

TEST_F(SimServerTest, StaleSocketIsReplacedAndOtherFilesAreLeft) {
  server_.reset();
  // A socket file whose server has gone.
  {
    // Bound but never listening, and closed at once: a socket file that no server accepts on.
    // Start has to treat it as stale and replace it.
    const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strcpy(address.sun_path, Socket().c_str());
    ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
    close(fd);
  }
  StartServer();
  SimSocketBackend client(Socket());
  EXPECT_EQ(client.Enumerate().size(), 2u);
  server_.reset();

  // Something that is not a socket is not the server's to remove.
  { std::ofstream(Socket()) << "notes"; }
  sim::SimServer server(world_, {Socket(), false});
  std::string error;
  EXPECT_FALSE(server.Start(&error));
  EXPECT_NE(error.find("not a socket"), std::string::npos) << error;
  std::ifstream kept(Socket());
  std::string text;
  kept >> text;
  EXPECT_EQ(text, "notes");
}

// --- the client backend keeps the in-process transport's semantics ----------

TEST_F(SimServerTest, InputReachesEveryHandleOfItsDeviceInEveryClient) {
  SimSocketBackend first(Socket());
  SimSocketBackend second(Socket());
  const auto listed = first.Enumerate();
  ASSERT_EQ(listed.size(), 2u);
  const auto other = second.Enumerate();
  ASSERT_EQ(other.size(), 2u);
  for (std::size_t i = 0; i < listed.size(); ++i) {
    EXPECT_EQ(listed[i].path, other[i].path);
    EXPECT_EQ(listed[i].product_id, other[i].product_id);
    // Both clients list the same devices in the same order, each with the same vendor id.
    EXPECT_EQ(listed[i].vendor_id, 0x10B6);
  }

  const std::string primary = PathOf(0x502);
  auto a1 = first.Open(primary);
  auto a2 = first.Open(primary);
  auto b = second.Open(primary);
  auto ignition = second.Open(PathOf(0x505));
  // A handle straight on the in-process transport, next to the socket clients.
  auto local = world_.Transport()->Open(primary);
  ASSERT_TRUE(a1 && a2 && b && ignition && local);
  EXPECT_EQ(b->ProductId(), 0x502);
  // An unknown path yields no handle.
  EXPECT_EQ(first.Open("sim:hid:none"), nullptr);

  // One input report has to arrive exactly once on each of the four primary handles, across both
  // clients and in process. The ignition handle gets nothing, and b's second read times out, so no
  // copy was delivered.
  world_.Find("primary")->Device()->SendInput(Marked(0x5A));
  for (platform::HidHandle* h : {a1.get(), a2.get(), b.get(), local.get()}) {
    HidReport report{};
    ASSERT_EQ(h->Read(report, 5000), HidReadResult::kReport);
    EXPECT_EQ(report, Marked(0x5A));
  }
  HidReport report{};
  EXPECT_EQ(ignition->Read(report, 50), HidReadResult::kTimeout);
  // Nothing else came.
  EXPECT_EQ(b->Read(report, 50), HidReadResult::kTimeout);
}

TEST_F(SimServerTest, UnplugFailsEveryHandleAtOnceAndWritesReportIt) {
  SimSocketBackend first(Socket());
  SimSocketBackend second(Socket());
  const std::string primary = PathOf(0x502);
  auto a = first.Open(primary);
  auto b = second.Open(primary);
  ASSERT_TRUE(a && b);
  // Writes succeed before the unplug, so the later failure is due to it.
  EXPECT_TRUE(a->Write(Marked(1)));

  // Both reads block on their own threads with a 60 s time-out. The unplug must end them with
  // kError well before that.
  std::vector<std::future<std::pair<HidReadResult, double>>> reads;
  for (platform::HidHandle* h : {a.get(), b.get()}) {
    reads.push_back(std::async(std::launch::async, [h] {
      HidReport report{};
      const auto start = Clock::now();
      const HidReadResult r = h->Read(report, 60000);
      return std::make_pair(r, MsSince(start));
    }));
  }
  EXPECT_EQ(Control(first, {{"request", "unplug"}, {"module", "primary"}})["ok"], true);
  for (auto& read : reads) {
    const auto [result, ms] = read.get();
    EXPECT_EQ(result, HidReadResult::kError);
    EXPECT_LT(ms, 30000);
  }
  EXPECT_FALSE(a->Write(Marked(2)));
  // Only the ignition module is still listed.
  EXPECT_EQ(first.Enumerate().size(), 1u);

  // Plugged again: a new handle works, the old ones stay dead.
  EXPECT_EQ(Control(second, {{"request", "replug"}, {"module", "primary"}})["ok"], true);
  auto again = first.Open(primary);
  ASSERT_TRUE(again);
  EXPECT_TRUE(again->Write(Marked(3)));
  HidReport report{};
  // With a time-out of 0, the old handle fails at once instead of reporting that nothing is
  // waiting.
  EXPECT_EQ(b->Read(report, 0), HidReadResult::kError);

  // A power cycle: the device leaves at once and comes back after the off
  // time, here in its application (the ignition module stays listed).
  const json cycled = Control(second, {{"request", "power_cycle"}, {"module", "primary"}, {"off_ms", 200}});
  EXPECT_EQ(cycled["ok"], true) << cycled.dump();
  EXPECT_EQ(first.Enumerate().size(), 1u);
  ASSERT_TRUE(world_.Find("primary")->WaitForState(sim::SimModuleState::kApplication, test_tools::kExpectedWithinMs));
  EXPECT_EQ(first.Enumerate().size(), 2u);
  EXPECT_EQ(Control(second, {{"request", "power_cycle"}, {"module", "primary"}, {"off_ms", -1}})["ok"], false);
}

TEST_F(SimServerTest, AHandleHoldsAtMost1024UnreadReports) {
  SimSocketBackend client(Socket());
  auto handle = client.Open(PathOf(0x505));
  ASSERT_TRUE(handle);
  const auto device = world_.Find("ignition")->Device();
  // In steps the server's own handle never drops one; a control round trip
  // after the last step leaves every report in the client.
  std::uint64_t sent = server_->InputReportsSent();
  for (int step = 0; step < 15; ++step) {
    // 15 steps of 100 give 1500 reports. Waiting after each step keeps the server's own handle
    // from dropping any, so any loss happens in the client.
    for (int i = 0; i < 100; ++i) device->SendInput(Marked(static_cast<std::uint8_t>(step * 100 + i)));
    sent += 100;
    ASSERT_TRUE(server_->WaitForInputSent(sent, test_tools::kExpectedWithinMs));
  }
  Control(client, {{"request", "modules"}});

  HidReport report{};
  int count = 0;
  // Reads with a time-out of 0 drain the queue without waiting. The markers wrap at 256 just as
  // the cast of count does, which shows the handle kept the oldest 1024 in order and dropped the
  // later 476.
  while (handle->Read(report, 0) == HidReadResult::kReport) {
    EXPECT_EQ(report[1], static_cast<std::uint8_t>(count));
    ++count;
  }
  EXPECT_EQ(count, 1024);
}

TEST_F(SimServerTest, ServerLossFailsEveryHandleAndListsNothingUntilOneIsBack) {
  SimSocketBackend client(Socket());
  auto handle = client.Open(PathOf(0x502));
  ASSERT_TRUE(handle);
  auto read = std::async(std::launch::async, [&] {
    HidReport report{};
    const auto start = Clock::now();
    const HidReadResult r = handle->Read(report, 60000);
    return std::make_pair(r, MsSince(start));
  });
  // Stop ends the blocked read with kError, and afterwards the client lists nothing and opens
  // nothing.
  server_->Stop();
  const auto [result, ms] = read.get();
  EXPECT_EQ(result, HidReadResult::kError);
  EXPECT_LT(ms, 30000);
  EXPECT_FALSE(handle->Write(Marked(1)));
  EXPECT_TRUE(client.Enumerate().empty());
  EXPECT_EQ(client.Open(PathOf(0x502)), nullptr);

  // A new server on the same path: the same client object serves again on its next call, while
  // handles from before the loss stay dead.
  StartServer();
  EXPECT_EQ(client.Enumerate().size(), 2u);
  auto fresh = client.Open(PathOf(0x502));
  ASSERT_TRUE(fresh);
  EXPECT_TRUE(fresh->Write(Marked(1)));
  HidReport report{};
  EXPECT_EQ(handle->Read(report, 0), HidReadResult::kError);
}

// --- the server trusts nothing ----------------------------------------------

TEST_F(SimServerTest, EachMalformedFrameClosesOnlyItsOwnConnection) {
  SimSocketBackend good(Socket());
  // The empty deleter lets the global backend point at the stack object good without owning it. It
  // is cleared at the end, before good is destroyed.
  platform::SetHidBackend(std::shared_ptr<platform::HidBackend>(&good, [](platform::HidBackend*) {}));
  device::TUSB usb(0x502);
  ASSERT_TRUE(usb.Open());
  device::TKor5USB driver(&usb);

  RawClient owner(Socket());
  ASSERT_TRUE(owner.Greet());
  // The owner's handle is the target of the cases that use another client's handle.
  const std::uint32_t owned = owner.Open(PathOf(0x505));
  ASSERT_NE(owned, 0u);

  struct Case {
    const char* name;
    bool greet;
    Bytes bytes;
    bool end_writing;  // the client stops sending after the bytes
  };
  // Built by a different RawClient but naming the owner's handle number.
  Bytes write_of_other = RawClient(Socket()).WriteFrame(owned);
  Bytes short_write = sim_server_test::Frame(proto::kWrite, Bytes(10, 0));
  Bytes huge_length = {0xFF, 0xFF, 0xFF, 0x7F, proto::kControl};
  Bytes zero_length = {0, 0, 0, 0};
  // Cut to 20 bytes. EndWriting then gives the server end-of-input in the middle of a frame.
  Bytes truncated = RawClient(Socket()).WriteFrame(1);
  truncated.resize(20);
  Bytes close_other = sim_server_test::Frame(proto::kClose, {static_cast<std::uint8_t>(owned), 0, 0, 0});
  Bytes unknown_handle = RawClient(Socket()).WriteFrame(0x7FFFFFF0);
  const std::vector<Case> cases = {
      {"unknown type", true, sim_server_test::Frame(0x42, {1, 2, 3}), false},
      {"zero length", true, zero_length, false},
      {"length beyond the limit", true, huge_length, false},
      {"length wrong for the type", true, short_write, false},
      {"truncated frame", true, truncated, true},
      {"write to another client's handle", true, write_of_other, false},
      {"close of another client's handle", true, close_other, false},
      {"handle never given", true, unknown_handle, false},
      {"request before the greeting", false, sim_server_test::Frame(proto::kEnumerate, {1, 0, 0, 0}), false},
      {"greeting of another protocol", false, sim_server_test::Frame(proto::kHello, {'X', 'X', 'X', 'X', 1, 0}),
       false},
  };
  // Each case uses a fresh connection, and the server must close it. After each one, the driver's
  // link and the owner must still work: the owner's write tagged 77 gets its write reply carrying
  // the same tag.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RawClient bad(Socket());
    ASSERT_TRUE(bad.Connected());
    if (c.greet) {
      ASSERT_TRUE(bad.Greet());
    }
    ASSERT_TRUE(bad.Send(c.bytes));
    if (c.end_writing) bad.EndWriting();
    EXPECT_TRUE(bad.ClosedByServer());

    // The other clients go on: the link through the backend, and the owner
    // of the handle.
    device::TFirmwareVersion version;
    EXPECT_EQ(driver.ReadFirmwareVersion(version.Data()), 0);
    ASSERT_TRUE(owner.Send(owner.WriteFrame(owned, 77)));
    std::uint8_t type = 0;
    Bytes body;
    ASSERT_EQ(owner.Receive(type, body), proto::ReceiveResult::kFrame);
    EXPECT_EQ(type, proto::kWriteReply);
    EXPECT_EQ(body, (Bytes{77, 0, 0, 0, 1}));
  }
  platform::SetHidBackend(nullptr);
}

// A program that uses the simulator reaches the shared one when
// MERROW_SIM_SOCKET names it, and builds its own modules otherwise.
TEST_F(SimServerTest, ProgramSimulatorFollowsTheSocketVariable) {
  // The variable is unset right after the call, so the second call below builds its own world.
  setenv("MERROW_SIM_SOCKET", Socket().c_str(), 1);
  auto world = sim::StartProgramSimulator();
  unsetenv("MERROW_SIM_SOCKET");
  // With the socket named, no world is built, and a "sim-socket" backend is installed that lists
  // the server's two modules.
  EXPECT_EQ(world, nullptr);
  auto backend = platform::GetHidBackend();
  ASSERT_NE(backend, nullptr);
  EXPECT_EQ(backend->Name(), "sim-socket");
  EXPECT_EQ(backend->Enumerate().size(), 2u);
  platform::SetHidBackend(nullptr);

  world = sim::StartProgramSimulator();
  ASSERT_NE(world, nullptr);
  // Without the variable, the new world's transport becomes the global backend.
  EXPECT_EQ(platform::GetHidBackend(), world->Transport());
  platform::SetHidBackend(nullptr);
}

// --- control requests ---------------------------------------------------------

TEST_F(SimServerTest, ControlRequestsReachTheModules) {
  SimSocketBackend client(Socket());
  platform::SetHidBackend(std::shared_ptr<platform::HidBackend>(&client, [](platform::HidBackend*) {}));
  device::TUSB usb(0x502);
  ASSERT_TRUE(usb.Open());
  device::TKor5USB driver(&usb);
  sim::SimModule& primary = *world_.Find("primary");

  // A fault as a scenario writes it.
  json answer = Control(client, {{"request", "fault"},
                                 {"module", "primary"},
                                 {"fault", {{"kind", "status"}, {"code", "0x3"}, {"value", 3}}}});
  EXPECT_EQ(answer["ok"], true) << answer.dump();
  Bytes back(16);
  EXPECT_EQ(driver.ReadMemory(0x6000, back.data(), 16), -2);
  EXPECT_EQ(driver.ReadMemory(0x6000, back.data(), 16), 0);  // the fault applied once

  answer = Control(client, {{"request", "log"}, {"module", "primary"}});
  ASSERT_EQ(answer["ok"], true);
  // One log entry for each read: the faulted one with status 3, then a normal one with status 0.
  ASSERT_EQ(answer["log"].size(), 2u);
  EXPECT_EQ(answer["log"][0]["code"], 3);
  EXPECT_EQ(answer["log"][0]["address"], 0x6000);
  EXPECT_EQ(answer["log"][0]["status"], 3);
  EXPECT_EQ(answer["log"][0]["fault"], "status");
  EXPECT_EQ(answer["log"][1]["status"], 0);

  // Memory written through the link reads back through the control request.
  const Bytes data = {0x11, 0x22, 0x33, 0xA4};
  ASSERT_EQ(driver.WriteMemory(0x6900, data.data(), 4), 0);
  answer = Control(client, {{"request", "memory"}, {"module", "primary"}, {"address", "0x6900"}, {"length", 4}});
  // The bytes come back as uppercase hex separated by spaces. The address is accepted as a string
  // here and as a number in the flash request.
  EXPECT_EQ(answer["bytes"], "11 22 33 A4");
  // Written straight into the world's module, bypassing the link.
  primary.WriteFlash(0x7CFFE, {0x01, 0x02});
  answer = Control(client, {{"request", "flash"}, {"module", "primary"}, {"address", 0x7CFFE}, {"length", 2}});
  EXPECT_EQ(answer["bytes"], "01 02");

  // Requests that cannot be carried out are refused with a reason, and the
  // connection stays.
  const std::vector<json> refused = {
      {{"request", "memory"}, {"module", "primary"}, {"address", 0xFFFF}, {"length", 2}},
      {{"request", "flash"}, {"module", "primary"}, {"address", -1}, {"length", 2}},
      {{"request", "memory"}, {"module", "primary"}, {"address", 0}, {"length", 0}},
      {{"request", "memory"}, {"module", "primary"}, {"address", 0}, {"length", "0x100000000"}},
      {{"request", "log"}, {"module", "nobody"}},
      {{"request", "fault"}, {"module", "primary"}, {"fault", {{"kind", "melt"}}}},
      {{"request", "explode"}, {"module", "primary"}},
      {"not an object"},
  };
  // Each refusal carries ok false and an error string. The read at the end shows the connection
  // and the link survived them all.
  for (const json& r : refused) {
    answer = Control(client, r);
    EXPECT_EQ(answer["ok"], false) << r.dump();
    EXPECT_TRUE(answer["error"].is_string());
  }
  // Text that is not valid JSON still gets an answer, not a dropped connection.
  const auto garbage = client.Control("{\"request\": \xff");
  ASSERT_TRUE(garbage.has_value());
  EXPECT_EQ(json::parse(*garbage)["ok"], false);
  EXPECT_EQ(driver.ReadMemory(0x6000, back.data(), 16), 0);
  platform::SetHidBackend(nullptr);
}

// exit_when_idle with a grace period after the last program leaves, and a limit on how long to
// wait for the first program.
sim::SimServerOptions IdleOptions(int grace_ms, int first_program_ms = 60000) {
  sim::SimServerOptions options;
  options.exit_when_idle = true;
  options.idle_grace_ms = grace_ms;
  options.first_program_ms = first_program_ms;
  return options;
}

TEST_F(SimServerTest, ExitWhenIdleEndsOnceTheLastProgramHasGone) {
  server_.reset();
  StartServer(IdleOptions(100));
  {
    // A control client is no program: the server waits for the first one.
    SimSocketBackend control(Socket());
    // A client that only sends control requests does not count as a program, so the idle clock has
    // not started.
    EXPECT_EQ(Control(control, {{"request", "modules"}})["modules"].size(), 2u);
  }
  EXPECT_FALSE(server_->WaitUntilEnded(500)) << "ended before its first program came";
  {
    auto first = std::make_unique<SimSocketBackend>(Socket());
    SimSocketBackend second(Socket());
    ASSERT_EQ(first->Enumerate().size(), 2u);
    ASSERT_EQ(second.Enumerate().size(), 2u);
    auto handle = first->Open(PathOf(0x502));
    ASSERT_TRUE(handle);
    handle.reset();
    first.reset();
    // second is still connected, so the server must stay. It ends only after second goes out of
    // scope and the 100 ms grace has passed.
    EXPECT_FALSE(server_->WaitUntilEnded(500)) << "ended while a client was there";
  }
  EXPECT_TRUE(server_->WaitUntilEnded(30000));
}

TEST_F(SimServerTest, ExitWhenIdleServesAProgramThatComesStraightBack) {
  server_.reset();
  StartServer(IdleOptions(30000));
  // A temporary client: it enumerates and disconnects. The 30 s grace has to keep the server up
  // for the next program.
  SimSocketBackend(Socket()).Enumerate();  // a program that comes and goes
  EXPECT_FALSE(server_->WaitUntilEnded(300)) << "ended within its grace";
  SimSocketBackend again(Socket());
  EXPECT_EQ(again.Enumerate().size(), 2u);
}

TEST_F(SimServerTest, ExitWhenIdleEndsWhenNoProgramComes) {
  server_.reset();
  // No program ever comes; the server gives up after first_program_ms of 100.
  StartServer(IdleOptions(10, 100));
  EXPECT_TRUE(server_->WaitUntilEnded(30000));
}

// The scenario for trying both programs together: discovery through the
// socket finds the primary on USB and the secondary and the ignition module
// behind it on CAN.
TEST(SimServerScenarioTest, NetworkScenarioIsFoundThroughTheSocket) {
  TempFolder folder;
  // The scenario file from the source tree has a CAN bus named "can".
  sim::SimWorld world(sim::SimScenario::FromFile(MERROW_SOURCE_DIR "/sim/scenarios/network.json"));
  ASSERT_NE(world.FindCANBus("can"), nullptr);
  sim::SimServer server(world, {folder.File("sim.sock"), false});
  ASSERT_TRUE(server.Start());
  platform::SetHidBackend(std::make_shared<SimSocketBackend>(server.SocketPath()));
  {
    platform::ScopedQueueExecutor executor;
    device::TDevManager manager;
    std::vector<int> kinds;
    // Up to three discovery passes, stopping early once the sorted kinds are {1, 2, 3}. Modules
    // behind the CAN bus may need a later pass.
    for (int pass = 0; pass < 3 && kinds != std::vector<int>{1, 2, 3}; ++pass) {
      ASSERT_EQ(manager.Enumerate(), 0);
      ASSERT_TRUE(executor->ProcessUntil([&] { return !manager.Running(); }, 30000));
      kinds.clear();
      auto& ids = manager.ModuleIDs();
      ids.Lock();
      for (int i = 0; i < ids.Count(); ++i) kinds.push_back(static_cast<int>(ids.Get(i)->Kind()));
      ids.Unlock();
      std::sort(kinds.begin(), kinds.end());  // the list is in display-name order
    }
    EXPECT_EQ(kinds, (std::vector<int>{1, 2, 3}));
    // Looks the module up by kind alone, over any interface. It must have been found over CAN as
    // number 3.
    const auto* ignition = manager.GetDeviceID(
        device::TDeviceID(nullptr, 0, device::TDeviceInterface::kAny, device::TDeviceKind::kIgnition));
    ASSERT_NE(ignition, nullptr);
    EXPECT_EQ(ignition->Interface(), device::TDeviceInterface::kCAN);
    EXPECT_EQ(ignition->Number(), 3);
    // Pending work runs while the manager and the executor still exist, before they leave scope.
    executor->ProcessPending();
  }
  platform::SetHidBackend(nullptr);
}

}  // namespace
