/*
 * Carries messages between the host and one module over HID reports. SendMessage splits an
 * outgoing message into reports that share one tag. OnHIDReport, on the HID read thread, joins
 * incoming reports in pending_ and queues each complete record. The dispatch thread takes records
 * from that queue and either unpacks CAN bundles here or hands them to mailboxes. pending_, its
 * arrival stamp, the queue writes and the CAN frame handler are all touched under the recursive
 * link lock. The dispatch thread starts last in the constructor and stops before the HID access
 * closes.
 */
#include "device/link/usb.h"

#include <algorithm>
#include <cstring>

#include "device/link/usb_read_thread.h"
#include "platform/random.h"
#include "platform/le_bytes.h"

namespace device {
namespace {

using platform::Get16;
using platform::Get32;
using platform::Put16;
using platform::Put32;


// Offsets in a 65-byte input report.
constexpr int kTagOffset = 1;
constexpr int kCodeOffset = 5;
constexpr int kLengthOffset = 7;
constexpr int kFirstPayloadOffset = 9;
constexpr int kFirstPayloadBytes = 56;
constexpr int kFurtherPayloadBytes = 60;

}  // namespace

TUSB::TUSB(std::uint16_t product_id) : product_id_(product_id), queue_(kUSBMessageSize, kFIFOSize) {
  // The HID read thread calls this for each input report; the arrival stamp is read from the HID
  // access at that moment rather than passed in.
  hid_.SetReportHandler([this](THID* /*hid*/, const std::uint8_t* report, std::int32_t /*length*/) {
    OnHIDReport(report, hid_.CurrentReportArrival());
  });
  // Everything the dispatch thread uses exists now.
  dispatch_thread_ = std::make_unique<TUSBReadThread>(this);
  dispatch_thread_->SetPriority(platform::Thread::Priority::Highest);
  dispatch_thread_->Start();
}

TUSB::~TUSB() {
  dispatch_thread_->Terminate();
  dispatch_thread_->WaitFor();
  dispatch_thread_.reset();
  hid_.Close();
}

bool TUSB::Open() {
  const bool open = hid_.Open(kVendorId, product_id_);
  // Stored atomically so IsOpen can be read without the link lock, which Open itself never takes.
  open_.store(open);
  return open;
}

bool TUSB::Open(const std::vector<platform::HidDeviceInfo>& listing) {
  const bool open = hid_.Open(kVendorId, product_id_, listing);
  open_.store(open);
  return open;
}

TUSBNotify* TUSB::Subscribe(std::uint16_t code) {
  platform::RecursiveLock lock(mutex_);
  auto* mailbox = new TUSBNotify(code);
  notify_list_.Add(mailbox);
  return mailbox;
}

void TUSB::Unsubscribe(TMsgNotify* mailbox) {
  if (mailbox == nullptr) return;
  platform::RecursiveLock lock(mutex_);
  if (notify_list_.Release(mailbox)) delete mailbox;
}

void TUSB::Settle(std::uint16_t code, std::int32_t timeout_ms) {
  notify_list_.Settle(kUSBCodeMask, code, timeout_ms);
}

std::int32_t TUSB::SendMessage(TUSBMessage* record) {
  platform::RecursiveLock lock(mutex_);
  if (record == nullptr) return -1;
  // A count outside the record would send bytes from beyond its payload.
  if (record->payload_count < 0 || record->payload_count > kUSBMaxPayload) return -1;
  const std::int32_t data_size = hid_.GetReportDataSize();
  // Each report carries the tag and at least one message byte.
  if (data_size <= 4) return -1;

  // Example: 100 payload bytes give length 104; with a data size of 64 the loop sends 60 bytes and
  // then 44, each report zero-filled after its part.
  const std::int32_t length = record->payload_count + 4;
  record->length = static_cast<std::uint16_t>(length);

  std::uint8_t bytes[4 + kUSBMaxPayload];
  Put16(bytes, record->code);
  Put16(bytes + 2, record->length);
  std::memcpy(bytes + 4, record->payload, static_cast<std::size_t>(record->payload_count));

  // Two draws of the sending thread's generator, the first in the high half.
  const auto high = static_cast<std::uint32_t>(platform::Random());
  const auto low = static_cast<std::uint32_t>(platform::Random());
  // Every report of this message begins with this tag so the receiver can join them again.
  const std::uint32_t tag = (high << 16) | low;

  const std::int32_t step = data_size - 4;  // 60 for the modules
  std::uint8_t report[platform::kHidReportSize - 1];
  for (std::int32_t offset = 0; offset < length; offset += step) {
    const std::int32_t n = std::min(length - offset, step);
    std::memset(report, 0, sizeof report);
    Put32(report, tag);
    std::memcpy(report + 4, bytes + offset, static_cast<std::size_t>(n));
    // A short write stops the message partway; reports already written stay sent.
    if (hid_.Write(report, data_size) != data_size) return -1;
  }
  return 0;
}

std::int32_t TUSB::ReadMessage(TUSBMessage& record, std::uint64_t* arrival) {
  platform::RecursiveLock lock(mutex_);
  return queue_.Take(&record, arrival) ? 0 : -1;
}

// Called with the link lock held; clearing has_pending_ makes the next report begin a new message.
void TUSB::QueueCompleteLocked() {
  // An overflow empties the queue: every message queued is lost.
  queue_.Put(&pending_, pending_arrival_);
  has_pending_ = false;
}

void TUSB::OnHIDReport(const std::uint8_t* report, std::uint64_t arrival) {
  platform::RecursiveLock lock(mutex_);
  const std::uint32_t tag = Get32(report + kTagOffset);
  if (has_pending_ && pending_.tag == tag) {
    // Further reports carry payload from byte 5 on. Example: length 100 means 96 payload bytes;
    // the first report took 56, so this one copies min(40, 60) = 40 and the message is complete.
    const std::int32_t n =
        std::min<std::int32_t>(pending_.length - pending_.payload_count - 4, kFurtherPayloadBytes);
    std::memcpy(pending_.payload + pending_.payload_count, report + kCodeOffset, static_cast<std::size_t>(n));
    pending_.payload_count += n;
    if (pending_.length == pending_.payload_count + 4) QueueCompleteLocked();
    return;
  }

  // Nothing pending, or another tag: this report begins a new message and
  // whatever was pending is lost.
  has_pending_ = false;
  const std::uint16_t length = Get16(report + kLengthOffset);
  // A length out of range drops the report and leaves nothing pending.
  if (length < kMinLength || length > kMaxLength) return;
  pending_ = TUSBMessage{};
  pending_.tag = tag;
  pending_arrival_ = arrival;
  pending_.code = Get16(report + kCodeOffset);
  pending_.length = length;
  // A message up to length 60 (56 payload bytes) fits the first report and is queued at once; a
  // longer one keeps 56 bytes and waits for further reports.
  const std::int32_t n = length <= kFirstPayloadBytes + 4 ? length - 4 : kFirstPayloadBytes;
  std::memcpy(pending_.payload, report + kFirstPayloadOffset, static_cast<std::size_t>(n));
  pending_.payload_count = n;
  has_pending_ = true;
  if (length == n + 4) QueueCompleteLocked();
}

void TUSB::DispatchCANBundle(const TUSBMessage& record, std::uint64_t arrival) {
  platform::RecursiveLock lock(mutex_);
  const bool stamped = record.code == kUSBCodeCANBundleStamped;
  // Stamped bundles hold a 4-byte base, then for each frame a stamp byte, a length byte (low
  // nibble), a 4-byte identifier and the data; plain bundles have no base and no stamps.
  const std::int32_t count = std::clamp<std::int32_t>(record.payload_count, 0, kUSBMaxPayload);
  const std::uint8_t* payload = record.payload;
  std::int32_t p = 0;
  std::uint32_t base = 0;
  std::uint8_t previous_stamp = 0;
  if (stamped) {
    if (count < 4) return;
    base = Get32(payload);
    p = 4;
  }
  while (p < count) {
    std::uint8_t stamp = 0;
    if (stamped) stamp = payload[p++];
    if (count - p < 5) break;  // no room for the length byte and identifier
    TCANFrame frame;
    frame.identifier = Get32(payload + p + 1);
    const std::int32_t n = payload[p] & 0x0F;
    if (n > 8) {
      // Delivered without data; the bytes after the identifier are read as
      // the next frame.
      frame.length = 0;
      p += 5;
    } else {
      if (count - p - 5 < n) break;  // its data is cut off
      frame.length = static_cast<std::uint8_t>(n);
      std::memcpy(frame.data, payload + p + 5, static_cast<std::size_t>(n));
      p += 5 + n;
    }
    if (stamped) {
      // A stamp below the previous one means its byte wrapped. Example: base 0x1000 with stamps
      // 0xF0 then 0x10 gives 0x10F0 then 0x1110.
      if (stamp < previous_stamp) base += 256;
      previous_stamp = stamp;
      frame.time_stamp = (base & ~0xFFu) | stamp;
    }
    // Called under the link lock, so SetCANFrameHandler cannot swap the handler partway through a
    // bundle.
    if (can_frame_handler_) can_frame_handler_(frame, arrival);
  }
}

void TUSB::SetCANFrameHandler(TCANFrameHandler handler) {
  platform::RecursiveLock lock(mutex_);
  can_frame_handler_ = std::move(handler);
}

}  // namespace device
