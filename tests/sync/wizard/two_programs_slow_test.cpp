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

extern char** environ;

namespace tavrel {
namespace {

using Clock = std::chrono::steady_clock;

// A child process with its input and output on pipes.
class Child {
 public:
  Child(const std::vector<std::string>& args, const std::vector<std::string>& extra_env) {
    int in[2];
    int out[2];
    if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    std::vector<std::string> env_text(extra_env);
    for (char** e = environ; *e != nullptr; ++e) env_text.emplace_back(*e);
    std::vector<char*> argv;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (const auto& e : env_text) envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
    if (posix_spawn(&pid_, args[0].c_str(), &actions, nullptr, argv.data(), envp.data()) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    close(in[0]);
    close(out[1]);
    to_ = in[1];
    from_ = out[0];
  }
  ~Child() {
    if (to_ >= 0) close(to_);
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      int status = 0;
      waitpid(pid_, &status, 0);
    }
    if (from_ >= 0) close(from_);
  }
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  void Send(const std::string& line) {
    const std::string text = line + "\n";
    ASSERT_EQ(write(to_, text.data(), text.size()), static_cast<ssize_t>(text.size()));
  }
  // The next line of output; empty when none came within timeout_ms.
  std::string Line(int timeout_ms = 30000) {
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
    for (;;) {
      const auto end = buffer_.find('\n');
      if (end != std::string::npos) {
        std::string line = buffer_.substr(0, end);
        buffer_.erase(0, end + 1);
        return line;
      }
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
      pollfd p{from_, POLLIN, 0};
      if (left <= 0 || poll(&p, 1, static_cast<int>(left)) != 1) return {};
      char chunk[4096];
      const ssize_t n = read(from_, chunk, sizeof(chunk));
      if (n <= 0) return {};
      buffer_.append(chunk, static_cast<std::size_t>(n));
    }
  }

 private:
  pid_t pid_ = -1;
  int to_ = -1;
  int from_ = -1;
  std::string buffer_;
};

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
  ASSERT_EQ(server.Line(), "ready " + socket);
  Child watcher({SYNC_WATCHER}, {"MERROW_SIM_SOCKET=" + socket});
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
