/*
 * Tests the timeout and elapsed-time helpers against a fake clock in milliseconds that each test
 * moves by hand.
 */
#include "device/core/timeout.h"

#include <gtest/gtest.h>

#include "device/core/timer_stat.h"
#include "platform/clock.h"

namespace {

class FakeClock : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::SetClockForTesting([this] { return now_; });
  }
  void TearDown() override { platform::SetClockForTesting({}); }
  double now_ = 86'399'999.2;  // a moment before midnight of the first day
};

using TimeoutTest = FakeClock;
using TimerStatTest = FakeClock;

TEST_F(TimeoutTest, ZeroLimitIsNotExpiredInItsOwnMillisecond) {
  device::TTimeout timeout(0);
  now_ += 0.7;  // still the same millisecond
  EXPECT_FALSE(timeout.Expired());
  now_ += 0.2;
  // The clock is now at ...000.1, the next whole millisecond, which is enough to expire a zero
  // limit.
  EXPECT_TRUE(timeout.Expired());
}

TEST_F(TimeoutTest, ExpiresOnTimeAcrossMidnightAndRestarts) {
  device::TTimeout timeout(100);
  // A limit of 100 reports 101 ms left: expiry needs the elapsed whole milliseconds to exceed the
  // limit, as the checks at 100 and 101 show.
  EXPECT_EQ(timeout.RemainingMs(), 101);
  now_ += 100;
  EXPECT_FALSE(timeout.Expired());
  EXPECT_EQ(timeout.RemainingMs(), 1);
  now_ += 1;
  EXPECT_TRUE(timeout.Expired());
  EXPECT_EQ(timeout.RemainingMs(), 0);

  timeout.SetLimit(5);
  // SetLimit restarts the count: 101 ms have passed, yet a limit of 5 is not expired.
  EXPECT_FALSE(timeout.Expired());
  now_ += 6;
  EXPECT_TRUE(timeout.Expired());
  timeout.Restart();
  EXPECT_FALSE(timeout.Expired());
  EXPECT_EQ(timeout.Limit(), 5);
}

TEST_F(TimerStatTest, ElapsedText) {
  struct Case {
    double elapsed_ms;
    const char* text;
  };
  // The text is in seconds with three decimals, rounded (1234.6 ms gives 1.235), and has no
  // minutes field past 60 s.
  for (const Case& c : {Case{1234.6, "[1.235]"}, Case{0.4, "[0.000]"}, Case{61001, "[61.001]"}}) {
    device::TTimerStat stat;
    now_ += c.elapsed_ms;
    EXPECT_EQ(stat.GetElapsedText(), c.text) << c.elapsed_ms;
    EXPECT_NEAR(stat.GetElapsed(), c.elapsed_ms, 1e-6);
  }
}

}  // namespace
