#include "device/can/can_read_thread.h"

#include "device/can/can.h"

namespace device {

TCANReadThread::TCANReadThread(TCAN* tunnel) : tunnel_(tunnel) {}

TCANReadThread::~TCANReadThread() {
  Terminate();
  WaitFor();
}

void TCANReadThread::WakeForTerminate() { tunnel_->WakeDispatch(); }

void TCANReadThread::Execute() {
  TCANFrame frame;
  while (!Terminated()) {
    std::uint64_t arrival = 0;
    if (tunnel_->ReadFrame(frame, &arrival) == 0) {
      if (Terminated()) break;
      DispatchFrame(frame, arrival);
      continue;
    }
    tunnel_->WaitForFrame([this] { return Terminated(); });
  }
}

void TCANReadThread::DispatchFrame(const TCANFrame& frame, std::uint64_t arrival) {
  const std::uint32_t identifier = frame.identifier;
  TMsgNotifyList* list = tunnel_->GetNotifyList();
  platform::RecursiveLock lock(list->Mutex());
  // A reply owed to a request that gave up reaches no later request.
  if (list->Swallow(identifier)) return;
  for (std::int32_t i = 0; i < list->Count(); ++i) {
    TMsgNotify* mailbox = list->Get(i);
    if (mailbox != nullptr && ((identifier ^ mailbox->Identifier()) & mailbox->Mask()) == 0) {
      mailbox->PutFrame(frame, arrival);
    }
  }
}

}  // namespace device
