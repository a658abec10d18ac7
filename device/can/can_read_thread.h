#pragma once

#include "device/core/record_queue.h"
#include "device/link/can_frame.h"

namespace device {

class TCAN;

// The dispatch thread of a CAN tunnel: takes every frame from the tunnel's
// FIFO as soon as it is queued and puts it into every mailbox whose filter
// it passes.
class TCANReadThread : public TRecordDispatchThread {
 public:
  explicit TCANReadThread(TCAN* tunnel);
  ~TCANReadThread() override;

  void DispatchFrame(const TCANFrame& frame, std::uint64_t arrival);

 private:
  TCAN* tunnel_;
};

}  // namespace device
