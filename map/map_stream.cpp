#include "map/map_stream.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>

namespace map {

namespace {

std::string FolderOf(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

// The process's file creation mask, read without changing it: umask()
// would set it for every thread while it is being read.
mode_t CreationMask() {
  if (std::FILE* status = std::fopen("/proc/self/status", "re")) {
    char line[256];
    unsigned mask = 0;
    bool found = false;
    while (!found && std::fgets(line, sizeof(line), status) != nullptr) {
      found = std::sscanf(line, "Umask: %o", &mask) == 1;
    }
    std::fclose(status);
    if (found) return static_cast<mode_t>(mask & 0777);
  }
  return 022;
}

}  // namespace

bool TKorMemoryStream::Read(std::uint64_t offset, std::uint8_t* buffer, std::size_t count) {
  if (offset > bytes_.size() || count > bytes_.size() - offset) return false;
  std::copy_n(bytes_.begin() + static_cast<std::ptrdiff_t>(offset), count, buffer);
  return true;
}

bool TKorMemoryStream::Write(std::uint64_t offset, const std::uint8_t* data, std::size_t count) {
  if (offset > std::numeric_limits<std::size_t>::max() - count) return false;
  const std::size_t end = static_cast<std::size_t>(offset) + count;
  if (end > bytes_.size()) bytes_.resize(end);
  std::copy_n(data, count, bytes_.begin() + static_cast<std::ptrdiff_t>(offset));
  return true;
}

TKorFileStream::~TKorFileStream() {
  if (fd_ >= 0) ::close(fd_);
}

std::unique_ptr<TKorFileStream> TKorFileStream::OpenRead(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return nullptr;
  struct stat info {};
  // A folder opens for reading but holds no map.
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    ::close(fd);
    return nullptr;
  }
  return std::unique_ptr<TKorFileStream>(new TKorFileStream(fd, path));
}

std::unique_ptr<TKorFileStream> TKorFileStream::CreateTemporary(const std::string& target) {
  // A short name of its own in the target's folder, whatever the length of
  // the target's name, so that the finished file replaces the target in one
  // rename.
  std::string name = FolderOf(target) + "/.saving-XXXXXX";
  const int fd = ::mkostemp(name.data(), O_CLOEXEC);
  if (fd < 0) return nullptr;
  // A saved map takes the permissions of the file it replaces, a new one
  // those of any new file rather than mkstemp's owner-only ones.
  struct stat info {};
  const mode_t mode =
      ::stat(target.c_str(), &info) == 0 && S_ISREG(info.st_mode) ? info.st_mode & 07777 : 0666 & ~CreationMask();
  (void)::fchmod(fd, mode);
  return std::unique_ptr<TKorFileStream>(new TKorFileStream(fd, name));
}

bool TKorFileStream::Read(std::uint64_t offset, std::uint8_t* buffer, std::size_t count) {
  if (fd_ < 0) return false;
  std::size_t done = 0;
  while (done < count) {
    const ssize_t n = ::pread(fd_, buffer + done, count - done, static_cast<off_t>(offset + done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

bool TKorFileStream::Write(std::uint64_t offset, const std::uint8_t* data, std::size_t count) {
  if (fd_ < 0) return false;
  std::size_t done = 0;
  while (done < count) {
    const ssize_t n = ::pwrite(fd_, data + done, count - done, static_cast<off_t>(offset + done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

std::uint64_t TKorFileStream::Size() const {
  struct stat info {};
  if (fd_ < 0 || ::fstat(fd_, &info) != 0) return 0;
  return static_cast<std::uint64_t>(info.st_size);
}

bool TKorFileStream::Commit() {
  if (fd_ < 0) return false;
  const bool synced = ::fsync(fd_) == 0;
  const bool closed = ::close(fd_) == 0;
  fd_ = -1;
  return synced && closed;
}

bool ReplaceFile(const std::string& temporary, const std::string& target) {
  if (::rename(temporary.c_str(), target.c_str()) != 0) {
    (void)::unlink(temporary.c_str());
    return false;
  }
  // Make the new directory entry durable too.
  const int dir = ::open(FolderOf(target).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    (void)::fsync(dir);
    ::close(dir);
  }
  return true;
}

}  // namespace map
