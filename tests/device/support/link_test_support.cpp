/*
 * Helpers for the link tests that build and take apart the link's framed HID reports. A message's
 * first report holds a tag, code, length and up to 56 payload bytes, and each later report holds
 * the tag and up to 60 more. MessageReports splits a payload this way and Reassembler joins the
 * reports back up. ScriptedPeer uses one Reassembler per handle to rebuild what the program
 * writes, records it, and answers through a responder. CountingBackend wraps the simulated
 * transport to count opens and reads, deny paths, and report a chosen input length. Eventually
 * polls for conditions that nothing signals.
 */
#include "tests/device/support/link_test_support.h"

namespace link_test {

std::vector<std::uint8_t> Pattern(std::size_t n, std::uint8_t seed) {
  std::vector<std::uint8_t> bytes(n);
  // Step 7 per index, wrapping at 256: seed 1 gives 1, 8, 15, 22.
  for (std::size_t i = 0; i < n; ++i) bytes[i] = static_cast<std::uint8_t>(seed + i * 7);
  return bytes;
}

platform::HidReport FirstReport(std::uint32_t tag, std::uint16_t code, std::uint16_t length,
                                       const std::vector<std::uint8_t>& payload) {
  // Value-initialised, so bytes past the copied payload stay zero and byte 0 is never written.
  platform::HidReport report{};
  Put32(&report[1], tag);
  Put16(&report[5], code);
  Put16(&report[7], length);
  // Only the first 56 payload bytes fit after the 9-byte header; MessageReports sends the rest in
  // continuation reports.
  if (!payload.empty()) std::memcpy(&report[9], payload.data(), std::min<std::size_t>(payload.size(), 56));
  return report;
}

platform::HidReport ContinuationReport(std::uint32_t tag, const std::uint8_t* bytes, std::size_t n) {
  platform::HidReport report{};
  Put32(&report[1], tag);
  // After the 5-byte tag header, at most 60 bytes fit; callers pass the whole remaining size and
  // the copy cuts it.
  std::memcpy(&report[5], bytes, std::min<std::size_t>(n, 60));
  return report;
}

std::vector<platform::HidReport> MessageReports(std::uint32_t tag, std::uint16_t code,
                                                       const std::vector<std::uint8_t>& payload) {
  std::vector<platform::HidReport> reports;
  // The length field counts the payload plus 4, so an empty payload gives length 4 and a single
  // report.
  const auto length = static_cast<std::uint16_t>(payload.size() + 4);
  reports.push_back(FirstReport(tag, code, length, payload));
  // Example: a 100-byte payload gives length 104, a first report with bytes 0 to 55, and one
  // continuation from offset 56 with 44 bytes; offset 116 ends the loop.
  for (std::size_t offset = 56; offset < payload.size(); offset += 60) {
    reports.push_back(ContinuationReport(tag, payload.data() + offset, payload.size() - offset));
  }
  return reports;
}

// Holds at most one message in progress.
bool Reassembler::Add(const platform::HidReport& report, PeerMessage& out) {
  const std::uint32_t tag = Get32(&report[1]);
  // A report whose tag differs from the pending one starts a new message, and the unfinished one
  // is dropped without being returned.
  if (!pending_ || pending_->tag != tag) {
    pending_ = PeerMessage{};
    pending_->tag = tag;
    pending_->code = Get16(&report[5]);
    pending_->length = Get16(&report[7]);
    // A length under 4 is treated as an empty payload, so such a message completes on its first
    // report.
    const std::size_t payload = pending_->length >= 4 ? pending_->length - 4u : 0u;
    const std::size_t n = std::min<std::size_t>(payload, 56);
    pending_->payload.assign(&report[9], &report[9] + n);
  } else {
    // This cannot go negative: a pending message always has length at least 4 plus its payload
    // size, or it would already have completed.
    const std::size_t left = pending_->length - 4u - pending_->payload.size();
    const std::size_t n = std::min<std::size_t>(left, 60);
    pending_->payload.insert(pending_->payload.end(), &report[5], &report[5] + n);
  }
  ++pending_->reports;
  // Continuing the 100-byte example, the first report leaves 56 + 4 < 104 pending, and the second
  // adds 44 so that 104 >= 104 completes it with reports = 2.
  if (pending_->payload.size() + 4 >= pending_->length) {
    out = *pending_;
    pending_.reset();
    return true;
  }
  return false;
}

// One reassembler runs over all device-bound entries in log order, so reports of different handles
// interleaved in the log would mix. A message still incomplete at the end of the log is not
// returned.
std::vector<PeerMessage> WrittenMessages(const platform::SimHidTransport& transport) {
  std::vector<PeerMessage> messages;
  Reassembler reassembler;
  for (const auto& entry : transport.WireLog()) {
    if (entry.direction != platform::SimWireEntry::Direction::kToDevice) continue;
    PeerMessage message;
    if (reassembler.Add(entry.report, message)) messages.push_back(message);
  }
  return messages;
}

// Only entries going to the device are kept; input the device sent is skipped.
std::vector<platform::HidReport> WrittenReports(const platform::SimHidTransport& transport) {
  std::vector<platform::HidReport> reports;
  for (const auto& entry : transport.WireLog()) {
    if (entry.direction == platform::SimWireEntry::Direction::kToDevice) reports.push_back(entry.report);
  }
  return reports;
}

ScriptedPeer::ScriptedPeer(std::shared_ptr<platform::SimHidDevice> device) : device_(std::move(device)) {
  // Each report the program writes to this device arrives in OnOutput, on the thread that wrote
  // it.
  device_->SetOutputHandler([this](int handle, const platform::HidReport& report) { OnOutput(handle, report); });
}

// Clears the handler so the device holds no callback into this object once it is destroyed.
ScriptedPeer::~ScriptedPeer() { device_->SetOutputHandler(nullptr); }

void ScriptedPeer::SetResponder(Responder responder) {
  std::lock_guard<std::mutex> lock(mutex_);
  responder_ = std::move(responder);
}

void ScriptedPeer::Send(std::uint16_t code, const std::vector<std::uint8_t>& payload) {
  // fetch_add gives each message its own tag, starting at next_tag_'s initial value, even when
  // several threads send at once.
  for (const auto& report : MessageReports(next_tag_.fetch_add(1), code, payload)) device_->SendInput(report);
}

std::vector<PeerMessage> ScriptedPeer::Received() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return received_;
}

// Reports are rebuilt per handle, so writes through two open handles do not merge into one
// message.
void ScriptedPeer::OnOutput(int handle, const platform::HidReport& report) {
  PeerMessage message;
  Responder responder;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Reports that do not yet complete a message return early, and the responder runs only once
    // per whole message.
    if (!reassemblers_[handle].Add(report, message)) return;
    received_.push_back(message);
    // The responder is copied under the lock and called after it is released. A responder can then
    // call Send or Received, which takes the same non-recursive mutex, without deadlocking.
    responder = responder_;
  }
  if (responder) responder(*this, message);
}

std::unique_ptr<platform::HidHandle> CountingBackend::Open(const std::string& path) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // The count goes up before the denial check, so refused opens count as well.
    ++opens_[path];
    // A denied path returns null without reaching the transport.
    if (denied_.count(path) != 0) return nullptr;
  }
  // The transport is opened outside the lock, so a slow open does not block Opens or Deny on other
  // threads.
  auto inner = transport_->Open(path);
  if (inner == nullptr) return nullptr;
  // The wrapper counts every Read and reports input_length instead of the inner handle's own.
  return std::make_unique<Handle>(this, std::move(inner));
}

bool CountingBackend::PermissionDenied(const std::string& path) const {
  std::lock_guard<std::mutex> lock(mutex_);
  return denied_.count(path) != 0;
}

int CountingBackend::Opens(const std::string& path) const {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = opens_.find(path);
  return it == opens_.end() ? 0 : it->second;
}

void CountingBackend::Deny(const std::string& path) {
  std::lock_guard<std::mutex> lock(mutex_);
  denied_.insert(path);
}

// Checks every millisecond until the deadline has passed.
bool Eventually(const std::function<bool()>& pred, int timeout_ms) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  while (!pred()) {
    // Past the deadline the predicate gets one last check, so a condition that became true during
    // the final sleep still counts.
    if (std::chrono::steady_clock::now() > end) return pred();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

}  // namespace link_test
