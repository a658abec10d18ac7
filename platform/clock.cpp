/*
 * Serves monotonic milliseconds from the steady clock unless a test has installed a replacement
 * function.
 */
#include "platform/clock.h"

#include <atomic>
#include <mutex>

namespace platform {
namespace {

std::mutex g_clock_mutex;
std::function<double()> g_test_clock;
std::atomic<bool> g_has_test_clock{false};

double RealMonotonicMs() {
  const auto now = SteadyClock::now().time_since_epoch();
  return std::chrono::duration<double, std::milli>(now).count();
}

}  // namespace

double MonotonicMs() {
  // The atomic flag lets the real path skip the mutex; the function is checked again under the
  // lock because it may have been cleared after the flag was read.
  if (g_has_test_clock.load(std::memory_order_acquire)) {
    std::lock_guard<std::mutex> lock(g_clock_mutex);
    if (g_test_clock) return g_test_clock();
  }
  return RealMonotonicMs();
}

void SetClockForTesting(std::function<double()> clock) {
  std::lock_guard<std::mutex> lock(g_clock_mutex);
  g_test_clock = std::move(clock);
  g_has_test_clock.store(static_cast<bool>(g_test_clock), std::memory_order_release);
}

}  // namespace platform
