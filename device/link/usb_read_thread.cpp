#include "device/link/usb_read_thread.h"

#include "device/link/usb.h"

namespace device {

TUSBReadThread::TUSBReadThread(TUSB* link)
    : TRecordDispatchThread(&link->MessageQueue(),
                            [this](const void* record, std::uint64_t arrival) {
                              Dispatch(*static_cast<const TUSBMessage*>(record), arrival);
                            }),
      link_(link) {}

// The handler uses this class's members: stopped before they go.
TUSBReadThread::~TUSBReadThread() { StopAndWait(); }

void TUSBReadThread::Dispatch(const TUSBMessage& record, std::uint64_t arrival) {
  if (record.code == kUSBCodeCANBundle || record.code == kUSBCodeCANBundleStamped) {
    link_->DispatchCANBundle(record, arrival);
  } else {
    DispatchMessage(record, arrival);
  }
}

void TUSBReadThread::DispatchMessage(const TUSBMessage& record, std::uint64_t arrival) {
  TMsgNotifyList* list = link_->GetNotifyList();
  platform::RecursiveLock lock(list->Mutex());
  // A reply owed to a request that gave up reaches no later request.
  if (list->Swallow(record.code)) return;
  for (std::int32_t i = 0; i < list->Count(); ++i) {
    TMsgNotify* mailbox = list->Get(i);
    if (mailbox != nullptr && mailbox->Code() == record.code) mailbox->PutMessage(record, arrival);
  }
}

}  // namespace device
