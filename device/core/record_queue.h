#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>

#include "device/core/fifo.h"
#include "platform/recursive_mutex.h"
#include "platform/thread.h"

namespace device {

// A queue of fixed-size records, each with the arrival stamp of what it was
// made from, that one thread fills and a dispatch thread empties. The
// records live in a TFIFO: a record that does not fit overflows it, and
// everything queued is lost together.
class TRecordQueue {
 public:
  TRecordQueue(std::int32_t record_size, std::int32_t capacity_bytes);
  TRecordQueue(const TRecordQueue&) = delete;
  TRecordQueue& operator=(const TRecordQueue&) = delete;

  std::int32_t RecordSize() const { return record_size_; }
  // Queues one record and wakes the dispatch.
  void Put(const void* record, std::uint64_t arrival);
  // Takes the oldest record: true, else false when none is queued. Its
  // arrival stamp goes to `arrival` when given.
  bool Take(void* record, std::uint64_t* arrival = nullptr);
  // Waits until a record is queued or stop() holds.
  void WaitForRecord(const std::function<bool()>& stop);
  // Wakes WaitForRecord to look at stop() again.
  void Wake();

  // The queue's bytes (for diagnostics and tests).
  TFIFO& Fifo() { return fifo_; }

 private:
  const std::int32_t record_size_;
  TFIFO fifo_;
  std::deque<std::uint64_t> arrivals_;   // one per record queued; guarded by fifo_.Mutex()
  platform::ConditionVariable queued_;   // paired with fifo_.Mutex()
};

// The thread that empties a record queue: it takes each record as soon as
// it is queued and hands it, with its arrival stamp, to the handler.
class TRecordDispatchThread : public platform::Thread {
 public:
  using THandler = std::function<void(const void* record, std::uint64_t arrival)>;

  // The queue is not owned and must outlive the thread. Created stopped.
  TRecordDispatchThread(TRecordQueue* queue, THandler handler);
  ~TRecordDispatchThread() override;

 protected:
  void Execute() override;
  void WakeForTerminate() override;

 private:
  TRecordQueue* queue_;
  THandler handler_;
  std::unique_ptr<std::uint8_t[]> record_;  // records are large: off the stack
};

}  // namespace device
