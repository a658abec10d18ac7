#pragma once

// A program the test starts, talking to it over its standard input and
// output, for tests that need a second process.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include <gtest/gtest.h>

extern char** environ;

namespace test_tools {

using Clock = std::chrono::steady_clock;

inline double MsSince(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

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
    if (terminate_on_destroy_ && pid_ > 0 && status_ < 0) kill(pid_, SIGTERM);
    if (pid_ > 0 && !Reap(10000)) {
      kill(pid_, SIGKILL);
      Reap(-1);
    }
    if (from_ >= 0) close(from_);
  }
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  // Sends SIGTERM when the object goes, instead of waiting for the process
  // to end once its input has closed.
  void TerminateOnDestroy() { terminate_on_destroy_ = true; }

  pid_t Pid() const { return pid_; }
  bool Running() const { return pid_ > 0 && status_ < 0; }

  void Send(const std::string& line) {
    const std::string text = line + "\n";
    ASSERT_EQ(write(to_, text.data(), text.size()), static_cast<ssize_t>(text.size()));
  }
  // The next line of output; empty when none came within timeout_ms.
  std::string Line(int timeout_ms = 30000) {
    const auto start = Clock::now();
    for (;;) {
      const auto end = buffer_.find('\n');
      if (end != std::string::npos) {
        std::string line = buffer_.substr(0, end);
        buffer_.erase(0, end + 1);
        return line;
      }
      const int left = timeout_ms - static_cast<int>(MsSince(start));
      pollfd p{from_, POLLIN, 0};
      if (left <= 0 || poll(&p, 1, left) != 1) return {};
      char chunk[4096];
      const ssize_t n = read(from_, chunk, sizeof(chunk));
      if (n <= 0) return {};
      buffer_.append(chunk, static_cast<std::size_t>(n));
    }
  }
  std::string Ask(const std::string& line) {
    Send(line);
    return Line();
  }
  // Waits for the process to end (its output closes first); true when it did.
  bool Reap(int timeout_ms) {
    if (pid_ <= 0 || status_ >= 0) return true;
    pollfd p{from_, POLLIN, 0};
    const auto start = Clock::now();
    char chunk[4096];
    bool output_closed = false;
    while (timeout_ms < 0 || MsSince(start) < timeout_ms) {
      const int left = timeout_ms < 0 ? -1 : std::max(1, timeout_ms - static_cast<int>(MsSince(start)));
      if (poll(&p, 1, left) != 1) break;
      if (read(from_, chunk, sizeof(chunk)) <= 0) {
        output_closed = true;  // the process is ending
        break;
      }
    }
    int status = 0;
    if (waitpid(pid_, &status, output_closed ? 0 : WNOHANG) != pid_) return false;
    status_ = status;
    return true;
  }
  int Status() const { return status_; }

 private:
  pid_t pid_ = -1;
  int to_ = -1;
  int from_ = -1;
  int status_ = -1;
  bool terminate_on_destroy_ = false;
  std::string buffer_;
};

}  // namespace test_tools
