/*
 * Checks the raw channel classes. TRawChannel decodes its stored bytes by raw type, and a separate
 * flag marks whether they are valid. Device channels count references, while TSWChannel and
 * TFlagChannel pass Activate and Release on to their sources. TFlagChannel reads one bit of its
 * source's integer word. TRawChannelList finds channels by id and object.
 */
#include "device/live/raw_channel.h"

#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

#include <gtest/gtest.h>

namespace {

using device::TFlagChannel;
using device::TRawChannel;
using device::TRawChannelList;
using device::TSWChannel;

// The low size bytes of v, least significant first.
std::vector<std::uint8_t> LE(std::uint64_t v, int size) {
  std::vector<std::uint8_t> b;
  for (int i = 0; i < size; ++i) b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
  return b;
}

// A device channel of the raw type holding the value's bytes.
std::unique_ptr<TRawChannel> Stored(std::int8_t raw_type, std::uint64_t bytes) {
  // A device channel with id 1 and exponent 0; all 8 bytes are stored whatever the type's size.
  auto c = std::make_unique<TRawChannel>(1, true);
  c->Describe(raw_type, "c", 0, false, 0, 0);
  const auto b = LE(bytes, 8);
  c->StoreRaw(b.data(), 8);
  return c;
}

TEST(RawChannelTest, DecodesEachRawTypeFromTheValueBytes) {
  float f = -2.5f;
  std::uint32_t fbits = 0;
  std::memcpy(&fbits, &f, 4);
  double d = 1234.5678;
  std::uint64_t dbits = 0;
  std::memcpy(&dbits, &d, 8);
  struct Case {
    std::int8_t raw_type;
    std::uint64_t bytes;
    double expected;
    int size;
  };
  // Types 0 to 5 are unsigned and signed 8, 16 and 32-bit integers, 6 is float and 7 is double; 8
  // and -1 have size 0 and read 0.
  const Case cases[] = {
      {0, 0xFF, 255, 1},
      {1, 0xFF, -1, 1},
      {1, 0x7F, 127, 1},
      {2, 0xFFFF, 65535, 2},
      {3, 0x8000, -32768, 2},
      {4, 0xFFFFFFFF, 4294967295.0, 4},
      {4, 0x80000001, 2147483649.0, 4},
      {5, 0xFFFFFFFF, -1, 4},
      {6, fbits, -2.5, 4},
      {7, dbits, 1234.5678, 8},
      {8, 0xFFFFFFFF, 0, 0},
      {-1, 0xFF, 0, 0},
  };
  for (const Case& c : cases) {
    // Bytes beyond the type's size carry no meaning.
    const std::uint64_t noisy = c.size < 8 ? (c.bytes | (0xA5A5A5A5A5A5A5A5ull << (8 * c.size))) : c.bytes;
    EXPECT_DOUBLE_EQ(Stored(c.raw_type, noisy)->GetValue(), c.expected) << "raw type " << int(c.raw_type);
    EXPECT_EQ(device::RawTypeSize(c.raw_type), c.size) << "raw type " << int(c.raw_type);
  }
}

TEST(RawChannelTest, ReadsZeroUntilStoredAndAfterInvalidation) {
  TRawChannel c(27, true);
  c.Describe(0, "Map Position", 0, false, 0, 0);
  EXPECT_FALSE(c.Valid());
  EXPECT_EQ(c.GetValue(), 0);
  const std::uint8_t b = 3;
  c.StoreRaw(&b, 1);
  EXPECT_EQ(c.GetValue(), 3);
  c.Invalidate();
  EXPECT_EQ(c.GetValue(), 0);
  // Value() still holds 3, so only the valid flag is cleared.
  EXPECT_EQ(c.Value()[0], 3);  // the bytes stay; only the valid flag goes
}

TEST(RawChannelTest, ReferenceCountingOfDeviceChannels) {
  TRawChannel c(28, true);
  // Release at 0 keeps the count at 0; two activations need two releases.
  c.Release();  // at 0: nothing
  EXPECT_EQ(c.References(), 0);
  c.Activate();
  c.Activate();
  c.Release();
  EXPECT_TRUE(c.Active());
  EXPECT_EQ(c.References(), 1);
  c.Release();
  EXPECT_FALSE(c.Active());
  c.Release();
  EXPECT_EQ(c.References(), 0);
  c.Activate();
  EXPECT_TRUE(c.Active());
}

TEST(RawChannelTest, DerivedAndFlagChannelsPassActivationDownToTheDeviceChannels) {
  TSWChannel a(33, nullptr, nullptr, true);
  TSWChannel b(40, nullptr, nullptr, true);
  TSWChannel both(260, &a, &b, false);
  TSWChannel nested(999, &both, nullptr, false);  // derived over derived
  TFlagChannel flag(291, &b, 0);
  TFlagChannel orphan(292, nullptr, 0);

  // Each derived source gets one reference per activation: a ends at 2 (both, nested) and b at 3
  // (both, nested, flag).
  both.Activate();
  EXPECT_EQ(a.References(), 1);
  EXPECT_EQ(b.References(), 1);
  EXPECT_FALSE(both.Active());  // a derived channel is never requested itself
  EXPECT_EQ(both.References(), 0);

  nested.Activate();
  flag.Activate();
  orphan.Activate();  // nothing to pass on to
  EXPECT_EQ(a.References(), 2);
  EXPECT_EQ(b.References(), 3);

  both.Release();
  nested.Release();
  EXPECT_FALSE(a.Active());
  EXPECT_EQ(b.References(), 1);
  flag.Release();
  EXPECT_FALSE(b.Active());
  flag.Release();  // a further release stops at 0
  EXPECT_EQ(b.References(), 0);
}

TEST(RawChannelTest, FlagReadsOneBitOfTheSourceWordWidenedBySign) {
  struct Case {
    std::int8_t raw_type;
    std::uint64_t bytes;
    std::uint32_t bit;
    double expected;
  };
  const Case cases[] = {
      {0, 0x80, 7, 1},     {0, 0x80, 31, 0},    {1, 0x80, 7, 1},     {1, 0x80, 31, 1},
      {2, 0x8000, 15, 1},  {2, 0x8000, 16, 0},  {3, 0x8000, 31, 1},  {4, 0x80000000, 31, 1},
      {5, 0x00000004, 2, 1}, {4, 0x00000004, 34, 1},  // bit numbers wrap at 32
      {6, 0xFFFFFFFF, 0, 0}, {7, 0xFFFFFFFF, 0, 0},   // reals give the word 0
  };
  for (const Case& c : cases) {
    auto source = Stored(c.raw_type, c.bytes);
    TFlagChannel flag(280, source.get(), c.bit);
    EXPECT_EQ(flag.GetValue(), c.expected) << "raw type " << int(c.raw_type) << " bit " << c.bit;
  }
}

TEST(RawChannelTest, FlagKeepsTheLastBitsOfAnInvalidSourceAndReadsZeroWithoutOne) {
  auto source = Stored(0, 0x01);
  TFlagChannel flag(280, source.get(), 0);
  source->Invalidate();
  EXPECT_EQ(source->GetValue(), 0);
  // The flag still reads bit 0 of the invalidated bytes; a flag with no source, or whose source
  // was never stored, reads 0.
  EXPECT_EQ(flag.GetValue(), 1);
  TFlagChannel orphan(281, nullptr, 0);
  EXPECT_EQ(orphan.GetValue(), 0);
  TRawChannel never(1, true);
  never.Describe(0, "x", 0, false, 0, 0);
  EXPECT_EQ(TFlagChannel(282, &never, 0).GetValue(), 0);
}

TEST(RawChannelListTest, FindsByIdAndKeepsOneEntryPerObject) {
  TRawChannelList list;
  auto first = std::make_unique<TRawChannel>(5, true);
  TRawChannel* raw_first = first.get();
  // AddUnique returns the index: a new object is appended even with a duplicate id, and an object
  // already listed returns its existing index without a second entry.
  EXPECT_EQ(list.AddUnique(std::move(first)), 0);
  EXPECT_EQ(list.AddUnique(std::make_unique<TRawChannel>(5, true)), 1);  // same id, other object
  EXPECT_EQ(list.AddUnique(std::unique_ptr<TRawChannel>(raw_first)), 0);  // the same object again
  EXPECT_EQ(list.Count(), 2);
  EXPECT_EQ(list.FindByID(5), raw_first);  // the first in list order
  EXPECT_EQ(list.FindByID(6), nullptr);
  EXPECT_EQ(list.IndexOf(raw_first), 0);
  // Indices outside 0 to Count() - 1 give nullptr.
  EXPECT_EQ(list.Get(2), nullptr);
  EXPECT_EQ(list.Get(-1), nullptr);
  list.Clear();
  EXPECT_EQ(list.Count(), 0);
}

}  // namespace
