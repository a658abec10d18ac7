#include "device/can/can_read_thread.h"

#include "device/can/can.h"

namespace device {

TCANReadThread::TCANReadThread(TCAN* tunnel)
    : TRecordDispatchThread(&tunnel->FrameQueue(),
                            [this](const void* record, std::uint64_t arrival) {
                              DispatchFrame(*static_cast<const TCANFrame*>(record), arrival);
                            }),
      tunnel_(tunnel) {}

// The handler uses this class's members: stopped before they go.
TCANReadThread::~TCANReadThread() { StopAndWait(); }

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
