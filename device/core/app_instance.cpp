#include "device/core/app_instance.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "platform/runtime_folder.h"
#include "platform/sleep.h"

namespace device {
namespace {

constexpr int kLockAttempts = 10;
constexpr int kLockRetryMs = 5;

// Open-file-description locks belong to the open file, not to the process,
// so two probes in one process behave like two processes; converting the
// write lock into a read lock is atomic.
bool SetLock(int fd, short type) {
  struct flock lock {};
  lock.l_type = type;
  lock.l_whence = SEEK_SET;
  lock.l_start = 0;
  lock.l_len = 0;
  return fcntl(fd, F_OFD_SETLK, &lock) == 0;
}

// The shared lock, tried a few times over a short moment: a first probe
// holds the exclusive lock only for an instant, and a lock held longer
// (by a stranger) must not hang the start.
bool RetryLock(int fd, short type) {
  for (int attempt = 0; attempt < kLockAttempts; ++attempt) {
    if (SetLock(fd, type)) return true;
    if (errno != EAGAIN && errno != EACCES && errno != EINTR) return false;
    platform::Sleep(kLockRetryMs);
  }
  return false;
}

// The lock file may be used when it is a regular file of this user that
// nobody else may write.
bool Trustworthy(int fd) {
  struct stat info {};
  if (fstat(fd, &info) != 0) return false;
  return S_ISREG(info.st_mode) && info.st_uid == getuid() && (info.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

}  // namespace

std::string TAppInstance::LockFilePath(const std::string& name) {
  std::string file;
  for (char c : name) {
    const bool keep = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' ||
                      c == '_' || c == '-';
    file += keep ? c : '_';
  }
  if (file.empty() || file[0] == '.') file.insert(0, "_");
  return platform::RuntimeFolder() + "/merrow-" + std::to_string(getuid()) + "-" + file + ".lock";
}

TAppInstance::TAppInstance(const std::string& name) {
  // A link in the lock's place is not followed: the probe then is not first.
  fd_ = open(LockFilePath(name).c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd_ < 0) return;
  if (!Trustworthy(fd_)) {
    // Someone else's file, or one others may write: not ours to decide by.
    close(fd_);
    fd_ = -1;
    return;
  }
  if (SetLock(fd_, F_WRLCK)) {
    // Nobody else holds it: this probe created the "mutex". Keep it existing
    // for later probes by holding a shared lock.
    is_first_ = SetLock(fd_, F_RDLCK);
  } else {
    // Another probe lives; join the holders. Only a first probe's brief
    // exclusive moment makes this wait, and only briefly: a lock held for
    // longer leaves this probe not first, without holding the file.
    RetryLock(fd_, F_RDLCK);
  }
}

TAppInstance::~TAppInstance() {
  if (fd_ >= 0) close(fd_);
}

}  // namespace device
