/*
 * Reads a regular file through pread, or a private copy of a byte buffer, at a position the object
 * keeps itself, so Seek only changes a number and never touches the descriptor. Read returns plain
 * bytes and counts them. ReadDecoded runs the same read and passes the bytes through the owned
 * encoder only when the whole count arrived. Open and OpenBuffer both close first, so one object
 * can be reopened.
 */
#include "update/encoded_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace update {

TEncodedFile::TEncodedFile(TDataEncoderValues values) : encoder_(values) {}

TEncodedFile::~TEncodedFile() { Close(); }

bool TEncodedFile::Open(const std::string& file_name) {
  Close();
  error_.clear();
  const int fd = ::open(file_name.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    error_ = "Cannot open file \"" + file_name + "\". " + std::strerror(errno);
    return false;
  }
  struct stat info {};
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    error_ = "Cannot open file \"" + file_name + "\". It is not a regular file.";
    ::close(fd);
    return false;
  }
  fd_ = fd;
  // The size is taken once, from fstat. A file that grows afterwards is read only up to this
  // length.
  size_ = static_cast<std::int64_t>(info.st_size);
  return true;
}

void TEncodedFile::OpenBuffer(std::span<const std::uint8_t> bytes) {
  Close();
  error_.clear();
  buffer_.assign(bytes.begin(), bytes.end());
  buffered_ = true;
  size_ = static_cast<std::int64_t>(buffer_.size());
}

void TEncodedFile::Close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  buffered_ = false;
  buffer_.clear();
  size_ = 0;
  position_ = 0;
  // Resetting the count starts a fresh read budget for the next stream. The encoder's state is
  // left as it is.
  bytes_read_ = 0;
}

std::size_t TEncodedFile::Read(void* buffer, std::size_t count) {
  // Example: size 100, position 90 and count 32 give available 10 and wanted 10, so 10 bytes are
  // returned. A position at or past the end returns 0.
  if (count == 0 || position_ >= size_) return 0;
  const auto available = static_cast<std::uint64_t>(size_ - position_);
  const auto wanted = static_cast<std::size_t>(std::min<std::uint64_t>(count, available));
  auto* out = static_cast<std::uint8_t*>(buffer);
  std::size_t done = 0;
  if (buffered_) {
    std::memcpy(out, buffer_.data() + position_, wanted);
    done = wanted;
  } else if (fd_ >= 0) {
    while (done < wanted) {
      // pread takes the offset itself. EINTR is retried, and a zero or failed read stops with the
      // bytes already counted.
      const ssize_t got = ::pread(fd_, out + done, wanted - done, static_cast<off_t>(position_) + static_cast<off_t>(done));
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) break;
      done += static_cast<std::size_t>(got);
    }
  }
  position_ += static_cast<std::int64_t>(done);
  bytes_read_ += done;
  return done;
}

std::size_t TEncodedFile::ReadDecoded(void* buffer, std::size_t count) {
  const std::size_t done = Read(buffer, count);
  if (done == count) encoder_.Decode(static_cast<std::uint8_t*>(buffer), count);
  return done;
}

std::int64_t TEncodedFile::Seek(std::int64_t offset, TSeekOrigin origin) {
  std::int64_t base = 0;
  if (origin == TSeekOrigin::kCurrent) base = position_;
  if (origin == TSeekOrigin::kEnd) base = size_;
  // Offsets come from package headers (at most 32-bit), so the sum cannot
  // overflow; clamp anyway rather than trust every caller.
  std::int64_t target = 0;
  // Example: position 10 and Seek(-20, kCurrent) give -10, which the next line raises to 0.
  if (__builtin_add_overflow(base, offset, &target)) target = offset < 0 ? 0 : INT64_MAX;
  position_ = std::max<std::int64_t>(target, 0);
  return position_;
}

}  // namespace update
