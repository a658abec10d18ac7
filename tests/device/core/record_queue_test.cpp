/*
 * Tests the record queue, which stores fixed-size records each paired with a 64-bit arrival stamp,
 * and the dispatch thread that drains the queue in order into a callback.
 */
#include "device/core/record_queue.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <vector>

#include <gtest/gtest.h>

namespace {

// Records and their arrival stamps stay paired, also across an overflow,
// which loses everything queued before it.
TEST(RecordQueueTest, StampsStayWithTheirRecordsAcrossAnOverflow) {
  device::TRecordQueue queue(4, 4 * 3 + 1);  // three records fit
  for (std::uint32_t r = 1; r <= 3; ++r) queue.Put(&r, 100 + r);
  std::uint32_t record = 0;
  std::uint64_t arrival = 0;
  ASSERT_TRUE(queue.Take(&record, &arrival));
  EXPECT_EQ(record, 1u);
  EXPECT_EQ(arrival, 101u);
  // After the take, records 2 and 3 remain; 4 makes three, and 5 overflows and clears the queue,
  // stamps included.
  for (std::uint32_t r = 4; r <= 5; ++r) queue.Put(&r, 100 + r);  // the second overflows
  EXPECT_FALSE(queue.Take(&record, &arrival));
  const std::uint32_t six = 6;
  queue.Put(&six, 106);
  ASSERT_TRUE(queue.Take(&record, &arrival));
  EXPECT_EQ(record, 6u);
  EXPECT_EQ(arrival, 106u);
}

TEST(RecordQueueTest, DispatchThreadHandsOverEveryRecordInOrder) {
  device::TRecordQueue queue(4, 4 * 64 + 1);
  std::mutex mutex;
  std::condition_variable done;
  std::vector<std::uint64_t> seen;
  device::TRecordDispatchThread thread(&queue, [&](const void* record, std::uint64_t arrival) {
    std::lock_guard<std::mutex> lock(mutex);
    // record × 1000 + arrival shows any record paired with the wrong stamp; record 7 stamped 7
    // gives 7007.
    seen.push_back(*static_cast<const std::uint32_t*>(record) * 1000 + arrival);
    done.notify_all();
  });
  thread.Start();
  for (std::uint32_t r = 1; r <= 20; ++r) queue.Put(&r, r);
  std::unique_lock<std::mutex> lock(mutex);
  ASSERT_TRUE(done.wait_for(lock, std::chrono::seconds(10), [&] { return seen.size() == 20; }));
  for (std::uint32_t r = 1; r <= 20; ++r) EXPECT_EQ(seen[r - 1], r * 1000 + r);
  // Released before stopping, since the callback takes this same mutex.
  lock.unlock();
  thread.StopAndWait();
}

}  // namespace
