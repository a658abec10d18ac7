// One request/reply round trip through the USB link against a simulated
// module that answers at once: subscribe, send, wait for the reply,
// unsubscribe, as every driver operation does. Reports round trips per
// second, in this process and through the shared simulator's socket.
#include <benchmark/benchmark.h>

#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "device/link/usb.h"
#include "platform/hid_backend.h"
#include "platform/sim_hid_transport.h"
#include "sim/sim_world.h"
#include "sim_socket_bench_support.h"

namespace {

constexpr std::uint16_t kVendor = 0x10B6;
constexpr std::uint16_t kPrimary = 0x502;

// Little-endian reads: Get16 of bytes {0x04, 0x00} gives 4.
std::uint16_t Get16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }
std::uint32_t Get32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
         (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

// Answers every message with its code, a status byte 0 and the request's
// payload, from within the write of the request's last report.
class EchoModule {
 public:
  explicit EchoModule(std::shared_ptr<platform::SimHidDevice> device) : device_(std::move(device)) {
    device_->SetOutputHandler([this](int handle, const platform::HidReport& report) { OnOutput(handle, report); });
  }
  ~EchoModule() { device_->SetOutputHandler(nullptr); }

 private:
  // A message being reassembled on one handle. length counts the 4 header bytes (code and length)
  // plus the payload, and 0 means nothing is pending on that handle.
  struct Pending {
    std::uint32_t tag = 0;
    std::uint16_t code = 0;
    std::uint16_t length = 0;
    std::vector<std::uint8_t> payload;
  };

  void OnOutput(int handle, const platform::HidReport& report) {
    Pending done;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      Pending& p = pending_[handle];
      // Each report carries a 32-bit tag at bytes 1..4. A report with a new tag, or one that
      // arrives when nothing is pending, starts a message: its code and length sit at bytes 5..8,
      // and its first 56 payload bytes follow from byte 9. Later reports with the same tag add up
      // to 60 bytes from byte 5. A 262-byte payload has length 266 and arrives as 56 + 60 + 60 +
      // 60 + 26 bytes, which is five reports.
      const std::uint32_t tag = Get32(&report[1]);
      if (p.length == 0 || p.tag != tag) {
        p.tag = tag;
        p.code = Get16(&report[5]);
        p.length = Get16(&report[7]);
        const std::size_t n = std::min<std::size_t>(p.length - 4u, 56);
        p.payload.assign(&report[9], &report[9] + n);
      } else {
        const std::size_t n = std::min<std::size_t>(p.length - 4u - p.payload.size(), 60);
        p.payload.insert(p.payload.end(), &report[5], &report[5] + n);
      }
      // The message is complete once the payload reaches length - 4. The entry is moved out and
      // reset under the lock, and the reply is sent only after the lock is released.
      if (p.payload.size() + 4 < p.length) return;
      done = std::move(p);
      p = Pending{};
    }
    Reply(done);
  }

  void Reply(const Pending& request) {
    // The reply uses the same layout: code, length (payload + status byte + 4), status 0, then the
    // echoed payload. It is cut into 60-byte slices at byte 5 of reports that share one fresh tag.
    // An 8-byte echo is 13 bytes in one report; a 262-byte echo is 267 bytes in five reports.
    std::vector<std::uint8_t> bytes(4);
    const auto length = static_cast<std::uint16_t>(request.payload.size() + 1 + 4);
    bytes[0] = static_cast<std::uint8_t>(request.code);
    bytes[1] = static_cast<std::uint8_t>(request.code >> 8);
    bytes[2] = static_cast<std::uint8_t>(length);
    bytes[3] = static_cast<std::uint8_t>(length >> 8);
    bytes.push_back(0);
    bytes.insert(bytes.end(), request.payload.begin(), request.payload.end());
    const std::uint32_t tag = ++reply_tag_;
    for (std::size_t offset = 0; offset < bytes.size(); offset += 60) {
      platform::HidReport report{};
      for (int i = 0; i < 4; ++i) report[1 + i] = static_cast<std::uint8_t>(tag >> (8 * i));
      std::memcpy(&report[5], bytes.data() + offset, std::min<std::size_t>(bytes.size() - offset, 60));
      device_->SendInput(report);
    }
  }

  std::shared_ptr<platform::SimHidDevice> device_;
  std::mutex mutex_;
  std::map<int, Pending> pending_;
  std::uint32_t reply_tag_ = 0x7000;  // only the writing thread replies
};

// Payload sizes: a short request (8 bytes) and a 256-byte memory write
// (address, length and data: 262 bytes, five reports).
void BM_UsbRoundTrip(benchmark::State& state) {
  auto transport = std::make_shared<platform::SimHidTransport>();
  transport->SetWireLogEnabled(false);
  auto device = transport->AddDevice(kVendor, kPrimary);
  sim::SimWorld world(transport);
  std::unique_ptr<bench_support::SocketServing> serving;
  // range(1) chooses the route: 0 installs the in-process transport as the HID backend, and 1
  // reaches the same device through the socket server.
  if (state.range(1) != 0) {
    serving = std::make_unique<bench_support::SocketServing>(world);
    if (!serving->Serving()) {
      state.SkipWithError("the shared simulator did not start");
      return;
    }
  } else {
    platform::SetHidBackend(transport);
  }
  {
    // The module and link live in this block, so both are gone before the socket server stops and
    // the backend is cleared.
    EchoModule module(device);
    device::TUSB link(kPrimary);
    if (!link.Open()) {
      state.SkipWithError("the simulated module did not open");
      return;
    }
    device::TUSBMessage request;
    request.code = 0x0004;
    request.payload_count = static_cast<std::int32_t>(state.range(0));
    for (std::int32_t i = 0; i < request.payload_count; ++i) request.payload[i] = static_cast<std::uint8_t>(i);
    device::TUSBMessage reply;
    std::int64_t failures = 0;
    for (auto _ : state) {
      // The subscription must come before the send. The module replies from inside the write of
      // the last report, so the reply can arrive before SendMessage returns. A failed send or a
      // timed-out wait counts as a failure, and the loop goes on.
      device::TUSBNotify* mailbox = link.Subscribe(request.code);
      if (link.SendMessage(&request) != 0 || mailbox->WaitMessage(reply, 1000) != 0) ++failures;
      link.Unsubscribe(mailbox);
      benchmark::DoNotOptimize(reply.payload_count);
    }
    // kIsRate divides the iteration count by the elapsed time, which gives round trips per second;
    // with UseRealTime, that time is wall-clock time.
    state.counters["round_trips_per_s"] = benchmark::Counter(static_cast<double>(state.iterations()),
                                                             benchmark::Counter::kIsRate);
    state.counters["failures"] = static_cast<double>(failures);
  }
  serving.reset();
  platform::SetHidBackend(nullptr);
}
BENCHMARK(BM_UsbRoundTrip)
    ->ArgNames({"payload", "socket"})
    ->Args({8, 0})
    ->Args({262, 0})
    ->Args({8, 1})
    ->Args({262, 1})
    ->UseRealTime();

}  // namespace
