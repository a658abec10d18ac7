#pragma once

// Test bench for the HID access and the USB link: the simulated HID
// transport installed as the backend, report builders for the link's wire
// format, and a scripted peer that reassembles what the program writes and
// answers through the transport.

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/hid_backend.h"
#include "platform/sim_hid_transport.h"

namespace link_test {

constexpr std::uint16_t kVendor = 0x10B6;
constexpr std::uint16_t kPrimary = 0x502;
constexpr std::uint16_t kSecondary = 0x504;

inline std::uint16_t Get16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }
inline std::uint32_t Get32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
         (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}
inline void Put16(std::uint8_t* p, std::uint16_t v) {
  p[0] = static_cast<std::uint8_t>(v);
  p[1] = static_cast<std::uint8_t>(v >> 8);
}
inline void Put32(std::uint8_t* p, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

inline std::vector<std::uint8_t> Pattern(std::size_t n, std::uint8_t seed = 1) {
  std::vector<std::uint8_t> bytes(n);
  for (std::size_t i = 0; i < n; ++i) bytes[i] = static_cast<std::uint8_t>(seed + i * 7);
  return bytes;
}

// The first report of a message, with the length field as given.
inline platform::HidReport FirstReport(std::uint32_t tag, std::uint16_t code, std::uint16_t length,
                                       const std::vector<std::uint8_t>& payload = {}) {
  platform::HidReport report{};
  Put32(&report[1], tag);
  Put16(&report[5], code);
  Put16(&report[7], length);
  if (!payload.empty()) std::memcpy(&report[9], payload.data(), std::min<std::size_t>(payload.size(), 56));
  return report;
}

inline platform::HidReport ContinuationReport(std::uint32_t tag, const std::uint8_t* bytes, std::size_t n) {
  platform::HidReport report{};
  Put32(&report[1], tag);
  std::memcpy(&report[5], bytes, std::min<std::size_t>(n, 60));
  return report;
}

// A whole message as the module sends it.
inline std::vector<platform::HidReport> MessageReports(std::uint32_t tag, std::uint16_t code,
                                                       const std::vector<std::uint8_t>& payload) {
  std::vector<platform::HidReport> reports;
  const auto length = static_cast<std::uint16_t>(payload.size() + 4);
  reports.push_back(FirstReport(tag, code, length, payload));
  for (std::size_t offset = 56; offset < payload.size(); offset += 60) {
    reports.push_back(ContinuationReport(tag, payload.data() + offset, payload.size() - offset));
  }
  return reports;
}

struct PeerMessage {
  std::uint32_t tag = 0;
  std::uint16_t code = 0;
  std::uint16_t length = 0;
  std::vector<std::uint8_t> payload;
  int reports = 0;
};

// Reassembles output reports as a module does: by tag, code and length from
// the first report, payload from the further ones.
class Reassembler {
 public:
  // Returns true and fills `out` when the report completes a message.
  bool Add(const platform::HidReport& report, PeerMessage& out) {
    const std::uint32_t tag = Get32(&report[1]);
    if (!pending_ || pending_->tag != tag) {
      pending_ = PeerMessage{};
      pending_->tag = tag;
      pending_->code = Get16(&report[5]);
      pending_->length = Get16(&report[7]);
      const std::size_t payload = pending_->length >= 4 ? pending_->length - 4u : 0u;
      const std::size_t n = std::min<std::size_t>(payload, 56);
      pending_->payload.assign(&report[9], &report[9] + n);
    } else {
      const std::size_t left = pending_->length - 4u - pending_->payload.size();
      const std::size_t n = std::min<std::size_t>(left, 60);
      pending_->payload.insert(pending_->payload.end(), &report[5], &report[5] + n);
    }
    ++pending_->reports;
    if (pending_->payload.size() + 4 >= pending_->length) {
      out = *pending_;
      pending_.reset();
      return true;
    }
    return false;
  }

 private:
  std::optional<PeerMessage> pending_;
};

// Every message the program wrote to the device, from the wire log.
inline std::vector<PeerMessage> WrittenMessages(const platform::SimHidTransport& transport) {
  std::vector<PeerMessage> messages;
  Reassembler reassembler;
  for (const auto& entry : transport.WireLog()) {
    if (entry.direction != platform::SimWireEntry::Direction::kToDevice) continue;
    PeerMessage message;
    if (reassembler.Add(entry.report, message)) messages.push_back(message);
  }
  return messages;
}

inline std::vector<platform::HidReport> WrittenReports(const platform::SimHidTransport& transport) {
  std::vector<platform::HidReport> reports;
  for (const auto& entry : transport.WireLog()) {
    if (entry.direction == platform::SimWireEntry::Direction::kToDevice) reports.push_back(entry.report);
  }
  return reports;
}

// A module stand-in: reassembles the messages written to its device and
// answers them through the responder, on the writing thread.
class ScriptedPeer {
 public:
  using Responder = std::function<void(ScriptedPeer& peer, const PeerMessage& request)>;

  explicit ScriptedPeer(std::shared_ptr<platform::SimHidDevice> device) : device_(std::move(device)) {
    device_->SetOutputHandler([this](int handle, const platform::HidReport& report) { OnOutput(handle, report); });
  }
  ~ScriptedPeer() { device_->SetOutputHandler(nullptr); }
  ScriptedPeer(const ScriptedPeer&) = delete;
  ScriptedPeer& operator=(const ScriptedPeer&) = delete;

  void SetResponder(Responder responder) {
    std::lock_guard<std::mutex> lock(mutex_);
    responder_ = std::move(responder);
  }

  // Sends one message to the program with a fresh tag.
  void Send(std::uint16_t code, const std::vector<std::uint8_t>& payload) {
    for (const auto& report : MessageReports(next_tag_.fetch_add(1), code, payload)) device_->SendInput(report);
  }
  void SendReport(const platform::HidReport& report) { device_->SendInput(report); }

  std::vector<PeerMessage> Received() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return received_;
  }

 private:
  void OnOutput(int handle, const platform::HidReport& report) {
    PeerMessage message;
    Responder responder;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (!reassemblers_[handle].Add(report, message)) return;
      received_.push_back(message);
      responder = responder_;
    }
    if (responder) responder(*this, message);
  }

  std::shared_ptr<platform::SimHidDevice> device_;
  mutable std::mutex mutex_;
  std::map<int, Reassembler> reassemblers_;
  std::vector<PeerMessage> received_;
  Responder responder_;
  std::atomic<std::uint32_t> next_tag_{0x51000001};
};

// Wraps the simulated transport to count reads and to give handles a
// shorter input report length, as some devices have.
class CountingBackend : public platform::HidBackend {
 public:
  explicit CountingBackend(std::shared_ptr<platform::SimHidTransport> transport) : transport_(std::move(transport)) {}

  std::vector<platform::HidDeviceInfo> Enumerate() override { return transport_->Enumerate(); }
  std::unique_ptr<platform::HidHandle> Open(const std::string& path) override {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      ++opens_[path];
      if (denied_.count(path) != 0) return nullptr;
    }
    auto inner = transport_->Open(path);
    if (inner == nullptr) return nullptr;
    return std::make_unique<Handle>(this, std::move(inner));
  }
  std::string Name() const override { return "counting"; }
  bool Available() const override { return available_.load(); }
  bool PermissionDenied(const std::string& path) const override {
    std::lock_guard<std::mutex> lock(mutex_);
    return denied_.count(path) != 0;
  }

  // Opens of the path so far.
  int Opens(const std::string& path) const {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = opens_.find(path);
    return it == opens_.end() ? 0 : it->second;
  }
  // From now on the path cannot be opened for lack of permission.
  void Deny(const std::string& path) {
    std::lock_guard<std::mutex> lock(mutex_);
    denied_.insert(path);
  }

  std::atomic<int> reads{0};
  std::atomic<int> input_length{platform::kHidReportSize};
  std::atomic<bool> available_{true};

 private:
  mutable std::mutex mutex_;
  std::map<std::string, int> opens_;
  std::set<std::string> denied_;

  class Handle : public platform::HidHandle {
   public:
    Handle(CountingBackend* owner, std::unique_ptr<platform::HidHandle> inner)
        : owner_(owner), inner_(std::move(inner)) {}
    bool Write(const platform::HidReport& report) override { return inner_->Write(report); }
    platform::HidReadResult Read(platform::HidReport& report, int timeout_ms) override {
      owner_->reads.fetch_add(1);
      return inner_->Read(report, timeout_ms);
    }
    void Close() override { inner_->Close(); }
    int InputReportLength() const override { return owner_->input_length.load(); }
    std::uint16_t VendorId() const override { return inner_->VendorId(); }
    std::uint16_t ProductId() const override { return inner_->ProductId(); }

   private:
    CountingBackend* owner_;
    std::unique_ptr<platform::HidHandle> inner_;
  };

  std::shared_ptr<platform::SimHidTransport> transport_;
};

// Installs a fresh simulated transport as the HID backend for one test.
class SimHidFixture : public ::testing::Test {
 protected:
  void SetUp() override { platform::SetHidBackend(transport_); }
  void TearDown() override { platform::SetHidBackend(nullptr); }

  std::shared_ptr<platform::SimHidTransport> transport_ = std::make_shared<platform::SimHidTransport>();
};

// Waits until pred() holds, looking every millisecond, for at most
// timeout_ms. For conditions that nothing signals (a counter another thread
// moves).
inline bool Eventually(const std::function<bool()>& pred, int timeout_ms = 5000) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  while (!pred()) {
    if (std::chrono::steady_clock::now() > end) return pred();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

}  // namespace link_test
