#pragma once

#include <chrono>
#include <cstdint>
#include <functional>

namespace platform {

// Monotonic time in milliseconds, unaffected by the wall clock and by
// midnight. Real-valued: the fraction carries the sub-millisecond part.
double MonotonicMs();

// Tests may replace the clock; pass an empty function to restore the real one.
// Only the code that reads MonotonicMs() sees the replacement; condition
// variable waits always run on the real steady clock.
void SetClockForTesting(std::function<double()> clock);

using SteadyClock = std::chrono::steady_clock;

}  // namespace platform
