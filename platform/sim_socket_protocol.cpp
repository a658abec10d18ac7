/*
 * Builds, sends and receives the frames of the simulator's local-socket protocol. FrameBuilder
 * keeps four bytes for the length and the type at byte 4, appends the fields after them, and
 * writes the length only when Frame() is called. BodyReader walks a received body with a cursor,
 * and every getter refuses without moving it when too few bytes remain. ReceiveFrame reads the
 * length, the type and the body in that order and reports how the read ended. SendAll,
 * ConnectLocal and SetSendTimeout wrap the socket calls, and the first two retry when a signal
 * interrupts them.
 */
#include "platform/sim_socket_protocol.h"

#include <sys/socket.h>
#include <sys/time.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/le_bytes.h"

namespace platform::sim_socket {

// Bytes 0 to 3 stay zero until Frame() writes the length; byte 4 is the type and the fields follow
// it.
FrameBuilder::FrameBuilder(std::uint8_t type) : bytes_(5, 0) { bytes_[4] = type; }

FrameBuilder& FrameBuilder::U8(std::uint8_t v) {
  bytes_.push_back(v);
  return *this;
}

FrameBuilder& FrameBuilder::U16(std::uint16_t v) {
  std::uint8_t b[2];
  Put16(b, v);
  return Bytes(b, 2);
}

FrameBuilder& FrameBuilder::U32(std::uint32_t v) {
  std::uint8_t b[4];
  Put32(b, v);
  return Bytes(b, 4);
}

FrameBuilder& FrameBuilder::Bytes(const std::uint8_t* data, std::size_t n) {
  bytes_.insert(bytes_.end(), data, data + n);
  return *this;
}

FrameBuilder& FrameBuilder::Text(const std::string& text) {
  return Bytes(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
}

const std::vector<std::uint8_t>& FrameBuilder::Frame() {
  // The length counts the type byte and the body but not itself. For example, a type plus one U32
  // makes bytes_ 9 long, so the length is 5. A later call after more fields rewrites it.
  Put32(bytes_.data(), static_cast<std::uint32_t>(bytes_.size() - 4));
  return bytes_;
}

// Each getter checks Left() first, so a short body returns false and leaves pos_ where it was.
bool BodyReader::U8(std::uint8_t& v) {
  if (Left() < 1) return false;
  v = body_[pos_++];
  return true;
}

bool BodyReader::U16(std::uint16_t& v) {
  if (Left() < 2) return false;
  v = Get16(&body_[pos_]);
  pos_ += 2;
  return true;
}

bool BodyReader::U32(std::uint32_t& v) {
  if (Left() < 4) return false;
  v = Get32(&body_[pos_]);
  pos_ += 4;
  return true;
}

bool BodyReader::Bytes(std::uint8_t* out, std::size_t n) {
  if (Left() < n) return false;
  // The copy is skipped for n of 0, because at the end of the body &body_[pos_] would index past
  // the last element.
  if (n > 0) std::memcpy(out, &body_[pos_], n);
  pos_ += n;
  return true;
}

bool BodyReader::Text(std::string& out, std::size_t n) {
  if (Left() < n) return false;
  out.assign(reinterpret_cast<const char*>(body_.data() + pos_), n);
  pos_ += n;
  return true;
}

std::string BodyReader::Rest() {
  std::string out;
  // Asking for exactly Left() bytes cannot fail, so an exhausted body gives an empty string.
  Text(out, Left());
  return out;
}

namespace {

// Reads exactly n bytes: n when all came, 0 when the peer closed before
// the first, -1 on a socket error, and the count read when it closed later.
long ReadExactly(int fd, std::uint8_t* out, std::size_t n) {
  std::size_t got = 0;
  while (got < n) {
    const ssize_t r = recv(fd, out + got, n - got, 0);
    if (r > 0) {
      got += static_cast<std::size_t>(r);
    } else if (r == 0) {
      // The peer closed: the count so far tells the caller whether it closed before the first byte
      // (0) or in the middle.
      return static_cast<long>(got);
    } else if (errno != EINTR) {
      return -1;
    }
  }
  return static_cast<long>(got);
}

}  // namespace

ReceiveResult ReceiveFrame(int fd, std::size_t max_body, std::uint8_t& type, std::vector<std::uint8_t>& body) {
  std::uint8_t header[5];
  // header holds the four length bytes, then the type byte at index 4.
  const long h = ReadExactly(fd, header, 4);
  if (h < 0) return ReceiveResult::kError;
  if (h == 0) return ReceiveResult::kEnd;
  if (h < 4) return ReceiveResult::kTruncated;
  const std::uint32_t length = Get32(header);
  // The length includes the type byte, so zero cannot be a frame and the body is length - 1. With
  // max_body 100, length 101 passes and 102 fails. The check comes before anything is allocated
  // for the body.
  if (length == 0 || length - 1 > max_body) return ReceiveResult::kBadLength;
  const long t = ReadExactly(fd, header + 4, 1);
  if (t < 0) return ReceiveResult::kError;
  // A close after a complete length field falls inside a frame, so it is truncated rather than a
  // clean end.
  if (t < 1) return ReceiveResult::kTruncated;
  type = header[4];
  body.resize(length - 1);
  const long b = ReadExactly(fd, body.data(), body.size());
  if (b < 0) return ReceiveResult::kError;
  if (static_cast<std::size_t>(b) < body.size()) return ReceiveResult::kTruncated;
  return ReceiveResult::kFrame;
}

bool SendAll(int fd, const std::vector<std::uint8_t>& bytes) {
  std::size_t sent = 0;
  while (sent < bytes.size()) {
    // MSG_NOSIGNAL turns a write to a closed peer into an error return instead of a SIGPIPE. A
    // return of 0, or a time-out set by SetSendTimeout, ends the loop with false.
    const ssize_t r = send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (r > 0) {
      sent += static_cast<std::size_t>(r);
    } else if (r < 0 && errno == EINTR) {
      continue;
    } else {
      return false;
    }
  }
  return true;
}

int ConnectLocal(const std::string& path) {
  // The path must leave room for a terminating zero in sun_path; the zero-initialised address
  // supplies that zero after the copy.
  if (path.empty() || path.size() > kMaxSocketPath) return -1;
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::memcpy(address.sun_path, path.data(), path.size());
  int rc;
  do {
    rc = connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address));
  } while (rc != 0 && errno == EINTR);
  if (rc != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

void SetSendTimeout(int fd, int timeout_ms) {
  timeval tv{};
  tv.tv_sec = timeout_ms / 1000;
  // The milliseconds are split into seconds and microseconds: 1500 gives 1 s and 500000 us, and
  // 5000 gives 5 s and 0 us.
  tv.tv_usec = (timeout_ms % 1000) * 1000;
  setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof(tv));
}

}  // namespace platform::sim_socket
