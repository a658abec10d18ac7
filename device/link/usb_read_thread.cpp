#include "device/link/usb_read_thread.h"

#include "device/link/usb.h"

namespace device {

TUSBReadThread::TUSBReadThread(TUSB* link) : link_(link) {}

TUSBReadThread::~TUSBReadThread() {
  Terminate();
  WaitFor();
}

void TUSBReadThread::WakeForTerminate() { link_->WakeDispatch(); }

void TUSBReadThread::Execute() {
  while (!Terminated()) {
    std::uint64_t arrival = 0;
    if (link_->ReadMessage(record_, &arrival) == 0) {
      if (Terminated()) break;
      if (record_.code == kUSBCodeCANBundle || record_.code == kUSBCodeCANBundleStamped) {
        link_->DispatchCANBundle(record_, arrival);
      } else {
        DispatchMessage(record_, arrival);
      }
      continue;
    }
    link_->WaitForMessage([this] { return Terminated(); });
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
