#pragma once

#include <string>

namespace device {

// A stopwatch.
class TTimerStat {
 public:
  TTimerStat() { Start(); }
  void Start();
  // Milliseconds since the start.
  double GetElapsed() const;
  // "[" + seconds with three decimals + "]", e.g. "[1.235]" after 1234.6 ms.
  std::string GetElapsedText() const;

 private:
  double start_ = 0;
};

}  // namespace device
