/*
 * Tests the byte FIFO: a buffer of size n holds at most n − 1 bytes. A write that does not fit
 * empties it and records the size as the high-water mark. Reads take whatever is present, across
 * the wrap.
 */
#include "device/core/fifo.h"

#include <cstdint>
#include <numeric>
#include <vector>

#include <gtest/gtest.h>

namespace {

using device::TFIFO;

TEST(FifoTest, HoldsSizeMinusOneBytesAndOverflowEmptiesIt) {
  TFIFO fifo(10);
  std::vector<std::uint8_t> data(9);
  std::iota(data.begin(), data.end(), 1);
  EXPECT_EQ(fifo.Write(data.data(), 9), 9);
  EXPECT_EQ(fifo.GetCount(), 9);
  EXPECT_EQ(fifo.GetHighWaterMark(), 9);

  const std::uint8_t one = 0xAA;
  // The tenth byte would need all 10 slots, so the write returns 0 and the count drops to zero.
  EXPECT_EQ(fifo.Write(&one, 1), 0);
  EXPECT_EQ(fifo.GetCount(), 0);
  EXPECT_EQ(fifo.GetHighWaterMark(), 10);

  // The next write starts afresh at the current position.
  EXPECT_EQ(fifo.Write(data.data(), 3), 3);
  std::uint8_t out[3] = {};
  EXPECT_EQ(fifo.Read(out, 3), 3);
  EXPECT_EQ(out[0], 1);
  EXPECT_EQ(out[2], 3);
}

TEST(FifoTest, ReadTakesWhatIsThereAcrossTheWrap) {
  TFIFO fifo(8);
  std::uint8_t data[6] = {1, 2, 3, 4, 5, 6};
  std::uint8_t out[16] = {};
  ASSERT_EQ(fifo.Write(data, 6), 6);
  ASSERT_EQ(fifo.Read(out, 4), 4);
  // After reading 4, two bytes remain; five more make 7, the most a size-8 buffer holds.
  ASSERT_EQ(fifo.Write(data, 5), 5);  // wraps past the end
  EXPECT_EQ(fifo.GetCount(), 7);
  EXPECT_TRUE(fifo.HasAtLeast(7));
  EXPECT_FALSE(fifo.HasAtLeast(8));
  EXPECT_EQ(fifo.Read(out, 16), 7);
  EXPECT_EQ(std::vector<std::uint8_t>(out, out + 7), (std::vector<std::uint8_t>{5, 6, 1, 2, 3, 4, 5}));
  EXPECT_EQ(fifo.GetCount(), 0);
  EXPECT_EQ(fifo.Read(out, 1), 0);
}

TEST(FifoTest, RecordBufferStaysAlignedAfterOverflow) {
  constexpr int kRecord = 5132;
  TFIFO fifo(204800);
  std::vector<std::uint8_t> record(kRecord);
  for (int i = 0; i < 39; ++i) {
    record[0] = static_cast<std::uint8_t>(i);
    ASSERT_EQ(fifo.Write(record.data(), kRecord), kRecord) << i;
  }
  EXPECT_EQ(fifo.GetCount(), 39 * kRecord);
  // 39 records take 200148 bytes; a 40th would need 205280, past the 204799 the buffer can hold.
  EXPECT_LT(fifo.Write(record.data(), kRecord), kRecord);
  EXPECT_EQ(fifo.GetCount(), 0);
  EXPECT_EQ(fifo.GetHighWaterMark(), 204800);

  std::iota(record.begin(), record.end(), 0);
  ASSERT_EQ(fifo.Write(record.data(), kRecord), kRecord);
  std::vector<std::uint8_t> out(kRecord);
  ASSERT_EQ(fifo.Read(out.data(), kRecord), kRecord);
  // A whole record reads back intact, so the overflow left no partial record to shift later reads.
  EXPECT_EQ(out, record);
}

TEST(FifoTest, SetSizeResetsTheBuffer) {
  TFIFO fifo(10);
  std::uint8_t data[5] = {};
  fifo.Write(data, 5);
  fifo.SetSize(10);  // same size: nothing changes
  EXPECT_EQ(fifo.GetCount(), 5);
  // Only a different size clears the contents and the high-water mark; size 0 leaves no room for
  // any byte.
  fifo.SetSize(20);
  EXPECT_EQ(fifo.GetCount(), 0);
  EXPECT_EQ(fifo.GetHighWaterMark(), 0);
  fifo.SetSize(0);
  EXPECT_EQ(fifo.Write(data, 5), 0);
  EXPECT_EQ(fifo.Read(data, 5), 0);
}

}  // namespace
