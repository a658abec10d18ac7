#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "platform/hid_backend.h"

namespace sim {

// The module's side of the message framing over 64-byte HID reports.
//
// Report data (after the report id in byte 0): bytes 1-4 the message tag,
// then the message bytes: the code (u16), the length (u16, payload + 4) and
// the payload. The first report of a message carries the code, the length
// and up to 56 payload bytes; every further report carries the same tag and
// up to 60 payload bytes from byte 5. All numbers little-endian.
constexpr int kReportDataSize = 64;
constexpr int kFirstReportPayload = 56;
constexpr int kFurtherReportPayload = 60;
// The longest request a module takes: a 4096-byte flash chunk with its
// 6-byte head, plus the code and the length.
constexpr int kMaxRequestLength = 4096 + 6 + 4;
// The longest reply payload a module sends.
constexpr int kMaxReplyPayload = 508;

struct SimMessage {
  std::uint32_t tag = 0;
  std::uint16_t code = 0;
  std::uint16_t length = 0;  // the length field: payload bytes + 4
  std::vector<std::uint8_t> payload;
};

// Reports a message of `payload_bytes` takes on the wire.
int ReportsForPayload(int payload_bytes);

// The reports of one message. The length field is payload + 4 unless
// `length_field` is given (a malformed message on purpose); bytes after the
// end of the message are zero.
std::vector<platform::HidReport> PackMessage(std::uint32_t tag, std::uint16_t code,
                                             const std::vector<std::uint8_t>& payload, int length_field = -1);

// Reassembles the reports written through one open handle into messages,
// by tag:
// - a report whose tag is that of the message being received continues it;
// - any other report starts a new message, and the unfinished one is lost;
// - a first report whose length field is below 4 or above the limit starts
//   nothing (and the unfinished one is lost as well).
class SimReassembler {
 public:
  explicit SimReassembler(int max_length = kMaxRequestLength) : max_length_(max_length) {}

  // Takes one 65-byte report; returns the message that it completes.
  std::optional<SimMessage> Feed(const platform::HidReport& report);

  // Messages lost so far: malformed first reports and unfinished messages
  // replaced by another tag.
  int Dropped() const { return dropped_; }
  bool HasPending() const { return pending_.has_value(); }

 private:
  int max_length_;
  int dropped_ = 0;
  std::optional<SimMessage> pending_;
};

// The link timing model: USB full-speed interrupt transfers move one
// 64-byte report per millisecond in each direction.
constexpr double kReportPeriodMs = 1.0;

// The least time one request and its reply take under the timing model.
inline double MinExchangeMs(int request_payload, int reply_payload) {
  return (ReportsForPayload(request_payload) + ReportsForPayload(reply_payload)) * kReportPeriodMs;
}

// Little-endian helpers shared by the simulator's units.
inline void PutU16(std::vector<std::uint8_t>& out, std::size_t at, std::uint16_t v) {
  out[at] = static_cast<std::uint8_t>(v);
  out[at + 1] = static_cast<std::uint8_t>(v >> 8);
}
inline void PutU32(std::vector<std::uint8_t>& out, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}
inline std::uint16_t GetU16(const std::uint8_t* p) {
  return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}
inline std::uint32_t GetU32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
         (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

}  // namespace sim
