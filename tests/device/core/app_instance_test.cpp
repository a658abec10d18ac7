#include "device/core/app_instance.h"

#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include <gtest/gtest.h>

namespace {

// A probe living in a child process. It reports whether it is first, then
// lives until told to end.
class ChildProbe {
 public:
  explicit ChildProbe(const std::string& name) {
    int to_child[2];
    int from_child[2];
    if (pipe(to_child) != 0 || pipe(from_child) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      close(to_child[1]);
      close(from_child[0]);
      {
        device::TAppInstance probe(name);
        const char answer = probe.IsFirst() ? 'F' : 'N';
        if (write(from_child[1], &answer, 1) != 1) _exit(2);
        char ignored;
        if (read(to_child[0], &ignored, 1) < 0) _exit(3);
      }
      _exit(0);
    }
    close(to_child[0]);
    close(from_child[1]);
    to_child_ = to_child[1];
    char answer = 0;
    if (read(from_child[0], &answer, 1) == 1) first_ = answer == 'F';
    close(from_child[0]);
  }
  ~ChildProbe() { End(); }

  bool IsFirst() const { return first_; }
  void End() {
    if (pid_ <= 0) return;
    const char go = 'x';
    if (write(to_child_, &go, 1) != 1) kill(pid_, SIGKILL);
    close(to_child_);
    int status = 0;
    waitpid(pid_, &status, 0);
    pid_ = -1;
  }

 private:
  pid_t pid_ = -1;
  int to_child_ = -1;
  bool first_ = false;
};

std::string UniqueName() {
  return "Orvell Research, Inc - Test " + std::to_string(getpid()) + "," +
         ::testing::UnitTest::GetInstance()->current_test_info()->name();
}

TEST(AppInstanceTest, ThirdProbeAfterFirstEndedIsNotFirst) {
  const std::string name = UniqueName();
  ChildProbe first(name);
  ChildProbe second(name);
  EXPECT_TRUE(first.IsFirst());
  EXPECT_FALSE(second.IsFirst());
  first.End();
  ChildProbe third(name);
  EXPECT_FALSE(third.IsFirst());
  second.End();
  third.End();
  ChildProbe fresh(name);
  EXPECT_TRUE(fresh.IsFirst());
}

TEST(AppInstanceTest, TwoProbesInOneProcessAndSanitisedName) {
  const std::string name = UniqueName();
  {
    device::TAppInstance a(name);
    device::TAppInstance b(name);
    EXPECT_TRUE(a.IsFirst());
    EXPECT_FALSE(b.IsFirst());
  }
  const std::string path = device::TAppInstance::LockFilePath("Orvell Research, Inc - Merrow");
  EXPECT_NE(path.find("Orvell_Research__Inc_-_Merrow.lock"), std::string::npos) << path;
  EXPECT_EQ(device::TAppInstance::LockFilePath("../x/y").find("/../"), std::string::npos);
}

}  // namespace
