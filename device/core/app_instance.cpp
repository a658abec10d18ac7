#include "device/core/app_instance.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "platform/runtime_folder.h"

namespace device {
namespace {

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

bool WaitLock(int fd, short type) {
  struct flock lock {};
  lock.l_type = type;
  lock.l_whence = SEEK_SET;
  int rc;
  do {
    rc = fcntl(fd, F_OFD_SETLKW, &lock);
  } while (rc != 0 && errno == EINTR);
  return rc == 0;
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
  fd_ = open(LockFilePath(name).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd_ < 0) return;
  if (SetLock(fd_, F_WRLCK)) {
    // Nobody else holds it: this probe created the "mutex". Keep it existing
    // for later probes by holding a shared lock.
    is_first_ = SetLock(fd_, F_RDLCK);
  } else {
    // Another probe lives; join the holders. Only a first probe's brief
    // exclusive moment can make this wait.
    WaitLock(fd_, F_RDLCK);
  }
}

TAppInstance::~TAppInstance() {
  if (fd_ >= 0) close(fd_);
}

}  // namespace device
