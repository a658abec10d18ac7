// The reprogramming thread: the engine's events handed to the main thread
// one at a time and in order, the completion handler after the run, and a
// thread object freed in the middle of a write.

#include "sync/kor_reflash_thread.h"

#include <gtest/gtest.h>

#include "reflash_test_support.h"

namespace {

using namespace reflash_test;
using tavrel::TKorReflashThread;

class KorReflashThreadTest : public ReflashTest {
 protected:
  // Binds every handler of the thread to the log, checking that each runs on
  // this thread and that no two overlap.
  void BindHandlers(TKorReflashThread& thread) {
    const auto enter = [this] {
      EXPECT_EQ(std::this_thread::get_id(), main_id_);
      EXPECT_FALSE(busy_.exchange(true));
    };
    const auto leave = [this] { busy_.store(false); };
    const auto phase = [=, this, &thread](const char* name) {
      return [=, this, &thread](void* sender) {
        enter();
        EXPECT_EQ(sender, &thread.Engine());
        events_.Add(name);
        leave();
      };
    };
    const auto progress = [=, this](const char* name) {
      return [=, this](void*, std::int32_t p, std::int32_t d, std::int32_t t) {
        enter();
        events_.Add(EventLog::Progress(name, p, d, t));
        leave();
      };
    };
    thread.OnEnterBoot = phase("enter");
    thread.OnBootEntered = phase("entered");
    thread.OnLeaveBoot = phase("leave");
    thread.OnApplicationBack = phase("back");
    thread.OnEraseProgress = progress("erase");
    thread.OnReadProgress = progress("read");
    thread.OnWriteProgress = progress("write");
  }

  const std::thread::id main_id_ = std::this_thread::get_id();
  std::atomic<bool> busy_{false};
  EventLog events_;
};

TEST_F(KorReflashThreadTest, EventsReachTheMainThreadInOrderAndTheCompletionComesLast) {
  const Job job = VRJob();
  const Bytes expected = Expected(job);
  auto thread = std::make_unique<TKorReflashThread>(manager_.get(), Primary(), QuickTiming());
  BindHandlers(*thread);
  int result = 1;
  bool completed = false;
  thread->OnTerminate = [&] {
    EXPECT_EQ(std::this_thread::get_id(), main_id_);
    result = thread->GetResult();
    events_.Add("end");
    thread.reset();  // the owner frees the thread in its completion handler
    completed = true;
  };
  thread->Start(static_cast<std::int32_t>(job.address), job.record.data(), 93, true, 2);

  ASSERT_TRUE(Pump([&] { return completed; }, 60000));
  EXPECT_EQ(result, 0);
  std::vector<std::string> want = OneSectorEvents(0x8000, 8);
  want.push_back("end");
  EXPECT_EQ(events_.Events(), want);
  EXPECT_EQ(Module().ReadFlash(kSector8, kSector8Size), expected);
  EXPECT_TRUE(PrimaryConnected());
}

TEST_F(KorReflashThreadTest, FreeingTheThreadDuringTheWriteFinishesTheWriteWithoutItsHandlers) {
  const Job job = VRJob();
  const Bytes expected = Expected(job);
  Module().ClearLog();
  auto thread = std::make_unique<TKorReflashThread>(manager_.get(), Primary(), QuickTiming());
  BindHandlers(*thread);
  bool completed = false;
  thread->OnTerminate = [&] { completed = true; };
  thread->Start(static_cast<std::int32_t>(job.address), job.record.data(), 93, true, 1);

  // The window closes after the first write report; by then the worker
  // waits for the main thread to take the next report.
  ASSERT_TRUE(Pump([&] { return events_.Count("write") >= 1; }, 60000));
  thread.reset();
  executor_->ProcessPending();

  EXPECT_FALSE(completed);
  EXPECT_EQ(events_.Count("write"), 1u);
  EXPECT_EQ(CountOf(sim::kCodeWriteFlashProgram), 8u);
  EXPECT_EQ(CountOf(sim::kCodeRequestMainApplication), 1u);
  ExpectApplicationBack();
  EXPECT_EQ(Module().ReadFlash(kSector8, kSector8Size), expected);
}

TEST_F(KorReflashThreadTest, ThreadFreedBeforeTheBootRequestSendsNothingMore) {
  const Job job = VRJob();
  Module().ClearLog();
  auto thread = std::make_unique<TKorReflashThread>(manager_.get(), Primary(), QuickTiming());
  BindHandlers(*thread);
  thread->Start(static_cast<std::int32_t>(job.address), job.record.data(), 93, true, 2);
  ASSERT_TRUE(Pump([&] { return events_.Count("read") >= 3; }, 60000));
  thread.reset();
  executor_->ProcessPending();

  EXPECT_LE(CountOf(sim::kCodeReadFlash), 5u);
  EXPECT_EQ(CountOf(sim::kCodeRequestBootApplication), 0u);
  EXPECT_EQ(Module().State(), sim::SimModuleState::kApplication);
}

}  // namespace
