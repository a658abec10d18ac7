#include "update/data_encoder.h"

#include <array>
#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "platform/random.h"

namespace {

using update::TDataEncoder;

constexpr std::uint64_t kSeed = 0x1122334455667788ull;

std::vector<int> Draws(platform::RandomGenerator generator, int count) {
  std::vector<int> out;
  for (int i = 0; i < count; ++i) out.push_back(generator.Next());
  return out;
}

std::array<std::uint8_t, 16> Counting() {
  std::array<std::uint8_t, 16> bytes{};
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i);
  return bytes;
}

// The descrambler's generator has the runtime's arithmetic: stored packages
// depend on the exact sequence.
TEST(DataEncoderTest, GeneratorSequence) {
  TDataEncoder encoder;
  EXPECT_EQ(Draws(encoder.Generator(), 4), (std::vector<int>{346, 130, 10982, 1090}));
  platform::RandomGenerator seeded;
  seeded.Seed(0x12345678);
  EXPECT_EQ(Draws(seeded, 4), (std::vector<int>{22030, 16144, 7932, 18879}));
}

TEST(DataEncoderTest, KnownTableAndScrambledBytes) {
  TDataEncoder encoder;
  encoder.SetSeed1(kSeed);
  EXPECT_EQ(encoder.Seed(), kSeed);
  EXPECT_EQ(encoder.Entry(0), 99);
  EXPECT_EQ(encoder.Entry(1), 243);
  EXPECT_EQ(encoder.Entry(2), 131);
  EXPECT_EQ(encoder.Entry(3), 254);
  EXPECT_EQ(encoder.Index(), 99);
  // After a build the generator is where seeding with the reset value leaves it.
  platform::RandomGenerator reset;
  reset.Seed(0x12345678);
  EXPECT_EQ(encoder.Generator().State(), reset.State());

  auto bytes = Counting();
  encoder.Encode(bytes.data(), bytes.size());
  const std::array<std::uint8_t, 16> scrambled = {0xd0, 0xf8, 0xe8, 0x50, 0x68, 0xc1, 0xd3, 0x0c,
                                                  0xe0, 0xc3, 0xf7, 0xf7, 0xa7, 0xa6, 0x10, 0x73};
  EXPECT_EQ(bytes, scrambled);

  TDataEncoder decoder;
  decoder.SetSeed2(kSeed);
  decoder.Decode(bytes.data(), bytes.size());
  EXPECT_EQ(bytes, Counting());
  EXPECT_EQ(decoder.GetState(), encoder.GetState());
  EXPECT_EQ(decoder.Generator().State(), encoder.Generator().State());
}

TEST(DataEncoderTest, SplittingIntoCallsChangesNothing) {
  TDataEncoder whole;
  TDataEncoder bytewise;
  whole.SetSeed1(kSeed);
  bytewise.SetSeed1(kSeed);
  std::array<std::uint8_t, 16> a{0x10, 0x20, 0x30, 0xFF, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 0xAA, 0x55};
  auto b = a;
  whole.Decode(a.data(), a.size());
  for (auto& byte : b) bytewise.Decode(&byte, 1);
  EXPECT_EQ(a, b);
  EXPECT_EQ(whole.GetState(), bytewise.GetState());
  EXPECT_EQ(whole.Generator().State(), bytewise.Generator().State());
}

// Seed 1 and seed 2 of a package are often equal: the second set must
// neither rebuild the table nor reseed the generator, so decoding goes on
// where it was.
TEST(DataEncoderTest, SameSeedAgainBuildsNothing) {
  TDataEncoder encoder;
  TDataEncoder reference;
  encoder.SetSeed1(kSeed);
  reference.SetSeed1(kSeed);
  std::array<std::uint8_t, 8> first{1, 2, 3, 4, 5, 6, 7, 8};
  auto first_ref = first;
  encoder.Decode(first.data(), first.size());
  reference.Decode(first_ref.data(), first_ref.size());

  const auto state = encoder.GetState();
  const auto generator = encoder.Generator().State();
  encoder.SetSeed2(kSeed);
  EXPECT_EQ(encoder.GetState(), state);
  EXPECT_EQ(encoder.Generator().State(), generator);

  std::array<std::uint8_t, 8> next{9, 10, 11, 12, 13, 14, 15, 16};
  auto next_ref = next;
  encoder.Decode(next.data(), next.size());
  reference.Decode(next_ref.data(), next_ref.size());
  EXPECT_EQ(next, next_ref);
}

TEST(DataEncoderTest, SeedZeroOnANewDescramblerBuildsNothing) {
  TDataEncoder encoder;
  const auto state = encoder.GetState();
  encoder.SetSeed1(0);
  encoder.SetSeed2(0);
  EXPECT_EQ(encoder.GetState(), state);
  EXPECT_EQ(encoder.Generator().State(), platform::RandomGenerator::kInitialState);
}

// The first entry that comes out 0 is redrawn as the next draw plus the
// second addend; the finished table holds no 0.
TEST(DataEncoderTest, ZeroEntriesAreRedrawn) {
  const update::TDataEncoderValues values;
  bool found = false;
  for (std::uint64_t seed = 1; seed < 10000 && !found; ++seed) {
    platform::RandomGenerator generator;
    generator.Seed(static_cast<std::uint32_t>(seed));
    for (std::size_t i = 0; i < 256; ++i) {
      const auto r1 = static_cast<std::uint64_t>(generator.Next());
      const auto r2 = static_cast<std::uint64_t>(generator.Next());
      if (static_cast<std::uint8_t>(r1 * seed + r2 + values.addend1) != 0) continue;
      std::uint8_t redrawn = 0;
      while (redrawn == 0) redrawn = static_cast<std::uint8_t>(generator.Next() + values.addend2);

      TDataEncoder encoder(values);
      encoder.SetSeed1(seed);
      EXPECT_EQ(encoder.Entry(i), redrawn) << "seed " << seed << " entry " << i;
      for (std::size_t j = 0; j < 256; ++j) ASSERT_NE(encoder.Entry(j), 0) << "seed " << seed << " entry " << j;
      found = true;
      break;
    }
  }
  EXPECT_TRUE(found);
}

// The USB link draws its message tags from the thread's generator; reading
// a package must not move it.
TEST(DataEncoderTest, ThreadGeneratorIsNotTouched) {
  platform::RandSeed(777);
  const std::uint32_t before = platform::ThreadRandom().State();
  TDataEncoder encoder;
  encoder.SetSeed1(kSeed);
  std::array<std::uint8_t, 32> bytes{};
  encoder.Decode(bytes.data(), bytes.size());
  EXPECT_EQ(platform::ThreadRandom().State(), before);
}

// Other fixed values read other packages.
TEST(DataEncoderTest, FixedValuesComeFromTheOwner) {
  TDataEncoder standard;
  TDataEncoder other({0x11, 0x22, 0x01020304});
  standard.SetSeed1(kSeed);
  other.SetSeed1(kSeed);
  EXPECT_NE(standard.GetState(), other.GetState());
}

}  // namespace
