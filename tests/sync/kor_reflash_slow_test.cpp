// The wizard's rewrite of sector 8 with the real waits: up to 20 s for the
// module to restart and the 3 s pause in the boot loader.

#include "sync/kor_reflash_thread.h"

#include <gtest/gtest.h>

#include "reflash_test_support.h"

namespace {

using namespace reflash_test;

class KorReflashSlowTest : public ReflashTest {};

TEST_F(KorReflashSlowTest, WizardJobWithTheRealWaits) {
  const Job job = VRJob();
  const Bytes expected = Expected(job);
  tavrel::TKorReflashThread thread(manager_.get(), Primary());
  EventLog events;
  events.Bind(thread);
  bool completed = false;
  thread.OnTerminate = [&] { completed = true; };
  const auto start = std::chrono::steady_clock::now();
  thread.Start(static_cast<std::int32_t>(job.address), job.record.data(), 93, true, 2);
  ASSERT_TRUE(Pump([&] { return completed; }, 60000));

  EXPECT_EQ(thread.GetResult(), 0);
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(3000));
  EXPECT_EQ(events.Events(), OneSectorEvents(0x8000, 8));
  EXPECT_EQ(Module().ReadFlash(kSector8, kSector8Size), expected);
  EXPECT_TRUE(PrimaryConnected());
}

}  // namespace
