/*
 * Checks the platform random generator: a new thread starts from one fixed state and draws the
 * listed values, seeding in one thread leaves another thread's state alone, Seed equals
 * construction plus one discarded draw, and draws stay within 0 to 32767.
 */
#include "platform/random.h"

#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace {

TEST(RandomTest, FreshThreadDrawsTheKnownSequence) {
  std::vector<int> drawn;
  // The draws run in a new thread so that they start from that thread's fresh state, whatever
  // earlier tests drew on the main thread.
  std::thread worker([&] {
    for (int i = 0; i < 6; ++i) drawn.push_back(platform::Random());
  });
  worker.join();
  EXPECT_EQ(drawn, (std::vector<int>{346, 130, 10982, 1090, 11656, 7117}));
}

TEST(RandomTest, EachThreadHasItsOwnState) {
  std::thread first([] { platform::RandSeed(12345); platform::Random(); });
  first.join();
  int value = -1;
  std::thread second([&] { value = platform::Random(); });
  second.join();
  EXPECT_EQ(value, 346);
}

TEST(RandomTest, SeedingDiscardsOneDraw) {
  platform::RandomGenerator seeded;
  seeded.Seed(7);
  platform::RandomGenerator manual(7);
  manual.Next();
  EXPECT_EQ(seeded.State(), manual.State());
  EXPECT_EQ(seeded.Next(), manual.Next());
  // Results never exceed 15 bits.
  platform::RandomGenerator g(0xFFFFFFFFu);
  for (int i = 0; i < 1000; ++i) {
    const int v = g.Next();
    ASSERT_GE(v, 0);
    ASSERT_LE(v, 32767);
  }
}

}  // namespace
