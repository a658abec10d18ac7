/*
 * Connects the CAN bus to its USB link. Received frames enter the record queue through OnFrame,
 * and the dispatch thread hands them to the mailboxes. Send packs outgoing frames into bundle
 * messages for the link. Subscribe creates mailboxes and Unsubscribe frees one only when the
 * notify list releases it; request lists group the mailboxes of one request.
 */
#include "device/can/can.h"

#include <cstring>

#include "device/can/can_read_thread.h"
#include "device/link/usb.h"

namespace device {

TCAN::TCAN(TUSB* link) : link_(link), queue_(kCANFrameSize, kFIFOSize) {
  dispatch_thread_ = std::make_unique<TCANReadThread>(this);
  dispatch_thread_->Start();
  if (link_ != nullptr) link_->SetCANFrameHandler([this](const TCANFrame& frame, std::uint64_t arrival) { OnFrame(frame, arrival); });
}

TCAN::~TCAN() {
  // Once this returns the link no longer calls OnFrame.
  if (link_ != nullptr) link_->SetCANFrameHandler({});
  dispatch_thread_->Terminate();
  dispatch_thread_->WaitFor();
  dispatch_thread_.reset();
}

void TCAN::OnFrame(const TCANFrame& frame, std::uint64_t arrival) {
  // An overflow empties the queue: every frame queued is lost.
  queue_.Put(&frame, arrival);
}

std::int32_t TCAN::ReadFrame(TCANFrame& frame, std::uint64_t* arrival) { return queue_.Take(&frame, arrival) ? 0 : -1; }

TCANNotify* TCAN::Subscribe(std::uint32_t mask, std::uint32_t identifier) {
  auto* mailbox = new TCANNotify(mask, identifier);
  notify_list_.Add(mailbox);
  return mailbox;
}

void TCAN::Unsubscribe(TMsgNotify* mailbox) {
  if (mailbox == nullptr) return;
  // Nothing for a mailbox that is not one of this tunnel's.
  if (notify_list_.Release(mailbox)) delete mailbox;
}

void TCAN::Settle(std::uint32_t mask, std::uint32_t identifier, std::int32_t timeout_ms) {
  notify_list_.Settle(mask, identifier, timeout_ms);
}

std::unique_ptr<TMsgNotifyList> TCAN::CreateNotifyList() { return std::make_unique<TMsgNotifyList>(); }

TCANNotify* TCAN::SubscribeInList(TMsgNotifyList* request_list, std::uint32_t mask, std::uint32_t identifier) {
  if (request_list == nullptr) return nullptr;
  TCANNotify* mailbox = Subscribe(mask, identifier);
  request_list->Add(mailbox);
  return mailbox;
}

void TCAN::FreeNotifyList(std::unique_ptr<TMsgNotifyList> request_list) {
  if (!request_list) return;
  // The lock is held for the whole walk so the list cannot change between Count and Get. Slots are
  // set to null rather than erased, so the indexes stay valid, and the emptied list is freed when
  // request_list goes out of scope.
  platform::RecursiveLock lock(request_list->Mutex());
  for (std::int32_t i = 0; i < request_list->Count(); ++i) {
    Unsubscribe(request_list->Get(i));
    request_list->Put(i, nullptr);
  }
}

std::int32_t TCAN::Send(const TCANFrame* frames, std::int32_t count) {
  if (link_ == nullptr) return -1;
  if (!link_->IsOpen()) return -2;
  auto bundle = std::make_unique<TUSBMessage>();
  bundle->code = kUSBCodeCANBundle;
  bundle->payload_count = 0;
  std::int32_t result = 0;
  for (std::int32_t i = 0; i < count && result == 0; ++i) {
    if (frames == nullptr) {
      result = -3;
      break;
    }
    const TCANFrame frame = frames[i];
    // After -4 or a failed send, the frames packed into the unsent bundle are dropped, while
    // earlier bundles stay sent.
    if (frame.length > 8) {
      result = -4;
      break;
    }
    // A packed frame is one length byte, four identifier bytes (lowest byte first) and its data.
    // An 8-byte frame takes 13 bytes, so four fit in 52; a fifth would need 65, which is above 56,
    // so the first four are sent first.
    const std::int32_t packed = 5 + frame.length;
    if (packed > kMaxBundle - bundle->payload_count) {
      result = link_->SendMessage(bundle.get());
      if (result != 0) break;
      bundle->payload_count = 0;
    }
    std::uint8_t* out = bundle->payload + bundle->payload_count;
    out[0] = frame.length;
    const std::uint32_t identifier = frame.identifier;
    for (int b = 0; b < 4; ++b) out[1 + b] = static_cast<std::uint8_t>(identifier >> (8 * b));
    std::memcpy(out + 5, frame.data, frame.length);
    bundle->payload_count += packed;
  }
  // With count 0 nothing is sent and 0 is returned.
  if (result == 0 && bundle->payload_count > 0) return link_->SendMessage(bundle.get());
  return result;
}

}  // namespace device
