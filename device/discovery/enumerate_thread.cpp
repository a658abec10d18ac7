#include "device/discovery/enumerate_thread.h"

#include <algorithm>
#include <memory>
#include <vector>

#include "device/can/can.h"
#include "device/core/timeout.h"
#include "device/discovery/device.h"
#include "device/link/hid.h"
#include "device/link/usb.h"

namespace device {

TEnumerateThread::TEnumerateThread(TDeviceList* registry, TKor5Options options)
    : registry_(registry), options_(options) {}

TEnumerateThread::~TEnumerateThread() { WaitFor(); }  // a pass ends by itself

void TEnumerateThread::Execute() {
  ScanUSB();
  // Entries added by this pass after the scan are CAN entries: walk only
  // those that were there.
  const std::int32_t count = registry_->Count();
  for (std::int32_t i = 0; i < count; ++i) {
    TDevice* device = registry_->Get(i);
    if (device == nullptr || device->Identity().Interface() != TDeviceInterface::kUSB) continue;
    CheckUSB(device);
    if (device->IsConnected() && device->OwnsTunnel()) Probe(device);
  }
}

void TEnumerateThread::ScanUSB() {
  // One listing of the HID bus for the whole pass; its ids are trusted, so
  // no interface of another vendor is ever opened.
  listing_ = THID::ListInterfaces();
  for (const platform::HidDeviceInfo& ids : listing_) {
    if (ids.vendor_id != kVendorId) continue;
    const TDeviceKind kind = KindOfProduct(ids.product_id);
    if (kind == TDeviceKind::kNone) continue;
    const TDeviceID query(nullptr, ids.product_id, TDeviceInterface::kUSB, kind);
    platform::RecursiveLock lock(registry_->Mutex());
    if (registry_->FindExact(query) == nullptr) {
      registry_->AddUnique(std::make_unique<TDevice>(nullptr, ids.product_id, TDeviceInterface::kUSB, kind, options_));
    }
  }
}

void TEnumerateThread::CheckUSB(TDevice* device) {
  if (device->Link()->Open(listing_)) {
    device->SetConnected(true);
    return;
  }
  if (!device->IsConnected()) return;
  device->SetConnected(false);
  platform::RecursiveLock lock(registry_->Mutex());
  for (std::int32_t i = 0; i < registry_->Count(); ++i) {
    TDevice* child = registry_->Get(i);
    if (child->ParentDevice() == device) child->SetConnected(false);
  }
}

void TEnumerateThread::Probe(TDevice* device) {
  std::vector<TDevice*> children;
  {
    platform::RecursiveLock lock(registry_->Mutex());
    for (std::int32_t i = 0; i < registry_->Count(); ++i) {
      TDevice* child = registry_->Get(i);
      if (child->ParentDevice() == device) {
        child->pending = true;
        children.push_back(child);
      }
    }
  }

  TCAN* tunnel = device->Tunnel();
  TCANNotify* mailbox = tunnel->Subscribe(0, 0);  // every frame on the bus
  auto signal = std::make_shared<TNotifySignal>();
  mailbox->AddSignal(signal);
  TCANFrame probe;
  probe.identifier = kCANProbeWord;
  if (tunnel->Send(&probe, 1) == 0) {
    // Whatever the bus carries in this window counts, not only the answers.
    // The mailbox is emptied as frames come, so that a busy bus cannot
    // overflow it (which would lose the answers with everything else).
    const TTimeout window(kProbeWaitMs);
    TCANFrame frame;
    for (;;) {
      const std::uint64_t seen = signal->Generation();
      while (mailbox->WaitFrames(&frame, 1, 0) == 0) HandleProbeFrame(device, frame);
      if (window.Expired()) break;
      signal->WaitChange(seen, std::max<std::int64_t>(1, window.RemainingMs()));
    }
  }
  tunnel->Unsubscribe(mailbox);

  // Misses count only in a row: a module that answered has its count reset
  // in HandleProbeFrame, so an occasional missed probe does not drop it.
  for (TDevice* child : children) {
    if (!child->pending) continue;
    if (child->miss_count < kMissLimit - 1) {
      ++child->miss_count;
    } else {
      child->SetConnected(false);
      child->pending = false;
    }
  }
}

void TEnumerateThread::HandleProbeFrame(TDevice* device, const TCANFrame& frame) {
  const std::uint32_t identifier = frame.identifier;
  const TDeviceKind kind = KindOfCANClass(CANClassOf(identifier));
  if (kind == TDeviceKind::kNone || (identifier & 0x1FFu) != 0) return;
  const auto address = static_cast<std::int32_t>(CANAddressOf(identifier));
  const TDeviceID query(&device->Identity(), address, TDeviceInterface::kCAN, kind);
  platform::RecursiveLock lock(registry_->Mutex());
  TDevice* known = registry_->FindExact(query);
  if (known != nullptr) {
    known->pending = false;
    known->miss_count = 0;
    if (!known->IsConnected()) known->SetConnected(true);
    return;
  }
  auto added = std::make_unique<TDevice>(device, address, TDeviceInterface::kCAN, kind, options_);
  added->SetConnected(true);
  added->miss_count = 0;
  registry_->AddUnique(std::move(added));
}

}  // namespace device
