/*
 * Holds a byte ring of size_ bytes between read_ and write_, all under one re-entrant lock. read_
 * == write_ means empty, which is why a write that reaches read_ drops everything.
 */
#include "device/core/fifo.h"

namespace device {

TFIFO::TFIFO(std::int32_t size) { SetSize(size); }

void TFIFO::SetSize(std::int32_t size) {
  platform::RecursiveLock lock(mutex_);
  // The same size keeps the contents. Any other size reallocates, empties the ring and resets the
  // high-water mark, and a size at or below 0 leaves no buffer.
  if (size == size_) return;
  buffer_.reset();
  size_ = size > 0 ? size : 0;
  if (size_ > 0) buffer_ = std::make_unique<std::uint8_t[]>(static_cast<std::size_t>(size_));
  high_water_ = 0;
  Clear();
}

std::int32_t TFIFO::GetSize() const {
  platform::RecursiveLock lock(mutex_);
  return size_;
}

void TFIFO::Clear() {
  platform::RecursiveLock lock(mutex_);
  read_ = 0;
  write_ = 0;
}

std::int32_t TFIFO::CountLocked() const {
  if (size_ <= 0) return 0;
  // The double modulo keeps a wrapped difference positive: with size 10, read 7 and write 2 the
  // count is 5.
  return ((write_ - read_) % size_ + size_) % size_;
}

std::int32_t TFIFO::Read(void* destination, std::int32_t n) {
  platform::RecursiveLock lock(mutex_);
  auto* out = static_cast<std::uint8_t*>(destination);
  std::int32_t copied = 0;
  while (copied < n && read_ != write_) {
    out[copied++] = buffer_[static_cast<std::size_t>(read_)];
    if (++read_ == size_) read_ = 0;
  }
  return copied;
}

std::int32_t TFIFO::Write(const void* source, std::int32_t n) {
  platform::RecursiveLock lock(mutex_);
  if (size_ <= 0) return 0;
  const auto* in = static_cast<const std::uint8_t*>(source);
  std::int32_t stored = 0;
  for (std::int32_t i = 0; i < n; ++i) {
    buffer_[static_cast<std::size_t>(write_)] = in[i];
    if (++write_ == size_) write_ = 0;
    // For example, writing 4 bytes into an empty ring of size 4 stores 3. The fourth byte wraps
    // write_ onto read_, so the ring reads as empty and the high-water mark is set to the size.
    if (write_ == read_) {
      high_water_ = size_;
      break;
    }
    ++stored;
  }
  const std::int32_t count = CountLocked();
  if (count > high_water_) high_water_ = count;
  return stored;
}

std::int32_t TFIFO::GetCount() const {
  platform::RecursiveLock lock(mutex_);
  return CountLocked();
}

bool TFIFO::HasAtLeast(std::int32_t n) const {
  platform::RecursiveLock lock(mutex_);
  return CountLocked() >= n;
}

std::int32_t TFIFO::GetHighWaterMark() const {
  platform::RecursiveLock lock(mutex_);
  return high_water_;
}

}  // namespace device
