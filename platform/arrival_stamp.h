#pragma once

#include <atomic>
#include <cstdint>

namespace platform {

// Orders the moments at which input reports arrive and requests leave, over
// every backend and thread: each call returns a larger number than every
// call before it. 0 is never returned.
inline std::uint64_t NextArrivalStamp() {
  static std::atomic<std::uint64_t> counter{0};
  return counter.fetch_add(1, std::memory_order_acq_rel) + 1;
}

}  // namespace platform
