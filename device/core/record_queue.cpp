/*
 * Queues fixed-size records in a TFIFO alongside a deque holding one arrival stamp per record, and
 * drains them on a dispatch thread. The bytes, the stamps and the queued_ condition variable all
 * share fifo_.Mutex(). Put and Wake notify under that arrangement and WaitForRecord sleeps on it.
 * The dispatch thread alternates Take and WaitForRecord until it is terminated, and its stop
 * request reaches a blocked wait through Wake.
 */
#include "device/core/record_queue.h"

namespace device {

TRecordQueue::TRecordQueue(std::int32_t record_size, std::int32_t capacity_bytes)
    : record_size_(record_size), fifo_(capacity_bytes) {}

void TRecordQueue::Put(const void* record, std::uint64_t arrival) {
  {
    platform::RecursiveLock lock(fifo_.Mutex());
    if (fifo_.Write(record, record_size_) == record_size_) {
      arrivals_.push_back(arrival);
    } else {
      // Stamps must stay in step with records, so they are dropped together with the bytes.
      arrivals_.clear();  // the overflow emptied the FIFO
    }
  }
  queued_.notify_all();
}

bool TRecordQueue::Take(void* record, std::uint64_t* arrival) {
  platform::RecursiveLock lock(fifo_.Mutex());
  if (!fifo_.HasAtLeast(record_size_)) return false;
  if (fifo_.Read(record, record_size_) != record_size_) return false;
  std::uint64_t stamp = 0;
  if (!arrivals_.empty()) {
    stamp = arrivals_.front();
    arrivals_.pop_front();
  }
  if (arrival != nullptr) *arrival = stamp;
  return true;
}

void TRecordQueue::WaitForRecord(const std::function<bool()>& stop) {
  platform::RecursiveLock lock(fifo_.Mutex());
  queued_.wait(lock, [&] { return stop() || fifo_.HasAtLeast(record_size_); });
}

void TRecordQueue::Wake() {
  { platform::RecursiveLock lock(fifo_.Mutex()); }
  queued_.notify_all();
}

TRecordDispatchThread::TRecordDispatchThread(TRecordQueue* queue, THandler handler)
    : queue_(queue),
      handler_(std::move(handler)),
      record_(std::make_unique<std::uint8_t[]>(static_cast<std::size_t>(queue->RecordSize()))) {}

TRecordDispatchThread::~TRecordDispatchThread() { StopAndWait(); }

void TRecordDispatchThread::WakeForTerminate() { queue_->Wake(); }

void TRecordDispatchThread::Execute() {
  while (!Terminated()) {
    std::uint64_t arrival = 0;
    if (queue_->Take(record_.get(), &arrival)) {
      // A record taken after a stop request is dropped without calling the handler.
      if (Terminated()) break;
      if (handler_) handler_(record_.get(), arrival);
      continue;
    }
    queue_->WaitForRecord([this] { return Terminated(); });
  }
}

}  // namespace device
