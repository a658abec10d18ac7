#pragma once

#include "device/core/record_queue.h"
#include "device/link/usb_message.h"

namespace device {

class TUSB;

// The dispatch thread of a USB link: takes every complete message from the
// link's FIFO as soon as it is queued and hands it to every mailbox of its
// code, or a CAN bundle to the link's CAN frame handler.
class TUSBReadThread : public TRecordDispatchThread {
 public:
  explicit TUSBReadThread(TUSB* link);
  ~TUSBReadThread() override;

  // Puts the record into every mailbox of its code, in list order, under the
  // mailbox list's lock (a mailbox that no longer accepts drops it).
  void DispatchMessage(const TUSBMessage& record, std::uint64_t arrival);

 private:
  void Dispatch(const TUSBMessage& record, std::uint64_t arrival);

  TUSB* link_;
};

}  // namespace device
