// Tavrel against the shared simulator while a second program holds the
// primary fuel module open and reads its live data: the write goes through,
// and the other program sees the module leave, its boot loader come and
// go, and the module come back, reading from it again afterwards.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QPushButton>
#include <QTimer>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/hid_backend.h"
#include "sim/sim_world.h"
#include "sync/wizard/tavrel_entry.h"
#include "tests/tools/child_process.h"

namespace tavrel {
namespace {

using test_tools::Child;
using test_tools::Clock;

class TempFolder {
 public:
  TempFolder() {
    char pattern[] = "/tmp/tavrel-test-XXXXXX";
    const char* made = mkdtemp(pattern);
    if (made != nullptr) path_ = made;
  }
  ~TempFolder() {
    std::error_code ignored;
    if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
  }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;
  std::string File(const std::string& name) const { return path_ + "/" + name; }
  bool Made() const { return !path_.empty(); }

 private:
  std::string path_;
};

TEST(TwoProgramsTest, WriteSucceedsWhileAnotherProgramReadsThePrimary) {
  TempFolder folder;
  ASSERT_TRUE(folder.Made());
  const std::string socket = folder.File("sim.sock");
  const std::string scenario = folder.File("scenario.json");

  // The primary's trigger edge differs from the ignition module's.
  std::uint32_t vr_address = 0;
  unsigned edge = 0;
  {
    sim::SimWorld probe;
    sim::SimModuleConfig config;
    config.name = "primary";
    sim::SimModule& module = probe.AddModule(config);
    vr_address = module.RecordAddress("VR");
    edge = module.ReadFlash(vr_address + 8, 1)[0];
  }
  std::ofstream(scenario) << R"({"modules": [{"name": "primary", "product_id": "0x502", "flash": [{"address": )"
                          << vr_address + 8 << R"(, "bytes": [)" << ((edge ^ 1u) & 0xFFu) << R"(]}]}],
      "can_buses": [{"gateways": ["primary"], "nodes": [{"name": "ignition", "class": "0xC3", "address": 3}]}]})";

  Child server({SIM_SERVER_PROGRAM, "--socket", socket, "--scenario", scenario}, {});
  server.TerminateOnDestroy();
  ASSERT_EQ(server.Line(), "ready " + socket);
  Child watcher({SYNC_WATCHER}, {"MERROW_SIM_SOCKET=" + socket});
  watcher.TerminateOnDestroy();
  ASSERT_EQ(watcher.Line(), "ready");

  // Tavrel's own start-up, choosing the shared simulator as a program
  // started by Merrow would.
  setenv("MERROW_SIM_SOCKET", socket.c_str(), 1);
  setenv("MERROW_HID_BACKEND", "sim", 1);
  TStartServices services;
  services.timing.enumerate_interval_ms = 20;
  services.timing.read_retry_pause_ms = 5;
  // The boot loader stays listed for the pause at least, long enough for
  // the other program's discovery to see it.
  services.timing.reflash.boot_pause_ms = 1000;
  std::vector<int> states;
  QString caption;
  services.on_shown = [&](TFormMain& window) {
    caption = window.windowTitle();
    auto* next = window.findChild<QPushButton*>(QStringLiteral("ButtonNext"));
    QObject::connect(&window, &TFormMain::StateEntered, &window, [&window, next, &states](int state) {
      states.push_back(state);
      if (state == 2 || state == 6) QTimer::singleShot(0, next, [next] { next->click(); });
      if (state == 4 || state == 11) QTimer::singleShot(0, &window, [&window] { window.close(); });
    });
    // A wizard that never gets there ends the test.
    QTimer::singleShot(60000, &window, [&window] { window.close(); });
  };
  char name[] = "Tavrel";
  char* argv[] = {name, nullptr};
  EXPECT_EQ(WinMain(1, argv, services), 0);
  unsetenv("MERROW_SIM_SOCKET");
  unsetenv("MERROW_HID_BACKEND");

  EXPECT_EQ(caption, QStringLiteral("Tavrel (simulated modules)"));
  ASSERT_FALSE(states.empty());
  EXPECT_EQ(states.back(), 11);

  // The watcher reads from the module again, then reports what it saw.
  EXPECT_EQ(watcher.Line(), "read again");
  watcher.Send("quit");
  const std::string report = watcher.Line();
  // Kinds listed: the primary (1) and the ignition module (3) reached over
  // it; the boot loader (4) on its own while the module is rewritten.
  const auto boot = report.find("[4]");
  ASSERT_NE(boot, std::string::npos) << report;
  EXPECT_LT(report.find("[1,3]"), boot) << report;
  EXPECT_NE(report.find("[1,3]", boot), std::string::npos) << report;
  const auto after = report.find(" after ");
  ASSERT_NE(after, std::string::npos) << report;
  EXPECT_GT(std::stoi(report.substr(after + 7)), 0) << report;
}

}  // namespace
}  // namespace tavrel
