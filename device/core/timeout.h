#pragma once

#include <cstdint>

namespace device {

// A deadline of a number of milliseconds from its start, on a monotonic
// clock of millisecond resolution (midnight means nothing to it).
class TTimeout {
 public:
  explicit TTimeout(std::int32_t limit = 0) { SetLimit(limit); }

  void Restart();
  // Stores the limit and restarts.
  void SetLimit(std::int32_t limit);
  std::int32_t Limit() const { return limit_; }
  // True once the elapsed milliseconds exceed the limit: a limit of 0 is not
  // expired in the millisecond of its start.
  bool Expired() const;
  // Whole milliseconds left before Expired() turns true (0 when expired).
  // What a condition-variable wait on this deadline waits for.
  std::int64_t RemainingMs() const;

 private:
  double ElapsedMs() const;

  double start_ = 0;  // whole milliseconds
  std::int32_t limit_ = 0;
};

}  // namespace device
