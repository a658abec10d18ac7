#pragma once

#include "device/link/usb_message.h"
#include "platform/thread.h"

namespace device {

class TUSB;

// The dispatch thread of a USB link: takes every complete message from the
// link's FIFO as soon as it is queued and hands it to every mailbox of its
// code, or a CAN bundle to the link's CAN frame handler.
class TUSBReadThread : public platform::Thread {
 public:
  explicit TUSBReadThread(TUSB* link);
  ~TUSBReadThread() override;

  // Puts the record into every mailbox of its code, in list order, under the
  // mailbox list's lock (a mailbox that no longer accepts drops it).
  void DispatchMessage(const TUSBMessage& record, std::uint64_t arrival);

 protected:
  void Execute() override;
  void WakeForTerminate() override;

 private:
  TUSB* link_;
  TUSBMessage record_;
};

}  // namespace device
