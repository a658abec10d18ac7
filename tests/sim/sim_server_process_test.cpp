// Two processes on one shared simulator: this test and sim_server_peer, with
// sim_server running as a third.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <future>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "device/records/kor5_records.h"
#include "device/drivers/kor5_usb.h"
#include "device/link/usb.h"
#include "platform/hid_backend.h"
#include "platform/sim_socket_backend.h"
#include "sim_server_test_support.h"
#include "tests/tools/child_process.h"

namespace {

using platform::HidReadResult;
using platform::HidReport;
using sim_server_test::TempFolder;
using test_tools::Child;
using test_tools::Clock;
using test_tools::MsSince;

// Each test runs three processes on one simulator: a sim_server child on a socket in a temporary
// folder with a one-module scenario, this process as a client through SimSocketBackend, and a
// sim_server_peer child that reaches the same socket through MERROW_SIM_SOCKET.
class SimServerProcessTest : public ::testing::Test {
 protected:
  // The order matters: the server has to be listening before this backend or the peer connects by
  // path. server_options_ is set by a subclass constructor, which runs before SetUp.
  void SetUp() override {
    ASSERT_FALSE(folder_.Path().empty());
    socket_ = folder_.File("sim.sock");
    const std::string scenario = folder_.File("scenario.json");
    std::ofstream(scenario) << R"({"modules": [{"name": "primary", "product_id": "0x502"}]})";
    std::vector<std::string> args{SIM_SERVER_PROGRAM, "--socket", socket_, "--scenario", scenario};
    // Empty for this fixture; SimServerIdleProcessTest adds "--exit-when-idle" here.
    args.insert(args.end(), server_options_.begin(), server_options_.end());
    server_ = std::make_unique<Child>(args, std::vector<std::string>{});
    // Line() blocks until the server's first output line. Waiting for "ready <socket>" makes sure
    // the socket is bound before any client tries it.
    ASSERT_EQ(server_->Line(), "ready " + socket_);

    backend_ = std::make_shared<platform::SimSocketBackend>(socket_);
    platform::SetHidBackend(backend_);
    // The peer's environment holds only MERROW_SIM_SOCKET, so its StartProgramSimulator picks the
    // shared simulator instead of building its own modules.
    peer_ = std::make_unique<Child>(std::vector<std::string>{SIM_SERVER_PEER},
                                    std::vector<std::string>{"MERROW_SIM_SOCKET=" + socket_});
  }

  // Drivers and links are dropped before the backend they talk through. The peer must exit with
  // status 0 within 10 s after "quit". The server gets SIGTERM only if a test has neither killed
  // it nor reaped it, and it must then remove its socket file.
  void TearDown() override {
    drivers_.clear();
    links_.clear();
    platform::SetHidBackend(nullptr);
    backend_.reset();
    // It is null after the idle test, which reaps the peer itself.
    if (peer_) {
      peer_->Send("quit");
      EXPECT_TRUE(peer_->Reap(10000)) << "the peer did not end: a thread is left waiting";
      EXPECT_TRUE(WIFEXITED(peer_->Status()) && WEXITSTATUS(peer_->Status()) == 0) << peer_->Status();
    }
    if (server_ && server_->Pid() > 0 && !server_killed_) {
      kill(server_->Pid(), SIGTERM);
      EXPECT_TRUE(server_->Reap(10000));
      EXPECT_TRUE(WIFEXITED(server_->Status()) && WEXITSTATUS(server_->Status()) == 0) << server_->Status();
      struct stat info {};
      EXPECT_NE(stat(socket_.c_str(), &info), 0) << "the socket stays after SIGTERM";
    }
  }

  // Keeps one opened TUSB per product id and reuses it, so two calls with 0x502 share a link. Each
  // call makes a new TKor5USB, kept in drivers_ so the returned reference stays valid until
  // TearDown.
  device::TKor5USB& Driver(std::uint16_t product_id) {
    auto& link = links_[product_id];
    if (!link) {
      link = std::make_unique<device::TUSB>(product_id);
      EXPECT_TRUE(link->Open());
    }
    drivers_.push_back(std::make_unique<device::TKor5USB>(link.get()));
    return *drivers_.back();
  }

  // Asks this process's backend at the time of the call. The answer is empty while the module is
  // unplugged or the server is gone.
  std::string PrimaryPath() {
    for (const auto& d : backend_->Enumerate()) {
      if (d.product_id == 0x502) return d.path;
    }
    return {};
  }

  // `sim_server --control ...`: its exit status and its answer.
  std::pair<int, std::string> Control(const std::vector<std::string>& request) {
    std::vector<std::string> args = {SIM_SERVER_PROGRAM, "--control", "--socket", socket_};
    args.insert(args.end(), request.begin(), request.end());
    Child control(args, {});
    // One answer line, waited for up to 10 s. The exit status becomes -1 when the child did not
    // exit normally, for example after a signal.
    const std::string answer = control.Line(10000);
    EXPECT_TRUE(control.Reap(10000));
    return {WIFEXITED(control.Status()) ? WEXITSTATUS(control.Status()) : -1, answer};
  }

  // Starts a read with a long time-out in both processes.
  std::future<std::pair<HidReadResult, double>> ReadInBoth(platform::HidHandle& mine) {
    // The peer's command is only sent here. Its answer is read later by ExpectBothReadsFailed, so
    // both reads block at the same time.
    peer_->Send("read-hid 60000");
    // mine is captured by reference, so the caller's handle must outlive the future.
    return std::async(std::launch::async, [&mine] {
      HidReport report{};
      const auto start = Clock::now();
      const HidReadResult result = mine.Read(report, 60000);
      return std::make_pair(result, MsSince(start));
    });
  }

  // Both reads ended with an error, well before their time-out.
  void ExpectBothReadsFailed(std::future<std::pair<HidReadResult, double>>& mine) {
    // The 60 s time-out against the 30 s bound shows that the read was ended by the event and did
    // not simply run out.
    const auto [result, ms] = mine.get();
    EXPECT_EQ(result, HidReadResult::kError);
    EXPECT_LT(ms, 30000);
    // The peer answers "error MS". peer_ms stays -1 when no number follows, and EXPECT_GE then
    // fails.
    std::istringstream peer(peer_->Line());
    std::string what;
    double peer_ms = -1;
    peer >> what >> peer_ms;
    EXPECT_EQ(what, "error");
    EXPECT_GE(peer_ms, 0);
    EXPECT_LT(peer_ms, 30000);
  }

  // Extra sim_server arguments, appended in SetUp.
  std::vector<std::string> server_options_;
  TempFolder folder_;
  std::string socket_;
  std::unique_ptr<Child> server_;
  // Set once a test sends SIGKILL, so TearDown neither signals the server again nor expects its
  // socket file to be gone.
  bool server_killed_ = false;
  std::shared_ptr<platform::SimSocketBackend> backend_;
  std::unique_ptr<Child> peer_;
  std::map<std::uint16_t, std::unique_ptr<device::TUSB>> links_;
  std::vector<std::unique_ptr<device::TKor5USB>> drivers_;
};

TEST_F(SimServerProcessTest, BothProcessesReachTheSameModules) {
  // The same devices.
  std::string listed = "devices";
  const auto devices = backend_->Enumerate();
  for (const auto& d : devices) listed += " " + d.path;
  ASSERT_EQ(devices.size(), 1u);
  // listed is "devices" followed by " PATH", so substr(7) keeps " PATH". The peer must answer
  // "devices 1 PATH", naming the same path this process sees.
  EXPECT_EQ(peer_->Ask("list"), "devices 1" + listed.substr(7));

  // What one writes through its link the other reads back, both ways.
  device::TKor5USB& driver = Driver(0x502);
  // The peer reads its arguments as hex ("502", "6900") and prints bytes with std::hex, so these
  // come back as lowercase "12 34 56 78 9a".
  const std::vector<std::uint8_t> mine = {0x12, 0x34, 0x56, 0x78, 0x9A};
  ASSERT_EQ(driver.WriteMemory(0x6900, mine.data(), 5), 0);
  EXPECT_EQ(peer_->Ask("read-memory 502 6900 5"), "result 0 12 34 56 78 9a");
  EXPECT_EQ(peer_->Ask("write-memory 502 6a00 de ad be ef"), "result 0");
  std::vector<std::uint8_t> back(4);
  ASSERT_EQ(driver.ReadMemory(0x6A00, back.data(), 4), 0);
  EXPECT_EQ(back, (std::vector<std::uint8_t>{0xDE, 0xAD, 0xBE, 0xEF}));

  // The reply to this process's request also reaches the other's handle.
  ASSERT_EQ(peer_->Ask("open-hid " + devices[0].path), "ok");
  device::TFirmwareVersion version;
  ASSERT_EQ(driver.ReadFirmwareVersion(version.Data()), 0);
  const std::string reply = peer_->Ask("read-hid 5000");
  // rfind(..., 0) is a prefix test; the milliseconds after the code vary.
  EXPECT_EQ(reply.rfind("report 235 ", 0), 0u) << reply;  // code 0x00EB
}

// The lists of kinds a run of "pass-until" answers reported, after those
// already seen, leaving out empty lists and repeats: what discovery went
// through, whatever the passes happened to catch in between.
void AddSeen(std::vector<std::string>& seen, const std::string& answer) {
  // Example: with seen {"[1]"}, the answer "seen [1];[];[4]" adds only "[4]". The repeat and the
  // empty list are both skipped.
  ASSERT_EQ(answer.rfind("seen ", 0), 0u) << answer;
  std::istringstream lists(answer.substr(5));
  std::string list;
  while (std::getline(lists, list, ';')) {
    if (list != "[]" && (seen.empty() || seen.back() != list)) seen.push_back(list);
  }
}

TEST_F(SimServerProcessTest, BootRoundTripOfOneIsSeenByTheOthersDiscovery) {
  std::vector<std::string> seen;
  AddSeen(seen, peer_->Ask("pass-until 1 5000"));
  ASSERT_EQ(seen, std::vector<std::string>{"[1]"});
  // The boot request goes through this process's link. Only the peer's discovery is watched for
  // the change.
  ASSERT_EQ(Driver(0x502).RequestBootApplication(), 0);
  AddSeen(seen, peer_->Ask("pass-until 4 10000"));
  ASSERT_EQ(seen, (std::vector<std::string>{"[1]", "[4]"}));  // kind 1 left, kind 4 came
  // The module is reached under product id 0x503 while it is in kind 4.
  ASSERT_EQ(Driver(0x503).RequestMainApplication(), 0);
  AddSeen(seen, peer_->Ask("pass-until 1 10000"));
  EXPECT_EQ(seen, (std::vector<std::string>{"[1]", "[4]", "[1]"}));  // and back
}

TEST_F(SimServerProcessTest, UnplugEndsAWaitingReadInEitherProcess) {
  auto mine = backend_->Open(PrimaryPath());
  ASSERT_TRUE(mine);
  ASSERT_EQ(peer_->Ask("open-hid " + PrimaryPath()), "ok");
  auto reads = ReadInBoth(*mine);
  // The unplug comes from the command-line form of the control requests.
  EXPECT_EQ(Control({"unplug", "primary"}), std::make_pair(0, std::string(R"({"ok":true})")));
  ExpectBothReadsFailed(reads);
  // The unplug shows in the other process's list as well.
  EXPECT_EQ(peer_->Ask("list"), "devices 0");

  EXPECT_EQ(Control({"unplug", "nobody"}).first, 1);  // refused
  EXPECT_EQ(Control({"replug", "primary"}).first, 0);
  // After the replug the peer lists the same path this process lists.
  EXPECT_EQ(peer_->Ask("list"), "devices 1 " + PrimaryPath());
}

TEST_F(SimServerProcessTest, KilledServerEndsEveryReadAndListsNothing) {
  auto mine = backend_->Open(PrimaryPath());
  ASSERT_TRUE(mine);
  ASSERT_EQ(peer_->Ask("open-hid " + PrimaryPath()), "ok");
  auto reads = ReadInBoth(*mine);
  // SIGKILL leaves the server no chance to close connections or remove its socket. The clients
  // have to notice the loss by themselves.
  ASSERT_EQ(kill(server_->Pid(), SIGKILL), 0);
  server_killed_ = true;
  ExpectBothReadsFailed(reads);
  EXPECT_TRUE(backend_->Enumerate().empty());
  EXPECT_EQ(peer_->Ask("list"), "devices 0");
  // Writes fail too once the connection is gone.
  EXPECT_FALSE(mine->Write(HidReport{}));
  ASSERT_TRUE(server_->Reap(10000));
  EXPECT_TRUE(WIFSIGNALED(server_->Status()));
}

// The server as scripts/run.sh starts it: it outlives the program that
// started the other and ends by itself once the other has gone too.
class SimServerIdleProcessTest : public SimServerProcessTest {
 protected:
  // Runs before SetUp, so the option reaches the server's command line.
  SimServerIdleProcessTest() { server_options_ = {"--exit-when-idle"}; }
};

TEST_F(SimServerIdleProcessTest, EndsByItselfOnceTheLastProgramHasGone) {
  ASSERT_EQ(backend_->Enumerate().size(), 1u);
  ASSERT_EQ(peer_->Ask("list"), "devices 1 " + PrimaryPath());
  // This program ends; the other goes on using the modules.
  platform::SetHidBackend(nullptr);
  backend_.reset();
  EXPECT_EQ(peer_->Ask("write-memory 502 6a00 5a"), "result 0");
  EXPECT_EQ(peer_->Ask("read-memory 502 6a00 1"), "result 0 5a");

  peer_->Send("quit");
  ASSERT_TRUE(peer_->Reap(30000));
  peer_.reset();
  // With --exit-when-idle, the server ends with status 0 once the peer has gone, and removes its
  // socket.
  ASSERT_TRUE(server_->Reap(30000)) << "the server stays without programs";
  EXPECT_TRUE(WIFEXITED(server_->Status()) && WEXITSTATUS(server_->Status()) == 0) << server_->Status();
  struct stat info {};
  EXPECT_NE(stat(socket_.c_str(), &info), 0) << "the socket stays";
  // Resetting server_ keeps TearDown from signalling a reaped server.
  server_.reset();
}

}  // namespace
