#pragma once

#include "device/link/can_frame.h"
#include "platform/thread.h"

namespace device {

class TCAN;

// The dispatch thread of a CAN tunnel: takes every frame from the tunnel's
// FIFO as soon as it is queued and puts it into every mailbox whose filter
// it passes.
class TCANReadThread : public platform::Thread {
 public:
  explicit TCANReadThread(TCAN* tunnel);
  ~TCANReadThread() override;

  void DispatchFrame(const TCANFrame& frame, std::uint64_t arrival);

 protected:
  void Execute() override;
  void WakeForTerminate() override;

 private:
  TCAN* tunnel_;
};

}  // namespace device
