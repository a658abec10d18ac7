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
#include "tests/tools/test_wait.h"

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

std::vector<std::uint8_t> Pattern(std::size_t n, std::uint8_t seed = 1);

// The first report of a message, with the length field as given.
platform::HidReport FirstReport(std::uint32_t tag, std::uint16_t code, std::uint16_t length,
                                const std::vector<std::uint8_t>& payload = {});

platform::HidReport ContinuationReport(std::uint32_t tag, const std::uint8_t* bytes, std::size_t n);

// A whole message as the module sends it.
std::vector<platform::HidReport> MessageReports(std::uint32_t tag, std::uint16_t code,
                                                const std::vector<std::uint8_t>& payload);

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
  bool Add(const platform::HidReport& report, PeerMessage& out);

 private:
  std::optional<PeerMessage> pending_;
};

// Every message the program wrote to the device, from the wire log.
std::vector<PeerMessage> WrittenMessages(const platform::SimHidTransport& transport);

std::vector<platform::HidReport> WrittenReports(const platform::SimHidTransport& transport);

// A module stand-in: reassembles the messages written to its device and
// answers them through the responder, on the writing thread.
class ScriptedPeer {
 public:
  using Responder = std::function<void(ScriptedPeer& peer, const PeerMessage& request)>;

  explicit ScriptedPeer(std::shared_ptr<platform::SimHidDevice> device);
  ~ScriptedPeer();
  ScriptedPeer(const ScriptedPeer&) = delete;
  ScriptedPeer& operator=(const ScriptedPeer&) = delete;

  void SetResponder(Responder responder);

  // Sends one message to the program with a fresh tag.
  void Send(std::uint16_t code, const std::vector<std::uint8_t>& payload);
  void SendReport(const platform::HidReport& report) { device_->SendInput(report); }

  std::vector<PeerMessage> Received() const;

 private:
  void OnOutput(int handle, const platform::HidReport& report);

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
  std::unique_ptr<platform::HidHandle> Open(const std::string& path) override;
  std::string Name() const override { return "counting"; }
  bool Available() const override { return available_.load(); }
  bool PermissionDenied(const std::string& path) const override;

  // Opens of the path so far.
  int Opens(const std::string& path) const;
  // From now on the path cannot be opened for lack of permission.
  void Deny(const std::string& path);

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
bool Eventually(const std::function<bool()>& pred, int timeout_ms = test_tools::kExpectedWithinMs);

}  // namespace link_test
