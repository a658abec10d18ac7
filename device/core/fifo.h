#pragma once

#include <cstdint>
#include <memory>

#include "platform/recursive_mutex.h"

namespace device {

// A byte ring buffer of fixed size with its own lock. It holds at most
// size - 1 bytes. A write that would fill it overflows: the buffer then reads
// as empty, so everything queued is lost together and buffers of fixed-size
// records stay aligned on their records.
class TFIFO {
 public:
  explicit TFIFO(std::int32_t size);
  TFIFO(const TFIFO&) = delete;
  TFIFO& operator=(const TFIFO&) = delete;

  void SetSize(std::int32_t size);
  std::int32_t GetSize() const;
  void Clear();
  // Copies up to n bytes out; returns the number copied.
  std::int32_t Read(void* destination, std::int32_t n);
  // Stores up to n bytes; returns the number stored (fewer after an overflow).
  std::int32_t Write(const void* source, std::int32_t n);
  std::int32_t GetCount() const;
  bool HasAtLeast(std::int32_t n) const;
  std::int32_t GetHighWaterMark() const;

  // The buffer's lock, for callers that pair a condition variable with it.
  platform::RecursiveMutex& Mutex() const { return mutex_; }

 private:
  std::int32_t CountLocked() const;

  mutable platform::RecursiveMutex mutex_;
  std::int32_t size_ = 0;
  std::unique_ptr<std::uint8_t[]> buffer_;
  std::int32_t read_ = 0;
  std::int32_t write_ = 0;
  std::int32_t high_water_ = 0;
};

}  // namespace device
