#include "device/core/timer_stat.h"

#include <cstdio>

#include "platform/clock.h"

namespace device {

void TTimerStat::Start() { start_ = platform::MonotonicMs(); }

double TTimerStat::GetElapsed() const { return platform::MonotonicMs() - start_; }

std::string TTimerStat::GetElapsedText() const {
  char text[64];
  // printf follows the locale's decimal separator and adds no grouping.
  std::snprintf(text, sizeof text, "[%.3f]", GetElapsed() * 0.001);
  return text;
}

}  // namespace device
