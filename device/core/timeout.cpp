/*
 * Measures TTimeout deadlines in whole milliseconds of the monotonic clock, flooring both the
 * start and every reading.
 */
#include "device/core/timeout.h"

#include <cmath>

#include "platform/clock.h"

namespace device {
namespace {

double NowWholeMs() { return std::floor(platform::MonotonicMs()); }

}  // namespace

void TTimeout::Restart() { start_ = NowWholeMs(); }

// Restarting here means a new limit counts from now.
void TTimeout::SetLimit(std::int32_t limit) {
  limit_ = limit;
  Restart();
}

double TTimeout::ElapsedMs() const { return NowWholeMs() - start_; }

// A limit of 5 started at 100 ms is expired from 106 ms.
bool TTimeout::Expired() const { return ElapsedMs() > static_cast<double>(limit_); }

std::int64_t TTimeout::RemainingMs() const {
  // Expired() turns true at elapsed = limit + 1 whole milliseconds.
  const double left = static_cast<double>(limit_) + 1.0 - ElapsedMs();
  return left > 0 ? static_cast<std::int64_t>(left) : 0;
}

}  // namespace device
