/*
 * Splits a message into tagged HID reports and joins reports back into messages. PackMessage puts
 * the 4-byte head (code, length) before the payload and cuts the bytes into 60-byte slices, each
 * behind the tag. SimReassembler::Feed reads the head from a tag's first report and appends that
 * tag's further reports until length - 4 payload bytes have arrived, holding at most one
 * unfinished message.
 */
#include "sim/sim_framing.h"

#include <algorithm>

namespace sim {

// The first report's 4 head bytes plus 56 payload bytes make 60, so every report carries 60
// message bytes: 100 payload bytes make 104, which take 2 reports.
int ReportsForPayload(int payload_bytes) {
  const int length = std::max(payload_bytes, 0) + 4;
  return (length + kFurtherReportPayload - 1) / kFurtherReportPayload;
}

std::vector<platform::HidReport> PackMessage(std::uint32_t tag, std::uint16_t code,
                                             const std::vector<std::uint8_t>& payload, int length_field) {
  std::vector<std::uint8_t> bytes(4 + payload.size());
  PutU16(bytes, 0, code);
  // A given length_field goes out as is, while the whole payload still follows it.
  PutU16(bytes, 2, static_cast<std::uint16_t>(length_field >= 0 ? length_field : payload.size() + 4));
  std::copy(payload.begin(), payload.end(), bytes.begin() + 4);

  std::vector<platform::HidReport> reports;
  // Byte 0, the report id, stays zero, and the tag is repeated in every report.
  for (std::size_t offset = 0; offset < bytes.size(); offset += kFurtherReportPayload) {
    platform::HidReport report{};
    for (int i = 0; i < 4; ++i) report[1 + i] = static_cast<std::uint8_t>(tag >> (8 * i));
    const std::size_t n = std::min<std::size_t>(bytes.size() - offset, kFurtherReportPayload);
    std::copy_n(bytes.begin() + static_cast<std::ptrdiff_t>(offset), n, report.begin() + 5);
    reports.push_back(report);
  }
  return reports;
}

std::optional<SimMessage> SimReassembler::Feed(const platform::HidReport& report) {
  const std::uint32_t tag = GetU32(&report[1]);
  if (pending_ && pending_->tag == tag) {
    SimMessage& m = *pending_;
    // At most the bytes still missing are copied, so the zero bytes after a message's end in its
    // last report are not taken.
    const std::size_t want = static_cast<std::size_t>(m.length) - 4;
    const std::size_t n = std::min<std::size_t>(want - m.payload.size(), kFurtherReportPayload);
    m.payload.insert(m.payload.end(), report.begin() + 5, report.begin() + 5 + static_cast<std::ptrdiff_t>(n));
    if (m.payload.size() == want) {
      std::optional<SimMessage> done = std::move(pending_);
      pending_.reset();
      return done;
    }
    return std::nullopt;
  }

  // A report of another tag discards the unfinished message, counts one drop and is then read as a
  // first report.
  if (pending_) {
    ++dropped_;
    pending_.reset();
  }
  const std::uint16_t length = GetU16(&report[7]);
  if (length < 4 || length > max_length_) {
    ++dropped_;
    return std::nullopt;
  }
  SimMessage m;
  m.tag = tag;
  m.code = GetU16(&report[5]);
  m.length = length;
  // A length of 104 takes 56 bytes here and waits; the next report of that tag adds min(44, 60) =
  // 44 and completes the message, while a length of 4 completes at once with no payload.
  const std::size_t n = std::min<std::size_t>(length - 4u, kFirstReportPayload);
  m.payload.assign(report.begin() + 9, report.begin() + 9 + static_cast<std::ptrdiff_t>(n));
  if (m.payload.size() == static_cast<std::size_t>(length) - 4) return m;
  pending_ = std::move(m);
  return std::nullopt;
}

}  // namespace sim
