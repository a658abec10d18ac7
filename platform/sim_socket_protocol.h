#pragma once

// The wire format between the shared simulator (sim_server) and the HID
// backend of the programs that use it, on a local stream socket.
//
// Every frame is a 32-bit little-endian length, then that many bytes: one
// type byte and the body. Numbers in bodies are little-endian.
//
//   client -> server
//     kHello         magic "MRWS", u16 version              (first frame, once)
//     kEnumerate     u32 request
//     kOpen          u32 request, path (1 to kMaxPath bytes)
//     kWrite         u32 request, u32 handle, 65-byte report
//     kClose         u32 handle
//     kControl       u32 request, JSON text (1 to kMaxControlText bytes)
//   server -> client
//     kHelloReply    magic, u16 version
//     kEnumerateReply u32 request, u32 count, count x (u16 vendor, u16 product, u16 n, n path bytes)
//     kOpenReply     u32 request, u32 handle (0: not opened), u16 vendor, u16 product
//     kWriteReply    u32 request, u8 written (1) or not (0)
//     kInput         u32 handle, 65-byte report
//     kHandleFailed  u32 handle                              (device gone)
//     kControlReply  u32 request, JSON text
//
// The server answers each request of a connection in the order it came.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/hid_backend.h"

namespace platform::sim_socket {

constexpr std::uint8_t kMagic[4] = {'M', 'R', 'W', 'S'};
constexpr std::uint16_t kVersion = 1;

enum FrameType : std::uint8_t {
  kHello = 0x01,
  kEnumerate = 0x02,
  kOpen = 0x03,
  kWrite = 0x04,
  kClose = 0x05,
  kControl = 0x06,
  kHelloReply = 0x81,
  kEnumerateReply = 0x82,
  kOpenReply = 0x83,
  kWriteReply = 0x84,
  kInput = 0x85,
  kHandleFailed = 0x86,
  kControlReply = 0x87,
};

constexpr std::size_t kMaxPath = 1024;
constexpr std::size_t kMaxControlText = 64 * 1024;
// The longest body a server accepts: a control request.
constexpr std::size_t kMaxClientBody = 4 + kMaxControlText;
// The longest body a client accepts: a control reply carrying a request log
// or a dump of a whole flash as text.
constexpr std::size_t kMaxServerBody = 64u * 1024 * 1024;

// Builds frames field by field.
class FrameBuilder {
 public:
  explicit FrameBuilder(std::uint8_t type);
  FrameBuilder& U8(std::uint8_t v);
  FrameBuilder& U16(std::uint16_t v);
  FrameBuilder& U32(std::uint32_t v);
  FrameBuilder& Bytes(const std::uint8_t* data, std::size_t n);
  FrameBuilder& Text(const std::string& text);
  FrameBuilder& Report(const HidReport& report) { return Bytes(report.data(), report.size()); }
  // The whole frame, length field first.
  const std::vector<std::uint8_t>& Frame();

 private:
  std::vector<std::uint8_t> bytes_;
};

// Reads a body field by field; every getter fails once the body is short.
class BodyReader {
 public:
  explicit BodyReader(const std::vector<std::uint8_t>& body) : body_(body) {}
  bool U8(std::uint8_t& v);
  bool U16(std::uint16_t& v);
  bool U32(std::uint32_t& v);
  bool Bytes(std::uint8_t* out, std::size_t n);
  bool Text(std::string& out, std::size_t n);
  bool Report(HidReport& report) { return Bytes(report.data(), report.size()); }
  // The rest of the body as text.
  std::string Rest();
  std::size_t Left() const { return body_.size() - pos_; }

 private:
  const std::vector<std::uint8_t>& body_;
  std::size_t pos_ = 0;
};

enum class ReceiveResult {
  kFrame,      // type and body filled
  kEnd,        // the peer closed between frames
  kTruncated,  // the peer closed inside a frame
  kBadLength,  // a length field of 0 or beyond max_body
  kError,      // the socket failed (or was shut down)
};

// Reads one whole frame from a blocking stream socket.
ReceiveResult ReceiveFrame(int fd, std::size_t max_body, std::uint8_t& type, std::vector<std::uint8_t>& body);

// Writes all bytes (without SIGPIPE); false when the socket failed or its
// send time-out passed.
bool SendAll(int fd, const std::vector<std::uint8_t>& bytes);

// Connects a stream socket to the path; -1 when nobody listens there.
int ConnectLocal(const std::string& path);
// Largest path a local socket address holds.
constexpr std::size_t kMaxSocketPath = 107;

// Gives a socket a send time-out, so that a peer that stops reading cannot
// hold a sender for ever.
void SetSendTimeout(int fd, int timeout_ms);

}  // namespace platform::sim_socket
