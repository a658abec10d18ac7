#pragma once

// Test bench of the module simulator: a world installed as the HID backend,
// requests through the real USB link, and a minimal host-side report packer
// for what the link cannot show (malformed requests, raw replies).

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "device/link/usb.h"
#include "platform/hid_backend.h"
#include "platform/sim_hid_transport.h"
#include "sim/sim_world.h"

namespace sim_test {

using Bytes = std::vector<std::uint8_t>;

inline std::uint16_t U16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }
inline std::uint32_t U32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
         (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}
inline void Add16(Bytes& b, std::uint16_t v) {
  b.push_back(static_cast<std::uint8_t>(v));
  b.push_back(static_cast<std::uint8_t>(v >> 8));
}
inline void Add32(Bytes& b, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}
// The head of a memory or flash request: address and chunk length.
inline Bytes Head(std::uint32_t address, std::uint16_t n) {
  Bytes b;
  Add32(b, address);
  Add16(b, n);
  return b;
}
inline Bytes WithData(Bytes head, const Bytes& data) {
  head.insert(head.end(), data.begin(), data.end());
  return head;
}
inline Bytes Pattern(std::size_t n, std::uint8_t seed = 1) {
  Bytes b(n);
  for (std::size_t i = 0; i < n; ++i) b[i] = static_cast<std::uint8_t>(seed + i * 13);
  return b;
}

using Clock = std::chrono::steady_clock;
inline double MsSince(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// One request through the real link: subscribe, send, timed wait,
// unsubscribe, as the drivers do. The wait is generous, for a busy machine;
// a test that expects no answer passes its own short time-out.
struct Exchange {
  int result = -1;  // 0 when an answer of the code arrived in time
  Bytes payload;
};

inline Exchange Request(device::TUSB& link, std::uint16_t code, const Bytes& payload = {},
                        int timeout_ms = 20000) {
  Exchange out;
  device::TUSBNotify* box = link.Subscribe(code);
  auto request = std::make_unique<device::TUSBMessage>();
  request->code = code;
  std::copy(payload.begin(), payload.end(), request->payload);
  request->payload_count = static_cast<std::int32_t>(payload.size());
  if (link.SendMessage(request.get()) == 0) {
    auto reply = std::make_unique<device::TUSBMessage>();
    out.result = box->WaitMessage(*reply, timeout_ms);
    if (out.result == 0) out.payload.assign(reply->payload, reply->payload + reply->payload_count);
  }
  link.Unsubscribe(box);
  return out;
}

// A simulator world installed as the HID backend, with a link to its
// primary module.
class SimLinkTest : public ::testing::Test {
 protected:
  void TearDown() override {
    links_.clear();
    world_.reset();
    platform::SetHidBackend(nullptr);
  }

  void Start(const sim::SimScenario& scenario) {
    world_ = std::make_unique<sim::SimWorld>(scenario);
    world_->InstallAsHidBackend();
  }

  // A link to the interface of this product id, opened.
  device::TUSB& Link(std::uint16_t product_id = 0x502) {
    auto& link = links_[product_id];
    if (!link) link = std::make_unique<device::TUSB>(product_id);
    EXPECT_TRUE(link->Open()) << "no single interface 0x" << std::hex << product_id;
    return *link;
  }

  sim::SimModule& Module(std::size_t i = 0) { return world_->Module(i); }
  platform::SimHidTransport& Transport() { return *world_->Transport(); }

  // Product ids the transport lists now.
  std::vector<std::uint16_t> Listed() {
    std::vector<std::uint16_t> ids;
    for (const auto& info : Transport().Enumerate()) ids.push_back(info.product_id);
    return ids;
  }

  // The messages the module sent, from the wire log, reassembled by tag.
  struct WireMessage {
    std::uint32_t tag;
    std::uint16_t code;
    std::uint16_t length;
    Bytes payload;
  };
  std::vector<WireMessage> MessagesFromDevice() {
    std::vector<WireMessage> out;
    std::map<int, std::optional<WireMessage>> pending;  // by handle
    for (const auto& e : Transport().WireLog()) {
      if (e.direction != platform::SimWireEntry::Direction::kFromDevice) continue;
      auto& p = pending[e.handle];
      const std::uint32_t tag = U32(&e.report[1]);
      if (p && p->tag == tag) {
        const std::size_t n = std::min<std::size_t>(p->length - 4u - p->payload.size(), 60);
        p->payload.insert(p->payload.end(), &e.report[5], &e.report[5] + n);
      } else {
        p = WireMessage{tag, U16(&e.report[5]), U16(&e.report[7]), {}};
        if (p->length < 4 || p->length > 512) {
          p.reset();
          continue;
        }
        const std::size_t n = std::min<std::size_t>(p->length - 4u, 56);
        p->payload.assign(&e.report[9], &e.report[9] + n);
      }
      if (p->payload.size() + 4 == p->length) {
        out.push_back(*p);
        p.reset();
      }
    }
    return out;
  }

  std::unique_ptr<sim::SimWorld> world_;
  std::map<std::uint16_t, std::unique_ptr<device::TUSB>> links_;
};

}  // namespace sim_test
