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
    if (link_->ReadMessage(record_) == 0) {
      if (Terminated()) break;
      if (record_.code == kUSBCodeCANBundle || record_.code == kUSBCodeCANBundleStamped) {
        link_->DispatchCANBundle(record_);
      } else {
        DispatchMessage(record_);
      }
      continue;
    }
    link_->WaitForMessage([this] { return Terminated(); });
  }
}

void TUSBReadThread::DispatchMessage(const TUSBMessage& record) {
  TMsgNotifyList* list = link_->GetNotifyList();
  platform::RecursiveLock lock(list->Mutex());
  for (std::int32_t i = 0; i < list->Count(); ++i) {
    TMsgNotify* mailbox = list->Get(i);
    if (mailbox != nullptr && mailbox->Code() == record.code) mailbox->PutMessage(record);
  }
}

}  // namespace device
