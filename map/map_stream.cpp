#include "map/map_stream.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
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
  static std::atomic<unsigned> counter{0};
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::string name = target + ".saving-" + std::to_string(::getpid()) + "-" + std::to_string(counter++);
    // Created as any new file would be (the umask applies); a saved map
    // then takes the permissions of the file it replaces.
    const int fd = ::open(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) {
      if (errno == EEXIST) continue;
      return nullptr;
    }
    struct stat info {};
    if (::stat(target.c_str(), &info) == 0 && S_ISREG(info.st_mode)) (void)::fchmod(fd, info.st_mode & 07777);
    return std::unique_ptr<TKorFileStream>(new TKorFileStream(fd, name));
  }
  return nullptr;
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
