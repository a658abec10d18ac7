#include "device/core/app_instance.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <thread>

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

// A lock file that is a link, that others may write, or that belongs to
// someone else is not used: the probe is not first, and the link's target
// is left alone.
TEST(AppInstanceTest, UntrustworthyLockFileIsNotUsed) {
  const std::string name = UniqueName();
  const std::string path = device::TAppInstance::LockFilePath(name);
  const std::string target = path + ".target";
  unlink(path.c_str());
  unlink(target.c_str());

  ASSERT_EQ(symlink(target.c_str(), path.c_str()), 0);
  EXPECT_FALSE(device::TAppInstance(name).IsFirst());
  EXPECT_NE(access(target.c_str(), F_OK), 0) << "the link was followed";
  unlink(path.c_str());

  int fd = open(path.c_str(), O_RDWR | O_CREAT | O_EXCL, 0600);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(fchmod(fd, 0666), 0);
  EXPECT_FALSE(device::TAppInstance(name).IsFirst());
  ASSERT_EQ(fchmod(fd, 0600), 0);
  EXPECT_TRUE(device::TAppInstance(name).IsFirst());
  // Someone else's file (only root can make one here).
  if (geteuid() == 0) {
    ASSERT_EQ(fchown(fd, 65534, 65534), 0);
    EXPECT_FALSE(device::TAppInstance(name).IsFirst());
  }
  close(fd);
  unlink(path.c_str());
}

// A stranger holding the lock exclusively does not hang the probe: after a
// short retry it is not first.
TEST(AppInstanceTest, LockHeldByAStrangerEndsTheWaitSoon) {
  const std::string name = UniqueName();
  const std::string path = device::TAppInstance::LockFilePath(name);
  const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  ASSERT_GE(fd, 0);
  struct flock lock {};
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;
  ASSERT_EQ(fcntl(fd, F_OFD_SETLK, &lock), 0);  // held, never converted
  std::atomic<bool> done{false};
  bool first = true;
  std::thread probe([&] {
    first = device::TAppInstance(name).IsFirst();
    done.store(true);
  });
  probe.join();  // a hang fails the test by its time-out
  EXPECT_TRUE(done.load());
  EXPECT_FALSE(first);
  close(fd);
  unlink(path.c_str());
}

}  // namespace
