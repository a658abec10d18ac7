#include "platform/main_thread.h"

#include <atomic>
#include <chrono>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/notifier.h"
#include "platform/thread.h"

namespace {

TEST(MainThreadTest, WorkersPostAndRunSynchronously) {
  platform::ScopedQueueExecutor executor;
  EXPECT_TRUE(platform::IsMainThread());

  std::atomic<bool> posted_ran{false};
  std::thread::id ran_on;
  std::thread worker([&] {
    EXPECT_FALSE(platform::IsMainThread());
    platform::PostToMainThread([&] { posted_ran = true; });
    platform::RunOnMainThread([&] { ran_on = std::this_thread::get_id(); });
  });
  // RunOnMainThread blocks the worker until the main thread processes it.
  EXPECT_TRUE(executor->ProcessUntil([&] { return ran_on != std::thread::id(); }, 5000));
  worker.join();
  EXPECT_TRUE(posted_ran);
  EXPECT_EQ(ran_on, std::this_thread::get_id());

  // The message pump runs what is pending, on the main thread only.
  bool pumped = false;
  platform::PostToMainThread([&] { pumped = true; });
  platform::ProcessMessages();
  EXPECT_TRUE(pumped);
}

// Posts from workers during a hold wait, in order, for the last hold to end;
// one that starts a hold of its own leaves the rest to that hold.
TEST(MainThreadTest, PostsWaitInOrderWhileAHoldLasts) {
  platform::ScopedQueueExecutor executor;
  std::vector<int> ran;
  {
    const platform::MainThreadHold outer;
    std::thread worker([&] {
      platform::PostToMainThread([&] { ran.push_back(1); });
      platform::PostToMainThread([&] {
        ran.push_back(2);
        const platform::MainThreadHold nested;
        EXPECT_EQ(platform::MainThreadHold::Held(), 1u);
      });
      platform::PostToMainThread([&] { ran.push_back(3); });
    });
    worker.join();
    {
      const platform::MainThreadHold inner;
      executor->ProcessPending();
    }
    EXPECT_TRUE(ran.empty());
    EXPECT_EQ(platform::MainThreadHold::Held(), 3u);
    platform::PostToMainThread([&] { ran.push_back(4); });
  }
  EXPECT_EQ(ran, (std::vector<int>{1, 2, 3}));
  EXPECT_EQ(platform::MainThreadHold::Held(), 0u);
  executor->ProcessPending();
  EXPECT_EQ(ran, (std::vector<int>{1, 2, 3, 4}));
}

// The wait ends when a message makes the condition true, or at its
// deadline; without a condition it lets the time pass while it processes.
TEST(MainThreadTest, ProcessMessagesUntilAConditionOrTheDeadline) {
  platform::ScopedQueueExecutor executor;
  bool flag = false;
  std::thread poster([&] {
    platform::PostToMainThread([] {});
    platform::PostToMainThread([&flag] { flag = true; });
  });
  EXPECT_TRUE(platform::ProcessMessagesUntil([&flag] { return flag; }, 10000));
  poster.join();

  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(platform::ProcessMessagesUntil([] { return false; }, 60));
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(60));

  int ran = 0;
  platform::PostToMainThread([&ran] { ++ran; });
  EXPECT_TRUE(platform::ProcessMessagesUntil(nullptr, 30));
  EXPECT_EQ(ran, 1);
}

// Without an executor there is no main thread to run a posted function on:
// posting is an error instead of running it on the worker.
TEST(MainThreadTest, PostingWithoutAnExecutorIsAnError) {
  ASSERT_FALSE(platform::HasMainThreadExecutor());
  bool ran = false;
  std::thread worker([&] { EXPECT_THROW(platform::PostToMainThread([&] { ran = true; }), std::logic_error); });
  worker.join();
  EXPECT_FALSE(ran);
}

// An executor replaced while workers post to it is no longer in use once
// the replacement returns: it can be freed at once (the sanitizer builds
// see a use after free otherwise).
TEST(MainThreadTest, ReplacedExecutorIsFreeOfPostersAtOnce) {
  std::atomic<bool> posting{true};
  std::atomic<int> posted{0};
  std::vector<std::thread> workers;
  for (int i = 0; i < 3; ++i) {
    workers.emplace_back([&] {
      while (posting.load()) {
        try {
          platform::PostToMainThread([] {});
          posted.fetch_add(1);
        } catch (const std::logic_error&) {
        }
        std::this_thread::yield();
      }
    });
  }
  for (int round = 0; round < 20; ++round) {
    auto executor = std::make_unique<platform::QueueExecutor>();
    platform::InstallMainThreadExecutor(executor.get());
    // Until a worker has posted to this one.
    while (executor->Pending() == 0) std::this_thread::yield();
    platform::InstallMainThreadExecutor(nullptr);
    executor.reset();
  }
  posting.store(false);
  for (auto& w : workers) w.join();
  EXPECT_GT(posted.load(), 0);
}

TEST(MainThreadTest, SystemMessageFromAWorkerIsShownOnTheMainThread) {
  platform::ScopedQueueExecutor executor;
  std::vector<std::string> shown;
  platform::InstallMessageBoxHandler([&](const std::string& text, const std::string& caption) {
    EXPECT_TRUE(platform::IsMainThread());
    shown.push_back(caption + "|" + text);
  });
  std::thread worker([] { platform::ShowSystemMessage("text", "Caption"); });
  worker.join();  // the worker did not wait for the main thread
  EXPECT_TRUE(shown.empty());
  executor->ProcessPending();
  EXPECT_EQ(shown, std::vector<std::string>{"Caption|text"});
  platform::InstallMessageBoxHandler({});
}

class CountingThread : public platform::Thread {
 protected:
  void Execute() override {
    while (!WaitTerminated(-1)) {
    }
    ++loops;
  }

 public:
  std::atomic<int> loops{0};
};

TEST(ThreadTest, TerminateWakesTheWaitAndWaitForJoins) {
  CountingThread thread;
  std::atomic<bool> finished_called{false};
  thread.SetOnFinished([&] { finished_called = true; });
  thread.Start();
  thread.Start();  // second start does nothing
  thread.Terminate();
  thread.WaitFor();
  EXPECT_TRUE(thread.Finished());
  EXPECT_TRUE(finished_called);
  EXPECT_EQ(thread.loops, 1);
  thread.WaitFor();  // again: returns at once
}

// A thread object destroyed while its thread may still run Execute() on the
// part of it that is already gone is stopped at once, loudly.
TEST(ThreadDeathTest, DestroyedWhileRunningAborts) {
#if defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "the thread sanitizer reports the very race this guards against before the abort";
#endif
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(
      {
        auto thread = std::make_unique<CountingThread>();
        thread->Start();
        thread.reset();
      },
      "destroyed before it was stopped and joined");
}

}  // namespace
